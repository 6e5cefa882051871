// The host registry: message boxes reach the installed host.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/host.h"

using namespace plat;

namespace {

// Records the arguments of the last message box and returns the preset answer; the remaining calls
// do nothing or return no choice.
struct AnsweringHost : IHost {
    std::string lastText;
    TMsgDlgType lastType = TMsgDlgType::mtCustom;
    unsigned lastButtons = 0;
    int answer = mrNo;
    int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int) override {
        lastText = text;
        lastType = type;
        lastButtons = buttons;
        return answer;
    }
    void ShowError(const std::string&) override {}
    void ShowModal(TForm&) override {}
    std::optional<int> PickFromList(const std::string&, TDataSet&) override { return std::nullopt; }
    std::optional<FindRequest> AskFind(TDataSet&) override { return std::nullopt; }
    void BusyStart(const std::string&) override {}
    void BusyStop() override {}
};

TEST(HostRegistry, MessageBoxesGoToTheInstalledHost) {
    // The host is global to the process, so the test starts by removing whatever is installed;
    // without one, both Host() and MessageDlg throw.
    SetHost(nullptr);
    EXPECT_FALSE(HasHost());
    EXPECT_THROW(Host(), EInvalidOperation);
    EXPECT_THROW(MessageDlg("x", TMsgDlgType::mtError, mbOK, 0), EInvalidOperation);

    AnsweringHost host;
    // Differs from the default mrNo, so the result must have come from this object.
    host.answer = mrYes;
    SetHost(&host);
    EXPECT_TRUE(HasHost());
    EXPECT_EQ(&Host(), &host);
    EXPECT_EQ(MessageDlg("Excluir?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(host.lastText, "Excluir?");
    EXPECT_EQ(host.lastType, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(host.lastButtons, unsigned(mbYes | mbNo));
    // The registry holds a plain pointer to a local, so it has to be cleared before host goes out
    // of scope.
    SetHost(nullptr);
}

}  // namespace

// The host registry and the secrets that traces must hide.
#include <gtest/gtest.h>

#include <thread>

#include "platform/exceptions.h"
#include "platform/host.h"

using namespace plat;

namespace {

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
    SetHost(nullptr);
    EXPECT_FALSE(HasHost());
    EXPECT_THROW(Host(), EInvalidOperation);
    EXPECT_THROW(MessageDlg("x", TMsgDlgType::mtError, mbOK, 0), EInvalidOperation);

    AnsweringHost host;
    host.answer = mrYes;
    SetHost(&host);
    EXPECT_TRUE(HasHost());
    EXPECT_EQ(&Host(), &host);
    EXPECT_EQ(MessageDlg("Excluir?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(host.lastText, "Excluir?");
    EXPECT_EQ(host.lastType, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(host.lastButtons, unsigned(mbYes | mbNo));
    SetHost(nullptr);
}

TEST(Secrets, RegisteredValuesAndColumns) {
    ForgetSecrets();
    RegisterSecret("");
    EXPECT_FALSE(IsSecret(""));  // an empty value is never hidden
    RegisterSecret("s3nha");
    EXPECT_TRUE(IsSecret("s3nha"));
    EXPECT_FALSE(IsSecret("S3NHA"));
    ForgetSecrets();
    EXPECT_FALSE(IsSecret("s3nha"));

    RegisterSecretColumn("CDSENHAWEB");
    EXPECT_TRUE(IsSecretColumn("cdsenhaweb"));
    EXPECT_FALSE(IsSecretColumn("DSLOGINECO"));
}

TEST(Secrets, RegistrationFromManyThreads) {
    ForgetSecrets();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                RegisterSecret("k" + std::to_string(t) + "-" + std::to_string(i));
                IsSecret("k0-0");
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(IsSecret("k" + std::to_string(t) + "-499"));
    ForgetSecrets();
}

}  // namespace

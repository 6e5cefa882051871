#pragma once
// A host for the control tests: records message boxes, answers them from a
// queue and installs itself for the lifetime of the fixture.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/text.h"

namespace uitest {

class FakeHost : public plat::IHost {
public:
    FakeHost() { plat::SetHost(this); }
    ~FakeHost() override { plat::SetHost(nullptr); }

    std::deque<int> answers;             // next MessageDlg results
    std::vector<std::string> messages;   // texts shown
    std::function<void(plat::TForm&)> onModal;

    int MessageDlg(const std::string& text, plat::TMsgDlgType, unsigned, int) override {
        messages.push_back(text);
        if (answers.empty()) return plat::mrOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowError(const std::string& text) override { messages.push_back("error: " + text); }
    void ShowModal(plat::TForm& dialog) override {
        if (onModal) onModal(dialog);
    }
    std::optional<int> PickFromList(const std::string&, plat::TDataSet&) override { return std::nullopt; }
    std::optional<plat::FindRequest> AskFind(plat::TDataSet&) override { return std::nullopt; }
    void BusyStart(const std::string&) override {}
    void BusyStop() override {}
};

// Types each character of a UTF-8 text as a key press.
inline void Type(plat::TWinControl& control, const std::string& text) {
    for (char32_t ch : plat::text::ToU32(text)) control.KeyPress(ch);
}

}  // namespace uitest

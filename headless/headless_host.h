#pragma once
// The host of the headless shell: everything that would need a person is
// printed to the trace and answered from the script's queue of answers.
//
// A message box with only OK needs no queued answer (it takes a queued "ok"
// or "close" when one is next in line, and leaves any other answer for a
// later dialog). Every other dialog takes the next answer; none, or one that
// does not fit the dialog, is a ScriptError: the script cannot go on.
//
// It also keeps track of the active child window: showing a form that is not
// the active one makes it active and runs its activation event.
#include <deque>
#include <optional>
#include <string>

#include "headless/script.h"
#include "headless/trace.h"
#include "platform/dbctrls.h"
#include "platform/host.h"

namespace headless {

class HeadlessHost : public plat::IHost {
public:
    explicit HeadlessHost(Trace& trace) : trace_(trace) {}

    void Queue(const Answer& answer) { answers_.push_back(answer); }
    const std::deque<Answer>& PendingAnswers() const { return answers_; }

    plat::TForm* ActiveChild() const { return activeChild_; }
    void ForgetActiveChild() { activeChild_ = nullptr; }

    // The first script error raised inside the screen's code: the screen may
    // catch and re-raise what travels through it, so the session checks this
    // after every command as well.
    const std::optional<ScriptError>& Failure() const { return failure_; }

    int MessageDlg(const std::string& text, plat::TMsgDlgType type, unsigned buttons, int helpContext) override;
    void ShowError(const std::string& text) override;
    void ShowModal(plat::TForm& dialog) override;
    std::optional<int> PickFromList(const std::string& title, plat::TDataSet& dataSet) override;
    std::optional<plat::FindRequest> AskFind(plat::TDataSet& dataSet) override;
    void BusyStart(const std::string& text) override;
    void BusyStop() override;
    void RemoteCall(const std::string& method, const std::vector<plat::Variant>& args) override;
    void ShowForm(plat::TForm& form) override;

private:
    [[noreturn]] void Fail(const std::string& message);
    Answer TakeAnswer(const std::string& what);
    void PrintDialogContents(plat::TWinControl& container);
    void PrintGridRows(plat::TDBGrid& grid);
    void AnswerDialog(plat::TForm& dialog, const Answer& answer);

    Trace& trace_;
    std::deque<Answer> answers_;
    plat::TForm* activeChild_ = nullptr;
    std::optional<ScriptError> failure_;
};

}  // namespace headless

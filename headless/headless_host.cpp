/*
 * Stands in for the operator: each message, dialog, list or search the platform opens is written
 * to the trace and answered from the queue answers_. The usual path is to print what is shown,
 * take the front answer with TakeAnswer, then turn it into a button click, a close, a key, a row
 * or a result code. Answers are used strictly in order, so a script must queue them in the order
 * the questions appear. A missing or unsuitable answer ends in Fail, which records the first error
 * in failure_ and throws.
 */
#include "headless/headless_host.h"

#include <algorithm>

#include "platform/stdctrls.h"

namespace headless {

namespace {

// Limits what is printed, not what can be chosen: of 200 records the first 50 are listed, yet
// PickFromList still accepts row 120.
constexpr int kMaxListedRows = 50;

const char* KindWord(plat::TMsgDlgType type) {
    switch (type) {
        case plat::TMsgDlgType::mtError: return "error";
        case plat::TMsgDlgType::mtWarning: return "warning";
        case plat::TMsgDlgType::mtConfirmation: return "confirm";
        default: return "info";
    }
}

// Runs fn on each record (at most limit) as the current one, then puts the
// dataset back on the record it was on. A dataset being edited cannot move
// without posting, so only its current record is read.
template <class Fn>
void ForEachRecord(plat::TDataSet& dataSet, int limit, Fn fn) {
    if (!dataSet.Active() || dataSet.IsEmpty()) return;
    if (dataSet.Editing()) {
        fn();
        return;
    }
    const int saved = dataSet.RecNo();
    const int count = std::min(dataSet.RecordCount(), limit);
    try {
        for (int recNo = 1; recNo <= count; ++recNo) {
            dataSet.SetRecNo(recNo);
            fn();
        }
    } catch (...) {
        // Without this, an exception from fn would leave the dataset on whichever record the loop
        // had reached.
        dataSet.SetRecNo(saved);
        throw;
    }
    dataSet.SetRecNo(saved);
}

std::vector<plat::TField*> VisibleFields(const plat::TDataSet& dataSet) {
    std::vector<plat::TField*> fields;
    for (const auto& field : dataSet.Fields())
        if (field->Visible) fields.push_back(field.get());
    return fields;
}

// Searches depth first in the order of Controls() and returns the first match, or nullptr. A
// control is tested before its own children, and one that pred turns down is still searched inside
// when it is a container.
template <class T, class Pred>
T* FindChild(plat::TWinControl& container, Pred pred) {
    for (plat::TControl* control : container.Controls()) {
        if (auto* match = dynamic_cast<T*>(control); match && pred(*match)) return match;
        if (auto* inner = dynamic_cast<plat::TWinControl*>(control))
            if (T* found = FindChild<T>(*inner, pred)) return found;
    }
    return nullptr;
}

// The whole caption must equal one of the spellings, '&' and letter case included, which is why
// callers list the variants.
bool CaptionIs(const plat::TButton& button, std::initializer_list<const char*> captions) {
    for (const char* caption : captions)
        if (button.Caption == caption) return true;
    return false;
}

}  // namespace

// Never returns, and callers rely on that: they use a pointer or leave a switch right after the
// check. The first error stays in failure_ even if the exception is caught on the way up or a
// later call fails too.
void HeadlessHost::Fail(const std::string& message) {
    ScriptError error(0, message);
    if (!failure_) failure_ = error;
    throw error;
}

// The answer leaves the queue here, before the caller knows whether it fits, so a refused answer
// is used up as well.
Answer HeadlessHost::TakeAnswer(const std::string& what) {
    if (answers_.empty()) Fail(what + " needs an answer, and none is queued");
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

int HeadlessHost::MessageDlg(const std::string& text, plat::TMsgDlgType type, unsigned buttons, int) {
    using Kind = Answer::Kind;
    const std::string head = std::string("message ") + KindWord(type) + " " + Trace::Quote(text) + " -> ";
    // True when no button other than OK is offered, which includes a mask of 0.
    const bool onlyOk = (buttons & ~unsigned(plat::mbOK)) == 0;
    if (onlyOk) {
        std::string word = "ok";
        // A plain notice needs no answer. It uses up a waiting Ok or Close, but any other answer
        // stays for the next question: with Yes at the front, the notice prints "ok" and Yes is
        // still there.
        if (!answers_.empty() && (answers_.front().kind == Kind::Ok || answers_.front().kind == Kind::Close)) {
            word = answers_.front().Word();
            answers_.pop_front();
        }
        trace_.Print(head + word);
        return plat::mrOk;
    }

    const std::string what = "the message box " + Trace::Quote(text);
    const Answer answer = TakeAnswer(what);
    auto offers = [buttons](plat::TMsgDlgBtn button) { return (buttons & button) != 0; };
    // mrNone stands for "no such button" until the check after the switch. Kinds that make no
    // sense for a message box, such as Row, end there too.
    int result = plat::mrNone;
    switch (answer.kind) {
        case Kind::Yes: result = offers(plat::mbYes) ? plat::mrYes : plat::mrNone; break;
        case Kind::No: result = offers(plat::mbNo) ? plat::mrNo : plat::mrNone; break;
        case Kind::Ok: result = offers(plat::mbOK) ? plat::mrOk : plat::mrNone; break;
        case Kind::Cancel: result = offers(plat::mbCancel) ? plat::mrCancel : plat::mrNone; break;
        case Kind::Close:
            // The close box and Escape choose Cancel, else No, else OK.
            result = offers(plat::mbCancel) ? plat::mrCancel : offers(plat::mbNo) ? plat::mrNo : plat::mrOk;
            break;
        default: break;
    }
    if (result == plat::mrNone) Fail(what + " has no button for the answer " + answer.Word());
    trace_.Print(head + answer.Word());
    return result;
}

void HeadlessHost::ShowError(const std::string& text) { trace_.Print("error " + Trace::Quote(text)); }

void HeadlessHost::BusyStart(const std::string& text) { trace_.Print("busy " + Trace::Quote(text)); }

void HeadlessHost::BusyStop() { trace_.Print("idle"); }

void HeadlessHost::RemoteCall(const std::string& method, const std::vector<plat::Variant>& args) {
    trace_.Print(trace_.Call(method, args));
}

void HeadlessHost::ShowForm(plat::TForm& form) {
    if (&form == activeChild_) return;
    // Set before Activate, so that a call for the same form made during its activation returns at
    // once instead of activating it again.
    activeChild_ = &form;
    form.Activate();
}

// Asks the grid for its cells by record number, counted from 1, rather than stepping the dataset
// as ForEachRecord does. A grid without a data source, or with a closed dataset, prints nothing.
void HeadlessHost::PrintGridRows(plat::TDBGrid& grid) {
    plat::TDataSet* dataSet = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active()) return;
    const std::vector<int> columns = grid.VisibleColumns();
    const int count = std::min(dataSet->RecordCount(), kMaxListedRows);
    for (int recNo = 1; recNo <= count; ++recNo) {
        nlohmann::json cells = nlohmann::json::array();
        for (int column : columns)
            cells.push_back(trace_.Value(grid.CellText(recNo, column), Trace::SecretField(grid.Columns()[column].Field())));
        trace_.Print(Trace::Row(cells));
    }
}

void HeadlessHost::PrintDialogContents(plat::TWinControl& container) {
    for (plat::TControl* control : container.Controls()) {
        // Memo and grid are tested before the general container, so they print their contents and
        // are not searched for children. Other controls leave no line of their own.
        if (auto* memo = dynamic_cast<plat::TMemo*>(control)) {
            for (const auto& line : memo->Lines) trace_.Print("  line " + Trace::Quote(line));
        } else if (auto* grid = dynamic_cast<plat::TDBGrid*>(control)) {
            PrintGridRows(*grid);
        } else if (auto* inner = dynamic_cast<plat::TWinControl*>(control)) {
            PrintDialogContents(*inner);
        }
    }
}

void HeadlessHost::AnswerDialog(plat::TForm& dialog, const Answer& answer) {
    using Kind = Answer::Kind;
    switch (answer.kind) {
        case Kind::Ok: {
            // Either the caption or the ModalResult is enough, so a button with another caption
            // that closes with mrOk also serves.
            auto* ok = FindChild<plat::TButton>(dialog, [](const plat::TButton& b) {
                return CaptionIs(b, {"&OK", "OK", "&Ok", "Ok"}) || b.ModalResult == plat::mrOk;
            });
            if (!ok) Fail("the dialog " + Trace::Quote(dialog.Caption) + " has no OK button");
            ok->Click();
            break;
        }
        case Kind::Cancel: {
            auto* cancel = FindChild<plat::TButton>(dialog, [](const plat::TButton& b) {
                return CaptionIs(b, {"&Cancelar", "Cancelar", "&Cancel", "Cancel"}) || b.ModalResult == plat::mrCancel;
            });
            // Unlike OK, Cancel does not need a button: a dialog without one is closed directly.
            if (cancel)
                cancel->Click();
            else
                dialog.Close();
            break;
        }
        case Kind::Close: dialog.Close(); break;
        case Kind::Enter: {
            // A real keystroke: key down (with the form's preview), then the
            // character, unless the key down already closed the dialog.
            plat::TWinControl* target = dialog.ActiveControl();
            // With no active control, the form itself receives the keystroke.
            if (!target) target = &dialog;
            target->KeyDown(13);
            if (!dialog.Closed()) target->KeyPress(13);
            break;
        }
        default:
            Fail("the dialog " + Trace::Quote(dialog.Caption) + " cannot take the answer " + answer.Word());
    }
}

// Activation comes first so that the contents printed are those the dialog has once active. The
// answer is taken before the click, so a message box opened by that click gets the next one in the
// queue. The dialog must be closed by the end, otherwise the script fails here.
void HeadlessHost::ShowModal(plat::TForm& dialog) {
    dialog.Activate();
    trace_.Print("dialog " + Trace::Quote(dialog.Caption));
    PrintDialogContents(dialog);
    const Answer answer = TakeAnswer("the dialog " + Trace::Quote(dialog.Caption));
    AnswerDialog(dialog, answer);
    if (!dialog.Closed())
        Fail("the dialog " + Trace::Quote(dialog.Caption) + " stayed open after the answer " + answer.Word());
}

std::optional<int> HeadlessHost::PickFromList(const std::string& title, plat::TDataSet& dataSet) {
    // A script names rows by their exact place and is told the exact count:
    // a list still counting is waited for.
    dataSet.SettleSource(true);
    trace_.Print("dialog " + Trace::Quote(title));
    const auto fields = VisibleFields(dataSet);
    ForEachRecord(dataSet, kMaxListedRows, [&] {
        nlohmann::json cells = nlohmann::json::array();
        for (plat::TField* field : fields) cells.push_back(trace_.Value(field->DisplayText(), Trace::SecretField(field)));
        trace_.Print(Trace::Row(cells));
    });
    const std::string what = "the list " + Trace::Quote(title);
    const Answer answer = TakeAnswer(what);
    switch (answer.kind) {
        case Answer::Kind::Row:
            // Rows count from 1, as record numbers do: with 3 records, row 3 is returned and row 4
            // fails.
            if (answer.row > dataSet.RecordCount())
                Fail(what + " has " + std::to_string(dataSet.RecordCount()) + " rows, not " + std::to_string(answer.row));
            return answer.row;
        case Answer::Kind::Cancel:
        case Answer::Kind::Close: return std::nullopt;
        default: Fail(what + " cannot take the answer " + answer.Word());
    }
}

// Field and value go back just as the script gave them, with no check against the dataset; Cancel
// and Close both mean no search.
std::optional<plat::FindRequest> HeadlessHost::AskFind(plat::TDataSet&) {
    trace_.Print("dialog " + Trace::Quote("Procurar"));
    const Answer answer = TakeAnswer("the find dialog");
    switch (answer.kind) {
        case Answer::Kind::Find: return plat::FindRequest{answer.field, answer.value};
        case Answer::Kind::Cancel:
        case Answer::Kind::Close: return std::nullopt;
        default: Fail("the find dialog cannot take the answer " + answer.Word());
    }
}

}  // namespace headless

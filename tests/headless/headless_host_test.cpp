// The headless host: which queued answer a message box, dialog or list takes,
// what it prints, and when the script cannot go on.
#include <gtest/gtest.h>

#include <sstream>

#include "headless/headless_host.h"
#include "platform/dbctrls.h"
#include "platform/stdctrls.h"

using headless::Answer;
using headless::HeadlessHost;
using headless::ScriptError;
using headless::Trace;

namespace {

// Sets the kind and row alone; the answer's other members keep their defaults. The row matters
// only to K::Row, so the other kinds leave it at 0.
Answer Word(Answer::Kind kind, int row = 0) {
    Answer answer;
    answer.kind = kind;
    answer.row = row;
    return answer;
}

class HeadlessHostTest : public testing::Test {
protected:
    // The platform is handed the address of a fixture member, so TearDown has to clear it again:
    // googletest runs TearDown before it destroys the fixture, and with it the host.
    void SetUp() override { plat::SetHost(&host); }
    void TearDown() override { plat::SetHost(nullptr); }
    // Empties the stream as it reads it, so a later expectation in the same test sees just the
    // text printed since the previous call.
    std::string Take() {
        std::string text = out.str();
        out.str("");
        return text;
    }
    // The order of these three matters: members are initialised as declared, the trace is built on
    // the stream and the host on the trace.
    std::ostringstream out;
    Trace trace{out};
    HeadlessHost host{trace};
};

using K = Answer::Kind;

struct BoxCase {
    const char* name;
    plat::TMsgDlgType type;
    unsigned buttons;
    std::vector<K> queued;
    int result;            // -1: the script cannot go on
    const char* printed;   // the trace line, or a part of the error
    size_t left;           // answers still queued
};

// googletest finds this overload by argument type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBox : public HeadlessHostTest, public testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBox, TakesTheAnswerThatFits) {
    const BoxCase& c = GetParam();
    // The whole queue is filled beforehand, because MessageDlg returns the result from the same
    // call and leaves no moment to answer in between.
    for (K kind : c.queued) host.Queue(Word(kind));
    // In a failing case printed holds a fragment of the error's reason, and left is not compared.
    if (c.result < 0) {
        try {
            host.MessageDlg("Excluir?", c.type, c.buttons, 0);
            // FAIL leaves the test function at once, so a box that answers by mistake is not also
            // checked as an error.
            FAIL() << "answered";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.Reason().find(c.printed), std::string::npos) << e.Reason();
            // The host must remember the failure besides throwing it, so that it can still be
            // asked for after the exception has passed through the caller.
            EXPECT_TRUE(host.Failure().has_value());
        }
        return;
    }
    EXPECT_EQ(host.MessageDlg("Excluir?", c.type, c.buttons, 0), c.result);
    EXPECT_EQ(Take(), std::string(c.printed) + "\n");
    EXPECT_EQ(host.PendingAnswers().size(), c.left);
}

using T = plat::TMsgDlgType;
const unsigned YesNo = plat::mbYes | plat::mbNo;
// A box with just OK answers itself, so a queued Yes stays for a later question (left is 1), yet a
// queued Close is consumed by it. Close maps to a button the box has: with Yes, No and Cancel it
// gives mrCancel, with Yes and No it gives mrNo. With No and Yes queued, the first one in is used
// and one remains. An answer whose button is absent, such as Ok on a Yes/No box, is an error and
// not a default.
INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBox,
    testing::Values(
        BoxCase{"OkNeedsNoAnswer", T::mtInformation, plat::mbOK, {}, plat::mrOk, "message info \"Excluir?\" -> ok", 0},
        BoxCase{"OkLeavesOtherAnswers", T::mtError, plat::mbOK, {K::Yes}, plat::mrOk, "message error \"Excluir?\" -> ok", 1},
        BoxCase{"OkTakesClose", T::mtWarning, plat::mbOK, {K::Close}, plat::mrOk, "message warning \"Excluir?\" -> close", 0},
        BoxCase{"YesNoTakesNo", T::mtConfirmation, YesNo, {K::No, K::Yes}, plat::mrNo, "message confirm \"Excluir?\" -> no", 1},
        BoxCase{"CloseIsNoWithoutCancel", T::mtConfirmation, YesNo, {K::Close}, plat::mrNo, "message confirm \"Excluir?\" -> close", 0},
        BoxCase{"CloseIsCancel", T::mtConfirmation, YesNo | plat::mbCancel, {K::Close}, plat::mrCancel, "message confirm \"Excluir?\" -> close", 0},
        BoxCase{"YesNoNeedsAnAnswer", T::mtConfirmation, YesNo, {}, -1, "the message box \"Excluir?\" needs an answer", 0},
        BoxCase{"AnswerWithoutItsButton", T::mtConfirmation, YesNo, {K::Ok}, -1, "has no button for the answer ok", 0},
        BoxCase{"RowIsNoButton", T::mtConfirmation, YesNo, {K::Row}, -1, "has no button for the answer row", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A dialog like the same-login one: a memo, a grid and an OK button.
struct Dialog {
    // With okCloses false the button keeps its default ModalResult, so pressing it does not close
    // the form.
    explicit Dialog(bool okCloses = true) {
        form.Caption = "Fornecedores";
        memo.Lines = {"Fornecedores cadastrados para o mesmo login:", "Obs.: igual para todos. "};
        data.AddStringField("NMFORN", 20);
        // Gives the list test a field that must not be printed. The grid is unaffected, since its
        // one column is named explicitly below.
        data.AddStringField("HIDDEN", 5).Visible = false;
        data.CreateDataSet();
        for (const char* name : {"Acme", "Beta"}) {
            data.Append();
            data.FieldByName("NMFORN").SetAsString(name);
            data.Post();
        }
        source.SetDataSet(&data);
        grid.SetDataSource(&source);
        grid.AddColumn("NMFORN");
        ok.Caption = "&OK";
        if (okCloses) ok.ModalResult = plat::mrOk;
    }
    plat::TForm form{"frmDialog"};
    plat::TMemo& memo = form.Create<plat::TMemo>("memInforma", &form, &form);
    plat::TPanel& panel = form.Create<plat::TPanel>("panGrid", &form, &form);
    // The last argument puts the grid inside the panel, so its rows are printed only if the host
    // looks below the form's direct children.
    plat::TDBGrid& grid = form.Create<plat::TDBGrid>("dbgMensagem", &form, &panel);
    plat::TButton& ok = form.Create<plat::TButton>("btnOK", &form, &form);
    plat::TClientDataSet data{"cdsFornecedores"};
    plat::TDataSource source{"dtsProduto"};
};

TEST_F(HeadlessHostTest, DialogPrintsItsLinesAndRowsThenTakesOk) {
    Dialog dialog;
    host.Queue(Word(K::Ok));
    host.ShowModal(dialog.form);
    EXPECT_TRUE(dialog.form.Closed());
    // The memo comes before the grid, the trailing blank of its second line is kept, and the whole
    // text is compared, so an extra line for the button or the answer would fail.
    EXPECT_EQ(Take(),
              "dialog \"Fornecedores\"\n"
              "  line \"Fornecedores cadastrados para o mesmo login:\"\n"
              "  line \"Obs.: igual para todos. \"\n"
              "  row [\"Acme\"]\n"
              "  row [\"Beta\"]\n");
}

TEST_F(HeadlessHostTest, DialogAnswersThatCannotCloseItEndTheScript) {
    struct Case {
        std::vector<K> queued;
        bool okCloses;
        const char* reason;
    } cases[] = {
        {{}, true, "the dialog \"Fornecedores\" needs an answer"},
        {{K::Ok}, false, "stayed open after the answer ok"},
        {{K::Yes}, true, "cannot take the answer yes"},
    };
    for (const auto& c : cases) {
        Dialog dialog(c.okCloses);
        // A new host for each case keeps a failure or an unused answer from reaching the next one.
        // It is called directly; the fixture's own host stays installed in the platform.
        HeadlessHost fresh(trace);
        for (K kind : c.queued) fresh.Queue(Word(kind));
        try {
            fresh.ShowModal(dialog.form);
            // Unlike FAIL, this records the failure and lets the loop go on to the remaining
            // cases.
            ADD_FAILURE() << c.reason;
        } catch (const ScriptError& e) {
            EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << e.Reason();
        }
    }
}

TEST_F(HeadlessHostTest, EnterGoesToTheFocusedControlsKeyHandler) {
    // OK cannot close this dialog, so if the form ends up closed, the key handler did it.
    Dialog dialog(false);
    // 13 is the key code of Enter.
    dialog.grid.OnKeyDown = [&](plat::TComponent&, unsigned& key, unsigned) {
        if (key == 13) dialog.form.Close();
    };
    // The focus is set on activation, so ShowModal has to activate the form before it delivers the
    // answer; otherwise Enter would not find the grid.
    dialog.form.OnActivate = [&](plat::TComponent&) { dialog.grid.SetFocus(); };
    host.Queue(Word(K::Enter));
    host.ShowModal(dialog.form);
    EXPECT_TRUE(dialog.form.Closed());
}

TEST_F(HeadlessHostTest, ListShowsVisibleFieldsAndReturnsThePickedRow) {
    Dialog dialog;
    // Starts on the second row, so that a listing which walks the dataset without restoring its
    // position is noticed below.
    dialog.data.SetRecNo(2);
    // One answer for each of the three calls below, used in this order.
    host.Queue(Word(K::Row, 1));
    host.Queue(Word(K::Cancel));
    host.Queue(Word(K::Row, 3));

    // Picked rows count from 1, so 1 is Acme. The output has one value per row because HIDDEN is
    // not visible.
    EXPECT_EQ(host.PickFromList("Fornecedor", dialog.data), std::optional<int>(1));
    EXPECT_EQ(Take(), "dialog \"Fornecedor\"\n  row [\"Acme\"]\n  row [\"Beta\"]\n");
    EXPECT_EQ(dialog.data.RecNo(), 2);   // listing does not move the dataset
    EXPECT_EQ(host.PickFromList("Fornecedor", dialog.data), std::nullopt);
    EXPECT_THROW(host.PickFromList("Fornecedor", dialog.data), ScriptError);   // only 2 rows
}

TEST_F(HeadlessHostTest, ShowingTheActiveChildAgainDoesNotActivateIt) {
    plat::TForm screen("frmTela"), other("frmOutra");
    int activations = 0;
    screen.OnActivate = [&](plat::TComponent&) { ++activations; };
    host.ShowForm(screen);
    host.ShowForm(screen);
    host.ShowForm(other);
    host.ShowForm(screen);
    // The first show counts once, the repeat adds nothing, and coming back after the other form
    // makes it two.
    EXPECT_EQ(activations, 2);
    // Once the host forgets which child is active, showing the same form counts as a new
    // activation, the third.
    host.ForgetActiveChild();
    host.ShowForm(screen);
    EXPECT_EQ(activations, 3);
}

}  // namespace

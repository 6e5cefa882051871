// The renderer draws and forwards, nothing more: what the operator types,
// clicks and focuses reaches the platform, and the widgets then show what
// the platform decided.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "gui/desktophost.h"
#include "gui/desktopshell.h"
#include "gui/listdialog.h"
#include "gui_harness.h"
#include "platform/dbctrls.h"
#include "platform/exceptions.h"
#include "shell/btnpesquisa.h"
#include "shell/morvane.h"
#include "shell/netconnection.h"
#include "shell/padrao.h"

namespace {

using guitest::Click;

// Fixture for the renderer tests. A test first puts controls on form and rows into data, then
// calls Show, and from there finds the Qt widgets by control name. It acts on the widgets and
// compares what they show with what the platform's controls hold. Tests that open a dialog without
// a form build desk_ themselves instead of calling Show.
class RendererTest : public testing::Test {
protected:
    // Big enough for whatever the tests place: the widest control, a 400-wide grid at Left 10,
    // ends at 410 of 420, and the lowest, 150 high at Top 40, ends at 190 of 320. A control
    // outside the form could not be clicked.
    RendererTest() {
        form.Width = 420;
        form.Height = 320;
    }
    // Runs before the members are destroyed, so the windows close while form, data and source
    // still exist. Without it answers, declared last, would be destroyed first, and a modal window
    // opened during the closing would find no script.
    void TearDown() override { desk_.reset(); }

    // Creates a control in a fixed place and size, one text row high; callers put the rows 30
    // apart and enlarge grids and page controls themselves. The name matters, since Widget finds
    // the Qt side by it later.
    template <class T>
    T& Add(const std::string& name, int top, plat::TWinControl* parent = nullptr) {
        T& control = form.Create<T>(name, &form, parent ? parent : &form);
        control.Left = 10;
        control.Top = top;
        control.Width = 200;
        control.Height = 21;
        return control;
    }
    // Call it once the controls are set up. Settle lets the queued layout run, so that cell and
    // tab positions read from the widgets afterwards are those the clicks will meet.
    void Show() {
        desk_ = std::make_unique<guitest::Desktop>();
        desk_->Shell().ShowChild(form);
        guitest::Settle();
    }
    // Finds a widget by the name of its control in frmTeste. The check is an EXPECT because an
    // ASSERT can only leave a function that returns void; a missing widget is reported under its
    // name and null is returned.
    template <class W>
    W* Widget(const std::string& name) {
        W* widget = desk_->Find<W>("frmTeste", name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A dataset of string fields, open, with the rows given.
    void Fill(const std::vector<std::string>& fields, const std::vector<plat::Row>& rows) {
        // The order counts: fields are declared before the dataset is created, rows go in once it
        // is open, and the source is connected last, when there is something to show. The values
        // of a row stand in the order of the field names.
        for (const auto& name : fields) data.AddStringField(name, 20);
        data.CreateDataSet();
        data.LoadRows(rows);
        source.SetDataSet(&data);
    }

    plat::TForm form{"frmTeste"};
    plat::TClientDataSet data{"cdsTeste"};
    plat::TDataSource source{"dtsTeste"};
    // A pointer, because the desktop is built after the controls and data of the test are ready.
    // It stands after form, data and source, which its windows show.
    std::unique_ptr<guitest::Desktop> desk_;
    guitest::ModalScript answers;   // any other modal window fails the test
};

// Types into three edits through Qt and checks both sides: the widget's text and the control's
// Text(). They differ where the platform shows something other than the value, as with the mask
// and the password.
TEST_F(RendererTest, TypedKeysGoThroughThePlatformAndTheEditShowsItsVerdict) {
    plat::TEdit& limited = Add<plat::TEdit>("edtLimite", 10);
    limited.MaxLength = 3;
    plat::TMaskEdit& masked = Add<plat::TMaskEdit>("medCodigo", 40);
    // The mask shows its dot and a blank for the digit not typed, while Text() leaves both out.
    // Typing 12a345 drops the letter, and the digits 12345 fill 123.45_, so the value is 12345.
    masked.SetEditMask("999.999;0;_");
    plat::TEdit& secret = Add<plat::TEdit>("edtSenha", 70);
    secret.PasswordChar = U'*';
    Show();

    struct Case {
        const char* control;
        plat::TEdit* edit;
        const char* keys;
        const char* shown;   // the widget's text while focused
        const char* value;   // the control's Text()
    };
    const Case cases[] = {
        {"edtLimite", &limited, "abcdef", "abc", "abc"},         // the maximum length holds
        {"medCodigo", &masked, "12a345", "123.45_", "12345"},    // the mask refuses the letter
        {"edtSenha", &secret, "segredo", "*******", "segredo"},  // password characters only
    };
    for (const Case& c : cases) {
        // Names the control in a failure, as the same checks run for all three.
        SCOPED_TRACE(c.control);
        auto* line = Widget<QLineEdit>(c.control);
        Click(line);
        // Asserted before typing: the platform must have taken the focus from the click, or the
        // checks on the text would fail for another reason.
        ASSERT_EQ(form.ActiveControl(), c.edit);
        QTest::keyClicks(line, c.keys);
        EXPECT_EQ(line->text().toStdString(), c.shown);
        EXPECT_EQ(c.edit->Text(), c.value);
    }
    // Backspace is the platform's too.
    Click(Widget<QLineEdit>("edtLimite"));
    // End puts the cursor after the last character wherever the click left it, so Backspace takes
    // the c of abc and leaves ab.
    QTest::keyClick(Widget<QLineEdit>("edtLimite"), Qt::Key_End);
    QTest::keyClick(Widget<QLineEdit>("edtLimite"), Qt::Key_Backspace);
    EXPECT_EQ(limited.Text(), "ab");
}

// The first half leaves an empty code by a click and is refused, the second fills it and leaves by
// Tab. The focus is compared on both sides, as Qt moves its own at the click before the platform
// has decided.
TEST_F(RendererTest, RefusedExitPutsTheFocusBackAndTabFollowsThePlatformOrder) {
    plat::TEdit& code = Add<plat::TEdit>("edtCodigo", 10);
    plat::TEdit& name = Add<plat::TEdit>("edtNome", 40);
    code.TabOrder = 0;
    name.TabOrder = 1;
    int entered = 0;
    // Throwing from OnExit is the refusal: the focus stays, and the message reaches the operator
    // through the shell's error box.
    code.OnExit = [&](plat::TComponent&) {
        if (code.Text().empty()) throw plat::Exception("Código deve ser informado.");
    };
    name.OnEnter = [&](plat::TComponent&) { ++entered; };
    Show();

    Click(Widget<QLineEdit>("edtCodigo"));
    {
        // Registered before the click, because the box is modal: the script must already hold the
        // answer when it opens.
        answers.Expect("the refusal on the shell's error display", [](QWidget& box) {
            EXPECT_EQ(guitest::MessageText(box).toStdString(), "Código deve ser informado.");
            guitest::ClickButton(box, "OK");
        });
        Click(Widget<QLineEdit>("edtNome"));
        guitest::Settle();
    }
    EXPECT_EQ(form.ActiveControl(), &code);
    // The window's focusWidget is compared, not hasFocus, which would also depend on the window
    // being the active one.
    EXPECT_EQ(Widget<QLineEdit>("edtCodigo")->window()->focusWidget(), Widget<QLineEdit>("edtCodigo"));
    // The refused exit must stop before the other edit is entered; an OnEnter here would mean the
    // platform had moved on and come back.
    EXPECT_EQ(entered, 0);

    // With a 7 in it the code is no longer empty, so the same OnExit now lets the Tab through, and
    // OnEnter runs for the first time.
    QTest::keyClicks(Widget<QLineEdit>("edtCodigo"), "7");
    QTest::keyClick(Widget<QLineEdit>("edtCodigo"), Qt::Key_Tab);
    EXPECT_EQ(form.ActiveControl(), &name);
    EXPECT_EQ(Widget<QLineEdit>("edtNome")->window()->focusWidget(), Widget<QLineEdit>("edtNome"));
    EXPECT_EQ(entered, 1);
}

TEST_F(RendererTest, RefusedEntryPutsQtsFocusBackOnTheControlLeft) {
    plat::TEdit& code = Add<plat::TEdit>("edtCodigo", 10);
    // Here the exit is allowed and the entry turns back, by RevertFocus from inside OnEnter.
    // Nothing is thrown, so no answer is scripted, and an error box would fail the test.
    Add<plat::TEdit>("edtNome", 40).OnEnter = [&](plat::TComponent&) {
        if (code.Text().empty()) form.RevertFocus();
    };
    Show();
    auto* codeLine = Widget<QLineEdit>("edtCodigo");
    Click(codeLine);
    // Qt focuses what is clicked before the platform decides; the tab key leaves that to the platform.
    for (const char* way : {"click", "tab"}) {
        // The code stays empty in both rounds, so both are refused. The second round starts from
        // the focus the first one put back: the Tab is sent to codeLine without a new click.
        SCOPED_TRACE(way);
        if (std::string(way) == "click")
            Click(Widget<QLineEdit>("edtNome"));
        else
            QTest::keyClick(codeLine, Qt::Key_Tab);
        guitest::Settle();
        EXPECT_EQ(form.ActiveControl(), &code);
        EXPECT_EQ(codeLine->window()->focusWidget(), codeLine);
    }
}

// The close box and the main window's close (the menu's exit too) ask the
// form; a refusal keeps both windows open.
TEST_F(RendererTest, RefusedCloseKeepsTheChildAndTheShellOpen) {
    bool agrees = false;
    // The handler reads agrees at the time of the question, so changing the variable later changes
    // the form's answer without touching the handler.
    form.OnCloseQuery = [&](plat::TComponent&, bool& canClose) { canClose = agrees; };
    Show();
    QMdiSubWindow* window = desk_->Shell().WindowOf(form);
    ASSERT_NE(window, nullptr);
    window->close();
    guitest::Settle();
    EXPECT_TRUE(window->isVisible());
    // QWidget::close returns false when the close event is refused, which shows that the main
    // window asked the form and took its no for its own.
    EXPECT_FALSE(desk_->Shell().close());
    EXPECT_TRUE(desk_->Shell().isVisible());
    EXPECT_FALSE(form.Closed());

    // The same close box with the form agreeing. It proves that the refusal above came from the
    // handler and not from a window that cannot be closed.
    agrees = true;
    window->close();
    guitest::Settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(form.Closed());
}

TEST_F(RendererTest, CheckBoxClicksAndTabChoicesAreThePlatformsToDecide) {
    // The record starts at N, the unchecked value, so the first click must write S and the second
    // N again.
    Fill({"FLAG"}, {{plat::Variant("N")}});
    auto& check = Add<plat::TDBCheckBox>("ckbFlag", 10);
    check.Caption = "Ativo";
    check.SetDataSource(&source);
    check.DataField = "FLAG";
    check.ValueChecked = "S";
    check.ValueUnchecked = "N";
    auto& pages = Add<plat::TPageControl>("pgcPaginas", 40);
    pages.Height = 150;
    auto& first = form.Create<plat::TTabSheet>("tshPrimeira", &form, &pages);
    first.Caption = "Primeira";
    auto& second = form.Create<plat::TTabSheet>("tshSegunda", &form, &pages);
    second.Caption = "Segunda";
    // Disabled before the window is shown, so the first click on its tab must change nothing:
    // neither the active page nor the current index, and OnChange must not run.
    second.SetEnabled(false);
    int changes = 0;
    pages.OnChange = [&](plat::TComponent&) { ++changes; };
    Show();

    auto* box = Widget<QCheckBox>("ckbFlag");
    // The field is checked as well as the box: the click has to reach the record through
    // ValueChecked and ValueUnchecked, and the box then shows what the record holds.
    for (const char* expected : {"S", "N"}) {
        Click(box);
        EXPECT_EQ(data.FieldByName("FLAG").AsString(), expected);
        EXPECT_EQ(box->isChecked(), std::string(expected) == "S");
    }

    auto* tabs = Widget<QTabWidget>("pgcPaginas");
    // Index 1 is the second tab. The point is taken once and clicked twice, first with the page
    // disabled and then enabled, so the page's state is the one difference between the clicks.
    const QPoint secondTab = tabs->tabBar()->tabRect(1).center();
    Click(tabs->tabBar(), secondTab);
    EXPECT_EQ(pages.ActivePage(), &first);
    EXPECT_EQ(tabs->currentIndex(), 0);
    second.SetEnabled(true);
    Click(tabs->tabBar(), secondTab);
    EXPECT_EQ(pages.ActivePage(), &second);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // One change for two clicks: the one on the disabled tab must not have counted.
    EXPECT_EQ(changes, 1);
}

// One grid taken through its actions in turn: select a row, type and take it back with Escape,
// choose from a pick list, delete. Each part starts from the state the one before left, so the
// order of the parts matters.
TEST_F(RendererTest, GridCellsRowsPickListsEscapeAndDeleteAreForwarded) {
    Fill({"LOGIN", "FLAG"}, {{plat::Variant("ana"), plat::Variant("S")},
                             {plat::Variant("bia"), plat::Variant("N")},
                             {plat::Variant("caio"), plat::Variant("S")}});
    auto& grid = Add<plat::TDBGrid>("dbgLista", 10);
    grid.Width = 300;
    grid.Height = 150;
    grid.SetDataSource(&source);
    grid.AddColumn("LOGIN").Width = 120;
    // The pick list is what makes this column's cell offer a combo box, looked for further down.
    grid.AddColumn("FLAG").PickList = {"S", "N"};
    Show();

    auto* view = Widget<QTableView>("dbgLista");
    // The centre of a cell in the viewport's coordinates, which is why the clicks go to
    // view->viewport() and not to the view itself.
    auto cell = [&](int row, int column) { return view->visualRect(view->model()->index(row, column)).center(); };

    Click(view->viewport(), cell(2, 0));
    // RecNo counts from 1 and the view's rows from 0, so a click in row 2 makes record 3 current.
    EXPECT_EQ(data.RecNo(), 3);
    EXPECT_EQ(view->currentIndex().row(), 2);

    // A character typed on a selected cell opens the platform's editor and replaces the text: the
    // cell shows x, not caio. Escape then drops the edit, so the dataset is back in browse and the
    // field holds caio again.
    QTest::keyClicks(view, "x");
    EXPECT_TRUE(grid.EditorMode());
    EXPECT_EQ(view->model()->index(2, 0).data().toString().toStdString(), "x");
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(data.State(), plat::TDataSetState::dsBrowse);
    EXPECT_EQ(data.FieldByName("LOGIN").AsString(), "caio");

    // The flag cell offers its pick list; the choice is written by the platform.
    Click(view->viewport(), cell(1, 1));
    // Row 1 is bia, whose flag is N, so choosing S is a real change and the check on the field
    // cannot pass by accident.
    ASSERT_EQ(data.RecNo(), 2);
    auto* combo = view->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    guitest::ChooseInCombo(*combo, "S");
    EXPECT_EQ(data.FieldByName("FLAG").AsString(), "S");

    // Ctrl+Del makes the grid ask first. With Sim one of the three records goes, and two are left.
    answers.Expect("the grid's own deletion question", [](QWidget& box) { guitest::ClickButton(box, "&Sim"); });
    QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    guitest::Settle();
    EXPECT_EQ(data.RecordCount(), 2);
}

// The search list's type-to-search: a prefix of the first column (as
// stored, or as shown with its mask) or of a name column, letter case ignored.
TEST_F(RendererTest, SearchListFindsByInscriptionOrName) {
    data.AddStringField("NRINSCR", 20).DisplayLabel = "Inscrição";
    data.AddStringField("TIPO", 1).DisplayLabel = "Tipo";
    data.AddStringField("NMNOME", 40).DisplayLabel = "Nome";
    // Gives the inscription a shown form apart from the stored one: 12345 is shown as 12.345.
    // Values that are not five characters long pass unchanged.
    data.FieldByName("NRINSCR").OnGetText = [](plat::TField& f, std::string& text, bool) {
        const std::string v = f.AsString();
        text = v.size() == 5 ? v.substr(0, 2) + "." + v.substr(2) : v;   // shown with a dot
    };
    data.CreateDataSet();
    data.LoadRows({{plat::Variant("12345"), plat::Variant("J"), plat::Variant("Maria Souza")},
                   {plat::Variant("23456"), plat::Variant("F"), plat::Variant("Ana Lima")},
                   {plat::Variant("12999"), plat::Variant("J"), plat::Variant("Bruno Alves")}});
    // The model is tried on its own first, without a desktop or dialog; the second half goes
    // through the real list.
    gui::ListModel model(data);

    // Rows count from 0 and -1 means no match. 12.9 is found only in the shown form, 12.999 in row
    // 2, while 12999 is found in the stored one. Both ana and BRU match names whatever their case,
    // and an empty text matches nothing instead of the first row.
    const struct {
        const char* typed;
        int row;
    } cases[] = {
        {"23", 1},  {"12.9", 2}, {"12999", 2}, {"ana", 1}, {"BRU", 2},
        {"J", -1},  // the type column is not searched
        {"", -1},   {"zz", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(model.FindPrefix(QString::fromUtf8(c.typed)), c.row) << c.typed;
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Inscrição");
    EXPECT_EQ(model.CellText(0, 0).toStdString(), "12.345");

    // Typed into the list's box and confirmed with Enter, the match is the choice.
    desk_ = std::make_unique<guitest::Desktop>();
    answers.Expect("the search list", [](QWidget& dialog) {
        auto* list = qobject_cast<gui::ListDialog*>(&dialog);
        ASSERT_NE(list, nullptr);
        QTest::keyClicks(&list->SearchBox(), "bru");
        QTest::keyClick(&list->SearchBox(), Qt::Key_Return);
    });
    // The pick is a record number counted from 1: bru finds Bruno Alves in row 2, so the answer is
    // 3.
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::optional<int>(3));
}

// A list that opens on an estimated count: when the exact one comes, the
// list shows it, the selected row stays selected (at its new place) and the
// pick is that row.
TEST_F(RendererTest, SearchListKeepsItsSelectionWhenTheExactCountComes) {
    // 100 rows estimated; 120 in fact, those served at 40..59 standing 10 further on.
    class Estimating : public plat::TRowSource {
    public:
        // Holds a reference to the test's flag, so the test decides from outside when the exact
        // count is available.
        explicit Estimating(bool& ready) : ready_(ready) {}
        int Count() override { return exact_ ? 120 : 100; }
        const plat::Row& At(int index) override {
            // Until the count is settled, positions 40 to 59 serve the rows that really stand ten
            // further on: index 45 gives R55. Afterwards each index gives its own row, so R55 is
            // found at 55.
            const int row = !exact_ && index >= 40 && index < 60 ? index + 10 : index;
            // Kept in a member because At returns a reference; the next call overwrites it.
            row_ = {plat::Variant("R" + std::to_string(row))};
            return row_;
        }
        bool Exact() override { return exact_; }
        bool ExactReady() override { return !exact_ && ready_; }
        // Returns nothing when already settled, or when the caller will not wait and the count is
        // not ready. Otherwise it switches to the exact state and reports the new count with the
        // move of rows 40 to 59 by 10, from which the list can work out that a selection at 45 now
        // belongs at 55.
        std::optional<Change> Settle(bool wait) override {
            if (exact_ || (!wait && !ready_)) return std::nullopt;
            exact_ = true;
            return Change{120, {{40, 59, 10}}};
        }

    private:
        bool& ready_;
        bool exact_ = false;
        plat::Row row_;
    };
    data.AddStringField("NRINSCR", 20);
    bool ready = false;
    data.OpenSource(std::make_unique<Estimating>(ready));

    desk_ = std::make_unique<guitest::Desktop>();
    answers.Expect("the search list", [&](QWidget& dialog) {
        auto* list = qobject_cast<gui::ListDialog*>(&dialog);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Model().rowCount(), 100);
        // Row 45 lies inside the range that will move; a selection outside it would not show
        // whether the list follows the row.
        list->List().selectionModel()->setCurrentIndex(list->Model().index(45, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_EQ(list->Model().CellText(45, 0).toStdString(), "R55");
        ready = true;
        // Called directly, so the test does not depend on when the list would look for the count
        // by itself.
        list->TakeExactCount();
        EXPECT_EQ(list->Model().rowCount(), 120);
        EXPECT_EQ(list->List().selectionModel()->currentIndex().row(), 55);
        EXPECT_EQ(list->Model().CellText(55, 0).toStdString(), "R55");
        QTest::keyClick(&list->SearchBox(), Qt::Key_Return);
    });
    // The selected row, now at 55, is record 56. The old place would have given 46.
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::optional<int>(56));
    EXPECT_TRUE(data.RecordCountExact());
}

// A list whose name columns are searched off the GUI thread: the
// inscription's match shows at once, and the name match, when it comes, moves
// the selection only when it stands earlier (or nothing matched), and only
// while the operator has neither typed on nor moved the selection. A search
// the operator typed past, or closed the list on, is never applied.
TEST_F(RendererTest, SearchListTakesTheNameColumnsMatchWhenItComes) {
    // Rows R000..R099; the name search answers what the test gives it, for
    // the search started last only, as a source's worker does.
    class Searching : public plat::TRowSource {
    public:
        int Count() override { return 100; }
        const plat::Row& At(int index) override {
            char code[8];
            // The codes have three digits, so a typed prefix has a known first match: R05 finds
            // R050 in row 50, and R07 finds R070 in row 70.
            std::snprintf(code, sizeof code, "R%03d", index);
            row_ = {plat::Variant(code), plat::Variant("Nome " + std::to_string(index))};
            return row_;
        }
        // Answers at once for the inscription column, with the first row whose code starts with
        // the prefix, or -1. For another column it returns nullopt, which is not the same as -1:
        // it gives no answer instead of reporting that nothing matches.
        std::optional<int> FindPrefix(int column, const std::string& prefix) override {
            if (column != 0) return std::nullopt;
            for (int i = 0; i < Count(); ++i)
                if (At(i)[0].AsString().rfind(prefix, 0) == 0) return i;
            return -1;
        }
        // Keeps the prefix as the one search under way, replacing an earlier one. The check on the
        // columns makes sure the inscription, already answered by FindPrefix, is not searched
        // again.
        bool StartFindPrefix(const std::vector<int>& columns, const std::string& prefix) override {
            EXPECT_EQ(columns, std::vector<int>{1}) << "the name column alone";
            started.push_back(prefix);
            under_ = prefix;
            return true;
        }
        // No value means no answer yet, so a prefix missing from answers acts as a search still
        // running. An answer is handed out once, as under_ is cleared with it. Calls that find
        // nothing count in takes too, which is how the test notices a poll.
        std::optional<int> TakeFoundPrefix(bool) override {
            ++takes;
            if (!under_) return std::nullopt;
            const auto it = answers.find(*under_);
            if (it == answers.end()) return std::nullopt;
            under_.reset();
            return it->second;
        }
        // Counts a cancel only while a search is under way, so a needless call does not upset the
        // expected number.
        void CancelFindPrefix() override {
            if (under_) ++cancelled;
            under_.reset();
        }
        bool Running() const { return under_.has_value(); }

        std::map<std::string, int> answers;   // prefix -> the name match's row (0-based), -1 none
        std::vector<std::string> started;
        int cancelled = 0;
        int takes = 0;

    private:
        std::optional<std::string> under_;
        plat::Row row_;
    };

    // A script of keystrokes, the name matches that then arrive, and the row that must be selected
    // after they are taken.
    struct Case {
        const char* name;
        std::vector<const char*> typed;   // keystrokes, each as the box's text after it
        bool moveSelection;               // Down pressed after the last keystroke
        std::map<std::string, int> answers;
        int selected;                     // the row selected once the answers are taken
    };
    // R05 alone selects row 50 by its inscription. A name match at 12 stands earlier and moves the
    // selection there, while one at 70 leaves it. After R0 and R07 the inscription gives 70: an
    // answer for R0 alone is ignored, one for R07 at 20 applies. Down moves 50 to 51, and a match
    // at 12 then comes too late.
    const Case cases[] = {
        {"AnEarlierNameMatchMovesTheSelection", {"R05"}, false, {{"R05", 12}}, 12},
        {"ANameMatchAfterTheInscriptionsLeavesIt", {"R05"}, false, {{"R05", 70}}, 50},
        {"ANameMatchWhereNoInscriptionMatchesMovesTheSelection", {"X"}, false, {{"X", 30}}, 30},
        {"NoNameMatchLeavesIt", {"R05"}, false, {{"R05", -1}}, 50},
        {"ATypedOnSearchIsNeverApplied", {"R0", "R07"}, false, {{"R0", 3}}, 70},
        {"TheLastKeystrokesMatchIsApplied", {"R0", "R07"}, false, {{"R0", 3}, {"R07", 20}}, 20},
        {"AMovedSelectionStaysWhereTheOperatorPutIt", {"R05"}, true, {{"R05", 12}}, 51},
    };
    data.AddStringField("NRINSCR", 20);
    data.AddStringField("NMNOME", 40);
    desk_ = std::make_unique<guitest::Desktop>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = std::make_unique<Searching>();
        // Kept before ownership passes to the dataset, as the test still steers the source. It is
        // used only before data.Close(). Its answers member is the table of name matches, not the
        // script of modal windows of the same name.
        Searching& source = *owned;
        data.OpenSource(std::move(owned));
        answers.Expect("the search list", [&](QWidget& dialog) {
            auto* list = qobject_cast<gui::ListDialog*>(&dialog);
            ASSERT_NE(list, nullptr);
            for (const char* text : c.typed) {
                // Sets all but the last character and types that one, so each text in typed costs
                // one keystroke and one search. Typing R07 key by key would start three searches
                // and spoil the counts below.
                list->SearchBox().setText(QString::fromUtf8(text).chopped(1));
                QTest::keyClick(&list->SearchBox(), text[std::strlen(text) - 1]);
                EXPECT_TRUE(source.Running()) << text;
            }
            EXPECT_EQ(source.started.size(), c.typed.size());
            // For one text none is cancelled, for two texts one: the last search must still be
            // running when the answers come.
            EXPECT_EQ(source.cancelled, static_cast<int>(c.typed.size()) - 1) << "each keystroke drops the search before it";
            if (c.moveSelection) QTest::keyClick(&list->SearchBox(), Qt::Key_Down);
            // Filled in only after the typing, so that no poll in between can take an answer
            // before the selection has been moved.
            source.answers = c.answers;
            list->TakeNameMatch();
            EXPECT_EQ(list->List().selectionModel()->currentIndex().row(), c.selected);
            QTest::keyClick(&list->SearchBox(), Qt::Key_Return);
        });
        EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::optional<int>(c.selected + 1));
        // The next case opens a source of its own on the same two fields.
        data.Close();
    }

    // Closed in the middle of a search: it is dropped, and nothing asks for
    // its answer afterwards.
    auto owned = std::make_unique<Searching>();
    Searching& source = *owned;
    data.OpenSource(std::move(owned));
    answers.Expect("the search list", [&](QWidget& dialog) {
        auto* list = qobject_cast<gui::ListDialog*>(&dialog);
        ASSERT_NE(list, nullptr);
        // Typed key by key this time, since what matters is only that a search is running when
        // Escape closes the list.
        QTest::keyClicks(&list->SearchBox(), "R05");
        EXPECT_TRUE(source.Running());
        QTest::keyClick(&list->SearchBox(), Qt::Key_Escape);
    });
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::nullopt);
    EXPECT_FALSE(source.Running()) << "the list's end dropped the search";
    const int takes = source.takes;
    // The answer is made available after the list has closed. A poll still alive would run during
    // Settle and raise takes above the number noted before.
    source.answers = {{"R05", 1}};
    guitest::Settle();
    EXPECT_EQ(source.takes, takes) << "no poll after the list closed";
    // A list left by Escape picks nothing, and the dataset stays on its first record.
    EXPECT_EQ(data.RecNo(), 1);
    data.Close();
}

// The dialog shows labels but the request carries the field's name. The hidden field in the middle
// makes the two orders differ: entry 1 of the combo is the third field, DSEMAIL.
TEST_F(RendererTest, FindDialogAsksForAColumnByItsLabelAndAValue) {
    data.AddStringField("DSLOGIN", 20).DisplayLabel = "Login";
    data.AddStringField("CDSENHA", 20).Visible = false;
    data.AddStringField("DSEMAIL", 20).DisplayLabel = "E-mail";
    data.CreateDataSet();
    desk_ = std::make_unique<guitest::Desktop>();
    answers.Expect("the find dialog", [](QWidget& dialog) {
        auto* columns = dialog.findChild<QComboBox*>("cbxCampo");
        ASSERT_NE(columns, nullptr);
        ASSERT_EQ(columns->count(), 2);   // the visible fields only
        EXPECT_EQ(columns->itemText(1).toStdString(), "E-mail");
        columns->setCurrentIndex(1);
        QTest::keyClicks(dialog.findChild<QLineEdit*>("edtValor"), "ana@");
        guitest::ClickButton(dialog, "OK");
    });
    const auto request = desk_->Shell().Host().AskFind(data);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->fieldName, "DSEMAIL");
    EXPECT_EQ(request->value, "ana@");
}

// The class library's message box as a Qt one: the icon of the type, the
// buttons asked for, and the answer as the modal result.
TEST_F(RendererTest, MessageBoxesShowTheTypeAndButtonsAndAnswerWithTheModalResult) {
    desk_ = std::make_unique<guitest::Desktop>();
    // The close box needs a result too: mrCancel where there is a Cancelar button, mrOk where OK
    // is the only one. Enter depends on the buttons: with Sim and Não alone it answers Não, with
    // Cancelar added it answers Sim.
    const struct {
        plat::TMsgDlgType type;
        unsigned buttons;
        QMessageBox::Icon icon;
        std::vector<std::string> shown;
        const char* click;   // nullptr: the close box; "Enter": the Enter key
        int result;
        const char* byDefault;   // the button Enter takes: Não for the deleting Sim/Não questions
    } cases[] = {
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, QMessageBox::Question, {"&Sim", "&Não"}, "&Não", plat::mrNo, "&Não"},
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, QMessageBox::Question, {"&Sim", "&Não"}, "&Sim", plat::mrYes, "&Não"},
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, QMessageBox::Question, {"&Sim", "&Não"}, "Enter", plat::mrNo, "&Não"},
        {plat::TMsgDlgType::mtError, plat::mbOK, QMessageBox::Critical, {"OK"}, "OK", plat::mrOk, "OK"},
        {plat::TMsgDlgType::mtWarning, plat::mbYes | plat::mbNo | plat::mbCancel, QMessageBox::Warning, {"&Sim", "&Não", "Cancelar"}, nullptr, plat::mrCancel, "&Sim"},
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo | plat::mbCancel, QMessageBox::Question, {"&Sim", "&Não", "Cancelar"}, "Enter", plat::mrYes, "&Sim"},
        {plat::TMsgDlgType::mtInformation, plat::mbOK, QMessageBox::Information, {"OK"}, nullptr, plat::mrOk, "OK"},
    };
    for (const auto& c : cases) {
        // The close box case has a null click, which cannot be traced as text.
        SCOPED_TRACE(c.click ? c.click : "close box");
        answers.Expect("the message box", [&c](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), "Texto da mensagem");
            EXPECT_EQ(box->icon(), c.icon);
            std::vector<std::string> shown;
            for (QAbstractButton* button : box->buttons()) shown.push_back(button->text().toStdString());
            // Both lists are sorted because the order in which a message box returns its buttons
            // need not be the order they were asked for; the test is about which buttons there
            // are.
            std::sort(shown.begin(), shown.end());
            std::vector<std::string> expected = c.shown;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text().toStdString(), c.byDefault);
            if (!c.click)
                window.close();
            else if (std::string(c.click) == "Enter")
                QTest::keyClick(box, Qt::Key_Return);
            else
                guitest::ClickButton(window, QString::fromUtf8(c.click));
        });
        EXPECT_EQ(desk_->Shell().Host().MessageDlg("Texto da mensagem", c.type, c.buttons, 0), c.result);
    }
}

// The list reads the rows it shows, not the whole dataset.
TEST_F(RendererTest, SearchListReadsOnlyTheRowsItShows) {
    data.AddStringField("NMNOME", 40);
    int reads = 0;
    data.FieldByName("NMNOME").OnGetText = [&reads](plat::TField& field, std::string& text, bool) {
        ++reads;
        text = field.AsString();
    };
    data.CreateDataSet();
    std::vector<plat::Row> rows;
    for (int i = 0; i < 50000; ++i) rows.push_back({plat::Variant("Fornecedor " + std::to_string(i))});
    data.LoadRows(std::move(rows));
    desk_ = std::make_unique<guitest::Desktop>();
    answers.Expect("the search list", [&reads](QWidget& dialog) {
        // Lets the list lay out and draw itself first. The check that reads is above 0 shows it
        // did, as otherwise the upper limit would be met by a list that had read nothing.
        guitest::Settle();
        EXPECT_GT(reads, 0);
        EXPECT_LT(reads, 1000);
        QTest::keyClick(&static_cast<gui::ListDialog&>(dialog).SearchBox(), Qt::Key_Escape);
    });
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::nullopt);
}

// F2, and Alt+Down, in a field press its search button; in any other field,
// or with the button disabled, they are keys like others for the platform.
TEST_F(RendererTest, TheSearchKeyOpensTheListOfTheFieldItsButtonBelongsTo) {
    Fill({"NMNOME"}, {{plat::Variant("Ana")}, {plat::Variant("Bia")}});
    plat::TEdit& code = Add<plat::TEdit>("edtCodigo", 10);
    plat::TEdit& other = Add<plat::TEdit>("edtOutro", 40);
    auto& search = form.Create<TBtnPesquisa>("btnCodigo", &form, &form);
    search.Left = 220;
    search.Top = 10;
    search.Width = 22;
    search.Height = 21;
    // Ties the button to edtCodigo. This link, not the place on the form, decides whose search key
    // presses it, so edtOutro has none.
    search.Associate = &code;
    search.DataSource = &source;
    search.Title = "Pessoas";
    int picked = 0;
    search.OnAfterPesq = [&](plat::TComponent&) { ++picked; };
    // Keys that reached the platform's OnKeyDown in either field. Together with picked it tells a
    // key that opened the list from one passed on.
    std::vector<unsigned> platformKeys;
    for (plat::TEdit* edit : {&code, &other})
        edit->OnKeyDown = [&](plat::TComponent&, unsigned& key, unsigned) { platformKeys.push_back(key); };
    Show();
    EXPECT_EQ(Widget<QToolButton>("btnCodigo")->toolTip().toStdString(), "Pesquisar (F2)");

    // F2 and Alt+Down open the list only with exactly those modifiers: a plain Down or Shift+F2
    // goes to the field, as does F2 with the button disabled or in the other field.
    const struct {
        const char* field;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;   // the search button
        bool lists;
    } cases[] = {
        {"edtCodigo", Qt::Key_F2, Qt::NoModifier, true, true},
        {"edtCodigo", Qt::Key_Down, Qt::AltModifier, true, true},
        {"edtCodigo", Qt::Key_Down, Qt::NoModifier, true, false},
        {"edtCodigo", Qt::Key_F2, Qt::ShiftModifier, true, false},
        {"edtCodigo", Qt::Key_F2, Qt::NoModifier, false, false},
        {"edtOutro", Qt::Key_F2, Qt::NoModifier, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + QKeySequence(c.key | c.modifiers).toString().toStdString() +
                     (c.enabled ? "" : " (disabled)"));
        search.SetEnabled(c.enabled);
        Click(Widget<QLineEdit>(c.field));
        // Cleared after the click and just before the key, so that what is found in it comes from
        // this case alone.
        platformKeys.clear();
        const int pickedBefore = picked;
        if (c.lists)
            answers.Expect("the search list", [](QWidget& dialog) {
                auto* list = qobject_cast<gui::ListDialog*>(&dialog);
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(dialog.windowTitle().toStdString(), "Pessoas");
                QTest::keyClick(&list->SearchBox(), Qt::Key_Return);
            });
        QTest::keyClick(Widget<QLineEdit>(c.field), c.key, c.modifiers);
        guitest::Settle();
        EXPECT_TRUE(answers.Done());
        EXPECT_EQ(picked - pickedBefore, c.lists ? 1 : 0);
        // A key that opened the list is not typed into the field as well.
        EXPECT_EQ(platformKeys.empty(), c.lists);
    }
}

// Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp
// to the previous one, around the ends and past the disabled ones, as
// clicks: the page control takes the focus and its change event runs.
TEST_F(RendererTest, TabKeysSelectTheTabsOfThePageControlAsClicksWould) {
    plat::TEdit& edit = Add<plat::TEdit>("edtAntes", 10);
    auto& pages = Add<plat::TPageControl>("pgcPaginas", 40);
    pages.Height = 150;
    std::vector<plat::TTabSheet*> sheets;
    for (const char* name : {"tshUm", "tshDois", "tshTres"}) {
        sheets.push_back(&form.Create<plat::TTabSheet>(name, &form, &pages));
        // Skips the three letters tsh, so tshUm gets the caption Um.
        sheets.back()->Caption = name + 3;
    }
    // The middle one of three, so that going either way from an end has to step over it.
    sheets[1]->SetEnabled(false);
    int changes = 0;
    pages.OnChange = [&](plat::TComponent&) { ++changes; };
    Show();
    // The focus starts outside the page control, so the first key also shows that the control
    // takes it.
    Click(Widget<QLineEdit>("edtAntes"));
    ASSERT_EQ(form.ActiveControl(), &edit);

    // From page 0, next skips the disabled 1 and reaches 2, next again wraps to 0, and Ctrl+PgDn
    // and Ctrl+PgUp go to 2 and back. Ctrl+Shift+Tab, which Qt reports as Backtab, then wraps from
    // 0 to 2.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;   // the active page afterwards
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 2},        // past the disabled one
        {Qt::Key_Tab, Qt::ControlModifier, 0},        // around the end
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},   // around the start
    };
    int expectedChanges = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        guitest::Press(step.key, step.modifiers);
        guitest::Settle();
        EXPECT_EQ(pages.ActivePage(), sheets[static_cast<size_t>(step.page)]);
        EXPECT_EQ(Widget<QTabWidget>("pgcPaginas")->currentIndex(), step.page);
        EXPECT_EQ(form.ActiveControl(), &pages);
        // One more change per step: a page passed over on the way must not raise the event, nor
        // the chosen one raise it twice.
        EXPECT_EQ(changes, ++expectedChanges);
    }
    // A disabled page control takes none.
    pages.SetEnabled(false);
    guitest::Press(Qt::Key_Tab, Qt::ControlModifier);
    guitest::Settle();
    // Still the page the last step reached, with no further change event.
    EXPECT_EQ(pages.ActivePage(), sheets[2]);
    EXPECT_EQ(changes, expectedChanges);
}

// A column with no width of its own is as wide as its title at least; one
// with a width keeps it.
TEST_F(RendererTest, GridColumnsWithoutAWidthFitTheirTitles) {
    Fill({"FLAG", "CODE"}, {{plat::Variant("S"), plat::Variant("1")}});
    // One character wide, so a width taken from the field alone would cut the title; the column
    // has to widen for it.
    data.FieldByName("FLAG").DisplayWidth = 1;
    data.FieldByName("CODE").DisplayWidth = 1;
    auto& grid = Add<plat::TDBGrid>("dbgLista", 10);
    grid.Width = 400;
    grid.Height = 100;
    grid.SetDataSource(&source);
    grid.AddColumn("FLAG").Title = "Contas a Receber";
    auto& fixed = grid.AddColumn("CODE");
    fixed.Title = "Código do registro";
    // Much narrower than its title on purpose: a width that was set must win over the fitting.
    fixed.Width = 40;
    Show();
    auto* view = Widget<QTableView>("dbgLista");
    // Measured with the header's own font, so the check holds whatever font the platform supplies.
    // The column must be wider than the bare text, not merely equal to it.
    const int title = view->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Contas a Receber"));
    EXPECT_GT(view->columnWidth(0), title);
    EXPECT_EQ(view->columnWidth(1), 40);
}

// A screen of the base with what the status bar reads of it, and a log of
// the record commands that reached it.
class StatusScreen : public TfrmPadraoSimples {
public:
    // The form's name is what the desktop's Find looks up; the caption is what the window menu
    // shows.
    StatusScreen() : TfrmPadraoSimples("frmTela") {
        Caption = "Tela de teste";
        Width = 500;
        Height = 300;
    }
    // Returns the flag as it stands when asked, so a test changes pending and then checks when the
    // marker follows.
    bool PendingWork() const override { return pending; }
    std::string CentralBranchCode() const override { return central; }
    // These overrides take the place of the base's record commands: a command leaves its name in
    // the log and does nothing to a dataset, so a test can press them in any order.
    void sbtIncluirClick(plat::TComponent&) override { commands.push_back("Incluir"); }
    void sbtAlterarClick(plat::TComponent&) override { commands.push_back("Alterar"); }
    void sbtExcluirClick(plat::TComponent&) override { commands.push_back("Excluir"); }
    void sbtProcurarClick(plat::TComponent&) override { commands.push_back("Procurar"); }
    void sbtVerificarClick(plat::TComponent&) override { commands.push_back("Verificar"); }
    void sbtCancelarClick(plat::TComponent&) override { commands.push_back("Cancelar"); }
    void sbtConfirmarClick(plat::TComponent&) override { commands.push_back("Confirmar"); }
    bool pending = false;
    std::string central;
    std::vector<std::string> commands;
};

// The keys of the record commands act from an edit and from a grid alike,
// none of them is typed, and a disabled command takes no key; the menu and
// the toolbar name them.
TEST_F(RendererTest, TheRecordCommandKeysActFromEveryFieldAndAreNamedWhereTheCommandsAre) {
    Fill({"NOME"}, {{plat::Variant("Ana")}});
    StatusScreen screen;
    auto& edit = screen.Create<plat::TEdit>("edtNome", &screen, &screen);
    edit.Left = 10;
    edit.Top = 40;
    edit.Width = 200;
    edit.Height = 21;
    auto& grid = screen.Create<plat::TDBGrid>("dbgLista", &screen, &screen);
    grid.Left = 10;
    grid.Top = 70;
    grid.Width = 300;
    grid.Height = 100;
    grid.SetDataSource(&source);
    grid.AddColumn("NOME");
    std::vector<unsigned> typed;
    // Both fields log the keys that get through to them. A command key must leave this log empty,
    // and the key of a disabled command must appear in it.
    for (plat::TWinControl* field : std::initializer_list<plat::TWinControl*>{&edit, &grid})
        field->OnKeyDown = [&](plat::TComponent&, unsigned& key, unsigned) { typed.push_back(key); };
    // A command takes its key only while its menu item is enabled, so all are switched on before
    // the keys are tried.
    for (plat::TMenuItem* item : screen.MenuItems()) item->Enabled = true;
    desk_ = std::make_unique<guitest::Desktop>();
    desk_->Shell().ShowChild(screen);
    // An action that does nothing: the shell brings its state up to date after an action, and this
    // makes it take up the flags set directly on the items.
    desk_->Shell().Host().Run([] {});
    guitest::Settle();

    const struct {
        const char* command;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* menuText;
        const char* tooltip;
    } cases[] = {
        {"Incluir", Qt::Key_Insert, Qt::NoModifier, "&Incluir", "Incluir (Ins)"},
        {"Alterar", Qt::Key_F4, Qt::NoModifier, "&Alterar", "Alterar (F4)"},
        {"Excluir", Qt::Key_F8, Qt::NoModifier, "&Excluir", "Excluir (F8)"},
        {"Procurar", Qt::Key_F3, Qt::NoModifier, "&Procurar", "Procurar (F3)"},
        {"Verificar", Qt::Key_F5, Qt::NoModifier, "&Verificar", "Verificar (F5)"},
        {"Cancelar", Qt::Key_F5, Qt::ControlModifier, "&Cancelar", "Cancelar (Ctrl+F5)"},
        {"Confirmar", Qt::Key_F10, Qt::NoModifier, "C&onfirmar", "Confirmar (F10)"},
    };
    QMenu& menu = desk_->Shell().RecordMenu();
    for (const char* field : {"edtNome", "dbgLista"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(field) + " " + c.command);
            QWidget* widget = desk_->Find<QWidget>("frmTela", field);
            ASSERT_NE(widget, nullptr);
            // Clicks only when the field does not have the focus yet, so within one field the
            // commands follow each other with nothing but their keys between them.
            if (screen.ActiveControl() != &edit && std::string(field) == "edtNome") Click(widget);
            if (screen.ActiveControl() != &grid && std::string(field) == "dbgLista") Click(widget);
            screen.commands.clear();
            typed.clear();
            guitest::Press(c.key, c.modifiers);
            guitest::Settle();
            // The whole log is compared, so a key that ran its command twice, or another one as
            // well, fails too.
            EXPECT_EQ(screen.commands, std::vector<std::string>{c.command});
            EXPECT_TRUE(typed.empty()) << "the key reached the field too";
            EXPECT_EQ(edit.Text(), "");
            const QList<QAction*> entries = menu.actions();
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](QAction* a) {
                // Finds the entry by its text without the mnemonic mark, C&onfirmar as Confirmar;
                // the text with the mark is compared afterwards, so a wrong mnemonic is told apart
                // from a missing entry.
                return QString(a->text()).remove(QLatin1Char('&')) == QString::fromUtf8(c.command);
            });
            ASSERT_NE(entry, entries.end());
            EXPECT_EQ((*entry)->text().toStdString(), c.menuText);
            // The toolbar buttons are named sbt followed by the command.
            EXPECT_EQ(desk_->Find<QWidget>("frmTela", std::string("sbt") + c.command)->toolTip().toStdString(), c.tooltip);
        }
    }
    // A disabled command takes no key: it goes to the field as any other.
    screen.MenuItems()[6]->Enabled = false;
    desk_->Shell().Host().Run([] {});
    screen.commands.clear();
    typed.clear();
    guitest::Press(Qt::Key_F10);
    EXPECT_TRUE(screen.commands.empty());
    EXPECT_EQ(typed, std::vector<unsigned>{121u});   // F10 as the platform counts it
    // The screen is a local and is gone before TearDown drops the desktop, so it is closed, and
    // the shell runs one more action, while it still exists.
    screen.Close();
    desk_->Shell().Host().Run([] {});
}

// The window menu names the open windows and checks the active one; the
// status bar tells the server, the branches, the operator and pending work,
// after every action; a failure on the way to the server says what to do
// next, and whether the work was kept.
TEST_F(RendererTest, TheShellNamesItsWindowsAndTellsTheStateOfTheWork) {
    auto& settings = Morvane::Settings::Instance();
    // The settings are one object for the whole program, so values left by another test are
    // cleared first. They are set before the desktop is built, because the status bar reads them.
    settings.Reset();
    settings.Set("server.host", "srv-compras");
    settings.Set("server.port", "7410");
    settings.Set("branch", "0003");
    StatusScreen screen;
    screen.central = "0001";
    desk_ = std::make_unique<guitest::Desktop>();
    gui::DesktopShell& shell = desk_->Shell();
    shell.ShowChild(screen);
    guitest::Settle();
    auto label = [&](const char* name) { return shell.findChild<QLabel*>(name); };

    std::vector<std::string> names;
    // The window entries are the checkable ones; hidden entries and plain commands of the menu are
    // passed over. A star marks the checked one, so a single comparison covers names, order and
    // the active window.
    for (QAction* action : shell.WindowMenu().actions())
        if (action->isVisible() && action->isCheckable())
            names.push_back(action->text().toStdString() + (action->isChecked() ? " *" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"&1 Outra janela", "&2 Tela de teste *"}));
    // Switches to the other window and back through the menu. The check mark must move both ways,
    // which shows that it follows the activation.
    shell.OtherWindowAction().trigger();
    guitest::Settle();
    EXPECT_TRUE(shell.OtherWindowAction().isChecked());
    EXPECT_FALSE(shell.WindowAction(screen)->isChecked());
    shell.WindowAction(screen)->trigger();
    guitest::Settle();
    EXPECT_TRUE(shell.WindowAction(screen)->isChecked());
    // The window is inside the area, its close box in sight.
    EXPECT_TRUE(shell.Area().viewport()->rect().contains(shell.WindowOf(screen)->geometry()));

    EXPECT_EQ(label("lblServidor")->text().toStdString(), "Servidor: srv-compras:7410");
    // The first server names no port and gets the 7410 of server.port; the second keeps its own
    // 7411.
    settings.Set("server.host", "srv-compras,srv-reserva:7411");   // a list: every server with its port
    // Called by hand because the setting was changed outside an action, so nothing else has
    // refreshed the bar.
    shell.UpdateStatusBar();
    EXPECT_EQ(label("lblServidor")->text().toStdString(), "Servidor: srv-compras:7410, srv-reserva:7411");
    EXPECT_EQ(label("lblFilial")->text().toStdString(), "Filial: 0003 (central de compras 0001)");
    EXPECT_EQ(label("lblOperador")->text().toStdString(), "Operador: (não informado)");
    EXPECT_FALSE(label("lblPendente")->isVisible());

    // The advice depends on the kind of failure, and the note that the change was kept on pending
    // work. The third case has pending work but a plain exception, and so no advice at all.
    const struct {
        bool pending;
        bool wayToServer;
        const char* nextStep;   // the box's informative text
    } cases[] = {
        {true, true, "Verifique se o servidor está no ar e tente de novo; a alteração foi mantida."},
        {false, true, "Verifique se o servidor está no ar e tente de novo."},
        {true, false, ""},   // the screen's own refusals say what to do themselves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wayToServer ? "server" : "refusal") + (c.pending ? ", pending" : ""));
        answers.Expect("the error", [&](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), "Falha de teste");
            EXPECT_EQ(box->informativeText().toStdString(), c.nextStep);
            // Checked while the box is open, before Run has returned: the marker must already be
            // right when the operator reads the message.
            EXPECT_EQ(label("lblPendente")->isVisible(), c.pending) << "the marker is late";
            guitest::ClickButton(window, "OK");
        });
        // The flag changes inside the action and the action then fails, so the marker has to be
        // refreshed on the way of the error as well as after a success.
        shell.Host().Run([&] {
            screen.pending = c.pending;
            if (c.wayToServer) throw ENetConnectionError("Falha de teste");
            throw plat::Exception("Falha de teste");
        });
        guitest::Settle();
        EXPECT_TRUE(answers.Done());
        EXPECT_EQ(label("lblPendente")->isVisible(), c.pending);
    }
    screen.pending = false;
    // After an action that succeeds with nothing pending the marker must go away again.
    shell.Host().Run([] {});
    EXPECT_FALSE(label("lblPendente")->isVisible());
    // Closed while both the screen and the shell exist, as the local screen is destroyed before
    // TearDown.
    screen.Close();
    shell.Host().Run([] {});
}

}  // namespace

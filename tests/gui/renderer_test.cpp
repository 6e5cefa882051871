// The renderer draws and forwards, nothing more: what the operator types,
// clicks and focuses reaches the platform, and the widgets then show what
// the platform decided.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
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

namespace {

using guitest::Click;

class RendererTest : public testing::Test {
protected:
    RendererTest() {
        form.Width = 420;
        form.Height = 320;
    }
    void TearDown() override { desk_.reset(); }

    template <class T>
    T& Add(const std::string& name, int top, plat::TWinControl* parent = nullptr) {
        T& control = form.Create<T>(name, &form, parent ? parent : &form);
        control.Left = 10;
        control.Top = top;
        control.Width = 200;
        control.Height = 21;
        return control;
    }
    void Show() {
        desk_ = std::make_unique<guitest::Desktop>();
        desk_->Shell().ShowChild(form);
        guitest::Settle();
    }
    template <class W>
    W* Widget(const std::string& name) {
        W* widget = desk_->Find<W>("frmTeste", name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A dataset of string fields, open, with the rows given.
    void Fill(const std::vector<std::string>& fields, const std::vector<plat::Row>& rows) {
        for (const auto& name : fields) data.AddStringField(name, 20);
        data.CreateDataSet();
        data.LoadRows(rows);
        source.SetDataSet(&data);
    }

    plat::TForm form{"frmTeste"};
    plat::TClientDataSet data{"cdsTeste"};
    plat::TDataSource source{"dtsTeste"};
    std::unique_ptr<guitest::Desktop> desk_;
    guitest::ModalScript answers;   // any other modal window fails the test
};

TEST_F(RendererTest, TypedKeysGoThroughThePlatformAndTheEditShowsItsVerdict) {
    plat::TEdit& limited = Add<plat::TEdit>("edtLimite", 10);
    limited.MaxLength = 3;
    plat::TMaskEdit& masked = Add<plat::TMaskEdit>("medCodigo", 40);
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
        SCOPED_TRACE(c.control);
        auto* line = Widget<QLineEdit>(c.control);
        Click(line);
        ASSERT_EQ(form.ActiveControl(), c.edit);
        QTest::keyClicks(line, c.keys);
        EXPECT_EQ(line->text().toStdString(), c.shown);
        EXPECT_EQ(c.edit->Text(), c.value);
    }
    // Backspace is the platform's too.
    Click(Widget<QLineEdit>("edtLimite"));
    QTest::keyClick(Widget<QLineEdit>("edtLimite"), Qt::Key_End);
    QTest::keyClick(Widget<QLineEdit>("edtLimite"), Qt::Key_Backspace);
    EXPECT_EQ(limited.Text(), "ab");
}

TEST_F(RendererTest, RefusedExitPutsTheFocusBackAndTabFollowsThePlatformOrder) {
    plat::TEdit& code = Add<plat::TEdit>("edtCodigo", 10);
    plat::TEdit& name = Add<plat::TEdit>("edtNome", 40);
    code.TabOrder = 0;
    name.TabOrder = 1;
    int entered = 0;
    code.OnExit = [&](plat::TComponent&) {
        if (code.Text().empty()) throw plat::Exception("Código deve ser informado.");
    };
    name.OnEnter = [&](plat::TComponent&) { ++entered; };
    Show();

    Click(Widget<QLineEdit>("edtCodigo"));
    {
        answers.Expect("the refusal on the shell's error display", [](QWidget& box) {
            EXPECT_EQ(guitest::MessageText(box).toStdString(), "Código deve ser informado.");
            guitest::ClickButton(box, "OK");
        });
        Click(Widget<QLineEdit>("edtNome"));
        guitest::Settle();
    }
    EXPECT_EQ(form.ActiveControl(), &code);
    EXPECT_EQ(Widget<QLineEdit>("edtCodigo")->window()->focusWidget(), Widget<QLineEdit>("edtCodigo"));
    EXPECT_EQ(entered, 0);

    QTest::keyClicks(Widget<QLineEdit>("edtCodigo"), "7");
    QTest::keyClick(Widget<QLineEdit>("edtCodigo"), Qt::Key_Tab);
    EXPECT_EQ(form.ActiveControl(), &name);
    EXPECT_EQ(Widget<QLineEdit>("edtNome")->window()->focusWidget(), Widget<QLineEdit>("edtNome"));
    EXPECT_EQ(entered, 1);
}

TEST_F(RendererTest, RefusedEntryPutsQtsFocusBackOnTheControlLeft) {
    plat::TEdit& code = Add<plat::TEdit>("edtCodigo", 10);
    Add<plat::TEdit>("edtNome", 40).OnEnter = [&](plat::TComponent&) {
        if (code.Text().empty()) form.RevertFocus();
    };
    Show();
    auto* codeLine = Widget<QLineEdit>("edtCodigo");
    Click(codeLine);
    // Qt focuses what is clicked before the platform decides; the tab key leaves that to the platform.
    for (const char* way : {"click", "tab"}) {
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
    form.OnCloseQuery = [&](plat::TComponent&, bool& canClose) { canClose = agrees; };
    Show();
    QMdiSubWindow* window = desk_->Shell().WindowOf(form);
    ASSERT_NE(window, nullptr);
    window->close();
    guitest::Settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(desk_->Shell().close());
    EXPECT_TRUE(desk_->Shell().isVisible());
    EXPECT_FALSE(form.Closed());

    agrees = true;
    window->close();
    guitest::Settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(form.Closed());
}

TEST_F(RendererTest, CheckBoxClicksAndTabChoicesAreThePlatformsToDecide) {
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
    second.SetEnabled(false);
    int changes = 0;
    pages.OnChange = [&](plat::TComponent&) { ++changes; };
    Show();

    auto* box = Widget<QCheckBox>("ckbFlag");
    for (const char* expected : {"S", "N"}) {
        Click(box);
        EXPECT_EQ(data.FieldByName("FLAG").AsString(), expected);
        EXPECT_EQ(box->isChecked(), std::string(expected) == "S");
    }

    auto* tabs = Widget<QTabWidget>("pgcPaginas");
    const QPoint secondTab = tabs->tabBar()->tabRect(1).center();
    Click(tabs->tabBar(), secondTab);
    EXPECT_EQ(pages.ActivePage(), &first);
    EXPECT_EQ(tabs->currentIndex(), 0);
    second.SetEnabled(true);
    Click(tabs->tabBar(), secondTab);
    EXPECT_EQ(pages.ActivePage(), &second);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(RendererTest, GridCellsRowsPickListsEscapeAndDeleteAreForwarded) {
    Fill({"LOGIN", "FLAG"}, {{plat::Variant("ana"), plat::Variant("S")},
                             {plat::Variant("bia"), plat::Variant("N")},
                             {plat::Variant("caio"), plat::Variant("S")}});
    auto& grid = Add<plat::TDBGrid>("dbgLista", 10);
    grid.Width = 300;
    grid.Height = 150;
    grid.SetDataSource(&source);
    grid.AddColumn("LOGIN").Width = 120;
    grid.AddColumn("FLAG").PickList = {"S", "N"};
    Show();

    auto* view = Widget<QTableView>("dbgLista");
    auto cell = [&](int row, int column) { return view->visualRect(view->model()->index(row, column)).center(); };

    Click(view->viewport(), cell(2, 0));
    EXPECT_EQ(data.RecNo(), 3);
    EXPECT_EQ(view->currentIndex().row(), 2);

    QTest::keyClicks(view, "x");
    EXPECT_TRUE(grid.EditorMode());
    EXPECT_EQ(view->model()->index(2, 0).data().toString().toStdString(), "x");
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(data.State(), plat::TDataSetState::dsBrowse);
    EXPECT_EQ(data.FieldByName("LOGIN").AsString(), "caio");

    // The flag cell offers its pick list; the choice is written by the platform.
    Click(view->viewport(), cell(1, 1));
    ASSERT_EQ(data.RecNo(), 2);
    auto* combo = view->viewport()->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    guitest::ChooseInCombo(*combo, "S");
    EXPECT_EQ(data.FieldByName("FLAG").AsString(), "S");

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
    data.FieldByName("NRINSCR").OnGetText = [](plat::TField& f, std::string& text, bool) {
        const std::string v = f.AsString();
        text = v.size() == 5 ? v.substr(0, 2) + "." + v.substr(2) : v;   // shown with a dot
    };
    data.CreateDataSet();
    data.LoadRows({{plat::Variant("12345"), plat::Variant("J"), plat::Variant("Maria Souza")},
                   {plat::Variant("23456"), plat::Variant("F"), plat::Variant("Ana Lima")},
                   {plat::Variant("12999"), plat::Variant("J"), plat::Variant("Bruno Alves")}});
    gui::ListModel model(data);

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
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::optional<int>(3));
}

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
    const struct {
        plat::TMsgDlgType type;
        unsigned buttons;
        QMessageBox::Icon icon;
        std::vector<std::string> shown;
        const char* click;   // nullptr: the close box
        int result;
    } cases[] = {
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, QMessageBox::Question, {"&Sim", "&Não"}, "&Não", plat::mrNo},
        {plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, QMessageBox::Question, {"&Sim", "&Não"}, "&Sim", plat::mrYes},
        {plat::TMsgDlgType::mtError, plat::mbOK, QMessageBox::Critical, {"OK"}, "OK", plat::mrOk},
        {plat::TMsgDlgType::mtWarning, plat::mbYes | plat::mbNo | plat::mbCancel, QMessageBox::Warning, {"&Sim", "&Não", "Cancelar"}, nullptr, plat::mrCancel},
        {plat::TMsgDlgType::mtInformation, plat::mbOK, QMessageBox::Information, {"OK"}, nullptr, plat::mrOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click ? c.click : "close box");
        answers.Expect("the message box", [&c](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), "Texto da mensagem");
            EXPECT_EQ(box->icon(), c.icon);
            std::vector<std::string> shown;
            for (QAbstractButton* button : box->buttons()) shown.push_back(button->text().toStdString());
            std::sort(shown.begin(), shown.end());
            std::vector<std::string> expected = c.shown;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
            if (c.click)
                guitest::ClickButton(window, QString::fromUtf8(c.click));
            else
                window.close();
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
        guitest::Settle();
        EXPECT_GT(reads, 0);
        EXPECT_LT(reads, 1000);
        QTest::keyClick(&static_cast<gui::ListDialog&>(dialog).SearchBox(), Qt::Key_Escape);
    });
    EXPECT_EQ(desk_->Shell().Host().PickFromList("Fornecedor", data), std::nullopt);
}

}  // namespace

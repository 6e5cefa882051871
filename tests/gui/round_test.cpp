// One whole round of an operator at the desktop, against the reference
// server on the demo database, with real widgets and key and mouse events:
// open the screen from the shell's menu, look at the search list, identify a
// supplier by typing its inscription and leaving the field, edit and post
// the collection-order record, insert a portal login with a typed password
// for a login that other suppliers share, answer the same-login dialog, see
// the reload, and come back from another window. Screenshots of each tab,
// the search list and the same-login dialog go to screenshots/ in the build
// folder.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyleOption>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <map>
#include <QToolButton>

#include "gui/busyoverlay.h"
#include "gui/desktophost.h"
#include "gui/desktopshell.h"
#include "gui/listdialog.h"
#include "gui_harness.h"
#include "shell/morvane.h"

namespace {

using guitest::Click;

constexpr const char* kScreen = "frmDadosFornInternetNovo";
constexpr const char* kSaved = "Operação concluída com sucesso.";

std::string Cell(QTableView& view, int row, int column) {
    return view.model()->index(row, column).data().toString().toStdString();
}

std::vector<std::string> Titles(QTableView& view) {
    std::vector<std::string> titles;
    for (int c = 0; c < view.model()->columnCount(); ++c)
        titles.push_back(view.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    return titles;
}

int RowOf(QTableView& view, int column, const std::string& text) {
    for (int r = 0; r < view.model()->rowCount(); ++r)
        if (Cell(view, r, column) == text) return r;
    return -1;
}

// Chooses an entry of the drop-down in the grid's selected cell with the mouse.
void Pick(QTableView& grid, const QString& text) {
    QComboBox* combo = nullptr;
    for (QComboBox* candidate : grid.viewport()->findChildren<QComboBox*>())
        if (candidate->isVisible()) combo = candidate;
    ASSERT_NE(combo, nullptr) << "no drop-down in the selected cell";
    guitest::ChooseInCombo(*combo, text);
}

// An entry of the shell's menu for the screen's records, by its text
// without the mnemonic's '&'.
QAction& MenuAction(guitest::Desktop& desk, const char* text) {
    for (QAction* action : desk.Shell().RecordMenu().actions())
        if (QString(action->text()).remove(QLatin1Char('&')) == QString::fromUtf8(text)) return *action;
    ADD_FAILURE() << "no menu entry " << text;
    static QAction none;
    return none;
}

void AnswerSaved(guitest::ModalScript& answers) {
    answers.Expect("the saved message", [](QWidget& box) {
        EXPECT_EQ(guitest::MessageText(box).toStdString(), kSaved);
        guitest::ClickButton(box, "OK");
    });
}

// Records what the busy overlay showed, and that it was painted while shown.
class BusyWatch : public QObject {
public:
    explicit BusyWatch(gui::BusyOverlay& overlay) : overlay_(overlay) { overlay_.installEventFilter(this); }
    std::vector<std::string> painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && overlay_.isVisible()) {
            const std::string text = overlay_.Text().toStdString();
            if (painted.empty() || painted.back() != text) painted.push_back(text);
        }
        return false;
    }

private:
    gui::BusyOverlay& overlay_;
};

// The shell's settings for a round against the test's server.
Morvane::Settings& SettingsFor(guitest::AppServer& server) {
    auto& settings = Morvane::Settings::Instance();
    settings.Reset();
    settings.Set("server.host", "127.0.0.1");
    settings.Set("server.port", std::to_string(server.Port()));
    settings.Set("database.path", server.DbPath());
    settings.Set("branch", "0002");
    settings.Set("crypto.key", "test-key");
    return settings;
}

TEST(DesktopRound, OperatorRoundOnRealWidgets) {
    guitest::AppServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    SettingsFor(server);

    guitest::Desktop desk;
    guitest::ModalScript answers;
    BusyWatch busy(desk.Shell().Host().Busy());
    auto find = [&](const char* name) -> QWidget* {
        QWidget* widget = desk.Find<QWidget>(kScreen, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    };

    // The shell's menu opens the screen as a child window and activates it.
    desk.Shell().OpenScreenAction().trigger();
    guitest::Settle();
    QWidget* client = desk.Client(kScreen);
    ASSERT_NE(client, nullptr);
    auto* window = qobject_cast<QMdiSubWindow*>(client->parentWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), "Dados do Fornecedor/E-Commerce");
    EXPECT_EQ(window->size(), QSize(607, 508));
    // At the shell's own size the whole window is in sight, its close box too.
    EXPECT_TRUE(desk.Shell().Area().viewport()->rect().contains(window->geometry())) << window->geometry().x();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(qobject_cast<QLabel*>(find("lblCodTela"))->text().toStdString(), "SUP09401");
    EXPECT_TRUE(find("lblEmail")->font().bold());
    EXPECT_FALSE(find("dbeEmail")->font().bold());
    EXPECT_EQ(find("medTipoMask")->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(client->focusWidget(), find("ckbParametros"));
    auto* tabs = qobject_cast<QTabWidget*>(find("pgcDadosForn"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->tabBar()->isEnabled());

    // The search list: the suppliers with their masked inscriptions; typing
    // a name moves to it.
    answers.Expect("the supplier search list", [](QWidget& dialog) {
        auto* list = qobject_cast<gui::ListDialog*>(&dialog);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Fornecedor");
        EXPECT_GT(list->Model().rowCount(), 30);
        QTest::keyClicks(&list->SearchBox(), "Delta Emb");
        const int row = list->List().currentIndex().row();
        EXPECT_EQ(list->Model().CellText(row, 0).toStdString(), "45.678.901/0001-28");
        guitest::SaveScreenshot(dialog, "lista-de-pesquisa");
        QTest::keyClick(&list->SearchBox(), Qt::Key_Escape);
    });
    Click(find("btnFornecedor"));
    guitest::Settle();
    ASSERT_TRUE(answers.Done());

    // Identify the supplier: type the inscription, leave the field.
    auto* inscription = qobject_cast<QLineEdit*>(find("medTipoMask"));
    Click(inscription);
    QTest::keyClicks(inscription, "45678901000128");
    QTest::keyClick(inscription, Qt::Key_Tab);
    guitest::Settle();
    EXPECT_EQ(inscription->text().toStdString(), "45.678.901/0001-28");
    EXPECT_EQ(qobject_cast<QLineEdit*>(find("edtNmFantForn"))->text().toStdString(), "Delta Embalagens");
    EXPECT_TRUE(tabs->tabBar()->isEnabled());
    EXPECT_EQ(client->focusWidget(), find("ckbFornecedor"));
    auto* email = qobject_cast<QLineEdit*>(find("dbeEmail"));
    EXPECT_EQ(email->text().toStdString(), "pedidos@deltaembalagens.com.br");
    const QString password = qobject_cast<QLineEdit*>(find("dbeSenha"))->text();
    EXPECT_FALSE(password.isEmpty());
    EXPECT_EQ(password.count(QLatin1Char('*')), password.size()) << "the password shows in clear";
    guitest::SaveScreenshot(*window, "aba-pedido-de-coleta");

    // Edit the collection-order record and post it.
    Click(email);
    QTest::keyClick(email, Qt::Key_Home);
    QTest::keyClick(email, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(email, "vendas@deltaembalagens.com.br");
    EXPECT_TRUE(find("sbtConfirmar")->isEnabled());
    EXPECT_TRUE(MenuAction(desk, "Confirmar").isEnabled());
    EXPECT_FALSE(MenuAction(desk, "Incluir").isEnabled());
    AnswerSaved(answers);
    Click(find("sbtConfirmar"));
    guitest::Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(email->text().toStdString(), "vendas@deltaembalagens.com.br");
    EXPECT_FALSE(find("sbtConfirmar")->isEnabled());
    EXPECT_FALSE(MenuAction(desk, "Confirmar").isEnabled());

    // The portal tab and its grid.
    Click(tabs->tabBar(), tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    auto* grid = qobject_cast<QTableView*>(find("dbgPortal"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Titles(*grid),
              (std::vector<std::string>{"Login", "Senha", "Cotação", "AF", "Contas a Receber", "E-mail para"}));
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(Cell(*grid, 0, 1), "********");
    EXPECT_EQ(grid->columnWidth(0), 157);
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const QString title = grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GT(grid->columnWidth(c), grid->horizontalHeader()->fontMetrics().horizontalAdvance(title))
            << title.toStdString() << " does not fit its column";
    }

    // Insert a login that three other suppliers share, with a typed password.
    Click(find("sbtIncluir"));
    guitest::Settle();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(client->focusWidget(), grid);
    QTest::keyClicks(grid, "Compras@Atacado.com.br");
    QTest::keyClick(grid, Qt::Key_Tab);
    QTest::keyClicks(grid, "Segredo#1");
    const int typing = grid->currentIndex().row();
    EXPECT_EQ(Cell(*grid, typing, 1), "*********") << "a typed password shows in clear";
    QTest::keyClick(grid, Qt::Key_Tab);
    Pick(*grid, "Sim");
    QTest::keyClick(grid, Qt::Key_Tab);
    Pick(*grid, "Não");
    QTest::keyClick(grid, Qt::Key_Tab);
    Pick(*grid, "Sim");

    // Posting lists the suppliers that share the login; the reload follows.
    answers.Expect("the same-login dialog", [](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Atenção") << guitest::MessageText(dialog).toStdString();
        auto* memo = dialog.findChild<QPlainTextEdit*>("memInforma");
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->toPlainText().toStdString(),
                  "Fornecedores cadastrados para o mesmo login:\n"
                  "Obs.: A senha informada será igual para todos os fornecedores. ");
        auto* list = dialog.findChild<QTableView*>("dbgMensagem");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Inscrição", "Fornecedor", "DSLOGINECO"}));
        EXPECT_EQ(list->model()->rowCount(), 3);
        EXPECT_GE(RowOf(*list, 1, "Atacado Central"), 0);
        EXPECT_GE(RowOf(*list, 0, "12.345.678/0001-95"), 0);
        // The information sign, drawn from the control's pixels: a blue "i"
        // on white, transparent around the balloon.
        auto* sign = dialog.findChild<QLabel*>("imgErroOri");
        ASSERT_NE(sign, nullptr);
        const QImage picture = sign->pixmap().toImage();
        ASSERT_EQ(picture.size(), QSize(37, 38));
        EXPECT_EQ(picture.pixelColor(18, 15), QColor(0, 0, 255));
        EXPECT_EQ(picture.pixelColor(8, 12), QColor(255, 255, 255));
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
        guitest::SaveScreenshot(dialog, "dialogo-mesmo-login");
        guitest::ClickButton(dialog, "&OK");
    });
    AnswerSaved(answers);
    Click(find("sbtConfirmar"));
    guitest::Settle();
    ASSERT_TRUE(answers.Done());

    ASSERT_EQ(grid->model()->rowCount(), 2);
    const int added = RowOf(*grid, 0, "compras@atacado.com.br");
    ASSERT_GE(added, 0);
    EXPECT_EQ(Cell(*grid, added, 1), "********");
    EXPECT_EQ(Cell(*grid, added, 2), "Sim");
    EXPECT_EQ(Cell(*grid, added, 3), "Não");
    EXPECT_EQ(Cell(*grid, added, 4), "Sim");
    guitest::SaveScreenshot(*window, "aba-acesso-ao-portal");

    // Another child window, then back: the screen is activated again.
    desk.Shell().OtherWindowAction().trigger();
    guitest::Settle();
    EXPECT_NE(desk.Shell().Area().activeSubWindow(), window);
    desk.Shell().OpenScreenAction().trigger();
    guitest::Settle();
    EXPECT_EQ(desk.Shell().Area().activeSubWindow(), window);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->tabBar()->isEnabled());
    EXPECT_EQ(client->focusWidget(), find("ckbParametros"));

    // Minimised, the screen comes back restored when it is opened again.
    window->showMinimized();
    guitest::Settle();
    ASSERT_TRUE(window->isMinimized());
    desk.Shell().OpenScreenAction().trigger();
    guitest::Settle();
    EXPECT_FALSE(window->isMinimized());

    // The close box releases the screen; the menu then makes a new one.
    window->close();
    guitest::Settle();
    EXPECT_EQ(desk.Client(kScreen), nullptr);
    desk.Shell().OpenScreenAction().trigger();
    guitest::Settle();
    ASSERT_NE(desk.Client(kScreen), nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(desk.Find<QWidget>(kScreen, "medTipoMask"))->text().isEmpty());

    // Every server call showed the busy overlay, painted with its text.
    EXPECT_NE(std::find(busy.painted.begin(), busy.painted.end(), "Recebendo dados do servidor..."), busy.painted.end());
    EXPECT_NE(std::find(busy.painted.begin(), busy.painted.end(), "Validando login"), busy.painted.end());
    EXPECT_FALSE(desk.Shell().Host().Busy().Showing());
}

// ---- the keyboard alone

// What moved the focus into the widgets watched.
class FocusReasons : public QObject {
public:
    void Watch(QWidget* widget) { widget->installEventFilter(this); }
    Qt::FocusReason Last(const QWidget* widget) const {
        const auto it = reasons_.find(widget);
        return it == reasons_.end() ? Qt::NoFocusReason : it->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            reasons_[static_cast<QWidget*>(watched)] = static_cast<QFocusEvent*>(event)->reason();
        return false;
    }

private:
    std::map<const QWidget*, Qt::FocusReason> reasons_;
};

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

std::string Plain(const QAction* action) {
    return action ? QString(action->text()).remove(QLatin1Char('&')).toStdString() : std::string("(none)");
}

std::string FocusName() {
    guitest::GiveBackActivation();
    const QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName().toStdString() : std::string("(none)");
}

// The text of the default button of a message box.
std::string DefaultButton(QWidget& window) {
    auto* box = qobject_cast<QMessageBox*>(&window);
    return box && box->defaultButton() ? box->defaultButton()->text().toStdString() : std::string("(none)");
}

// A keyboard-only session at the desktop against the reference server:
// the screen opened from the menu by its mnemonic, Tab and Shift+Tab
// through the parameters with the focus frame drawn, the inscription's
// list opened with F2 and a pick, the manager's with Alt+Down, the tabs
// switched with Ctrl+Tab, Ctrl+PgUp and Ctrl+Shift+Tab, a portal flag
// edited in the grid and confirmed with F10, both deletion questions
// answered by Enter with Não, and a save that fails with the server gone:
// its next step is said and the status bar keeps telling the work waits.
TEST(DesktopRound, AnOperatorWorksTheScreenFromTheKeyboardAlone) {
    guitest::AppServer server;
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto& settings = SettingsFor(server);
    settings.Set("operator.name", "Maria Compradora");

    guitest::Desktop desk;
    guitest::ModalScript answers;
    using guitest::Press;
    auto status = [&](const char* name) {
        auto* label = desk.Shell().findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name;
        return label;
    };
    auto pending = [&] { return status("lblPendente")->isVisible(); };

    // Alt+S opens "Suprimentos" on the screen's entry; Enter opens it.
    Press(Qt::Key_S, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_EQ(OpenMenu()->activeAction(), &desk.Shell().OpenScreenAction());
    Press(Qt::Key_Return);
    guitest::Settle();
    QWidget* client = desk.Client(kScreen);
    ASSERT_NE(client, nullptr);
    auto find = [&](const char* name) -> QWidget* {
        QWidget* widget = desk.Find<QWidget>(kScreen, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    };
    auto* tabs = qobject_cast<QTabWidget*>(find("pgcDadosForn"));
    auto* grid = qobject_cast<QTableView*>(find("dbgPortal"));
    auto* check = qobject_cast<QCheckBox*>(find("ckbParametros"));
    ASSERT_TRUE(tabs && grid && check);

    // The status bar: the server, the branch with its central branch, the operator.
    EXPECT_EQ(status("lblServidor")->text().toStdString(), "Servidor: 127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(status("lblFilial")->text().toStdString(), "Filial: 0002 (central de compras 0001)");
    EXPECT_EQ(status("lblOperador")->text().toStdString(), "Operador: Maria Compradora");
    EXPECT_FALSE(pending());
    // The keys are in the tooltips.
    EXPECT_EQ(find("sbtConfirmar")->toolTip().toStdString(), "Confirmar (F10)");
    EXPECT_EQ(find("sbtCancelar")->toolTip().toStdString(), "Cancelar (Ctrl+F5)");
    EXPECT_EQ(find("btnFornecedor")->toolTip().toStdString(), "Pesquisar (F2)");

    // Opened from the keyboard, the record menu stands on Incluir, never on
    // Excluir, though that is the only entry enabled now.
    EXPECT_TRUE(MenuAction(desk, "Excluir").isEnabled());
    EXPECT_FALSE(MenuAction(desk, "Incluir").isEnabled());
    Press(Qt::Key_M, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_EQ(Plain(OpenMenu()->activeAction()), "Incluir");
    Press(Qt::Key_Escape);
    Press(Qt::Key_Escape);   // the menu bar's own keyboard mode
    guitest::Settle();

    // Tab and Shift+Tab move Qt's focus with their reasons, so the check box
    // is drawn with its focus frame.
    FocusReasons reasons;
    reasons.Watch(check);
    reasons.Watch(find("dbeFaleConosco"));
    EXPECT_EQ(FocusName(), "ckbParametros");
    Press(Qt::Key_Tab);
    EXPECT_EQ(FocusName(), "dbeFaleConosco");
    EXPECT_EQ(reasons.Last(find("dbeFaleConosco")), Qt::TabFocusReason);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusName(), "ckbParametros");
    EXPECT_EQ(reasons.Last(check), Qt::BacktabFocusReason);
    QStyleOptionButton drawn;
    drawn.initFrom(check);
    EXPECT_TRUE(drawn.state & QStyle::State_HasFocus);
    EXPECT_TRUE(drawn.state & QStyle::State_KeyboardFocusChange) << "no focus frame on the check box";
    guitest::SaveScreenshot(*check, "foco-caixa-de-marcacao");
    for (const char* next : {"dbeFaleConosco", "dbeDetalhes", "dbeDescricao", "medTipoMask"}) {
        Press(Qt::Key_Tab);
        guitest::Settle();
        EXPECT_EQ(FocusName(), next);
    }

    // F2 opens the inscription's list; Enter picks; Tab identifies.
    answers.Expect("the supplier search list", [](QWidget& dialog) {
        auto* list = qobject_cast<gui::ListDialog*>(&dialog);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Fornecedor");
        QTest::keyClicks(&list->SearchBox(), "Delta Emb");
        QTest::keyClick(&list->SearchBox(), Qt::Key_Return);
    });
    Press(Qt::Key_F2);
    guitest::Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(FocusName(), "medTipoMask");
    Press(Qt::Key_Tab);
    guitest::Settle();
    EXPECT_EQ(qobject_cast<QLineEdit*>(find("medTipoMask"))->text().toStdString(), "45.678.901/0001-28");
    EXPECT_EQ(qobject_cast<QLineEdit*>(find("edtNmFantForn"))->text().toStdString(), "Delta Embalagens");
    EXPECT_EQ(FocusName(), "ckbFornecedor");

    // Alt+Down opens the manager operator's list from its field.
    for (int i = 0; i < 12 && FocusName() != "dbeOpGestor"; ++i) Press(Qt::Key_Tab);
    ASSERT_EQ(FocusName(), "dbeOpGestor");
    answers.Expect("the operator search list", [](QWidget& dialog) {
        ASSERT_NE(qobject_cast<gui::ListDialog*>(&dialog), nullptr);
        QTest::keyClick(&static_cast<gui::ListDialog&>(dialog).SearchBox(), Qt::Key_Escape);
    });
    Press(Qt::Key_Down, Qt::AltModifier);
    guitest::Settle();
    ASSERT_TRUE(answers.Done());

    // The tabs by key, as clicks on them: the page control's change event
    // runs (its button states follow the portal), and both ways wrap around.
    Press(Qt::Key_Tab, Qt::ControlModifier);
    guitest::Settle();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(MenuAction(desk, "Incluir").isEnabled());
    Press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);

    // Into the grid, to the quotation flag of the login, typed and entered.
    Press(Qt::Key_Tab);
    ASSERT_EQ(FocusName(), "dbgPortal");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    Press(Qt::Key_Right);
    Press(Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(Cell(*grid, 0, 2), "Sim");
    Press(Qt::Key_N);
    Press(Qt::Key_Return);
    EXPECT_EQ(Cell(*grid, 0, 2), "Não");
    EXPECT_TRUE(pending()) << "the record in edit shows no marker";

    // The record menu with its keys, over the shell with its status bar.
    Press(Qt::Key_M, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    EXPECT_EQ(Plain(OpenMenu()->activeAction()), "Incluir");
    EXPECT_EQ(MenuAction(desk, "Confirmar").shortcut().toString().toStdString(), "F10");
    EXPECT_EQ(MenuAction(desk, "Confirmar").text().toStdString(), "C&onfirmar");
    guitest::SaveScreenshot(desk.Shell(), "menu-manutencao", {OpenMenu()});
    Press(Qt::Key_Escape);
    Press(Qt::Key_Escape);
    guitest::Settle();

    // F10 confirms; Enter takes the saved message's OK.
    answers.Expect("the saved message", [](QWidget& box) {
        EXPECT_EQ(guitest::MessageText(box).toStdString(), kSaved);
        EXPECT_EQ(DefaultButton(box), "OK");
        QTest::keyClick(&box, Qt::Key_Return);
    });
    Press(Qt::Key_F10);
    guitest::Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(Cell(*grid, 0, 2), "Não");
    EXPECT_FALSE(pending());

    // Both deletion questions default to Não: Enter keeps the login.
    answers.Expect("the screen's deletion question", [](QWidget& box) {
        EXPECT_EQ(guitest::MessageText(box).toStdString(), "Confirma a exclusão do registro?");
        EXPECT_EQ(DefaultButton(box), "&Não");
        QTest::keyClick(&box, Qt::Key_Return);
    });
    Press(Qt::Key_F8);
    guitest::Settle();
    answers.Expect("the grid's own deletion question", [](QWidget& box) {
        EXPECT_EQ(guitest::MessageText(box).toStdString(), "Excluir registro?");
        EXPECT_EQ(DefaultButton(box), "&Não");
        QTest::keyClick(&box, Qt::Key_Return);
    });
    Press(Qt::Key_Delete, Qt::ControlModifier);
    guitest::Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(grid->model()->rowCount(), 1);

    // With the server gone, a save fails: the message says what to do and
    // that the change was kept, in Portuguese down to the system's words;
    // the status bar says the work waits, already while the message shows.
    const int port = server.Port();
    server.Stop();
    Press(Qt::Key_Right);
    Press(Qt::Key_S);
    Press(Qt::Key_Return);
    EXPECT_EQ(Cell(*grid, 0, 3), "Sim");
    const std::string nextStep = "Verifique se o servidor está no ar e tente de novo; a alteração foi mantida.";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        answers.Expect("the failed save", [&, attempt](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            ASSERT_NE(box, nullptr);
            const std::string text = box->text().toStdString();
            EXPECT_EQ(text.rfind("Servidor de aplicação", 0) == 0 || text.rfind("Falha na comunicação", 0) == 0, true) << text;
            EXPECT_NE(text.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << text;
            EXPECT_EQ(box->informativeText().toStdString(), nextStep);
            EXPECT_TRUE(pending());
            // The posted change waits in the log; the next send connects
            // again and is refused by the system, in its Portuguese words.
            if (attempt == 2) {
                EXPECT_NE(text.find("Conexão recusada"), std::string::npos) << text;
                guitest::SaveScreenshot(window, "erro-servidor-fora-do-ar");
            }
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
            QTest::keyClick(box, Qt::Key_Return);
        });
        Press(Qt::Key_F10);
        guitest::Settle();
        ASSERT_TRUE(answers.Done());
        EXPECT_TRUE(pending()) << "the change kept shows no marker";
        EXPECT_EQ(Cell(*grid, 0, 3), "Sim");
    }

    // Closing with the work waiting asks; Sim, which confirms, is the default.
    answers.Expect("the question about unconfirmed work", [](QWidget& box) {
        EXPECT_EQ(guitest::MessageText(box).toStdString(), "Há alterações não confirmadas. Deseja confirmá-las?");
        EXPECT_EQ(DefaultButton(box), "&Sim");
        // The letter of a button clicks it, shown pressed for a moment.
        QTest::keyClick(&box, Qt::Key_N);
        EXPECT_TRUE(QTest::qWaitFor([&box] { return !box.isVisible(); }));
    });
    qobject_cast<QMdiSubWindow*>(client->parentWidget())->close();
    guitest::Settle();
    ASSERT_TRUE(answers.Done());
    EXPECT_EQ(desk.Client(kScreen), nullptr);
    EXPECT_FALSE(pending());
}

}  // namespace

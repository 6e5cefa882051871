/*
 * Runs the main window, whose MDI area holds a subwindow for each form shown through it, and keeps
 * forms and subwindows in step. EnsureChild ties a form to its window, renderer and menu entry;
 * SyncWindows copies captions, states and closing from form to window, and DestroyChild undoes the
 * tie. activeChild_ is the form last activated, and the record menu follows it. Record commands,
 * window choices and close requests run through DesktopHost::Run, whose follow-up calls
 * SyncWindows and, after the outermost action, ReleaseClosedForms. Shutdown closes the screens,
 * destroys the forms and then unloads the module, in that order.
 */
#include "gui/desktopshell.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStatusBar>
#include <algorithm>

#include "gui/desktophost.h"
#include "gui/keys.h"
#include "gui/renderer.h"
#include "gui/shortcuts.h"
#include "shell/morvane.h"
#include "shell/padrao.h"
#include "wire/servers.h"

namespace gui {

namespace {

constexpr const char* kScreenEntry = "SUP09401 - Dados do Fornecedor/E-Commerce";

Qt::WindowFlags ChildFlags(const plat::TForm& form) {
    // CustomizeWindowHint turns off Qt's default buttons, so the title bar shows just those that
    // the form's BorderIcons name.
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (form.BorderIcons & plat::biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form.BorderIcons & plat::biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (form.BorderIcons & plat::biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Menus whose keyboard highlight may stand on a disabled entry: opened from
// the keyboard, they start on their first entry whatever its state.
class FirstEntryStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

plat::TWindowState StateOf(Qt::WindowStates states) {
    // Qt's states are flags that can be set together. A maximised window that is then minimised
    // may carry both, and counts as minimised here.
    if (states & Qt::WindowMinimized) return plat::TWindowState::wsMinimized;
    if (states & Qt::WindowMaximized) return plat::TWindowState::wsMaximized;
    return plat::TWindowState::wsNormal;
}

}  // namespace

DesktopShell::DesktopShell() {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("ERP - Suprimentos"));
    area_ = new QMdiArea(this);
    area_->setObjectName(QStringLiteral("mdiArea"));
    area_->setBackground(QColor(0xAB, 0xAB, 0xAB));
    setCentralWidget(area_);
    // Must exist before EnsureChild runs below, which hands *host_ to the renderer. The menu
    // handlers use it too, but only once they are triggered.
    host_ = std::make_unique<DesktopHost>(*this);
    // Which of keys and mouse the operator used last (MenuReason).
    qApp->installEventFilter(this);
    connect(area_, &QMdiArea::subWindowActivated, this, &DesktopShell::OnSubWindowActivated);

    main_.Caption = ToUtf8(windowTitle());
    Application().MainForm = &main_;

    other_.Caption = "Outra janela";
    other_.Width = 380;
    other_.Height = 150;
    const char* lines[] = {"Outra janela do shell. Volte à tela SUP09401",
                           "clicando nela ou pelo menu Janela (Ctrl+F6)."};
    for (int i = 0; i < 2; ++i) {
        auto& note = other_.Create<plat::TLabel>("lblOutra" + std::to_string(i + 1), &other_, &other_);
        note.Caption = lines[i];
        note.Left = 12;
        note.Top = 16 + 20 * i;
    }

    BuildMenus();
    BuildStatusBar();
    resize(980, 720);
    // Needs the menus in place: EnsureChild inserts the window's entry before windowListEnd_,
    // which BuildMenus creates.
    EnsureChild(other_).window->show();
    UpdateWindowMenu();
    UpdateStatusBar();
}

DesktopShell::~DesktopShell() {
    qApp->removeEventFilter(this);
    // The windows go first, while everything their signals reach still exists.
    disconnect(area_, nullptr, this, nullptr);
    // Each renderer goes before the window it draws on. Deleting area_ then deletes the
    // subwindows, which are its children, and the pointers left in children_ are dropped without
    // being used.
    for (const auto& child : children_) {
        disconnect(child->window, nullptr, this, nullptr);
        child->window->removeEventFilter(this);
        child->renderer.reset();
    }
    delete area_;
    area_ = nullptr;
    children_.clear();
    // main_ is a member and ends with the shell, so the application must not keep pointing at it.
    if (Application().MainForm == &main_) Application().MainForm = nullptr;
}

void DesktopShell::BuildMenus() {
    auto* firstEntry = new FirstEntryStyle;
    // QWidget::setStyle does not take ownership of the style, so the shell becomes its parent and
    // frees it. The menus share this one object.
    firstEntry->setParent(this);
    auto addMenu = [this, firstEntry](const QString& title) {
        auto* menu = new QMenu(title, this);
        menu->setStyle(firstEntry);
        menuBar()->addMenu(menu);
        return menu;
    };

    QMenu* supplies = addMenu(QStringLiteral("&Suprimentos"));
    openScreen_ = supplies->addAction(QString::fromUtf8(kScreenEntry));
    connect(openScreen_, &QAction::triggered, this, &DesktopShell::OpenScreen);
    supplies->addSeparator();
    // Leaving by the menu passes through closeEvent, so a screen can refuse it just as it can
    // refuse the window's close box.
    connect(supplies->addAction(QStringLiteral("Sai&r")), &QAction::triggered, this, &QWidget::close);

    // The menu of the screen's base: the nine items, enabled as the screen
    // sets them, each with its key; the keys act only while it is shown.
    recordMenu_ = addMenu(QStringLiteral("&Manutenção"));
    for (const RecordCommand& command : RecordCommands()) {
        QAction* action = recordMenu_->addAction(QString());
        if (command.item == 7) recordMenu_->insertSeparator(action);
        action->setShortcut(command.key);
        // The handler keeps the item's number and not the item: the screen is looked up when the
        // entry is chosen, so the same entry serves whichever screen is active then.
        const int i = command.item;
        connect(action, &QAction::triggered, this, [this, i] {
            host_->Run(
                [this, i] {
                    if (TfrmPadraoSimples* screen = ActiveScreen()) screen->MenuItems()[static_cast<size_t>(i)]->Click();
                },
                MenuReason());
        });
        // UpdateRecordMenu pairs these actions with the screen's items by position, while the
        // click uses command.item. The commands must therefore come in item order, starting at 0,
        // or an entry would show one item's caption and click another.
        recordActions_.push_back(action);
    }
    recordMenu_->menuAction()->setVisible(false);

    // The open windows by name (UpdateWindowMenu), then moving between tabs and windows.
    windowMenu_ = addMenu(QStringLiteral("&Janela"));
    windowListEnd_ = windowMenu_->addSeparator();
    nextTab_ = windowMenu_->addAction(QStringLiteral("Próxima a&ba"));
    nextTab_->setShortcuts(NextTabKeys());
    previousTab_ = windowMenu_->addAction(QStringLiteral("Aba a&nterior"));
    previousTab_->setShortcuts(PreviousTabKeys());
    // The step is copied by an init-capture because C++17 does not let a lambda capture a
    // structured binding by its name.
    for (auto [action, step] : {std::pair{nextTab_, 1}, std::pair{previousTab_, -1}})
        connect(action, &QAction::triggered, this, [this, step = step] {
            if (FormRenderer* renderer = ActiveChildRenderer()) renderer->SwitchTab(step, MenuReason());
        });
    QAction* nextWindow = windowMenu_->addAction(QStringLiteral("Próxima &janela"));
    nextWindow->setShortcut(NextWindowKey());
    connect(nextWindow, &QAction::triggered, area_, &QMdiArea::activateNextSubWindow);
    windowMenu_->addSeparator();
    connect(windowMenu_->addAction(QStringLiteral("Em &cascata")), &QAction::triggered, area_,
            &QMdiArea::cascadeSubWindows);
    connect(windowMenu_->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, area_,
            &QMdiArea::tileSubWindows);
}

void DesktopShell::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("stbPrincipal"));
    bar->setSizeGripEnabled(true);
    auto label = [bar](const char* name, bool permanent) {
        auto* item = new QLabel(bar);
        item->setObjectName(QLatin1String(name));
        item->setContentsMargins(4, 0, 8, 0);
        // Permanent widgets sit at the right end and stay visible when the bar shows a temporary
        // message, which covers the ordinary ones.
        if (permanent)
            bar->addPermanentWidget(item);
        else
            bar->addWidget(item);
        return item;
    };
    serverLabel_ = label("lblServidor", false);
    branchLabel_ = label("lblFilial", false);
    operatorLabel_ = label("lblOperador", false);
    pendingLabel_ = label("lblPendente", true);
    pendingLabel_->setText(QStringLiteral("\u25CF Alterações pendentes"));
    pendingLabel_->setToolTip(QStringLiteral("O servidor ainda não recebeu estas alterações: Confirmar (F10) envia, "
                                             "Cancelar (Ctrl+F5) descarta."));
    QPalette palette = pendingLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x40, 0x00));
    pendingLabel_->setPalette(palette);
    QFont bold = pendingLabel_->font();
    bold.setBold(true);
    pendingLabel_->setFont(bold);
    pendingLabel_->hide();
}

void DesktopShell::OpenScreen() {
    // Inside Run, a Load that raises skips IniProc and is shown to the operator as an error.
    host_->Run(
        [this] {
            module_.Load(loader::ConfiguredModulePath());
            module_.IniProc();
        },
        MenuReason());
}

// Tells the follow-up of an action whether the operator came by key or by mouse, so that the focus
// is set with the matching reason.
Qt::FocusReason DesktopShell::MenuReason() const {
    return lastInputWasKey_ ? Qt::ShortcutFocusReason : Qt::MouseFocusReason;
}

// ---- child windows

DesktopShell::Child* DesktopShell::ChildOf(const plat::TForm& form) const {
    for (const auto& child : children_)
        if (child->form == &form) return child.get();
    return nullptr;
}

// A null window gives null, as each child has its window set before it joins the list. Callers
// rely on this when no subwindow is active or when a cast fails.
DesktopShell::Child* DesktopShell::ChildOf(const QMdiSubWindow* window) const {
    for (const auto& child : children_)
        if (child->window == window) return child.get();
    return nullptr;
}

QAction* DesktopShell::WindowAction(const plat::TForm& form) const {
    const Child* child = ChildOf(form);
    return child ? child->windowAction : nullptr;
}

QMdiSubWindow* DesktopShell::WindowOf(const plat::TForm& form) const {
    const Child* child = ChildOf(form);
    return child ? child->window : nullptr;
}

DesktopShell::Child& DesktopShell::EnsureChild(plat::TForm& form) {
    // Calling this again for the same form changes nothing, so ShowChild can use it for first and
    // later showings alike.
    if (Child* existing = ChildOf(form)) return *existing;
    auto child = std::make_unique<Child>();
    child->form = &form;
    auto* client = new QWidget;
    client->setObjectName(ToQString(form.Name()));
    QMdiSubWindow* window = area_->addSubWindow(client, ChildFlags(form));
    // The window is kept when it closes: the child entry still points at it until DestroyChild
    // disposes of it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName(QStringLiteral("mdi_") + ToQString(form.Name()));
    window->setWindowTitle(ToQString(form.Caption));
    // A form without a usable size gets 400 by 300; each side is decided by itself.
    window->resize(form.Width > 0 ? form.Width : 400, form.Height > 0 ? form.Height : 300);
    window->installEventFilter(this);
    child->window = window;
    child->windowAction = new QAction(this);
    child->windowAction->setCheckable(true);
    windowMenu_->insertAction(windowListEnd_, child->windowAction);
    // The handler holds a bare pointer to the form. DestroyChild deletes the action, so a form
    // must lose its child before it is freed.
    plat::TForm* target = &form;
    connect(child->windowAction, &QAction::triggered, this, [this, target] {
        host_->Run([target] { target->Show(); }, MenuReason());
    });
    child->appliedState = form.WindowState;
    child->renderer = std::make_unique<FormRenderer>(form, *client, *host_);
    // The operator minimising or restoring the window is the form's state.
    connect(window, &QMdiSubWindow::windowStateChanged, this, [this, window](Qt::WindowStates, Qt::WindowStates now) {
        // Both values are set together, so SyncWindows finds no difference and does not apply the
        // operator's own change to the window again.
        if (Child* owner = ChildOf(window)) owner->form->WindowState = owner->appliedState = StateOf(now);
    });
    children_.push_back(std::move(child));
    // The children are held by pointer, so this reference stays good when the list grows; it ends
    // with DestroyChild.
    return *children_.back();
}

void DesktopShell::ShowChild(plat::TForm& form) {
    Child& child = EnsureChild(form);
    // Showing and activating the window makes the area signal subWindowActivated. The flag
    // silences OnSubWindowActivated meanwhile, and the form is activated once, explicitly, further
    // down.
    showing_ = true;
    child.window->show();
    area_->setActiveSubWindow(child.window);
    child.window->raise();
    // The position is corrected at the first showing only, so a window the operator has moved
    // stays where it was left.
    if (!child.placed) {
        child.placed = true;
        FitInArea(*child.window);
    }
    showing_ = false;
    ActivateChild(form);
    UpdateWindowMenu();
}

void DesktopShell::FitInArea(QMdiSubWindow& window) {
    const QRect area = area_->viewport()->rect();
    const QRect frame = window.geometry();
    // In an area 900 wide, a frame 500 wide at x 600 moves to 400. A frame wider than the area
    // goes to 0, which keeps its left edge in view; the max also keeps the upper bound from
    // falling below the lower, as std::clamp requires.
    const int x = std::clamp(frame.x(), 0, std::max(0, area.width() - frame.width()));
    const int y = std::clamp(frame.y(), 0, std::max(0, area.height() - frame.height()));
    if (x != frame.x() || y != frame.y()) window.move(x, y);
}

void DesktopShell::ActivateChild(plat::TForm& form) {
    if (activeChild_ == &form) return;
    // Set before Activate, so a call for the same form from inside its activation returns at once.
    activeChild_ = &form;
    form.Activate();
}

void DesktopShell::OnSubWindowActivated(QMdiSubWindow* window) {
    // Qt passes null when no subwindow is active any more; activeChild_ then keeps the last form,
    // and the record menu stays with it.
    if (!window || showing_) return;
    Child* child = ChildOf(window);
    if (!child || child->form == activeChild_) return;
    plat::TForm* form = child->form;
    host_->Run([this, form] { ActivateChild(*form); });
}

FormRenderer* DesktopShell::ActiveChildRenderer() const {
    const Child* child = ChildOf(area_->activeSubWindow());
    // With no active subwindow in the area, the form last activated still receives the focus and
    // the tab keys.
    if (!child && activeChild_) child = ChildOf(*activeChild_);
    return child ? child->renderer.get() : nullptr;
}

std::vector<FormRenderer*> DesktopShell::ChildRenderers() const {
    std::vector<FormRenderer*> renderers;
    for (const auto& child : children_) renderers.push_back(child->renderer.get());
    return renderers;
}

void DesktopShell::SyncWindows() {
    for (const auto& child : children_) {
        const plat::TForm& form = *child->form;
        const QString title = ToQString(form.Caption);
        if (child->window->windowTitle() != title) child->window->setWindowTitle(title);
        // Compares with the state last applied and not with the window itself, so a state is
        // pushed to the window only when the form has changed it.
        if (form.WindowState != child->appliedState) {
            child->appliedState = form.WindowState;
            switch (form.WindowState) {
            case plat::TWindowState::wsNormal: child->window->showNormal(); break;
            case plat::TWindowState::wsMinimized: child->window->showMinimized(); break;
            case plat::TWindowState::wsMaximized: child->window->showMaximized(); break;
            }
        }
        // Only hides. Showing is ShowChild's work, and the entry itself stays until DestroyChild.
        if ((form.Closed() || !form.Visible()) && child->window->isVisible()) child->window->hide();
    }
    UpdateRecordMenu();
    UpdateWindowMenu();
    UpdateStatusBar();
}

void DesktopShell::UpdateWindowMenu() {
    int number = 0;
    for (const auto& child : children_) {
        QAction* action = child->windowAction;
        const bool open = child->form->Visible() && !child->form->Closed();
        action->setVisible(open);
        if (!open) continue;
        ++number;
        QString title = ToQString(child->form->Caption);
        // A single & in a caption would be taken as a mnemonic mark: doubled, "A & B" appears as
        // written.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine open windows get the digits 1 to 9 as mnemonics; from the tenth on the
        // title stands alone. Hidden and closed forms use up no number.
        action->setText(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title);
        action->setChecked(child->form == activeChild_);
    }
    const bool pages = ActiveChildRenderer() && ActiveChildRenderer()->CurrentPageControl();
    nextTab_->setEnabled(pages);
    previousTab_->setEnabled(pages);
}

std::vector<TfrmPadraoSimples*> DesktopShell::OpenScreens() const {
    std::vector<TfrmPadraoSimples*> screens;
    // The active one first: what the status bar tells is about it.
    if (TfrmPadraoSimples* active = ActiveScreen(); active && !active->Closed()) screens.push_back(active);
    // Forms that are not screens drop out at the cast, and the search keeps the active screen from
    // being listed twice.
    for (const auto& child : children_)
        if (auto* screen = dynamic_cast<TfrmPadraoSimples*>(child->form);
            screen && !screen->Closed() && std::find(screens.begin(), screens.end(), screen) == screens.end())
            screens.push_back(screen);
    return screens;
}

bool DesktopShell::AnyScreenHasPendingWork() const {
    const std::vector<TfrmPadraoSimples*> screens = OpenScreens();
    // Covers background windows too: the pending mark stays lit while any open screen has unsent
    // work, not just the active one.
    return std::any_of(screens.begin(), screens.end(), [](const TfrmPadraoSimples* s) { return s->PendingWork(); });
}

void DesktopShell::UpdateStatusBar() {
    const auto& settings = Morvane::Settings::Instance();
    // Every server of the list, each with its port; the texts as set when they are not a list.
    QString servers = ToQString(settings.Get("server.host") + ":" + settings.Get("server.port"));
    try {
        std::string list;
        for (const wire::ServerAddress& server : wire::ParseServerList(settings.Get("server.host"), Morvane::WebPort()))
            list += (list.empty() ? "" : ", ") + server.Text();
        // Assigned once the whole list has been read, so an error halfway leaves the plain
        // host:port text and not part of a list.
        servers = ToQString(list);
    } catch (const std::exception&) {
    }
    serverLabel_->setText(QStringLiteral("Servidor: ") + servers);

    const std::vector<TfrmPadraoSimples*> screens = OpenScreens();
    const std::string branch = settings.Get("branch");
    // The front screen is the active one if it is open, otherwise the first open one among the
    // children. With no screen open, the text shows the branch alone.
    const std::string central = screens.empty() ? std::string() : screens.front()->CentralBranchCode();
    QString branchText = QStringLiteral("Filial: ") +
                         (branch.empty() ? QStringLiteral("(não informada)") : ToQString(branch));
    if (!central.empty()) branchText += QStringLiteral(" (central de compras %1)").arg(ToQString(central));
    branchLabel_->setText(branchText);

    const std::string name = settings.Get("operator.name");
    operatorLabel_->setText(QStringLiteral("Operador: ") +
                            (name.empty() ? QStringLiteral("(não informado)") : ToQString(name)));

    pendingLabel_->setVisible(AnyScreenHasPendingWork());
}

void DesktopShell::DestroyChild(plat::TForm& form) {
    const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c->form == &form; });
    if (it == children_.end()) return;
    // Taken out of the list before anything is torn down, so signals raised on the way no longer
    // find this child through ChildOf. The form itself is not freed here.
    std::unique_ptr<Child> child = std::move(*it);
    children_.erase(it);
    if (activeChild_ == &form) activeChild_ = nullptr;
    delete child->windowAction;
    child->renderer.reset();
    child->window->removeEventFilter(this);
    child->window->hide();
    // Deleted later because this can run inside the window's own close event: eventFilter calls
    // Run, which ends in ReleaseClosedForms.
    child->window->deleteLater();
}

void DesktopShell::ReleaseClosedForms() {
    if (releasing_) return;
    releasing_ = true;
    // Collected first, since DestroyChild erases from children_ and would upset a loop over it.
    std::vector<plat::TForm*> doomed;
    for (const auto& child : children_)
        if (child->form->Closed() && child->form->ReleaseRequested()) doomed.push_back(child->form);
    for (plat::TForm* form : doomed) DestroyChild(*form);
    // Comes after the children are gone, as their windows, renderers and menu entries hold
    // pointers to the forms.
    Application().ProcessReleases();
    releasing_ = false;
}

// ---- the screen's menu

TfrmPadraoSimples* DesktopShell::ActiveScreen() const { return dynamic_cast<TfrmPadraoSimples*>(activeChild_); }

void DesktopShell::UpdateRecordMenu() {
    TfrmPadraoSimples* screen = ActiveScreen();
    recordMenu_->menuAction()->setVisible(screen != nullptr);
    if (!screen) return;
    const std::vector<plat::TMenuItem*> items = screen->MenuItems();
    // Stops at the shorter of the two lists, so a screen with fewer items leaves the remaining
    // entries as they were.
    for (size_t i = 0; i < recordActions_.size() && i < items.size(); ++i) {
        const RecordCommand* command = RecordCommandAt(static_cast<int>(i));
        const QString caption = ToQString(items[i]->Caption);
        recordActions_[i]->setText(command ? WithMnemonic(caption, command->mnemonic) : caption);
        recordActions_[i]->setEnabled(items[i]->Enabled);
    }
}

// ---- closing

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    // When a key triggers a shortcut, Qt sends ShortcutOverride and no KeyPress follows, so the
    // override has to count as a key as well.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) lastInputWasKey_ = true;
    if (event->type() == QEvent::MouseButtonPress) lastInputWasKey_ = false;
    if (event->type() != QEvent::Close) return false;
    // Close events of other objects, such as dialogs and the main window, find no child and go on
    // their normal way.
    const Child* child = ChildOf(qobject_cast<const QMdiSubWindow*>(watched));
    if (!child) return false;
    // The close box asks the form; it closes, hides or refuses by itself.
    event->ignore();
    plat::TForm* form = child->form;
    host_->Run([form] { form->Close(); });
    // Stops the event, so Qt does not close the window itself. A form that did close has had its
    // window hidden by SyncWindows during Run.
    return true;
}

bool DesktopShell::Shutdown() {
    // Works on a copy, because closing a form can remove its child. After a successful pass the
    // list is empty, which matters because both closeEvent and RunDesktop call this.
    std::vector<plat::TForm*> screens;
    for (const auto& child : children_)
        if (child->form != &other_) screens.push_back(child->form);
    // A form that closes with release is destroyed as soon as the action
    // ends, so it is looked for among the children before it is touched.
    const auto alive = [this](const plat::TForm* form) {
        return std::any_of(children_.begin(), children_.end(), [form](const auto& c) { return c->form == form; });
    };
    for (plat::TForm* form : screens) {
        if (alive(form) && !form->Closed()) host_->Run([form] { form->Close(); });
        // The first refusal ends the pass. With screens A, B and C, if B refuses, A is already
        // closed and C has not been asked.
        if (alive(form) && !form->Closed()) return false;
    }
    // Screens that closed without asking for release still have their window and renderer; these
    // must go before DestroyAll.
    for (plat::TForm* form : screens)
        if (alive(form)) DestroyChild(*form);
    if (Application().MainForm == &main_) Application().MainForm = nullptr;
    Application().DestroyAll();
    try {
        // Comes last, since the screen is provided by the module and must not outlive it. An error
        // here is shown but does not keep the shell open.
        module_.Unload();
    } catch (const std::exception& e) {
        host_->ShowError(e.what());
    }
    return true;
}

void DesktopShell::closeEvent(QCloseEvent* event) {
    if (Shutdown())
        event->accept();
    else
        event->ignore();
}

}  // namespace gui

#include "gui/desktopshell.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "gui/desktophost.h"
#include "gui/keys.h"
#include "gui/renderer.h"
#include "shell/padrao.h"

namespace gui {

namespace {

constexpr const char* kScreenEntry = "SUP09401 - Dados do Fornecedor/E-Commerce";

Qt::WindowFlags ChildFlags(const plat::TForm& form) {
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (form.BorderIcons & plat::biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form.BorderIcons & plat::biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (form.BorderIcons & plat::biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

plat::TWindowState StateOf(Qt::WindowStates states) {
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
    host_ = std::make_unique<DesktopHost>(*this);
    connect(area_, &QMdiArea::subWindowActivated, this, &DesktopShell::OnSubWindowActivated);

    main_.Caption = ToUtf8(windowTitle());
    Application().MainForm = &main_;

    other_.Caption = "Outra janela";
    other_.Width = 380;
    other_.Height = 150;
    auto& note = other_.Create<plat::TLabel>("lblOutra", &other_, &other_);
    note.Caption = "Outra janela do shell. Volte à tela SUP09401 clicando nela ou pelo menu Suprimentos.";
    note.Left = 12;
    note.Top = 16;

    BuildMenus();
    resize(980, 720);
    EnsureChild(other_).window->show();
}

DesktopShell::~DesktopShell() {
    // The windows go first, while everything their signals reach still exists.
    disconnect(area_, nullptr, this, nullptr);
    for (const auto& child : children_) {
        disconnect(child->window, nullptr, this, nullptr);
        child->window->removeEventFilter(this);
        child->renderer.reset();
    }
    delete area_;
    area_ = nullptr;
    children_.clear();
    if (Application().MainForm == &main_) Application().MainForm = nullptr;
}

void DesktopShell::BuildMenus() {
    QMenu* supplies = menuBar()->addMenu(QStringLiteral("&Suprimentos"));
    openScreen_ = supplies->addAction(QString::fromUtf8(kScreenEntry));
    connect(openScreen_, &QAction::triggered, this, &DesktopShell::OpenScreen);
    supplies->addSeparator();
    connect(supplies->addAction(QStringLiteral("Sai&r")), &QAction::triggered, this, &QWidget::close);

    // The menu of the screen's base: the nine items, enabled as the screen sets them.
    recordMenu_ = menuBar()->addMenu(QStringLiteral("&Manutenção"));
    for (int i = 0; i < 9; ++i) {
        QAction* action = recordMenu_->addAction(QString());
        if (i == 7) recordMenu_->insertSeparator(action);
        connect(action, &QAction::triggered, this, [this, i] {
            host_->Run([this, i] {
                if (TfrmPadraoSimples* screen = ActiveScreen()) screen->MenuItems()[static_cast<size_t>(i)]->Click();
            });
        });
        recordActions_.push_back(action);
    }
    recordMenu_->menuAction()->setVisible(false);

    QMenu* windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    otherWindow_ = windows->addAction(QStringLiteral("Outra janela"));
    connect(otherWindow_, &QAction::triggered, this, [this] { host_->Run([this] { other_.Show(); }); });
    windows->addSeparator();
    connect(windows->addAction(QStringLiteral("Em cascata")), &QAction::triggered, area_, &QMdiArea::cascadeSubWindows);
    connect(windows->addAction(QStringLiteral("Lado a lado")), &QAction::triggered, area_, &QMdiArea::tileSubWindows);
}

void DesktopShell::OpenScreen() {
    host_->Run([this] {
        module_.Load(loader::ConfiguredModulePath());
        module_.IniProc();
    });
}

// ---- child windows

DesktopShell::Child* DesktopShell::ChildOf(const plat::TForm& form) const {
    for (const auto& child : children_)
        if (child->form == &form) return child.get();
    return nullptr;
}

DesktopShell::Child* DesktopShell::ChildOf(const QMdiSubWindow* window) const {
    for (const auto& child : children_)
        if (child->window == window) return child.get();
    return nullptr;
}

QMdiSubWindow* DesktopShell::WindowOf(const plat::TForm& form) const {
    const Child* child = ChildOf(form);
    return child ? child->window : nullptr;
}

DesktopShell::Child& DesktopShell::EnsureChild(plat::TForm& form) {
    if (Child* existing = ChildOf(form)) return *existing;
    auto child = std::make_unique<Child>();
    child->form = &form;
    auto* client = new QWidget;
    client->setObjectName(ToQString(form.Name()));
    QMdiSubWindow* window = area_->addSubWindow(client, ChildFlags(form));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName(QStringLiteral("mdi_") + ToQString(form.Name()));
    window->setWindowTitle(ToQString(form.Caption));
    window->resize(form.Width > 0 ? form.Width : 400, form.Height > 0 ? form.Height : 300);
    window->installEventFilter(this);
    child->window = window;
    child->appliedState = form.WindowState;
    child->renderer = std::make_unique<FormRenderer>(form, *client, *host_);
    // The operator minimising or restoring the window is the form's state.
    connect(window, &QMdiSubWindow::windowStateChanged, this, [this, window](Qt::WindowStates, Qt::WindowStates now) {
        if (Child* owner = ChildOf(window)) owner->form->WindowState = owner->appliedState = StateOf(now);
    });
    children_.push_back(std::move(child));
    return *children_.back();
}

void DesktopShell::ShowChild(plat::TForm& form) {
    Child& child = EnsureChild(form);
    showing_ = true;
    child.window->show();
    area_->setActiveSubWindow(child.window);
    child.window->raise();
    showing_ = false;
    ActivateChild(form);
}

void DesktopShell::ActivateChild(plat::TForm& form) {
    if (activeChild_ == &form) return;
    activeChild_ = &form;
    form.Activate();
}

void DesktopShell::OnSubWindowActivated(QMdiSubWindow* window) {
    if (!window || showing_) return;
    Child* child = ChildOf(window);
    if (!child || child->form == activeChild_) return;
    plat::TForm* form = child->form;
    host_->Run([this, form] { ActivateChild(*form); });
}

FormRenderer* DesktopShell::ActiveChildRenderer() const {
    const Child* child = ChildOf(area_->activeSubWindow());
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
        if (form.WindowState != child->appliedState) {
            child->appliedState = form.WindowState;
            switch (form.WindowState) {
            case plat::TWindowState::wsNormal: child->window->showNormal(); break;
            case plat::TWindowState::wsMinimized: child->window->showMinimized(); break;
            case plat::TWindowState::wsMaximized: child->window->showMaximized(); break;
            }
        }
        if ((form.Closed() || !form.Visible()) && child->window->isVisible()) child->window->hide();
    }
    UpdateRecordMenu();
}

void DesktopShell::DestroyChild(plat::TForm& form) {
    const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c->form == &form; });
    if (it == children_.end()) return;
    std::unique_ptr<Child> child = std::move(*it);
    children_.erase(it);
    if (activeChild_ == &form) activeChild_ = nullptr;
    child->renderer.reset();
    child->window->removeEventFilter(this);
    child->window->hide();
    child->window->deleteLater();
}

void DesktopShell::ReleaseClosedForms() {
    if (releasing_) return;
    releasing_ = true;
    std::vector<plat::TForm*> doomed;
    for (const auto& child : children_)
        if (child->form->Closed() && child->form->ReleaseRequested()) doomed.push_back(child->form);
    for (plat::TForm* form : doomed) DestroyChild(*form);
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
    for (size_t i = 0; i < recordActions_.size() && i < items.size(); ++i) {
        recordActions_[i]->setText(ToQString(items[i]->Caption));
        recordActions_[i]->setEnabled(items[i]->Enabled);
    }
}

// ---- closing

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close) return false;
    const Child* child = ChildOf(qobject_cast<const QMdiSubWindow*>(watched));
    if (!child) return false;
    // The close box asks the form; it closes, hides or refuses by itself.
    event->ignore();
    plat::TForm* form = child->form;
    host_->Run([form] { form->Close(); });
    return true;
}

bool DesktopShell::Shutdown() {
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
        if (alive(form) && !form->Closed()) return false;
    }
    for (plat::TForm* form : screens)
        if (alive(form)) DestroyChild(*form);
    if (Application().MainForm == &main_) Application().MainForm = nullptr;
    Application().DestroyAll();
    try {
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

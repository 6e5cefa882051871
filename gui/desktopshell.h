#pragma once
// The shell's main window: the menus, the child windows (the screen of the
// module and a second window to switch to) in an MDI area, and the
// activation rule of child windows: a child that comes to the front and was
// not the active one is activated (its form's OnActivate runs).
#include <QMainWindow>
#include <memory>
#include <vector>

#include "loader/module_loader.h"
#include "platform/stdctrls.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

class TfrmPadraoSimples;

namespace gui {

class DesktopHost;
class FormRenderer;

class DesktopShell : public QMainWindow {
    Q_OBJECT
public:
    DesktopShell();
    ~DesktopShell() override;

    DesktopHost& Host() { return *host_; }
    QMdiArea& Area() { return *area_; }
    QAction& OpenScreenAction() { return *openScreen_; }
    QAction& OtherWindowAction() { return *otherWindow_; }
    QMenu& RecordMenu() { return *recordMenu_; }
    plat::TForm& OtherForm() { return other_; }

    // For the host.
    void ShowChild(plat::TForm& form);             // create, show, raise; activate when it was not active
    FormRenderer* ActiveChildRenderer() const;
    std::vector<FormRenderer*> ChildRenderers() const;
    QMdiSubWindow* WindowOf(const plat::TForm& form) const;
    void SyncWindows();                            // titles, window states, the record menu
    void ReleaseClosedForms();                     // after the outermost action

    // Closes the screen (it may refuse), releases what the module made and
    // unloads it. False when a form refused to close.
    bool Shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Child {
        plat::TForm* form = nullptr;
        QMdiSubWindow* window = nullptr;
        std::unique_ptr<FormRenderer> renderer;
        plat::TWindowState appliedState = plat::TWindowState::wsNormal;
    };

    void BuildMenus();
    void OpenScreen();
    Child& EnsureChild(plat::TForm& form);
    Child* ChildOf(const plat::TForm& form) const;
    Child* ChildOf(const QMdiSubWindow* window) const;
    void DestroyChild(plat::TForm& form);
    void OnSubWindowActivated(QMdiSubWindow* window);
    void ActivateChild(plat::TForm& form);
    TfrmPadraoSimples* ActiveScreen() const;
    void UpdateRecordMenu();

    std::unique_ptr<DesktopHost> host_;
    QMdiArea* area_ = nullptr;
    QAction* openScreen_ = nullptr;
    QAction* otherWindow_ = nullptr;
    QMenu* recordMenu_ = nullptr;
    std::vector<QAction*> recordActions_;
    loader::ModuleLoader module_;
    plat::TForm main_{"frmPrincipal"};
    plat::TForm other_{"frmOutra"};
    std::vector<std::unique_ptr<Child>> children_;
    plat::TForm* activeChild_ = nullptr;
    bool showing_ = false;     // ShowChild is bringing a window forward itself
    bool releasing_ = false;   // closed forms are being released
};

}  // namespace gui

#pragma once
// The shell's main window: the menus, the child windows (the screen of the
// module and a second window to switch to) in an MDI area, the status bar,
// and the activation rule of child windows: a child that comes to the front
// and was not the active one is activated (its form's OnActivate runs).
//
// Menus: "Suprimentos" opens the screen; "Manutenção" is the screen's
// record menu, with the fixed keys of gui/shortcuts.h; "Janela" lists the
// open child windows by name and switches tabs and windows. A menu opened
// from the keyboard highlights its first entry even when that is disabled,
// so the first highlighted entry of "Manutenção" is always Incluir, never
// a destructive one that happens to be the first enabled.
//
// Status bar: the server, the branch and the central branch it buys
// through, the operator, and a marker while a screen has work the server
// has not accepted; brought up to date after every operator action.
#include <QMainWindow>
#include <memory>
#include <vector>

#include "loader/module_loader.h"
#include "platform/stdctrls.h"

class QAction;
class QLabel;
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
    QAction& OtherWindowAction() { return *WindowAction(other_); }
    QMenu& RecordMenu() { return *recordMenu_; }
    QMenu& WindowMenu() { return *windowMenu_; }
    // The entry of the window menu that brings the form's window forward.
    QAction* WindowAction(const plat::TForm& form) const;
    plat::TForm& OtherForm() { return other_; }

    // For the host.
    void ShowChild(plat::TForm& form);             // create, show, raise; activate when it was not active
    FormRenderer* ActiveChildRenderer() const;
    std::vector<FormRenderer*> ChildRenderers() const;
    QMdiSubWindow* WindowOf(const plat::TForm& form) const;
    void SyncWindows();                            // titles, window states, the menus, the status bar
    void ReleaseClosedForms();                     // after the outermost action
    void UpdateStatusBar();
    // Whether an open screen holds work the server has not accepted.
    bool AnyScreenHasPendingWork() const;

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
        QAction* windowAction = nullptr;   // its entry in the window menu
        bool placed = false;               // moved inside the area once, when first shown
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
    // Why the focus moves when a menu entry or its key acts: the keyboard
    // (so that Qt shows the focus frame) or the mouse, as the operator's
    // last input was.
    Qt::FocusReason MenuReason() const;
    void UpdateRecordMenu();
    void UpdateWindowMenu();
    void BuildStatusBar();
    // Moves a window that Qt placed partly outside the area back into it.
    void FitInArea(QMdiSubWindow& window);
    std::vector<TfrmPadraoSimples*> OpenScreens() const;

    std::unique_ptr<DesktopHost> host_;
    QMdiArea* area_ = nullptr;
    QAction* openScreen_ = nullptr;
    QMenu* recordMenu_ = nullptr;
    std::vector<QAction*> recordActions_;
    QMenu* windowMenu_ = nullptr;
    QAction* windowListEnd_ = nullptr;   // the separator after the list of windows
    QAction* nextTab_ = nullptr;
    QAction* previousTab_ = nullptr;
    QLabel* serverLabel_ = nullptr;
    QLabel* branchLabel_ = nullptr;
    QLabel* operatorLabel_ = nullptr;
    QLabel* pendingLabel_ = nullptr;
    loader::ModuleLoader module_;
    plat::TForm main_{"frmPrincipal"};
    plat::TForm other_{"frmOutra"};
    std::vector<std::unique_ptr<Child>> children_;
    plat::TForm* activeChild_ = nullptr;
    bool showing_ = false;     // ShowChild is bringing a window forward itself
    bool releasing_ = false;   // closed forms are being released
    bool lastInputWasKey_ = false;
};

}  // namespace gui

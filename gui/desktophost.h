#pragma once
// The host services for the desktop: message boxes, the shell's error
// display, modal dialogs drawn by the renderer, the search and find lists,
// the busy overlay, and the operator-action discipline shared by every
// widget: run the action, drop the silent abort, show any other error, then
// bring every window up to the platform (texts, states, focus) and, once
// the outermost action is over, release the forms that closed.
#include <QPointer>
#include <memory>
#include <vector>

#include "gui/renderer.h"
#include "platform/host.h"

class QDialog;

namespace gui {

class BusyOverlay;
class DesktopShell;

class DesktopHost : public plat::IHost, public OperatorActions {
public:
    explicit DesktopHost(DesktopShell& shell);
    ~DesktopHost() override;

    // OperatorActions
    void Run(const std::function<void()>& action) override;

    // IHost
    int MessageDlg(const std::string& text, plat::TMsgDlgType type, unsigned buttons, int helpContext) override;
    void ShowError(const std::string& text) override;
    void ShowModal(plat::TForm& dialog) override;
    std::optional<int> PickFromList(const std::string& title, plat::TDataSet& dataSet) override;
    std::optional<plat::FindRequest> AskFind(plat::TDataSet& dataSet) override;
    void BusyStart(const std::string& text) override;
    void BusyStop() override;
    void ControlChanged(plat::TControl& control) override;
    void ShowForm(plat::TForm& form) override;

    BusyOverlay& Busy() { return *busy_; }
    // Brings every window up to the platform.
    void RefreshAll();

private:
    struct ModalSession {
        plat::TForm* form;
        QDialog* dialog;
        FormRenderer* renderer;
    };

    void AfterAction();
    FormRenderer* InputTarget() const;
    QWidget* DialogParent() const;
    void ApplyCursor();

    DesktopShell& shell_;
    std::unique_ptr<BusyOverlay> busy_;
    std::vector<ModalSession> modals_;
    int depth_ = 0;
    bool waitCursor_ = false;
};

}  // namespace gui

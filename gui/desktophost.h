#pragma once
// The host services for the desktop: message boxes, the shell's error
// display, modal dialogs drawn by the renderer, the search and find lists,
// the busy overlay, and the operator-action discipline shared by every
// widget: run the action, drop the silent abort, show any other error (a
// failure of the way to the server with what to do next), then bring every
// window up to the platform (texts, states, focus, the status bar) and,
// once the outermost action is over, release the forms that closed.
//
// Message boxes: the Enter key never answers a destructive question by
// itself. A question with Sim and Não only is one that deletes (the
// screen's "Confirma a exclusão do registro?", the grid's own "Excluir
// registro?"): Não is its default. The question with Sim, Não and Cancelar
// is the one about unconfirmed work, whose Sim confirms it: Sim is its
// default and Escape cancels; Não, which drops the work, is never the
// default.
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
    using OperatorActions::Run;
    void Run(const std::function<void()>& action, Qt::FocusReason reason) override;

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

    void AfterAction(Qt::FocusReason reason);
    // An error that reached the shell, with the next step where there is one.
    void ShowFailure(const std::string& text, bool wayToServer);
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

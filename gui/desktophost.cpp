/*
 * Answers the platform's host calls with Qt widgets and passes operator actions through Run, which
 * turns exceptions into an error box and then refreshes the windows. ShowModal keeps a stack of
 * the open dialogs, modals_, with the newest last; the refresh, the choice of where focus goes and
 * the ending of finished dialogs read it. A form does not end its dialog directly: it marks itself
 * closed, and AfterAction ends the dialog when the action is over. depth_ counts nested Run calls,
 * so closed forms are released only after the outermost one.
 */
#include "gui/desktophost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui/busyoverlay.h"
#include "gui/desktopshell.h"
#include "gui/keys.h"
#include "gui/listdialog.h"
#include "platform/exceptions.h"
#include "shell/netconnection.h"
#include "shell/padrao.h"

namespace gui {

namespace {

// A platform form run as a modal dialog. Its close box asks the form to
// close; the dialog ends once the form reports itself closed.
class ModalDialog : public QDialog {
public:
    ModalDialog(plat::TForm& form, OperatorActions& actions, QWidget* parent)
        : QDialog(parent), form_(form), actions_(actions) {
        setObjectName(ToQString(form.Name()));
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        // CustomizeWindowHint drops Qt's default title bar buttons, so the close button appears
        // only when the form asks for a system menu.
        if (form.BorderIcons & plat::biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        setWindowFlags(flags);
        setWindowTitle(ToQString(form.Caption));
        if (form.BorderStyle == plat::TBorderStyle::bsDialog)
            setFixedSize(form.Width, form.Height);
        else
            resize(form.Width, form.Height);
    }

    // Escape arrives here. The base reject is not called, because it would end the dialog even
    // when the form refuses to close.
    void reject() override { AskToClose(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The event is refused whatever the form answers; a form that does close has its dialog
        // ended by AfterAction.
        event->ignore();
        AskToClose();
    }

private:
    void AskToClose() {
        plat::TForm& form = form_;
        actions_.Run([&form] { form.Close(); });
    }

    plat::TForm& form_;
    OperatorActions& actions_;
};

QMessageBox::Icon IconOf(plat::TMsgDlgType type) {
    switch (type) {
    case plat::TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case plat::TMsgDlgType::mtError: return QMessageBox::Critical;
    case plat::TMsgDlgType::mtInformation: return QMessageBox::Information;
    case plat::TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case plat::TMsgDlgType::mtCustom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// A failure on the way to the server: it may be back soon, and nothing
// the operator typed is lost while the work waits.
std::string NextStepAfterServerFailure(bool workKept) {
    return workKept ? "Verifique se o servidor está no ar e tente de novo; a alteração foi mantida."
                    : "Verifique se o servidor está no ar e tente de novo.";
}

// See the top of desktophost.h.
QMessageBox::StandardButton DefaultButtonOf(QMessageBox::StandardButtons shown) {
    if ((shown & QMessageBox::Yes) && (shown & QMessageBox::No))
        return shown & QMessageBox::Cancel ? QMessageBox::Yes : QMessageBox::No;
    if (shown & QMessageBox::Yes) return QMessageBox::Yes;
    if (shown & QMessageBox::Ok) return QMessageBox::Ok;
    return QMessageBox::NoButton;
}

QString TitleOf(plat::TMsgDlgType type) {
    switch (type) {
    case plat::TMsgDlgType::mtWarning: return QStringLiteral("Aviso");
    case plat::TMsgDlgType::mtError: return QStringLiteral("Erro");
    case plat::TMsgDlgType::mtInformation: return QStringLiteral("Informação");
    case plat::TMsgDlgType::mtConfirmation: return QStringLiteral("Confirmação");
    case plat::TMsgDlgType::mtCustom: break;
    }
    return QApplication::applicationDisplayName();
}

}  // namespace

DesktopHost::DesktopHost(DesktopShell& shell) : shell_(shell), busy_(std::make_unique<BusyOverlay>(shell)) {}

DesktopHost::~DesktopHost() = default;

// ---- operator actions

void DesktopHost::Run(const std::function<void()>& action, Qt::FocusReason reason) {
    // Run nests when an action opens a modal dialog and the operator acts inside it: the inner
    // call then works at depth 2.
    ++depth_;
    try {
        action();
    } catch (const plat::EAbort&) {
        // Refused, and the refusal has been shown already.
    } catch (const ENetConnectionError& e) {
        ShowFailure(e.what(), true);
    } catch (const std::exception& e) {
        ShowFailure(e.what(), false);
    } catch (...) {
        ShowFailure("Erro inesperado.", false);
    }
    // Lowered before AfterAction, so the outermost call sees 0 there and may release forms. It is
    // still raised while ShowFailure's box is open, so actions run under that box release nothing.
    --depth_;
    AfterAction(reason);
}

void DesktopHost::AfterAction(Qt::FocusReason reason) {
    RefreshAll();
    // done makes the exec in ShowModal return, with the form's ModalResult as the dialog's result.
    // The visibility test leaves alone a dialog that has already ended or is not yet on screen.
    for (const ModalSession& session : modals_)
        if (session.form->Closed() && session.dialog->isVisible()) session.dialog->done(session.form->ModalResult);
    if (FormRenderer* target = InputTarget()) target->SyncFocus(reason);
    if (depth_ == 0) shell_.ReleaseClosedForms();
    ApplyCursor();
}

void DesktopHost::RefreshAll() {
    for (FormRenderer* renderer : shell_.ChildRenderers()) renderer->RefreshAll();
    for (const ModalSession& session : modals_) session.renderer->RefreshAll();
    shell_.SyncWindows();
}

FormRenderer* DesktopHost::InputTarget() const {
    // While a dialog is open the newest one takes the focus, even if a child window is active
    // behind it.
    if (!modals_.empty()) return modals_.back().renderer;
    return shell_.ActiveChildRenderer();
}

QWidget* DesktopHost::DialogParent() const {
    // A box opened over a dialog must belong to that dialog, or it could end up behind it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return &shell_;
}

void DesktopHost::ApplyCursor() {
    const bool wait = Screen().Cursor == TCursor::crHourGlass;
    // Qt stacks override cursors, and each one set needs its own restore. Acting only on a change
    // keeps the two calls paired, however often this runs.
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- host services

int DesktopHost::MessageDlg(const std::string& text, plat::TMsgDlgType type, unsigned buttons, int) {
    QMessageBox::StandardButtons shown;
    if (buttons & plat::mbYes) shown |= QMessageBox::Yes;
    if (buttons & plat::mbNo) shown |= QMessageBox::No;
    if (buttons & plat::mbOK) shown |= QMessageBox::Ok;
    if (buttons & plat::mbCancel) shown |= QMessageBox::Cancel;
    // With no known button asked for, the box still gets an Ok, so there is a way to close it.
    if (shown == QMessageBox::NoButton) shown = QMessageBox::Ok;

    QMessageBox box(IconOf(type), TitleOf(type), ToQString(text), shown, DialogParent());
    box.setObjectName(QStringLiteral("messageDlg"));
    if (auto* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("&Sim"));
    if (auto* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("&Não"));
    if (auto* cancel = box.button(QMessageBox::Cancel)) cancel->setText(QStringLiteral("Cancelar"));
    box.setDefaultButton(DefaultButtonOf(shown));
    // Closing the box is the cancel, or the only way out there is.
    if (shown & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (shown & QMessageBox::No)
        box.setEscapeButton(QMessageBox::No);
    else if (shown & QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok);

    box.exec();
    // A result other than Yes, No or Ok counts as a cancel, including a box that closed with no
    // button clicked.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return plat::mrYes;
    case QMessageBox::No: return plat::mrNo;
    case QMessageBox::Ok: return plat::mrOk;
    default: return plat::mrCancel;
    }
}

void DesktopHost::ShowError(const std::string& text) { ShowFailure(text, false); }

void DesktopHost::ShowFailure(const std::string& text, bool wayToServer) {
    // The status bar says at once whether the work is still waiting.
    shell_.UpdateStatusBar();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), ToQString(text), QMessageBox::Ok, DialogParent());
    box.setObjectName(QStringLiteral("errorDisplay"));
    if (wayToServer) box.setInformativeText(ToQString(NextStepAfterServerFailure(shell_.AnyScreenHasPendingWork())));
    box.exec();
}

void DesktopHost::ShowModal(plat::TForm& form) {
    ModalDialog dialog(form, *this, DialogParent());
    FormRenderer renderer(form, dialog, *this);
    // The entry points at locals of this call, so it must be gone before they are. pop is declared
    // after them and is therefore destroyed first, also when an exception passes through.
    modals_.push_back({&form, &dialog, &renderer});
    struct Pop {
        std::vector<ModalSession>& modals;
        ~Pop() { modals.pop_back(); }
    } pop{modals_};
    // The form's activation runs once the dialog is on screen.
    QTimer::singleShot(0, &dialog, [this, &form] { Run([&form] { form.Activate(); }); });
    // A form that is already closed gets no loop, since nothing would be left to end it. The
    // pending activation then falls away with the dialog, which is the timer's context object.
    if (!form.Closed()) dialog.exec();
}

std::optional<int> DesktopHost::PickFromList(const std::string& title, plat::TDataSet& dataSet) {
    ListDialog dialog(ToQString(title), dataSet, DialogParent());
    return dialog.Choose();
}

std::optional<plat::FindRequest> DesktopHost::AskFind(plat::TDataSet& dataSet) {
    FindDialog dialog(dataSet, DialogParent());
    return dialog.Ask();
}

void DesktopHost::BusyStart(const std::string& text) {
    // The cursor is brought up to date first, because the call that follows may block the loop
    // before the next AfterAction.
    ApplyCursor();
    busy_->Start(ToQString(text));
}

void DesktopHost::BusyStop() { busy_->Stop(); }

void DesktopHost::ControlChanged(plat::TControl& control) {
    // Each open window is told of the change, since nothing here says which one shows the control.
    for (FormRenderer* renderer : shell_.ChildRenderers()) renderer->Refresh(control);
    for (const ModalSession& session : modals_) session.renderer->Refresh(control);
}

void DesktopHost::ShowForm(plat::TForm& form) { shell_.ShowChild(form); }

}  // namespace gui

#pragma once
// Everything that needs a person goes through the host: message boxes, the
// shell's error display, modal dialogs, lists and the busy animation. The
// desktop front end and the headless host each implement it.
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "dataset.h"

namespace plat {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

struct FindRequest {
    std::string fieldName;
    std::string value;
};

class IHost {
public:
    virtual ~IHost() = default;

    // Returns the modal result of the button chosen (mrYes, mrNo, mrOk, mrCancel).
    virtual int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int helpContext) = 0;
    // The shell's error display, for errors that reach the shell.
    virtual void ShowError(const std::string& text) = 0;
    // Runs the dialog until it is closed (form.Closed()).
    virtual void ShowModal(TForm& dialog) = 0;
    // A list over the visible fields of the dataset, with a type-to-search box;
    // returns the chosen record (1-based) or nullopt when the operator cancelled.
    virtual std::optional<int> PickFromList(const std::string& title, TDataSet& dataSet) = 0;
    // The find dialog: which column and what value to look for.
    virtual std::optional<FindRequest> AskFind(TDataSet& dataSet) = 0;
    virtual void BusyStart(const std::string& text) = 0;
    virtual void BusyStop() = 0;
    // A remote call is about to be made (for traces); args in call order.
    virtual void RemoteCall(const std::string& /*method*/, const std::vector<Variant>& /*args*/) {}
    // Something of a control changed (for front ends that draw).
    virtual void ControlChanged(TControl& /*control*/) {}
    // A form was shown (TForm::Show): the host brings it to the front and,
    // when it was not already the active child window, activates it
    // (form.Activate()). Without a host, Show activates directly.
    virtual void ShowForm(TForm& form) { form.Activate(); }
};

IHost& Host();               // raises EInvalidOperation when no host is installed
void SetHost(IHost* host);   // not owned
bool HasHost();

// The class library's message box.
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int helpContext);

}  // namespace plat

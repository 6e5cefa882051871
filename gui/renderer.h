#pragma once
// Draws a platform form with Qt widgets and forwards the operator's input to
// the platform, which decides everything: the renderer has no behaviour of
// its own. Each control gets the matching widget at the control's place;
// after every action the widgets are brought up to the controls again.
//
// Forwarding:
//   keys           -> the focused control's KeyDown, then KeyPress per typed character
//   focus (a click) -> TForm::FocusControl on the press; Qt's focus then follows
//                     the platform's active control, so a refused exit puts it back
//   check box      -> TDBCheckBox::Click    buttons -> Click()
//   tab            -> TPageControl::SelectTab
//   grid cell      -> TDBGrid::SelectCell; pick list -> TDBGrid::Pick
//   caret, selection in an edit -> TEdit::SetSel
// Every forwarded input runs as one operator action (OperatorActions::Run).
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/dbctrls.h"
#include "platform/stdctrls.h"

class QWidget;
class QLineEdit;
class QTableView;
class QTabWidget;
class QEvent;
class QKeyEvent;
class QMouseEvent;

namespace gui {

class GridModel;

// Runs an operator action: the silent abort ends it quietly, any other
// error reaches the shell's error display; then every view is refreshed.
class OperatorActions {
public:
    virtual ~OperatorActions() = default;
    virtual void Run(const std::function<void()>& action) = 0;
};

class FormRenderer : public QObject {
    Q_OBJECT
public:
    // Creates the widgets of the form's controls inside client (not owned).
    FormRenderer(plat::TForm& form, QWidget& client, OperatorActions& actions);
    ~FormRenderer() override;   // deletes the widgets it created

    plat::TForm& Form() const { return form_; }
    QWidget& Client() const { return client_; }
    QWidget* WidgetOf(const plat::TControl& control) const;
    // The control a widget (or a part of one, such as a grid's viewport) shows.
    plat::TControl* ControlOf(const QObject* object) const;

    void Refresh(const plat::TControl& control);
    void RefreshAll();
    // Puts Qt's focus on the widget of the form's active control (on the
    // window itself when there is none). Only for the window taking input.
    void SyncFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { Form, Container, TabSheet, PageControl, Label, Edit, CheckBox, Button, SpeedButton, Grid, Memo, Image };
    struct Item {
        plat::TControl* control = nullptr;
        QWidget* widget = nullptr;
        Kind kind = Kind::Container;
        GridModel* model = nullptr;   // grids
        QPersistentModelIndex pickIndex;   // the cell whose pick list is open
    };

    void Build(plat::TWinControl& parent, QWidget& parentWidget);
    QWidget* Create(plat::TControl& control, QWidget& parentWidget, Kind& kind);
    QTableView* CreateGrid(plat::TDBGrid& grid, QWidget& parentWidget, GridModel*& model);
    void Adopt(plat::TControl& control, QWidget* widget, Kind kind);
    void Watch(QObject* part, plat::TControl& control);

    void LayOutChildren(const plat::TWinControl& parent);
    void LayOutAll();

    void RefreshItem(Item& item);
    void RefreshEdit(Item& item);
    void RefreshGrid(Item& item);
    void RefreshPageControl(Item& item);
    void UpdatePickEditor(Item& item);

    bool OnFocusIn(Item& item, QEvent& event);
    bool OnKey(Item& item, QKeyEvent& event);
    void FocusOnPress(Item& item, QMouseEvent& event);
    bool OnMouse(Item& item, QObject* watched, QMouseEvent& event);
    void OnCaretMoved(plat::TEdit& edit, QLineEdit& lineEdit);
    void Act(const std::function<void()>& action) { actions_.Run(action); }

    plat::TForm& form_;
    QWidget& client_;
    OperatorActions& actions_;
    std::unordered_map<const plat::TControl*, Item> items_;
    std::vector<const plat::TControl*> order_;                 // creation order
    std::unordered_map<const QObject*, plat::TControl*> owners_;
    std::vector<QPointer<QWidget>> created_;                   // top-level widgets made here
    bool syncing_ = false;     // Qt focus is being moved to follow the platform
    bool refreshing_ = false;  // widgets are being set from the controls
};

}  // namespace gui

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
//   F2 or Alt+Down in a field  -> the Click of the search button associated with it
// Every forwarded input runs as one operator action (OperatorActions::Run),
// which tells Qt why its focus follows the platform's (Tab, Shift+Tab, a
// click, a shortcut), so that Qt draws the focus frame of keyboard moves.
#include <QKeySequence>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/dbctrls.h"
#include "platform/stdctrls.h"

class TBtnPesquisa;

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
    // reason: what moved the operator's focus, should the action move the
    // platform's (Qt's focus then follows with that reason).
    virtual void Run(const std::function<void()>& action, Qt::FocusReason reason) = 0;
    void Run(const std::function<void()>& action) { Run(action, Qt::OtherFocusReason); }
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
    // window itself when there is none), for the reason given. Only for the
    // window taking input.
    void SyncFocus(Qt::FocusReason reason = Qt::OtherFocusReason);

    // The page control that keyboard tab switching works on: the innermost
    // one holding the focus, else the first one shown; nullptr when none.
    plat::TPageControl* CurrentPageControl() const;
    // Selects the next (step 1) or previous (step -1) tab that can be
    // chosen, wrapping around, as a click on it would (TPageControl::
    // SelectTab, so its change event runs). Nothing when the page control
    // is disabled or no other tab can be chosen.
    void SwitchTab(int step, Qt::FocusReason reason);
    // The search button associated with the control (TBtnPesquisa::Associate).
    TBtnPesquisa* SearchButtonOf(const plat::TControl& control) const;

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
    void Act(const std::function<void()>& action, Qt::FocusReason reason = Qt::OtherFocusReason) {
        actions_.Run(action, reason);
    }
    // The key of a toolbar or search button, for its tooltip; empty when none.
    QKeySequence KeyOf(const plat::TControl& button) const;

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

#pragma once
// The host's modal lists: the search list (the visible fields of a dataset
// as columns, with a type-to-search box) and the find dialog (a column and a
// value to look for).
#include <QDialog>
#include <optional>

#include "gui/gridmodel.h"
#include "platform/host.h"

class QComboBox;
class QLineEdit;
class QTableView;
class QTimer;

namespace gui {

class ListDialog : public QDialog {
    Q_OBJECT
public:
    ListDialog(const QString& title, plat::TDataSet& dataSet, QWidget* parent);

    // Runs the list; the chosen record (1-based), nullopt when cancelled.
    std::optional<int> Choose();

    // Takes the list's exact count and positions once they are ready, with
    // the selected row kept selected and where it was in the view; a timer
    // runs it while the count is an estimate.
    void TakeExactCount();
    // Takes the name columns' match of the last keystroke once it is found
    // (waiting for it when wait is true): it is selected when it comes
    // before the match shown (or none was), and the operator has neither
    // typed on nor moved the selection since. The same timer runs it while
    // the search is under way.
    void TakeNameMatch(bool wait = false);

    QLineEdit& SearchBox() const { return *search_; }
    QTableView& List() const { return *view_; }
    ListModel& Model() { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search(const QString& text);
    void SelectRow(int row);
    int SelectedRow() const;   // -1 when none
    void Poll();
    void StopPollingWhenIdle();

    ListModel model_;
    QLineEdit* search_;
    QTableView* view_;
    QTimer* settle_;
    bool counting_ = false;    // the count is an estimate the timer waits to replace
    // The keystroke whose name columns are searched: its text, the first
    // column's match shown for it (-1: none) and the row then selected.
    QString searched_;
    int shownMatch_ = -1;
    int selectedThen_ = -1;
};

class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(plat::TDataSet& dataSet, QWidget* parent);

    std::optional<plat::FindRequest> Ask();

private:
    std::vector<std::string> fieldNames_;
    QComboBox* fields_;
    QLineEdit* value_;
};

}  // namespace gui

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

    QLineEdit& SearchBox() const { return *search_; }
    QTableView& List() const { return *view_; }
    ListModel& Model() { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Search(const QString& text);
    void SelectRow(int row);

    ListModel model_;
    QLineEdit* search_;
    QTableView* view_;
    QTimer* settle_;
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

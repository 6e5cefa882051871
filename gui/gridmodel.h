#pragma once
// Table models that read the rows of a dataset as the view shows them.
//
// GridModel: the visible columns of a data grid, the rows of its dataset
// (with the row being inserted in its place) and, in the selected cell of
// the current row, the text of the grid's open cell editor.
// ListModel: the visible fields of a dataset, for the search list.
//
// Rows are read one at a time through TDataSet::ReadAt, only when the view
// asks for them; nothing is cached, so a million rows cost nothing until
// they are shown.
#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "platform/dbctrls.h"

namespace gui {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(plat::TDBGrid& grid, QObject* parent = nullptr);

    // Brings the model up to the grid: a reset when the columns or the row
    // count changed, otherwise a repaint of every cell.
    void Reload();

    int ColumnIndexAt(int viewColumn) const;   // index into the grid's Columns(); -1 when none
    int ViewColumnOf(int columnIndex) const;   // -1 when that column is not shown
    int CurrentViewRow() const;                // the dataset's current record, -1 when none
    // The 1-based record of a view row among the stored rows; 0 for the row
    // being inserted.
    int RecNoOfViewRow(int viewRow) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    int CountRows() const;
    QString CellText(int viewRow, int viewColumn) const;

    plat::TDBGrid& grid_;
    std::vector<int> columns_;
    std::vector<std::string> fieldNames_;
    int rows_ = 0;
};

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(plat::TDataSet& dataSet, QObject* parent = nullptr);

    const std::vector<plat::TField*>& Fields() const { return fields_; }
    // Text of a cell as the list shows it.
    QString CellText(int row, int column) const;
    // The first row (0-based) whose first column, or a name column, starts
    // with the text (letter case ignored); -1 when none does. Asks the
    // dataset (TDataSet::LocatePrefix), which may ask the database.
    int FindPrefix(const QString& text) const;
    // The same search as the list runs it for a keystroke: the first
    // column's match now (-1 when none), while the name columns are searched
    // off this thread where the dataset can (TDataSet::StartLocatePrefix;
    // elsewhere they are searched now, as FindPrefix does). A new search, or
    // the model's end, drops the one under way.
    int StartFindPrefix(const QString& text);
    // Whether the name columns' search of the last StartFindPrefix is under way.
    bool NameSearchPending() const { return nameSearch_; }
    // Its match once found (waiting for it when wait is true), once: the row
    // (0-based), -1 when none; nullopt while it is under way or when none is.
    std::optional<int> TakeNameMatch(bool wait = false);
    void CancelNameSearch();
    ~ListModel() override;
    // Takes the dataset's exact record count and positions when they are
    // ready (TDataSet::SettleSource), resetting the model around the change:
    // how positions moved, nullopt when nothing changed.
    std::optional<plat::TRowSource::Change> Settle();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The first row (1-based) that the field's prefix finds, 0 when none; a
    // failure finds nothing.
    int Locate(const plat::TField& field, const QString& prefix) const;
    int FindFirstColumn(const QString& text) const;

    plat::TDataSet& dataSet_;
    std::vector<plat::TField*> fields_;
    std::vector<int> searchColumns_;
    bool nameSearch_ = false;
};

}  // namespace gui

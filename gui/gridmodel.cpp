/*
 * Supplies Qt views with cell text, headers and search hits taken straight from datasets.
 * GridModel holds a snapshot of the shown column indexes, their field names and the row count.
 * Reload compares that snapshot with the grid to choose between a reset and a repaint, and view
 * rows are turned into record numbers at each read. ListModel keeps its fields from construction
 * but asks the dataset for its row count every time. Its search has two steps: StartFindPrefix
 * answers for the first column, then TakeNameMatch hands over the name columns' result once,
 * unless CancelNameSearch drops it first. Datasets count records from 1 with 0 for none, while the
 * views count from 0 with -1 for none.
 */
#include "gui/gridmodel.h"

#include <QFont>

#include "gui/keys.h"
#include "platform/text.h"

namespace gui {

namespace {

plat::TDataSet* DataSetOf(const plat::TDBGrid& grid) {
    return grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
}

// A row's text through fn; a handler that raises leaves the cell empty.
template <class Fn>
QString Guarded(Fn&& fn) {
    // Views call data() while painting, and an exception must not travel up through Qt's event
    // code.
    try {
        return fn();
    } catch (...) {
        return {};
    }
}

QString ReadCell(const plat::TDataSet& dataSet, int recNo, const plat::TField& field) {
    std::string text;
    // The text is taken inside the callback, while ReadAt has the dataset on the wanted record;
    // afterwards the field no longer stands for that row.
    dataSet.ReadAt(recNo, [&] { text = field.DisplayText(); });
    return ToQString(text);
}

}  // namespace

// ---- GridModel

GridModel::GridModel(plat::TDBGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    columns_ = grid_.VisibleColumns();
    for (int c : columns_) fieldNames_.push_back(grid_.Columns()[c].FieldName);
    rows_ = CountRows();
}

int GridModel::CountRows() const {
    const plat::TDataSet* ds = DataSetOf(grid_);
    if (!ds) return 0;
    // The row being inserted is not in RecordCount: 5 stored records and an open insert give 6
    // rows.
    return ds->RecordCount() + (ds->InsertRecNo() > 0 ? 1 : 0);
}

void GridModel::Reload() {
    std::vector<int> columns = grid_.VisibleColumns();
    std::vector<std::string> names;
    for (int c : columns) names.push_back(grid_.Columns()[c].FieldName);
    const int rows = CountRows();
    // Names are compared as well as indexes, because a column can be bound to another field and
    // keep its index.
    if (columns != columns_ || names != fieldNames_ || rows != rows_) {
        // The snapshot changes only between begin and end, so the view never asks with the old
        // shape against the new one.
        beginResetModel();
        columns_ = std::move(columns);
        fieldNames_ = std::move(names);
        rows_ = rows;
        endResetModel();
        return;
    }
    // With no rows or no columns the corner index would be built from -1 and be invalid.
    if (rows_ > 0 && !columns_.empty())
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(columns_.size()) - 1);
    if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

int GridModel::ColumnIndexAt(int viewColumn) const {
    if (viewColumn < 0 || viewColumn >= static_cast<int>(columns_.size())) return -1;
    return columns_[viewColumn];
}

int GridModel::ViewColumnOf(int columnIndex) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == columnIndex) return static_cast<int>(i);
    return -1;
}

int GridModel::CurrentViewRow() const {
    const plat::TDataSet* ds = DataSetOf(grid_);
    if (!ds) return -1;
    // While inserting, the new row's own place is the current row, whatever RecNo says. Without an
    // insert, RecNo 0 gives -1, no current row.
    if (const int inserting = ds->InsertRecNo(); inserting > 0) return inserting - 1;
    return ds->RecNo() - 1;
}

int GridModel::RecNoOfViewRow(int viewRow) const {
    const plat::TDataSet* ds = DataSetOf(grid_);
    const int inserting = ds ? ds->InsertRecNo() : 0;
    // With InsertRecNo 3, view rows 0 and 1 are records 1 and 2, view row 2 is the new row (0),
    // and view row 3 is record 3.
    if (inserting == 0 || viewRow + 1 < inserting) return viewRow + 1;
    if (viewRow + 1 == inserting) return 0;
    return viewRow;   // rows below the new one move down by one
}

QString GridModel::CellText(int viewRow, int viewColumn) const {
    const plat::TDataSet* ds = DataSetOf(grid_);
    const int column = ColumnIndexAt(viewColumn);
    if (!ds || column < 0) return {};
    const plat::TColumn& col = grid_.Columns()[column];
    const plat::TField* field = col.Field();
    // This test precedes the missing field test, so text typed in the open editor shows even in a
    // column without a field.
    if (viewRow == CurrentViewRow() && grid_.EditorMode() && grid_.SelectedIndex() == column) {
        const QString text = ToQString(grid_.EditorText());
        // A password being typed never shows in clear.
        return field && field->Secret ? QString(text.size(), QLatin1Char('*')) : text;
    }
    if (!field) return {};
    const int recNo = RecNoOfViewRow(viewRow);
    // The new row has no stored position to read at, so its field is read directly from the
    // dataset's current state.
    if (recNo == 0) return Guarded([&] { return ToQString(field->DisplayText()); });
    // The dataset may have lost records since the last Reload; a row past its end shows empty.
    if (recNo > ds->RecordCount()) return {};
    return Guarded([&] { return ReadCell(*ds, recNo, *field); });
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return CellText(index.row(), index.column());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        const int column = ColumnIndexAt(section);
        if (column < 0) return {};
        if (role == Qt::DisplayRole) return ToQString(grid_.Columns()[column].TitleText());
        if (role == Qt::FontRole && grid_.TitleBold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    if (role != Qt::DisplayRole || section != CurrentViewRow()) return {};
    const plat::TDataSet* ds = DataSetOf(grid_);
    if (ds && ds->State() == plat::TDataSetState::dsInsert) return QStringLiteral("*");
    if (ds && ds->State() == plat::TDataSetState::dsEdit) return QStringLiteral("I");
    return QStringLiteral("\u25B6");
}

// ---- ListModel

ListModel::ListModel(plat::TDataSet& dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet) {
    // These pointers are borrowed from the dataset, which must outlive the model. Visibility is
    // read once, here.
    for (const auto& field : dataSet_.Fields())
        if (field->Visible) fields_.push_back(field.get());
    for (size_t i = 0; i < fields_.size(); ++i) {
        const std::string prefix = plat::text::Upper(plat::text::Left(fields_[i]->FieldName(), 2));
        // The first column and the name columns (NM... by the naming of the columns).
        if (i == 0 || prefix == "NM") searchColumns_.push_back(static_cast<int>(i));
    }
}

QString ListModel::CellText(int row, int column) const {
    if (row < 0 || row >= dataSet_.RecordCount() || column < 0 || column >= static_cast<int>(fields_.size()))
        return {};
    return Guarded([&] { return ReadCell(dataSet_, row + 1, *fields_[column]); });
}

ListModel::~ListModel() { CancelNameSearch(); }

int ListModel::Locate(const plat::TField& field, const QString& prefix) const {
    if (prefix.isEmpty()) return 0;
    try {
        return dataSet_.LocatePrefix(field.FieldName(), ToUtf8(prefix));
    } catch (...) {
        return 0;
    }
}

// The dataset compares with the stored values (and may ask the database).
// An inscription typed as shown, with the literals of its mask, is also
// looked for without them, as it is stored.
int ListModel::FindFirstColumn(const QString& text) const {
    if (text.isEmpty() || searchColumns_.empty() || searchColumns_.front() != 0) return 0;
    QString bare;
    for (QChar ch : text)
        if (ch.isLetterOrNumber()) bare += ch;
    // Both spellings are tried and the earlier row wins: typing "12.3" also looks for "123", and
    // hits at rows 7 and 4 give 4. Text made only of punctuation leaves bare empty, which Locate
    // answers with 0.
    int best = Locate(*fields_[0], text);
    if (bare != text) {
        const int found = Locate(*fields_[0], bare);
        if (found > 0 && (best == 0 || found < best)) best = found;
    }
    return best;
}

int ListModel::FindPrefix(const QString& text) const {
    if (text.isEmpty()) return -1;
    int best = FindFirstColumn(text);
    for (int c : searchColumns_) {
        if (c == 0) continue;
        const int found = Locate(*fields_[c], text);
        if (found > 0 && (best == 0 || found < best)) best = found;
    }
    // Turns the 1-based record into a view row, and 0 (nothing found) into -1.
    return best - 1;
}

int ListModel::StartFindPrefix(const QString& text) {
    // Cancelled before the empty text test, so clearing the search box also drops the search under
    // way, and an old match cannot be taken for the new text.
    CancelNameSearch();
    if (text.isEmpty()) return -1;
    int best = FindFirstColumn(text);
    std::vector<std::string> names;
    for (int c : searchColumns_)
        if (c != 0) names.push_back(fields_[c]->FieldName());
    if (names.empty()) return best - 1;
    try {
        nameSearch_ = dataSet_.StartLocatePrefix(names, ToUtf8(text));
    } catch (...) {
        // A start that fails is treated like one the dataset declines: the name columns are
        // searched below, before returning.
        nameSearch_ = false;
    }
    if (!nameSearch_) {
        // Rows held, or a source that cannot search off this thread: read now.
        for (int c : searchColumns_) {
            if (c == 0) continue;
            const int found = Locate(*fields_[c], text);
            if (found > 0 && (best == 0 || found < best)) best = found;
        }
    }
    return best - 1;
}

std::optional<int> ListModel::TakeNameMatch(bool wait) {
    if (!nameSearch_) return std::nullopt;
    if (!dataSet_.Active() || !dataSet_.HasRowSource()) {
        nameSearch_ = false;   // the rows it searched are gone
        return std::nullopt;
    }
    std::optional<int> found;
    try {
        found = dataSet_.TakeLocatedPrefix(wait);
    } catch (...) {
        found = 0;   // placing the match failed: as a search that finds nothing
    }
    // Still running: the flag stays set, so a later call asks again. A finished search clears it,
    // and its 0 becomes -1.
    if (!found) return std::nullopt;
    nameSearch_ = false;
    return *found - 1;
}

void ListModel::CancelNameSearch() {
    if (!nameSearch_) return;
    nameSearch_ = false;
    dataSet_.CancelLocatePrefix();
}

std::optional<plat::TRowSource::Change> ListModel::Settle() {
    // Checked before the reset, since a reset costs the view its selection and should not happen
    // for nothing.
    if (!dataSet_.ExactCountReady()) return std::nullopt;
    // The view must hear of a new row count before it asks for rows again.
    beginResetModel();
    std::optional<plat::TRowSource::Change> change;
    try {
        change = dataSet_.SettleSource(false);
    } catch (...) {
        // The reset must be closed on failure too, or the view would stay in the middle of it.
        endResetModel();
        throw;
    }
    endResetModel();
    return change;
}

// Read live, not from a snapshot, so a change in the dataset's record count has to be wrapped in a
// model reset, as Settle does.
int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dataSet_.RecordCount(); }

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return CellText(index.row(), index.column());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= static_cast<int>(fields_.size())) return {};
    return ToQString(fields_[section]->Label());
}

}  // namespace gui

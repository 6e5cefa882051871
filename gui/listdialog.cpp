/*
 * Builds and runs two modal dialogs over a dataset. ListDialog shows the records through a table
 * model below a search box; typing goes to Search, which selects the match known at once, and a 50
 * ms timer then polls for the two results that may come later: the exact record count and the
 * match in the name columns. Either can move the selection, so the last search's text and rows are
 * remembered to tell whether the operator has moved on. Choose blocks until the dialog closes and
 * returns a 1-based record number. FindDialog pairs a visible field with a typed value.
 */
#include "gui/listdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/keys.h"

namespace gui {

namespace {

// Both standard buttons must already be in the box, since button() returns null for one that is
// absent.
void TranslateButtons(QDialogButtonBox& buttons) {
    buttons.button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons.button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
}

}  // namespace

// ---- ListDialog

ListDialog::ListDialog(const QString& title, plat::TDataSet& dataSet, QWidget* parent)
    : QDialog(parent), model_(dataSet, this) {
    setObjectName(QStringLiteral("listDialog"));
    setWindowTitle(title);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edtPesquisa"));
    // The dialog sees the box's key presses first, which lets eventFilter hand the vertical
    // movement keys to the list.
    search_->installEventFilter(this);
    auto* searchLabel = new QLabel(QStringLiteral("&Procurar:"), this);
    searchLabel->setBuddy(search_);

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("grdLista"));
    view_->setModel(&model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setAlternatingRowColors(true);
    view_->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows it does not show.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 5);
    view_->horizontalHeader()->setHighlightSections(false);
    int total = 0;
    const int charWidth = view_->fontMetrics().averageCharWidth();
    for (int c = 0; c < model_.columnCount(); ++c) {
        const plat::TField& field = *model_.Fields()[c];
        // The wider of data and title wins: 30 characters at 7 pixels give 30 * 7 + 8 = 218, but a
        // title 240 pixels wide raises the column to 256.
        const int width = std::max(field.EffectiveDisplayWidth() * charWidth + 8,
                                   view_->fontMetrics().horizontalAdvance(ToQString(field.Label())) + 16);
        view_->setColumnWidth(c, width);
        total += width;
    }
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { accept(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    TranslateButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(search_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(view_, 1);
    layout->addWidget(buttons);

    connect(search_, &QLineEdit::textEdited, this, &ListDialog::Search);
    // A column total of 200 opens at the minimum of 360 and one of 1200 at the maximum of 900,
    // where the list scrolls sideways.
    resize(std::clamp(total + 40, 360, 900), 420);

    // RecNo counts from 1 and rows from 0. A RecNo of 0 falls back to the first row, and SelectRow
    // ignores even that when the list is empty.
    const int current = dataSet.RecNo() - 1;
    SelectRow(current >= 0 ? current : 0);
    search_->setFocus();

    // A long list opens on an estimated count while it is counted off this
    // thread; the timer belongs to the dialog, so nothing reaches a list
    // that is gone.
    // The same timer takes a name columns' search once it is done.
    settle_ = new QTimer(this);
    settle_->setInterval(50);
    connect(settle_, &QTimer::timeout, this, &ListDialog::Poll);
    counting_ = !dataSet.RecordCountExact();
    if (counting_) settle_->start();
}

// The count goes first, so shownMatch_ and selectedThen_ are already mapped to exact positions
// when a name match is compared with them in the same tick.
void ListDialog::Poll() {
    if (counting_) TakeExactCount();
    TakeNameMatch();
    StopPollingWhenIdle();
}

// Two waits share the timer; stopping it after one has ended would strand the other.
void ListDialog::StopPollingWhenIdle() {
    if (!counting_ && !model_.NameSearchPending()) settle_->stop();
}

int ListDialog::SelectedRow() const {
    const QModelIndex current = view_->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Selection and top row are read before Settle, because Map translates from the old numbering. An
// empty change leaves everything as it was until the next tick.
void ListDialog::TakeExactCount() {
    const QModelIndex current = view_->selectionModel()->currentIndex();
    const int selected = current.isValid() ? current.row() : -1;
    const int top = view_->rowAt(0);
    std::optional<plat::TRowSource::Change> change;
    try {
        change = model_.Settle();
    } catch (...) {
        counting_ = false;   // the list stays on its estimates; the operator can still pick
        StopPollingWhenIdle();
        return;
    }
    if (!change) return;
    counting_ = false;
    StopPollingWhenIdle();
    // The keystroke searched still stands where it stood.
    if (shownMatch_ >= 0) shownMatch_ = change->Map(shownMatch_);
    // Clamped just like the selection below, so that a selection nobody moved still equals it in
    // TakeNameMatch.
    if (selectedThen_ >= 0) selectedThen_ = std::clamp(change->Map(selectedThen_), 0, std::max(0, model_.rowCount() - 1));
    if (selected < 0) return;
    const int row = std::clamp(change->Map(selected), 0, std::max(0, model_.rowCount() - 1));
    const QModelIndex index = model_.index(row, 0);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The selected row stays where it was in the view.
    const int above = top >= 0 ? std::max(0, selected - top) : 0;
    // With row 50 selected and row 40 on top, above is 10; if the selection maps to row 47, row 37
    // goes to the top.
    view_->scrollTo(model_.index(std::max(0, row - above), 0), QAbstractItemView::PositionAtTop);
}

// Rows outside the model are ignored, so a search without a match (-1) leaves the selection alone.
void ListDialog::SelectRow(int row) {
    if (row < 0 || row >= model_.rowCount()) return;
    const QModelIndex index = model_.index(row, 0);
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// The first column's match is shown at once; the name columns' one, which
// may take a read of every row, moves the selection when it comes.
void ListDialog::Search(const QString& text) {
    shownMatch_ = model_.StartFindPrefix(text);
    SelectRow(shownMatch_);
    searched_ = text;
    // Read back from the view rather than copied from the match: without a match it is the row
    // that was selected before.
    selectedThen_ = SelectedRow();
    // Starting a running timer would restart its interval, and fast typing could then keep putting
    // the tick off.
    if (model_.NameSearchPending() && !settle_->isActive()) settle_->start();
}

void ListDialog::TakeNameMatch(bool wait) {
    const std::optional<int> found = model_.TakeNameMatch(wait);
    if (!found || *found < 0) return;
    if (search_->text() != searched_ || SelectedRow() != selectedThen_) return;   // the operator went on
    // With row 40 shown, a name match at row 25 moves the selection and one at row 60 does not.
    if (shownMatch_ >= 0 && *found >= shownMatch_) return;
    SelectRow(*found);
}

bool ListDialog::eventFilter(QObject* watched, QEvent* event) {
    // Moving through the list while typing in the search box.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // The focus stays in the search box, so typing can go on; returning true keeps the
            // line edit from handling the key as well.
            QApplication::sendEvent(view_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Cancelling and accepting without a current row both give nullopt. Row 4 is returned as record 5.
std::optional<int> ListDialog::Choose() {
    const int result = exec();
    // Closed: a name columns' search under way ends here, unanswered.
    model_.CancelNameSearch();
    // The dialog object can outlive exec, and the timer would go on ticking with it.
    settle_->stop();
    if (result != QDialog::Accepted) return std::nullopt;
    const QModelIndex current = view_->selectionModel()->currentIndex();
    if (!current.isValid()) return std::nullopt;
    return current.row() + 1;
}

// ---- FindDialog

FindDialog::FindDialog(plat::TDataSet& dataSet, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("findDialog"));
    setWindowTitle(QStringLiteral("Procurar"));
    fields_ = new QComboBox(this);
    fields_->setObjectName(QStringLiteral("cbxCampo"));
    // The combo box and fieldNames_ skip the same hidden fields and grow together, so a combo
    // index is also an index into fieldNames_; Ask relies on that.
    for (const auto& field : dataSet.Fields()) {
        if (!field->Visible) continue;
        fields_->addItem(ToQString(field->Label()));
        fieldNames_.push_back(field->FieldName());
    }
    value_ = new QLineEdit(this);
    value_->setObjectName(QStringLiteral("edtValor"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    TranslateButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Campo:"), fields_);
    form->addRow(QStringLiteral("Valor:"), value_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    value_->setFocus();
}

std::optional<plat::FindRequest> FindDialog::Ask() {
    // The empty test comes before exec, so without a visible field the dialog is not even opened.
    if (fieldNames_.empty() || exec() != QDialog::Accepted) return std::nullopt;
    const int chosen = fields_->currentIndex();
    if (chosen < 0) return std::nullopt;
    return plat::FindRequest{fieldNames_[static_cast<size_t>(chosen)], ToUtf8(value_->text())};
}

}  // namespace gui

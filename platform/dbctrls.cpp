/*
 * Shows dataset fields in an edit, a check box and a grid, and writes the operator's input back to
 * them. Fields are looked up by name at each use, so no control keeps a field pointer. The edit
 * and the grid cell hold typed text themselves until UpdateData writes it, on leaving the control
 * or when the dataset flushes its controls; the check box writes at once. Input first puts the
 * dataset into edit through the data link and is dropped if that fails. When the dataset leaves
 * edit, text still waiting is discarded.
 */
#include "platform/dbctrls.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "platform/text.h"

namespace plat {

namespace {

// Backspace (8) and 127 do not count as text, so callers that accept them test for them
// separately.
bool IsPrintable(char32_t key) { return key >= 32 && key != 127; }

TField* FindFieldOf(const TDataSet* dataSet, const std::string& name) {
    return dataSet && !name.empty() ? dataSet->FindField(name) : nullptr;
}

// A check box value may list several texts separated by ';': any of them
// matches, the first is the one written.
std::vector<std::string> ValueItems(const std::string& value) {
    // An item is stored before the loop can end, so the list has at least one and front() is
    // valid: "A;B" gives "A" and "B", an empty value gives one empty item.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(';', start);
        items.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

}  // namespace

// ------------------------------------------------------------------- TDBEdit

TDBEdit::TDBEdit(std::string name, TComponent* owner, TWinControl* parent)
    : TMaskEdit(std::move(name), owner, parent) {}

TDBEdit::~TDBEdit() { TDataLink::SetDataSource(nullptr); }

// Text typed but not yet written is dropped, not sent to the field of the old source.
void TDBEdit::SetDataSource(TDataSource* source) {
    TDataLink::SetDataSource(source);
    modified_ = false;
    Reload();
}

TField* TDBEdit::Field() const { return FindFieldOf(TDataLink::DataSet(), DataField); }

bool TDBEdit::CanModify() const {
    const TDataSet* dataSet = TDataLink::DataSet();
    return !ReadOnly && dataSet && dataSet->Active() && !dataSet->ReadOnly && Field();
}

void TDBEdit::Reload() {
    TField* field = Field();
    std::string text;
    // The editing text appears only while the control has the focus and the field could be
    // changed; otherwise the display text is shown, even with the focus.
    if (field) text = focusedView_ && CanModify() ? field->Text() : field->DisplayText();
    modified_ = false;
    SetMaskAndText(field ? field->EditMask : std::string(), text);
}

void TDBEdit::DoEnter() {
    // Set before Reload, which uses it to choose the editing text.
    focusedView_ = true;
    if (!modified_) Reload();
    TMaskEdit::DoEnter();
}

void TDBEdit::DoExit() {
    UpdateData();  // a field that refuses the text keeps the focus here
    TMaskEdit::DoExit();
    // Cleared only after the write has succeeded, so a refused text leaves the control in its
    // editing view. The reload below then brings back the display text.
    focusedView_ = false;
    if (!modified_) Reload();
}

void TDBEdit::DefaultKeyPress(char32_t key) {
    // Only this control's text goes back; the dataset stays in edit with the changes made to other
    // fields. Escape in the grid cancels the whole record instead.
    if (key == 27) {  // Escape: back to the field's text
        modified_ = false;
        Reload();
        SelectAll();
        return;
    }
    if (!IsPrintable(key) && key != 8 && key != 127) return;
    if (ReadOnly || !Field()) return;
    if (!TDataLink::Editing()) TDataLink::Edit();  // auto-edit; its errors travel on
    if (!TDataLink::Editing()) return;             // not editable: the key is swallowed
    // The flag is set only when the key changed something, so a rejected key leaves nothing to
    // write.
    if (ApplyKey(key)) {
        modified_ = true;
        Change();
    }
}

// The control's own limit wins over the field's: MaxLength 10 on a string field of size 30 gives
// 10, MaxLength 0 gives 30. Fields of other types give 0.
int TDBEdit::EffectiveMaxLength() const {
    if (MaxLength > 0) return MaxLength;
    const TField* field = Field();
    return field && field->DataType() == FieldType::String ? field->Size() : 0;
}

void TDBEdit::StateChanged() {
    // Leaving edit (post, cancel, close) drops what was typed.
    if (!TDataLink::Editing()) modified_ = false;
    // On entering edit or insert, text still waiting to be written is kept.
    if (!modified_) Reload();
}

void TDBEdit::DataChanged(TField* field) {
    // A null field stands for the whole record and concerns this control too; a change in another
    // field does not.
    if (field && field != Field()) return;
    if (!modified_) Reload();
}

void TDBEdit::UpdateData() {
    TField* field = Field();
    if (!modified_ || !field) return;
    const std::string text = Text();
    // Not modified any more while the field takes the text, so that the
    // field's change notice shows the field's own text.
    modified_ = false;
    // A refused text is marked as waiting again, so the next UpdateData retries it, and the error
    // travels on to stop the caller, such as DoExit.
    try {
        field->SetText(text);
    } catch (...) {
        modified_ = true;
        throw;
    }
}

bool TDBEdit::FocusField(TField& field) {
    if (&field != Field() || !CanFocus()) return false;
    SetFocus();
    return true;
}

// --------------------------------------------------------------- TDBCheckBox

TDBCheckBox::TDBCheckBox(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {}

TDBCheckBox::~TDBCheckBox() { TDataLink::SetDataSource(nullptr); }

void TDBCheckBox::SetDataSource(TDataSource* source) {
    TDataLink::SetDataSource(source);
    Changed();
}

TField* TDBCheckBox::Field() const { return FindFieldOf(TDataLink::DataSet(), DataField); }

// A value found in neither list counts as unchecked, so the next click writes the checked value.
bool TDBCheckBox::Checked() const {
    const TField* field = Field();
    if (!field) return false;
    const std::string value = field->AsString();
    for (const std::string& item : ValueItems(ValueChecked))
        if (text::SameText(value, item)) return true;
    return false;
}

void TDBCheckBox::Click() {
    if (!EffectivelyEnabled()) return;
    TField* field = Field();
    if (!field) return;
    if (!TDataLink::Editing()) TDataLink::Edit();
    if (!TDataLink::Editing()) return;
    // Read after Edit, because editing an empty dataset inserts a record and the value may then be
    // a new one.
    const bool wasChecked = Checked();
    // With ValueChecked "1;Y", both values show as checked, but checking the box writes "1".
    field->SetText(ValueItems(wasChecked ? ValueUnchecked : ValueChecked).front());
    Changed();
}

void TDBCheckBox::DefaultKeyPress(char32_t key) {
    if (key == 32) Click();
}

bool TDBCheckBox::FocusField(TField& field) {
    if (&field != Field() || !CanFocus()) return false;
    SetFocus();
    return true;
}

// ------------------------------------------------------------------- TColumn

TField* TColumn::Field() const {
    if (!grid_ || !grid_->DataSource()) return nullptr;
    return FindFieldOf(grid_->DataSource()->DataSet(), FieldName);
}

std::string TColumn::TitleText() const {
    if (!Title.empty()) return Title;
    const TField* field = Field();
    return field ? field->Label() : FieldName;
}

int TColumn::EffectiveWidth() const {
    if (Width > 0) return Width;
    const TField* field = Field();
    constexpr int kPixelsPerChar = 7, kPadding = 4, kFallback = 64;
    // A field 10 characters wide gives 10 * 7 + 4 = 74 pixels; a column without a field gets 64.
    return field ? field->EffectiveDisplayWidth() * kPixelsPerChar + kPadding : kFallback;
}

// ------------------------------------------------------------------- TDBGrid

TDBGrid::TDBGrid(std::string name, TComponent* owner, TWinControl* parent)
    : TWinControl(std::move(name), owner, parent) {
    // Column references handed out by AddColumn stay valid while columns are added.
    columns_.reserve(64);
}

TDBGrid::~TDBGrid() { TDataLink::SetDataSource(nullptr); }

void TDBGrid::SetDataSource(TDataSource* source) {
    // An open cell is dropped before the link moves, so its text cannot be written to a field of
    // the new dataset.
    editorOpen_ = false;
    editorText_.clear();
    TDataLink::SetDataSource(source);
    Changed();
}

TColumn& TDBGrid::AddColumn(const std::string& fieldName) {
    TColumn column;
    column.FieldName = fieldName;
    column.grid_ = this;
    columns_.push_back(std::move(column));
    for (TColumn& c : columns_) c.grid_ = this;
    return columns_.back();
}

// Hidden columns are found too, so a caller that needs a visible one must check. With duplicate
// names the first column wins.
int TDBGrid::ColumnIndex(const std::string& fieldName) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (text::SameText(columns_[i].FieldName, fieldName)) return static_cast<int>(i);
    return -1;
}

std::vector<int> TDBGrid::VisibleColumns() const {
    std::vector<int> out;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].Visible) out.push_back(static_cast<int>(i));
    return out;
}

// Looks right first, then left, and gives -1 when no column is visible. With columns 0 to 3,
// column 1 selected and 1 and 2 hidden, the result is 3; with 3 hidden as well, it is 0. The
// stored selection is not changed, so column 1 takes it back once shown.
int TDBGrid::EffectiveSelected() const {
    // A hidden column cannot hold the selection: the next visible one does.
    const int n = static_cast<int>(columns_.size());
    if (selected_ >= 0 && selected_ < n && columns_[selected_].Visible) return selected_;
    for (int i = std::max(selected_, 0); i < n; ++i)
        if (columns_[i].Visible) return i;
    for (int i = std::min(selected_, n) - 1; i >= 0; --i)
        if (columns_[i].Visible) return i;
    return -1;
}

void TDBGrid::SetSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(columns_.size()))
        throw EInvalidOperation("Coluna inexistente na grade " + Name() + ": " + std::to_string(index));
    // Must come before the selection moves, since CloseEditor writes to the selected column's
    // field. If the field refuses the text, the error leaves the selection where it was. Choosing
    // the same column again also writes the open cell.
    CloseEditor(true);
    if (selected_ == index) return;
    selected_ = index;
    Changed();
}

TField* TDBGrid::SelectedField() const {
    const int index = EffectiveSelected();
    return index < 0 ? nullptr : columns_[index].Field();
}

// A null field, or one that no visible column shows, leaves the selection alone.
void TDBGrid::SetSelectedField(TField* field) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].Visible && field && columns_[i].Field() == field) {
            SetSelectedIndex(static_cast<int>(i));
            return;
        }
    }
}

void TDBGrid::SelectCell(int recNo, const std::string& fieldName) {
    const int column = ColumnIndex(fieldName);
    if (column < 0 || !columns_[column].Visible)
        throw EInvalidOperation("A grade " + Name() + " não mostra o campo " + fieldName);
    SetFocus();
    CloseEditor(true);
    TDataSet* dataSet = TDataLink::DataSet();
    // Moving posts a pending edit, so the move is skipped when the record is already current:
    // selecting another cell of the same row keeps the edit going.
    if (dataSet && dataSet->Active() && recNo != dataSet->RecNo()) dataSet->SetRecNo(recNo);
    SetSelectedIndex(column);
}

void TDBGrid::Pick(const std::string& text) {
    const int index = EffectiveSelected();
    if (index < 0) throw EInvalidOperation("Nenhuma coluna selecionada na grade " + Name());
    const TColumn& column = columns_[index];
    if (std::find(column.PickList.begin(), column.PickList.end(), text) == column.PickList.end())
        throw EInvalidOperation("\"" + text + "\" não está na lista da coluna " + column.FieldName);
    if (!(Options & dgEditing)) throw EInvalidOperation("A grade " + Name() + " não permite edição");
    if (!column.Field()) return;
    if (!TDataLink::Editing()) TDataLink::Edit();
    if (!TDataLink::Editing()) return;
    // The choice takes the same path as typed text, replacing what an open cell held. If the field
    // refuses it, the editor stays open with the picked text.
    editorOpen_ = true;
    editorText_ = text;
    CloseEditor(true);
}

void TDBGrid::DeleteWithConfirm() {
    TDataSet* dataSet = TDataLink::DataSet();
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) return;
    if ((Options & dgConfirmDelete) &&
        MessageDlg("Excluir registro?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
        return;
    // Dropped rather than written, since a text the field refuses would otherwise stop the
    // deletion.
    CloseEditor(false);
    dataSet->Delete();
}

std::string TDBGrid::CellText(int recNo, int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
    const TDataSet* dataSet = TDataLink::DataSet();
    TField* field = columns_[column].Field();
    if (!dataSet || !dataSet->Active() || !field) return {};
    // While inserting, the new row stands at its place among the stored ones.
    const int insertAt = dataSet->InsertRecNo();
    if (insertAt > 0 && recNo == insertAt) return field->DisplayText();
    // Rows below the inserted one stand one place lower than they are stored. With 5 stored rows
    // and an insert at 3, position 3 shows the new row, 4 reads stored row 3, 6 reads stored row
    // 5, and 7 is empty.
    const int stored = insertAt > 0 && recNo > insertAt ? recNo - 1 : recNo;
    if (stored < 1 || stored > dataSet->RecordCount()) return {};
    std::string text;
    // The field reads the other row only during the call, so drawing moves no record and fires no
    // events.
    dataSet->ReadAt(stored, [&] { text = field->DisplayText(); });
    return text;
}

void TDBGrid::DoExit() {
    UpdateData();
    TWinControl::DoExit();
}

void TDBGrid::DefaultKeyPress(char32_t key) {
    if (key == 27) {  // Escape: drop the cell's text and the record's changes
        CloseEditor(false);
        if (TDataLink::Editing()) TDataLink::DataSet()->Cancel();
        return;
    }
    if (key == 9) {  // Tab between the cells of the row
        CloseEditor(true);
        const std::vector<int> visible = VisibleColumns();
        if (visible.empty()) return;
        const auto at = std::find(visible.begin(), visible.end(), EffectiveSelected());
        // Wraps at the end of the row: with visible columns 0, 2 and 5, Tab goes from 5 back to 0.
        // The record does not change.
        const int next = at == visible.end() ? visible.front() : visible[((at - visible.begin()) + 1) % visible.size()];
        SetSelectedIndex(next);
        return;
    }
    // Enter writes the cell into its field but does not post the record.
    if (key == 13) {
        CloseEditor(true);
        return;
    }
    if (!IsPrintable(key) && key != 8) return;
    if (!(Options & dgEditing) || (Options & dgRowSelect)) return;
    TField* field = SelectedField();
    if (!field) return;
    if (!TDataLink::Editing()) TDataLink::Edit();
    if (!TDataLink::Editing()) return;

    if (!editorOpen_) {
        // The editor opens on the field's text, which the first key replaces.
        editorOpen_ = true;
        // Backspace as the first key opens an empty editor, so closing it writes an empty text and
        // clears the cell.
        editorText_ = IsPrintable(key) ? text::FromChar(key) : std::string();
    } else if (key == 8) {
        // Shortened as code points, because cutting a single byte could leave part of a character
        // behind.
        std::u32string chars = text::ToU32(editorText_);
        if (chars.empty()) return;
        chars.pop_back();
        editorText_ = text::FromU32(chars);
    } else {
        const bool limited = field->DataType() == FieldType::String && field->Size() > 0;
        // At size 3, a cell holding "abc" ignores a further key. A size of 0 sets no limit.
        if (limited && text::Length(editorText_) >= static_cast<size_t>(field->Size())) return;
        editorText_ += text::FromChar(key);
    }
    Changed();
}

void TDBGrid::DefaultKeyDown(unsigned key, unsigned shift) {
    constexpr unsigned kLeft = 37, kRight = 39, kDelete = 46;
    if (key == kDelete && (shift & ssCtrl)) {
        DeleteWithConfirm();
        return;
    }
    if (key != kLeft && key != kRight) return;
    const std::vector<int> visible = VisibleColumns();
    const auto at = std::find(visible.begin(), visible.end(), EffectiveSelected());
    // Without a visible column the selection is -1 and is not found, and there is nowhere to move.
    // Unlike Tab, the arrows stop at the first and last visible column.
    if (at == visible.end()) return;
    if (key == kLeft && at != visible.begin()) SetSelectedIndex(*(at - 1));
    if (key == kRight && at + 1 != visible.end()) SetSelectedIndex(*(at + 1));
}

void TDBGrid::StateChanged() {
    // Out of edit (post, cancel, close) an open cell has nothing to write to.
    if (!TDataLink::Editing()) {
        editorOpen_ = false;
        editorText_.clear();
    }
    Changed();
}

// Cell texts are read from the dataset when asked for, so there is nothing to reload, and an open
// editor keeps its text.
void TDBGrid::DataChanged(TField*) { Changed(); }

void TDBGrid::UpdateData() { CloseEditor(true); }

bool TDBGrid::FocusField(TField& field) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!columns_[i].Visible || columns_[i].Field() != &field) continue;
        // Returning false lets the data source offer the field to its next link.
        if (!CanFocus()) return false;
        SetFocus();
        SetSelectedIndex(static_cast<int>(i));
        return true;
    }
    return false;
}

// With write set, the text goes to the column selected now, so callers close the editor before
// they move the selection or the record. An error from the field skips the lines that clear the
// editor, which keeps the typed text. Without a field the text is dropped.
void TDBGrid::CloseEditor(bool write) {
    if (!editorOpen_) return;
    if (write) {
        // The editor stays open when the field refuses the text.
        if (TField* field = SelectedField()) field->SetText(editorText_);
    }
    editorOpen_ = false;
    editorText_.clear();
    Changed();
}

}  // namespace plat

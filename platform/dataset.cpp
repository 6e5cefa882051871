/*
 * Keeps an in-memory table of rows with one current record, moves through it, edits it and records
 * what changed. Rows come from a packet, from values the caller gives or, for reading only, from a
 * row source. Edits go to a buffer: Insert or Edit fills it, field writes change it, and Post
 * moves it into the rows and the change log, while Cancel drops it. Navigation first ends a
 * pending edit through CheckBrowseMode. Observers hear of each state or data change. The client
 * dataset turns rows into a data packet and the log into a delta.
 */
#include "platform/dataset.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text.h"

namespace plat {

namespace {

const char* const kNotEditing = "Dataset não está em modo de edição";
// What a row short of a field holds, by reference: a stored value is never copied to be compared.
const Variant kNoValue = Variant::Null();

// "cdsPortal: " before a message, so that the operator sees which dataset failed.
std::string Qualified(const std::string& name) { return name.empty() ? std::string() : name + ": "; }

void Fire(const TDataSet::Event& event, TDataSet& dataSet) {
    if (event) event(dataSet);
}

// Null matches only null, in both directions. Number fields compare by exact equality and ignore
// the options, so case and prefix matching exist for text alone.
bool Matches(const TField& field, const Variant& stored, const Variant& wanted, unsigned options) {
    if (wanted.IsNullOrUnassigned()) return stored.IsNullOrUnassigned();
    if (stored.IsNullOrUnassigned()) return false;
    if (field.DataType() == FieldType::Float) {
        double a = 0, b = 0;
        try {
            a = stored.AsFloat();
            b = wanted.AsFloat();
        } catch (const EConvertError&) {
            return false;  // a text that is no number matches no number
        }
        return a == b;
    }
    // Texts are compared where they are, without copies, but for a prefix
    // with the letter case ignored.
    std::string haveCopy, wantCopy;
    // A value that holds no string is converted into the copies declared above. They live until
    // the function returns, so the pointers stay valid through the comparisons.
    const std::string* have = stored.IfString();
    const std::string* want = wanted.IfString();
    if (!have) have = &(haveCopy = stored.AsString());
    if (!want) want = &(wantCopy = wanted.AsString());
    if (options & loPartialKey) {
        // The stored text is cut to the length of the wanted one, so wanted "Ana" matches "Ana
        // Maria" but not "An", which is too short to be equal.
        if (!(options & loCaseInsensitive)) return have->compare(0, want->size(), *want) == 0;
        const std::string lowHave = text::Lower(*have), lowWant = text::Lower(*want);
        return lowHave.compare(0, lowWant.size(), lowWant) == 0;
    }
    if (options & loCaseInsensitive) return text::SameText(*have, *want);
    return *have == *want;
}

}  // namespace

const char* StateName(TDataSetState state) {
    switch (state) {
        case TDataSetState::dsInactive: return "inactive";
        case TDataSetState::dsBrowse: return "browse";
        case TDataSetState::dsEdit: return "edit";
        case TDataSetState::dsInsert: return "insert";
    }
    return "?";
}

// ---------------------------------------------------------------- TField

TField::TField(TDataSet& dataSet, FieldType type, std::string name, int size)
    : dataSet_(dataSet), type_(type), name_(std::move(name)), size_(size) {}

// Finds the position by address with a linear scan on each call, and every value access goes
// through it. A field that is not in the list gives -1, which reads as Null and raises on writing.
int TField::Index() const {
    const auto& fields = dataSet_.Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].get() == this) return static_cast<int>(i);
    return -1;
}

// An explicit DisplayWidth wins. Otherwise a string field of size 40 gives 40, one without a size
// gives 20, and a number field gives 10.
int TField::EffectiveDisplayWidth() const {
    if (DisplayWidth > 0) return DisplayWidth;
    if (type_ == FieldType::String) return size_ > 0 ? size_ : 20;
    return 10;
}

FieldDef TField::Def() const {
    FieldDef def;
    def.name = name_;
    def.type = type_;
    // Only strings carry a size; for other types it is forced to 0, whatever the field was built
    // with.
    def.size = type_ == FieldType::String ? size_ : 0;
    def.flags = ProviderFlags;
    def.key = Key;
    def.origin = Origin;
    return def;
}

Variant TField::Value() const { return dataSet_.GetFieldValue(Index()); }
void TField::SetValue(const Variant& value) { dataSet_.SetFieldValue(Index(), value); }
Variant TField::OldValue() const { return dataSet_.GetOldFieldValue(Index()); }
bool TField::IsNull() const { return Value().IsNullOrUnassigned(); }

std::string TField::AsString() const { return Value().AsString(); }

// For a number field, blank text means "no value" and becomes Null instead of going to the number
// parser. Text such as "  " therefore clears the field.
void TField::SetAsString(const std::string& value) {
    if (type_ == FieldType::Float) {
        if (text::Trim(value).empty())
            SetValue(Variant::Null());
        else
            SetValue(Variant(StrToFloat(value)));
        return;
    }
    SetValue(Variant(value));
}

// Null reads as 0.0, so a caller that must tell an absent value from a real zero has to ask IsNull
// first.
double TField::AsFloat() const {
    const Variant v = Value();
    return v.IsNullOrUnassigned() ? 0.0 : v.AsFloat();
}

void TField::SetAsFloat(double value) { SetValue(Variant(value)); }

// Text and DisplayText differ only in the last argument given to OnGetText: false here, true
// there. The handler replaces the stored value altogether, and one that assigns nothing yields an
// empty string.
std::string TField::Text() const {
    if (!OnGetText) return AsString();
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, false);
    return text;
}

std::string TField::DisplayText() const {
    if (!OnGetText) return AsString();
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, true);
    return text;
}

// With OnSetText in place nothing is stored by this method: the handler has to write the field
// itself, for example after parsing the typed text.
void TField::SetText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

void TField::FocusControl() { dataSet_.FocusField(*this); }

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(std::string name) : Name(std::move(name)) {}

// The list is emptied before the callbacks, so an observer that calls RemoveObserver from
// DataSetDestroyed changes an empty list and not the copy being walked.
TDataSet::~TDataSet() {
    // Data sources may outlive the dataset: let them forget it.
    const auto observers = observers_;
    observers_.clear();
    for (DataSetObserver* observer : observers) observer->DataSetDestroyed(*this);
}

// Fields are fixed while the dataset is open, because the edit buffer and the column mapping are
// laid out by field position. The returned reference survives later additions: each field is its
// own heap object, and only the pointers move when the list grows.
TStringField& TDataSet::AddStringField(const std::string& name, int size) {
    if (Active()) throw EDatabaseError("Não é possível definir campos em um dataset aberto");
    if (FindField(name)) throw EDatabaseError("Campo '" + name + "' já definido");
    auto field = std::make_unique<TStringField>(*this, name, size);
    TStringField& ref = *field;
    fields_.push_back(std::move(field));
    return ref;
}

TFloatField& TDataSet::AddFloatField(const std::string& name) {
    if (Active()) throw EDatabaseError("Não é possível definir campos em um dataset aberto");
    if (FindField(name)) throw EDatabaseError("Campo '" + name + "' já definido");
    auto field = std::make_unique<TFloatField>(*this, name);
    TFloatField& ref = *field;
    fields_.push_back(std::move(field));
    return ref;
}

// Names are compared without regard to letter case, so "Codigo" and "CODIGO" are the same field.
// The Add methods rely on this to refuse duplicates.
TField* TDataSet::FindField(const std::string& name) const {
    for (const auto& field : fields_)
        if (text::SameText(field->FieldName(), name)) return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
    if (TField* field = FindField(name)) return *field;
    throw EDatabaseError(Qualified(Name) + "Campo '" + name + "' não encontrado");
}

std::vector<FieldDef> TDataSet::FieldDefs() const {
    std::vector<FieldDef> defs;
    defs.reserve(fields_.size());
    for (const auto& field : fields_) defs.push_back(field->Def());
    return defs;
}

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError(Qualified(Name) + "Operação não permitida em um dataset fechado");
}

// A dataset on a row source cannot be changed: the editing methods index rows_ directly, and rows_
// is empty while a source supplies the records.
void TDataSet::CheckCanModify() const {
    if (ReadOnly || source_) throw EDatabaseError(Qualified(Name) + "Não é possível modificar um dataset somente leitura");
}

// Places the cursor on the first row, or on -1 when there is none. An empty dataset is at both
// ends at once.
void TDataSet::Open() {
    if (Active()) return;
    current_ = StoredCount() == 0 ? -1 : 0;
    bof_ = true;
    eof_ = StoredCount() == 0;
    SetState(TDataSetState::dsBrowse);
    NotifyDataChanged(nullptr);
}

// Drops the pending edit and the change log without posting, so unsent changes are lost. Observers
// are told by StateChanged only, once everything is already reset.
void TDataSet::Close() {
    if (!Active()) return;
    buffer_.clear();  // straight to inactive: no intermediate browse state
    insertAt_ = -1;
    rows_.clear();
    loaded_.reset();
    loadedColumns_.clear();
    rowsAsLoaded_ = false;
    source_.reset();
    sourceCount_ = 0;
    log_.clear();
    current_ = -1;
    bof_ = eof_ = true;
    SetState(TDataSetState::dsInactive);
}

// ------------------------------------------------------------ navigation

bool TDataSet::IsEmpty() const {
    // A record being inserted counts, so that an insert into an empty
    // dataset is not taken for "nothing there".
    return StoredCount() == 0 && state_ != TDataSetState::dsInsert;
}

int TDataSet::RecordCount() const { return Active() ? StoredCount() : 0; }

// Counts what is stored, leaving out a record still being inserted. With a source it uses the
// count last reported, which SettleSource may correct.
int TDataSet::StoredCount() const { return source_ ? sourceCount_ : static_cast<int>(rows_.size()); }

// Gives a pointer to avoid copying, or null when a source row is too short to have the field. The
// methods here read or copy the value at once and do not keep the pointer across another row read.
const Variant* TDataSet::StoredCell(int index, int field) const {
    if (!source_) return &Cell(rows_[static_cast<size_t>(index)], field);
    const Row& row = source_->At(index);
    return field < static_cast<int>(row.size()) ? &row[static_cast<size_t>(field)] : nullptr;
}

// A row with a loaded pointer keeps its values in the shared packet, in the packet's column order.
// With loadedColumns_ {2, 0}, field 0 is taken from packet column 2 and field 1 from column 0.
Row TDataSet::ValuesOf(const StoredRow& row) const {
    if (!row.loaded) return row.values;
    Row values;
    values.reserve(loadedColumns_.size());
    for (const int column : loadedColumns_) values.push_back((*row.loaded)[static_cast<size_t>(column)]);
    return values;
}

// Positions are 0-based inside and 1-based outside, with 0 for "no record". During an insert the
// number is the place the new row will take: inserting at index 0 reports 1.
int TDataSet::RecNo() const {
    if (state_ == TDataSetState::dsInsert) return insertAt_ + 1;
    if (!Active() || current_ < 0) return 0;
    return current_ + 1;
}

int TDataSet::InsertRecNo() const { return state_ == TDataSetState::dsInsert ? insertAt_ + 1 : 0; }

// Clears both end flags, so First and Last must set theirs after this call. Observers are told
// only when the index really changes.
void TDataSet::MoveTo(int index) {
    const bool changed = index != current_;
    current_ = index;
    bof_ = eof_ = false;
    if (changed) NotifyDataChanged(nullptr);
}

// Out-of-range numbers go to the nearest row: with 10 rows, 0 leads to the first and 50 to the
// tenth. The end flags stay false even on those rows; only First, Last, Next and Prior set them
// when moving.
void TDataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    if (StoredCount() == 0) return;
    MoveTo(std::clamp(recNo, 1, StoredCount()) - 1);
}

bool TDataSet::Eof() const { return !Active() || StoredCount() == 0 || eof_; }
bool TDataSet::Bof() const { return !Active() || StoredCount() == 0 || bof_; }

void TDataSet::First() {
    CheckBrowseMode();
    if (StoredCount() == 0) return;
    MoveTo(0);
    bof_ = true;
}

void TDataSet::Last() {
    CheckBrowseMode();
    if (StoredCount() == 0) return;
    MoveTo(StoredCount() - 1);
    eof_ = true;
}

// The cursor stays on the last row when there is nothing further, and only eof_ turns true. A loop
// of "while not Eof, Next" thus visits the last row before it stops.
void TDataSet::Next() {
    CheckBrowseMode();
    if (StoredCount() == 0) return;
    if (current_ + 1 < StoredCount()) {
        MoveTo(current_ + 1);
    } else {
        eof_ = true;
        bof_ = false;
    }
}

// Mirrors Next: on the first row the cursor stays and bof_ turns true.
void TDataSet::Prior() {
    CheckBrowseMode();
    if (StoredCount() == 0) return;
    if (current_ > 0) {
        MoveTo(current_ - 1);
    } else {
        bof_ = true;
        eof_ = false;
    }
}

// Takes field names separated by semicolons and moves to the first row where every one matches.
// The cursor stays where it was when nothing is found, though a pending edit has already been
// posted or cancelled.
bool TDataSet::Locate(const std::string& fieldNames, const Variant& values, unsigned options) {
    CheckBrowseMode();
    // Every row is looked at: the exact rows, not estimated ones.
    SettleSource(true);
    struct Wanted {
        const TField* field;
        int column;
        const Variant* value;
    };
    std::vector<Wanted> wanted;
    // For "ID;NAME" the first pass cuts 0 to 2 and the second 3 to 7, then start is 8 and the loop
    // ends. The <= lets a trailing semicolon through as an empty name, which is looked up like the
    // others.
    for (size_t start = 0; start <= fieldNames.size();) {
        const size_t end = std::min(fieldNames.find(';', start), fieldNames.size());
        const TField& field = FieldByName(text::Trim(fieldNames.substr(start, end - start)));
        wanted.push_back(Wanted{&field, field.Index(), nullptr});
        start = end + 1;
    }
    // One field takes the value as given; several need an array with exactly one value per field,
    // in the order of the names. The pointers refer to the caller's values, which outlive the
    // search.
    if (wanted.size() == 1) {
        wanted[0].value = &values;
    } else {
        if (!values.IsArray() || values.AsArray().size() != wanted.size())
            throw EDatabaseError(Qualified(Name) + "Locate de " + std::to_string(wanted.size()) +
                                 " campos pede uma lista de " + std::to_string(wanted.size()) + " valores");
        for (size_t i = 0; i < wanted.size(); ++i) wanted[i].value = &values.AsArray()[i];
    }
    const int count = StoredCount();
    for (int i = 0; i < count; ++i) {
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const Wanted& w) {
            const Variant* stored = StoredCell(i, w.column);
            return Matches(*w.field, stored ? *stored : kNoValue, *w.value, options);
        });
        if (all) {
            MoveTo(i);
            return true;
        }
    }
    return false;
}

// Gives the 1-based number of the first row that starts with the prefix, letter case ignored, or 0
// for none. It neither moves the cursor nor ends an edit.
int TDataSet::LocatePrefix(const std::string& fieldName, const std::string& prefix) const {
    if (prefix.empty() || !Active()) return 0;
    const int column = FieldByName(fieldName).Index();
    if (source_) {
        // The source may answer by itself: index 4 becomes record 5 and a negative index becomes
        // 0. An empty optional means it has no answer, and the rows are scanned below.
        if (const std::optional<int> found = source_->FindPrefix(column, prefix)) return *found < 0 ? 0 : *found + 1;
    }
    const std::string wanted = text::Lower(prefix);
    const int count = StoredCount();
    for (int i = 0; i < count; ++i) {
        const Variant* value = StoredCell(i, column);
        if (!value || value->IsNullOrUnassigned()) continue;
        if (text::StartsWithFolded(value->AsString(), wanted)) return i + 1;
    }
    return 0;
}

// Hands the search to the source and returns whether it took it; the result is fetched with
// TakeLocatedPrefix. Without a source nothing starts. An empty prefix cancels the search in
// progress, and an unknown field name raises before a new one is started.
bool TDataSet::StartLocatePrefix(const std::vector<std::string>& fieldNames, const std::string& prefix) {
    if (!source_ || !Active()) return false;
    if (prefix.empty()) {
        source_->CancelFindPrefix();
        return false;
    }
    std::vector<int> columns;
    for (const std::string& name : fieldNames) columns.push_back(FieldByName(name).Index());
    return source_->StartFindPrefix(columns, prefix);
}

// Three outcomes must be kept apart: an empty optional for no answer to give, 0 for a finished
// search without a match, and otherwise the 1-based record number.
std::optional<int> TDataSet::TakeLocatedPrefix(bool wait) {
    if (!source_ || !Active()) return std::nullopt;
    const std::optional<int> found = source_->TakeFoundPrefix(wait);
    if (!found) return found;
    return *found < 0 ? 0 : *found + 1;
}

void TDataSet::CancelLocatePrefix() {
    if (source_) source_->CancelFindPrefix();
}

// Lets fn read the fields of another row without moving the cursor: while it runs, ActiveCell and
// GetOldFieldValue use readAt_ in place of current_. No observer is notified.
void TDataSet::ReadAt(int recNo, const std::function<void()>& fn) const {
    if (recNo < 1 || recNo > StoredCount())
        throw EDatabaseError(Qualified(Name) + "Registro " + std::to_string(recNo) + " fora do intervalo");
    // Restores the previous row even when fn raises (and allows nesting).
    struct Restore {
        int& slot;
        int saved;
        ~Restore() { slot = saved; }
    } restore{readAt_, readAt_};
    readAt_ = recNo - 1;
    fn();
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode() {
    // Ends a pending edit before anything moves. Controls first write what they hold, as that may
    // be what sets modified_; then a changed record is posted and an untouched one is cancelled.
    CheckActive();
    if (!Editing()) return;
    UpdateRecord();
    if (!Editing()) return;  // a control's write ended the edit itself
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::UpdateRecord() {
    if (!Editing()) throw EDatabaseError(kNotEditing);
    // The list is copied because a callback may add or remove observers. The check in the loop
    // skips those removed meanwhile, which may no longer exist. The other notifying loops do the
    // same.
    const auto observers = observers_;
    for (DataSetObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        observer->UpdateRecord(*this);
    }
}

void TDataSet::Insert() { DoInsert(false); }
void TDataSet::Append() { DoInsert(true); }

void TDataSet::DoInsert(bool append) {
    CheckBrowseMode();
    CheckActive();  // an after-post handler may have closed the dataset
    CheckCanModify();
    Fire(BeforeInsert, *this);
    // The handler may have changed anything; start again from what is there.
    CheckActive();
    if (Editing()) return;

    // A plain insert goes before the current row: with current_ at 2 the new row takes index 2 and
    // the old one moves to 3. An append, or an insert without a current row, goes after the last
    // one.
    insertAt_ = append || current_ < 0 ? static_cast<int>(rows_.size()) : current_;
    buffer_ = BlankRow();
    // The state changes before OnNewRecord runs, since SetFieldValue refuses to write outside an
    // edit and the handler is there to fill in defaults.
    SetState(TDataSetState::dsInsert);
    if (OnNewRecord) {
        try {
            OnNewRecord(*this);
        } catch (...) {
            if (state_ == TDataSetState::dsInsert) {
                DropPendingEdit();
                NotifyDataChanged(nullptr);
            }
            throw;
        }
    }
    // The handler may have posted or cancelled the record, in which case there is no insert left
    // to announce.
    if (state_ != TDataSetState::dsInsert) return;
    // Defaults set by the handler do not count as a change, so a new record that nobody touches is
    // cancelled by CheckBrowseMode and not posted.
    modified_ = false;
    NotifyDataChanged(nullptr);
    Fire(AfterInsert, *this);
}

void TDataSet::Edit() {
    if (Editing()) return;
    CheckActive();
    if (StoredCount() == 0) {
        // There is no row to edit in an empty dataset, so editing starts a new one, with the
        // insert events in place of the edit events.
        Insert();
        return;
    }
    CheckCanModify();
    Fire(BeforeEdit, *this);
    // The handler may have emptied, reloaded or moved the dataset.
    if (!Active() || Editing() || rows_.empty() || current_ < 0) return;

    // The buffer is a full copy; the stored row stays untouched until Post. That is what lets
    // Cancel simply drop the buffer, and lets the old value be read from the row during the edit.
    buffer_ = ValuesOf(rows_[current_]);
    modified_ = false;
    SetState(TDataSetState::dsEdit);
    NotifyDataChanged(nullptr);
    Fire(AfterEdit, *this);
}

void TDataSet::Post() {
    UpdateRecord();  // raises when not editing
    if (!Editing()) return;
    const TDataSetState state = state_;
    // Nothing has been changed yet, so a handler that raises stops the post and leaves the edit
    // pending for the user to correct.
    Fire(BeforePost, *this);
    if (state_ != state) return;  // the handler ended or replaced the edit

    rowsAsLoaded_ = false;
    if (state_ == TDataSetState::dsInsert) {
        // The position was chosen when the insert began and is limited again to the rows present
        // now.
        const int at = std::clamp(insertAt_, 0, static_cast<int>(rows_.size()));
        StoredRow row{nextId_++, std::move(buffer_)};
        rows_.insert(rows_.begin() + at, std::move(row));
        current_ = at;
        LogPost(rows_[at], nullptr);
    } else {
        StoredRow& row = rows_[current_];
        // The original values are taken before the row is overwritten, as the log needs them for
        // the old side of a modification.
        Row original = ValuesOf(row);
        row.values = std::move(buffer_);
        row.loaded = nullptr;   // the packet it was read from stays as it was
        LogPost(row, &original);
    }
    buffer_.clear();
    insertAt_ = -1;
    bof_ = eof_ = false;
    SetState(TDataSetState::dsBrowse);
    // By now the row is stored, the buffer is empty and the state is browse, so observers and the
    // AfterPost handler see a finished record and may start another edit.
    NotifyDataChanged(nullptr);
    Fire(AfterPost, *this);
}

void TDataSet::Cancel() {
    if (!Editing()) return;
    Fire(BeforeCancel, *this);
    if (!Editing()) return;
    DropPendingEdit();
    NotifyDataChanged(nullptr);
    Fire(AfterCancel, *this);
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not among the stored rows, so deleting it only means dropping the
    // buffer, with the cancel events.
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (StoredCount() == 0) throw EDatabaseError(Qualified(Name) + "Operação não permitida em um dataset vazio");
    CheckCanModify();
    // The row is remembered by id, not by index, because the handler may move, add or remove rows.
    // After a reload each row has a new id, so the search fails and nothing is deleted.
    const std::uint64_t id = rows_[current_].id;
    Fire(BeforeDelete, *this);
    const int index = IndexOfRow(id);
    if (index < 0 || state_ == TDataSetState::dsInsert) return;  // the handler removed or replaced it

    // Logged before the erase, since the log entry takes its values from the row.
    LogDelete(rows_[index]);
    rows_.erase(rows_.begin() + index);
    rowsAsLoaded_ = false;
    // The cursor stays at the same index, now the next row; after the last row it steps back. Of 5
    // rows, deleting index 1 leaves 1, deleting index 4 leaves 3, and deleting the only row leaves
    // -1.
    current_ = rows_.empty() ? -1 : std::min(index, static_cast<int>(rows_.size()) - 1);
    bof_ = eof_ = rows_.empty();
    if (state_ == TDataSetState::dsEdit) buffer_.clear();
    SetState(TDataSetState::dsBrowse);
    NotifyDataChanged(nullptr);
    Fire(AfterDelete, *this);
}

void TDataSet::DropPendingEdit() {
    buffer_.clear();
    insertAt_ = -1;
    if (Editing()) SetState(TDataSetState::dsBrowse);
}

// ----------------------------------------------------------- field values

const Variant* TDataSet::ActiveCell(int field) const {
    if (!Active() || field < 0 || field >= static_cast<int>(fields_.size())) return nullptr;
    const auto inBuffer = [&]() -> const Variant* {
        return field < static_cast<int>(buffer_.size()) ? &buffer_[static_cast<size_t>(field)] : nullptr;
    };
    // A row chosen by ReadAt comes first. If it is the one being edited, the buffer is read so
    // that unsaved input shows. During an insert the numbers still refer to stored rows, as the
    // new one has no place among them yet.
    if (readAt_ >= 0 && readAt_ < StoredCount()) {
        if (state_ == TDataSetState::dsEdit && readAt_ == current_) return inBuffer();
        return StoredCell(readAt_, field);
    }
    if (Editing()) return inBuffer();
    if (current_ < 0 || current_ >= StoredCount()) return nullptr;
    return StoredCell(current_, field);
}

Variant TDataSet::GetFieldValue(int index) const {
    const Variant* value = ActiveCell(index);
    return value ? *value : Variant::Null();
}

// Gives the value from before the logged changes. A new or inserted record has none and reads
// Null; a modified row gives the original kept in the log; an unlogged row gives its stored value,
// which an edit in progress has not altered.
Variant TDataSet::GetOldFieldValue(int index) const {
    if (!Active() || index < 0 || index >= static_cast<int>(fields_.size())) return Variant::Null();
    int rowIndex = current_;
    if (readAt_ >= 0) {
        rowIndex = readAt_;
    } else if (state_ == TDataSetState::dsInsert) {
        return Variant::Null();
    }
    if (rowIndex < 0 || rowIndex >= StoredCount()) return Variant::Null();
    if (source_) {
        const Variant* value = StoredCell(rowIndex, index);
        return value ? *value : Variant::Null();
    }
    const StoredRow& row = rows_[rowIndex];
    if (const LogEntry* entry = FindLogEntry(row.id)) {
        if (entry->kind == LogKind::Inserted) return Variant::Null();
        return entry->original[index];
    }
    return Cell(row, index);
}

// Brings a value to the form the field stores: Null, a number, or text cut to the field size.
// IsStored has to accept just what this would leave as it is, so the two must be changed together.
Variant TDataSet::Normalize(const TField& field, const Variant& value) const {
    if (value.IsNullOrUnassigned()) return Variant::Null();
    if (field.DataType() == FieldType::Float) {
        if (value.kind() == Variant::Kind::String) {
            const std::string& text = value.AsString();
            if (text::Trim(text).empty()) return Variant::Null();
            return Variant(StrToFloat(text));
        }
        return Variant(value.AsFloat());
    }
    std::string text = value.AsString();
    // A text of no more bytes than the size in characters fits: only longer
    // ones need counting.
    const size_t size = field.Size() > 0 ? static_cast<size_t>(field.Size()) : 0;
    // The size counts characters, not bytes. With size 4, "ação" takes 6 bytes in UTF-8 but has 4
    // characters and is kept whole; with size 3 it becomes "açã".
    if (size > 0 && text.size() > size && text::Length(text) > size) return Variant(text::Left(text, size));
    return Variant(std::move(text));
}

// Tells whether a packet value can be read in place, without Normalize. SetData asks this for each
// field of each row before it shares a packet.
bool TDataSet::IsStored(const TField& field, const Variant& value) {
    switch (value.kind()) {
        case Variant::Kind::Null: return true;
        case Variant::Kind::Float: return field.DataType() == FieldType::Float;
        case Variant::Kind::String: {
            if (field.DataType() != FieldType::String) return false;
            const std::string& text = *value.IfString();
            const size_t size = field.Size() > 0 ? static_cast<size_t>(field.Size()) : 0;
            return size == 0 || text.size() <= size || text::Length(text) <= size;
        }
        default: return false;   // unassigned reads as Null, other kinds convert
    }
}

void TDataSet::SetFieldValue(int index, const Variant& value) {
    if (!Editing()) throw EDatabaseError(kNotEditing);
    if (index < 0 || index >= static_cast<int>(fields_.size()))
        throw EDatabaseError(Qualified(Name) + "Campo inexistente");
    TField& field = *fields_[index];
    // A value that cannot be converted raises here, before modified_ is set or anyone is notified,
    // so the buffer keeps its previous value.
    buffer_[index] = Normalize(field, value);
    modified_ = true;
    NotifyDataChanged(&field);
}

Row TDataSet::BlankRow() const { return Row(fields_.size(), Variant::Null()); }

// ----------------------------------------------------------- change log

int TDataSet::IndexOfRow(std::uint64_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
}

TDataSet::LogEntry* TDataSet::FindLogEntry(std::uint64_t id) {
    for (auto& entry : log_)
        if (entry.id == id) return &entry;
    return nullptr;
}

const TDataSet::LogEntry* TDataSet::FindLogEntry(std::uint64_t id) const {
    for (const auto& entry : log_)
        if (entry.id == id) return &entry;
    return nullptr;
}

// Keeps one entry per row however often it is posted. A row changed from A to B and then to C logs
// A as original and C as current; an inserted row edited later is still one insert, with the
// latest values.
void TDataSet::LogPost(const StoredRow& row, Row* original) {
    if (LogEntry* entry = FindLogEntry(row.id)) {
        // An inserted row stays an insert; a modified row keeps its original.
        entry->current = row.values;
        return;
    }
    LogEntry entry;
    entry.id = row.id;
    entry.current = row.values;
    if (original) {
        entry.kind = LogKind::Modified;
        entry.original = std::move(*original);
    } else {
        entry.kind = LogKind::Inserted;
    }
    log_.push_back(std::move(entry));
}

// Folds a deletion into what the log already says of the row. An untouched row gets a new entry
// with its stored values as the original.
void TDataSet::LogDelete(const StoredRow& row) {
    auto it = std::find_if(log_.begin(), log_.end(), [&](const LogEntry& e) { return e.id == row.id; });
    if (it == log_.end()) {
        log_.push_back(LogEntry{row.id, LogKind::Deleted, ValuesOf(row), {}});
    } else if (it->kind == LogKind::Inserted) {
        log_.erase(it);  // never sent: nothing to tell the server
    } else {
        it->kind = LogKind::Deleted;  // the original values stay
        it->current.clear();
    }
}

int TDataSet::ChangeCount() const { return static_cast<int>(log_.size()); }

void TDataSet::ClearChangeLog() { log_.clear(); }

// Gives the dataset a new set of rows and opens it if it was closed. Ids continue from nextId_ and
// do not restart, so an id noted before the reload cannot match a new row.
void TDataSet::ReplaceRows(std::vector<Row> rows) {
    DropPendingEdit();
    source_.reset();
    sourceCount_ = 0;
    rows_.clear();
    rows_.reserve(rows.size());
    for (auto& values : rows) rows_.push_back(StoredRow{nextId_++, std::move(values)});
    loaded_.reset();
    loadedColumns_.clear();
    rowsAsLoaded_ = false;
    Reloaded();
}

void TDataSet::ShareRows(std::shared_ptr<const DataPacket> packet, std::vector<int> columns) {
    DropPendingEdit();
    source_.reset();
    sourceCount_ = 0;
    // The packet is held here before the rows that read the previous one
    // go: it may be that same packet.
    rows_.clear();
    rows_.reserve(packet->rows.size());
    // Each row only points into the packet, with its own values left empty. The pointers hold
    // because loaded_ keeps that same packet alive and its rows are const.
    for (const Row& row : packet->rows) rows_.push_back(StoredRow{nextId_++, {}, &row});
    loaded_ = std::move(packet);
    loadedColumns_ = std::move(columns);
    rowsAsLoaded_ = true;
    Reloaded();
}

std::vector<Row> TDataSet::HeldRows() const {
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    for (const StoredRow& row : rows_) rows.push_back(ValuesOf(row));
    return rows;
}

// Gives the packet back only if it still describes this dataset exactly: no post or delete since
// loading, the same field definitions, and the columns in the same order. A mapping of {1, 0} is
// enough to refuse it.
std::shared_ptr<const DataPacket> TDataSet::PacketAsLoaded() const {
    if (!rowsAsLoaded_ || !loaded_ || loaded_->fields.size() != fields_.size()) return nullptr;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (loadedColumns_[i] != static_cast<int>(i) || !(fields_[i]->Def() == loaded_->fields[i])) return nullptr;
    return loaded_;
}

void TDataSet::Reloaded() {
    // Loaded rows are the new starting point: old log entries refer to ids that are gone.
    log_.clear();
    current_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    SetState(TDataSetState::dsBrowse);
    NotifyDataChanged(nullptr);
}

void TDataSet::OpenSource(std::unique_ptr<TRowSource> source) {
    if (!source) throw EDatabaseError(Qualified(Name) + "fonte de registros ausente");
    // The count is asked for first, so that a source that raises here leaves the current contents
    // in place.
    const int count = source->Count();
    ReplaceRows({});
    source_ = std::move(source);
    sourceCount_ = count;
    current_ = count > 0 ? 0 : -1;
    eof_ = count == 0;
    NotifyDataChanged(nullptr);
}

// Takes over the source's corrected count and keeps the cursor on its record: Map turns the old
// index into the new one. If that gives 120 and only 100 rows remain, the cursor goes to 99. An
// empty result means nothing changed.
std::optional<TRowSource::Change> TDataSet::SettleSource(bool wait) {
    if (!source_ || !Active()) return std::nullopt;
    std::optional<TRowSource::Change> change = source_->Settle(wait);
    if (!change) return change;
    sourceCount_ = change->count;
    if (current_ >= 0) current_ = sourceCount_ == 0 ? -1 : std::clamp(change->Map(current_), 0, sourceCount_ - 1);
    eof_ = eof_ || sourceCount_ == 0;
    NotifyDataChanged(nullptr);
    return change;
}

// ---------------------------------------------------------- observers

void TDataSet::SetState(TDataSetState state) {
    if (state == state_) return;
    state_ = state;
    // Leaving an edit always clears the modified mark, so the next one starts clean. Observers are
    // called after this and see the new state.
    if (state == TDataSetState::dsBrowse || state == TDataSetState::dsInactive) modified_ = false;
    const auto observers = observers_;
    for (DataSetObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        observer->StateChanged(*this);
    }
}

// Null stands for the whole record or row set; a field is passed when just that field was written.
void TDataSet::NotifyDataChanged(TField* field) {
    const auto observers = observers_;
    for (DataSetObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        observer->DataChanged(*this, field);
    }
}

// Null and repeated observers are ignored, so each is notified once. The list does not own them:
// an observer has to be removed before it is destroyed.
void TDataSet::AddObserver(DataSetObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TDataSet::RemoveObserver(DataSetObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Asks the observers in the order they were added and stops at the first that takes the focus.
// False means that none did.
bool TDataSet::FocusField(TField& field) {
    const auto observers = observers_;
    for (DataSetObserver* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        if (observer->FocusField(*this, field)) return true;
    }
    return false;
}

// ------------------------------------------------------ TClientDataSet

void TClientDataSet::CreateDataSet() {
    if (Active()) throw EDatabaseError(Qualified(Name) + "Operação não permitida em um dataset aberto");
    ReplaceRows({});
}

// Clears the log along with the rows, so the removed rows do not appear as deletions in Delta.
void TClientDataSet::EmptyDataSet() {
    if (!Active()) throw EDatabaseError(Qualified(Name) + "Operação não permitida em um dataset fechado");
    ReplaceRows({});
}

// Holds posted rows only: a pending edit is missing until Post. A closed dataset gives Null, and
// SetData closes the dataset again when given that Null.
Variant TClientDataSet::Data() const {
    if (!Active()) return Variant::Null();
    // Rows still as a packet brought them are that packet: it is shared, not copied.
    if (std::shared_ptr<const DataPacket> loaded = PacketAsLoaded()) return Variant::FromSharedPacket(std::move(loaded));
    DataPacket packet;
    packet.fields = FieldDefs();
    packet.rows = HeldRows();
    return Variant::FromPacket(std::move(packet));
}

void TClientDataSet::SetData(const Variant& data) {
    if (data.IsNullOrUnassigned()) {
        Close();
        return;
    }
    if (!data.IsPacket()) throw EDatabaseError(Qualified(Name) + "o valor dado não é um pacote de dados");
    const DataPacket& packet = data.AsPacket();

    // Every row must have one value per packet field. The column lookups further on index the rows
    // without checking and depend on this.
    for (const Row& row : packet.rows)
        if (row.size() != packet.fields.size())
            throw EDatabaseError(Qualified(Name) + "pacote de dados inválido (linha com " + std::to_string(row.size()) +
                                 " valores para " + std::to_string(packet.fields.size()) + " campos)");

    if (Fields().empty()) {
        // No persistent fields: the packet defines them.
        Close();
        for (const FieldDef& def : packet.fields) {
            TField& field = def.type == FieldType::Float ? static_cast<TField&>(AddFloatField(def.name))
                                                         : static_cast<TField&>(AddStringField(def.name, def.size));
            field.ProviderFlags = def.flags;
            field.Key = def.key;
            field.Origin = def.origin;
        }
    }

    // Bind and convert everything before touching the dataset, so that a bad
    // packet leaves it as it was.
    std::vector<int> source;
    source.reserve(Fields().size());
    // Fields are matched by name, so the packet's column order is free and extra columns are
    // ignored. A field the packet lacks is an error.
    for (const auto& field : Fields()) {
        const int index = packet.FieldIndex(field->FieldName());
        if (index < 0)
            throw EDatabaseError(Qualified(Name) + "Campo '" + field->FieldName() +
                                 "' não encontrado no pacote de dados");
        source.push_back(index);
    }
    // Values already as the fields store them (a server's packet of the
    // same layout) are read in place; otherwise each row is converted.
    const auto stored = [&](const Row& in) {
        for (size_t i = 0; i < Fields().size(); ++i)
            if (!IsStored(*Fields()[i], in[static_cast<size_t>(source[i])])) return false;
        return true;
    };
    // All or nothing: a single value that does not fit, such as a number for a string field, sends
    // the entire packet through conversion.
    if (std::all_of(packet.rows.begin(), packet.rows.end(), stored)) {
        ShareRows(data.SharedPacket(), std::move(source));
        return;
    }
    std::vector<Row> rows;
    rows.reserve(packet.rows.size());
    for (const Row& in : packet.rows) {
        Row out;
        out.reserve(Fields().size());
        // A conversion that raises does so while the new rows are still a local list, so the
        // dataset's rows are not yet replaced.
        for (size_t i = 0; i < Fields().size(); ++i) out.push_back(Normalize(*Fields()[i], in[source[i]]));
        rows.push_back(std::move(out));
    }
    ReplaceRows(std::move(rows));
}

// Lists changes in the order the rows were first changed, one per row. An insert has only new
// values, a deletion only old ones, a modification both. The log itself is kept until
// MergeChangeLog.
Variant TClientDataSet::Delta() const {
    DeltaPacket delta;
    delta.fields = FieldDefs();
    for (const LogEntry& entry : Log()) {
        Change change;
        switch (entry.kind) {
            case LogKind::Inserted:
                change.op = ChangeOp::Insert;
                change.newValues = entry.current;
                break;
            case LogKind::Modified:
                change.op = ChangeOp::Modify;
                change.oldValues = entry.original;
                change.newValues = entry.current;
                break;
            case LogKind::Deleted:
                change.op = ChangeOp::Delete;
                change.oldValues = entry.original;
                break;
        }
        delta.changes.push_back(std::move(change));
    }
    return Variant::FromDelta(std::move(delta));
}

// The rows already hold the current values, so accepting the changes means only forgetting the
// log. From then on OldValue gives the stored value.
void TClientDataSet::MergeChangeLog() { ClearChangeLog(); }

}  // namespace plat

#pragma once
// In-memory datasets with persistent fields, states, events and a change log,
// behaving as the desktop class library's datasets do:
// - Edit on an open empty dataset inserts instead (only the insert events fire).
// - Post flushes the data-aware controls (UpdateRecord), then BeforePost, then
//   stores, returns to browse and fires AfterPost. A before-event that raises
//   stops the operation and the dataset stays in the state it was in, with
//   the typed values.
// - Delete in insert state cancels; no delete events fire.
// - ChangeCount counts rows: an inserted row edited again stays one insert; a
//   row inserted and deleted before it was sent leaves the change log.
// - A closed dataset counts as empty; its fields read as empty/Null.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "variant.h"

namespace plat {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

const char* StateName(TDataSetState state);  // "inactive", "browse", "edit", "insert"

class TDataSet;

class TField {
public:
    using GetTextHandler = std::function<void(TField& sender, std::string& text, bool displayText)>;
    using SetTextHandler = std::function<void(TField& sender, const std::string& text)>;

    TField(TDataSet& dataSet, FieldType type, std::string name, int size);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    int Size() const { return size_; }
    TDataSet& DataSet() const { return dataSet_; }
    int Index() const;  // position in the dataset's field list

    // Settings
    std::string DisplayLabel;   // empty: the field name is the label
    int DisplayWidth = 0;       // characters; 0: from the size
    bool Visible = true;
    std::string EditMask;
    std::optional<unsigned> ProviderFlags;  // nullopt: default flags
    bool Key = false;
    std::string Origin;
    bool Secret = false;        // a password column: traces never print its value
    GetTextHandler OnGetText;
    SetTextHandler OnSetText;

    std::string Label() const { return DisplayLabel.empty() ? name_ : DisplayLabel; }
    int EffectiveDisplayWidth() const;
    FieldDef Def() const;

    // Value of the active record (the edit buffer while editing or inserting).
    // Reading a field of a closed dataset or of an empty one gives Null.
    Variant Value() const;
    void SetValue(const Variant& value);  // needs edit or insert; strings are cut to Size
    Variant OldValue() const;             // as loaded; Null for an inserted row
    bool IsNull() const;
    void Clear() { SetValue(Variant::Null()); }

    std::string AsString() const;         // Null reads ""; floats via FloatToStr
    void SetAsString(const std::string& value);  // floats: "" -> Null, else StrToFloat
    double AsFloat() const;               // Null reads 0
    void SetAsFloat(double value);

    // Text for editing (OnGetText with displayText false) and for display
    // (displayText true); without a handler both are AsString.
    std::string Text() const;
    std::string DisplayText() const;
    // Text entered by the operator: OnSetText when set, else SetAsString.
    void SetText(const std::string& text);

    // Moves the input focus to a control that shows this field (through the
    // dataset's data sources).
    void FocusControl();

private:
    TDataSet& dataSet_;
    FieldType type_;
    std::string name_;
    int size_;
};

class TStringField : public TField {
public:
    TStringField(TDataSet& ds, std::string name, int size) : TField(ds, FieldType::String, std::move(name), size) {}
};

class TFloatField : public TField {
public:
    TFloatField(TDataSet& ds, std::string name) : TField(ds, FieldType::Float, std::move(name), 0) {}
};

// What a data source hears of its dataset.
class DataSetObserver {
public:
    virtual ~DataSetObserver() = default;
    virtual void StateChanged(TDataSet&) {}
    virtual void DataChanged(TDataSet&, TField* /*field, or nullptr for the whole record*/) {}
    virtual void UpdateRecord(TDataSet&) {}                   // write control texts into fields
    virtual bool FocusField(TDataSet&, TField&) { return false; }  // true when a control took focus
    // The dataset is being destroyed: forget it (no events, no calls back).
    virtual void DataSetDestroyed(TDataSet&) {}
};

enum LocateOption : unsigned { loCaseInsensitive = 1u, loPartialKey = 2u };

// Rows served on demand, for a read-only dataset over more rows than it
// should hold: the dataset asks for a row only when a field of it is read.
//
// A source may start with estimates: a Count() and positions of rows that are
// close to the truth but not exact, while it works out the exact figures off
// the operator's path. Its figures change only when the dataset settles it
// (TDataSet::SettleSource), never while rows are read, so that a view and a
// pick always agree on which row stands where.
class TRowSource {
public:
    // Rows that moved when the estimates gave way to exact figures.
    struct Move {
        int first = 0, last = 0;   // old positions (0-based), both included
        int by = 0;                // added to each
    };
    struct Change {
        int count = 0;             // the new Count()
        std::vector<Move> moves;   // the first that holds a position applies
        // Where the row that stood at an old position stands now.
        int Map(int position) const {
            for (const Move& move : moves)
                if (position >= move.first && position <= move.last) return position + move.by;
            return position;
        }
    };

    virtual ~TRowSource() = default;
    virtual int Count() = 0;
    // Count() and every position given so far are exact.
    virtual bool Exact() { return true; }
    // Settle(false) would take exact figures now.
    virtual bool ExactReady() { return false; }
    // Takes the exact figures when they are ready (waits for them when wait
    // is true): nullopt when nothing changed.
    virtual std::optional<Change> Settle(bool /*wait*/) { return std::nullopt; }
    // The values of row index (0-based, below Count()), in field order. The
    // reference stays valid until the next call.
    virtual const Row& At(int index) = 0;
    // The first row (0-based) whose value in column starts with prefix
    // (letter case ignored), -1 when none; nullopt when the source cannot
    // tell quicker than reading every row.
    virtual std::optional<int> FindPrefix(int /*column*/, const std::string& /*prefix*/) { return std::nullopt; }
    // FindPrefix over several columns at once (the first row, in list order,
    // whose value in any of them starts with prefix), looked for off the
    // caller's thread, for the columns that only a read of every row can
    // answer. False when the source cannot (FindPrefix answers then). Starting
    // another search, or cancelling, drops the one under way: its answer is
    // never given. Ending the source stops it and waits for it.
    virtual bool StartFindPrefix(const std::vector<int>& /*columns*/, const std::string& /*prefix*/) { return false; }
    // The answer of the search started last, once it is found (waiting for it
    // when wait is true), once: the row (0-based), -1 when none matches;
    // nullopt while it is looked for, or when no search is under way.
    virtual std::optional<int> TakeFoundPrefix(bool /*wait*/) { return std::nullopt; }
    virtual void CancelFindPrefix() {}
};

class TDataSet {
public:
    using Event = std::function<void(TDataSet&)>;

    explicit TDataSet(std::string name);
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    std::string Name;
    bool ReadOnly = false;

    // Persistent fields, defined before the dataset is opened.
    TStringField& AddStringField(const std::string& name, int size);
    TFloatField& AddFloatField(const std::string& name);
    TField* FindField(const std::string& name) const;   // case-insensitive
    TField& FieldByName(const std::string& name) const; // raises EDatabaseError
    const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
    std::vector<FieldDef> FieldDefs() const;

    // State
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    bool Editing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }
    void Open();    // opens with no rows (or keeps the rows it holds)
    void Close();   // drops rows, the change log and any pending edit
    // Loads rows as read from a source (no change log); browse on row 1.
    void LoadRows(std::vector<Row> rows) { ReplaceRows(std::move(rows)); }
    // Opens over rows read on demand: browse on row 1, nothing held but what
    // the source keeps. The dataset cannot be modified while it reads from a
    // source; Close, LoadRows and SetData end the source.
    void OpenSource(std::unique_ptr<TRowSource> source);
    bool HasRowSource() const { return source_ != nullptr; }
    // The record count and positions are exact (always, without a source
    // that estimates them).
    bool RecordCountExact() const { return !source_ || source_->Exact(); }
    // SettleSource(false) would change the count now (a view prepares for it).
    bool ExactCountReady() const { return source_ && Active() && !source_->Exact() && source_->ExactReady(); }
    // Takes a source's exact figures when they are ready (or waits for them):
    // the record count, and the current record kept on the row it was on.
    // Observers hear of it as a change of the whole record. Returns how
    // positions moved, for views that keep their own (nullopt: none did).
    std::optional<TRowSource::Change> SettleSource(bool wait);

    // Rows and navigation
    bool IsEmpty() const;       // a closed dataset is empty
    int RecordCount() const;    // 0 when closed
    int RecNo() const;          // 1-based; 0 when empty or closed
    void SetRecNo(int recNo);   // posts a pending edit first (CheckBrowseMode)
    bool Eof() const;
    bool Bof() const;
    void First();
    void Next();
    void Prior();
    void Last();
    // The first row whose field holds the value; with several fields
    // ("A;B"), the value is an array of theirs, in that order. Moves there;
    // stays where it was when no row matches.
    bool Locate(const std::string& fieldNames, const Variant& values, unsigned options = 0);
    // The first row (1-based) whose value of the field starts with prefix,
    // letter case ignored; 0 when none does or the prefix is empty. Moves
    // nothing: for type-to-search in lists. A row source may answer it
    // without reading the rows.
    int LocatePrefix(const std::string& fieldName, const std::string& prefix) const;
    // LocatePrefix over several fields (the first row that matches in any),
    // looked for off the caller's thread where the row source can
    // (TRowSource::StartFindPrefix): true when it was started; false when
    // LocatePrefix must answer (no source, or one that cannot, or an empty
    // prefix). A search started, cancelled, or the dataset closed drops the
    // one under way.
    bool StartLocatePrefix(const std::vector<std::string>& fieldNames, const std::string& prefix);
    // The answer of the search started last, once (waiting for it when wait
    // is true): the record (1-based), 0 when none matches; nullopt while it
    // is looked for, or when none is under way.
    std::optional<int> TakeLocatedPrefix(bool wait);
    void CancelLocatePrefix();
    // Runs fn with row recNo (1-based) as the record the fields read, then
    // puts the current record back: no events, no post, no state change. For
    // drawing other rows of a grid and for lists. The current row, while
    // editing, reads its edit buffer as usual.
    void ReadAt(int recNo, const std::function<void()>& fn) const;

    // Editing
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();     // posts a modified edit, cancels an unmodified one
    void UpdateRecord();        // asks the data-aware controls to write their texts
    bool Modified() const { return modified_; }

    // Change log (since the last load)
    int ChangeCount() const;

    // Events
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
    Event BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, OnNewRecord;

    void AddObserver(DataSetObserver* observer);
    void RemoveObserver(DataSetObserver* observer);
    bool FocusField(TField& field);

    // While inserting: the 1-based position the new row takes among the rows
    // (RecordCount() + 1 for an append); 0 otherwise. RecordCount() does not
    // count the row being inserted until it is posted.
    int InsertRecNo() const;

    // For TField.
    Variant GetFieldValue(int index) const;
    Variant GetOldFieldValue(int index) const;
    void SetFieldValue(int index, const Variant& value);

protected:
    // A row held by the dataset: its own values, or a row of the packet it
    // was loaded from, read in place until it changes.
    struct StoredRow {
        std::uint64_t id = 0;
        Row values;                    // own values, in field order
        const Row* loaded = nullptr;   // else: a row of loaded_, in the packet's column order
    };
    enum class LogKind { Inserted, Modified, Deleted };
    struct LogEntry {
        std::uint64_t id = 0;
        LogKind kind = LogKind::Inserted;
        Row original;   // Modified and Deleted
        Row current;    // Inserted and Modified (kept in order for the delta)
    };

    void SetState(TDataSetState state);
    void NotifyDataChanged(TField* field);
    void ReplaceRows(std::vector<Row> rows);  // load: no change log, browse on row 1
    // A load that reads the packet's rows in place instead of copying them:
    // field i reads column columns[i]. Every value must already be as the
    // field stores it (IsStored). The packet is shared, and never written:
    // a row posted or deleted afterwards leaves it as it is.
    void ShareRows(std::shared_ptr<const DataPacket> packet, std::vector<int> columns);
    void ClearChangeLog();
    // The rows held, in field order (copies).
    std::vector<Row> HeldRows() const;
    // The packet the rows were loaded from, while they are still all there,
    // unchanged and in its order, and the packet's fields are the dataset's
    // own: what Data() would build. Null otherwise.
    std::shared_ptr<const DataPacket> PacketAsLoaded() const;
    const std::vector<LogEntry>& Log() const { return log_; }
    Row BlankRow() const;
    // The value as the field stores it: strings cut to Size, numbers as
    // floats, unassigned as Null. Raises EConvertError for a wrong kind.
    Variant Normalize(const TField& field, const Variant& value) const;
    // Whether Normalize would give the value back as it is.
    static bool IsStored(const TField& field, const Variant& value);

private:
    void DoInsert(bool append);
    void LogPost(const StoredRow& row, Row* original);   // takes *original
    void LogDelete(const StoredRow& row);
    void Reloaded();                      // after the rows were replaced: browse on row 1
    void CheckActive() const;
    void CheckCanModify() const;
    void DropPendingEdit();               // no events; state browse
    int IndexOfRow(std::uint64_t id) const;
    LogEntry* FindLogEntry(std::uint64_t id);
    const LogEntry* FindLogEntry(std::uint64_t id) const;
    const Variant* ActiveCell(int field) const;   // the value the field reads, nullptr for none
    int StoredCount() const;              // rows held, or served by the source
    // Value of a field in row index of the rows held or served; nullptr
    // when a source's row is short of it.
    const Variant* StoredCell(int index, int field) const;
    const Variant& Cell(const StoredRow& row, int field) const {
        return row.loaded ? (*row.loaded)[static_cast<size_t>(loadedColumns_[static_cast<size_t>(field)])]
                          : row.values[static_cast<size_t>(field)];
    }
    Row ValuesOf(const StoredRow& row) const;   // in field order
    void MoveTo(int index);               // notifies when the record changes

    std::vector<std::unique_ptr<TField>> fields_;
    // The packet that loaded rows read in place (ShareRows), and for each
    // field the packet column it reads; rows_ point into it while set.
    std::shared_ptr<const DataPacket> loaded_;
    std::vector<int> loadedColumns_;
    bool rowsAsLoaded_ = false;           // rows_ are loaded_'s rows, all, unchanged, in its order
    std::vector<StoredRow> rows_;
    std::unique_ptr<TRowSource> source_;  // replaces rows_ while set
    int sourceCount_ = 0;
    std::vector<LogEntry> log_;
    std::vector<DataSetObserver*> observers_;
    TDataSetState state_ = TDataSetState::dsInactive;
    int current_ = -1;          // index into rows_, -1 when none
    Row buffer_;                // edit/insert buffer
    int insertAt_ = -1;         // row index the insert goes to
    bool modified_ = false;
    bool bof_ = true;
    bool eof_ = true;
    mutable int readAt_ = -1;   // row index ReadAt shows, -1 when none
    std::uint64_t nextId_ = 1;
};

// The client dataset: a dataset whose whole content can be read and replaced
// as one data packet, and whose change log reads as a delta packet.
class TClientDataSet : public TDataSet {
public:
    using TDataSet::TDataSet;

    void CreateDataSet();       // opens a closed dataset empty, with its fields
    void EmptyDataSet();        // removes all rows of an open dataset (no change log)

    // Data: Null when closed. SetData(Null) closes; a packet replaces the rows
    // and leaves the dataset open in browse with no pending changes. The
    // packet's fields bind to the persistent fields by name; a packet that
    // lacks a defined field raises EDatabaseError naming it.
    Variant Data() const;
    void SetData(const Variant& data);

    // The change log as a delta packet (fields of the dataset, changes in log order).
    Variant Delta() const;
    // Takes the changes as applied: the change log is emptied and the rows
    // as posted become the original values.
    void MergeChangeLog();
};

}  // namespace plat

#pragma once
// The shell's general data module: the local database connection that the
// lookups read through, and the read-only query component over it.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/connection.h"
#include "platform/controls.h"
#include "platform/dataset.h"
#include "shell/morvane.h"

// The local database of the settings (database.kind): the SQLite file of
// database.path, which must exist, or the PostgreSQL database of
// database.conninfo. Its schema comes from the server's schema step
// (db/schema.h); statements take named parameters (":P_NAME"), always bound.
std::unique_ptr<db::Connection> OpenSqliteDatabase(const std::string& path);
std::unique_ptr<db::Connection> OpenPostgresDatabase(const std::string& conninfo);

class TdtmDBGeral {
public:
    // The connection, opened on first use from the settings.
    db::Connection& Connection();
    void Close();
    // Tests and other kinds. With its target, a long list may open a second
    // connection of its own to count its rows (see TADOIBQuery).
    void SetConnection(std::unique_ptr<db::Connection> db, std::optional<db::Target> target = std::nullopt);
    // Where the connection reads, when known.
    const std::optional<db::Target>& Target() const { return target_; }
private:
    std::unique_ptr<db::Connection> db_;
    std::optional<db::Target> target_;
};

TdtmDBGeral& dtmDBGeral();

// A statement is run as written, except that a switch parameter compared
// with a literal (":P_T = 'T'") is folded into its truth before the
// statement is prepared, so that a single lookup reads its row through an
// index instead of the whole table (see shell/statement.h).
//
// A statement that ends in "ORDER BY <field>" and returns more than
// PageSize rows is not read at once: the inner dataset then serves its rows
// a page at a time, each page read by its position relative to a nearby
// known value of the order column (WHERE field >= value, or < value read
// backwards), so that scrolling reads only the rows shown and a jump costs
// at most an index walk. Rows that share a value of the order column come in
// the order of the other fields. The list holds at most a few dozen pages.
// Rows that others add or remove while the list is open may shift it; a row
// past the end reads as empty. The order column must be a text column with
// an index for this to be quick.
//
// Nothing the operator waits for counts the whole list. A list of up to
// Paging.CountAtOnce rows is counted as it opens (a count that stops there).
// A longer one opens on its first rows with an estimated record count, from
// how densely the keys of its first and last rows lie in the range of keys
// (KeyScale in localdb.cpp), while a thread with a connection of its own
// counts it, noting the exact position of a key every Paging.Step rows.
// Until the dataset takes that count (TDataSet::SettleSource), a search or
// a jump that lands more than twelve pages from every row whose place is
// known shows the rows at the key it found, at the key's estimated place
// (nearer, it counts those pages); taking the count moves them to their exact
// places (each by a count of at most a step from the noted key below it), and
// every later search and jump counts exactly, at most a step. Without the
// connection's target (a connection set by a test) the list is counted as it
// opens.
//
// A search of other columns, which only a read of every row can answer, may
// run off the caller's thread (TDataSet::StartLocatePrefix): on a worker with
// a connection of its own, made as the counter's is, a step of the order
// column at a time, so that a later search or the list's end stops it within
// one statement. Its answer is the row the search on the list's connection
// gives, placed when the caller takes it.
class TADOIBQuery : public plat::TComponent {
public:
    TADOIBQuery(std::string name, plat::TComponent* owner);
    const char* ClassName() const override { return "TADOIBQuery"; }

    // One statement text per database kind; the default one serves SQLite
    // and PostgreSQL.
    std::string SQL, SQL_ORACLE, SQL_MSSQL, SQL_IB;

    class TParam {
    public:
        std::string Name;
        std::string Value;
        void SetAsString(const std::string& v) { Value = v; }
        const std::string& AsString() const { return Value; }
    };

    // The inner dataset, for data sources. Read-only.
    plat::TDataSet Query;
    plat::TStringField& AddField(const std::string& name, int size);   // a TADOIBStringField

    // Rows read when the query opens; longer results are paged (see above).
    int PageSize = 100;
    struct TPaging {
        int CountAtOnce = 10000;   // lists of up to this many rows are counted as they open
        int Step = 10000;          // rows between the keys whose exact place the count notes
        // Tests: runs on the counting thread before each step.
        std::function<void()> OnCountStep;
        // Tests: runs on the searching thread before each statement of a
        // search of the other columns (TDataSet::StartLocatePrefix).
        std::function<void()> OnSearchStep;
    };
    TPaging Paging;

    TParam& ParamByName(const std::string& name);   // created on first use
    void Open();     // runs the statement of the connection's kind
    void Close();
    bool Active() const { return Query.Active(); }
    bool IsEmpty() const { return Query.IsEmpty(); }
    // The text of a field of the current row; empty when closed or empty.
    std::string FieldText(const std::string& name) const;
    plat::TField& FieldByName(const std::string& name) const { return Query.FieldByName(name); }
    // Type-to-search: the first row (1-based) whose field starts with prefix,
    // letter case ignored; 0 when none. On the order column of a paged list it
    // asks the database (the prefix as typed, in upper and in lower case)
    // instead of reading the rows; while the list's count is an estimate, the
    // row it gives may stand at an estimated place (see above).
    int LocatePrefix(const std::string& field, const std::string& prefix) const {
        return Query.LocatePrefix(field, prefix);
    }

private:
    const std::string& StatementFor(Morvane::DatabaseKind kind) const;
    std::deque<TParam> params_;   // references stay valid as parameters are added
};

#pragma once
// One connection to the database that the client's lookups read and the
// application server writes: a SQLite file, or a PostgreSQL database named
// by a libpq connection text. The same statement text runs on both kinds.
//
// - Statements are kept prepared per connection, by their text: taking one
//   for a text that ran before costs no preparation.
// - Values are always bound, never spliced into the text: "?" placeholders
//   by position, ":NAME" parameters by name (PostgreSQL gets them as "$n").
// - Transactions are scoped objects: committed explicitly, rolled back by
//   the destructor otherwise.
// - Messages never show a password or the connection text itself: a
//   PostgreSQL database is named by host, port and database only.
//
// Failures raise db::Error (or one of its kinds below), a plat::EDatabaseError.
// A connection serves one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/target.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

namespace db {

// A failure: what was being done (empty when the reason says it all) and
// the reason, in the database's own words where it gave some.
class Error : public plat::EDatabaseError {
public:
    explicit Error(const std::string& reason) : Error("", reason) {}
    Error(const std::string& context, const std::string& reason);
    const std::string& Context() const { return context_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string context_, reason_;
};

// Another transaction held or changed the same rows and this one had to
// give up; nothing of it was written, and trying again may succeed.
class TransactionConflict : public Error {
public:
    using Error::Error;
};

// A write that would store a primary key twice.
class DuplicateKey : public Error {
public:
    using Error::Error;
};

// A ":NAME" parameter's text value; the name without the colon.
struct Param {
    std::string name;
    std::string value;
};
// A row read as text; nullopt for SQL NULL.
using Row = std::vector<std::optional<std::string>>;

namespace detail {
class ConnectionBackend;
class StatementBackend;
}  // namespace detail

class Statement;

class Connection {
public:
    // SQLite: the file, created when missing (mode 600), in WAL mode with
    // synchronous=FULL (read back: refused when it does not take), with
    // NVLSTR, LOWER_LATIN1 and the client's letter-case folding (lower)
    // registered.
    // PostgreSQL: UTF-8, a lock timeout of 5 s, the running program's name
    // as application_name; the password file that libpq would read is
    // refused when its group or others may use it (secrets/private_file.h).
    explicit Connection(const Target& target);
    explicit Connection(const std::string& sqlitePath) : Connection(Target{db::Kind::SQLite, sqlitePath}) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    db::Kind Kind() const;
    // Statements without parameters, several at once (schema).
    void Exec(const std::string& sql);
    // A statement for the text (one only); one prepared earlier for the same
    // text and no longer in use is taken again instead of being prepared anew.
    Statement Prepare(const std::string& sql);
    // Runs statements that are bound and not yet stepped; their rows are then
    // read with Step as usual. PostgreSQL takes them in one round trip
    // (pipeline) outside a transaction; SQLite runs each on its first step.
    void RunTogether(const std::vector<Statement*>& statements);
    // Appended to a SELECT inside a transaction, keeps the rows read under
    // `alias` from changing until the transaction ends; empty where the
    // transaction already keeps every other writer out.
    std::string LockRowsClause(const std::string& alias) const;
    // How a commit reaches the disk, as the database reports it now:
    // SQLite "synchronous=FULL, journal_mode=wal",
    // PostgreSQL "fsync=on, synchronous_commit=on, full_page_writes=on".
    std::string Durability();

    // Runs a statement whose ":NAME" parameters take their values from
    // params (see Statement::BindNamed) and reads at most maxRows of its
    // rows, every value as text; columns, when given, receives the names of
    // the result's columns.
    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params = {},
                           std::vector<std::string>* columns = nullptr, std::size_t maxRows = SIZE_MAX);

    detail::ConnectionBackend& Backend() { return *backend_; }

private:
    friend class Statement;
    void GiveBack(const std::string& sql, std::unique_ptr<detail::StatementBackend> statement) noexcept;

    // Idle prepared statements by their text; declared after the backend so
    // that they are finalized first, while its connection is still open.
    std::unique_ptr<detail::ConnectionBackend> backend_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<detail::StatementBackend>>> idle_;
};

// Values are bound as plat::Variant: Null/unassigned as NULL, strings as
// text, numbers as real or integer. Unbound placeholders are NULL.
class Statement {
    friend class Connection;

public:
    Statement(Connection& db, const std::string& sql);
    ~Statement();   // gives the prepared statement back to its connection
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const plat::Variant& value);  // 1-based
    Statement& BindText(int index, std::string_view text);
    Statement& BindAll(const std::vector<plat::Variant>& values);
    // Every parameter of the statement is a ":NAME" one and takes its value
    // from the param of that name (letter case ignored); one that params do
    // not name is refused ("Parâmetro não informado: NAME").
    Statement& BindNamed(const std::vector<Param>& params);
    bool Step();   // true while a row is available
    void Run();    // steps to the end
    int Changes() const;   // rows written by the last run

    int ColumnCount() const;   // known once stepped
    std::string ColumnName(int column) const;
    bool IsNull(int column) const;
    std::string Text(int column) const;
    double Real(int column) const;
    // The column as a value of the field type: Null, a string or a float.
    plat::Variant Value(int column, plat::FieldType type) const;

private:
    Connection* db_ = nullptr;
    std::string sql_;
    std::unique_ptr<detail::StatementBackend> impl_;
};

// SQLite: BEGIN IMMEDIATE, so that writers queue on the busy timeout up front
// instead of failing on a lock upgrade half-way. PostgreSQL: READ COMMITTED,
// with the rows that a change depends on locked as they are checked.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& db_;
    bool done_ = false;
};

// Reads made while it lives go together. SQLite: one read transaction, so
// that they see one state of the file and take its lock once instead of once
// per statement. PostgreSQL: nothing more than usual (each statement reads
// what was committed when it started); a transaction there would cost two
// more round trips to the database for every call.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Connection* db_ = nullptr;   // null where nothing was begun
};

}  // namespace db

#pragma once
// The application server's database layer: one connection to SQLite (a
// file) or PostgreSQL (a libpq connection text), prepared statements with
// "?" placeholders and bound values only, and a transaction guard that rolls
// back unless committed. The same statement text runs on both kinds.
// Failures raise plat::EDatabaseError (or one of the kinds below).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/exceptions.h"
#include "platform/variant.h"

namespace appserver {

enum class DbKind { SQLite, PostgreSQL };

// Where the data live: the database file, or the connection text.
struct DbTarget {
    DbKind kind = DbKind::SQLite;
    std::string location;
};

// Another transaction held or changed the same rows and this one had to
// give up; nothing of it was written, and trying again may succeed.
class TransactionConflict : public plat::EDatabaseError {
public:
    using plat::EDatabaseError::EDatabaseError;
};

// A write that would store a primary key twice.
class DuplicateKey : public plat::EDatabaseError {
public:
    using plat::EDatabaseError::EDatabaseError;
};

namespace detail {
class DatabaseBackend;
class StatementBackend;
}  // namespace detail

class Statement;

class Database {
public:
    explicit Database(const std::string& path);  // a SQLite file, created when missing
    explicit Database(const DbTarget& target);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    DbKind Kind() const;
    // Statements without parameters, several at once (schema).
    void Exec(const std::string& sql);
    // A statement for the text; one prepared earlier for the same text and
    // no longer in use is taken again instead of being prepared anew (the
    // server runs the same few statements all the time).
    Statement Prepare(const std::string& sql);
    // Runs statements that are bound and not yet stepped; their rows are then
    // read with Step as usual. PostgreSQL takes them in one round trip
    // (pipeline); SQLite runs each on its first step anyway.
    void RunTogether(const std::vector<Statement*>& statements);
    // Appended to a SELECT inside a transaction, keeps the rows read under
    // `alias` from changing until the transaction ends; empty where the
    // transaction already keeps every other writer out.
    std::string LockRowsClause(const std::string& alias) const;

    detail::DatabaseBackend& Backend() { return *backend_; }

private:
    friend class Statement;
    void GiveBack(const std::string& sql, std::unique_ptr<detail::StatementBackend> statement) noexcept;

    // Idle prepared statements by their text; declared after the backend so
    // that they are finalized first, while its connection is still open.
    std::unique_ptr<detail::DatabaseBackend> backend_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<detail::StatementBackend>>> idle_;
};

// Values are bound as plat::Variant: Null/unassigned as NULL, strings as
// text, numbers as real or integer. Unbound placeholders are NULL.
class Statement {
    friend class Database;

public:
    Statement(Database& db, const std::string& sql);
    ~Statement();   // gives the prepared statement back to its database
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const plat::Variant& value);  // 1-based
    Statement& BindAll(const std::vector<plat::Variant>& values);
    bool Step();   // true while a row is available
    void Run();    // steps to the end
    int Changes() const;   // rows written by the last run

    int ColumnCount() const;   // known once stepped
    bool IsNull(int column) const;
    std::string Text(int column) const;
    double Real(int column) const;
    // The column as a value of the field type: Null, a string or a float.
    plat::Variant Value(int column, plat::FieldType type) const;

private:
    Database* db_ = nullptr;
    std::string sql_;
    std::unique_ptr<detail::StatementBackend> impl_;
};

// SQLite: BEGIN IMMEDIATE, so that writers queue on the busy timeout up front
// instead of failing on a lock upgrade half-way. PostgreSQL: READ COMMITTED,
// with the rows that a change depends on locked as they are checked.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

// Reads made while it lives go together. SQLite: one read transaction, so
// that they see one state of the file and take its lock once instead of once
// per statement. PostgreSQL: nothing more than usual (each statement reads
// what was committed when it started); a transaction there would cost two
// more round trips to the database for every call.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database* db_ = nullptr;   // null where nothing was begun
};

// "?" placeholders as "$1", "$2", ... in order; question marks inside quoted
// texts, quoted names and comments are left alone. `count` receives how many
// there are.
std::string NumberedPlaceholders(const std::string& sql, int* count = nullptr);

// What a message may say about a target: the file, or host, port and
// database of a connection text; never its password.
std::string DescribeTarget(const DbTarget& target);

}  // namespace appserver

#pragma once
// A thin SQLite layer for the application server: one connection (WAL
// mode, busy timeout, NVLSTR and a Latin-aware lower() registered),
// prepared statements with bound parameters only, and a transaction guard
// that rolls back unless committed. Failures raise plat::EDatabaseError.
#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace appserver {

class Statement;

class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(const std::string& sql);  // statements without parameters (schema)
    Statement Prepare(const std::string& sql);
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Values are bound as plat::Variant: Null/unassigned as NULL, strings as
// text, numbers as real or integer.
class Statement {
public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const plat::Variant& value);  // 1-based
    Statement& BindAll(const std::vector<plat::Variant>& values);
    bool Step();   // true while a row is available
    void Run();    // steps to the end
    int Changes() const;

    int ColumnCount() const;
    bool IsNull(int column) const;
    std::string Text(int column) const;
    double Real(int column) const;
    // The column as a value of the field type: Null, a string or a float.
    plat::Variant Value(int column, plat::FieldType type) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction: writers queue on the busy timeout up
// front instead of failing on a lock upgrade half-way.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace appserver

#pragma once
// What each database kind implements behind appserver::Database.
#include <memory>
#include <string>
#include <vector>

#include "appserver/database.h"

namespace appserver::detail {

class StatementBackend {
public:
    virtual ~StatementBackend() = default;
    virtual void Bind(int index, const plat::Variant& value) = 0;
    virtual bool Step() = 0;
    virtual int Changes() const = 0;
    virtual int ColumnCount() const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual double Real(int column) const = 0;
    // Back to the state of a statement just prepared (no row, no values
    // bound), so that the next use of the same text can take it.
    virtual void Reset() noexcept = 0;
};

class DatabaseBackend {
public:
    virtual ~DatabaseBackend() = default;
    virtual DbKind Kind() const = 0;
    virtual void Exec(const std::string& sql) = 0;
    virtual std::unique_ptr<StatementBackend> Prepare(const std::string& sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    virtual std::string LockRowsClause(const std::string& alias) const = 0;
    // Statements bound and not yet stepped, to be run at once where the
    // database can take them together; by default each runs on its first step.
    virtual void RunTogether(const std::vector<StatementBackend*>&) {}
};

std::unique_ptr<DatabaseBackend> OpenSqlite(const std::string& path);
std::unique_ptr<DatabaseBackend> OpenPostgres(const std::string& conninfo);
// Host, port and database of a connection text, for messages.
std::string DescribeConninfo(const std::string& conninfo);

}  // namespace appserver::detail

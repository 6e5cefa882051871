#pragma once
// What each database kind implements behind db::Connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace db::detail {

class StatementBackend {
public:
    virtual ~StatementBackend() = default;
    virtual int ParameterCount() const = 0;
    // The name of a ":NAME" parameter without its colon; empty for a "?".
    virtual std::string_view ParameterName(int index) const = 0;
    virtual void Bind(int index, const plat::Variant& value) = 0;
    virtual void BindText(int index, std::string_view text) = 0;
    virtual bool Step() = 0;
    virtual int Changes() const = 0;
    virtual int ColumnCount() const = 0;
    virtual std::string ColumnName(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual double Real(int column) const = 0;
    // Back to the state of a statement just prepared (no row, no values
    // bound), so that the next use of the same text can take it.
    virtual void Reset() noexcept = 0;
};

class ConnectionBackend {
public:
    virtual ~ConnectionBackend() = default;
    virtual db::Kind Kind() const = 0;
    virtual void Exec(const std::string& sql) = 0;
    // `kept`: the statement goes back to the connection's idle ones after
    // use; one that will not may be run without keeping anything prepared.
    virtual std::unique_ptr<StatementBackend> Prepare(const std::string& sql, bool kept) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    virtual std::string LockRowsClause(const std::string& alias) const = 0;
    // Statements bound and not yet stepped, to be run at once where the
    // database can take them together; by default each runs on its first step.
    virtual void RunTogether(const std::vector<StatementBackend*>&) {}
    // How a commit reaches the disk, as the database reports it now (for the
    // server's log at its start): "synchronous=FULL, journal_mode=wal".
    virtual std::string Durability() = 0;
    // SQLite: this connection's commits no longer checkpoint the write-ahead
    // log themselves (wal_autocheckpoint=0); after each one, `committed` is
    // told how many pages the log holds, and the log's file is cut back to
    // keptBytes when it starts again from its beginning. Nothing elsewhere.
    virtual void HandOverCheckpoints(std::function<void(int pages)>, std::int64_t /*keptBytes*/) {}
    // The connection is about to close: what its statements would release
    // on the database ends with the session anyway.
    virtual void Closing() noexcept {}
};

std::unique_ptr<ConnectionBackend> OpenSqlite(const std::string& path);
std::unique_ptr<ConnectionBackend> OpenPostgres(const std::string& conninfo);
// Host, port and database of a connection text, for messages.
std::string DescribeConninfo(const std::string& conninfo);

}  // namespace db::detail

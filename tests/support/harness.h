#pragma once
// End-to-end harness: each test gets a temporary folder with a freshly
// seeded database and its own application server on a free port, then runs
// operator scripts through `erpshell --headless` and looks at the trace.
//
//   e2e::Harness h;
//   auto run = h.Run("open\nshow pgcDadosForn\n");
//   EXPECT_EQ(run.exitCode, 0) << run.errors;
//   EXPECT_TRUE(e2e::InOrder(run.lines, {"call GetDados [\"0002\",\"\"]", "show pgcDadosForn enabled=0 ..."}));
//
// Every script runs with these settings prepended, one line each:
// server.host, server.port, database.path (SQLite) or database.conninfo
// (PostgreSQL), branch "0002" and crypto.key "test-key"; database.kind comes
// from erpshell's environment (SUP_DATABASE_KIND).
//
// The database is SQLite (a file in the folder), or PostgreSQL when the
// environment says SUP_TEST_DB_KIND=postgresql: then each harness makes a
// database of its own on the server that SUP_TEST_PG_CONNINFO names
// (scripts/pg.sh starts one) and drops it at the end. Without that server
// the tests of such a run are skipped, or fail when SUP_TEST_REQUIRE_PG is
// set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/database.h"
#include "support/files.h"
#include "support/servers.h"

namespace e2e {

enum class DbKind { SQLite, PostgreSQL };

// SUP_TEST_DB_KIND: "postgresql" or (by default) SQLite.
DbKind KindFromEnvironment();

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;   // the trace, one entry per line
    std::string errors;               // what erpshell wrote on stderr
    std::string Trace() const;        // the lines joined, for failure messages
};

using support::BinPath;
using support::ReadFile;

class Harness {
public:
    // Seeds the database and starts the server; a failure ends the test
    // with the server's own output.
    Harness();                      // the kind of KindFromEnvironment()
    explicit Harness(DbKind kind);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    DbKind Kind() const { return kind_; }
    const std::string& Dir() const { return folder_.Path(); }
    const std::string& DbPath() const { return database_->Path(); }         // SQLite
    const std::string& Conninfo() const { return database_->Conninfo(); }   // PostgreSQL
    // The appserver options that name the database: --db PATH or --pg CONNINFO.
    std::vector<std::string> DbArgs() const { return database_->ServerArgs(); }
    // Runs SQL on the server's database; returns what sqlite3 prints in its
    // list mode: columns joined by "|", rows by "\n", NULL as nothing, a real
    // number with its decimal point ("10.0"); the final newline dropped.
    std::string Sql(const std::string& sql) const { return database_->Sql(sql); }

    int Port() const { return port_; }
    bool ServerRunning() const { return !servers_.empty() && servers_.front()->Running(); }
    // Starts one more application server on the same database; returns its
    // port. It stops with the harness.
    int AddServer();

    // Runs a script (settings prepended) with a time limit in seconds.
    RunResult Run(const std::string& script, int timeoutSeconds = 120);
    // Runs a script exactly as given, without the settings (database.kind
    // still comes from the environment).
    RunResult RunRaw(const std::string& script, int timeoutSeconds = 120);
    std::string Settings() const;

private:
    // Starts one more `appserver serve` on the database; returns its port.
    int StartServer(const std::string& name);
    void StopServers();

    DbKind kind_;
    support::TempFolder folder_;
    std::unique_ptr<support::TestDatabase> database_;
    std::vector<std::unique_ptr<support::ServerProcess>> servers_;
    int port_ = 0;
    int runs_ = 0;
};

// Each expected line appears in lines, in this order (other lines may come
// between). A "*" in an expected line stands for any text.
testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
// How many lines start with the prefix.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace e2e

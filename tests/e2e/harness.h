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
#include <utility>
#include <vector>

namespace e2e {

enum class DbKind { SQLite, PostgreSQL };

// SUP_TEST_DB_KIND: "postgresql" or (by default) SQLite.
DbKind KindFromEnvironment();
// SUP_TEST_PG_CONNINFO; empty when not set.
std::string PostgresServer();

// A database of its own on the tests' PostgreSQL server, empty, dropped
// when destroyed. Raises when there is no server.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Conninfo() const { return conninfo_; }
    // Runs SQL (one statement or several); returns what each statement
    // read, as sqlite3 prints it (see Harness::Sql).
    std::string Sql(const std::string& sql) const;

private:
    std::string name_, conninfo_;
};

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;   // the trace, one entry per line
    std::string errors;               // what erpshell wrote on stderr
    std::string Trace() const;        // the lines joined, for failure messages
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A program in the build's bin folder (SUP_BIN_DIR).
std::string BinPath(const std::string& program);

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
    const std::string& Dir() const { return dir_; }
    std::string DbPath() const { return dir_ + "/sup09401.db"; }   // SQLite
    const std::string& Conninfo() const;                             // PostgreSQL
    // The appserver options that name the database: --db PATH or --pg CONNINFO.
    std::vector<std::string> DbArgs() const;
    // Runs SQL on the server's database; returns what sqlite3 prints in its
    // list mode: columns joined by "|", rows by "\n", NULL as nothing, a real
    // number with its decimal point ("10.0"); the final newline dropped.
    std::string Sql(const std::string& sql) const;

    int Port() const { return port_; }
    bool ServerRunning() const { return serverPid_ > 0; }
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
    void Seed();
    // Starts `appserver serve`; returns its pid and port.
    std::pair<int, int> StartServer(const std::string& name);
    void StopServers();

    DbKind kind_;
    std::unique_ptr<PgTestDatabase> pg_;
    std::string dir_;
    int port_ = 0;
    int serverPid_ = -1;
    std::vector<int> extraPids_;
    int runs_ = 0;
};

// Each expected line appears in lines, in this order (other lines may come
// between). A "*" in an expected line stands for any text.
testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
// How many lines start with the prefix.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace e2e

#pragma once
// The tests' PostgreSQL server: the one that SUP_TEST_PG_CONNINFO names
// (scripts/pg.sh start prints it), and databases of their own on it.
#include <string>

namespace support {

// SUP_TEST_PG_CONNINFO; empty when not set.
std::string PostgresServer();
// SUP_TEST_REQUIRE_PG: a run without the server fails instead of skipping.
bool PostgresRequired();

// The connection text with its database replaced by `database`.
std::string WithDatabase(const std::string& conninfo, const std::string& database);
// On the server that the connection text reaches: the database made anew
// (empty, UTF-8; its role must be allowed to create databases), or dropped.
// Names are letters, digits and "_".
void RecreateDatabase(const std::string& conninfo, const std::string& database);
void DropDatabase(const std::string& conninfo, const std::string& database);

// A database of its own on the tests' PostgreSQL server, empty, dropped when
// destroyed (kept when SUP_E2E_KEEP is set). Raises when there is no server.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Conninfo() const { return conninfo_; }
    // Runs SQL (one statement or several); returns what the statements read
    // as sqlite3 prints it in its list mode: columns joined by "|", rows by
    // "\n", NULL as nothing, a real number with its decimal point ("10.0");
    // the final newline dropped. A failure reads "Error: " and its message.
    std::string Sql(const std::string& sql) const;

private:
    std::string name_, conninfo_;
};

}  // namespace support

// Ends the current test (in its body or its SetUp) when there is no
// PostgreSQL server for it: skipped, or failed when SUP_TEST_REQUIRE_PG is set.
#define SUP_REQUIRE_POSTGRES()                                                                  \
    do {                                                                                        \
        if (::support::PostgresServer().empty()) {                                              \
            if (::support::PostgresRequired()) FAIL() << "SUP_TEST_PG_CONNINFO is not set";     \
            GTEST_SKIP() << "no PostgreSQL server (scripts/pg.sh start prints SUP_TEST_PG_CONNINFO)"; \
        }                                                                                       \
    } while (false)

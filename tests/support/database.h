#pragma once
// A database of one test's own: a SQLite file in a folder, or a PostgreSQL
// database of its own on the tests' server (support/postgres.h), empty or
// seeded with the demo rows.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/target.h"
#include "support/files.h"
#include "support/postgres.h"

namespace support {

enum class Seed {
    Nothing,      // no tables
    SharedDemo,   // the tables both sides use and their demo rows (db::SeedSharedDemo)
    ServerDemo,   // every table of the server and its demo rows, as `appserver seed` writes them
};

class TestDatabase {
public:
    // The SQLite file is FOLDER/sup09401.db; without a folder the database
    // makes a temporary one of its own. A failure raises with its reason.
    TestDatabase(db::Kind kind, Seed seed, const std::string& folder = "");
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    db::Kind Kind() const { return kind_; }
    db::Target Target() const;
    // The SQLite file; raises on PostgreSQL.
    const std::string& Path() const;
    // The PostgreSQL connection text; raises on SQLite.
    const std::string& Conninfo() const;
    // The options of the appserver program that name it: --db PATH or --pg CONNINFO.
    std::vector<std::string> ServerArgs() const;
    // The folder of the SQLite file (on PostgreSQL: a folder for the test's files).
    const std::string& Folder() const { return folder_; }
    // Runs SQL; returns what sqlite3 prints in its list mode (see
    // PgTestDatabase::Sql), on either kind.
    std::string Sql(const std::string& sql) const;

private:
    db::Kind kind_;
    std::unique_ptr<TempFolder> ownFolder_;
    std::string folder_, path_;
    std::unique_ptr<PgTestDatabase> pg_;
};

}  // namespace support

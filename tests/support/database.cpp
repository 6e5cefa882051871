/*
 * Gives a test a database of its own, on SQLite or PostgreSQL, with optional seed data. The
 * constructor settles the kind by filling either pg_ or path_, and the other methods choose their
 * branch by whether pg_ is set. Tests can start a server on it with ServerArgs and look at the
 * contents through Sql.
 */
#include "support/database.h"

#include <cstdio>
#include <stdexcept>

#include "appserver/schema.h"
#include "db/connection.h"
#include "db/schema.h"

namespace support {

TestDatabase::TestDatabase(db::Kind kind, Seed seed, const std::string& folder) : kind_(kind) {
    if (folder.empty()) ownFolder_ = std::make_unique<TempFolder>("sup-db");
    folder_ = folder.empty() ? ownFolder_->Path() : folder;
    if (kind_ == db::Kind::PostgreSQL) pg_ = std::make_unique<PgTestDatabase>();
    else path_ = folder_ + "/sup09401.db";
    if (seed == Seed::Nothing) return;
    // This connection closes when the constructor ends, so seeding holds nothing open during the
    // test.
    db::Connection db(Target());
    if (seed == Seed::SharedDemo) db::SeedSharedDemo(db);
    else appserver::SeedDemo(db);
}

TestDatabase::~TestDatabase() = default;

db::Target TestDatabase::Target() const {
    if (pg_) return {db::Kind::PostgreSQL, pg_->Conninfo()};
    return {db::Kind::SQLite, path_};
}

const std::string& TestDatabase::Path() const {
    if (pg_) throw std::logic_error("the test database is not SQLite");
    return path_;
}

const std::string& TestDatabase::Conninfo() const {
    if (!pg_) throw std::logic_error("the test database is not PostgreSQL");
    return pg_->Conninfo();
}

std::vector<std::string> TestDatabase::ServerArgs() const {
    if (pg_) return {"--pg", pg_->Conninfo()};
    return {"--db", path_};
}

std::string TestDatabase::Sql(const std::string& sql) const {
    if (pg_) return pg_->Sql(sql);
    // The sqlite3 program itself, so that what the tests compare is what
    // anybody looking at the file would see.
    const std::string file = folder_ + "/harness.sql";
    WriteFile(file, sql + "\n");
    // Error output is merged into the result, so a failing statement shows up as text in the
    // returned string, not as an exception.
    const std::string command = "sqlite3 -batch '" + path_ + "' < '" + file + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace support

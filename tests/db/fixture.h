#pragma once
// A fresh database of each kind for every test: a SQLite file in a
// temporary folder, and a PostgreSQL database of its own on the server that
// SUP_TEST_PG_CONNINFO names (scripts/pg.sh start prints it). Without that
// server the PostgreSQL cases are skipped, or fail when SUP_TEST_REQUIRE_PG
// is set.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "db/connection.h"
#include "support/database.h"
#include "support/errors.h"

namespace db_test {

using support::ErrorOf;

class OnEachKind : public testing::TestWithParam<db::Kind> {
protected:
    void SetUp() override {
        if (GetParam() == db::Kind::PostgreSQL) SUP_REQUIRE_POSTGRES();
        database_ = std::make_unique<support::TestDatabase>(GetParam(), support::Seed::Nothing);
    }
    void TearDown() override { database_.reset(); }

    bool OnPostgres() const { return GetParam() == db::Kind::PostgreSQL; }
    db::Target Target() const { return database_->Target(); }
    std::unique_ptr<db::Connection> Open() const { return std::make_unique<db::Connection>(Target()); }

private:
    std::unique_ptr<support::TestDatabase> database_;
};

inline std::string KindName(const testing::TestParamInfo<db::Kind>& info) {
    return info.param == db::Kind::SQLite ? "SQLite" : "PostgreSQL";
}

}  // namespace db_test

// Runs the suite's TEST_P cases on both kinds.
#define DB_TEST_ON_EACH_KIND(suite)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Kinds, suite, testing::Values(db::Kind::SQLite, db::Kind::PostgreSQL), \
                             db_test::KindName)

namespace db {
// The kind by name in test names and failure messages.
inline void PrintTo(Kind kind, std::ostream* out) { *out << (kind == Kind::SQLite ? "SQLite" : "PostgreSQL"); }
}  // namespace db

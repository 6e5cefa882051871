#pragma once
// A fresh database of each kind for every test: a SQLite file in a
// temporary folder, and a PostgreSQL database of its own on the server that
// SUP_TEST_PG_CONNINFO names (scripts/pg.sh start prints it). Without that
// server the PostgreSQL cases are skipped, or fail when SUP_TEST_REQUIRE_PG
// is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "db/connection.h"
#include "e2e/harness.h"

namespace db_test {

// The message of what the action raised; empty when it raised nothing.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class OnEachKind : public testing::TestWithParam<db::Kind> {
protected:
    void SetUp() override {
        if (GetParam() == db::Kind::PostgreSQL) {
            if (e2e::PostgresServer().empty()) {
                if (std::getenv("SUP_TEST_REQUIRE_PG")) FAIL() << "SUP_TEST_PG_CONNINFO is not set";
                GTEST_SKIP() << "no PostgreSQL server (scripts/pg.sh start prints SUP_TEST_PG_CONNINFO)";
            }
            pg_ = std::make_unique<e2e::PgTestDatabase>();
            return;
        }
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        dir_ = std::filesystem::path(testing::TempDir()) / ("db_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        pg_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool OnPostgres() const { return GetParam() == db::Kind::PostgreSQL; }
    db::Target Target() const {
        if (pg_) return {db::Kind::PostgreSQL, pg_->Conninfo()};
        return {db::Kind::SQLite, (dir_ / "test.db").string()};
    }
    std::unique_ptr<db::Connection> Open() const { return std::make_unique<db::Connection>(Target()); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<e2e::PgTestDatabase> pg_;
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

#pragma once
// The tests of this group run on the PostgreSQL server that
// SUP_TEST_PG_CONNINFO names (scripts/pg.sh start prints it), each on a fresh
// database of its own; without a server they are skipped, or fail when
// SUP_TEST_REQUIRE_PG is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "e2e/harness.h"

namespace pg_test {

class OnPostgres : public testing::Test {
protected:
    void SetUp() override {
        if (e2e::PostgresServer().empty()) {
            if (std::getenv("SUP_TEST_REQUIRE_PG")) FAIL() << "SUP_TEST_PG_CONNINFO is not set";
            GTEST_SKIP() << "no PostgreSQL server (scripts/pg.sh start prints SUP_TEST_PG_CONNINFO)";
        }
        database_ = std::make_unique<e2e::PgTestDatabase>();
    }

    const std::string& Conninfo() const { return database_->Conninfo(); }
    std::string Sql(const std::string& sql) const { return database_->Sql(sql); }

private:
    std::unique_ptr<e2e::PgTestDatabase> database_;
};

}  // namespace pg_test

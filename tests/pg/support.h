#pragma once
// The tests of this group run on the PostgreSQL server that
// SUP_TEST_PG_CONNINFO names (scripts/pg.sh start prints it), each on a fresh
// database of its own; without a server they are skipped, or fail when
// SUP_TEST_REQUIRE_PG is set.
#include <gtest/gtest.h>

#include <memory>

#include "support/postgres.h"

namespace pg_test {

class OnPostgres : public testing::Test {
protected:
    void SetUp() override {
        SUP_REQUIRE_POSTGRES();
        database_ = std::make_unique<support::PgTestDatabase>();
    }

    const std::string& Conninfo() const { return database_->Conninfo(); }
    std::string Sql(const std::string& sql) const { return database_->Sql(sql); }

private:
    std::unique_ptr<support::PgTestDatabase> database_;
};

}  // namespace pg_test

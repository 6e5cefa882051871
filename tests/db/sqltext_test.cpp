// How statements written for either database kind reach PostgreSQL: the
// server's "?" and the client's ":NAME" parameters become "$n", and nothing
// inside quotes or comments is taken for a parameter.
#include <gtest/gtest.h>

#include "db/sqltext.h"

namespace {

// The last case leaves a quote open: everything after it counts as quoted, so its "?" stays and
// the count is 0. A doubled quote, as in 'it''s ?', does not end the string either.
TEST(StatementText, QuestionMarksAreNumberedOutsideQuotesAndComments) {
    const struct {
        const char* sql;
        const char* numbered;
        int count;
    } cases[] = {
        {"SELECT A FROM T WHERE B = ? AND C <> ?", "SELECT A FROM T WHERE B = $1 AND C <> $2", 2},
        {"UPDATE T SET A = '?', B = ? WHERE C = 'it''s ?'", "UPDATE T SET A = '?', B = $1 WHERE C = 'it''s ?'", 1},
        {"SELECT \"wh?\" FROM T WHERE A = ?", "SELECT \"wh?\" FROM T WHERE A = $1", 1},
        {"-- which one?\nSELECT ? /* or ? */, ?", "-- which one?\nSELECT $1 /* or ? */, $2", 2},
        {"SELECT 'open ?", "SELECT 'open ?", 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 makes a count that was never written differ from the 0 expected of a
        // statement without parameters.
        int count = -1;
        EXPECT_EQ(db::NumberedPlaceholders(c.sql, &count), c.numbered) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

// Names match with letter case folded: :P_A and :p_a share $1 and are listed once, while :P_T
// takes $2. The "::" of a cast and the ":" inside A[1:2] start no parameter and pass through
// unchanged.
TEST(StatementText, NamedParametersTakeOneNumberPerName) {
    const struct {
        const char* sql;
        const char* numbered;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT X FROM T WHERE (A = :P_A OR :P_T = 'T') AND B = :p_a", "SELECT X FROM T WHERE (A = $1 OR $2 = 'T') AND B = $1",
         {"P_A", "P_T"}},
        {"SELECT A::VARCHAR FROM T WHERE B = :P_B", "SELECT A::VARCHAR FROM T WHERE B = $1", {"P_B"}},
        {"SELECT ':P_X', \":P_Y\" FROM T -- :P_Z\nWHERE A = :P_W", "SELECT ':P_X', \":P_Y\" FROM T -- :P_Z\nWHERE A = $1",
         {"P_W"}},
        {"SELECT A[1:2] FROM T", "SELECT A[1:2] FROM T", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(db::NumberNamedParameters(c.sql, names), c.numbered) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <map>

#include "platform/text.h"
#include "shell/statement.h"

namespace {

// Switch values as a query would hold them: P_T given, P_V given, P_X not.
std::string Fold(const std::string& sql, const std::string& switchValue = "T") {
    const std::map<std::string, std::string> values{{"P_T", switchValue}, {"P_V", "abc"}};
    return sqltext::FoldSwitches(sql, [&](const std::string& name) -> const std::string* {
        const auto it = values.find(plat::text::Upper(name));
        return it == values.end() ? nullptr : &it->second;
    });
}

struct FoldCase {
    const char* sql;
    const char* switchValue;
    const char* expected;
};

TEST(FoldSwitches, ReplacesTheSwitchByItsTruthAndSimplifiesAroundIt) {
    const FoldCase cases[] = {
        // The two lookups of the screen, as a list and as a single lookup.
        {"SELECT A FROM F WHERE (NR = :P_V OR :P_T = 'T') ORDER BY NR", "T", "SELECT A FROM F ORDER BY NR"},
        {"SELECT A FROM F WHERE (NR = :P_V OR :P_T = 'T') ORDER BY NR", " ", "SELECT A FROM F WHERE (NR = :P_V) ORDER BY NR"},
        {"SELECT A FROM O WHERE ((CD = :P_V) OR (:P_T = 'T')) ORDER BY CD", " ",
         "SELECT A FROM O WHERE ((CD = :P_V)) ORDER BY CD"},
        {"SELECT A FROM O WHERE ((CD = :P_V) OR (:P_T = 'T')) ORDER BY CD", "T", "SELECT A FROM O ORDER BY CD"},
        // Literal first, ==, lower-case keywords, comparison is exact.
        {"select a from f where x = 1 and 'T' == :p_t", "T", "select a from f where x = 1"},
        {"SELECT A FROM F WHERE X = 1 AND :P_T = 'T'", "t", "SELECT A FROM F WHERE 0"},
        // NOT, and AND absorbing a false switch inside an OR.
        {"SELECT A FROM F WHERE NOT :P_T = 'T' OR Y = 2", "T", "SELECT A FROM F WHERE Y = 2"},
        {"SELECT A FROM F WHERE (:P_T = 'S' AND X = 1) OR Y = 2", "T", "SELECT A FROM F WHERE Y = 2"},
        // A literal holding a doubled quote.
        {"SELECT A FROM F WHERE :P_T = 'it''s' OR X = 1", "it's", "SELECT A FROM F"},
        // BETWEEN keeps its AND; GROUP BY ends the clause.
        {"SELECT A FROM F WHERE X BETWEEN 1 AND 2 AND :P_T = 'T' GROUP BY A", "T",
         "SELECT A FROM F WHERE X BETWEEN 1 AND 2 GROUP BY A"},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(Fold(c.sql, c.switchValue), c.expected) << c.sql;
}

TEST(FoldSwitches, LeavesWhatItCannotFoldUntouched) {
    const char* const unchanged[] = {
        "SELECT A FROM F WHERE (NR = :P_X OR :P_X = 'T')",          // value not given: binding must still fail
        "SELECT A FROM F WHERE :P_T = 'T' || 'X'",                    // the literal is part of a larger operand
        "SELECT A FROM F WHERE (:P_T = 'T') = 1",                     // a truth compared, not a condition
        "SELECT A FROM F WHERE X IN (SELECT Y FROM G WHERE :P_T = 'T')",   // a subquery's own WHERE
        "SELECT A FROM F WHERE CASE WHEN :P_T = 'T' AND X = 1 THEN 1 END = 1",
        "SELECT ':P_T = ''T''' FROM F WHERE X = 1",                   // inside a literal
        "SELECT A FROM F WHERE (X = 1",                               // unbalanced
        "SELECT A FROM F WHERE X = 'unterminated",
    };
    for (const char* sql : unchanged) EXPECT_EQ(Fold(sql), sql) << sql;
}

TEST(SplitOrderBy, FindsATrailingSingleColumn) {
    const auto plain = sqltext::SplitOrderBy("SELECT A, B FROM F WHERE X = :P ORDER BY B");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, "SELECT A, B FROM F WHERE X = :P");
    EXPECT_EQ(plain->column, "B");
    const auto qualified = sqltext::SplitOrderBy("SELECT F.A FROM F ORDER BY F.\"A\" asc;");
    ASSERT_TRUE(qualified);
    EXPECT_EQ(qualified->column, "A");

    for (const char* sql : {"SELECT A FROM F", "SELECT A FROM F ORDER BY A DESC", "SELECT A FROM F ORDER BY A, B",
                            "SELECT A FROM F ORDER BY A LIMIT 5", "SELECT A FROM F ORDER BY lower(A)",
                            "SELECT A FROM (SELECT A FROM F ORDER BY A)"})
        EXPECT_FALSE(sqltext::SplitOrderBy(sql)) << sql;
}

}  // namespace

// The shared tables, functions and demo rows, and a program's own tables
// made beside them, on both kinds.
#include <gtest/gtest.h>

#include "db/schema.h"
#include "fixture.h"

namespace {

using db::Connection;

class SchemaTest : public db_test::OnEachKind {
protected:
    // Every row of the result, its columns joined by "|", NULL as "<null>".
    static std::string Rows(Connection& db, const std::string& sql) {
        std::string out;
        for (const db::Row& row : db.Query(sql)) {
            for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "|" : "") + row[c].value_or("<null>");
            out += "\n";
        }
        return out;
    }
};
DB_TEST_ON_EACH_KIND(SchemaTest);

TEST_P(SchemaTest, DemoRowsAreReplacedNotDoubled) {
    Connection db(Target());
    db::SeedSharedDemo(db);
    db.Exec("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN) VALUES ('X1', '1')");   // not a demo row: kept
    db.Exec("UPDATE FORNECEDOR SET NMFANTFORN = 'mudado' WHERE CDFORNECED = 'F00002'");
    db::SeedSharedDemo(db);
    EXPECT_EQ(Rows(db, "SELECT COUNT(*), NVLSTR(NULL, 'b'), NVLSTR('a', 'b') FROM FORNECEDOR"), "41|b|a\n");
    EXPECT_EQ(Rows(db, "SELECT NMFANTFORN FROM FORNECEDOR WHERE CDFORNECED = 'F00002'"), "Andrade Bebidas\n");
    EXPECT_EQ(Rows(db, "SELECT F.CDFILIAL, NVLSTR(F.CDFILCENTCMP, '-') FROM FILIAL F ORDER BY 1"),
              "0001|-\n0002|0001\n0003|0099\n");
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) FROM OPERADOR"), "12\n");
    EXPECT_EQ(db::DemoBranchCodes().size(), 3u);
    EXPECT_EQ(db::DemoSupplierCodes().size(), 40u);
}

// A program's own tables come in the same transaction and, on PostgreSQL,
// compare and sort by their bytes like the shared ones, as SQLite does.
TEST_P(SchemaTest, OwnTablesJoinTheSharedOnesAndSortByBytes) {
    Connection db(Target());
    const char* own = "CREATE TABLE IF NOT EXISTS PROPRIA (CD VARCHAR(10) PRIMARY KEY);";
    db::CreateSchema(db, own);
    db::CreateSchema(db, own);   // again: nothing to do
    for (const char* value : {"b", "B", "a", "Á", "_"}) db.Prepare("INSERT INTO PROPRIA VALUES (?)").Bind(1, value).Run();
    EXPECT_EQ(Rows(db, "SELECT CD FROM PROPRIA ORDER BY CD"), "B\n_\na\nb\nÁ\n");
    for (const char* value : {"b", "B", "a"}) db.Prepare("INSERT INTO FILIAL (CDFILIAL) VALUES (?)").Bind(1, value).Run();
    EXPECT_EQ(Rows(db, "SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL < 'a' ORDER BY CDFILIAL"), "B\n");
}

}  // namespace

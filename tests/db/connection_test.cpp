// The database library on both kinds: values, named parameters, errors,
// transactions, statements kept and taken again, statements run together;
// on PostgreSQL also the row locks, a lost connection and its messages.
#include <gtest/gtest.h>

#include <cstdint>

#include "db/connection.h"
#include "db/schema.h"
#include "fixture.h"
#include "platform/text.h"

namespace {

using db::Connection;
using db::Statement;
using db::Transaction;
using db_test::ErrorOf;
using plat::Variant;

class ConnectionTest : public db_test::OnEachKind {};
DB_TEST_ON_EACH_KIND(ConnectionTest);

TEST_P(ConnectionTest, ValuesGoInAndComeBackAsBound) {
    Connection db(Target());
    EXPECT_EQ(db.Kind(), GetParam());
    db.Exec("CREATE TABLE V (K VARCHAR(4) PRIMARY KEY, T VARCHAR(40), R DOUBLE PRECISION)");
    const struct {
        const char* key;
        Variant text, real;
    } rows[] = {
        {"1", Variant("Açaí 'x' ? \\ ;"), Variant(5.5)},
        {"2", Variant::Null(), Variant(-1.0)},
        {"3", Variant(""), Variant(0.1)},
        {"4", Variant(std::int64_t{42}), Variant(1e-300)},
        {"5", Variant("Zé"), Variant::Null()},
    };
    for (const auto& r : rows) db.Prepare("INSERT INTO V (K, T, R) VALUES (?, ?, ?)").BindAll({r.key, r.text, r.real}).Run();

    Statement read = db.Prepare("SELECT T, R FROM V ORDER BY K");
    for (const auto& r : rows) {
        ASSERT_TRUE(read.Step()) << r.key;
        EXPECT_EQ(read.ColumnCount(), 2);
        EXPECT_EQ(read.Value(0, plat::FieldType::String), r.text.IsNull() ? r.text : Variant(r.text.AsString())) << r.key;
        EXPECT_EQ(read.Value(1, plat::FieldType::Float), r.real) << r.key;
    }
    EXPECT_FALSE(read.Step());

    Statement update = db.Prepare("UPDATE V SET R = ? WHERE K <> ?");
    update.BindAll({Variant(2.0), Variant("1")}).Run();
    EXPECT_EQ(update.Changes(), 4);

    // A NUL byte cannot travel to PostgreSQL as text: refused, never cut
    // short. SQLite keeps the whole text.
    const std::string withNul("a\0b", 3);
    if (OnPostgres()) {
        EXPECT_NE(ErrorOf([&] { db.Prepare("SELECT ?").Bind(1, Variant(withNul)).Run(); }), "");
    } else {
        Statement echo = db.Prepare("SELECT ?");
        echo.Bind(1, Variant(withNul));
        ASSERT_TRUE(echo.Step());
        EXPECT_EQ(echo.Text(0), withNul);
    }
}

// The lookups' ":NAME" parameters: one name (letter case ignored) is one
// value, however often the statement names it; a name not given is refused.
TEST_P(ConnectionTest, AParameterNamedTwiceIsBoundOnce) {
    Connection db(Target());
    db::SeedSharedDemo(db);
    std::vector<std::string> columns;
    const auto rows = db.Query("SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P OR CDFILCENTCMP = :p ORDER BY CDFILIAL",
                               {{"P", "0001"}}, &columns);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][0], "0001");
    EXPECT_EQ(*rows[1][0], "0002");
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_TRUE(plat::text::SameText(columns[0], "CDFILIAL")) << columns[0];   // PostgreSQL folds it to lower case
    try {
        db.Query("SELECT 1 WHERE :P_A = :P_B", {{"P_A", "x"}});
        ADD_FAILURE() << "a missing parameter ran";
    } catch (const plat::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Parâmetro não informado: P_B");
    }
}

TEST_P(ConnectionTest, LoginsCompareWithTheClientsCaseFolding) {
    Connection db(Target());
    db::CreateSchema(db);
    // The server stores logins folded by plat::text::Lower and compares them
    // with what LOWER_LATIN1 makes of others: the two must agree.
    for (const char* text : {"ABC xyz 09", "Compras@Atacado.COM.br", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ",
                             "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ", "AQUISIÇÃO.Grupo01@bench.com.br", "×÷ßŸ",
                             "ΣΑΣ İ Ω €ŠŽ 𝄞", ""}) {
        Statement s = db.Prepare("SELECT LOWER_LATIN1(?)");
        s.Bind(1, text);
        ASSERT_TRUE(s.Step());
        EXPECT_FALSE(s.IsNull(0)) << text;
        EXPECT_EQ(s.Text(0), plat::text::Lower(text)) << text;
    }
    Statement null = db.Prepare("SELECT LOWER_LATIN1(NULL)");
    ASSERT_TRUE(null.Step());
    EXPECT_TRUE(null.IsNull(0));
}

// Statements run together come back each with its own rows; a failing one
// raises its own error, and the connection goes on serving afterwards.
TEST_P(ConnectionTest, StatementsRunTogetherKeepTheirOwnResults) {
    Connection db(Target());
    db.Exec("CREATE TABLE P (K VARCHAR(4) PRIMARY KEY, N DOUBLE PRECISION)");
    db.Exec("INSERT INTO P VALUES ('a', 1), ('b', 2), ('c', 3)");
    const auto together = [&](const std::vector<std::pair<std::string, Variant>>& reads) {
        std::vector<Statement> statements;
        statements.reserve(reads.size());
        for (const auto& [sql, value] : reads) statements.push_back(db.Prepare(sql));
        std::vector<Statement*> list;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            statements[i].Bind(1, reads[i].second);
            list.push_back(&statements[i]);
        }
        db.RunTogether(list);
        std::vector<std::string> out;
        for (Statement& s : statements) {
            std::string rows;
            while (s.Step()) rows += s.Text(0) + ";";
            out.push_back(rows);
        }
        return out;
    };
    const std::string byKey = "SELECT N FROM P WHERE K = ?";
    const std::string above = "SELECT K FROM P WHERE N > ? ORDER BY K";
    const std::string one = OnPostgres() ? "1;" : "1.0;";   // a real as each kind writes it
    for (int round = 0; round < 2; ++round)   // prepared in the first round's pipeline, reused in the second
        EXPECT_EQ(together({{byKey, Variant("b")}, {above, Variant(1.5)}, {byKey, Variant("z")}}),
                  (std::vector<std::string>{OnPostgres() ? "2;" : "2.0;", "b;c;", ""}))
            << round;
    if (OnPostgres()) {   // SQLite would take the text for a zero
        const std::string error = ErrorOf(
            [&] { together({{byKey, Variant("a")}, {"SELECT CAST(? AS INTEGER)", Variant("não é número")}, {above, Variant(0.0)}}); });
        EXPECT_NE(error.find("Erro de banco de dados"), std::string::npos) << error;
    }
    EXPECT_EQ(together({{above, Variant(2.5)}, {byKey, Variant("a")}}), (std::vector<std::string>{"c;", one}));
}

// Statements are prepared once per connection and taken again, inside and
// outside transactions, also after a transaction that failed.
TEST_P(ConnectionTest, StatementsTakenAgainStartAfresh) {
    Connection db(Target());
    db.Exec("CREATE TABLE R (K VARCHAR(4) PRIMARY KEY, T VARCHAR(10))");
    const std::string insert = "INSERT INTO R (K, T) VALUES (?, ?)";
    const std::string select = "SELECT T FROM R WHERE K = ? OR CAST(? AS VARCHAR) IS NULL ORDER BY K";
    db.Prepare(insert).BindAll({Variant("1"), Variant("um")}).Run();
    {
        Transaction failing(db);
        db.Prepare(insert).BindAll({Variant("2"), Variant("dois")}).Run();
        Statement count = db.Prepare("SELECT COUNT(*) FROM R");   // first prepared here
        ASSERT_TRUE(count.Step());
        EXPECT_EQ(count.Text(0), "2");
        EXPECT_THROW(db.Prepare(insert).BindAll({Variant("1"), Variant("de novo")}).Run(), db::DuplicateKey);
    }   // rolled back
    db.Prepare(insert).BindAll({Variant("3"), Variant("três")}).Run();
    Statement count = db.Prepare("SELECT COUNT(*) FROM R");
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Text(0), "2");
    Statement all = db.Prepare(select);
    all.Bind(1, Variant("1"));   // the second stays unbound: NULL
    std::vector<std::string> texts;
    while (all.Step()) texts.push_back(all.Text(0));
    EXPECT_EQ(texts, (std::vector<std::string>{"um", "três"}));
    Statement one = db.Prepare(select);
    one.BindAll({Variant("3"), Variant("x")});
    ASSERT_TRUE(one.Step());
    EXPECT_EQ(one.Text(0), "três");
    EXPECT_FALSE(one.Step());
}

// A statement text is prepared once and taken again: each use starts with
// nothing bound and no row, and a use nested in another of the same text
// gets a statement of its own.
TEST_P(ConnectionTest, EachUseStartsAfreshAndNestedUsesAreApart) {
    Connection db(Target());
    db.Exec("CREATE TABLE V (K VARCHAR(4) PRIMARY KEY, T VARCHAR(10)); INSERT INTO V VALUES ('1', 'um'), ('2', 'dois')");
    const std::string select = "SELECT T FROM V WHERE K = ? OR CAST(? AS VARCHAR(10)) IS NULL ORDER BY K";
    {
        Statement first = db.Prepare(select);
        first.BindAll({Variant("2"), Variant("x")});
        ASSERT_TRUE(first.Step());
        EXPECT_EQ(first.Text(0), "dois");
    }   // left on a row, with values bound
    Statement again = db.Prepare(select);
    again.Bind(1, Variant("1"));   // the second stays unbound: NULL, so every row
    std::vector<std::string> outer;
    while (again.Step()) {
        outer.push_back(again.Text(0));
        Statement inner = db.Prepare(select);
        inner.BindAll({Variant("2"), Variant("x")});
        ASSERT_TRUE(inner.Step());
        EXPECT_EQ(inner.Text(0), "dois");
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"um", "dois"}));
    // A reset statement holds no read lock: another connection writes.
    Connection other(Target());
    other.Exec("DELETE FROM V");
    Statement afterWrite = db.Prepare(select);
    afterWrite.BindAll({Variant("1"), Variant::Null()});
    EXPECT_FALSE(afterWrite.Step());
}

// Lookups keep their prepared statement between runs; a kept statement
// holds no lock, and the next run reads what others wrote meanwhile.
TEST_P(ConnectionTest, ALookupRunAgainSeesWhatAnotherConnectionWrote) {
    Connection db(Target()), other(Target());
    db.Exec("CREATE TABLE FORNECEDOR (CDFORNECED VARCHAR(21), NRINSJURFORN VARCHAR(20))");
    db.Exec("INSERT INTO FORNECEDOR VALUES ('F1', '12345678000195')");
    const auto find = [&](const char* inscription) {
        const auto rows = db.Query("SELECT CDFORNECED FROM FORNECEDOR WHERE NRINSJURFORN = :P_NRINSJURFORN",
                                   {{"P_NRINSJURFORN", inscription}});
        return rows.empty() ? std::string() : rows.at(0).at(0).value_or("<null>");
    };
    EXPECT_EQ(find("12345678000195"), "F1");
    EXPECT_EQ(find("99"), "");
    other.Exec("INSERT INTO FORNECEDOR VALUES ('F9', '99')");
    other.Exec("DELETE FROM FORNECEDOR WHERE CDFORNECED = 'F1'");
    EXPECT_EQ(find("99"), "F9");
    EXPECT_EQ(find("12345678000195"), "");
}

// A connection keeps a bounded number of texts prepared; texts beyond them
// (the search list builds one per page) run all the same, and on PostgreSQL
// leave nothing prepared on the server.
TEST_P(ConnectionTest, TextsBeyondTheKeptOnesRunOnce) {
    Connection db(Target());
    for (int i = 0; i < 200; ++i) {
        const std::string sql = "SELECT CAST(:P_V AS VARCHAR(20)) AS V" + std::to_string(i);
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(db.Query(sql, {{"P_V", "v" + std::to_string(i + run)}}).at(0).at(0), "v" + std::to_string(i + run))
                << sql;
    }
    if (OnPostgres()) {
        EXPECT_EQ(db.Query("SELECT COUNT(*) FROM pg_prepared_statements").at(0).at(0), "128");
    }
}

TEST_P(ConnectionTest, ATextIsOneStatementOrRefused) {
    Connection db(Target());
    db.Exec("CREATE TABLE S (K VARCHAR(4))");
    EXPECT_NE(ErrorOf([&] { db.Prepare("INSERT INTO S VALUES ('x'); DELETE FROM S").Run(); }), "");
    EXPECT_EQ(ErrorOf([&] { db.Prepare("").Run(); }), "Consulta sem instrução SQL");
    EXPECT_EQ(ErrorOf([&] { db.Query("SELECT K FROM S WHERE K = ?"); }), "Parâmetro sem nome na consulta (use :NOME)");
    EXPECT_EQ(db.Query("SELECT COUNT(*) FROM S").at(0).at(0), "0");
    // What the database says is kept apart from what the library was doing.
    try {
        db.Prepare("SELECT X FROM NO_SUCH_TABLE").Run();
        ADD_FAILURE() << "a statement on a missing table ran";
    } catch (const db::Error& e) {
        EXPECT_EQ(std::string(e.what()), e.Context() + ": " + e.Reason());
        EXPECT_NE(plat::text::Lower(e.Reason()).find("no_such_table"), std::string::npos) << e.Reason();
    }
}

// ---- PostgreSQL only: what SQLite does not have or does otherwise

class PostgresConnectionTest : public db_test::OnEachKind {};
INSTANTIATE_TEST_SUITE_P(Kinds, PostgresConnectionTest, testing::Values(db::Kind::PostgreSQL), db_test::KindName);

TEST_P(PostgresConnectionTest, FailedStatementUndoesTheWholeTransaction) {
    Connection db(Target());
    db::CreateSchema(db);
    db.Exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Central')");
    {
        Transaction transaction(db);
        db.Prepare("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)").BindAll({"0002", "Nova"}).Run();
        EXPECT_THROW(db.Prepare("INSERT INTO FILIAL (CDFILIAL) VALUES (?)").Bind(1, "0001").Run(), db::DuplicateKey);
        // The database ends such a transaction in a rollback; that must not pass for a commit.
        EXPECT_THROW(transaction.Commit(), plat::EDatabaseError);
    }
    const auto stored = [&](const std::string& sql) {
        std::string out;
        for (const db::Row& row : Connection(Target()).Query(sql)) out += row.at(0).value_or("<null>") + ";";
        return out;
    };
    EXPECT_EQ(stored("SELECT CDFILIAL FROM FILIAL ORDER BY 1"), "0001;");
    db.Prepare("INSERT INTO FILIAL (CDFILIAL) VALUES (?)").Bind(1, "0003").Run();   // the connection goes on
    EXPECT_EQ(stored("SELECT COUNT(*) FROM FILIAL"), "2;");
}

TEST_P(PostgresConnectionTest, ARowHeldByAnotherTransactionIsAConflictAfterAWhile) {
    Connection first(Target()), second(Target());
    db::CreateSchema(first);
    first.Exec("INSERT INTO FILIAL (CDFILIAL) VALUES ('0001')");
    const std::string lockRow = "SELECT T.CDFILIAL FROM FILIAL T WHERE T.CDFILIAL = ?" + first.LockRowsClause("T");
    Transaction holding(first);
    first.Prepare(lockRow).Bind(1, "0001").Run();
    Transaction waiting(second);
    EXPECT_THROW(second.Prepare(lockRow).Bind(1, "0001").Run(), db::TransactionConflict);
}

TEST_P(PostgresConnectionTest, ALostConnectionIsOpenedAgainForTheNextRequest) {
    Connection db(Target()), other(Target());
    Statement pid = db.Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid.Step());
    other.Prepare("SELECT pg_terminate_backend(CAST(? AS INTEGER))").Bind(1, pid.Text(0)).Run();
    EXPECT_NE(ErrorOf([&] { db.Exec("SELECT 1"); }), "");
    EXPECT_EQ(ErrorOf([&] { db.Exec("SELECT 1"); }), "");
    // The statement prepared in the lost session is prepared again in the new one.
    Statement again = db.Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(again.Step());
    EXPECT_NE(again.Text(0), pid.Text(0));
}

// Nothing listens on port 1; a malformed text is refused before any attempt.
TEST(Connection, MessagesNeverShowThePassword) {
    const struct {
        const char* conninfo;
        const char* shown;
    } cases[] = {
        {"host=127.0.0.1 port=1 dbname=sup user=sup password=Segr3do!", "PostgreSQL (127.0.0.1:1/sup)"},
        {"postgresql://sup:Segr3do!@127.0.0.1:1/sup", "PostgreSQL (127.0.0.1:1/sup)"},
        {"host=127.0.0.1 port=1 password Segr3do!", "inválido"},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorOf([&] { Connection db(db::Target{db::Kind::PostgreSQL, c.conninfo}); });
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
        EXPECT_EQ(message.find("Segr3do"), std::string::npos) << message;
        EXPECT_EQ(db::DescribeTarget({db::Kind::PostgreSQL, c.conninfo}).find("Segr3do"), std::string::npos);
    }
    EXPECT_EQ(db::DescribeTarget({db::Kind::SQLite, "/data/sup09401.db"}), "/data/sup09401.db");
}

}  // namespace

// The application server's database layer on PostgreSQL: values, errors,
// transactions, the schema step and the login comparison.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "appserver/datamodule.h"
#include "appserver/database.h"
#include "appserver/schema.h"
#include "platform/text.h"
#include "support.h"

namespace {

using appserver::Database;
using appserver::DbKind;
using appserver::DbTarget;
using appserver::Statement;
using appserver::Transaction;
using plat::Variant;

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

class ServerDatabaseTest : public pg_test::OnPostgres {
protected:
    DbTarget Target() const { return {DbKind::PostgreSQL, Conninfo()}; }
};

TEST_F(ServerDatabaseTest, ValuesGoInAndComeBackAsBound) {
    Database db(Target());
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
    EXPECT_NE(ErrorOf([&] { db.Prepare("SELECT ?").Bind(1, Variant(std::string("a\0b", 3))).Run(); }), "");
}

TEST_F(ServerDatabaseTest, FailedStatementUndoesTheWholeTransaction) {
    Database db(Target());
    appserver::CreateSchema(db);
    db.Exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Central')");
    {
        Transaction transaction(db);
        db.Prepare("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)").BindAll({"0002", "Nova"}).Run();
        EXPECT_THROW(db.Prepare("INSERT INTO FILIAL (CDFILIAL) VALUES (?)").Bind(1, "0001").Run(), appserver::DuplicateKey);
        // The database ends such a transaction in a rollback; that must not pass for a commit.
        EXPECT_THROW(transaction.Commit(), plat::EDatabaseError);
    }
    EXPECT_EQ(Sql("SELECT CDFILIAL FROM FILIAL ORDER BY 1"), "0001");
    db.Prepare("INSERT INTO FILIAL (CDFILIAL) VALUES (?)").Bind(1, "0003").Run();   // the connection goes on
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILIAL"), "2");
}

TEST_F(ServerDatabaseTest, SchemaStepsOfServersStartingTogetherDoNotCollide) {
    std::vector<std::string> errors(4);
    std::vector<std::thread> servers;
    for (std::size_t i = 0; i < errors.size(); ++i)
        servers.emplace_back([&, i] {
            errors[i] = ErrorOf([&] {
                Database db(Target());
                appserver::CreateSchema(db);
            });
        });
    for (auto& t : servers) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");

    Database db(Target());
    appserver::SeedDemo(db);
    appserver::SeedDemo(db);   // again: the demo rows replaced, not doubled
    EXPECT_EQ(Sql("SELECT COUNT(*), NVLSTR(NULL, 'b'), NVLSTR('a', 'b') FROM FORNECEDOR"), "40|b|a");
}

TEST_F(ServerDatabaseTest, LoginsCompareWithTheClientsCaseFolding) {
    Database db(Target());
    appserver::SeedDemo(db);
    for (const char* text : {"ABC xyz 09", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ", "×÷ßŸ", "ΣΑΣ İ Ω"}) {
        Statement s = db.Prepare("SELECT LOWER_LATIN1(?)");
        s.Bind(1, text);
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Text(0), plat::text::Lower(text)) << text;
    }

    db.Exec("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00009', 'JOSÉ@PAPEIS.COM.BR')");
    db.Exec("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00010', 'josé@papeis.com.br')");
    appserver::DadosFornInternetModule module(db);
    const plat::DataPacket shared = module.GetVdLogin("José@Papeis.com.br", "F00009").AsPacket();
    ASSERT_EQ(shared.rows.size(), 1u);
    EXPECT_EQ(shared.rows[0][0].AsString(), "F00010");
    EXPECT_EQ(module.GetVdLogin("COMPRAS@ATACADO.COM.BR", "F00001").AsPacket().rows.size(), 2u);
}

TEST_F(ServerDatabaseTest, ARowHeldByAnotherTransactionIsAConflictAfterAWhile) {
    Database first(Target()), second(Target());
    appserver::CreateSchema(first);
    first.Exec("INSERT INTO FILIAL (CDFILIAL) VALUES ('0001')");
    const std::string lockRow = "SELECT T.CDFILIAL FROM FILIAL T WHERE T.CDFILIAL = ?" + first.LockRowsClause("T");
    Transaction holding(first);
    first.Prepare(lockRow).Bind(1, "0001").Run();
    Transaction waiting(second);
    EXPECT_THROW(second.Prepare(lockRow).Bind(1, "0001").Run(), appserver::TransactionConflict);
}

TEST_F(ServerDatabaseTest, ALostConnectionIsOpenedAgainForTheNextRequest) {
    Database db(Target()), other(Target());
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

// Statements run together come back each with its own rows; a failing one
// raises its own error, and the connection goes on serving afterwards.
TEST_F(ServerDatabaseTest, StatementsRunTogetherKeepTheirOwnResults) {
    Database db(Target());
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
    for (int round = 0; round < 2; ++round)   // prepared in the first round's pipeline, reused in the second
        EXPECT_EQ(together({{byKey, Variant("b")}, {above, Variant(1.5)}, {byKey, Variant("z")}}),
                  (std::vector<std::string>{"2;", "b;c;", ""}))
            << round;
    const std::string error =
        ErrorOf([&] { together({{byKey, Variant("a")}, {"SELECT CAST(? AS INTEGER)", Variant("não é número")}, {above, Variant(0.0)}}); });
    EXPECT_NE(error.find("Erro de banco de dados"), std::string::npos) << error;
    EXPECT_EQ(together({{above, Variant(2.5)}, {byKey, Variant("a")}}), (std::vector<std::string>{"c;", "1;"}));
}

// Statements are prepared once per connection and taken again, inside and
// outside transactions, also after a transaction that failed.
TEST_F(ServerDatabaseTest, StatementsTakenAgainStartAfresh) {
    Database db(Target());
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
        EXPECT_NE(ErrorOf([&] { db.Prepare(insert).BindAll({Variant("1"), Variant("de novo")}).Run(); }), "");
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

// The program's ways of naming the database; mixed-up ones are usage errors.
TEST_F(ServerDatabaseTest, TheProgramTakesThePostgresDatabaseEitherWay) {
    const std::string conn = "\"" + Conninfo() + "\"";
    const struct {
        std::string args;
        int exitCode;
    } cases[] = {
        {"--pg " + conn + " --db x.db", 2},
        {"--db-kind postgresql --db x.db", 2},
        {"--db-kind oracle --conninfo " + conn, 2},
        {"--pg " + conn + " --conninfo " + conn, 2},
        {"--db-kind sqlite --conninfo " + conn, 2},
        {"--db-kind postgresql --conninfo " + conn, 0},
        {"--pg " + conn, 0},
    };
    for (const auto& c : cases) {
        const int status = std::system((e2e::BinPath("appserver") + " schema " + c.args + " >/dev/null 2>&1").c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM FORNPORTAL"), "0");
}

// Nothing listens on port 1; a malformed text is refused before any attempt.
TEST(ServerDatabase, MessagesNeverShowThePassword) {
    const struct {
        const char* conninfo;
        const char* shown;
    } cases[] = {
        {"host=127.0.0.1 port=1 dbname=sup user=sup password=Segr3do!", "(127.0.0.1:1/sup)"},
        {"postgresql://sup:Segr3do!@127.0.0.1:1/sup", "(127.0.0.1:1/sup)"},
        {"host=127.0.0.1 port=1 password Segr3do!", "inválido"},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorOf([&] { Database db(DbTarget{DbKind::PostgreSQL, c.conninfo}); });
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
        EXPECT_EQ(message.find("Segr3do"), std::string::npos) << message;
        EXPECT_EQ(appserver::DescribeTarget({DbKind::PostgreSQL, c.conninfo}).find("Segr3do"), std::string::npos);
    }
}

}  // namespace

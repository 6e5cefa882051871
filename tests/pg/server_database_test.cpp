// The application server on PostgreSQL: its schema step, the login
// comparison and the program's ways of naming the database. The database
// library itself is tested in tests/db.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "appserver/datamodule.h"
#include "appserver/schema.h"
#include "db/connection.h"
#include "support.h"
#include "support/files.h"
#include "support/errors.h"

namespace {

using support::ErrorOf;

class ServerDatabaseTest : public pg_test::OnPostgres {
protected:
    db::Target Target() const { return {db::Kind::PostgreSQL, Conninfo()}; }
};

TEST_F(ServerDatabaseTest, SchemaStepsOfServersStartingTogetherDoNotCollide) {
    std::vector<std::string> errors(4);
    std::vector<std::thread> servers;
    for (std::size_t i = 0; i < errors.size(); ++i)
        servers.emplace_back([&, i] {
            errors[i] = ErrorOf([&] {
                db::Connection db(Target());
                appserver::CreateSchema(db);
            });
        });
    for (auto& t : servers) t.join();
    for (const std::string& e : errors) EXPECT_EQ(e, "");

    db::Connection db(Target());
    appserver::SeedDemo(db);
    appserver::SeedDemo(db);   // again: the demo rows replaced, not doubled
    EXPECT_EQ(Sql("SELECT COUNT(*), NVLSTR(NULL, 'b'), NVLSTR('a', 'b') FROM FORNECEDOR"), "40|b|a");
}

// LOWER_LATIN1 itself is the shared schema's (tests/db/connection_test.cpp).
TEST_F(ServerDatabaseTest, LoginsCompareWithTheClientsCaseFolding) {
    db::Connection db(Target());
    appserver::SeedDemo(db);
    db.Exec("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00009', 'JOSÉ@PAPEIS.COM.BR')");
    db.Exec("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00010', 'josé@papeis.com.br')");
    appserver::DadosFornInternetModule module(db);
    const plat::DataPacket shared = module.GetVdLogin("José@Papeis.com.br", "F00009").AsPacket();
    ASSERT_EQ(shared.rows.size(), 1u);
    EXPECT_EQ(shared.rows[0][0].AsString(), "F00010");
    EXPECT_EQ(module.GetVdLogin("COMPRAS@ATACADO.COM.BR", "F00001").AsPacket().rows.size(), 2u);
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
        const int status = std::system((support::BinPath("appserver") + " schema " + c.args + " >/dev/null 2>&1").c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM FORNPORTAL"), "0");
}

}  // namespace

// `appserver audit`: a manager reads who changed a login, and when, without
// SQL; on a database made by an older version too, which the schema step
// then brings up to date without losing a row.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/harness.h"
#include "support/process.h"

namespace {

// What the program prints (standard output and error), and its exit code.
struct Output {
    int exitCode = -1;
    std::string out;
};

// Runs the program with a 60-second limit. Standard output and error go to one file, so an error
// message shows up in the text that the tests compare or print on failure.
Output Appserver(const e2e::Harness& h, const std::vector<std::string>& args) {
    std::vector<std::string> command = {support::BinPath("appserver")};
    // The caller's arguments come first, so the subcommand ("audit", "schema") directly follows
    // the program name and the database options close the line.
    command.insert(command.end(), args.begin(), args.end());
    for (const std::string& a : h.DbArgs()) command.push_back(a);
    const std::string out = h.Dir() + "/appserver.out";
    bool timedOut = false;
    Output result;
    result.exitCode = support::WaitFor(support::Spawn(command, h.Dir(), out, out), std::chrono::seconds(60), timedOut);
    result.out = support::ReadFile(out);
    return result;
}

// DSCERTCLIENTE is absent on purpose: the older table below is created without it, so its INSERT
// cannot name it.
constexpr const char* kColumns = "DTALTERACAO, NMOPERADOR, DSORIGEM, NMMETODO, CDFORNECED, DSLOGINECO, DSALTERACAO";
// The line end is part of the header, so header plus rows is the exact CSV output; with no
// matching row the header stands alone.
constexpr const char* kCsvHeader =
    "Quando (UTC),Operador (declarado),Certificado do cliente,Origem,Método,Fornecedor,Login,Alteração\r\n";

TEST(AuditCommand, ListsWhoChangedALoginAndWhenFilteredAsATableOrCsv) {
    e2e::Harness h;
    // The table is emptied first, so these five rows are all there is to list. They go in out of
    // time order (the last one inserted is the second oldest), which makes the order of the output
    // a result of sorting and not of insertion.
    ASSERT_EQ(h.Sql("DELETE FROM AUDITACESSOPORTAL;"
                    "INSERT INTO AUDITACESSOPORTAL (DTALTERACAO, NMOPERADOR, DSCERTCLIENTE, DSORIGEM, NMMETODO, "
                    "CDFORNECED, DSLOGINECO, DSALTERACAO) VALUES "
                    "('2026-03-01T10:00:00.000Z', 'Ana', 'CN=operador', '10.0.0.5:4100', 'SetDadosFornNovo', 'F00001', "
                    "'compras@atacado.com.br', 'senha; IDACESSOCR N -> S'),"
                    "('2026-03-02T23:59:59.999Z', 'Bruno', NULL, '10.0.0.6:4200', 'SetSenhaForn', 'F00001', "
                    "'Compras@Atacado.com.br', 'senha (login compartilhado)'),"
                    "('2026-03-03T00:00:00.000Z', 'Carla, \"a chefe\"', NULL, '10.0.0.7:4300', 'SetDadosFornNovo', "
                    "'F00001', 'compras@atacado.com.br', 'exclusão do login'),"
                    "('2026-03-02T12:00:00.000Z', 'Ana', NULL, '10.0.0.5:4101', 'SetDadosFornNovo', 'F00002', "
                    "'compras@atacado.com.br', 'inclusão do login'),"
                    "('2026-03-02T08:00:00.000Z', '=HYPERLINK(1)', NULL, NULL, 'SetDadosFornNovo', 'F00001', "
                    "'financeiro@atacadocentral.com.br', 'senha');"),
              "");
    const std::string ana = "2026-03-01T10:00:00.000Z,Ana,CN=operador,10.0.0.5:4100,SetDadosFornNovo,F00001,"
                            "compras@atacado.com.br,senha; IDACESSOCR N -> S\r\n";
    // A NULL certificate becomes an empty field, and the login is printed in the letter case it
    // was stored with, although the filter ignores case.
    const std::string bruno = "2026-03-02T23:59:59.999Z,Bruno,,10.0.0.6:4200,SetSenhaForn,F00001,"
                              "Compras@Atacado.com.br,senha (login compartilhado)\r\n";
    // A value holding a comma or a quote is enclosed in quotes, with its inner quotes doubled.
    const std::string carla = "2026-03-03T00:00:00.000Z,\"Carla, \"\"a chefe\"\"\",,10.0.0.7:4300,SetDadosFornNovo,"
                              "F00001,compras@atacado.com.br,exclusão do login\r\n";
    const std::string other = "2026-03-02T12:00:00.000Z,Ana,,10.0.0.5:4101,SetDadosFornNovo,F00002,"
                              "compras@atacado.com.br,inclusão do login\r\n";
    // A value that begins with "=" gets a leading apostrophe, so a spreadsheet shows it as text
    // and does not calculate it. The two empty fields after it are the NULL certificate and the
    // NULL origin.
    const std::string formula = "2026-03-02T08:00:00.000Z,'=HYPERLINK(1),,,SetDadosFornNovo,F00001,"
                                "financeiro@atacadocentral.com.br,senha\r\n";
    // Both ends of a period are whole days. With 2026-03-02 as start and end, Bruno's row at
    // 23:59:59.999 is in and Carla's, one millisecond later, is out. Without a supplier the login
    // filter also finds the F00002 row, but not the financeiro@ one.
    const struct {
        const char* name;
        std::vector<std::string> filters;
        std::string rows;
    } cases[] = {
        {"everything, in time order", {}, ana + formula + other + bruno + carla},
        {"a supplier's login, its letter case folded", {"--supplier", "F00001", "--login", "COMPRAS@atacado.com.br"},
         ana + bruno + carla},
        {"a login at every supplier", {"--login", "compras@atacado.com.br"}, ana + other + bruno + carla},
        {"a period of whole days", {"--since", "2026-03-02", "--until", "2026-03-02"}, formula + other + bruno},
        {"from a day on", {"--supplier", "F00001", "--since", "2026-03-03"}, carla},
        {"nothing matches", {"--supplier", "F00009"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"audit", "--csv"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        const Output result = Appserver(h, args);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        // The whole text is compared, so an extra row, another order or a different line end fails
        // too.
        EXPECT_EQ(result.out, kCsvHeader + c.rows);
    }

    // Without --csv the same rows come as an aligned table. The last day, 2026-03-01, cuts the
    // three rows of this login down to Ana's. A column is as wide as its longest cell plus two
    // spaces: the 24 characters of the time give 26. The closing line counts the rows, here in the
    // singular.
    const Output table = Appserver(h, {"audit", "--supplier", "F00001", "--login", "compras@atacado.com.br",
                                       "--until", "2026-03-01"});
    EXPECT_EQ(table.exitCode, 0) << table.out;
    EXPECT_EQ(table.out,
              "Quando (UTC)              Operador (declarado)  Certificado do cliente  Origem         Método            "
              "Fornecedor  Login                   Alteração\n"
              "2026-03-01T10:00:00.000Z  Ana                   CN=operador             10.0.0.5:4100  SetDadosFornNovo  "
              "F00001      compras@atacado.com.br  senha; IDACESSOCR N -> S\n"
              "1 alteração\n");
}

TEST(AuditCommand, AnOlderDatabaseIsReadAsItIsAndTheSchemaStepAddsTheCertificateColumn) {
    e2e::Harness h;
    // The std::string around the first literal is needed: two plain character pointers cannot be
    // joined with "+".
    ASSERT_EQ(h.Sql(std::string("DROP TABLE AUDITACESSOPORTAL;"
                                "CREATE TABLE AUDITACESSOPORTAL (DTALTERACAO VARCHAR(30) NOT NULL, NMOPERADOR VARCHAR(100), "
                                "DSORIGEM VARCHAR(60), NMMETODO VARCHAR(30), CDFORNECED VARCHAR(21), "
                                "DSLOGINECO VARCHAR(200), DSALTERACAO VARCHAR(200));"
                                "INSERT INTO AUDITACESSOPORTAL (") +
                    kColumns +
                    ") VALUES ('2025-11-20T09:30:00.000Z', 'Ana', '127.0.0.1:4100', 'SetSenhaForn', 'F00001', "
                    "'compras@atacado.com.br', 'senha (login compartilhado)');"),
              "");
    // One expected row serves before and after the schema step: a missing certificate column and a
    // NULL in it both print as an empty field.
    const std::string row = "2025-11-20T09:30:00.000Z,Ana,,127.0.0.1:4100,SetSenhaForn,F00001,compras@atacado.com.br,"
                            "senha (login compartilhado)\r\n";
    const Output before = Appserver(h, {"audit", "--csv"});
    EXPECT_EQ(before.exitCode, 0) << before.out;
    EXPECT_EQ(before.out, kCsvHeader + row);

    for (int run = 0; run < 2; ++run) {   // and again, with the column already there
        const Output schema = Appserver(h, {"schema"});
        ASSERT_EQ(schema.exitCode, 0) << schema.out;
    }
    // The query names the new column, so the answer "1" shows both that the column exists and that
    // the old row survived, with no certificate made up for it.
    EXPECT_EQ(h.Sql("SELECT COUNT(*) FROM AUDITACESSOPORTAL WHERE DSCERTCLIENTE IS NULL;"), "1");
    EXPECT_EQ(Appserver(h, {"audit", "--csv"}).out, kCsvHeader + row);
}

}  // namespace

// A portal password typed on the screen, end to end: the server stores it
// only as hashes, never gives it back, and audits the change under the
// operator that the shell's settings name; the trace never shows it.
#include "records_support.h"

namespace {

using records_e2e::Identify;
using records_e2e::Sql;

TEST(Secrets, ATypedPortalPasswordIsStoredHashedAuditedAndNeverShown) {
    e2e::Harness h;
    const auto run = h.Run("set operator.name \"Ana Paula Ribeiro\"\nopen\n" + Identify("45678901000128") +
                           "tab tshPortal\ncell 1 CDSENHAWEB\ntype dbgPortal \"nova2024\"\ncell 1 IDACESSOCR\n"
                           "pick \"Não\"\nclick sbtConfirmar\ndump cdsPortal\ndump cdsAuxPortal\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(e2e::InOrder(run.lines, {"call SetDadosFornNovo *", "message info \"Operação concluída com sucesso.\"*"}))
        << run.Trace();
    const std::string trace = run.Trace();
    for (const char* secret : {"nova2024", "8f1ad0db7ee85ed655260cebba5880ac", "$argon2id$"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;

    const std::string where = " FROM FORNPORTAL WHERE CDFORNECED = 'F00004';";
    const std::string password = Sql(h, "SELECT CDSENHAWEB" + where), digest = Sql(h, "SELECT DSSENHAWEBMD5" + where);
    EXPECT_TRUE(appserver::secrets::IsHash(password)) << password;
    EXPECT_TRUE(appserver::secrets::Verify(digest, "8f1ad0db7ee85ed655260cebba5880ac"));
    EXPECT_NE(records_e2e::Revealed(password), password) << "not the scrambled form of the typed password";

    EXPECT_EQ(Sql(h, "SELECT NMOPERADOR || '|' || NMMETODO || '|' || CDFORNECED || '|' || DSLOGINECO || '|' || "
                     "DSALTERACAO FROM AUDITACESSOPORTAL;"),
              "Ana Paula Ribeiro|SetDadosFornNovo|F00004|vendas@deltaembalagens.com.br|senha; IDACESSOCR S -> N");
    EXPECT_NE(Sql(h, "SELECT DSORIGEM FROM AUDITACESSOPORTAL;").rfind("127.0.0.1:", 0), std::string::npos);
}

}  // namespace

// The portal logins through the headless host against the reference server:
// the grid's cell rules, each refusal of a new login, and a typed password
// digested, scrambled and set for every supplier that shares the login.
#include <set>
#include <sstream>

#include "records_support.h"

namespace {

using e2e::CountPrefix;
using e2e::InOrder;
using records_e2e::Identify;
using records_e2e::Sql;

// F00001, logins "compras@atacado.com.br" (row 1, shared) and
// "financeiro@atacadocentral.com.br" (row 2).
const std::string kAtacado = "12345678000195";
// F00004, one login of its own: "vendas@deltaembalagens.com.br".
const std::string kDelta = "45678901000128";
// F00006, login "portal@epsilon.com.br" with every access flag "N".
const std::string kEpsilon = "67890123000140";

// MD5 of the passwords typed below.
const std::string kMd5Abc123 = "e99a18c428cb38d5f260853678922e03";
// The tests compare these digests with the digest column as read through PortalRow or
// RevealedColumns, which turn a stored hash back into the known text behind it.
const std::string kMd5Nova2024 = "8f1ad0db7ee85ed655260cebba5880ac";

const std::string kDone = "message info \"Operação concluída com sucesso.\" -> ok";

// The steps depend on their order: the form must be open before the inscription is typed, and
// leaving that field loads the logins that the portal tab then shows. Callers append their own
// steps to this script.
std::string OpenPortalOf(const std::string& inscription) { return "open\n" + Identify(inscription) + "tab tshPortal\n"; }

// A new login: the toolbar's insert focuses its login cell.
std::string NewLogin(const std::string& login, const std::string& password, const std::string& flagSteps) {
    // An empty login or password adds no step at all, so the cell stays untouched instead of
    // receiving an empty text. The login is typed without a "cell" step because the insert already
    // put the focus there, while the password needs one.
    std::string steps = "click sbtIncluir\n";
    if (!login.empty()) steps += "type dbgPortal \"" + login + "\"\n";
    if (!password.empty()) steps += "cell CDSENHAWEB\ntype dbgPortal \"" + password + "\"\n";
    return steps + flagSteps;
}

// The result has the form "SSN|password|digest", with the flags for quotation, AF and receivables
// in that order. Callers take the flags from the first characters and the digest from behind the
// last "|". The login is compared exactly, so it has to be passed in the case in which it is
// stored.
std::string PortalRow(const e2e::Harness& h, const std::string& supplier, const std::string& login) {
    return records_e2e::RevealedColumns(
        Sql(h, "SELECT IDACESSOCOT || IDACESSOAF || IDACESSOCR, CDSENHAWEB, DSSENHAWEBMD5 FROM FORNPORTAL "
               "WHERE CDFORNECED = '" + supplier + "' AND DSLOGINECO = '" + login + "';"));
}

TEST(Portal, FlagCellsTakeTheExactYesAndNoTextsAndLockedCellsIgnoreKeys) {
    e2e::Harness h;
    // The script runs in three stages, each closed by a dump: keys on locked cells while browsing,
    // then edits that give access and unlock the e-mail, then access taken away again. The order
    // matters because whether the e-mail cell accepts keys depends on the quotation and AF flags
    // set before it.
    const auto run = h.Run(OpenPortalOf(kEpsilon) +
                           "cell 1 DSLOGINECO\ntype dbgPortal \"zz\"\n"   // no login typed outside insert
                           "cell 1 DSEMAILECO\ntype dbgPortal \"x\"\n"    // no e-mail with no quotation nor AF
                           "dump cdsPortal\n"
                           "cell 1 IDACESSOCR\ntype dbgPortal \"SIM\"\n"  // not a yes: unchanged
                           "cell 1 IDACESSOAF\npick \"Sim\"\n"
                           "cell 1 IDACESSOCOT\ntype dbgPortal \"s\"\n"
                           "cell 1 DSLOGINECO\ntype dbgPortal \"zz\"\n"
                           "cell 1 DSEMAILECO\ntype dbgPortal \"a@b.com\"\n"
                           "cell 1 CDSENHAWEB\nshow dbgPortal\n"
                           "dump cdsPortal\n"
                           "cell 1 IDACESSOCOT\ntype dbgPortal \"n\"\n"
                           "cell 1 IDACESSOAF\npick \"Não\"\n"
                           "cell 1 IDACESSOCR\ntype dbgPortal \"S\"\n"
                           "cell 1 DSEMAILECO\n"
                           "dump cdsPortal\n"
                           "click sbtCancelar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // The row's columns are supplier, login, the three flags, password and e-mail. In the second
    // dump the receivables flag is still "N" because "SIM" was ignored, and the login has no "zz"
    // although the record is in edit. In the last dump the e-mail typed earlier stays, even with
    // quotation and AF back at "N".
    EXPECT_TRUE(InOrder(run.lines, {
                                       "dump cdsPortal state=browse changes=0",
                                       "  row [\"F00006\",\"portal@epsilon.com.br\",\"N\",\"N\",\"N\",\"********\",null]",
                                       "show dbgPortal * text=\"********\"",   // a password cleared by the edit
                                       "dump cdsPortal state=edit changes=0",
                                       "  row [\"F00006\",\"portal@epsilon.com.br\",\"S\",\"S\",\"N\",null,\"a@b.com\"]",
                                       "dump cdsPortal state=edit changes=0",
                                       "  row [\"F00006\",\"portal@epsilon.com.br\",\"N\",\"N\",\"S\",null,\"a@b.com\"]",
                                   }));
    // The script ends with a cancel, so none of the edits may reach the server.
    EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
}

TEST(Portal, NewLoginWithAPasswordIsPostedInLowerCaseWithItsDigest) {
    e2e::Harness h;
    // The password cell is shown before anything is typed in it, to check that even an empty
    // password appears as the mask. The login is typed in mixed case so that the expected
    // lower-case text proves a conversion.
    const auto run = h.Run(OpenPortalOf(kAtacado) + "click sbtIncluir\ncell CDSENHAWEB\nshow dbgPortal\n" +
                           "cell DSLOGINECO\ntype dbgPortal \"Novo@Forn.com.br\"\n"
                           "cell CDSENHAWEB\ntype dbgPortal \"abc123\"\n"
                           "cell IDACESSOCOT\npick \"Sim\"\n"
                           "cell IDACESSOAF\ntype dbgPortal \"s\"\n"
                           "cell IDACESSOCR\ntype dbgPortal \"n\"\n"
                           "click sbtConfirmar\n"
                           "cell 3 CDSENHAWEB\nshow dbgPortal\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {
                                       "show dbgPortal * text=\"********\"",   // no password yet
                                       "busy \"Validando login\"",
                                       "call GetVdLogin [\"novo@forn.com.br\",\"F00001\"]",
                                       "idle",
                                       "call SetDadosFornNovo [\"F00001\",\"0001\",null,null,{\"delta\":{\"changes\":"
                                       "[{\"new\":[\"F00001\",\"novo@forn.com.br\",\"S\",\"S\",\"N\",\"********\",null],"
                                       "\"op\":\"insert\"}]*,\"********\",true]",
                                       kDone,
                                       "show dbgPortal * text=\"********\"",
                                   }));
    // Nobody else has the login: no dialog and nothing set for others.
    EXPECT_EQ(CountPrefix(run.lines, "call GetVdLogin"), 1) << run.Trace();
    EXPECT_EQ(CountPrefix(run.lines, "dialog "), 0) << run.Trace();
    EXPECT_EQ(CountPrefix(run.lines, "call SetSenhaForn"), 0) << run.Trace();
    EXPECT_EQ(run.Trace().find("abc123"), std::string::npos) << "the typed password reached the trace";

    const std::string row = PortalRow(h, "F00001", "novo@forn.com.br");
    EXPECT_EQ(row.substr(0, 4), "SSN|");
    // The digest is the last column, so it starts after the last "|".
    EXPECT_EQ(row.substr(row.rfind('|') + 1), kMd5Abc123);
    // PortalRow would turn a stored hash of the plain password back into "abc123". This check
    // therefore fails if the password was stored unscrambled, hashed or not.
    EXPECT_EQ(row.find("abc123"), std::string::npos);
}

TEST(Portal, NewLoginRefusalsNameTheirCell) {
    e2e::Harness h;
    struct Case {
        std::string steps;
        std::string refusal;
        std::string cellText;   // what the focused cell shows afterwards
    };
    // Only these two flags are needed: the receivables flag is the last one asked for, so leaving
    // it out gives the last refusal of the table. A flag set to "Não" counts as given; only an
    // empty one is refused.
    const std::string cot = "cell IDACESSOCOT\npick \"Sim\"\n", af = "cell IDACESSOAF\npick \"Não\"\n";
    // Each case breaks one rule and satisfies those checked before it, so the expected message
    // also fixes the order of the checks. The duplicate is found despite its different case.
    // Typing the mask "********" counts as giving no password, and "novo@.co" passes as an
    // address, so that case is refused only for its missing password.
    const Case cases[] = {
        {NewLogin("COMPRAS@Atacado.com.br", "abc123", cot), "Login já cadastrado para o fornecedor.",
         "COMPRAS@Atacado.com.br"},
        {NewLogin("", "abc123", cot), "Login deve ser informado.", ""},
        {NewLogin("semarroba.com.br", "abc123", cot), "Email Inválido.", "semarroba.com.br"},
        {NewLogin("@forn.com.br", "abc123", cot), "Email Inválido.", "@forn.com.br"},
        {NewLogin("novo@forn", "abc123", cot), "Email Inválido.", "novo@forn"},
        {NewLogin("novo@forn.c", "abc123", cot), "Email Inválido.", "novo@forn.c"},
        {NewLogin("novo@.co", "", cot), "Senha deve ser informada.", "********"},   // a valid login
        {NewLogin("novo@forn.com.br", "********", cot), "Senha deve ser informada.", "********"},
        {NewLogin("novo@forn.com.br", "abc123", ""), "Identificador para Cotação deve ser informado.", ""},
        {NewLogin("novo@forn.com.br", "abc123", cot), "Identificador para AF deve ser informado.", ""},
        {NewLogin("novo@forn.com.br", "abc123", cot + af), "Identificador para Contas Receber deve ser informado.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal + "\n" + c.steps);
        const auto run = h.Run(OpenPortalOf(kAtacado) + c.steps + "click sbtConfirmar\nshow dbgPortal\ndump cdsPortal\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        // The post leaves the focus on the cell that has to be corrected, and show prints that
        // cell's text. The record remains in insert, so nothing typed is lost.
        EXPECT_TRUE(InOrder(run.lines, {"message error \"" + c.refusal + "\" -> ok",
                                        "show dbgPortal enabled=1 visible=1 focused=1 text=\"" + c.cellText + "\"",
                                        "dump cdsPortal state=insert *"}));
        EXPECT_EQ(CountPrefix(run.lines, "message error"), 1) << run.Trace();
        // Every server call in the trace must be a GetDados load. That rules out both the login
        // check and the save without naming either.
        EXPECT_EQ(CountPrefix(run.lines, "call "), CountPrefix(run.lines, "call GetDados")) << run.Trace();
    }
    // The two seeded logins are still the only ones after all the refused posts on the shared
    // database.
    EXPECT_EQ(Sql(h, "SELECT COUNT(*) FROM FORNPORTAL WHERE CDFORNECED = 'F00001';"), "2");
}

TEST(Portal, RefusedPostRetriedDigestsAndScramblesThePasswordAsTyped) {
    e2e::Harness h;
    const std::string flags = "cell IDACESSOCOT\npick \"Sim\"\ncell IDACESSOAF\npick \"Sim\"\n"
                              "cell IDACESSOCR\npick \"Sim\"\n";
    // After the refusal only the flags are filled in and the password is not typed again, so the
    // second post has to work with what the first one left. The second login has the same password
    // and flags but is accepted at once, which gives a row to compare with.
    const auto run = h.Run(OpenPortalOf(kAtacado) + NewLogin("retry@forn.com.br", "abc123", "") +
                           "click sbtConfirmar\n"   // no flags: refused after the password was scrambled
                           "dump cdsPortal\n" +
                           flags + "click sbtConfirmar\n" +
                           NewLogin("direct@forn.com.br", "abc123", flags) + "click sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"message error \"Identificador para Cotação deve ser informado.\" -> ok",
                                    "dump cdsPortal state=insert *", "call GetVdLogin [\"retry@forn.com.br\",*",
                                    kDone, "call GetVdLogin [\"direct@forn.com.br\",*", kDone}));
    const std::string retried = PortalRow(h, "F00001", "retry@forn.com.br");
    EXPECT_EQ(retried.substr(0, 4), "SSS|");
    EXPECT_EQ(retried.substr(retried.rfind('|') + 1), kMd5Abc123);
    // Scrambled once: the same as the password posted at the first attempt.
    EXPECT_EQ(retried, PortalRow(h, "F00001", "direct@forn.com.br"));
}

TEST(Portal, ChangedPasswordOfASharedLoginIsSetForEverySupplierAfterTheDialog) {
    e2e::Harness h;
    // A person (type F) shares the login too, to show each row masked by its own type.
    Sql(h, "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO, IDACESSOCOT, IDACESSOAF, IDACESSOCR, CDSENHAWEB) "
           "VALUES ('F00021', 'compras@atacado.com.br', 'S', 'N', 'N', 'Hq2Wn5Rt8y');");
    // The dialog only informs, so all three ways of leaving it must lead to the same save.
    const char* const answers[] = {"ok", "enter", "close"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        // The previous answer already left the new password everywhere. Without this reset the
        // later iterations would pass even if nothing were set for the other suppliers.
        Sql(h, "UPDATE FORNPORTAL SET CDSENHAWEB = 'Hq2Wn5Rt8y', DSSENHAWEBMD5 = NULL;");
        // The answer is given before the click because the dialog opens while the click is being
        // handled.
        const auto run = h.Run(OpenPortalOf(kAtacado) + "cell 1 CDSENHAWEB\ntype dbgPortal \"nova2024\"\n" +
                               "answer " + answer + "\nclick sbtConfirmar\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        EXPECT_TRUE(InOrder(run.lines, {
                                           "busy \"Validando login\"",
                                           "call GetVdLogin [\"compras@atacado.com.br\",\"F00001\"]",
                                           "idle",
                                           "dialog \"Atenção\"",
                                           "  line \"Fornecedores cadastrados para o mesmo login:\"",
                                           "  line \"Obs.: A senha informada será igual para todos os fornecedores. \"",
                                           "  row [\"23.456.789/0001-06\",\"Andrade Bebidas\",\"compras@atacado.com.br\"]",
                                           "  row [\"34.567.890/0001-17\",\"Boa Vista\",\"Compras@Atacado.com.br\"]",
                                           "  row [\"123.456.789-01\",\"João Pereira\",\"compras@atacado.com.br\"]",
                                           "busy \"Validando login\"",
                                           "call SetSenhaForn [{\"packet\":*},\"********\",\"********\"]",
                                           "idle",
                                           "call SetDadosFornNovo *,\"********\",true]",
                                           kDone,
                                       }));
        // One call covers all the other suppliers, whose rows travel together in its packet.
        EXPECT_EQ(CountPrefix(run.lines, "call SetSenhaForn"), 1) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "  row "), 3) << run.Trace();

        // One line per supplier; once revealed they must all be the same.
        std::set<std::string> distinct;
        // The hashes have to be revealed before they are compared, since Argon2id salts each one
        // and equal passwords may be stored as different text. LOWER brings in the supplier whose
        // login is stored in mixed case.
        std::istringstream lines(records_e2e::RevealedColumns(
            Sql(h, "SELECT CDSENHAWEB || '|' || DSSENHAWEBMD5 FROM FORNPORTAL "
                   "WHERE LOWER(DSLOGINECO) = 'compras@atacado.com.br';")));
        for (std::string line; std::getline(lines, line);) distinct.insert(line);
        std::string stored;
        // The distinct lines are joined again so that a failure prints all the differing values.
        // With a single entry the text has no newline, which is what the next check looks for.
        for (const auto& line : distinct) stored += (stored.empty() ? "" : "\n") + line;
        EXPECT_EQ(stored.find('\n'), std::string::npos) << "one password for every supplier:\n" << stored;
        // The single line has the form "password|digest": the part after the separator must be the
        // digest of the typed password, and the part before it must differ from the reset value.
        EXPECT_EQ(stored.substr(stored.find('|') + 1), kMd5Nova2024);
        EXPECT_NE(stored.substr(0, stored.find('|')), "Hq2Wn5Rt8y");
    }
}

TEST(Portal, FlagsOnlyChangeKeepsThePasswordAndSendsTheStoredOne) {
    e2e::Harness h;
    // Read before the run, since the final check needs the password and digest as they were.
    const std::string before = PortalRow(h, "F00004", "vendas@deltaembalagens.com.br");
    const auto run = h.Run(OpenPortalOf(kDelta) + "cell 1 IDACESSOCR\npick \"Não\"\nclick sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // The record travels without a password; the stored one goes as the web
    // password, masked like every password in the trace.
    EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo [\"F00004\",*\"new\":[\"F00004\","
                                    "\"vendas@deltaembalagens.com.br\",\"S\",\"S\",\"N\",null,*,\"********\",false]",
                                    kDone}));
    // With neither login nor password changed there is nothing to validate or to share, so the
    // login check is skipped.
    EXPECT_EQ(CountPrefix(run.lines, "call GetVdLogin"), 0) << run.Trace();
    EXPECT_EQ(run.Trace().find("Ka7Pl0Sd3f"), std::string::npos) << "a stored password reached the trace";
    // Only the three flag letters are replaced. Everything from position 3, the first "|", must
    // equal the earlier row, which shows that the stored password and digest were left alone.
    EXPECT_EQ(PortalRow(h, "F00004", "vendas@deltaembalagens.com.br"), "SSN" + before.substr(3));
}

}  // namespace

// The supplier's collection-order record through the headless host against
// the reference server: what a post stores, and what each refusal leaves.
#include "records_support.h"

namespace {

using e2e::CountPrefix;
using e2e::InOrder;
using records_e2e::Identify;
using records_e2e::Sql;

// F00002: both limits stored as -1.0 (not given), password "bT7wR2mN0q".
const std::string kAndrade = "23456789000106";
// F00001: limits 5,5 and 10.
const std::string kAtacado = "12345678000195";

// Both limit edits are refused with this same text, so the tests tell them apart by the focused
// edit.
const std::string kValorIn = "message error \"Valor deve estar entre 0 e 100.\" -> ok";

// The row reads password, discount limit, increase limit, joined by "|". F00001 therefore gives
// "Xk3pQ9vLz2|10.0|5.5", with the limits in the opposite order to the change set, where the
// increase limit comes first.
std::string OrderRow(const e2e::Harness& h, const std::string& supplier) {
    return records_e2e::RevealedColumns(
        Sql(h, "SELECT CDSENHAFOR, VRPERVARDESCPREC, VRPERVARPREC FROM FORNINTERNET WHERE CDFORNECED = '" + supplier +
                   "';"));
}

// The limits typed are the two ends of the range, 0 and 100, and both must be accepted. Moving the
// focus to dbeEmail leaves the last limit edit before the post, so its check on leaving runs too.
TEST(CollectionOrder, PostStoresTheLimitsAndTheScrambledPassword) {
    e2e::Harness h;
    const auto run = h.Run("open\n" + Identify(kAndrade) +
                           "show dbeVarPrec\n"
                           "show debMaxAcresc\n"
                           "type dbeSenha \"segredo1\"\n"
                           "type dbeVarPrec \"0\"\n"
                           "type debMaxAcresc \"100\"\n"
                           "focus dbeEmail\n"
                           "click sbtConfirmar\n"
                           "show dbeVarPrec\n"
                           "show debMaxAcresc\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {
                                       "show dbeVarPrec * text=\"\"",   // -1.0 shows as an empty edit
                                       "show debMaxAcresc * text=\"\"",
                                       "call SetDadosFornNovo [\"F00002\",\"0001\",null,{\"delta\":*",
                                       "message info \"Operação concluída com sucesso.\" -> ok",
                                       "show dbeVarPrec * text=\"0\"",
                                       "show debMaxAcresc * text=\"100\"",
                                   }));
    EXPECT_EQ(CountPrefix(run.lines, "message error"), 0) << run.Trace();
    EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();

    const std::string row = OrderRow(h, "F00002");
    // The row is split at its first "|": the limits are compared exactly, while the password
    // before it is checked only for being present and for differing from both the typed and the
    // former one.
    EXPECT_EQ(row.substr(row.find('|')), "|0.0|100.0");
    const std::string stored = row.substr(0, row.find('|'));
    EXPECT_FALSE(stored.empty());
    EXPECT_NE(stored, "segredo1");
    EXPECT_NE(stored, "bT7wR2mN0q");
    EXPECT_EQ(run.Trace().find("segredo1"), std::string::npos) << "the typed password reached the trace";
}

// A limit that was not given is stored as -1.0 and shown as an empty edit. Leaving such an edit
// must neither trip the range check nor turn the value into 0, and an untouched password must go
// out as null so that the server keeps the stored one.
TEST(CollectionOrder, LimitsNotGivenStayNotGivenAndNoPasswordTypedSendsNone) {
    e2e::Harness h;
    const auto run = h.Run("open\n" + Identify(kAndrade) +
                           "type dbeEmail \"outro@andradebebidas.com.br\"\n"
                           "focus dbeVarPrec\n"   // passing through the empty edits refuses nothing
                           "focus debMaxAcresc\n"
                           "focus dbeEmail\n"
                           "click sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // In the change set: no password, then the increase limit, and the
    // discount limit last; both still -1.0.
    EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo *\"new\":[\"N\",\"outro@andradebebidas.com.br\","
                                    "\"compras@matriz.com.br\",null,-1.0,*,-1.0],\"old\"*"}));
    EXPECT_EQ(CountPrefix(run.lines, "message error"), 0) << run.Trace();
    EXPECT_EQ(OrderRow(h, "F00002"), "bT7wR2mN0q|-1.0|-1.0") << "the stored password is kept";
}

// The cases cover both edits, values just outside each end ("-1" and "100,01", with a decimal
// comma), and three ways out of the edit: moving the focus, changing the tab and clicking the post
// button.
TEST(CollectionOrder, OutOfRangeLimitIsRefusedWithTheTabAndFocusOnItsEdit) {
    e2e::Harness h;
    struct Case {
        const std::string& supplier;
        const char* edit;
        const char* text;
        const char* then;   // how the edit is left or the record posted
    };
    const Case cases[] = {
        {kAtacado, "dbeVarPrec", "-1", "focus dbeEmail"},   // the first key in browse is not filtered
        {kAndrade, "dbeVarPrec", "-1", "focus dbeEmail"},   // -1 typed is no limit "not given"
        {kAtacado, "debMaxAcresc", "100,01", "focus dbeEmail"},
        {kAtacado, "debMaxAcresc", "100,01", "tab tshPortal"},
        {kAtacado, "debMaxAcresc", "101", "click sbtConfirmar"},   // posted from within the edit
        {kAndrade, "debMaxAcresc", "-1", "click sbtConfirmar"},
    };
    // The cases can share one database because none of them may store anything, which the two
    // OrderRow checks after the loop confirm.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supplier + ": " + c.edit + " \"" + c.text + "\", then " + c.then);
        const auto run = h.Run("open\n" + Identify(c.supplier) + "type " + c.edit + " \"" + c.text + "\"\n" +
                               c.then + "\nshow " + c.edit + "\nshow pgcDadosForn\ndump cdsDadosFornInternet\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        // The refused text stays in the edit with the focus on it, and tshPedCol is the active
        // page even when the script asked for tshPortal. The dataset stays in edit state, so the
        // value can still be corrected.
        EXPECT_TRUE(InOrder(run.lines, {kValorIn, "show " + std::string(c.edit) + " * focused=1 text=\"" + c.text + "\"",
                                        "show pgcDadosForn * active=tshPedCol",
                                        "dump cdsDadosFornInternet state=edit *"}));
        // Exactly one box may appear, also when the post button is clicked from within the edit,
        // where leaving the edit and posting could each raise the refusal.
        EXPECT_EQ(CountPrefix(run.lines, "message error"), 1) << run.Trace();
        EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
    }
    EXPECT_EQ(OrderRow(h, "F00001"), "Xk3pQ9vLz2|10.0|5.5");
    EXPECT_EQ(OrderRow(h, "F00002"), "bT7wR2mN0q|-1.0|-1.0");
}

TEST(CollectionOrder, LinkAndDescriptionOfTheParametersMustMatchToPost) {
    e2e::Harness h;
    struct Case {
        const char* prepare;
        const char* refusal;
    };
    // The database keeps the changes of one case for the next, so the second statement puts the
    // description back before it clears the link. Otherwise both would be missing and the mismatch
    // would be gone.
    const Case cases[] = {
        {"UPDATE PARAMGERALECOMMERCE SET DSNOMELINKAUX = NULL;", "Descrição opc. deve ser informado."},
        {"UPDATE PARAMGERALECOMMERCE SET DSNOMELINKAUX = 'Manual', DSLINKAUXILIAR = NULL;",
         "Detalhes deve ser informado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Has to run before the script, because the screen reads the parameters from the database
        // when it opens.
        Sql(h, c.prepare);
        const auto run = h.Run("open\n" + Identify(kAtacado) +
                               "type dbeSenha \"segredo1\"\n"
                               "type dbeEmailAf \"af2@atacadocentral.com.br\"\n"
                               "click sbtConfirmar\n"
                               "show dbeEmailAf\n"
                               "show pgcDadosForn\n"
                               "dump cdsDadosFornInternet\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        // Although the parameters are at fault, the focus stays on dbeEmailAf, the edit typed in
        // last, and the supplier's record remains in edit state.
        EXPECT_TRUE(InOrder(run.lines, {"message error \"" + std::string(c.refusal) + "\" -> ok",
                                        "show dbeEmailAf * focused=1 *", "show pgcDadosForn * active=tshPedCol",
                                        "dump cdsDadosFornInternet state=edit *"}));
        EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
    }
    // The refusal stops the whole post, so the password typed in both runs must not have reached
    // the supplier's record.
    EXPECT_EQ(OrderRow(h, "F00001"), "Xk3pQ9vLz2|10.0|5.5");
}

}  // namespace

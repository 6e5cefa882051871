// The e-commerce parameters record of the central purchasing branch through
// the headless host against the reference server.
#include "records_support.h"

namespace {

using e2e::CountPrefix;
using e2e::InOrder;
using records_e2e::Sql;

// A null column reads as "-", so a null can be told from an empty string. An empty table gives an
// empty result, and a second row would add another line, so comparing the whole string also checks
// that exactly one record is stored.
std::string StoredParameters(const e2e::Harness& h) {
    return Sql(h, "SELECT IDPERMVISUDADOSFORN, COALESCE(DSLINKFALECONOSCO, '-'), COALESCE(DSLINKAUXILIAR, '-'), "
                  "COALESCE(DSNOMELINKAUX, '-') FROM PARAMGERALECOMMERCE WHERE CDFILIAL = '0001';");
}

TEST(Parameters, NewRecordIsStoredWithNoAndTheCentralBranch) {
    e2e::Harness h;
    struct Case {
        const char* how;
        std::string steps;
        std::string stored;   // view-only flag, contact link, link, description ("-": none)
    };
    const Case cases[] = {
        {"nothing typed", "click sbtIncluir\n", "N|-|-|-"},
        {"check box set and cleared", "check ckbParametros\ncheck ckbParametros\n", "N|-|-|-"},
        {"check box set", "check ckbParametros\n", "S|-|-|-"},
        {"only the contact link", "type dbeFaleConosco \"https://contato\"\n", "N|https://contato|-|-"},
        {"link and description", "type dbeDetalhes \"https://manual\"\ntype dbeDescricao \"Manual\"\n",
         "N|-|https://manual|Manual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The harness and its database outlive the loop, so the record left by the previous case
        // must go first. Otherwise the next one would not start without a record.
        Sql(h, "DELETE FROM PARAMGERALECOMMERCE;");
        // The focus starts in the parameters panel; no supplier is identified.
        const auto run = h.Run("open\n" + c.steps + "click sbtConfirmar\ndump cdsParametros\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        // A "*" in an expected line stands for text that may vary. The empty first argument of the
        // call is the supplier that was never identified, and "0001" is the branch that the query
        // above filters on.
        EXPECT_TRUE(InOrder(run.lines, {"call SetDadosFornNovo [\"\",\"0001\",{\"delta\":*\"op\":\"insert\"*",
                                        "message info \"Operação concluída com sucesso.\" -> ok",
                                        "dump cdsParametros state=browse changes=0", "  row [*,\"0001\"]"}));
        EXPECT_EQ(CountPrefix(run.lines, "message error"), 0) << run.Trace();
        EXPECT_EQ(StoredParameters(h), c.stored);
    }
}

TEST(Parameters, LinkAndDescriptionAreBothGivenOrBothEmpty) {
    e2e::Harness h;
    // Read before the first run, as the reference for the comparison after the loop. No case may
    // store anything, so the cases need no reset between them.
    const std::string seeded = StoredParameters(h);
    struct Case {
        const char* how;
        std::string steps;   // ends with the post or with leaving the panel
        std::string refusal;
        const char* focused;
    };
    // Key 8 is Backspace, and one press empties the field, as the expected text="" shows. Each
    // case thus clears one half of the pair and leaves the other filled.
    const Case cases[] = {
        {"description cleared", "key dbeDescricao 8\nclick sbtConfirmar\n", "Descrição opc. deve ser informado.",
         "dbeDescricao"},
        {"link cleared", "key dbeDetalhes 8\nclick sbtConfirmar\n", "Detalhes deve ser informado.", "dbeDetalhes"},
        {"panel left without description", "key dbeDescricao 8\nfocus medTipoMask\n",
         "Descrição opc. deve ser informado.", "dbeDescricao"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const auto run = h.Run("open\n" + c.steps + "show " + c.focused + "\ndump cdsParametros\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
        EXPECT_TRUE(InOrder(run.lines, {"message error \"" + c.refusal + "\" -> ok",
                                        "show " + std::string(c.focused) + " * focused=1 text=\"\"",
                                        "dump cdsParametros state=edit *"}));
        // The refusal has to come before the server is asked to save, whether the post or the
        // change of focus triggered it.
        EXPECT_EQ(CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
    }
    EXPECT_EQ(StoredParameters(h), seeded);
}

}  // namespace

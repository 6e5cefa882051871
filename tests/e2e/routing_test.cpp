// The toolbar's commands act on the record that the focus and the tab
// select; leaving a panel confirms and reloads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

const std::string kPortalOfAtacado =
    "open\ntype medTipoMask \"12345678000195\"\nkey medTipoMask 9\ntab tshPortal\n";

// A command on the portal of Atacado Central (its logins loaded, the portal
// tab active) and the lines its trace must show, in this order.
struct PortalCommand {
    const char* name;
    std::string script;   // after kPortalOfAtacado
    std::vector<std::string> expected;
};
void PrintTo(const PortalCommand& c, std::ostream* os) { *os << c.name; }

class RoutingOnThePortal : public testing::TestWithParam<PortalCommand> {};

TEST_P(RoutingOnThePortal, ActsOnTheRecordThatTheFocusAndTheTabSelect) {
    e2e::Harness h;
    const auto run = h.Run(kPortalOfAtacado + GetParam().script);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(e2e::InOrder(run.lines, GetParam().expected)) << run.Trace();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RoutingOnThePortal,
    testing::Values(
        // The portal tab stays active with logins while the focus goes to the parameters.
        PortalCommand{"EditWithTheFocusInTheParametersPanelEditsTheParameters",
                      "focus ckbParametros\nclick sbtAlterar\ndump cdsParametros\ndump cdsPortal\n",
                      {"dump cdsParametros state=edit *", "dump cdsPortal state=browse *"}},
        PortalCommand{"EditOnThePortalTabGoesToThePasswordCell", "click sbtAlterar\ndump cdsPortal\nshow dbgPortal\n",
                      {"dump cdsPortal state=edit *",
                       "show dbgPortal enabled=1 visible=1 focused=1 text=\"********\""}},
        PortalCommand{"InsertOnThePortalTabOpensANewLogin", "click sbtIncluir\ndump cdsPortal\nshow dbgPortal\nbuttons\n",
                      {"dump cdsPortal state=insert *", "show dbgPortal enabled=1 visible=1 focused=1 *",
                       "buttons sbtIncluir=0 sbtAlterar=0 sbtExcluir=0 sbtProcurar=0 sbtVerificar=0 "
                       "sbtCancelar=1 sbtConfirmar=1 *"}},
        PortalCommand{"FindMovesToTheLoginLookedFor",
                      "show dbgPortal\nanswer find DSLOGINECO \"FIN\"\nclick sbtProcurar\nshow dbgPortal\n",
                      {"show dbgPortal * text=\"compras@atacado.com.br\"", "dialog \"Procurar\"",
                       "show dbgPortal * text=\"financeiro@atacadocentral.com.br\""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Routing, DeleteOnThePortalTabAsksFirst) {
    e2e::Harness h;
    const auto run = h.Run(kPortalOfAtacado +
                           "answer no\nclick sbtExcluir\n"
                           "answer yes\nclick sbtExcluir\ndump cdsPortal\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(e2e::InOrder(run.lines, {"message confirm \"Confirma a exclusão do registro?\" -> no",
                                         "message confirm \"Confirma a exclusão do registro?\" -> yes",
                                         "call SetDadosFornNovo [\"F00001\",\"0001\",null,null,{\"delta\":*\"op\":\"delete\"*",
                                         "dump cdsPortal state=browse changes=0",
                                         "  row [\"F00001\",\"financeiro@atacadocentral.com.br\",*"}))
        << run.Trace();
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();
}

TEST(Routing, DeleteWithoutParametersRowAsksNothing) {
    e2e::Harness h;
    // The parameters row goes first; the portal tab then leaves the delete
    // command enabled while the focus moves to the parameters panel.
    const auto run = h.Run("open\nanswer yes\nclick sbtExcluir\n" + kPortalOfAtacado.substr(5) +
                           "focus ckbParametros\nclick sbtExcluir\ndump cdsPortal\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(e2e::CountPrefix(run.lines, "message confirm"), 1) << run.Trace();
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call SetDadosFornNovo"), 1) << run.Trace();
    EXPECT_TRUE(e2e::InOrder(run.lines, {"dump cdsPortal state=browse changes=0", "  row *", "  row *"})) << run.Trace();
}

TEST(Routing, MovingBetweenThePanelsConfirmsAndReloadsEvenWithNothingEdited) {
    e2e::Harness h;
    const auto run = h.Run("open\nfocus medTipoMask\nfocus ckbParametros\nfocus dbeFaleConosco\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Activation; leaving the parameters panel; leaving the inscription field
    // (its own load) and then the supplier panel; nothing within a panel.
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call GetDados"), 4) << run.Trace();
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
}

TEST(Routing, LeavingTheParametersPanelWithARefusedRecordKeepsTheFocus) {
    e2e::Harness h;
    const auto run = h.Run("open\ntype dbeDescricao \"\"\nkey dbeDescricao 8\nfocus medTipoMask\nshow dbeDescricao\n"
                           "dump cdsParametros\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(e2e::InOrder(run.lines, {"message error \"Descrição opc. deve ser informado.\" -> ok",
                                         "show dbeDescricao enabled=1 visible=1 focused=1 *",
                                         "dump cdsParametros state=edit *"}))
        << run.Trace();
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call GetDados"), 1) << run.Trace();
}

}  // namespace

// The conversation with the real reference server: activation, load,
// confirm, cancel and the send of every pending change, with the toolbar
// states that follow.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

// Identifies supplier F00001 ("Atacado Central") and leaves the field.
const char* kLoadAtacado = "type medTipoMask \"12345678000195\"\nkey medTipoMask 9\n";

// Builds the line that the "buttons" command is expected to print: eight buttons, then nine menu
// items. Buttons("Incluir") gives sbtIncluir=1 and mniIncluir=1 with 0 for the rest; an empty
// string gives 0 throughout.
std::string Buttons(const std::string& enabled) {
    // All seventeen states, "1" for the names listed in enabled.
    const char* names[] = {"sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtProcurar", "sbtVerificar", "sbtCancelar",
                           "sbtConfirmar", "sbtAdicional"};
    const char* items[] = {"mniIncluir", "mniAlterar", "mniExcluir", "mniProcurar", "mniVerificar", "mniCancelar",
                           "mniConfirmar", "mniAdicional1", "mniAdicional2"};
    // Dropping the three-letter prefix leaves the word to look for, so sbtAlterar is on when the
    // list contains "Alterar".
    auto on = [&](const std::string& name) { return enabled.find(name.substr(3)) != std::string::npos; };
    std::string line = "buttons";
    for (const char* n : names) line += std::string(" ") + n + "=" + (on(n) ? "1" : "0");
    // A menu item takes the state of its button: mniIncluir is looked up as sbtIncluir.
    for (const char* n : items) {
        const std::string item = n;
        const std::string button = "sbt" + item.substr(3, item.rfind("Adicional", 0) == 0 ? 9 : item.size());
        // The two Adicional items are expected to be off whatever the list says.
        const bool extra = item.find("Adicional") != std::string::npos;
        line += " " + item + "=" + (!extra && on(button) ? "1" : "0");
    }
    return line;
}

// GetDados takes the branch and the supplier. The branch sent is the central one found for the
// screen's branch, so 0002 asks for 0001, and the supplier is empty because none has been
// identified yet.
TEST(Exchange, ActivationReadsTheCentralBranchAndLoadsWithoutSupplier) {
    e2e::Harness h;
    struct Case {
        const char* branch;
        const char* call;
    } cases[] = {
        {"0002", "call GetDados [\"0001\",\"\"]"},   // its central purchasing branch
        {"0001", "call GetDados [\"0001\",\"\"]"},   // no central branch: itself
        {"0003", "call GetDados [\"\",\"\"]"},       // central branch not registered
    };
    for (const auto& c : cases) {
        // The branch has to be set before "open", since opening the screen already makes the call.
        const auto run = h.Run(std::string("set branch \"") + c.branch + "\"\nopen\nshow pgcDadosForn\nshow ckbParametros\n" +
                               "dump cdsDadosFornInternet\ndump cdsPortal\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Without a supplier its two data sets stay inactive and the page control is disabled,
        // which leaves the focus on the parameters check box.
        EXPECT_TRUE(e2e::InOrder(run.lines, {"busy \"Recebendo dados do servidor...\"", c.call, "idle",
                                             "show pgcDadosForn enabled=0 * active=tshPedCol",
                                             "show ckbParametros enabled=1 visible=1 focused=1 *",
                                             "dump cdsDadosFornInternet state=inactive changes=0",
                                             "dump cdsPortal state=inactive changes=0"}))
            << c.branch << "\n" << run.Trace();
    }
}

TEST(Exchange, ReturningToTheScreenReloadsAndResetsTabFocusAndPageControl) {
    e2e::Harness h;
    const auto run = h.Run(std::string("open\n") + kLoadAtacado +
                           "tab tshPortal\nshow pgcDadosForn\nactivate\nshow pgcDadosForn\nshow ckbParametros\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The same call is listed twice: the first comes from leaving the supplier field, the second
    // from "activate". The supplier is therefore still sent on return, although the tab, the focus
    // and the page control go back to their opening state.
    EXPECT_TRUE(e2e::InOrder(run.lines, {"call GetDados [\"0001\",\"F00001\"]",
                                         "show pgcDadosForn enabled=1 * active=tshPortal",
                                         "call GetDados [\"0001\",\"F00001\"]",
                                         "show pgcDadosForn enabled=0 * active=tshPedCol",
                                         "show ckbParametros enabled=1 visible=1 focused=1 *"}))
        << run.Trace();
}

// In parameters mode the supplier argument is empty and only the third argument carries a delta;
// the nulls after it stand for change sets with nothing to send.
TEST(Exchange, PostedParametersTravelAloneAndAreReadBack) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\n"
        "type dbeDescricao \"Guia do fornecedor\"\n"
        "click sbtConfirmar\n"
        "dump cdsParametros\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The reload comes before the success message, so the operator confirms it with the stored
    // data already on screen. The dump then shows the typed text with no change left pending.
    EXPECT_TRUE(e2e::InOrder(
        run.lines, {"busy \"Atualizando dados no servidor...\"",
                    "call SetDadosFornNovo [\"\",\"0001\",{\"delta\":*\"Guia do fornecedor\"*},null,null,\"\",false]",
                    "idle", "call GetDados [\"0001\",\"\"]",
                    "message info \"Operação concluída com sucesso.\" -> ok",
                    "dump cdsParametros state=browse changes=0",
                    "  row [\"N\",\"https://portal.fornecedores.com.br/fale-conosco\","
                    "\"https://portal.fornecedores.com.br/manual\",\"Guia do fornecedor\",\"0001\"]"}))
        << run.Trace();
}

TEST(Exchange, DeletedAndNewParametersRecord) {
    e2e::Harness h;
    // The answer is given before the click because the question is asked while the click is being
    // handled. A confirmed deletion is sent at once, whereas the new record waits for
    // sbtConfirmar.
    const auto run = h.Run(
        "open\n"
        "answer yes\n"
        "click sbtExcluir\n"
        "dump cdsParametros\n"
        "buttons\n"
        "click sbtIncluir\n"
        "click sbtConfirmar\n"
        "dump cdsParametros\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // After the deletion only Incluir is on, as there is no row to delete. The new record is saved
    // with nothing typed: "N", three nulls and the branch.
    EXPECT_TRUE(e2e::InOrder(run.lines,
                             {"message confirm * -> yes",
                              "call SetDadosFornNovo [\"\",\"0001\",{\"delta\":*\"op\":\"delete\"*},null,null,\"\",false]",
                              "dump cdsParametros state=browse changes=0", Buttons("Incluir"),
                              "call SetDadosFornNovo [\"\",\"0001\",{\"delta\":*\"op\":\"insert\"*},null,null,\"\",false]",
                              "message info \"Operação concluída com sucesso.\" -> ok",
                              "dump cdsParametros state=browse changes=0", "  row [\"N\",null,null,null,\"0001\"]"}))
        << run.Trace();
}

TEST(Exchange, CancelDropsAnUnpostedEdit) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\n"
        "type dbeFaleConosco \"https://outro\"\n"
        "dump cdsParametros\n"
        "click sbtCancelar\n"
        "dump cdsParametros\n"
        "show dbeFaleConosco\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // An edit in progress shows as state=edit with changes=0, since it only counts once posted.
    // The GetDados listed after that dump is the one made by the cancel, not the one from "open",
    // and it brings the stored address back.
    EXPECT_TRUE(e2e::InOrder(run.lines, {"dump cdsParametros state=edit changes=0", "call GetDados [\"0001\",\"\"]",
                                         "dump cdsParametros state=browse changes=0",
                                         "  row [\"N\",\"https://portal.fornecedores.com.br/fale-conosco\",*",
                                         "show dbeFaleConosco * text=\"https://portal.fornecedores.com.br/fale-conosco\""}))
        << run.Trace();
    // Cancelling may read from the server but must not save anything.
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call SetDadosFornNovo"), 0) << run.Trace();
}

TEST(Exchange, ToolbarFollowsFocusTabDataAndEditing) {
    e2e::Harness h;
    const auto run = h.Run(std::string("open\nbuttons\n") +       // parameters mode, row present
                           "type dbeFaleConosco \"x\"\nbuttons\n" +  // editing
                           "click sbtCancelar\n" + kLoadAtacado +
                           "buttons\n" +                             // collection-order tab
                           "tab tshPortal\nbuttons\n" +              // portal tab with logins
                           "type medTipoMask \"78901234000151\"\nkey medTipoMask 9\n" +  // F00007: no logins
                           "tab tshPortal\nbuttons\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // An existing parameters row can only be deleted, and an edit leaves just cancel and confirm.
    // The portal tab offers all its actions when the supplier has logins and only Incluir when it
    // has none. The calls between the states tie each one to its supplier.
    EXPECT_TRUE(e2e::InOrder(run.lines, {Buttons("Excluir"), Buttons("Cancelar Confirmar"),
                                         "call GetDados [\"0001\",\"F00001\"]", Buttons(""),
                                         Buttons("Incluir Alterar Excluir Procurar Verificar"),
                                         "call GetDados [\"0001\",\"F00007\"]", Buttons("Incluir")}))
        << run.Trace();
}

// The counterpart of the parameters post: the supplier is named, the third argument is null and
// the fourth holds the delta. The reload for the same supplier then reads the new address back
// from the server.
TEST(Exchange, EveryPostSendsAllPendingChangeSetsAndReloads) {
    e2e::Harness h;
    const auto run = h.Run(std::string("open\n") + kLoadAtacado +
                           "type dbeEmailAf \"af2@atacadocentral.com.br\"\n"
                           "click sbtConfirmar\n"
                           "dump cdsDadosFornInternet\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(e2e::InOrder(
        run.lines, {"call SetDadosFornNovo [\"F00001\",\"0001\",null,{\"delta\":*\"op\":\"modify\"*},null,\"\",false]",
                    "call GetDados [\"0001\",\"F00001\"]", "message info \"Operação concluída com sucesso.\" -> ok",
                    "dump cdsDadosFornInternet state=browse changes=0", "  row [*\"af2@atacadocentral.com.br\"*]"}))
        << run.Trace();
}

}  // namespace

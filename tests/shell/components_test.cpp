/*
 * Checks the shell's message texts, busy display, prefix search and search button through a
 * FakeHost, which answers their dialogs from values set beforehand and logs what it was asked to
 * show. NamesDataSet gives the searches a small open list, so a test can compare the row reached
 * with the log. Comparing the whole log checks the order of the steps as well as their presence.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "shell/btnpesquisa.h"
#include "shell/messages.h"
#include "shell/procurar.h"
#include "shell/showavi.h"

namespace {

using Log = std::vector<std::string>;

// A small list of names, open in browse on the first row.
class NamesDataSet : public plat::TClientDataSet {
public:
    explicit NamesDataSet(std::initializer_list<const char*> names) : plat::TClientDataSet("cdsNomes") {
        AddStringField("NOME", 30);
        CreateDataSet();
        for (const char* name : names) {
            Append();
            FieldByName("NOME").SetAsString(name);
            Post();
        }
        // Each Append leaves the new row current, so without First the list would open on its last
        // name.
        First();
    }
};

TEST(Messages, TextsByExactKey) {
    FakeHost host;
    TMessages messages("msgPadrao", nullptr);
    messages.Add("sim", "Sim");
    messages.Add("Excl", "Excluir?");
    messages.Add("sim", "Sim!");   // a key holds one text
    EXPECT_EQ(messages.Msg("sim"), "Sim!");
    EXPECT_EQ(messages.Items.size(), 2u);
    try {
        messages.Msg("SIM");
        FAIL() << "keys are exact";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Mensagem não cadastrada: SIM");
    }
    host.answers = {plat::mrYes};
    EXPECT_EQ(messages.ShowMsg("Excl", plat::TMsgDlgType::mtConfirmation, plat::mbYes | plat::mbNo, 0), plat::mrYes);
    EXPECT_EQ(host.log, Log{"confirm Excluir?"});
}

TEST(Showavi, StartAndStopAreSafeToRepeat) {
    FakeHost host;
    Showavi::DeactiveShowAvi();   // none showing: nothing happens
    Showavi::ActiveShowAvi(nullptr, 6, "Carregando");
    EXPECT_TRUE(Showavi::Showing());
    Showavi::ActiveShowAvi(nullptr, 6, "Gravando");   // replaces the first
    Showavi::DeactiveShowAvi();
    Showavi::DeactiveShowAvi();
    EXPECT_FALSE(Showavi::Showing());
    // The second start ends the first display before its own, and the repeated stop logs no
    // further idle.
    EXPECT_EQ(host.log, (Log{"busy Carregando", "idle", "busy Gravando", "idle"}));
}

TEST(Procurar, LocatesByPrefixIgnoringCase) {
    const struct {
        std::optional<plat::FindRequest> request;
        int recNo;
        Log log;
    } cases[] = {
        {plat::FindRequest{"NOME", "be"}, 2, {"find cdsNomes"}},
        {plat::FindRequest{"NOME", "GAMA"}, 3, {"find cdsNomes"}},
        {plat::FindRequest{"NOME", "zeta"}, 1, {"find cdsNomes", "info Registro não encontrado."}},
        {std::nullopt, 1, {"find cdsNomes"}},   // cancelled: stays
    };
    // A new host and list for each case, so row and log start afresh; zeta expects row 1 because a
    // failed search must leave the row alone.
    for (const auto& c : cases) {
        FakeHost host;
        NamesDataSet names{"Alfa", "Beta", "Gama"};
        host.find = c.request;
        Procurar::Procura(names);
        EXPECT_EQ(names.RecNo(), c.recNo);
        EXPECT_EQ(host.log, c.log);
    }
}

class BtnPesquisaTest : public ::testing::Test {
protected:
    // The body runs after the members declared below are built, so it can use names, source and
    // the button reference.
    BtnPesquisaTest() {
        button.DataSource = &source;
        button.Title = "Fornecedor";
        button.EmptyError = "Não há fornecedor cadastrado.";
        button.OnBeforePesq = [this](plat::TComponent& sender, bool& cancel) {
            EXPECT_EQ(&sender, &button);
            EXPECT_FALSE(cancel);
            host.log.push_back("before");
            // Read when the search runs, not when the handler is set, so a test can change the
            // flag after construction.
            cancel = cancelInBefore;
        };
        button.OnAfterPesq = [this](plat::TComponent&) {
            host.log.push_back("after row " + std::to_string(names.RecNo()));
        };
        source.SetDataSet(&names);
    }

    FakeHost host;
    plat::TForm form{"frmTeste"};
    // A reference into form, so form has to be declared, and so built, before it.
    TBtnPesquisa& button = form.Create<TBtnPesquisa>("btnFornecedor", &form, &form);
    NamesDataSet names{"Alfa", "Beta", "Gama"};
    plat::TDataSource source{"dtsNomes"};
    bool cancelInBefore = false;
};

TEST_F(BtnPesquisaTest, ClickListsAndMovesToThePick) {
    host.pick = 3;
    button.Click();
    // Row 3 in the after entry shows that the move to the pick comes before OnAfterPesq.
    EXPECT_EQ(host.log, (Log{"before", "list Fornecedor", "after row 3"}));
}

TEST_F(BtnPesquisaTest, CancelledListDoesNothing) {
    names.SetRecNo(2);   // away from the first row, where a careless cancel would leave it
    host.pick = std::nullopt;
    button.Pesquisar();
    EXPECT_EQ(names.RecNo(), 2);
    EXPECT_EQ(host.log, (Log{"before", "list Fornecedor"}));
}

TEST_F(BtnPesquisaTest, EmptyOrClosedListShowsTheEmptyError) {
    names.EmptyDataSet();
    button.Pesquisar();
    // Closed and not just empty: both give the same error, after the before handler and without a
    // list.
    names.Close();
    button.Pesquisar();
    EXPECT_EQ(host.log, (Log{"before", "error Não há fornecedor cadastrado.", "before",
                             "error Não há fornecedor cadastrado."}));
}

TEST_F(BtnPesquisaTest, BeforeHandlerCanStopOrFail) {
    cancelInBefore = true;
    button.Pesquisar();
    EXPECT_EQ(host.log, Log{"before"});
    button.OnBeforePesq = [](plat::TComponent&, bool&) { throw plat::Exception("sem acesso"); };
    EXPECT_THROW(button.Pesquisar(), plat::Exception);
    // Still one entry: this handler logs nothing, and its exception leaves Pesquisar before a list
    // is shown.
    EXPECT_EQ(host.log, Log{"before"});
}

}  // namespace

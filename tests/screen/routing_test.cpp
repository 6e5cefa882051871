// Toolbar commands whose refusals the toolbar's own states keep out of the
// operator's reach, driven directly on the screen.
#include <gtest/gtest.h>

#include <memory>

#include "records_fixture.h"
#include "shell/localdb.h"
#include "support/database.h"

namespace {

using records_test::ScreenTest;

// Adds to ScreenTest a seeded SQLite database for each test, reached through dtmDBGeral().
class RoutingTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        database_ = std::make_unique<support::TestDatabase>(db::Kind::SQLite, support::Seed::SharedDemo);
        // Closed before the path changes, so that a connection left open on an earlier database is
        // not used again by this test.
        dtmDBGeral().Close();
        Morvane::Settings::Instance().Set("database.path", database_->Path());
    }
    void TearDown() override {
        // The connection goes first and database_ last: the base TearDown still runs while the
        // database object exists.
        dtmDBGeral().Close();
        ScreenTest::TearDown();
        database_.reset();
    }

    // A supplier identified and its (empty) portal logins open, as after a load.
    void SupplierLoaded() {
        screen->medTipoMask->SetText("12345678000195");
        screen->cdsDadosFornInternet.CreateDataSet();
        screen->cdsPortal.CreateDataSet();
        screen->pgcDadosForn->SetEnabled(true);
        // Keeps the focus away from ckbParametros: with the focus there, an insert goes to
        // cdsParametros instead of the logins.
        screen->dbeEmail->SetFocus();
    }

    std::unique_ptr<support::TestDatabase> database_;
};

TEST_F(RoutingTest, DeleteOnTheCollectionOrderTabIsRefused) {
    SupplierLoaded();
    // The refusal is one shown message followed by EAbort, which ends the command without a second
    // message.
    EXPECT_THROW(screen->sbtExcluirClick(*screen->sbtExcluir), plat::EAbort);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Fornecedor não pode ser excluído.");
}

TEST_F(RoutingTest, InsertWithoutSupplierSendsTheFocusToTheInscription) {
    screen->pgcDadosForn->SetEnabled(false);   // as every activation leaves it
    EXPECT_THROW(screen->sbtIncluirClick(*screen->sbtIncluir), plat::EAbort);
    EXPECT_TRUE(screen->medTipoMask->Focused());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Inscrição deve ser informada.");
    EXPECT_FALSE(screen->cdsPortal.Editing());
}

TEST_F(RoutingTest, InsertOnTheCollectionOrderTabInsertsALoginOnThePortalTab) {
    SupplierLoaded();
    // The tab must start on tshPedCol, or the later check for tshPortal would not prove that the
    // insert switched it.
    ASSERT_EQ(screen->pgcDadosForn->ActivePage(), screen->tshPedCol);
    screen->sbtIncluirClick(*screen->sbtIncluir);
    EXPECT_EQ(screen->cdsPortal.State(), plat::TDataSetState::dsInsert);
    EXPECT_EQ(screen->pgcDadosForn->ActivePage(), screen->tshPortal);
    EXPECT_TRUE(screen->dbgPortal->Focused());
    EXPECT_EQ(screen->dbgPortal->SelectedField()->FieldName(), "DSLOGINECO");
}

TEST_F(RoutingTest, InsertWithTheParametersFocusCreatesTheRowOnlyWhenThereIsNone) {
    screen->ckbParametros->SetFocus();
    screen->sbtIncluirClick(*screen->sbtIncluir);   // closed: created, then the row inserted
    EXPECT_EQ(screen->cdsParametros.State(), plat::TDataSetState::dsInsert);
    // Leaves dsInsert before a row is loaded; the second click then finds one row and must keep
    // it, in browse, with the count still at 1.
    screen->cdsParametros.Cancel();

    Load(screen->cdsParametros, {RowOf(screen->cdsParametros, {{"CDFILIAL", "0001"}})});
    screen->sbtIncluirClick(*screen->sbtIncluir);
    EXPECT_EQ(screen->cdsParametros.State(), plat::TDataSetState::dsBrowse);
    EXPECT_EQ(screen->cdsParametros.RecordCount(), 1);
}

}  // namespace

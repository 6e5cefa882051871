// The client's local lookups on PostgreSQL: chosen by the settings, their
// statements run as written on the shared tables and their demo rows.
#include <gtest/gtest.h>

#include "db/schema.h"
#include "lookup/statements.h"
#include "shell/estimated_list_cases.h"
#include "shell/localdb.h"
#include "shell/morvane.h"
#include "support.h"

namespace {

// Runs the client's local lookup statements and list cases on a fresh PostgreSQL database filled
// with the demo rows. SetUp seeds through a connection of its own, then points the process-wide
// settings at that database, and the queries reach it through the shared dtmDBGeral(). TearDown
// closes that connection and resets the settings before the base class drops its database object.
// The second fixture adds one table, and its tests hand over to the shared estimated-list cases.
class LocalPostgresTest : public pg_test::OnPostgres {
protected:
    void SetUp() override {
        OnPostgres::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check Conninfo() would go through a database pointer that was never set.
        if (IsSkipped() || HasFatalFailure()) return;
        db::Connection db(db::Target{db::Kind::PostgreSQL, Conninfo()});
        db::SeedSharedDemo(db);
        // Closed before the settings change, so that no connection opened under earlier settings
        // serves these tests.
        dtmDBGeral().Close();
        Morvane::Settings::Instance().Set("database.kind", "postgresql");
        Morvane::Settings::Instance().Set("database.conninfo", Conninfo());
    }
    void TearDown() override {
        dtmDBGeral().Close();
        Morvane::Settings::Instance().Reset();
    }

    // Opens the supplier query in one of two ways: an inscription with all as " " finds that
    // supplier, while " " with all as "T" lists every one. A single space stands for the parameter
    // not used.
    static std::unique_ptr<TADOIBQuery> Suppliers(const std::string& inscription, const std::string& all, int pageSize) {
        auto q = std::make_unique<TADOIBQuery>("qryPesqFornecedor", nullptr);
        q->SQL = lookup_sql::kPesqFornecedor;
        q->AddField("NRINSJURFORN", 20);
        q->AddField("NMFANTFORN", 40);
        q->AddField("CDFORNECED", 21);
        q->PageSize = pageSize;
        q->ParamByName("P_NRINSJURFORN").SetAsString(inscription);
        q->ParamByName("P_TNRINSJURFORN").SetAsString(all);
        q->Open();
        return q;
    }
};

TEST_F(LocalPostgresTest, CentralPurchasingBranchRunsUnchanged) {
    EXPECT_EQ(dtmDBGeral().Connection().Kind(), Morvane::DatabaseKind::PostgreSQL);
    TADOIBQuery q("qryCentralDeCompras", nullptr);
    q.SQL = lookup_sql::kCentralDeCompras;
    q.AddField("CDFILIAL", 4);
    for (const auto& [branch, central] : {std::pair{"0001", "0001"}, {"0002", "0001"}, {"0003", ""}, {"0404", ""}}) {
        // The query object is reused, so it is closed before it takes the next branch; on the
        // first pass it is not open yet.
        q.Close();
        q.ParamByName("P_CDFILIAL").SetAsString(branch);
        q.Open();
        EXPECT_EQ(q.FieldText("CDFILIAL"), central) << branch;
    }
}

TEST_F(LocalPostgresTest, SupplierLookupAndItsListAlsoReadAPageAtATime) {
    const auto one = Suppliers("23456789000106", " ", 100);
    ASSERT_EQ(one->Query.RecordCount(), 1);
    EXPECT_EQ(one->FieldText("CDFORNECED"), "F00002");
    EXPECT_EQ(one->FieldText("NMFANTFORN"), "Andrade Bebidas");

    // The list in byte order of the inscription, as on SQLite, whole and paged.
    const auto whole = Suppliers(" ", "T", 100), paged = Suppliers(" ", "T", 7);
    // With 100 rows a page the 40 suppliers fit in one; with 7 they take five full pages and a
    // last one of 5.
    ASSERT_EQ(whole->Query.RecordCount(), 40);
    ASSERT_EQ(paged->Query.RecordCount(), 40);
    std::string previous;
    for (int recNo = 40; recNo >= 1; --recNo) {   // backwards, so that pages are read out of order
        whole->Query.SetRecNo(recNo);
        paged->Query.SetRecNo(recNo);
        EXPECT_EQ(paged->FieldText("CDFORNECED"), whole->FieldText("CDFORNECED")) << recNo;
        const std::string inscription = whole->FieldText("NRINSJURFORN");
        // Going backwards, each inscription must be strictly below the one read before it, which
        // also rules out duplicates. The first pass has nothing to compare with.
        if (!previous.empty()) {
            EXPECT_LT(inscription, previous) << recNo;
        }
        previous = inscription;
    }
}

// The cases of a list that opens on an estimate (shell/estimated_list_cases.h),
// on PostgreSQL: the connection from the settings, its counter on a second one.
class EstimatedListOnPostgresTest : public LocalPostgresTest {
protected:
    void SetUp() override {
        LocalPostgresTest::SetUp();
        // Checked again because the base SetUp may have returned early, with the settings not yet
        // pointing at the test database.
        if (IsSkipped() || HasFatalFailure()) return;
        estimated_list::MakeTable(dtmDBGeral().Connection());
    }
};

TEST_F(EstimatedListOnPostgresTest, EstimatesGiveWayToTheExactCount) { estimated_list::EstimatesGiveWayToTheExactCount(); }

TEST_F(EstimatedListOnPostgresTest, PicksAfterSearchesAndJumpsBeforeTheCountIsKnown) {
    for (const auto& c : estimated_list::kPickCases) {
        SCOPED_TRACE(c.name);
        estimated_list::PickAfterASearchOrAJump(c);
    }
}

TEST_F(EstimatedListOnPostgresTest, PrefixesThatMatchNothing) { estimated_list::PrefixesThatMatchNothing(); }

TEST_F(EstimatedListOnPostgresTest, NameSearchOffThreadFindsWhatTheSearchHereFinds) {
    estimated_list::NameSearchOffThreadFindsWhatTheSearchHereFinds();
}

TEST_F(EstimatedListOnPostgresTest, NameSearchOffThreadTakesAccentsAsTheSearchHere) {
    estimated_list::NameSearchOffThreadTakesAccentsAsTheSearchHere(dtmDBGeral().Connection());
}

TEST_F(EstimatedListOnPostgresTest, AKeystrokeDropsTheNameSearchUnderWay) {
    estimated_list::AKeystrokeDropsTheNameSearchUnderWay();
}

TEST_F(EstimatedListOnPostgresTest, ClosingWhileTheNameSearchRuns) {
    for (const bool drop : {false, true}) {
        // The trace names the pass in a failure message, since both passes run the same checks
        // inside the shared function.
        SCOPED_TRACE(drop ? "the query dropped" : "the list closed");
        estimated_list::ClosingWhileTheNameSearchRuns(drop);
    }
}

TEST_F(EstimatedListOnPostgresTest, ClosingWhileTheCountRuns) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "the query dropped" : "the list closed");
        estimated_list::ClosingWhileTheCountRuns(drop);
    }
}

}  // namespace

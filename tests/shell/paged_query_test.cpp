// A long list read a page at a time must show exactly the rows that reading
// the whole result at once shows (rows that share a key ordered by the other
// fields), however it is moved through; type-to-search must land on the same
// row as a scan of every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/exceptions.h"
#include "shell/estimated_list_cases.h"
#include "shell/localdb.h"

namespace {

const char* const kListSql =
    "SELECT CD, NR, NM FROM FORN WHERE (NR = :P_NR OR :P_T = 'T') ORDER BY NR";

class PagedQueryTest : public ::testing::Test {
protected:
    static constexpr int kRows = 1000;

    void SetUp() override {
        std::ofstream(path_).flush();
        dtmDBGeral().SetConnection(OpenSqliteDatabase(path_.string()));
        Exec("CREATE TABLE FORN (CD VARCHAR(8) PRIMARY KEY, NR VARCHAR(20), NM VARCHAR(40))");
        Exec("CREATE INDEX FORN_NR ON FORN (NR)");
        // Keys with runs of equal values (one longer than several pages), a
        // block of NULL keys, names that repeat their first letters. Rows go
        // in out of key order so that ties are not in insertion order by luck.
        Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows - 1) +
             ") INSERT INTO FORN SELECT printf('C%05d', (i * 7919) % 100000),"
             " CASE WHEN i % 50 = 3 THEN NULL WHEN i % 9 = 0 THEN 'K0500' WHEN i % 4 = 0 THEN printf('K%04d', i / 3)"
             " ELSE printf('%s%04d', char(65 + i % 26), (i * 37) % 1000) END,"
             " printf('%s fornecedor %d', char(97 + (i * 5) % 26), i) FROM n");
    }
    void TearDown() override {
        dtmDBGeral().Close();
        std::filesystem::remove(path_);
    }
    static void Exec(const std::string& sql) { dtmDBGeral().Connection().Query(sql, {}); }

    static std::unique_ptr<TADOIBQuery> List(int pageSize, const std::string& nr = " ", const std::string& all = "T",
                                             const std::string& sql = kListSql) {
        auto q = std::make_unique<TADOIBQuery>("qryList", nullptr);
        q->SQL = sql;
        q->AddField("NR", 20);
        q->AddField("NM", 10);   // shorter than stored: cut like any read
        q->AddField("CD", 8);
        q->PageSize = pageSize;
        q->ParamByName("P_NR").SetAsString(nr);
        q->ParamByName("P_T").SetAsString(all);
        q->Open();
        return q;
    }
    // The same rows read at once, in the order the pages give them.
    static std::unique_ptr<TADOIBQuery> Whole(const std::string& nr = " ", const std::string& all = "T") {
        return List(100000, nr, all, std::string(kListSql) + ", NM, CD");
    }
    static std::string RowText(plat::TDataSet& ds, int recNo) {
        std::string text;
        ds.ReadAt(recNo, [&] {
            for (const auto& f : ds.Fields()) text += (f->IsNull() ? std::string("<null>") : f->AsString()) + "|";
        });
        return text;
    }

    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("sup-paged-" + std::to_string(::getpid()) + ".db");
};

TEST_F(PagedQueryTest, EveryWayThroughTheListShowsTheRowsOfAWholeRead) {
    auto whole = Whole();
    auto paged = List(7);
    ASSERT_FALSE(whole->Query.HasRowSource());
    ASSERT_TRUE(paged->Query.HasRowSource());
    ASSERT_EQ(paged->Query.RecordCount(), kRows);
    ASSERT_EQ(whole->Query.RecordCount(), kRows);

    std::vector<std::string> expected{""};
    for (int r = 1; r <= kRows; ++r) expected.push_back(RowText(whole->Query, r));

    // Downwards, upwards from the end, jumps both ways, then the cursor.
    for (int r = 1; r <= kRows; ++r) ASSERT_EQ(RowText(paged->Query, r), expected[r]) << "down, row " << r;
    auto fresh = List(7);
    for (int r = kRows; r >= 1; --r) ASSERT_EQ(RowText(fresh->Query, r), expected[r]) << "up, row " << r;
    auto jumps = List(7);
    unsigned seed = 12345;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = 1 + static_cast<int>((seed >> 8) % kRows);
        ASSERT_EQ(RowText(jumps->Query, r), expected[r]) << "jump " << i << ", row " << r;
    }
    jumps->Query.SetRecNo(537);
    whole->Query.SetRecNo(537);
    EXPECT_EQ(jumps->FieldText("CD"), whole->FieldText("CD"));
    jumps->Query.Last();
    EXPECT_EQ(jumps->Query.RecNo(), kRows);
    EXPECT_THROW(jumps->Query.Edit(), plat::EDatabaseError);
}

TEST_F(PagedQueryTest, TypeToSearchLandsWhereAScanDoes) {
    auto whole = Whole();
    auto paged = List(7);
    paged->Query.SetRecNo(400);   // some pages known, others not
    const std::pair<const char*, const char*> searches[] = {
        {"NR", "K05"}, {"NR", "K0500"}, {"NR", "k01"}, {"NR", "B"}, {"NR", "Z9"}, {"NR", "ZZ"}, {"NR", "0"},
        {"NR", "A0"},  {"NR", "K"},     {"NM", "q f"}, {"NM", "Q"}, {"NM", "zz"}, {"CD", "C0"}, {"NR", ""},
    };
    for (const auto& [field, prefix] : searches)
        EXPECT_EQ(paged->LocatePrefix(field, prefix), whole->LocatePrefix(field, prefix)) << field << " " << prefix;
    EXPECT_GT(paged->LocatePrefix("NR", "K05"), 0);
    EXPECT_EQ(paged->Query.RecNo(), 400) << "searching moves nothing";
}

TEST_F(PagedQueryTest, SingleLookupsAndShortListsAreReadAtOnce) {
    Exec("INSERT INTO FORN VALUES ('X1', 'K0500', 'x'), ('X2', 'UNICO', 'unico')");
    auto one = List(7, "UNICO", " ");
    EXPECT_FALSE(one->Query.HasRowSource());
    ASSERT_EQ(one->Query.RecordCount(), 1);
    EXPECT_EQ(one->FieldText("CD"), "X2");

    auto none = List(7, "NO SUCH", " ");
    EXPECT_TRUE(none->IsEmpty());

    auto many = List(7, "K0500", " ");   // more rows than a page, one key: still right
    auto manyWhole = Whole("K0500", " ");
    ASSERT_EQ(many->Query.RecordCount(), manyWhole->Query.RecordCount());
    for (int r = many->Query.RecordCount(); r >= 1; --r)
        ASSERT_EQ(RowText(many->Query, r), RowText(manyWhole->Query, r)) << r;

    many->Close();
    EXPECT_FALSE(many->Query.HasRowSource());
    EXPECT_TRUE(many->IsEmpty());
}

// The cases of a list that opens on an estimate (shell/estimated_list_cases.h),
// on a SQLite file whose connection knows its target.
class EstimatedListTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(path_).flush();
        dtmDBGeral().SetConnection(OpenSqliteDatabase(path_.string()), db::Target{db::Kind::SQLite, path_.string()});
        estimated_list::MakeTable(dtmDBGeral().Connection());
    }
    void TearDown() override {
        dtmDBGeral().Close();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
    }
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("sup-estimated-" + std::to_string(::getpid()) + ".db");
};

TEST_F(EstimatedListTest, EstimatesGiveWayToTheExactCount) { estimated_list::EstimatesGiveWayToTheExactCount(); }

TEST_F(EstimatedListTest, PicksAfterSearchesAndJumpsBeforeTheCountIsKnown) {
    for (const auto& c : estimated_list::kPickCases) {
        SCOPED_TRACE(c.name);
        estimated_list::PickAfterASearchOrAJump(c);
    }
}

TEST_F(EstimatedListTest, PrefixesThatMatchNothing) { estimated_list::PrefixesThatMatchNothing(); }

TEST_F(EstimatedListTest, ClosingWhileTheCountRuns) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "the query dropped" : "the list closed");
        estimated_list::ClosingWhileTheCountRuns(drop);
    }
}

TEST_F(EstimatedListTest, AConnectionWithoutItsTargetCountsAsTheListOpens) {
    dtmDBGeral().SetConnection(OpenSqliteDatabase(path_.string()));
    auto list = estimated_list::Estimated();
    EXPECT_TRUE(list->Query.RecordCountExact());
    EXPECT_EQ(list->Query.RecordCount(), estimated_list::kRows);
    EXPECT_FALSE(list->Query.StartLocatePrefix({"NM"}, "a")) << "no second connection: the list's own searches";
}

TEST_F(EstimatedListTest, NameSearchOffThreadFindsWhatTheSearchHereFinds) {
    estimated_list::NameSearchOffThreadFindsWhatTheSearchHereFinds();
}

TEST_F(EstimatedListTest, NameSearchOffThreadTakesAccentsAsTheSearchHere) {
    estimated_list::NameSearchOffThreadTakesAccentsAsTheSearchHere(dtmDBGeral().Connection());
}

TEST_F(EstimatedListTest, AKeystrokeDropsTheNameSearchUnderWay) { estimated_list::AKeystrokeDropsTheNameSearchUnderWay(); }

TEST_F(EstimatedListTest, ClosingWhileTheNameSearchRuns) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "the query dropped" : "the list closed");
        estimated_list::ClosingWhileTheNameSearchRuns(drop);
    }
}

}  // namespace

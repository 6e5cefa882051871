// A dataset over rows served on demand: it reads only the rows asked for,
// moves and reads like one that holds its rows, and refuses changes.
#include <gtest/gtest.h>

#include <set>

#include "platform/dataset.h"
#include "platform/exceptions.h"

using namespace plat;

namespace {

// Row i is {"R<i>", "name <i % 7>"}; remembers which rows were asked for.
class CountingSource : public TRowSource {
public:
    // The prefix answer has three meanings: nullopt leaves the dataset to scan, -1 says no row
    // matches, and anything else is the 0-based index of the match.
    explicit CountingSource(int count, std::optional<int> prefixAnswer = std::nullopt)
        : count_(count), prefixAnswer_(prefixAnswer) {}
    int Count() override { return count_; }
    // Each call overwrites the single row_, so the returned reference holds its values only until
    // the next At.
    const Row& At(int index) override {
        asked->insert(index);
        row_ = {Variant("R" + std::to_string(index)), Variant("name " + std::to_string(index % 7))};
        return row_;
    }
    std::optional<int> FindPrefix(int, const std::string&) override { return prefixAnswer_; }

    // Points to the fixture's set, because the source itself is moved into the dataset and the
    // test keeps no handle on it. It must be set before OpenSource, as At dereferences it.
    std::set<int>* asked = nullptr;

private:
    int count_;
    std::optional<int> prefixAnswer_;
    Row row_;
};

class RowSourceTest : public ::testing::Test {
protected:
    RowSourceTest() {
        ds.AddStringField("CODE", 10);
        ds.AddStringField("NAME", 10);
        ds.ReadOnly = false;   // the source alone must keep it unchanged
    }
    void Open(int count, std::optional<int> prefixAnswer = std::nullopt) {
        auto source = std::make_unique<CountingSource>(count, prefixAnswer);
        source->asked = &asked;
        ds.OpenSource(std::move(source));
    }
    TDataSet ds{"qryLista"};
    std::set<int> asked;
};

TEST_F(RowSourceTest, ReadsOnlyTheRowsAskedForAndMovesLikeAnyDataset) {
    Open(1000000);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 1000000);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("CODE").AsString(), "R0");

    // ReadAt counts from 1, so record 500000 is index 499999, whose name is "name 3".
    ds.ReadAt(500000, [&] { EXPECT_EQ(ds.FieldByName("NAME").AsString(), "name " + std::to_string(499999 % 7)); });
    EXPECT_EQ(ds.FieldByName("CODE").AsString(), "R0") << "ReadAt puts the current row back";
    // Record 42 is index 41; Next moves to index 42, hence "R42".
    ds.SetRecNo(42);
    ds.Next();
    EXPECT_EQ(ds.FieldByName("CODE").AsString(), "R42");
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("CODE").AsString(), "R999999");
    // The steps above need indexes 0, 499999, 41, 42 and 999999; the bound leaves room for a few
    // extra reads but not for a scan.
    EXPECT_LT(asked.size(), 10u) << "no row is read that was not asked for";

    // ReadOnly is false in this fixture, so the refusal comes from the row source.
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Insert(), EDatabaseError);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    EXPECT_EQ(ds.RecordCount(), 1000000);

    ds.Close();
    // Closing lets go of the source, and rows loaded afterwards are held by the dataset itself.
    EXPECT_FALSE(ds.HasRowSource());
    EXPECT_EQ(ds.RecordCount(), 0);
    ds.LoadRows({{Variant("A"), Variant("b")}});
    EXPECT_FALSE(ds.HasRowSource());
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(RowSourceTest, PrefixSearchAsksTheSourceOrScans) {
    Open(50, 17);   // a source that knows: its answer, 0-based, is taken
    // Results count from 1 and 0 means not found. A scan would stop at "R1", record 2, so 18 shows
    // that the answer 17 was used.
    EXPECT_EQ(ds.LocatePrefix("CODE", "R1"), 18);
    Open(50, -1);
    EXPECT_EQ(ds.LocatePrefix("CODE", "R1"), 0);

    Open(50);   // one that cannot tell: every row is looked at, case ignored
    EXPECT_EQ(ds.LocatePrefix("CODE", "r4"), 5);
    EXPECT_EQ(ds.LocatePrefix("NAME", "NAME 3"), 4);
    EXPECT_EQ(ds.LocatePrefix("CODE", "X"), 0);
    EXPECT_EQ(ds.LocatePrefix("CODE", ""), 0);
    EXPECT_EQ(ds.RecNo(), 1) << "searching moves nothing";
}

// A source that starts on an estimate (count 100) and, when settled, has 120
// rows, the rows it served from 40 to 59 having stood 10 places too early.
class EstimatingSource : public TRowSource {
public:
    int Count() override { return exact_ ? 120 : 100; }
    // While estimating, index 45 serves R55; once exact, R55 stands at index 55. Outside 40 to 59
    // index and row agree from the start.
    const Row& At(int index) override {
        const int row = !exact_ && index >= 40 && index < 60 ? index + 10 : index;
        row_ = {Variant("R" + std::to_string(row)), Variant("n")};
        return row_;
    }
    bool Exact() override { return exact_; }
    bool ExactReady() override { return !exact_ && ready; }
    // Settles at most once: with wait it does so at once, without wait only when ready is set. The
    // change carries the new count and the inclusive range 40 to 59 with its shift of 10.
    std::optional<Change> Settle(bool wait) override {
        ++settles;
        if (exact_ || (!wait && !ready)) return std::nullopt;
        exact_ = true;
        return Change{120, {{40, 59, 10}}};
    }
    bool ready = false;
    // Counts each call, including those that return nothing.
    int settles = 0;

private:
    bool exact_ = false;
    Row row_;
};

TEST_F(RowSourceTest, TakingTheExactCountKeepsTheCurrentRow) {
    struct Case {
        const char* name;
        int recNo;        // current before
        int recNoAfter;   // the same row, after
    };
    // Record 45 is index 44, inside the moved range, so it becomes index 54, record 55. Indexes 11
    // and 89 lie outside and stay.
    const Case cases[] = {{"before the rows that moved", 12, 12}, {"among them", 45, 55}, {"after them", 90, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<EstimatingSource>();
        // Taken before the move; the object stays at the same address, owned by the dataset, until
        // the next source replaces it.
        EstimatingSource& src = *source;
        ds.OpenSource(std::move(source));
        EXPECT_FALSE(ds.RecordCountExact());
        EXPECT_EQ(ds.RecordCount(), 100);
        ds.SetRecNo(c.recNo);
        const std::string row = ds.FieldByName("CODE").AsString();

        EXPECT_FALSE(ds.ExactCountReady());
        EXPECT_FALSE(ds.SettleSource(false).has_value()) << "not ready: nothing moves";
        EXPECT_EQ(ds.RecordCount(), 100);
        src.ready = true;
        EXPECT_TRUE(ds.ExactCountReady());
        const auto change = ds.SettleSource(false);
        ASSERT_TRUE(change.has_value());
        // Map works on 0-based indexes, while RecNo counts from 1.
        EXPECT_EQ(change->Map(c.recNo - 1), c.recNoAfter - 1);
        EXPECT_TRUE(ds.RecordCountExact());
        EXPECT_EQ(ds.RecordCount(), 120);
        EXPECT_EQ(ds.RecNo(), c.recNoAfter);
        EXPECT_EQ(ds.FieldByName("CODE").AsString(), row);
        EXPECT_FALSE(ds.SettleSource(true).has_value());
    }
}

// A closed dataset counts as exact, and so does one whose source overrides neither Exact nor
// Settle.
TEST_F(RowSourceTest, ADatasetWithoutAnEstimatingSourceIsAlwaysExact) {
    EXPECT_TRUE(ds.RecordCountExact()) << "closed";
    EXPECT_FALSE(ds.SettleSource(true).has_value());
    Open(50);
    EXPECT_TRUE(ds.RecordCountExact());
    EXPECT_FALSE(ds.SettleSource(true).has_value());
}

TEST_F(RowSourceTest, LocateLooksAtTheExactRows) {
    auto source = std::make_unique<EstimatingSource>();
    EstimatingSource& src = *source;
    ds.OpenSource(std::move(source));
    // R110 lies beyond the estimated 100 rows, and ready is never set, so Locate must settle with
    // waiting before it searches. Index 110 is then record 111.
    EXPECT_TRUE(ds.Locate("CODE", Variant("R110")));
    EXPECT_GT(src.settles, 0);
    EXPECT_TRUE(ds.RecordCountExact());
    EXPECT_EQ(ds.RecNo(), 111);
}

}  // namespace

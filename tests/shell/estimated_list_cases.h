#pragma once
// A long list that opens on an estimated count while a thread of its own
// counts it: what it shows before and after it takes the exact count must be
// the rows of a whole read, at their places once the count is taken, and a
// pick must give the row that was picked. The same cases run on SQLite
// (tests/shell) and on PostgreSQL (tests/pg), over the same rows, through
// dtmDBGeral()'s connection, which must know its target.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/localdb.h"

namespace estimated_list {

inline constexpr int kRows = 1000;

// FORN: keys with runs of equal values (one, K0500, longer than several
// pages and steps), a block of NULL keys, names that repeat their first
// letters; rows go in out of key order. On PostgreSQL texts sort by their
// bytes, as the schema step makes them.
inline void MakeTable(db::Connection& db) {
    const char* collate = db.Kind() == db::Kind::PostgreSQL ? " COLLATE \"C\"" : "";
    db.Exec(std::string("CREATE TABLE FORN (CD VARCHAR(8)") + collate + " PRIMARY KEY, NR VARCHAR(20)" + collate +
            ", NM VARCHAR(40)" + collate + ")");
    db.Exec("CREATE INDEX FORN_NR ON FORN (NR)");
    std::string insert = "INSERT INTO FORN VALUES ";
    char row[96];
    for (int i = 0; i < kRows; ++i) {
        char nr[16];
        if (i % 9 == 0) std::snprintf(nr, sizeof nr, "'K0500'");
        else if (i % 4 == 0) std::snprintf(nr, sizeof nr, "'K%04d'", i / 3);
        else std::snprintf(nr, sizeof nr, "'%c%04d'", 'A' + i % 26, (i * 37) % 1000);
        std::snprintf(row, sizeof row, "%s('C%05d', %s, '%c fornecedor %d')", i ? ", " : "", (i * 7919) % 100000,
                      i % 50 == 3 ? "NULL" : nr, 'a' + (i * 5) % 26, i);
        insert += row;
    }
    db.Exec(insert);
}

inline constexpr const char* kListSql = "SELECT CD, NR, NM FROM FORN WHERE (NR = :P_NR OR :P_T = 'T') ORDER BY NR";

// Counted a step of `step` rows at a time; short lists (CountAtOnce) are 50
// rows, so these thousand open on an estimate.
inline std::unique_ptr<TADOIBQuery> List(int pageSize, int step = 40, const std::string& sql = kListSql) {
    auto q = std::make_unique<TADOIBQuery>("qryList", nullptr);
    q->SQL = sql;
    q->AddField("NR", 20);
    q->AddField("NM", 40);
    q->AddField("CD", 8);
    q->PageSize = pageSize;
    q->Paging.CountAtOnce = 50;
    q->Paging.Step = step;
    q->ParamByName("P_NR").SetAsString(" ");
    q->ParamByName("P_T").SetAsString("T");
    return q;
}
inline std::unique_ptr<TADOIBQuery> Estimated(int step = 40) {
    auto q = List(7, step);
    q->Open();
    return q;
}
// The same rows read at once, in the order the pages give them (NULL keys first).
inline std::unique_ptr<TADOIBQuery> Whole() {
    auto q = List(100000, 40, "SELECT CD, NR, NM FROM FORN WHERE (NR = :P_NR OR :P_T = 'T') ORDER BY NR NULLS FIRST, NM, CD");
    q->Open();
    return q;
}

inline std::string RowText(const plat::TDataSet& ds, int recNo) {
    std::string text;
    ds.ReadAt(recNo, [&] {
        for (const auto& f : ds.Fields()) text += (f->IsNull() ? std::string("<null>") : f->AsString()) + "|";
    });
    return text;
}

// Rows 1..kRows of the whole read; [0] unused.
inline std::vector<std::string> Expected() {
    const auto whole = Whole();
    EXPECT_EQ(whole->Query.RecordCount(), kRows);
    std::vector<std::string> rows{""};
    for (int r = 1; r <= whole->Query.RecordCount(); ++r) rows.push_back(RowText(whole->Query, r));
    return rows;
}

// The exact place of a row shown, by its text (every row's text differs).
inline int PlaceOf(const std::vector<std::string>& expected, const std::string& text) {
    for (size_t r = 1; r < expected.size(); ++r)
        if (expected[r] == text) return static_cast<int>(r);
    return 0;
}

inline void EstimatesGiveWayToTheExactCount() {
    const auto expected = Expected();
    auto list = Estimated();
    plat::TDataSet& ds = list->Query;
    ASSERT_TRUE(ds.HasRowSource());
    ASSERT_FALSE(ds.RecordCountExact());
    EXPECT_GT(ds.RecordCount(), 50) << "a list longer than it counts at once";

    for (int r = 1; r <= 30; ++r) ASSERT_EQ(RowText(ds, r), expected[r]) << "the top is exact, row " << r;
    ds.Last();   // the end's rows, back from the estimated end
    for (int back = 0; back < 20; ++back)
        ASSERT_EQ(RowText(ds, ds.RecordCount() - back), expected[kRows - back]) << "the end, row " << back << " from it";
    const std::string last = RowText(ds, ds.RecNo());

    const auto change = ds.SettleSource(true);
    ASSERT_TRUE(change.has_value());
    EXPECT_TRUE(ds.RecordCountExact());
    EXPECT_FALSE(ds.ExactCountReady()) << "taken";
    EXPECT_EQ(change->count, kRows);
    EXPECT_EQ(ds.RecordCount(), kRows);
    EXPECT_EQ(ds.RecNo(), kRows) << "the current row stays the last one";
    EXPECT_EQ(RowText(ds, ds.RecNo()), last);
    EXPECT_FALSE(ds.SettleSource(true).has_value()) << "taken once";

    for (int r = kRows; r >= 1; --r) ASSERT_EQ(RowText(ds, r), expected[r]) << "up, row " << r;
    unsigned seed = 4321;
    for (int i = 0; i < 200; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = 1 + static_cast<int>((seed >> 8) % kRows);
        ASSERT_EQ(RowText(ds, r), expected[r]) << "jump " << i << ", row " << r;
    }
}

// A search or a jump on a list still counting, the row picked there, then
// the exact count: the rows about it are the whole read's, the pick is the
// row shown, and taking the count keeps the current row and moves it to its
// exact place.
struct PickCase {
    const char* name;
    const char* prefix;    // a search on NR; nullptr: a jump
    double place = 0;      // a jump: this share of the estimated count
};
inline const PickCase kPickCases[] = {
    {"SearchNearTheTop", "B0", 0},
    {"SearchFarFromTheTop", "K05", 0},
    {"SearchOfARunLongerThanAStep", "K0500", 0},
    {"SearchInLowerCase", "q", 0},
    {"SearchNearTheEnd", "Z09", 0},
    {"JumpToTheMiddle", nullptr, 0.5},
    {"JumpNearTheEnd", nullptr, 0.9},
};

inline void PickAfterASearchOrAJump(const PickCase& c) {
    const auto expected = Expected();
    const auto whole = Whole();
    auto list = Estimated();
    plat::TDataSet& ds = list->Query;
    ASSERT_FALSE(ds.RecordCountExact());

    int shown = 0;
    if (c.prefix) {
        shown = list->LocatePrefix("NR", c.prefix);
        const int exact = whole->LocatePrefix("NR", c.prefix);
        ASSERT_GT(exact, 0);
        ASSERT_GT(shown, 0);
        EXPECT_EQ(RowText(ds, shown), expected[exact]) << "the match";
    } else {
        shown = static_cast<int>(ds.RecordCount() * c.place);
    }
    const std::string text = RowText(ds, shown);
    const int exact = PlaceOf(expected, text);
    ASSERT_GT(exact, 0) << "a row of the list: " << text;
    for (int d = -10; d <= 10; ++d) {
        if (shown + d < 1 || shown + d > ds.RecordCount() || exact + d < 1 || exact + d > kRows) continue;
        EXPECT_EQ(RowText(ds, shown + d), expected[exact + d]) << "scrolled " << d << " from it";
    }

    ds.SetRecNo(shown);   // the pick, as the search button makes it
    whole->Query.SetRecNo(exact);
    EXPECT_EQ(list->FieldText("CD"), whole->FieldText("CD"));
    EXPECT_FALSE(ds.RecordCountExact()) << "picking waits for no count";

    const auto change = ds.SettleSource(true);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->Map(shown), exact);
    EXPECT_EQ(ds.RecNo(), exact) << "the picked row, at its exact place";
    EXPECT_EQ(RowText(ds, ds.RecNo()), text);
    if (c.prefix) {
        EXPECT_EQ(list->LocatePrefix("NR", c.prefix), exact) << "exact once counted";
    }
}

// Prefixes that no key starts with, one of them beyond the last key: no row,
// nothing moved, nothing counted.
inline void PrefixesThatMatchNothing() {
    const auto whole = Whole();
    auto list = Estimated();
    plat::TDataSet& ds = list->Query;
    ds.SetRecNo(3);
    for (const char* prefix : {"K0500X", "K05000", "A99", "ZZ", "~", "\x7f"}) {
        EXPECT_EQ(whole->LocatePrefix("NR", prefix), 0) << prefix;
        EXPECT_EQ(list->LocatePrefix("NR", prefix), 0) << prefix;
    }
    EXPECT_EQ(list->LocatePrefix("NM", "zz"), 0);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(ds.RecordCountExact());
    ds.SettleSource(true);
    for (const char* prefix : {"K0500X", "ZZ", "~"}) EXPECT_EQ(list->LocatePrefix("NR", prefix), 0) << prefix;
}

// Closing a list (or dropping its query) while its count runs: it stops the
// counting thread and waits for it, which calls nothing afterwards.
inline void ClosingWhileTheCountRuns(bool dropTheQuery) {
    std::atomic<bool> closing{false}, closed{false};
    std::atomic<int> steps{0}, stray{0};
    {
        auto list = List(7, 1);   // a step of one row: a count of many steps
        list->Paging.OnCountStep = [&] {
            if (closed) ++stray;
            if (++steps == 1)
                while (!closing) std::this_thread::yield();   // the count is under way when the list closes
        };
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = true; }
        } release{closing};
        list->Open();
        ASSERT_FALSE(list->Query.RecordCountExact());
        // (A counter that failed before its first step has a result instead.)
        while (steps == 0 && !list->Query.SettleSource(false)) std::this_thread::yield();
        ASSERT_GT(steps.load(), 0);
        closing = true;
        if (dropTheQuery) {
            list.reset();
        } else {
            list->Close();
            EXPECT_FALSE(list->Query.HasRowSource());
            EXPECT_FALSE(list->Query.SettleSource(true).has_value());
        }
        closed = true;
        EXPECT_LT(steps.load(), 100) << "closed in the middle of the count";
    }
    // Another list counted to its end afterwards: the closed one's thread never runs again.
    auto other = Estimated();
    other->Query.SettleSource(true);
    EXPECT_EQ(other->Query.RecordCount(), kRows);
    EXPECT_EQ(stray.load(), 0);
}

// The other columns' type-to-search off the caller's thread
// (TDataSet::StartLocatePrefix): the row it gives is the one the search on
// the list's own connection gives, column by column, the earliest of them;
// on a list still counting and once counted.
inline int FoundOffThread(plat::TDataSet& ds, const std::vector<std::string>& fields, const std::string& prefix) {
    EXPECT_TRUE(ds.StartLocatePrefix(fields, prefix)) << prefix;
    const std::optional<int> found = ds.TakeLocatedPrefix(true);
    EXPECT_TRUE(found.has_value()) << prefix;
    EXPECT_FALSE(ds.TakeLocatedPrefix(false).has_value()) << "taken once: " << prefix;
    return found.value_or(-1);
}
inline int FoundHere(const TADOIBQuery& list, const std::vector<std::string>& fields, const std::string& prefix) {
    int best = 0;
    for (const std::string& field : fields) {
        const int found = list.LocatePrefix(field, prefix);
        if (found > 0 && (best == 0 || found < best)) best = found;
    }
    return best;
}

struct NameSearchCase {
    std::vector<std::string> fields;
    const char* prefix;
};
inline const NameSearchCase kNameSearchCases[] = {
    {{"NM"}, "a forn"},      {{"NM"}, "Q FORNECEDOR 9"}, {{"NM"}, "z fornecedor 99"}, {{"NM"}, "zz"},
    {{"NM"}, "%"},           {{"NM"}, "_ forn"},         {{"NM", "CD"}, "C0"},         {{"NM", "CD"}, "c"},
    {{"CD", "NM"}, "C9"},    {{"NM"}, "k fornecedor"},   {{"CD"}, "C00"},              {{"NM", "CD"}, "nada"},
};

inline void NameSearchOffThreadFindsWhatTheSearchHereFinds() {
    const auto expected = Expected();
    // Two lists opened alike place their matches alike: one searched off the
    // thread, one here, prefix after prefix.
    auto off = Estimated(), here = Estimated();
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "counting");
        if (counted) {
            off->Query.SettleSource(true);
            here->Query.SettleSource(true);
        }
        for (const auto& c : kNameSearchCases) {
            const int found = FoundOffThread(off->Query, c.fields, c.prefix);
            const int wanted = FoundHere(*here, c.fields, c.prefix);
            EXPECT_EQ(found, wanted) << c.prefix;
            if (found > 0 && wanted > 0) {
                EXPECT_EQ(RowText(off->Query, found), RowText(here->Query, wanted)) << c.prefix;
            }
            if (counted && found > 0) {
                EXPECT_EQ(RowText(off->Query, found), expected[found]) << c.prefix;
            }
        }
    }
}

// Names with accented letters in either case, on a short paged list: what
// the search here makes of them, the search off the thread makes too.
inline void NameSearchOffThreadTakesAccentsAsTheSearchHere(db::Connection& db) {
    const char* collate = db.Kind() == db::Kind::PostgreSQL ? " COLLATE \"C\"" : "";
    db.Exec(std::string("CREATE TABLE FORNAC (CD VARCHAR(8)") + collate + " PRIMARY KEY, NR VARCHAR(20)" + collate +
            ", NM VARCHAR(40)" + collate + ")");
    const char* names[] = {"Ávila Comércio", "ávila peças", "Éden Móveis", "éden", "Ótica Ímpar", "óculos",
                           "Avila Simples", "eden", "Ação Total", "ação parcial", "Ângulo", "âncora"};
    std::string insert = "INSERT INTO FORNAC VALUES ";
    for (int i = 0; i < 30; ++i) {
        char row[96];
        std::snprintf(row, sizeof row, "%s('C%03d', 'N%02d', '%s')", i ? ", " : "", i, (i * 7) % 30, names[i % 12]);
        insert += row;
    }
    db.Exec(insert);
    auto list = List(7, 40, "SELECT CD, NR, NM FROM FORNAC WHERE (NR = :P_NR OR :P_T = 'T') ORDER BY NR");
    list->Open();
    ASSERT_TRUE(list->Query.HasRowSource());
    for (const char* prefix : {"á", "Á", "ávila", "ÁVILA", "Avila", "é", "É", "éden", "ÉDEN", "Ó", "ó", "ótica",
                               "ação", "AÇÃO", "Ação", "â", "Â", "âng", "ÂNG"}) {
        const int found = FoundOffThread(list->Query, {"NM"}, prefix);
        EXPECT_EQ(found, FoundHere(*list, {"NM"}, prefix)) << prefix;
    }
}

// A search started while another runs drops it: the earlier one's answer is
// never given, the later one's is.
inline void AKeystrokeDropsTheNameSearchUnderWay() {
    std::atomic<bool> entered{false}, release{false};
    std::atomic<int> steps{0};
    auto list = List(7);
    list->Paging.OnSearchStep = [&] {
        if (++steps == 1) {
            entered = true;
            while (!release) std::this_thread::yield();   // the first search is under way at the next keystroke
        }
    };
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } guard{release};
    list->Open();
    auto here = Estimated();
    plat::TDataSet& ds = list->Query;
    ASSERT_TRUE(ds.StartLocatePrefix({"NM"}, "q"));
    while (!entered) std::this_thread::yield();
    ASSERT_TRUE(ds.StartLocatePrefix({"NM"}, "b fornecedor 1"));
    release = true;
    const std::optional<int> found = ds.TakeLocatedPrefix(true);
    ASSERT_TRUE(found.has_value());
    const int wanted = FoundHere(*here, {"NM"}, "b fornecedor 1");
    ASSERT_GT(wanted, 0);
    EXPECT_EQ(*found, wanted) << "the later search's answer";
    EXPECT_NE(*found, FoundHere(*here, {"NM"}, "q"));
    EXPECT_FALSE(ds.TakeLocatedPrefix(false).has_value()) << "the earlier one's never comes";

    // Cancelled: nothing comes.
    ASSERT_TRUE(ds.StartLocatePrefix({"NM"}, "c"));
    ds.CancelLocatePrefix();
    EXPECT_FALSE(ds.TakeLocatedPrefix(false).has_value());
    EXPECT_FALSE(ds.TakeLocatedPrefix(true).has_value()) << "no search under way: nothing to wait for";
}

// Closing a list (or dropping its query) while a name search runs stops its
// worker and waits for it, which calls nothing afterwards.
inline void ClosingWhileTheNameSearchRuns(bool dropTheQuery) {
    std::atomic<bool> closing{false}, closed{false};
    std::atomic<int> steps{0}, stray{0};
    {
        auto list = List(7, 1);   // a step of one row: a search of many steps
        list->Paging.OnSearchStep = [&] {
            if (closed) ++stray;
            if (++steps == 1)
                while (!closing) std::this_thread::yield();
        };
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag = true; }
        } release{closing};
        list->Open();
        ASSERT_TRUE(list->Query.StartLocatePrefix({"NM"}, "nada"));
        while (steps == 0) std::this_thread::yield();
        closing = true;
        if (dropTheQuery) {
            list.reset();
        } else {
            list->Close();
            EXPECT_FALSE(list->Query.TakeLocatedPrefix(true).has_value());
        }
        closed = true;
        EXPECT_LT(steps.load(), 100) << "closed in the middle of the search";
    }
    auto other = Estimated();
    EXPECT_EQ(FoundOffThread(other->Query, {"NM"}, "nada"), 0);
    EXPECT_EQ(stray.load(), 0);
}

}  // namespace estimated_list

// Client dataset: events, states, field values, change log and packets.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform_data/field_def.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/format.h"

using namespace plat;

namespace {

using test_support::Def;

// Hears what a data source would hear, into the shared event list.
struct Recorder : DataSetObserver {
    // Set by the fixture before it adds the observer; both methods use it without a null check.
    std::vector<std::string>* events = nullptr;
    void StateChanged(TDataSet& ds) override { events->push_back(std::string("state:") + StateName(ds.State())); }
    // Stands for the moment when a dataset asks its observers to hand over pending input. The
    // expected lists show it before a post and before leaving an edited row, but not before a
    // cancel, a delete or a close.
    void UpdateRecord(TDataSet&) override { events->push_back("update"); }
};

// One dataset with three fields whose events and observer write to a single list, so that a test
// can compare how the two interleave. Event handlers can also be made to fail by name, through
// failIn.
class DataSetTest : public ::testing::Test {
protected:
    DataSetTest() {
        // The fields come first, while the dataset is closed: adding one to an open dataset
        // raises.
        ds.AddStringField("CODE", 5);
        ds.AddStringField("NAME", 10);
        ds.AddFloatField("VALUE");
        recorder.events = &events;
        ds.AddObserver(&recorder);
        Hook(ds.BeforeInsert, "BeforeInsert");
        Hook(ds.AfterInsert, "AfterInsert");
        Hook(ds.OnNewRecord, "OnNewRecord");
        Hook(ds.BeforeEdit, "BeforeEdit");
        Hook(ds.AfterEdit, "AfterEdit");
        Hook(ds.BeforePost, "BeforePost");
        Hook(ds.AfterPost, "AfterPost");
        Hook(ds.BeforeCancel, "BeforeCancel");
        Hook(ds.AfterCancel, "AfterCancel");
        Hook(ds.BeforeDelete, "BeforeDelete");
        Hook(ds.AfterDelete, "AfterDelete");
    }

    void Hook(TDataSet::Event& event, std::string name) {
        // The name is captured by value because the parameter is gone when the event fires. failIn
        // is read at each call, so a test can set it late, and the event is recorded before it
        // raises.
        event = [this, name](TDataSet&) {
            events.push_back(name);
            if (name == failIn) throw std::runtime_error("refused by " + name);
        };
    }

    // Builds rows with the fixture's own fields, in the same order and sizes, so that a load needs
    // no conversion unless a value is too long.
    static Variant Packet(std::vector<Row> rows) {
        DataPacket packet;
        packet.fields = {Def("CODE", FieldType::String, 5), Def("NAME", FieldType::String, 10),
                         Def("VALUE", FieldType::Float)};
        packet.rows = std::move(rows);
        return Variant::FromPacket(std::move(packet));
    }

    void LoadThree() {
        ds.SetData(Packet({{"A", "Ana", 1.0}, {"B", "Bruno", 2.5}, {"C", "Carla", Variant::Null()}}));
        // Loading reports events of its own; they are dropped so that a test sees just what it
        // causes.
        events.clear();
    }

    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        // The local keeps the packet alive while the loop walks its rows; looping over
        // ds.Data().AsPacket().rows directly would leave the rows without an owner. Reading Data()
        // also leaves the cursor and any pending edit alone.
        const Variant data = ds.Data();
        for (const Row& row : data.AsPacket().rows) codes.push_back(row[0].AsString());
        return codes;
    }

    TField& F(const char* name) { return ds.FieldByName(name); }

    Recorder recorder;
    std::vector<std::string> events;
    std::string failIn;  // the event that raises
    TClientDataSet ds{"cdsTest"};   // last: destroyed first, while the recorder still exists
};

using Steps = std::function<void(TDataSet&)>;

TEST_F(DataSetTest, EventOrder) {
    struct Case {
        const char* name;
        // False starts from an open dataset without rows, where Edit turns into an insert.
        bool loaded;
        Steps before;  // not recorded
        Steps action;
        std::vector<std::string> expected;
    };
    const auto edit = [](TDataSet& d) { d.Edit(); };
    // Edit alone leaves the row unmodified; the typed value is what makes a later insert or move
    // post the edit instead of cancelling it.
    const auto editTyped = [](TDataSet& d) {
        d.Edit();
        d.FieldByName("NAME").SetValue("Zé");
    };
    const auto insert = [](TDataSet& d) { d.Insert(); };
    const auto none = [](TDataSet&) {};
    // Two "update" entries in a row mean two requests: the insert or move asks first, finds the
    // row modified and posts, and the post asks again before BeforePost. An unmodified edit gets
    // one request and is then cancelled.
    const Case cases[] = {
        {"edit", true, none, edit, {"BeforeEdit", "state:edit", "AfterEdit"}},
        {"edit on empty inserts", false, none, edit,
         {"BeforeInsert", "state:insert", "OnNewRecord", "AfterInsert"}},
        {"edit while editing", true, edit, edit, {}},
        {"insert", true, none, insert, {"BeforeInsert", "state:insert", "OnNewRecord", "AfterInsert"}},
        {"append", true, none, [](TDataSet& d) { d.Append(); },
         {"BeforeInsert", "state:insert", "OnNewRecord", "AfterInsert"}},
        {"post", true, editTyped, [](TDataSet& d) { d.Post(); },
         {"update", "BeforePost", "state:browse", "AfterPost"}},
        {"cancel", true, editTyped, [](TDataSet& d) { d.Cancel(); },
         {"BeforeCancel", "state:browse", "AfterCancel"}},
        {"cancel in browse", true, none, [](TDataSet& d) { d.Cancel(); }, {}},
        {"delete", true, none, [](TDataSet& d) { d.Delete(); }, {"BeforeDelete", "AfterDelete"}},
        {"delete while editing", true, edit, [](TDataSet& d) { d.Delete(); },
         {"BeforeDelete", "state:browse", "AfterDelete"}},
        {"delete in insert cancels", true, insert, [](TDataSet& d) { d.Delete(); },
         {"BeforeCancel", "state:browse", "AfterCancel"}},
        {"insert posts a modified edit first", true, editTyped, insert,
         {"update", "update", "BeforePost", "state:browse", "AfterPost", "BeforeInsert", "state:insert",
          "OnNewRecord", "AfterInsert"}},
        {"insert cancels an unmodified edit first", true, edit, insert,
         {"update", "BeforeCancel", "state:browse", "AfterCancel", "BeforeInsert", "state:insert",
          "OnNewRecord", "AfterInsert"}},
        {"moving posts a modified edit", true, editTyped, [](TDataSet& d) { d.SetRecNo(3); },
         {"update", "update", "BeforePost", "state:browse", "AfterPost"}},
        {"close drops the edit silently", true, editTyped, [](TDataSet& d) { d.Close(); },
         {"state:inactive"}},
    };
    for (const auto& c : cases) {
        // Ends whatever edit the last case left without posting it, and CreateDataSet below would
        // raise on a dataset still open.
        ds.Close();
        if (c.loaded)
            LoadThree();
        else
            ds.CreateDataSet();
        c.before(ds);
        // Forgets the events of the preparation, so the comparison starts at the action.
        events.clear();
        c.action(ds);
        EXPECT_EQ(events, c.expected) << c.name;
    }
}

// A handler that raises must stop the operation with nothing half done: typed values stay in the
// pending row, and the stored rows and the change log stay as loaded.
TEST_F(DataSetTest, RaisingBeforeEventLeavesStateAndValues) {
    struct Case {
        const char* failIn;
        Steps before;
        Steps action;
        TDataSetState state;
        const char* name;  // NAME of the active record afterwards
        int recordCount;
    };
    // Moves to row 2 first, so that "Zé" replaces "Bruno" and a fall back to the first row would
    // show up as "Ana".
    const auto editTyped = [](TDataSet& d) {
        d.SetRecNo(2);
        d.Edit();
        d.FieldByName("NAME").SetValue("Zé");
    };
    const auto insertTyped = [](TDataSet& d) {
        d.Insert();
        d.FieldByName("NAME").SetValue("Novo");
    };
    const auto post = [](TDataSet& d) { d.Post(); };
    // OnNewRecord fires when the state is already insert, so its failure has to undo the insert:
    // the dataset is back in browse on "Ana". A failing BeforePost or BeforeCancel instead keeps
    // the edit open with its typed value.
    const Case cases[] = {
        {"BeforePost", editTyped, post, TDataSetState::dsEdit, "Zé", 3},
        {"BeforePost", insertTyped, post, TDataSetState::dsInsert, "Novo", 3},
        {"BeforeEdit", [](TDataSet&) {}, [](TDataSet& d) { d.Edit(); }, TDataSetState::dsBrowse, "Ana", 3},
        {"BeforeInsert", [](TDataSet&) {}, [](TDataSet& d) { d.Append(); }, TDataSetState::dsBrowse, "Ana", 3},
        {"BeforeDelete", [](TDataSet&) {}, [](TDataSet& d) { d.Delete(); }, TDataSetState::dsBrowse, "Ana", 3},
        {"BeforeCancel", editTyped, [](TDataSet& d) { d.Cancel(); }, TDataSetState::dsEdit, "Zé", 3},
        {"OnNewRecord", [](TDataSet&) {}, [](TDataSet& d) { d.Insert(); }, TDataSetState::dsBrowse, "Ana", 3},
    };
    for (const auto& c : cases) {
        failIn.clear();
        LoadThree();
        c.before(ds);
        // Set after the preparation, which fires events of its own and must succeed.
        failIn = c.failIn;
        EXPECT_THROW(c.action(ds), std::runtime_error) << c.failIn;
        EXPECT_EQ(ds.State(), c.state) << c.failIn;
        EXPECT_EQ(F("NAME").AsString(), c.name) << c.failIn;
        EXPECT_EQ(ds.RecordCount(), c.recordCount) << c.failIn;
        EXPECT_EQ(ds.ChangeCount(), 0) << c.failIn;
        // Codes() sees posted rows only, so the insert still pending in the second case adds no
        // fourth code.
        EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"})) << c.failIn;
        // Cleared before the Cancel, which would otherwise raise again in the BeforeCancel case
        // and end the test.
        failIn.clear();
        ds.Cancel();
    }
}

// The log keeps one entry for each changed row, holding the net effect: two edits are one Modify,
// an edited insert is still an Insert, and an insert that is deleted leaves nothing.
TEST_F(DataSetTest, ChangeLogCountsRows) {
    struct Case {
        const char* name;
        Steps steps;
        int changeCount;
        std::vector<ChangeOp> ops;
    };
    const auto editPost = [](TDataSet& d, const char* name) {
        d.Edit();
        d.FieldByName("NAME").SetValue(name);
        d.Post();
    };
    // The appended row stays current after the post, so an edit or delete that follows meets this
    // same row.
    const auto insertPost = [](TDataSet& d) {
        d.Append();
        d.FieldByName("CODE").SetValue("N");
        d.Post();
    };
    // Steps take the base class, so the cases that need EmptyDataSet or SetData cast down; that is
    // valid because ds is a TClientDataSet.
    const Case cases[] = {
        {"nothing", [](TDataSet&) {}, 0, {}},
        {"edit", [&](TDataSet& d) { editPost(d, "x"); }, 1, {ChangeOp::Modify}},
        {"edit twice", [&](TDataSet& d) { editPost(d, "x"); editPost(d, "y"); }, 1, {ChangeOp::Modify}},
        {"insert", insertPost, 1, {ChangeOp::Insert}},
        {"insert then edit", [&](TDataSet& d) { insertPost(d); editPost(d, "y"); }, 1, {ChangeOp::Insert}},
        {"insert then delete", [&](TDataSet& d) { insertPost(d); d.Delete(); }, 0, {}},
        {"delete", [](TDataSet& d) { d.Delete(); }, 1, {ChangeOp::Delete}},
        {"edit then delete", [&](TDataSet& d) { editPost(d, "x"); d.Delete(); }, 1, {ChangeOp::Delete}},
        {"edit cancelled", [](TDataSet& d) { d.Edit(); d.FieldByName("NAME").SetValue("x"); d.Cancel(); }, 0, {}},
        {"two rows", [&](TDataSet& d) { editPost(d, "x"); d.Next(); editPost(d, "y"); }, 2,
         {ChangeOp::Modify, ChangeOp::Modify}},
        {"emptied", [&](TDataSet& d) { editPost(d, "x"); static_cast<TClientDataSet&>(d).EmptyDataSet(); }, 0, {}},
        {"reloaded", [&](TDataSet& d) { editPost(d, "x"); static_cast<TClientDataSet&>(d).SetData(Packet({})); },
         0, {}},
        {"closed", [&](TDataSet& d) { editPost(d, "x"); d.Close(); }, 0, {}},
    };
    for (const auto& c : cases) {
        // Each load starts an empty log, as the "reloaded" case checks, and reopens the dataset
        // after the "closed" one.
        LoadThree();
        c.steps(ds);
        EXPECT_EQ(ds.ChangeCount(), c.changeCount) << c.name;
        std::vector<ChangeOp> ops;
        const Variant delta = ds.Delta();
        for (const Change& change : delta.AsDelta().changes) ops.push_back(change.op);
        EXPECT_EQ(ops, c.ops) << c.name;
    }
}

TEST_F(DataSetTest, DeltaHoldsFieldsAndRowsInLogOrder) {
    // An explicit 0 is not the same as unset: NAME must arrive in the delta with flags 0, while
    // VALUE, whose flags nobody sets, arrives with none.
    F("NAME").ProviderFlags = 0u;
    F("CODE").Key = true;
    F("CODE").ProviderFlags = pfInUpdate | pfInWhere | pfInKey;
    F("VALUE").Origin = "T.VALUE";
    LoadThree();

    ds.Edit();  // row A: modified twice, keeps the values as loaded
    F("NAME").SetValue("Ana Maria");
    ds.Post();
    ds.Edit();
    F("VALUE").SetAsFloat(9);
    ds.Post();
    ds.Append();
    F("CODE").SetValue("D");
    ds.Post();
    ds.SetRecNo(2);  // row B: modified, then deleted
    ds.Edit();
    F("NAME").SetValue("Beto");
    ds.Post();
    ds.Delete();

    const Variant deltaValue = ds.Delta();
    const DeltaPacket& delta = deltaValue.AsDelta();
    EXPECT_EQ(delta.fields, ds.FieldDefs());
    ASSERT_EQ(delta.fields.size(), 3u);
    EXPECT_EQ(delta.fields[0].flags, std::optional<unsigned>(pfInUpdate | pfInWhere | pfInKey));
    EXPECT_TRUE(delta.fields[0].key);
    EXPECT_EQ(delta.fields[1].flags, std::optional<unsigned>(0u));
    EXPECT_EQ(delta.fields[2].flags, std::nullopt);
    EXPECT_EQ(delta.fields[2].origin, "T.VALUE");
    EXPECT_EQ(delta.fields[0].size, 5);

    // Log order is not row order: D comes before B although B stands above it. A's two edits merge
    // into one entry from the loaded values to the last ones, and B's delete carries the loaded
    // "Bruno", not the "Beto" posted in between. An Insert has no old row, a Delete no new one.
    const std::vector<Change> expected = {
        {ChangeOp::Modify, {"A", "Ana", 1.0}, {"A", "Ana Maria", 9.0}},
        {ChangeOp::Insert, {}, {"D", Variant::Null(), Variant::Null()}},
        {ChangeOp::Delete, {"B", "Bruno", 2.5}, {}},
    };
    EXPECT_EQ(delta.changes, expected);
}

TEST_F(DataSetTest, SetDataBindsByNameAndRejectsMissingFields) {
    LoadThree();
    // Away from the first row, so that a refused load that moved the cursor would be noticed.
    ds.SetRecNo(2);

    DataPacket missing;
    missing.fields = {Def("CODE", FieldType::String, 5), Def("VALUE", FieldType::Float)};
    missing.rows = {{"X", 1.0}};
    try {
        ds.SetData(Variant::FromPacket(missing));
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // The message must name the field the packet lacks.
        EXPECT_NE(std::string(e.what()).find("NAME"), std::string::npos) << e.what();
    }
    // The check comes before any replacement, so the old rows and the cursor survive the refused
    // load.
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ds.RecNo(), 2);

    // Other order, other case, an extra field, an integer in a float field.
    DataPacket other;
    other.fields = {Def("value", FieldType::Float), Def("EXTRA"), Def("name", FieldType::String, 50),
                    Def("Code", FieldType::String, 50)};
    other.rows = {{3, "?", "Nome comprido demais", "ABCDEFG"}};
    ds.SetData(Variant::FromPacket(other));
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.ChangeCount(), 0);
    // Values are fitted to the dataset's fields, not the packet's: of "ABCDEFG" the five
    // characters of CODE remain, and of the longer name the ten of NAME.
    EXPECT_EQ(F("CODE").AsString(), "ABCDE");
    EXPECT_EQ(F("NAME").AsString(), "Nome compr");
    EXPECT_EQ(F("VALUE").Value(), Variant(3.0));
    EXPECT_EQ(ds.Data().AsPacket().fields, ds.FieldDefs());

    // A null packet closes the dataset. Its fields can still be read and give null, or an empty
    // text.
    ds.SetData(Variant::Null());
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Data().IsNull());
    EXPECT_TRUE(F("NAME").Value().IsNull());
    EXPECT_EQ(F("NAME").AsString(), "");
    EXPECT_THROW(ds.SetData(Variant("not a packet")), EDatabaseError);
}

// A packet's rows are read in place, by every dataset loaded from it, until
// a dataset changes one: then that dataset alone holds the change, and the
// packet (and every other dataset reading it) stays as loaded.
TEST_F(DataSetTest, LoadedRowsAreSharedUntilADatasetChangesThem) {
    // The snapshot: the same fields in another order, as cdsAuxPortal has them.
    TClientDataSet snapshot{"cdsSnapshot"};
    snapshot.AddFloatField("VALUE");
    snapshot.AddStringField("CODE", 5);
    snapshot.AddStringField("NAME", 10);
    // Reads through ReadAt, which leaves the current row and state alone, so looking at one
    // dataset cannot post or move anything. Numbers come out with a decimal comma, 2.5 as "2,5",
    // and null as an empty text.
    const auto rowsOf = [](TDataSet& d) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 1; r <= d.RecordCount(); ++r)
            d.ReadAt(r, [&] {
                rows.push_back({d.FieldByName("CODE").AsString(), d.FieldByName("NAME").AsString(),
                                d.FieldByName("VALUE").AsString()});
            });
        return rows;
    };
    const std::vector<std::vector<std::string>> asLoaded = {{"A", "Ana", "1"}, {"B", "Bruno", "2,5"}, {"C", "Carla", ""}};
    const auto editName = [](TDataSet& d, int recNo, const char* name) {
        d.SetRecNo(recNo);
        d.Edit();
        d.FieldByName("NAME").SetValue(name);
        d.Post();
    };
    struct Case {
        const char* name;
        Steps steps;          // on the dataset, or on the snapshot when onSnapshot
        bool onSnapshot;
        std::vector<std::vector<std::string>> changed;   // the rows of the one changed
        std::vector<ChangeOp> ops;
        // Row 2 is looked at after the steps: the delete moves Carla there, the insert puts a row
        // there that has no old value, and the merge makes "Bia" the new starting point.
        Variant oldName;      // the changed one's old NAME on its row 2 (or Null)
    };
    const Case cases[] = {
        {"nothing", [](TDataSet&) {}, false, asLoaded, {}, Variant("Bruno")},
        {"edit posted", [&](TDataSet& d) { editName(d, 2, "Beto"); }, false,
         {{"A", "Ana", "1"}, {"B", "Beto", "2,5"}, {"C", "Carla", ""}}, {ChangeOp::Modify}, Variant("Bruno")},
        {"edit posted in the snapshot", [&](TDataSet& d) { editName(d, 2, "Beto"); }, true,
         {{"A", "Ana", "1"}, {"B", "Beto", "2,5"}, {"C", "Carla", ""}}, {ChangeOp::Modify}, Variant("Bruno")},
        {"edit cancelled", [](TDataSet& d) { d.SetRecNo(2); d.Edit(); d.FieldByName("NAME").SetValue("x"); d.Cancel(); },
         false, asLoaded, {}, Variant("Bruno")},
        {"delete", [](TDataSet& d) { d.SetRecNo(2); d.Delete(); }, true, {{"A", "Ana", "1"}, {"C", "Carla", ""}},
         {ChangeOp::Delete}, Variant("Carla")},
        {"insert before row 2", [](TDataSet& d) { d.SetRecNo(2); d.Insert(); d.FieldByName("CODE").SetValue("N"); d.Post(); },
         false, {{"A", "Ana", "1"}, {"N", "", ""}, {"B", "Bruno", "2,5"}, {"C", "Carla", ""}}, {ChangeOp::Insert},
         Variant::Null()},
        {"edited twice, then merged", [&](TDataSet& d) {
             // Two edits, so that the merge must take the last value as the old one and not the
             // one in between.
             editName(d, 2, "Beto");
             editName(d, 2, "Bia");
             static_cast<TClientDataSet&>(d).MergeChangeLog();
         }, false, {{"A", "Ana", "1"}, {"B", "Bia", "2,5"}, {"C", "Carla", ""}}, {}, Variant("Bia")},
    };
    for (const auto& c : cases) {
        const Variant packet = Packet({{"A", "Ana", 1.0}, {"B", "Bruno", 2.5}, {"C", "Carla", Variant::Null()}});
        // A copy of the packet's contents, to tell afterwards whether a dataset wrote into the
        // shared rows.
        const DataPacket original = packet.AsPacket();
        ds.SetData(packet);
        // Both datasets now read the same rows, the snapshot through another field order, so a
        // value found by its position would land in the wrong field.
        snapshot.SetData(ds.Data());
        // Loaded and not changed: the dataset's data is the packet itself, not a copy.
        EXPECT_EQ(&ds.Data().AsPacket(), &packet.AsPacket()) << c.name;

        TClientDataSet& changedOne = c.onSnapshot ? snapshot : ds;
        TClientDataSet& other = c.onSnapshot ? ds : snapshot;
        c.steps(changedOne);
        EXPECT_EQ(rowsOf(changedOne), c.changed) << c.name;
        // The check for sharing gone wrong: a change written in place would appear in the other
        // dataset here, and in the packet on the next line.
        EXPECT_EQ(rowsOf(other), asLoaded) << c.name;
        EXPECT_EQ(packet.AsPacket(), original) << c.name;
        std::vector<ChangeOp> ops;
        const Variant delta = changedOne.Delta();
        for (const Change& change : delta.AsDelta().changes) ops.push_back(change.op);
        EXPECT_EQ(ops, c.ops) << c.name;
        EXPECT_EQ(other.ChangeCount(), 0) << c.name;
        changedOne.SetRecNo(2);
        EXPECT_EQ(changedOne.FieldByName("NAME").OldValue(), c.oldName) << c.name;
        // Data() gives the rows as they are now, in the dataset's field order.
        const Variant data = changedOne.Data();
        EXPECT_EQ(data.AsPacket().fields, changedOne.FieldDefs()) << c.name;
        EXPECT_EQ(data.AsPacket().rows.size(), c.changed.size()) << c.name;
    }
}

// The rows read in place outlive every other holder of their packet, and a
// dataset loaded with its own data reads the same rows again.
TEST_F(DataSetTest, SharedRowsOutliveTheValuesTheyCameFrom) {
    ds.SetData(Packet({{"A", "Ana Beatriz", 1.0}, {"B", "Bruno", 2.5}}));   // a temporary, gone after the load
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(F("NAME").AsString(), "Ana Beatri");   // cut to the field: converted, not shared
    ds.SetData(Packet({{"A", "Ana", 1.0}, {"B", "Bruno", 2.5}}));
    // The dataset is given rows it is reading itself, so they must survive while it drops its old
    // data.
    ds.SetData(ds.Data());
    ds.SetRecNo(2);
    EXPECT_EQ(F("NAME").AsString(), "Bruno");
    TClientDataSet copy{"cdsCopy"};
    copy.SetData(ds.Data());   // no persistent fields: the packet defines them
    // Closing the dataset the rows came from must not take them away from the copy.
    ds.Close();
    copy.SetRecNo(2);
    EXPECT_EQ(copy.FieldByName("NAME").AsString(), "Bruno");
    EXPECT_EQ(copy.FieldByName("VALUE").Value(), Variant(2.5));
}

// Uses a dataset of its own, since the fixture's already has fields and would bind to those.
TEST(ClientDataSet, SetDataWithoutFieldsCreatesThem) {
    TClientDataSet ds("cdsAny");
    DataPacket packet;
    packet.fields = {Def("A", FieldType::String, 2, 0u, true, "T.A"), Def("B", FieldType::Float)};
    packet.rows = {{"xyz", 1.5}};
    ds.SetData(Variant::FromPacket(packet));
    ASSERT_EQ(ds.Fields().size(), 2u);
    // The created fields keep the packet's flags, key mark and origin as well as name, type and
    // size.
    EXPECT_EQ(ds.FieldDefs(), packet.fields);
    // The size from the packet applies at once: "xyz" is cut to two characters. The name is found
    // whatever its case.
    EXPECT_EQ(ds.FieldByName("a").AsString(), "xy");
    EXPECT_DOUBLE_EQ(ds.FieldByName("B").AsFloat(), 1.5);
}

TEST_F(DataSetTest, FieldValuesFollowTheFieldKind) {
    ds.CreateDataSet();
    EXPECT_TRUE(F("NAME").Value().IsNull());  // open and empty
    // Writing needs an edit or insert under way; being open is not enough.
    EXPECT_THROW(F("NAME").SetValue("x"), EDatabaseError);
    try {
        F("NAME").SetValue("x");
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset não está em modo de edição");
    }

    // All the writes below go to this one pending row, in order, so the last case leaves 7 in
    // VALUE for the checks after the loop.
    ds.Append();
    struct Case {
        const char* field;
        std::function<void(TField&)> write;
        Variant stored;
    };
    const Case cases[] = {
        {"CODE", [](TField& f) { f.SetValue("çãõéíúa"); }, Variant("çãõéí")},  // characters, not bytes
        {"CODE", [](TField& f) { f.SetAsString("ab"); }, Variant("ab")},
        {"CODE", [](TField& f) { f.SetValue(12); }, Variant("12")},
        {"CODE", [](TField& f) { f.Clear(); }, Variant::Null()},
        {"VALUE", [](TField& f) { f.SetAsString("12,5"); }, Variant(12.5)},
        {"VALUE", [](TField& f) { f.SetAsString(""); }, Variant::Null()},
        {"VALUE", [](TField& f) { f.SetAsFloat(3); }, Variant(3.0)},
        {"VALUE", [](TField& f) { f.SetValue("7"); }, Variant(7.0)},
    };
    for (const auto& c : cases) {
        c.write(F(c.field));
        EXPECT_EQ(F(c.field).Value(), c.stored) << c.field << " " << c.stored.AsString();
    }
    // Texts for a number take a decimal comma: "12,5" gave 12.5 above, while the same number with
    // a point is refused.
    EXPECT_THROW(F("VALUE").SetAsString("12.5"), EConvertError);
    EXPECT_EQ(F("VALUE").Value(), Variant(7.0));  // a refused text changes nothing
    F("VALUE").Clear();
    // A null number reads as 0 through AsFloat but as an empty text through AsString, so Value()
    // is the one that tells it from a real zero.
    EXPECT_DOUBLE_EQ(F("VALUE").AsFloat(), 0);
    EXPECT_EQ(F("VALUE").AsString(), "");
}

TEST_F(DataSetTest, OldValueIsTheValueAsLoaded) {
    LoadThree();
    ds.Edit();
    F("NAME").SetValue("x");
    EXPECT_EQ(F("NAME").OldValue(), Variant("Ana"));
    ds.Post();
    ds.Edit();
    F("NAME").SetValue("y");
    ds.Post();
    EXPECT_EQ(F("NAME").Value(), Variant("y"));
    // Neither a post nor a second edit moves the old value: it stays "Ana", as loaded, and not the
    // "x" posted in between.
    EXPECT_EQ(F("NAME").OldValue(), Variant("Ana"));

    ds.Append();
    F("NAME").SetValue("new");
    EXPECT_TRUE(F("NAME").OldValue().IsNull());
    ds.Post();
    // Posting does not give an inserted row an old value.
    EXPECT_TRUE(F("NAME").OldValue().IsNull());
}

TEST_F(DataSetTest, GetAndSetTextHandlers) {
    LoadThree();
    // One handler serves both readings: Text() passes display as false and DisplayText() as true,
    // so only the latter gains the bracket. AsString() goes past the handler, so calling it here
    // does not come back.
    F("NAME").OnGetText = [](TField& f, std::string& text, bool display) {
        text = (display ? "[" : "") + f.AsString();
    };
    // Stores through SetAsString; SetText would call this handler again without end.
    F("NAME").OnSetText = [](TField& f, const std::string& text) { f.SetAsString(text + "!"); };
    EXPECT_EQ(F("NAME").Text(), "Ana");
    EXPECT_EQ(F("NAME").DisplayText(), "[Ana");
    ds.Edit();
    F("NAME").SetText("Bia");
    EXPECT_EQ(F("NAME").AsString(), "Bia!");
    EXPECT_EQ(F("CODE").Text(), "A");  // no handler: the value as text
}

TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRowAppendAtTheEnd) {
    LoadThree();
    ds.SetRecNo(2);
    ds.Insert();
    // The new row takes the place of B, which moves down once it is posted.
    EXPECT_EQ(ds.InsertRecNo(), 2);
    EXPECT_EQ(ds.RecordCount(), 3);  // not counted until posted
    F("CODE").SetValue("X");
    ds.Post();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "X", "B", "C"}));
    EXPECT_EQ(ds.RecNo(), 2);

    ds.Append();
    // Four rows are stored by now, so an appended one will be the fifth.
    EXPECT_EQ(ds.InsertRecNo(), 5);
    F("CODE").SetValue("Z");
    ds.Post();
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "X", "B", "C", "Z"}));
    EXPECT_EQ(ds.RecNo(), 5);

    // Cancelling an insert into an empty dataset leaves it empty.
    ds.EmptyDataSet();
    ds.Insert();
    // A pending insert makes the dataset not empty, although RecordCount leaves it out until the
    // post.
    EXPECT_FALSE(ds.IsEmpty());
    ds.Cancel();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecNo(), 0);
    // With no row and no insert under way there is nothing to delete, and that is an error, not a
    // silent no-op.
    EXPECT_THROW(ds.Delete(), EDatabaseError);
}

TEST_F(DataSetTest, NavigationAndReadAt) {
    LoadThree();
    std::vector<std::string> seen;
    for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(F("CODE").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
    // Eof comes from trying to go past the last row; the cursor itself stays on row 3, which is
    // why Prior leads to row 2.
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Prior();
    EXPECT_EQ(ds.RecNo(), 2);
    ds.First();
    EXPECT_TRUE(ds.Bof());
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);

    ds.Edit();
    F("NAME").SetValue("typed");
    std::vector<std::string> names;
    // ReadAt on the row being edited gives the typed value, not the stored one, and the edit goes
    // on afterwards.
    for (int r = 1; r <= ds.RecordCount(); ++r) ds.ReadAt(r, [&] { names.push_back(F("NAME").AsString()); });
    EXPECT_EQ(names, (std::vector<std::string>{"typed", "Bruno", "Carla"}));
    EXPECT_EQ(F("NAME").AsString(), "typed");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_THROW(ds.ReadAt(4, [] {}), EDatabaseError);

    ds.Close();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    // Cancel is the exception on a closed dataset: it does nothing, where Edit raises.
    EXPECT_NO_THROW(ds.Cancel());
}

TEST_F(DataSetTest, LocateOptions) {
    ds.SetData(Packet({{"1", "Ana", 1.0}, {"2", "ANDRÉ", 2.5}, {"3", "Bruno", Variant::Null()}}));
    struct Case {
        const char* field;
        Variant value;
        unsigned options;
        int recNo;  // 0: not found
    };
    // The search runs from the first row, so "an" without case finds Ana before ANDRÉ, while "AN"
    // with case passes over Ana. Null finds the null VALUE, and a text that is no number finds
    // nothing instead of raising.
    const Case cases[] = {
        {"NAME", "ANDRÉ", 0, 2},
        {"NAME", "andré", 0, 0},
        {"NAME", "andré", loCaseInsensitive, 2},
        {"NAME", "An", 0, 0},
        {"NAME", "An", loPartialKey, 1},
        {"NAME", "AN", loPartialKey, 2},
        {"NAME", "an", loPartialKey, 0},
        {"NAME", "an", loPartialKey | loCaseInsensitive, 1},
        {"NAME", "Brunoo", loPartialKey, 0},
        {"name", "Bruno", 0, 3},
        {"VALUE", 2.5, 0, 2},
        {"VALUE", 1, 0, 1},
        {"VALUE", Variant::Null(), 0, 3},
        {"VALUE", "x", 0, 0},
        // Several fields, "A;B", with their values in an array.
        {"CODE;NAME", Variant::Array({"2", "andré"}), loCaseInsensitive, 2},
        {"CODE;NAME", Variant::Array({"2", "andré"}), 0, 0},
        {"CODE;NAME", Variant::Array({"1", "ANDRÉ"}), 0, 0},
        {"NAME;VALUE", Variant::Array({"Bruno", Variant::Null()}), 0, 3},
        {"name; Code", Variant::Array({"ana", "1"}), loCaseInsensitive, 1},
    };
    for (const auto& c : cases) {
        ds.SetRecNo(c.recNo == 1 ? 3 : 1);  // never start on the answer
        const int before = ds.RecNo();
        EXPECT_EQ(ds.Locate(c.field, c.value, c.options), c.recNo != 0) << c.field;
        // A failed search leaves the cursor where it was.
        EXPECT_EQ(ds.RecNo(), c.recNo ? c.recNo : before) << c.field;
    }
    EXPECT_THROW(ds.Locate("NOPE", "x"), EDatabaseError);
    // Two field names need an array of two values; a single value or a shorter array is an error.
    EXPECT_THROW(ds.Locate("CODE;NAME", "1"), EDatabaseError);
    EXPECT_THROW(ds.Locate("CODE;NAME", Variant::Array({"1"})), EDatabaseError);

    // A pending edit is posted before the search.
    ds.Edit();
    F("NAME").SetValue("Zeca");
    // "Zeca" is so far only typed, so finding it, with one change logged, proves the post.
    EXPECT_TRUE(ds.Locate("NAME", "Zeca"));
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(DataSetTest, HandlersMayReplaceTheData) {
    // A refused edit that empties the dataset on its way out.
    LoadThree();
    // Replaces the recording hook. The rows vanish while Edit is still running, so Edit must not
    // go back to the row it started from.
    ds.BeforeEdit = [this](TDataSet&) {
        ds.EmptyDataSet();
        throw EAbort();
    };
    EXPECT_THROW(ds.Edit(), EAbort);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    ds.BeforeEdit = nullptr;

    // A send-and-reload after each post and each delete.
    LoadThree();
    int reloads = 0;
    // The handler swaps all rows before Post or Delete has returned, so neither may touch its old
    // row afterwards. The load also clears the log that the operation had just written.
    const auto reload = [this, &reloads](TDataSet&) {
        ++reloads;
        ds.SetData(Packet({{"R", "Reloaded", 0.0}}));
    };
    ds.AfterPost = reload;
    ds.AfterDelete = reload;
    ds.Edit();
    F("NAME").SetValue("x");
    ds.Post();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Codes(), std::vector<std::string>{"R"});
    ds.Delete();
    EXPECT_EQ(reloads, 2);
    // The delete removed R and the reload brought it back; the count of two reloads shows that
    // both happened.
    EXPECT_EQ(Codes(), std::vector<std::string>{"R"});

    // A before-post that empties the dataset ends the post quietly.
    ds.AfterPost = nullptr;
    // The pending row disappears in the middle of the post, which then has nothing to store: no
    // error, no row and no log entry.
    ds.BeforePost = [this](TDataSet&) { ds.EmptyDataSet(); };
    ds.Append();
    F("CODE").SetValue("Q");
    ds.Post();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(DataSetTest, ReadOnlyAndClosedRefuseChanges) {
    LoadThree();
    ds.ReadOnly = true;
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    EXPECT_THROW(ds.Append(), EDatabaseError);
    EXPECT_THROW(ds.Delete(), EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
    // Lifted again so that the errors below come from the dataset being open or closed and not
    // from ReadOnly.
    ds.ReadOnly = false;
    // An open dataset refuses both a new field and a second CreateDataSet; either needs a Close
    // first.
    EXPECT_THROW(ds.AddStringField("LATE", 3), EDatabaseError);
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
    ds.Close();
    EXPECT_THROW(ds.EmptyDataSet(), EDatabaseError);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_THROW(ds.FieldByName("NOPE"), EDatabaseError);
}

}  // namespace

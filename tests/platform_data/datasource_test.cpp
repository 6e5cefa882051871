// Data sources and data links: auto-edit, state events, focus, teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/datasource.h"
#include "platform/exceptions.h"

using namespace plat;

namespace {

// Each callback appends "name:kind" to a log that the test owns, so one vector shows the order
// across several links and the source's own handler. The callbacks dereference events without a
// check, so it must be set before a notification can arrive.
struct Link : TDataLink {
    std::vector<std::string>* events = nullptr;
    TField* focusable = nullptr;
    std::string name;
    void StateChanged() override { events->push_back(name + ":state"); }
    void UpdateData() override { events->push_back(name + ":update"); }
    void DataChanged(TField* field) override {
        // A null field means the change is not tied to one column; it is logged as "*", which is
        // what a post produces.
        events->push_back(name + ":data:" + (field ? field->FieldName() : std::string("*")));
    }
    bool FocusField(TField& field) override {
        events->push_back(name + ":focus");
        // Compares addresses, so only that very TField object is accepted; with focusable left
        // null the link turns down every field.
        return &field == focusable;
    }
};

class DataSourceTest : public ::testing::Test {
protected:
    // Only the fields are defined here, so each test starts with a closed dataset until Load or
    // CreateDataSet opens one. The link gets its log before it is attached, because attaching may
    // already notify it.
    DataSourceTest() {
        ds.AddStringField("CODE", 5);
        ds.AddStringField("NAME", 10);
        source.OnStateChange = [this](TDataSource& s) {
            events.push_back(std::string("OnStateChange:") + StateName(s.State()));
        };
        link.events = &events;
        link.name = "link";
        source.SetDataSet(&ds);
        link.SetDataSource(&source);
    }

    // Opens ds with rows whose CODE runs from "0" to rows - 1; Load(0) gives an open but empty
    // dataset. The log is cleared last, so what opening reported does not count in the test.
    void Load(int rows) {
        DataPacket packet{ds.FieldDefs(), {}};
        for (int i = 0; i < rows; ++i) packet.rows.push_back({std::to_string(i), "n"});
        ds.SetData(Variant::FromPacket(packet));
        events.clear();
    }

    // Keeps the order of the log and matches only at position 0, so "link:data" finds
    // "link:data:NAME" but nothing logged under "second".
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    // Declared first and so destroyed last: the link, source and dataset below may still report
    // while they are torn down.
    std::vector<std::string> events;
    TClientDataSet ds{"cdsTest"};
    TDataSource source{"dtsTest"};
    Link link;
};

TEST_F(DataSourceTest, AutoEdit) {
    struct Case {
        const char* name;
        int rows;  // -1: closed
        bool autoEdit;
        bool readOnly;
        bool editing;
        TDataSetState state;
    };
    const Case cases[] = {
        {"browse", 2, true, false, true, TDataSetState::dsEdit},
        {"empty inserts", 0, true, false, true, TDataSetState::dsInsert},
        {"auto-edit off", 2, false, false, false, TDataSetState::dsBrowse},
        {"read-only", 2, true, true, false, TDataSetState::dsBrowse},
        {"closed", -1, true, false, false, TDataSetState::dsInactive},
    };
    for (const auto& c : cases) {
        // Closing and clearing ReadOnly undo the previous case. ReadOnly is set again only after
        // Load, so the rows go in while the dataset is writable; the case with -1 rows skips Load
        // and stays inactive.
        ds.Close();
        ds.ReadOnly = false;
        if (c.rows >= 0) Load(c.rows);
        ds.ReadOnly = c.readOnly;
        source.AutoEdit = c.autoEdit;
        // Edit returns whether the dataset ended up editing. With no row to edit it inserts
        // instead, so the case with 0 rows expects true together with dsInsert.
        EXPECT_EQ(link.Edit(), c.editing) << c.name;
        EXPECT_EQ(link.Editing(), c.editing) << c.name;
        EXPECT_EQ(ds.State(), c.state) << c.name;
        EXPECT_EQ(source.State(), c.state) << c.name;
    }
    // Already editing: stays so, no second edit.
    ds.ReadOnly = false;
    source.AutoEdit = true;
    Load(1);
    ds.Edit();
    events.clear();
    EXPECT_TRUE(link.Edit());
    EXPECT_TRUE(events.empty());
}

TEST_F(DataSourceTest, AutoEditPassesBeforeEventErrors) {
    Load(1);
    // The handler runs before the state changes, so its exception must come out of link.Edit()
    // instead of turning into false, and the dataset must still be in browse.
    ds.BeforeEdit = [](TDataSet&) { throw EDatabaseError("refused"); };
    EXPECT_THROW(link.Edit(), EDatabaseError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSourceTest, StateChangeOnlyOnRealChanges) {
    Load(1);
    ds.Edit();
    ds.FieldByName("NAME").SetValue("x");
    ds.Edit();  // no change
    ds.Post();
    ds.Cancel();  // browse already
    ds.Close();
    // Three real transitions: browse to edit, edit to browse, browse to inactive. The second Edit
    // and the Cancel in browse add nothing, and the field write is logged as data, not state.
    EXPECT_EQ(Only("OnStateChange"),
              (std::vector<std::string>{"OnStateChange:edit", "OnStateChange:browse", "OnStateChange:inactive"}));
    // Links hear the change before the event handler.
    EXPECT_EQ(Only("link:state").size(), 3u);
    const auto first = std::find(events.begin(), events.end(), "link:state");
    const auto handler = std::find(events.begin(), events.end(), "OnStateChange:edit");
    EXPECT_LT(first, handler);

    // Pointing the source at another dataset is a change when its state differs.
    TClientDataSet other("cdsOther");
    other.AddStringField("X", 1);
    other.CreateDataSet();
    events.clear();
    // The first dataset was closed above, so the source goes from inactive to browse and reports
    // it once.
    source.SetDataSet(&other);
    EXPECT_EQ(Only("OnStateChange"), std::vector<std::string>{"OnStateChange:browse"});
    source.SetDataSet(nullptr);
    EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    other.Close();  // no longer heard
    // Browse and the inactive caused by detaching make two; a third entry would mean that closing
    // the other dataset was still heard.
    EXPECT_EQ(Only("OnStateChange").size(), 2u);
}

TEST_F(DataSourceTest, PostFlushesLinksBeforeBeforePost) {
    Load(1);
    ds.BeforePost = [this](TDataSet&) { events.push_back("BeforePost"); };
    ds.Edit();
    events.clear();
    ds.Post();
    // Links write their pending input first, so BeforePost sees the final values. State is
    // reported next, and the data refresh comes after it, when the dataset is already back in
    // browse.
    const std::vector<std::string> expected = {"link:update", "BeforePost", "link:state", "OnStateChange:browse",
                                               "link:data:*"};
    EXPECT_EQ(events, expected);
}

TEST_F(DataSourceTest, FieldWritesReachLinks) {
    Load(1);
    ds.Edit();
    events.clear();
    ds.FieldByName("NAME").SetValue("y");
    EXPECT_EQ(Only("link:data"), std::vector<std::string>{"link:data:NAME"});
}

TEST_F(DataSourceTest, FocusControlAsksLinksInTurn) {
    Load(1);
    // Attached after the fixture's link, so it is asked second. At first link has no focusable
    // field and refuses, which passes the question on.
    Link second;
    second.events = &events;
    second.name = "second";
    second.SetDataSource(&source);
    TField& name = ds.FieldByName("NAME");
    second.focusable = &name;
    name.FocusControl();
    EXPECT_EQ(Only("link:focus").size(), 1u);
    EXPECT_EQ(Only("second:focus").size(), 1u);

    events.clear();
    link.focusable = &name;  // the first that takes it ends the search
    name.FocusControl();
    EXPECT_EQ(Only("link:focus").size(), 1u);
    EXPECT_TRUE(Only("second:focus").empty());
}

TEST(DataSourceTeardown, MembersDieInAnyOrder) {
    std::vector<std::string> events;
    {  // dataset first
        auto ds = std::make_unique<TClientDataSet>("cds");
        TDataSource source;
        source.SetDataSet(ds.get());
        // Destroyed while still attached: the source must drop its pointer and fall back to
        // inactive.
        ds.reset();
        EXPECT_EQ(source.DataSet(), nullptr);
        EXPECT_EQ(source.State(), TDataSetState::dsInactive);
    }
    {  // source first
        TClientDataSet ds("cds");
        ds.CreateDataSet();
        Link link;
        link.events = &events;
        auto source = std::make_unique<TDataSource>();
        source->SetDataSet(&ds);
        link.SetDataSource(source.get());
        source.reset();
        EXPECT_EQ(link.DataSource(), nullptr);
        EXPECT_FALSE(link.Active());
        // Without a source, Edit answers false and does not throw.
        EXPECT_FALSE(link.Edit());
        ds.Append();  // nobody left to hear it
    }
    {  // link first
        TClientDataSet ds("cds");
        ds.CreateDataSet();
        TDataSource source;
        source.SetDataSet(&ds);
        {
            Link link;
            link.events = &events;
            link.SetDataSource(&source);
        }
        // Drops whatever attaching logged, so anything found after Append could only come from the
        // dead link.
        events.clear();
        ds.Append();
        EXPECT_TRUE(events.empty());
    }
}

}  // namespace

/*
 * Exercises forms, page controls, buttons, menu items and component lookup by calling their
 * methods as an operator or program would, then checking state and counting event handler calls.
 * Controls come from Create, which takes a name, an owner and, for visual controls, a parent, and
 * returns a reference the test keeps using. Handlers are lambdas that count, refuse through a
 * reference parameter or throw, so each test can tell whether an event fired and what a refusal
 * leaves behind. Some tests declare a fake host before the form to stand in for the modal loop or
 * receive change notices; the others run without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "platform/stdctrls.h"

namespace {

using namespace plat;

// Declaration order matters: members are initialised from top to bottom, so the form must exist
// before its controls and the page control before its two sheets. Each test gets a new fixture, so
// changes starts at 0.
struct PageFixture : testing::Test {
    TForm form{"frm"};
    TEdit& edt = form.Create<TEdit>("edt", &form, &form);
    TPageControl& pgc = form.Create<TPageControl>("pgc", &form, &form);
    TTabSheet& tsh1 = form.Create<TTabSheet>("tsh1", &form, &pgc);
    TTabSheet& tsh2 = form.Create<TTabSheet>("tsh2", &form, &pgc);
    int changes = 0;
    void SetUp() override {
        tsh1.Caption = "Um";
        tsh2.Caption = "Dois";
        pgc.OnChange = [this](TComponent&) { ++changes; };
    }
};

// Setting the page from code switches it silently, leaving changes at 0, while SelectTab acts as
// the operator and raises it to 1.
TEST_F(PageFixture, OnlyTheOperatorsChoiceFiresOnChange) {
    EXPECT_EQ(pgc.ActivePage(), &tsh1);  // the first tab created
    EXPECT_EQ(tsh2.PageIndex(), 1);
    pgc.SetActivePage(&tsh2);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(pgc.DisplayText(), "Dois");
    pgc.SelectTab(&tsh1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pgc.ActivePage(), &tsh1);
    EXPECT_TRUE(pgc.Focused());
}

TEST_F(PageFixture, SelectTabRefusesWhenDisabledOrWhenTheExitRefuses) {
    edt.SetFocus();
    // SelectTab has to take the focus from edt first, so the exception thrown here passes out of
    // it with both page and focus unchanged.
    edt.OnExit = [](TComponent&) { throw EDatabaseError("stay"); };
    EXPECT_THROW(pgc.SelectTab(&tsh2), EDatabaseError);
    EXPECT_EQ(pgc.ActivePage(), &tsh1);
    EXPECT_TRUE(edt.Focused());
    // With the handler gone, the refusals below can come only from the disabled state.
    edt.OnExit = nullptr;

    tsh2.SetEnabled(false);
    EXPECT_THROW(pgc.SelectTab(&tsh2), EInvalidOperation);
    // The sheet is enabled again so that the next refusal is due to the page control alone.
    tsh2.SetEnabled(true);
    pgc.SetEnabled(false);
    EXPECT_THROW(pgc.SelectTab(&tsh2), EInvalidOperation);
    EXPECT_EQ(pgc.ActivePage(), &tsh1);
    EXPECT_EQ(changes, 0);
}

// OnClose receives the action by reference and may replace it: caHide closes, caFree closes and
// also requests release, and caNone keeps the form open.
TEST(FormTest, CloseActions) {
    struct Case {
        TCloseAction action;
        bool closed;
        bool released;
    };
    const Case cases[] = {
        {TCloseAction::caHide, true, false},
        {TCloseAction::caFree, true, true},
        {TCloseAction::caNone, false, false},
    };
    for (const Case& c : cases) {
        TForm form("frm");
        form.OnClose = [&c](TComponent&, TCloseAction& action) {
            EXPECT_EQ(action, TCloseAction::caHide);  // the default offered
            action = c.action;
        };
        form.Close();
        EXPECT_EQ(form.Closed(), c.closed);
        EXPECT_EQ(form.ReleaseRequested(), c.released);
    }
}

// Close puts the question to OnCloseQuery before OnClose runs. A refusal or an exception there
// leaves the form open and visible, with OnClose not called.
TEST(FormTest, CloseAsksFirstAndARefusalKeepsTheFormOpen) {
    struct Case {
        const char* name;
        std::function<void(bool&)> answer;   // nullptr: no OnCloseQuery
        bool closes;
        bool raises;
    };
    const Case cases[] = {
        {"no handler", nullptr, true, false},
        {"agrees", [](bool&) {}, true, false},
        {"refuses", [](bool& canClose) { canClose = false; }, false, false},
        {"raises", [](bool&) { throw EDatabaseError("pending changes"); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form("frm");
        int queries = 0, closes = 0;
        // An empty std::function tests false, so the first row leaves OnCloseQuery unset.
        if (c.answer)
            form.OnCloseQuery = [&](TComponent& sender, bool& canClose) {
                EXPECT_EQ(&sender, &form);
                EXPECT_TRUE(canClose);   // offered yes
                ++queries;
                c.answer(canClose);
            };
        form.OnClose = [&](TComponent&, TCloseAction&) { ++closes; };
        // The raising row skips the separate question, since its handler would throw here, outside
        // any expectation.
        if (!c.raises) {
            EXPECT_EQ(form.CloseQuery(), c.closes);   // asking alone closes nothing
            EXPECT_EQ(closes, 0);
        }
        if (c.raises)
            EXPECT_THROW(form.Close(), EDatabaseError);
        else
            form.Close();
        EXPECT_EQ(form.Closed(), c.closes);
        EXPECT_EQ(form.Visible(), !c.closes);
        EXPECT_EQ(closes, c.closes ? 1 : 0);
        // An answering handler is asked twice, by CloseQuery and again by Close; the raising one
        // is asked once, by Close alone.
        EXPECT_EQ(queries, c.answer ? (c.raises ? 1 : 2) : 0);
    }
}

// ShowModal hands control to host.onModal, which plays the operator, and returns the form's modal
// result afterwards.
TEST(FormTest, ButtonWithModalResultClosesTheModalForm) {
    uitest::FakeHost host;
    TForm dialog("dlg");
    TButton& ok = dialog.Create<TButton>("btnOK", &dialog, &dialog);
    ok.ModalResult = mrOk;
    int clicks = 0;
    ok.OnClick = [&](TComponent&) { ++clicks; };
    host.onModal = [&](TForm& f) {
        EXPECT_FALSE(f.Closed());
        // The key press counts as a click, so clicks becomes 1 and the form closes with mrOk.
        ok.KeyPress(13);
    };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_TRUE(dialog.Closed());
    EXPECT_EQ(clicks, 1);

    dialog.OnClose = [](TComponent&, TCloseAction& a) { a = TCloseAction::caNone; };
    host.onModal = [&](TForm& f) {
        // The click handler still runs, taking clicks to 2, although OnClose then refuses the
        // close.
        ok.Click();
        EXPECT_FALSE(f.Closed());
        EXPECT_EQ(f.ModalResult, mrNone);  // a refused close leaves no result
    };
    EXPECT_EQ(dialog.ShowModal(), mrNone);

    // A disabled button ignores the click, so the count stays at 2.
    ok.SetEnabled(false);
    ok.Click();
    EXPECT_EQ(clicks, 2);
}

TEST(FormTest, ShowActivatesWithoutAHost) {
    TForm form("frm");
    int activations = 0;
    form.OnActivate = [&](TComponent&) { ++activations; };
    // Closing first makes Show prove that it reopens a closed form.
    form.Close();
    form.Show();
    EXPECT_FALSE(form.Closed());
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(activations, 1);
}

// Lookup descends through owners, here form, pan, inner, item, and ignores case: "mnix" finds
// "mniX". An unknown name gives nullptr.
TEST(ComponentTest, FindsOwnedComponentsAndDataSetsRecursively) {
    TForm form("frm");
    TPanel& pan = form.Create<TPanel>("panA", &form, &form);
    TPanel& inner = pan.Create<TPanel>("panInner", &pan, &pan);
    TMenuItem& item = inner.Create<TMenuItem>("mniX", &inner);
    TDataSet ds("cdsX");
    inner.RegisterDataSet(ds);
    EXPECT_EQ(form.FindComponent("mnix"), &item);
    EXPECT_EQ(form.FindComponent("panInner"), &inner);
    EXPECT_EQ(item.Owner(), &inner);
    EXPECT_EQ(form.FindComponent("none"), nullptr);
    EXPECT_EQ(form.FindDataSet("cdsX"), &ds);
    EXPECT_EQ(inner.Parent(), &pan);
    EXPECT_EQ(inner.ParentForm(), &form);
}

// The host is not passed to the form or the edit; it only has to be alive when they change.
TEST(ComponentTest, ChangedTellsTheHost) {
    struct CountingHost : uitest::FakeHost {
        int changed = 0;
        void ControlChanged(TControl&) override { ++changed; }
    } host;
    TForm form("frm");
    TEdit& edt = form.Create<TEdit>("edt", &form, &form);
    edt.SetText("a");
    edt.SetEnabled(false);
    // One notice for the text and one for the enabled state is the minimum; further notices are
    // allowed.
    EXPECT_GE(host.changed, 2);
}

// Both controls share one counter: the enabled pair brings it to 2 and the disabled pair adds
// nothing.
TEST(ComponentTest, MenuAndSpeedButtonRunOnlyWhenEnabled) {
    TForm form("frm");
    TSpeedButton& sbt = form.Create<TSpeedButton>("sbt", &form, &form);
    TMenuItem& mni = form.Create<TMenuItem>("mni", &form);
    int clicks = 0;
    sbt.OnClick = mni.OnClick = [&](TComponent&) { ++clicks; };
    sbt.Click();
    mni.Click();
    sbt.SetEnabled(false);
    mni.Enabled = false;
    sbt.Click();
    mni.Click();
    EXPECT_EQ(clicks, 2);
}

}  // namespace

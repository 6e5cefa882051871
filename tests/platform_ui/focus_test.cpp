#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "platform/stdctrls.h"

namespace {

using namespace plat;

// form
//   panA: edtA1, edtA2
//     panB: edtB1
//   panC: edtC1
//   pgc: tsh1 (edtT1), tsh2 (edtT2)
struct FocusFixture : testing::Test {
    TForm form{"frm"};
    TPanel& panA = form.Create<TPanel>("panA", &form, &form);
    TEdit& edtA1 = form.Create<TEdit>("edtA1", &form, &panA);
    TEdit& edtA2 = form.Create<TEdit>("edtA2", &form, &panA);
    TPanel& panB = form.Create<TPanel>("panB", &form, &panA);
    TEdit& edtB1 = form.Create<TEdit>("edtB1", &form, &panB);
    TPanel& panC = form.Create<TPanel>("panC", &form, &form);
    TEdit& edtC1 = form.Create<TEdit>("edtC1", &form, &panC);
    TPageControl& pgc = form.Create<TPageControl>("pgc", &form, &form);
    TTabSheet& tsh1 = form.Create<TTabSheet>("tsh1", &form, &pgc);
    TTabSheet& tsh2 = form.Create<TTabSheet>("tsh2", &form, &pgc);
    TEdit& edtT1 = form.Create<TEdit>("edtT1", &form, &tsh1);
    TEdit& edtT2 = form.Create<TEdit>("edtT2", &form, &tsh2);
    std::vector<std::string> events;

    bool probing = false;   // events also record Where()

    void SetUp() override {
        for (TWinControl* c : std::vector<TWinControl*>{&panA, &edtA1, &edtA2, &panB, &edtB1, &panC, &edtC1,
                                                        &pgc, &tsh1, &tsh2, &edtT1, &edtT2}) {
            c->OnEnter = [this](TComponent& s) { Record("enter " + s.Name()); };
            c->OnExit = [this](TComponent& s) { Record("exit " + s.Name()); };
        }
    }
    using Events = std::vector<std::string>;

    void Record(const std::string& event) { events.push_back(probing ? event + " " + Where() : event); }

    // Where the focus stands as a handler would ask: the form's active
    // control, the control that answers Focused(), the containers that
    // answer ContainsFocus() and, in enter events, where the focus came from.
    std::string Where() const {
        const auto name = [](const TWinControl* c) { return c ? c->Name() : std::string("-"); };
        const TWinControl* focused = nullptr;
        std::string in;
        for (const TWinControl* c : std::vector<const TWinControl*>{&panA, &edtA1, &edtA2, &panB, &edtB1, &panC,
                                                                    &edtC1, &pgc, &tsh1, &tsh2, &edtT1, &edtT2}) {
            if (c->Focused()) focused = c;
            if (c->ContainsFocus() && !c->Focused()) in += (in.empty() ? "" : ",") + c->Name();
        }
        std::string where = "active=" + name(form.ActiveControl()) + " focused=" + name(focused) + " in=" + in;
        if (form.FocusOrigin()) where += " from=" + form.FocusOrigin()->Name();
        return where;
    }

    // One move from a known place with extra handlers, and what it shows.
    struct Move {
        const char* name;
        TWinControl* from;                  // nullptr: nothing focused
        TWinControl* to;                    // nullptr: the form itself
        std::function<void()> handlers;     // installed over the recording ones
        Events expected;                    // each event with Where() as its handler saw it
        bool raises;
        std::string after;                  // Where() once the move is over
    };
    void Check(const Move& move) {
        SCOPED_TRACE(move.name);
        SetUp();
        form.FocusControl(move.from);
        events.clear();
        if (move.handlers) move.handlers();
        probing = true;
        bool raised = false;
        try {
            form.FocusControl(move.to);
        } catch (const EDatabaseError&) {
            raised = true;
        }
        probing = false;
        EXPECT_EQ(events, move.expected);
        EXPECT_EQ(raised, move.raises);
        EXPECT_EQ(Where(), move.after);
    }
};

TEST_F(FocusFixture, WalkExitsInnermostFirstAndEntersDownward) {
    struct Step {
        TWinControl* target;
        Events expected;
    };
    const Step steps[] = {
        {&edtB1, {"enter panA", "enter panB", "enter edtB1"}},
        {&edtA1, {"exit edtB1", "exit panB", "enter edtA1"}},
        {&edtA2, {"exit edtA1", "enter edtA2"}},
        {&edtC1, {"exit edtA2", "exit panA", "enter panC", "enter edtC1"}},
        {&edtC1, {}},  // already focused: nothing
        {&panC, {"exit edtC1"}},
        {&edtT1, {"exit panC", "enter pgc", "enter tsh1", "enter edtT1"}},
    };
    for (const Step& step : steps) {
        events.clear();
        step.target->SetFocus();
        EXPECT_EQ(events, step.expected) << "to " << step.target->Name();
        EXPECT_TRUE(step.target->Focused());
    }
    EXPECT_TRUE(pgc.ContainsFocus());
    EXPECT_FALSE(panA.ContainsFocus());
}

TEST_F(FocusFixture, ExitThatRaisesKeepsTheFocusAndRunsNoEnter) {
    edtB1.SetFocus();
    const auto generation = form.FocusGeneration();
    panB.OnExit = [this](TComponent&) {
        events.push_back("exit panB");
        throw EDatabaseError("refused");
    };
    events.clear();
    EXPECT_THROW(edtC1.SetFocus(), EDatabaseError);
    EXPECT_EQ(events, (Events{"exit edtB1", "exit panB"}));
    EXPECT_TRUE(edtB1.Focused());
    EXPECT_EQ(form.FocusGeneration(), generation);

    // Once the exit accepts, the next move walks from the same place again.
    panB.OnExit = nullptr;
    events.clear();
    edtC1.SetFocus();
    EXPECT_EQ(events, (Events{"exit edtB1", "exit panA", "enter panC", "enter edtC1"}));
}

// A handler that moves the focus again in the middle of a walk: the walk
// ends there, and the handler's move is the one that takes effect.
TEST_F(FocusFixture, AHandlerThatMovesTheFocusEndsTheWalk) {
    struct ReEntry {
        const char* name;
        TWinControl* from;      // focused first
        TWinControl* handled;   // the control whose handler moves the focus
        bool onExit;            // its exit handler, else its enter handler
        TWinControl* movedTo;   // where the handler moves the focus
        Events expected;        // moving from `from` to edtC1
    };
    const ReEntry cases[] = {
        // The handler's move leaves edtB1 and panB only; edtC1 is never entered.
        {"an exit that moves the focus", &edtB1, &edtB1, true, &edtA2, {"exit edtB1", "exit panB", "enter edtA2"}},
        {"an exit that refocuses itself stays without enter", &edtB1, &edtB1, true, &edtB1, {"exit edtB1"}},
        {"an enter that moves the focus", &edtA1, &panC, false, &edtA2,
         {"exit edtA1", "exit panA", "enter panC", "exit panC", "enter panA", "enter edtA2"}},
    };
    for (const ReEntry& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.from->SetFocus();
        const auto moving = [this, onExit = c.onExit, to = c.movedTo](TComponent& s) {
            events.push_back((onExit ? "exit " : "enter ") + s.Name());
            to->SetFocus();
        };
        (c.onExit ? c.handled->OnExit : c.handled->OnEnter) = moving;
        events.clear();
        edtC1.SetFocus();
        EXPECT_EQ(events, c.expected);
        EXPECT_TRUE(c.movedTo->Focused());
    }
}

// The window system moves its focus before the exit events run: inside
// them Focused() already answers for the control being entered, while the
// active control is still the one left. A refusal puts it back; a handler
// that focuses elsewhere puts it there; from the enter events on both agree.
TEST_F(FocusFixture, ExitEventsSeeTheWindowFocusOnTheControlBeingEntered) {
    const Move moves[] = {
        {"a plain move", &edtB1, &edtC1, nullptr,
         {"exit edtB1 active=edtB1 focused=edtC1 in=panC", "exit panB active=edtB1 focused=edtC1 in=panC",
          "exit panA active=edtB1 focused=edtC1 in=panC", "enter panC active=edtC1 focused=edtC1 in=panC from=edtB1",
          "enter edtC1 active=edtC1 focused=edtC1 in=panC from=edtB1"},
         false, "active=edtC1 focused=edtC1 in=panC"},
        {"a move to the form itself", &edtA1, nullptr, nullptr,
         {"exit edtA1 active=edtA1 focused=- in=", "exit panA active=edtA1 focused=- in="},
         false, "active=- focused=- in="},
        {"a refused exit", &edtB1, &edtC1,
         [this] {
             panB.OnExit = [this](TComponent&) {
                 Record("exit panB");
                 throw EDatabaseError("refused");
             };
         },
         {"exit edtB1 active=edtB1 focused=edtC1 in=panC", "exit panB active=edtB1 focused=edtC1 in=panC"},
         true, "active=edtB1 focused=edtB1 in=panA,panB"},
        {"an exit that focuses elsewhere", &edtB1, &edtC1,
         [this] {
             edtB1.OnExit = [this](TComponent&) {
                 Record("exit edtB1");
                 edtA2.SetFocus();
                 Record("back in exit edtB1");
             };
         },
         {"exit edtB1 active=edtB1 focused=edtC1 in=panC", "exit panB active=edtB1 focused=edtA2 in=panA",
          "enter edtA2 active=edtA2 focused=edtA2 in=panA from=edtB1", "back in exit edtB1 active=edtA2 focused=edtA2 in=panA"},
         false, "active=edtA2 focused=edtA2 in=panA"},
        {"an enter that focuses elsewhere", &edtA1, &edtC1,
         [this] {
             panC.OnEnter = [this](TComponent&) {
                 Record("enter panC");
                 edtA2.SetFocus();
             };
         },
         {"exit edtA1 active=edtA1 focused=edtC1 in=panC", "exit panA active=edtA1 focused=edtC1 in=panC",
          "enter panC active=edtC1 focused=edtC1 in=panC from=edtA1", "exit panC active=edtC1 focused=edtA2 in=panA",
          "enter panA active=edtA2 focused=edtA2 in=panA from=edtC1", "enter edtA2 active=edtA2 focused=edtA2 in=panA from=edtC1"},
         false, "active=edtA2 focused=edtA2 in=panA"},
        // The way to edtA2 is refused and the exit handler carries on: the
        // window focus is the outer move's target again, and that move goes on.
        {"an inner move refused and caught", &edtB1, &edtC1,
         [this] {
             panB.OnExit = [this](TComponent&) {
                 Record("exit panB");
                 if (edtA2.Focused()) throw EDatabaseError("not that way");
             };
             edtB1.OnExit = [this](TComponent&) {
                 Record("exit edtB1");
                 try {
                     edtA2.SetFocus();
                 } catch (const EDatabaseError&) {
                     Record("caught");
                 }
             };
         },
         {"exit edtB1 active=edtB1 focused=edtC1 in=panC", "exit panB active=edtB1 focused=edtA2 in=panA",
          "caught active=edtB1 focused=edtC1 in=panC", "exit panB active=edtB1 focused=edtC1 in=panC",
          "exit panA active=edtB1 focused=edtC1 in=panC", "enter panC active=edtC1 focused=edtC1 in=panC from=edtB1",
          "enter edtC1 active=edtC1 focused=edtC1 in=panC from=edtB1"},
         false, "active=edtC1 focused=edtC1 in=panC"},
        // Both refuse: the inner refusal goes back to the outer target, the
        // outer one to where the focus started.
        {"an inner refusal and then the outer one", &edtB1, &edtC1,
         [this] {
             panB.OnExit = [this](TComponent&) {
                 Record("exit panB");
                 throw EDatabaseError("refused");
             };
             edtB1.OnExit = [this](TComponent&) {
                 try {
                     edtA2.SetFocus();
                 } catch (const EDatabaseError&) {
                     Record("caught");
                 }
             };
         },
         {"exit panB active=edtB1 focused=edtA2 in=panA", "caught active=edtB1 focused=edtC1 in=panC",
          "exit panB active=edtB1 focused=edtC1 in=panC"},
         true, "active=edtB1 focused=edtB1 in=panA,panB"},
    };
    for (const Move& move : moves) Check(move);
}

TEST_F(FocusFixture, ExitThatMovesTheFocusAndRaisesLeavesItWhereItMovedIt) {
    edtB1.SetFocus();
    edtB1.OnExit = [this](TComponent&) {
        edtA2.SetFocus();
        throw EDatabaseError("refused after moving");
    };
    EXPECT_THROW(edtC1.SetFocus(), EDatabaseError);
    EXPECT_EQ(Where(), "active=edtA2 focused=edtA2 in=panA");
    // The next move walks from there, not from the control first left.
    events.clear();
    edtA1.SetFocus();
    EXPECT_EQ(events, (Events{"exit edtA2", "enter edtA1"}));
}

// An enter handler refuses the entry: the focus is back on the control it
// came from with no event of its own, and nothing more is entered.
TEST_F(FocusFixture, RevertFocusPutsTheFocusBackWithoutEvents) {
    const auto reverting = [this](TWinControl& control, bool raise) {
        control.OnEnter = [this, &control, raise](TComponent&) {
            Record("enter " + control.Name());
            form.RevertFocus();
            Record("reverted");
            if (raise) throw EDatabaseError("no entry");
        };
    };
    const Move moves[] = {
        {"from a container's enter", &edtA1, &edtC1, [&] { reverting(panC, false); },
         {"exit edtA1 active=edtA1 focused=edtC1 in=panC", "exit panA active=edtA1 focused=edtC1 in=panC",
          "enter panC active=edtC1 focused=edtC1 in=panC from=edtA1",
          "reverted active=edtA1 focused=edtA1 in=panA from=edtA1"},
         false, "active=edtA1 focused=edtA1 in=panA"},
        {"then raising", &edtA1, &edtC1, [&] { reverting(edtC1, true); },
         {"exit edtA1 active=edtA1 focused=edtC1 in=panC", "exit panA active=edtA1 focused=edtC1 in=panC",
          "enter panC active=edtC1 focused=edtC1 in=panC from=edtA1",
          "enter edtC1 active=edtC1 focused=edtC1 in=panC from=edtA1",
          "reverted active=edtA1 focused=edtA1 in=panA from=edtA1"},
         true, "active=edtA1 focused=edtA1 in=panA"},
        {"with nothing focused before", nullptr, &edtC1, [&] { reverting(panC, false); },
         {"enter panC active=edtC1 focused=edtC1 in=panC", "reverted active=- focused=- in="},
         false, "active=- focused=- in="},
        // A move run from an exit handler reverts to the control being left,
        // and the move around it stops as well.
        {"inside a move started by an exit", &edtA1, &edtC1,
         [&] {
             reverting(edtB1, false);
             edtA1.OnExit = [this](TComponent&) { edtB1.SetFocus(); };
         },
         {"enter panB active=edtB1 focused=edtB1 in=panA,panB from=edtA1",
          "enter edtB1 active=edtB1 focused=edtB1 in=panA,panB from=edtA1",
          "reverted active=edtA1 focused=edtA1 in=panA from=edtA1"},
         false, "active=edtA1 focused=edtA1 in=panA"},
        {"from an exit handler it does nothing", &edtA1, &edtA2,
         [this] {
             edtA1.OnExit = [this](TComponent&) {
                 form.RevertFocus();
                 Record("exit edtA1");
             };
         },
         {"exit edtA1 active=edtA1 focused=edtA2 in=panA", "enter edtA2 active=edtA2 focused=edtA2 in=panA from=edtA1"},
         false, "active=edtA2 focused=edtA2 in=panA"},
    };
    for (const Move& move : moves) Check(move);
}

TEST_F(FocusFixture, RevertFocusOutsideAMoveDoesNothing) {
    form.RevertFocus();
    EXPECT_EQ(form.ActiveControl(), nullptr);
    edtB1.SetFocus();
    const auto generation = form.FocusGeneration();
    events.clear();
    form.RevertFocus();
    EXPECT_EQ(Where(), "active=edtB1 focused=edtB1 in=panA,panB");
    EXPECT_EQ(form.FocusGeneration(), generation);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(form.FocusOrigin(), nullptr);
}

TEST_F(FocusFixture, CannotFocusDisabledHiddenOrOnAnInactiveTab) {
    EXPECT_TRUE(edtT1.CanFocus());
    EXPECT_FALSE(edtT2.CanFocus());  // tsh2 is not the active page
    panB.SetEnabled(false);
    EXPECT_FALSE(edtB1.CanFocus());
    panC.SetVisible(false);
    EXPECT_FALSE(edtC1.CanFocus());
    EXPECT_FALSE(edtC1.Showing());
    try {
        edtB1.SetFocus();
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Não é possível focar um controle desabilitado ou invisível: edtB1");
    }
    EXPECT_THROW(form.FocusControl(&edtC1), EInvalidOperation);  // the operator's way in refuses too
    EXPECT_EQ(form.ActiveControl(), nullptr);
    pgc.SetActivePage(&tsh2);
    EXPECT_TRUE(edtT2.CanFocus());
    EXPECT_FALSE(edtT1.CanFocus());
}

TEST_F(FocusFixture, TabMovesInTabOrderSkippingWhatCannotTakeTheFocus) {
    edtA2.TabOrder = 0;  // before edtA1 inside panA
    edtA1.TabOrder = 1;
    panB.TabOrder = 2;
    edtC1.SetEnabled(false);
    edtA2.SetFocus();
    const std::vector<TWinControl*> expected = {&edtA1, &edtB1, &pgc, &edtT1, &edtA2};
    for (TWinControl* next : expected) {
        form.ActiveControl()->KeyPress(9);
        EXPECT_EQ(form.ActiveControl(), next) << "expected " << next->Name();
    }
    form.SelectNext(&edtA2, false);
    EXPECT_EQ(form.ActiveControl(), &edtT1);
}

TEST_F(FocusFixture, KeyHandlerDropsTheKeyWithZeroOrAbort) {
    struct Case {
        std::function<void(char32_t&)> handler;
        std::string expected;
    };
    const Case cases[] = {
        {[](char32_t& k) { if (k == U'b') k = 0; }, "ac"},
        {[](char32_t& k) { if (k == U'b') Abort(); }, "ac"},
        {[](char32_t& k) { k = text::UpperChar(k); }, "ABC"},
    };
    for (const Case& c : cases) {
        TEdit& e = form.Create<TEdit>("e", &form, &form);
        e.OnKeyPress = [&c](TComponent&, char32_t& key) { c.handler(key); };
        uitest::Type(e, "abc");
        EXPECT_EQ(e.Text(), c.expected);
    }
    TEdit& failing = form.Create<TEdit>("f", &form, &form);
    failing.OnKeyPress = [](TComponent&, char32_t&) { throw EConvertError("bad"); };
    EXPECT_THROW(failing.KeyPress(U'x'), EConvertError);
}

TEST_F(FocusFixture, KeyDownRunsTheControlThenThePreviewingForm) {
    std::vector<std::string> seen;
    edtA1.OnKeyDown = [&](TComponent& s, unsigned& key, unsigned) { seen.push_back(s.Name() + std::to_string(key)); };
    form.OnKeyDown = [&](TComponent& s, unsigned& key, unsigned) { seen.push_back(s.Name() + std::to_string(key)); };
    edtA1.KeyDown(13);
    EXPECT_EQ(seen, (std::vector<std::string>{"edtA113"}));
    form.KeyPreview = true;
    edtA1.KeyDown(13);
    form.KeyDown(27);
    EXPECT_EQ(seen, (std::vector<std::string>{"edtA113", "edtA113", "frm13", "frm27"}));
}

TEST_F(FocusFixture, DestroyingTheFocusedControlClearsTheFocus) {
    TPanel& panel = form.Create<TPanel>("tmp", &form, &form);
    auto edit = std::make_unique<TEdit>("tmpEdit", nullptr, &panel);
    edit->SetFocus();
    edit.reset();
    EXPECT_EQ(form.ActiveControl(), nullptr);
    EXPECT_TRUE(panel.Controls().empty());
    edtA1.SetFocus();  // the walk starts clean
    EXPECT_TRUE(edtA1.Focused());
}

}  // namespace

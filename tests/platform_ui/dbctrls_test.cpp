/*
 * Checks how bound edits, check boxes and grids work against one small dataset. Typing puts the
 * dataset into edit state through the data source's auto-edit, while the text stays pending in the
 * edit or grid cell; leaving it or posting the record hands the text to the field. In the other
 * direction, record moves, cancels and field writes reload what the control shows. The grid
 * fixture builds on the plain one, adding columns and field events that translate stored codes.
 * Several tests run as a chain, where each step starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/dbctrls.h"
#include "platform/exceptions.h"

namespace {

using namespace plat;
using uitest::Type;

// A dataset with two rows under a form that holds a plain edit to move the
// focus away to.
struct DataFixture : testing::Test {
    // Installs itself as the host on construction and uninstalls on destruction. Being the first
    // member it is destroyed last, so a host is still present while the form and its controls go
    // away.
    uitest::FakeHost host;
    TClientDataSet cds{"cds"};
    TDataSource dts{"dts"};
    TForm form{"frm"};
    TEdit& other = form.Create<TEdit>("other", &form, &form);
    TField* name = nullptr;
    TField* flag = nullptr;
    TField* phone = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        // The size of 5 is what the length tests rely on: "abcdefg" is cut to "abcde", and the
        // grid editor stops at "jy123".
        name = &cds.AddStringField("NAME", 5);
        flag = &cds.AddStringField("FLAG", 10);
        phone = &cds.AddStringField("PHONE", 25);
        cds.CreateDataSet();
        AddRow("ann", "S", "1133334444");
        AddRow("bob", "N", "");
        // Appending leaves the cursor away from row 1, and the tests expect to start on "ann".
        cds.First();
        dts.SetDataSet(&cds);
    }
    void AddRow(const char* n, const char* f, const char* p) {
        cds.Append();
        name->SetAsString(n);
        flag->SetAsString(f);
        phone->SetAsString(p);
        cds.Post();
    }
    // The field name is set before the data source, so the edit can find its field as soon as it
    // is linked. Calling this twice for one field gives two edits with the same name, both bound
    // to that field.
    TDBEdit& MakeEdit(const char* field) {
        TDBEdit& e = form.Create<TDBEdit>(std::string("dbe") + field, &form, &form);
        e.DataField = field;
        e.SetDataSource(&dts);
        return e;
    }
};

TEST_F(DataFixture, EditShowsTheFieldAndReloadsOnRecordChange) {
    TDBEdit& e = MakeEdit("NAME");
    EXPECT_EQ(e.Text(), "ann");
    cds.Next();
    EXPECT_EQ(e.Text(), "bob");
    e.SetFocus();
    uitest::Type(e, "abcdefg");  // at most the field's size
    EXPECT_EQ(e.Text(), "abcde");
}

// Typing changes the dataset's state at once but not the field. Both ways of flushing must write
// the text and clear Modified.
TEST_F(DataFixture, TypingAutoEditsAndTheTextIsWrittenOnExitOrPost) {
    struct Case {
        const char* how;
        std::function<void(DataFixture&)> flush;
    };
    const Case cases[] = {
        {"exit", [](DataFixture& f) { f.other.SetFocus(); }},
        {"post", [](DataFixture& f) { f.cds.Post(); }},
    };
    for (const Case& c : cases) {
        TDBEdit& e = MakeEdit("NAME");
        e.SetFocus();
        Type(e, "zed");  // the whole text was selected on entry
        EXPECT_EQ(cds.State(), TDataSetState::dsEdit) << c.how;
        EXPECT_TRUE(e.Modified()) << c.how;
        EXPECT_EQ(name->AsString(), "ann") << "written only when flushed, " << c.how;
        c.flush(*this);
        EXPECT_EQ(name->AsString(), "zed") << c.how;
        EXPECT_FALSE(e.Modified()) << c.how;
        // The two cases end differently: after "exit" the record is still being edited and Cancel
        // drops "zed", after "post" it is already stored. Writing "ann" back and posting gives the
        // next pass the same start either way.
        if (cds.Editing()) cds.Cancel();
        name->DataSet().Edit();
        name->SetAsString("ann");
        cds.Post();
    }
}

TEST_F(DataFixture, KeysAreSwallowedWhenTheDatasetCannotEdit) {
    struct Case {
        const char* why;
        std::function<void(DataFixture&)> setup;
    };
    const Case cases[] = {
        {"no auto-edit", [](DataFixture& f) { f.dts.AutoEdit = false; }},
        {"read-only dataset", [](DataFixture& f) { f.cds.ReadOnly = true; }},
        {"before-edit refuses silently",
         [](DataFixture& f) { f.cds.BeforeEdit = [](TDataSet&) { Abort(); }; }},
    };
    for (const Case& c : cases) {
        // Undoes what the previous case set. Otherwise AutoEdit = false from the first case would
        // keep refusing keys and hide whether the later causes work by themselves.
        dts.AutoEdit = true;
        cds.ReadOnly = false;
        cds.BeforeEdit = nullptr;
        c.setup(*this);
        TDBEdit& e = MakeEdit("NAME");
        e.SetFocus();
        int changes = 0;
        // Hooked after the focus has moved, so the count covers the key presses alone.
        e.OnChange = [&](TComponent&) { ++changes; };
        // Tries an ordinary character and Backspace (8), since deleting would change the text just
        // as inserting does.
        for (char32_t key : {U'x', char32_t(8)}) {
            if (cds.BeforeEdit)
                EXPECT_THROW(e.KeyPress(key), EAbort) << c.why;  // the event's error travels on
            else
                e.KeyPress(key);
        }
        EXPECT_EQ(e.Text(), "ann") << c.why;
        EXPECT_EQ(changes, 0) << c.why;
        EXPECT_EQ(cds.State(), TDataSetState::dsBrowse) << c.why;
    }
}

// Escape in the control and Cancel on the dataset are separate ways back to the field's value;
// both must also clear Modified, or a later exit could write the dropped text.
TEST_F(DataFixture, EscapeAndCancelDropTheTypedText) {
    TDBEdit& e = MakeEdit("NAME");
    e.SetFocus();
    Type(e, "x");
    e.KeyPress(27);
    EXPECT_EQ(e.Text(), "ann");
    EXPECT_FALSE(e.Modified());
    Type(e, "y");
    cds.Cancel();
    EXPECT_EQ(e.Text(), "ann");
    EXPECT_FALSE(e.Modified());
}

TEST_F(DataFixture, FieldChangedByCodeRefreshesTheTextAndFiresOnChange) {
    TDBEdit& e = MakeEdit("NAME");
    std::vector<std::string> seen;
    // Reads the text inside the handler, which proves it is already the new one when the event
    // fires. The single entry also shows that Edit() alone fires nothing.
    e.OnChange = [&](TComponent&) { seen.push_back(e.Text()); };
    cds.Edit();
    name->SetAsString("cy");
    EXPECT_EQ(seen, (std::vector<std::string>{"cy"}));
}

TEST_F(DataFixture, FocusedEditShowsEditTextOtherwiseDisplayText) {
    // The angle brackets mark the display form, so each check below can tell which of the two
    // texts the edit asked for.
    name->OnGetText = [](TField& f, std::string& text, bool display) {
        text = display ? "<" + f.AsString() + ">" : f.AsString();
    };
    TDBEdit& e = MakeEdit("NAME");
    EXPECT_EQ(e.DisplayText(), "<ann>");
    e.SetFocus();
    EXPECT_EQ(e.DisplayText(), "ann");
    other.SetFocus();
    EXPECT_EQ(e.DisplayText(), "<ann>");
    cds.ReadOnly = true;  // focused but not editable: the display text
    e.SetFocus();
    EXPECT_EQ(e.DisplayText(), "<ann>");
}

TEST_F(DataFixture, FieldThatRefusesTheTextKeepsTheFocus) {
    // The write happens while the edit is being left, so the exception comes out of
    // other.SetFocus() and the move is undone with the typed text still pending.
    name->OnSetText = [](TField&, const std::string& text) {
        if (text == "bad") throw EDatabaseError("refused");
    };
    TDBEdit& e = MakeEdit("NAME");
    e.SetFocus();
    Type(e, "bad");
    EXPECT_THROW(other.SetFocus(), EDatabaseError);
    EXPECT_TRUE(e.Focused());
    EXPECT_TRUE(e.Modified());
    EXPECT_EQ(e.Text(), "bad");
}

TEST_F(DataFixture, FieldMaskAndPasswordChar) {
    phone->EditMask = "9999999999999999999999999;0; ";
    TDBEdit& tel = MakeEdit("PHONE");
    EXPECT_EQ(tel.EditMask(), phone->EditMask);
    // The mask has 25 positions: ten are filled by the stored digits and the other 15 show as
    // blanks.
    EXPECT_EQ(tel.DisplayText(), "1133334444" + std::string(15, ' '));
    tel.SetFocus();
    // Entering selected the whole number, so one Backspace empties it and "5" is the only digit
    // left to write.
    tel.KeyPress(8);
    Type(tel, "5a");  // the letter is refused by the mask
    other.SetFocus();
    EXPECT_EQ(phone->AsString(), "5");

    TDBEdit& secret = MakeEdit("NAME");
    secret.PasswordChar = U'*';
    EXPECT_EQ(secret.DisplayText(), "***");
}

TEST_F(DataFixture, FocusFieldFindsTheEdit) {
    TDBEdit& e = MakeEdit("NAME");
    flag->FocusControl();  // no control shows FLAG
    EXPECT_EQ(form.ActiveControl(), nullptr);
    name->FocusControl();
    EXPECT_TRUE(e.Focused());
}

// ---------------------------------------------------------------- check box

TEST_F(DataFixture, CheckBoxReadsAndTogglesItsValues) {
    TDBCheckBox& ckb = form.Create<TDBCheckBox>("ckb", &form, &form);
    ckb.DataField = "FLAG";
    ckb.ValueChecked = "S";
    ckb.ValueUnchecked = "N";
    ckb.SetDataSource(&dts);
    struct Case {
        Variant stored;
        bool checked;
        const char* afterClick;
    };
    // "s" counts as checked, so the comparison ignores case. Null and "x" match neither value and
    // read as unchecked, which makes the click store "S".
    const Case cases[] = {
        {"S", true, "N"}, {"s", true, "N"}, {"N", false, "S"}, {Variant::Null(), false, "S"}, {"x", false, "S"},
    };
    for (const Case& c : cases) {
        cds.Edit();
        flag->SetValue(c.stored);
        // Back to browse state, so that the click below has to start the edit itself.
        cds.Post();
        EXPECT_EQ(ckb.Checked(), c.checked) << c.stored.AsString();
        ckb.Click();  // auto-edit, then written at once
        EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
        EXPECT_EQ(flag->AsString(), c.afterClick) << c.stored.AsString();
        cds.Post();
    }
    // The last case left "S" stored, so the space bar toggles it to "N".
    ckb.KeyPress(U' ');
    EXPECT_EQ(flag->AsString(), "N");
    ckb.SetEnabled(false);
    ckb.Click();
    EXPECT_EQ(flag->AsString(), "N");
    dts.AutoEdit = false;
    // The space key left the dataset editing. Without this Post the click below would not need
    // auto-edit, and turning it off would prove nothing.
    cds.Post();
    ckb.SetEnabled(true);
    ckb.Click();  // not editable: nothing
    EXPECT_EQ(flag->AsString(), "N");
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
}

// ---------------------------------------------------------------------- grid

struct GridFixture : DataFixture {
    TDBGrid* grid = nullptr;
    void SetUp() override {
        // Must come first: it creates the fields, and flag is still null before it, while the
        // handlers below are assigned through it.
        DataFixture::SetUp();
        grid = &form.Create<TDBGrid>("dbg", &form, &form);
        grid->Options |= dgTabs;
        // The hidden column keeps index 0, so NAME and FLAG are columns 1 and 2. Tab and
        // FocusControl have to pass over it.
        grid->AddColumn("PHONE").Visible = false;
        grid->AddColumn("NAME");
        grid->AddColumn("FLAG").PickList = {"Sim", "Não"};
        grid->SetDataSource(&dts);
        // Ignores the display flag, so both editing and display get "Sim" or "Não"; any other
        // stored value gives an empty text.
        flag->OnGetText = [](TField& f, std::string& text, bool) {
            text = f.AsString() == "S" ? "Sim" : f.AsString() == "N" ? "Não" : "";
        };
        // A text that matches neither list stores nothing and raises nothing, so the field keeps
        // its former value.
        flag->OnSetText = [](TField& f, const std::string& text) {
            if (text == "Sim" || text == "s" || text == "S") f.SetAsString("S");
            if (text == "Não" || text == "n" || text == "N") f.SetAsString("N");
        };
    }
};

TEST_F(GridFixture, TypingReplacesTheCellTextAndTabWritesIt) {
    grid->SelectCell(2, "NAME");
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_EQ(grid->SelectedField(), name);
    Type(*grid, "jo");
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "jo");
    // Traces the pending text: "jo" becomes "j", then "jy", while the field still holds "bob".
    grid->KeyPress(8);
    Type(*grid, "y");
    EXPECT_EQ(name->AsString(), "bob");
    Type(*grid, "1234");  // the editor holds at most the field's size
    EXPECT_EQ(grid->EditorText(), "jy123");
    // Three Backspaces take "jy123" back to "jy", which Tab then writes.
    for (int i = 0; i < 3; ++i) grid->KeyPress(8);
    grid->KeyPress(9);
    EXPECT_EQ(name->AsString(), "jy");
    EXPECT_EQ(grid->SelectedField(), flag);
    grid->KeyPress(9);  // wraps within the row, skipping the hidden column
    EXPECT_EQ(grid->SelectedField(), name);
    EXPECT_EQ(cds.State(), TDataSetState::dsEdit);
}

TEST_F(GridFixture, EscapeClosesTheEditorAndCancelsTheRecord) {
    grid->SelectCell(1, "NAME");
    Type(*grid, "zz");
    // Tab has already written "zz" to the field, while "n" is still in the editor. One Escape must
    // undo both.
    grid->KeyPress(9);
    Type(*grid, "n");
    grid->KeyPress(27);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(name->AsString(), "ann");
    EXPECT_EQ(flag->AsString(), "S");
}

TEST_F(GridFixture, FlagCellsGoThroughTheFieldsSetText) {
    struct Case {
        std::function<void(TDBGrid&)> enter;
        const char* stored;
    };
    // The cases share one row and run in order, so an unchanged result is the value left before
    // it: "SIM" keeps the "N" of the case above, and the emptied cell keeps "S".
    const Case cases[] = {
        {[](TDBGrid& g) { g.Pick("Não"); }, "N"},
        {[](TDBGrid& g) { g.Pick("Sim"); }, "S"},
        {[](TDBGrid& g) { Type(g, "n"); g.KeyPress(13); }, "N"},
        {[](TDBGrid& g) { Type(g, "SIM"); g.KeyPress(13); }, "N"},  // not a known text: unchanged
        {[](TDBGrid& g) { Type(g, "s"); g.KeyPress(13); }, "S"},
        {[](TDBGrid& g) { g.KeyPress(8); g.KeyPress(13); }, "S"},  // emptied: unchanged
    };
    grid->SelectCell(1, "FLAG");
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].enter(*grid);
        EXPECT_FALSE(grid->EditorMode()) << "case " << i;
        EXPECT_EQ(flag->AsString(), cases[i].stored) << "case " << i;
    }
    EXPECT_THROW(grid->Pick("Talvez"), EInvalidOperation);
    grid->SetSelectedField(name);
    EXPECT_THROW(grid->Pick("Sim"), EInvalidOperation);  // no pick list there
}

TEST_F(GridFixture, PendingCellIsWrittenOnPostAndOnLeavingTheGrid) {
    grid->SelectCell(1, "NAME");
    Type(*grid, "ed");
    // The editor's text has to reach the field before the record is stored, or "ed" would be lost.
    cds.Post();
    EXPECT_EQ(name->AsString(), "ed");
    Type(*grid, "al");
    other.SetFocus();
    EXPECT_EQ(name->AsString(), "al");
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridFixture, SelectingAnotherRowPostsThePendingEdit) {
    grid->SelectCell(1, "NAME");
    Type(*grid, "ed");
    grid->SelectCell(2, "FLAG");
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(cds.RecNo(), 2);
    // The cursor is on row 2 now, so it goes back to read what was stored in row 1.
    cds.First();
    EXPECT_EQ(name->AsString(), "ed");
}

TEST_F(GridFixture, CellTextReadsOtherRowsWithoutMoving) {
    int scrolls = 0;
    // Counts data change notifications; reading another row through CellText must cause none.
    dts.OnDataChange = [&](TDataSource&, TField*) { ++scrolls; };
    const int flagColumn = grid->ColumnIndex("FLAG");
    EXPECT_EQ(grid->CellText(1, flagColumn), "Sim");
    EXPECT_EQ(grid->CellText(2, flagColumn), "Não");
    EXPECT_EQ(grid->CellText(2, grid->ColumnIndex("NAME")), "bob");
    EXPECT_EQ(cds.RecNo(), 1);
    EXPECT_EQ(scrolls, 0);
    // One past the last row gives an empty text, not an error.
    EXPECT_EQ(grid->CellText(3, flagColumn), "");

    cds.Insert();  // before row 1: the new row is shown first
    // Not posted yet, but CellText must already show it, with the two stored rows moved down to 2
    // and 3.
    flag->SetAsString("N");
    EXPECT_EQ(grid->CellText(1, flagColumn), "Não");
    EXPECT_EQ(grid->CellText(2, flagColumn), "Sim");
    EXPECT_EQ(grid->CellText(3, flagColumn), "Não");
    EXPECT_EQ(grid->VisibleColumns(), (std::vector<int>{1, 2}));
}

TEST_F(GridFixture, DeleteAsksFirstAndOnlyYesDeletes) {
    // The host hands these out front to back: the first request is refused and leaves two rows,
    // the second leaves one.
    host.answers = {mrNo, mrYes};
    grid->DeleteWithConfirm();
    EXPECT_EQ(cds.RecordCount(), 2);
    grid->DeleteWithConfirm();
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Excluir registro?", "Excluir registro?"}));
    grid->Options &= ~dgConfirmDelete;
    grid->DeleteWithConfirm();
    grid->DeleteWithConfirm();  // empty: nothing to delete, no error
    EXPECT_TRUE(cds.IsEmpty());
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(GridFixture, FocusFieldSelectsTheColumnWhenTheGridCanTakeTheFocus) {
    flag->FocusControl();
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(grid->SelectedField(), flag);
    other.SetFocus();
    phone->FocusControl();  // hidden column: not shown by the grid
    EXPECT_TRUE(other.Focused());
    grid->SetVisible(false);
    name->FocusControl();
    EXPECT_TRUE(other.Focused());
}

TEST_F(GridFixture, KeyHandlerCanDiscardGridKeys) {
    // Zeroing the key drops it before the grid acts, so "x" neither opens the editor nor starts an
    // edit. Tab (9) is let through.
    grid->OnKeyPress = [this](TComponent&, char32_t& key) {
        if (key != 9 && grid->SelectedField() == name && cds.State() != TDataSetState::dsInsert) key = 0;
    };
    grid->SelectCell(1, "NAME");
    Type(*grid, "x");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(cds.State(), TDataSetState::dsBrowse);
    grid->KeyPress(9);  // Tab still reaches the grid
    EXPECT_EQ(grid->SelectedField(), flag);
}

}  // namespace

// Which typed keys the records let through: the percentage and telephone
// edits of the collection-order record, and the cells of the portal grid.
#include "platform/exceptions.h"
#include "records_fixture.h"

namespace records_test {
namespace {

using plat::Variant;

// The key handlers are called directly with a key they may change. Zero afterwards means that the
// key was dropped, and an unchanged value that it was let through.
class RecordKeysTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // No supplier is identified here: the records open without the check.
        screen->cdsDadosFornInternet.BeforeEdit = nullptr;
        // With these handlers removed, the tests can call Edit and Insert on the portal records
        // directly. The base SetUp must have run first, as it creates the screen.
        screen->cdsPortal.BeforeEdit = nullptr;
        screen->cdsPortal.BeforeInsert = nullptr;
        screen->cdsPortal.AfterInsert = nullptr;
    }

    // The key comes in by value, so the handler changes this copy and the caller's table stays
    // intact. The edit is passed as sender because the one handler serves both percentage edits.
    char32_t PercentKey(plat::TDBEdit& edit, char32_t key) {
        screen->debMaxAcrescKeyPress(edit, key);
        return key;
    }
    char32_t GridKey(const std::string& field, char32_t key) {
        // The handler receives only the grid and the key; the column it judges by is the selected
        // field, which must be set first.
        screen->dbgPortal->SetSelectedField(&screen->cdsPortal.FieldByName(field));
        screen->dbgPortalKeyPress(*screen->dbgPortal, key);
        return key;
    }
};

TEST_F(RecordKeysTest, PercentageEditsTakeDigitsCommaAndControlKeysWhileEditing) {
    Load(screen->cdsDadosFornInternet, {RowOf(screen->cdsDadosFornInternet, {})});
    const char32_t passing[] = {U'0', U'5', U'9', U',', 8, 9, 13, 37, 38, 39, 40};
    // 36 and 41 are the neighbours of the passing range 37 to 40 and mark both its ends; U')' is
    // 41 once more. The point is dropped, as the decimal sign is the comma.
    const char32_t dropped[] = {U'a', U'-', U'.', U' ', U'+', U')', 36, 41, U'é', 27};
    for (plat::TDBEdit* edit : {screen->dbeVarPrec, screen->debMaxAcresc}) {
        SCOPED_TRACE(edit->Name());
        // In browse the keys are not this record's business.
        for (char32_t key : dropped) EXPECT_EQ(PercentKey(*edit, key), key) << "browse, key " << unsigned(key);

        // The same keys are tried again in edit state. Cancel at the end returns the record to
        // browse, where the check for the second edit has to begin.
        screen->cdsDadosFornInternet.Edit();
        for (char32_t key : passing) EXPECT_EQ(PercentKey(*edit, key), key) << "key " << unsigned(key);
        for (char32_t key : dropped) EXPECT_EQ(PercentKey(*edit, key), 0u) << "key " << unsigned(key);
        screen->cdsDadosFornInternet.Cancel();
    }
}

TEST_F(RecordKeysTest, PercentageEditsKeepOutAFourthIntegerOrThirdDecimalDigit) {
    struct Case {
        double value;     // what the edit shows
        char32_t key;     // typed at the end of the text
        bool keptOut;
    };
    // "100" plus 1 would have four integer digits, while a comma only opens the decimals. "10"
    // plus 0 makes "100" and passes. "12,34" plus 5 would have a third decimal, "12,3" plus 4 only
    // a second, and code 8, backspace, adds nothing.
    const Case cases[] = {
        {100.0, U'1', true}, {100.0, U',', false}, {10.0, U'0', false},
        {12.34, U'5', true}, {12.3, U'4', false},  {12.34, 8, false},
    };
    Load(screen->cdsDadosFornInternet, {RowOf(screen->cdsDadosFornInternet, {})});
    // The record must be in edit, since in browse the handler leaves keys alone.
    screen->cdsDadosFornInternet.Edit();
    plat::TField& field = screen->cdsDadosFornInternet.FieldByName("VRPERVARDESCPREC");
    for (const Case& c : cases) {
        field.SetAsFloat(c.value);
        plat::TDBEdit& edit = *screen->dbeVarPrec;
        const int end = static_cast<int>(edit.Text().size());
        // The caret goes to the end with nothing selected, so the key would add to the text and
        // not replace part of it. Digits and comma take one byte each, so size() is also the
        // character count.
        edit.SetSel(end, 0);
        SCOPED_TRACE("\"" + edit.Text() + "\" + key " + std::to_string(unsigned(c.key)));
        char32_t key = c.key;
        // A digit too many is refused with EAbort, unlike a wrong character, which is quietly
        // turned into 0.
        if (c.keptOut)
            EXPECT_THROW(screen->debMaxAcrescKeyPress(edit, key), plat::EAbort);
        else
            EXPECT_NO_THROW(screen->debMaxAcrescKeyPress(edit, key));
    }
}

TEST_F(RecordKeysTest, TelephoneEditDropsOnlyTheDash) {
    for (char32_t key : {U'-', U'1', U'(', U' ', U'a', char32_t(8)}) {
        // The handler changes its argument, so it gets a copy, and key remains for working out the
        // expected value.
        char32_t typed = key;
        screen->dbeTelefoneKeyPress(*screen->dbeTelefone, typed);
        EXPECT_EQ(typed, key == U'-' ? 0u : key) << "key " << unsigned(key);
    }
}

// One login cell is tried in three states: an existing record refuses the key both in browse and
// in edit, and only an insert accepts it. Each Cancel returns to browse before the next state is
// entered.
TEST_F(RecordKeysTest, LoginCellTakesKeysOnlyInARecordBeingInserted) {
    Load(screen->cdsPortal, {RowOf(screen->cdsPortal, {{"DSLOGINECO", "a@b.com"}})});
    EXPECT_EQ(GridKey("DSLOGINECO", U'x'), 0u) << "browse";
    screen->cdsPortal.Edit();
    EXPECT_EQ(GridKey("DSLOGINECO", U'x'), 0u) << "edit";
    screen->cdsPortal.Cancel();
    screen->cdsPortal.Insert();
    EXPECT_EQ(GridKey("DSLOGINECO", U'x'), U'x') << "insert";
    screen->cdsPortal.Cancel();
}

// boSenhaAlterada is a global that the fixture resets around each test. The keys that must not set
// it come first, because nothing within the test clears it again.
TEST_F(RecordKeysTest, AnyKeyButTabInThePasswordCellMarksThePasswordChanged) {
    Load(screen->cdsPortal, {RowOf(screen->cdsPortal, {})});
    EXPECT_EQ(GridKey("CDSENHAWEB", 9), 9u);
    EXPECT_FALSE(boSenhaAlterada);
    EXPECT_EQ(GridKey("DSEMAILECO", U'a'), U'a');
    EXPECT_FALSE(boSenhaAlterada) << "another column";
    EXPECT_EQ(GridKey("CDSENHAWEB", 8), 8u);   // control characters count too
    EXPECT_TRUE(boSenhaAlterada);
}

TEST_F(RecordKeysTest, EmailCellRefusesKeysWhenQuotationAndAfAccessAreBothNo) {
    struct Case {
        Variant cot, af, cr;
        bool refused;
    };
    // Only an exact "N" in both quotation and AF access refuses the key. Null, an empty text and a
    // lower-case "n" do not count as no, and the third flag has no say: the first two rows differ
    // only in it.
    const Case cases[] = {
        {"N", "N", "S", true},  {"N", "N", "N", true},  {"S", "N", "N", false}, {"N", "S", "N", false},
        {Variant::Null(), "N", "N", false}, {"n", "n", "N", false}, {"N", "", "N", false},
    };
    for (const Case& c : cases) {
        Load(screen->cdsPortal,
             {RowOf(screen->cdsPortal, {{"IDACESSOCOT", c.cot}, {"IDACESSOAF", c.af}, {"IDACESSOCR", c.cr}})});
        EXPECT_EQ(GridKey("DSEMAILECO", U'a'), c.refused ? 0u : U'a')
            << "cot " << c.cot.AsString() << " af " << c.af.AsString() << " cr " << c.cr.AsString();
    }
}

}  // namespace
}  // namespace records_test

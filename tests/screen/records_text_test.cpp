// How the records show and take their values: access flags, the portal
// password, the percentage limits, and the e-mail check of a login.
#include "records_fixture.h"

namespace records_test {
namespace {

using plat::Variant;

const char* const kFlagFields[] = {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"};

// Case and length both count: "s" and "SIM" show nothing, just as Null does. An unexpected stored
// value therefore appears blank and not as a no.
TEST_F(ScreenTest, FlagFieldsShowOnlyExactStoredValuesAsYesOrNo) {
    struct Case {
        Variant stored;
        std::string shown;
    };
    const Case cases[] = {
        {"S", "Sim"}, {"N", "Não"}, {"s", ""}, {"n", ""}, {"", ""}, {Variant::Null(), ""}, {"SIM", ""},
    };
    for (const char* name : kFlagFields) {
        std::vector<plat::Row> rows;
        for (const Case& c : cases) rows.push_back(RowOf(screen->cdsPortal, {{name, c.stored}}));
        // Loading anew for each field puts the cursor back on the first row, so Next stays in step
        // with the cases.
        Load(screen->cdsPortal, rows);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " stored " + c.stored.AsString());
            EXPECT_EQ(screen->cdsPortal.FieldByName(name).DisplayText(), c.shown);
            // DisplayText and Text are checked separately, since a field can give one text for
            // showing and another for editing.
            EXPECT_EQ(screen->cdsPortal.FieldByName(name).Text(), c.shown);
            screen->cdsPortal.Next();
        }
    }
}

TEST_F(ScreenTest, FlagEntryTakesOnlyTheExactYesAndNoTexts) {
    struct Case {
        Variant before;
        std::string entered;
        Variant after;
    };
    // The full words must match exactly, but the single letters are taken in either case and
    // stored as capitals: "s" gives "S", while "sim" changes nothing. The refused words start from
    // the opposite value, so a looser match would show. "Sim " with its blank leaves Null as Null,
    // not as an empty text.
    const Case cases[] = {
        {"N", "Sim", "S"},  {"N", "S", "S"},   {"N", "s", "S"},   {"S", "Não", "N"},
        {"S", "N", "N"},    {"S", "n", "N"},   {"N", "sim", "N"}, {"N", "SIM", "N"},
        {"S", "não", "S"},  {"S", "", "S"},    {"S", "x", "S"},   {Variant::Null(), "Sim ", Variant::Null()},
    };
    screen->cdsPortal.BeforeEdit = nullptr;   // no supplier to check here
    for (const char* name : kFlagFields) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " entered \"" + c.entered + "\"");
            Load(screen->cdsPortal, {RowOf(screen->cdsPortal, {{name, c.before}})});
            // The value is entered in edit state, and Cancel discards it, so that each case begins
            // from its own loaded row.
            screen->cdsPortal.Edit();
            plat::TField& field = screen->cdsPortal.FieldByName(name);
            field.SetText(c.entered);
            EXPECT_EQ(field.Value(), c.after);
            screen->cdsPortal.Cancel();
        }
    }
}

// The three rows hold a ten-character password, an empty one and Null. All show the same eight
// asterisks, so neither the length nor the absence of a password can be read from the cell.
TEST_F(ScreenTest, PortalPasswordAlwaysShowsEightAsterisks) {
    Load(screen->cdsPortal, {RowOf(screen->cdsPortal, {{"CDSENHAWEB", "Xy12AbCdE9"}}),
                             RowOf(screen->cdsPortal, {{"CDSENHAWEB", ""}}),
                             RowOf(screen->cdsPortal, {})});
    for (int recNo = 1; recNo <= 3; ++recNo) {
        screen->cdsPortal.SetRecNo(recNo);
        EXPECT_EQ(screen->cdsPortal.FieldByName("CDSENHAWEB").DisplayText(), "********") << "row " << recNo;
        EXPECT_EQ(screen->cdsPortal.FieldByName("CDSENHAWEB").Text(), "********") << "row " << recNo;
    }
}

TEST_F(ScreenTest, PercentageNotGivenShowsAsAnEmptyEdit) {
    struct Case {
        Variant stored;
        std::string shown;
    };
    // Only -1 and Null stand for a limit not given. Zero is a real limit and shows as "0", and -2
    // shows as it is, so the rule is not about negative numbers in general. Decimals appear with a
    // comma.
    const Case cases[] = {{-1.0, ""}, {Variant::Null(), ""}, {0.0, "0"}, {5.5, "5,5"}, {100.0, "100"}, {-2.0, "-2"}};
    for (const char* name : {"VRPERVARPREC", "VRPERVARDESCPREC"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " stored " + c.stored.AsString());
            Load(screen->cdsDadosFornInternet, {RowOf(screen->cdsDadosFornInternet, {{name, c.stored}})});
            EXPECT_EQ(screen->cdsDadosFornInternet.FieldByName(name).DisplayText(), c.shown);
            EXPECT_EQ(screen->cdsDadosFornInternet.FieldByName(name).Text(), c.shown);
        }
    }
    // What the edits show of a loaded record without limits.
    Load(screen->cdsDadosFornInternet,
         {RowOf(screen->cdsDadosFornInternet, {{"VRPERVARPREC", -1.0}, {"VRPERVARDESCPREC", -1.0}})});
    // No Edit is needed: the controls take their text from the record as soon as it is loaded.
    EXPECT_EQ(screen->debMaxAcresc->Text(), "");
    EXPECT_EQ(screen->dbeVarPrec->Text(), "");
}

TEST_F(ScreenTest, ValidaEmailNeedsAnAtAfterTheFirstCharacterAndTwoCharactersAfterTheFirstDot) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {"compras.loja.com", false},          // no "@"
        {"@loja.com", false},                 // "@" first
        {"a@loja", false},                    // no dot after the "@"
        {"a@loja.c", false},                  // one character after the dot
        {"a@loja.co", true},
        {"a@.co", true},                      // a dot right after the "@"
        {"a@.c", false},
        {"a.b@loja", false},                  // a dot only before the "@"
        {"a b@lo ja.com", true},              // blanks are not examined
        {"a@b@loja.com", true},               // neither is a second "@"
        {"a@loja..com", true},                // nor an empty part between dots
        {"joão@ação.br", true},               // characters, not bytes
        {"a@ç.ç", false},
        {"a@" + std::string(197, 'x') + ".co", true},   // the part after "@" read up to 200 characters
        {"a@" + std::string(198, 'x') + ".co", false},
    };
    // The function judges the text alone, so no dataset is loaded; the quotes in the message make
    // the empty text and blanks visible.
    for (const Case& c : cases) EXPECT_EQ(screen->ValidaEmail(c.text), c.valid) << '"' << c.text << '"';
}

}  // namespace
}  // namespace records_test

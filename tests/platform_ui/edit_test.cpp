/*
 * Checks plain and masked edits without any data behind them, by pressing keys and setting text
 * from code. Keys go through the caret, selection, length limit and mask, while text set by code
 * gets past the read-only flag. A masked edit has three views of its content: the value, the text
 * with literals and blanks, and what is displayed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "platform/stdctrls.h"

namespace {

using namespace plat;
using uitest::Type;

struct EditFixture : testing::Test {
    TForm form{"frm"};
    TEdit& edit = form.Create<TEdit>("edt", &form, &form);
    TMaskEdit& med = form.Create<TMaskEdit>("med", &form, &form);
    // Shared by both controls, so a test that counts changes should touch just one of them.
    int changes = 0;
    void SetUp() override {
        edit.OnChange = [this](TComponent&) { ++changes; };
        med.OnChange = [this](TComponent&) { ++changes; };
    }
};

TEST_F(EditFixture, TypingEditsAtTheCaretAndReplacesTheSelection) {
    Type(edit, "abc");
    EXPECT_EQ(edit.Text(), "abc");
    // Start 1, length 1: selects the "b".
    edit.SetSel(1, 1);
    Type(edit, "X");
    EXPECT_EQ(edit.Text(), "aXc");
    EXPECT_EQ(edit.SelStart(), 2);
    edit.KeyPress(8);
    EXPECT_EQ(edit.Text(), "ac");
    edit.KeyPress(13);  // control keys do nothing
    EXPECT_EQ(edit.Text(), "ac");
    // Three letters, the replacing "X" and the Backspace make five. Replacing a selection counts
    // once, and Enter adds nothing.
    EXPECT_EQ(changes, 5);
}

TEST_F(EditFixture, MaxLengthCountsCharactersAndRefusesTheKey) {
    edit.MaxLength = 3;
    // The accented letters take two bytes each in UTF-8, so a limit counted in bytes would stop
    // too early.
    Type(edit, "çãé!");
    EXPECT_EQ(edit.Text(), "çãé");
    edit.SelectAll();
    Type(edit, "z");  // replacing the selection fits
    EXPECT_EQ(edit.Text(), "z");
}

TEST_F(EditFixture, ReadOnlyRefusesTypingButNotCode) {
    edit.ReadOnly = true;
    Type(edit, "ab");
    EXPECT_EQ(edit.Text(), "");
    edit.SetText("code");
    EXPECT_EQ(edit.Text(), "code");
}

TEST_F(EditFixture, SetTextFiresOnChangeOnlyWhenItDiffers) {
    edit.SetText("x");
    edit.SetText("x");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit.SelStart(), 1);
}

TEST_F(EditFixture, PasswordCharShowsOnePerCharacter) {
    edit.PasswordChar = U'*';
    edit.SetText("sé1");
    EXPECT_EQ(edit.DisplayText(), "***");
    EXPECT_EQ(edit.Text(), "sé1");
}

TEST_F(EditFixture, EnteringSelectsAllSoTheFirstKeyReplaces) {
    med.SetEditMask("999.999;0;_");
    med.SetText("123456");
    // Dropping the mask rewrites the text during entry, so the selection must cover the text as it
    // stands after this handler for "9" to replace it all.
    med.OnEnter = [this](TComponent&) { med.SetEditMask(""); };  // the text changes on entry
    med.SetFocus();
    uitest::Type(med, "9");
    EXPECT_EQ(med.Text(), "9");

    edit.AutoSelect = false;
    edit.SetText("ab");
    edit.SetFocus();
    uitest::Type(edit, "c");
    EXPECT_EQ(edit.Text(), "abc");
}

TEST_F(EditFixture, MaskEditFillsInputPositionsAndReadsWithoutLiterals) {
    med.SetEditMask("999.999.999-99;0;_");
    Type(med, "12a3.45678901");  // 'a' and '.' are refused, the rest fills in
    EXPECT_EQ(med.EditText(), "123.456.789-01");
    EXPECT_EQ(med.Text(), "12345678901");
    Type(med, "9");  // full
    EXPECT_EQ(med.Text(), "12345678901");
    // Removes "1" and then "0". The emptied positions hold "_" in EditText but are displayed as
    // spaces.
    med.KeyPress(8);
    med.KeyPress(8);
    EXPECT_EQ(med.EditText(), "123.456.789-__");
    EXPECT_EQ(med.DisplayText(), "123.456.789-  ");
    EXPECT_EQ(med.Text(), "123456789");
}

TEST_F(EditFixture, MaskEditSelectionIsReplacedByTheKey) {
    med.SetEditMask(">LL-99;0;_");
    med.SetText("AB12");
    med.SelectAll();
    Type(med, "c");
    EXPECT_EQ(med.EditText(), "C_-__");
}

TEST_F(EditFixture, MaskEditSetTextFormatsLikeFormatMaskText) {
    med.SetEditMask("9999999999999999999999999;0; ");
    med.SetText("123");
    // Three digits in 25 positions leave 22 blanks.
    EXPECT_EQ(med.EditText(), "123" + std::string(22, ' '));
    EXPECT_EQ(med.Text(), "123");
    EXPECT_EQ(changes, 1);
    med.SetText("123");
    EXPECT_EQ(changes, 1);
}

TEST_F(EditFixture, ChangingTheMaskKeepsTheNonLiteralCharacters) {
    struct Case {
        const char* typed;
        const char* mask;
        const char* editText;
        const char* text;
    };
    // Literals typed by hand are dropped before the new mask adds its own. With 13 digits for 11
    // positions, the last two are lost.
    const Case cases[] = {
        {"12345678000195", "aa.aaa.aaa/aaaa-99;0;_", "12.345.678/0001-95", "12345678000195"},
        {"12.345.678/0001-95", "99.999.999/9999-99;0;_", "12.345.678/0001-95", "12345678000195"},
        {"123.456.789-01", "999.999.999-99;0;_", "123.456.789-01", "12345678901"},
        {"1234567890123", "999.999.999-99;0;_", "123.456.789-01", "12345678901"},  // extras dropped
        {"123", "999.999.999-99;0;_", "123.___.___-__", "123"},
    };
    for (const Case& c : cases) {
        TMaskEdit& e = form.Create<TMaskEdit>(std::string("m") + c.typed, &form, &form);
        // Leaves room for the longest typed text, 18 characters with its punctuation.
        e.MaxLength = 20;
        Type(e, c.typed);
        e.SetEditMask(c.mask);
        EXPECT_EQ(e.EditText(), c.editText) << c.typed << " / " << c.mask;
        EXPECT_EQ(e.Text(), c.text) << c.typed << " / " << c.mask;
        e.SetEditMask("");  // back to plain text: the value
        EXPECT_EQ(e.Text(), c.text) << c.typed;
        EXPECT_EQ(e.DisplayText(), c.text) << c.typed;
    }
}

}  // namespace

/*
 * Checks edit masks in both directions: FormatMaskText turns a stored value into display text, and
 * MaskSpec parses a mask and turns edited text back into a value. A mask has up to three parts
 * separated by semicolons: the pattern, whether literals are saved with the value, and the blank
 * character. Formatting runs as a table of named cases, while parsing, character classes, value
 * extraction and case switching are tested on MaskSpec objects directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/mask.h"

namespace {

using plat::FormatMaskText;
using plat::MaskSpec;

// The name becomes the suffix of the generated test, so it must be unique and made of letters and
// digits. The mask is a bare pointer, so its text must outlive the case.
struct FormatCase {
    const char* name;
    const char* mask;
    std::string value;
    std::string expected;
};

// Kept at namespace scope because the cases below hold its c_str() pointer.
const std::string kTwentyFiveNines = "9999999999999999999999999;0; ";

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatMaskTextTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatMaskTextTest, GivesTheDisplayText) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatMaskText(c.mask, c.value), c.expected) << c.mask << " <- \"" << c.value << "\"";
}

// Two cases traced: "!99.999" has five input positions, so "1234567" keeps its last five
// characters and gives "34.567". With literals saved, "12345-6" under "99-99" splits into "12345"
// and "6"; the first part is cut to "12" and the second padded, giving "12-6 ".
INSTANTIATE_TEST_SUITE_P(
    Masks, FormatMaskTextTest,
    testing::Values(
        // Literals not saved: the value fills the input positions, literals skipped.
        FormatCase{"CnpjDigits", "99.999.999/9999-99;0;_", "12345678000195", "12.345.678/0001-95"},
        FormatCase{"CnpjLettersTakeDigits", "aa.aaa.aaa/aaaa-99;0;_", "12345678000195", "12.345.678/0001-95"},
        FormatCase{"CnpjLetters", "aa.aaa.aaa/aaaa-99;0;_", "AB345678CD0195", "AB.345.678/CD01-95"},
        FormatCase{"CpfDigits", "999.999.999-99;0;_", "12345678901", "123.456.789-01"},
        FormatCase{"TwentyFiveNinesShortValue", kTwentyFiveNines.c_str(), "123", "123" + std::string(22, ' ')},
        FormatCase{"TwentyFiveNinesEmpty", kTwentyFiveNines.c_str(), "", std::string(25, ' ')},
        // Short values leave blanks (shown as spaces); long ones lose their tail.
        FormatCase{"ShortValueLeavesBlanks", "99.999.999/9999-99;0;_", "1234", "12.34 .   /    -  "},
        FormatCase{"LongValueLosesItsTail", "99.999.999/9999-99;0;_", "123456789012345678", "12.345.678/9012-34"},
        FormatCase{"EmptyValueShowsTheLiterals", "99.999.999/9999-99;0;_", "", "  .   .   /    -  "},
        // No class check and no case change when formatting.
        FormatCase{"NoClassCheck", "999;0;_", "a b", "a b"},
        // Right-justified: filled from the value's end.
        FormatCase{"RightJustifiedShort", "!99.999;0;_", "12", "  . 12"},
        FormatCase{"RightJustifiedLong", "!99.999;0;_", "1234567", "34.567"},
        // Literals saved: the value is split at its literals.
        FormatCase{"SavedLiteralsSplitTheValue", "999.999.999.999", "555555", "555.   .   .   "},
        FormatCase{"UnsavedLiteralsFillPositions", "999.999.999.999;0;_", "555555", "555.555.   .   "},
        FormatCase{"SavedLiteralsShortParts", "99-99;1;_", "1-2", "1 -2 "},
        FormatCase{"SavedLiteralsLongPart", "99-99;1;_", "12345-6", "12-6 "},
        // An escaped character is a literal; no mask leaves the value alone.
        FormatCase{"EscapedLiteral", "\\999;0;_", "12", "912"},
        FormatCase{"NoMask", "", "abc", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// The positions count includes literals as well as input positions.
struct SectionCase {
    const char* mask;
    bool save;
    char32_t blank;
    size_t positions;
};

// The trailing parts are taken from the right: in "9;9;0;#" the blank is '#', the save flag is 0,
// and "9;9" remains as three positions. Left-out parts mean literals are saved and the blank is
// '_'.
TEST(MaskSpecTest, ReadsSaveAndBlankFromTheEnd) {
    const SectionCase cases[] = {
        {"999;0;_", false, U'_', 3},
        {"999;1; ", true, U' ', 3},
        {"999;0", false, U'_', 3},
        {"999", true, U'_', 3},
        {"99\\;9;0;*", false, U'*', 4},  // escaped ';' is a literal position
        {"9;9;0;#", false, U'#', 3},     // the first ';' is a literal of the mask
    };
    for (const SectionCase& c : cases) {
        const MaskSpec spec(c.mask);
        EXPECT_EQ(spec.SaveLiterals(), c.save) << c.mask;
        EXPECT_EQ(spec.Blank(), c.blank) << c.mask;
        EXPECT_EQ(spec.Positions().size(), c.positions) << c.mask;
    }
}

// Each of the nine mask characters makes one position, so a probe's index is also the index of its
// class in the string.
TEST(MaskSpecTest, ClassesAcceptTheirCharacters) {
    const MaskSpec spec("09#LlAaCc");
    const auto& p = spec.Positions();
    // Stops the test here on a wrong size, because the probes index into p without a check.
    ASSERT_EQ(p.size(), 9u);
    struct Probe {
        size_t position;
        char32_t ch;
        bool accepted;
    };
    const Probe probes[] = {
        {0, U'5', true}, {0, U'x', false}, {1, U'0', true}, {1, U' ', false},
        {2, U'-', true}, {2, U'+', true}, {2, U'a', false},
        {3, U'Ç', true}, {3, U'1', false}, {4, U'z', true},
        {5, U'7', true}, {5, U'é', true}, {5, U'.', false}, {6, U'.', false},
        {7, U'.', true}, {8, U'@', true},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(spec.Accepts(p[probe.position], probe.ch), probe.accepted)
            << "position " << probe.position << " char " << static_cast<unsigned>(probe.ch);
    // '0' demands a character, whereas '9' may be left blank.
    EXPECT_TRUE(p[0].required);
    EXPECT_FALSE(p[1].required);
}

// With literals unsaved, blanks inside the value become spaces, as "1_2.___" gives "1 2", and
// those at the unfilled end are dropped. That end is the left one under '!', so "__._12" gives
// "12". Saved literals keep every position: "1_-2_" gives "1 -2 " with its last space.
TEST(MaskSpecTest, ValueOfDropsUnsavedLiteralsAndTrailingBlanks) {
    EXPECT_EQ(MaskSpec("99.999.999/9999-99;0;_").ValueOf("12.345.678/0001-95"), "12345678000195");
    EXPECT_EQ(MaskSpec("99.999.999/9999-99;0;_").ValueOf("12.34_.___/____-__"), "1234");
    EXPECT_EQ(MaskSpec("999.999;0;_").ValueOf("1_2.___"), "1 2");
    EXPECT_EQ(MaskSpec("!99.999;0;_").ValueOf("__._12"), "12");
    EXPECT_EQ(MaskSpec("99-99;1;_").ValueOf("1_-2_"), "1 -2 ");
}

// The switches take up no position themselves: indexes 0 and 1 are raised by '>', 2 and 3 lowered
// by '<', and 4 is left as typed after "<>". The Ç pairs show that conversion goes beyond ASCII.
TEST(MaskSpecTest, CaseSwitchesApplyToLaterPositions) {
    const MaskSpec spec(">LL<LL<>L");
    const char32_t typed[] = {U'a', U'ç', U'B', U'Ç', U'x'};
    const char32_t expected[] = {U'A', U'Ç', U'b', U'ç', U'x'};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(spec.ConvertCase(i, typed[i]), expected[i]) << i;
}

}  // namespace

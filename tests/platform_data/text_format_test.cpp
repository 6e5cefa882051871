// Text handling, number conversions and variants.
#include <gtest/gtest.h>

#include "platform_data/field_def.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/variant.h"

using namespace plat;

namespace {

using test_support::Def;

// Restores the decimal separator whatever a test sets.
class SeparatorGuard {
public:
    // The separator is a global setting, so the old one is saved in the initializer, before the
    // body overwrites it, and the destructor puts it back even when an assertion or exception
    // leaves the scope early.
    explicit SeparatorGuard(char separator) : saved_(FormatSettings().DecimalSeparator) {
        FormatSettings().DecimalSeparator = separator;
    }
    ~SeparatorGuard() { FormatSettings().DecimalSeparator = saved_; }

private:
    char saved_;
};

}  // namespace

TEST(Text, LengthLeftAndMidCountCharacters) {
    // The text is 6 bytes of UTF-8 but 4 characters; counts and positions here are in characters.
    EXPECT_EQ(text::Length("ação"), 4u);
    EXPECT_EQ(text::Length(""), 0u);
    EXPECT_EQ(text::Left("ação", 2), "aç");
    EXPECT_EQ(text::Left("ab", 10), "ab");
    // The start counts from 0, so 1 skips the "S". A start past the end gives an empty text, just
    // as Left with too large a count gives the whole text.
    EXPECT_EQ(text::Mid("São Paulo", 1, 3), "ão ");
    EXPECT_EQ(text::Mid("abc", 5, 2), "");
    // A broken sequence counts as one character and never runs past the end.
    EXPECT_EQ(text::Length("a\xC3"), 2u);
    // The lone lead byte decodes to U+FFFD, the replacement character.
    EXPECT_EQ(text::ToU32("a\xC3"), std::u32string(U"a\uFFFD"));
    // Covers sequences of 3, 2 and 4 bytes, the last one outside the 16-bit range.
    EXPECT_EQ(text::FromU32(text::ToU32("€ç𝄞")), "€ç𝄞");
}

TEST(Text, CaseMappingCoversLatin1) {
    struct Case {
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"çãéíõúàâêô", "ÇÃÉÍÕÚÀÂÊÔ"},
        {"ñüöäåæøþ", "ÑÜÖÄÅÆØÞ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Upper(c.lower), c.upper) << c.lower;
        EXPECT_EQ(text::Lower(c.upper), c.lower) << c.upper;
    }
    // Letters without a simple partner, and the two signs in the Latin-1 letter block.
    EXPECT_EQ(text::Upper("ß÷"), "ß÷");
    EXPECT_EQ(text::Lower("×"), "×");
    // The partner of this letter is U+0178, outside Latin-1, so adding or subtracting a fixed
    // offset would miss it.
    EXPECT_EQ(text::Upper("ÿ"), "Ÿ");
    EXPECT_EQ(text::Lower("Ÿ"), "ÿ");
    EXPECT_TRUE(text::SameText("João", "JOÃO"));
    // Case is folded but accents are kept: ã and A remain different letters.
    EXPECT_FALSE(text::SameText("João", "JOAO"));
}

// The pairs "[" and "{", "@" and "`" differ by 0x20 just as upper and lower case letters do, so a
// comparison that merely ignored that bit would call them equal.
TEST(Text, SameTextFoldsTheLetterCaseOnly) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"DSLOGINECO", "dsLoginEco", true},
        {"", "", true},
        {"a", "", false},
        {"login@x.com.br", "LOGIN@X.COM", false},        // one a prefix of the other
        {"login@x.com", "login@y.com", false},
        {"[", "{", false},                                // signs beside the letters do not fold
        {"@", "`", false},
        {"compras@ação.com.br", "COMPRAS@AÇÃO.COM.BR", true},
        {"compras@ação.com.br", "COMPRAS@ACAO.COM.BR", false},
        {"x", "xÇ", false},                               // the longer one's rest is not ASCII
        {"ÇA", "çb", false},
        {"ação", "AÇÃO", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Swapped as well, because the shorter text or the one that is pure ASCII may stand on
        // either side.
        EXPECT_EQ(text::SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

// ASCII texts fold byte by byte, others character by character: both ways
// give what mapping every character gives.
TEST(Text, LowerFoldsAsciiAndOtherTextsAlike) {
    // Starts with the NUL character, so the length has to come from the string and not from a
    // terminator.
    std::string everyAscii;
    for (int c = 0; c < 0x80; ++c) everyAscii += static_cast<char>(c);
    const std::string texts[] = {
        everyAscii,
        "",
        "COMPRAS@Atacado.com.BR",
        std::string("A\0B", 3),
        "Compras.AÇÃO@Bench.com.br",
        "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßŸ ΣΑΣ 𝄞",
        "X\xC3Y",   // a broken sequence: U+FFFD, as everywhere
    };
    for (const std::string& text : texts) {
        // The expected text is built the slow way: decode, map each character with LowerChar,
        // encode again. A broken byte becomes U+FFFD in this process, so Lower has to return that
        // and not the original byte.
        std::u32string expected = text::ToU32(text);
        for (char32_t& ch : expected) ch = text::LowerChar(ch);
        EXPECT_EQ(text::Lower(text), text::FromU32(expected)) << text;
    }
    // A fixed result, since the loop only shows that Lower and LowerChar agree with each other.
    EXPECT_EQ(text::Lower("Login@EXEMPLO.com"), "login@exemplo.com");
}

TEST(Text, TrimRemovesBlanksAndControls) {
    EXPECT_EQ(text::Trim(" \t ação \r\n"), "ação");
    // Only the end is cut; the leading blanks stay.
    EXPECT_EQ(text::TrimRight("  x  "), "  x");
    EXPECT_EQ(text::Trim("   "), "");
}

TEST(Text, Cp1252RoundTripAndGaps) {
    struct Case {
        const char* utf8;
        std::string bytes;
    };
    // Each pair is checked in both directions. Bytes 0x80 to 0x9F map to characters scattered over
    // Unicode and need a table, while from 0xA0 to 0xFF, the ends of the last case, the byte
    // equals the code point.
    const Case cases[] = {
        {"abc", "abc"},
        {"ç", "\xE7"},
        {"€", "\x80"},
        {"‚ƒ„…†‡", "\x82\x83\x84\x85\x86\x87"},
        {"ŠŒŽ", "\x8A\x8C\x8E"},
        {"‘’“”•–—", "\x91\x92\x93\x94\x95\x96\x97"},
        {"˜™šœžŸ", "\x98\x99\x9A\x9C\x9E\x9F"},
        {"\u00A0ÿ", "\xA0\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::ToCp1252(c.utf8), c.bytes) << c.utf8;
        EXPECT_EQ(text::FromCp1252(c.bytes), c.utf8) << c.utf8;
    }
    // Characters outside the code page, including the C1 controls it leaves unassigned.
    for (const char* outside : {"Ā", "𝄞", "\u0081", "\u2603"})
        EXPECT_EQ(text::ToCp1252(outside), std::nullopt) << outside;
}

TEST(Format, StrToFloatAcceptsPlainNumbersOnly) {
    struct Case {
        char separator;
        const char* text;
        // Empty means the text must be refused.
        std::optional<double> value;
    };
    // Only the separator in force is accepted, so "12.5" fails under a comma, and so does
    // "1.000,5" with its thousands mark. Digits may be absent on one side of the separator, as in
    // ",5" and "1,", but not on both.
    const Case cases[] = {
        {',', "12,5", 12.5},   {',', " -3,25 ", -3.25}, {',', "+7", 7.0},  {',', "0", 0.0},
        {',', ",5", 0.5},      {',', "1,", 1.0},        {'.', "12.5", 12.5}, {'.', "-0.125", -0.125},
        {',', "12.5", {}},     {'.', "12,5", {}},       {',', "1.000,5", {}}, {',', "abc", {}},
        {',', "", {}},         {',', "  ", {}},         {',', "-", {}},      {',', "1e5", {}},
        {',', "1,2,3", {}},    {',', "1 2", {}},        {',', "--1", {}},    {',', ",", {}},
    };
    for (const auto& c : cases) {
        SeparatorGuard guard(c.separator);
        // No case expects -99, so a call that reports success without storing a value is noticed.
        double value = -99;
        EXPECT_EQ(TryStrToFloat(c.text, value), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_DOUBLE_EQ(value, *c.value) << c.text;
            EXPECT_DOUBLE_EQ(StrToFloat(c.text), *c.value) << c.text;
        } else {
            EXPECT_THROW(StrToFloat(c.text), EConvertError) << c.text;
        }
    }
}

TEST(Format, StrToFloatErrorNamesTheText) {
    try {
        StrToFloat("abc");
        // Without this the test would pass when nothing is thrown.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' não é um valor numérico válido");
    }
}

TEST(Format, FloatToStrShortestWithSeparator) {
    struct Case {
        double value;
        const char* comma;
    };
    // At most 15 significant digits are kept: 0.1 + 0.2 is slightly more than 0.3 in binary but
    // prints "0,3", and 1/3 gives fifteen threes. The 15-digit 123456789012345 is still written
    // out, while 1e15 needs a 16th digit and switches to an exponent. Negative zero loses its
    // sign.
    const Case cases[] = {
        {12.5, "12,5"},      {100, "100"},           {0, "0"},
        {-0.0, "0"},         {-2.75, "-2,75"},       {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},  {1.0 / 3, "0,333333333333333"},
        {0.0001, "0,0001"},  {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},      {1.5e-7, "1,5E-7"},     {2.0 / 3 * 1000, "666,666666666667"},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends this guard first, so the guard for the dot saves the original
            // separator and not the comma.
            SeparatorGuard guard(',');
            EXPECT_EQ(FloatToStr(c.value), c.comma) << c.value;
        }
        SeparatorGuard guard('.');
        std::string dot = c.comma;
        std::replace(dot.begin(), dot.end(), ',', '.');
        EXPECT_EQ(FloatToStr(c.value), dot) << c.value;
    }
}

TEST(Format, FloatToStrReadsBack) {
    SeparatorGuard guard(',');
    // These values have far fewer than 15 significant digits, so printing loses nothing. A value
    // such as 1/3 would not come back exactly.
    for (double value : {12.34, 99.99, -1234.5678, 0.05, 7.1, 1e-3}) {
        EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(value)), value) << value;
    }
}

TEST(VariantTest, KindsAndConversions) {
    EXPECT_TRUE(Variant().IsUnassigned());
    EXPECT_TRUE(Variant::Null().IsNull());
    // Null and unassigned both read as empty text, yet asking Null for a number throws, as checked
    // below.
    EXPECT_EQ(Variant::Null().AsString(), "");
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant(42).AsString(), "42");
    EXPECT_EQ(Variant(std::int64_t{-7}).AsInt(), -7);
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_EQ(Variant("x").kind(), Variant::Kind::String);
    {
        SeparatorGuard guard(',');
        // Conversion between floats and text follows the global separator in both directions,
        // hence the guard.
        EXPECT_EQ(Variant(2.5).AsString(), "2,5");
        EXPECT_DOUBLE_EQ(Variant("2,5").AsFloat(), 2.5);
    }
    EXPECT_EQ(Variant(2.5).AsInt(), 2);  // half to even
    EXPECT_EQ(Variant(3.5).AsInt(), 4);
    EXPECT_EQ(Variant(" 12 ").AsInt(), 12);
    // Kinds that do not convert are errors, never silent zeros.
    EXPECT_THROW(Variant::Null().AsFloat(), EConvertError);
    EXPECT_THROW(Variant("abc").AsInt(), EConvertError);
    EXPECT_THROW(Variant(1).AsArray(), EConvertError);
    EXPECT_THROW(Variant(1).AsPacket(), EConvertError);
    EXPECT_THROW(Variant::Array({}).AsString(), EConvertError);
}

TEST(VariantTest, EqualityComparesKindAndValue) {
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    EXPECT_NE(Variant("a"), Variant("A"));
    // The kind is compared too, so an integer 1 and a floating 1.0 differ, although they are
    // numerically equal.
    EXPECT_NE(Variant(1), Variant(1.0));
    EXPECT_NE(Variant::Null(), Variant());
    // Both give "" from AsString, so comparing texts could not tell them apart.
    EXPECT_NE(Variant::Null(), Variant(""));
    EXPECT_EQ(Variant::Array({1, "x"}), Variant::Array({1, "x"}));
    DataPacket packet{{Def("A", FieldType::String, 3)}, {{Variant("x")}}};
    EXPECT_EQ(Variant::FromPacket(packet), Variant::FromPacket(packet));
    // An empty packet is a packet, not Null.
    EXPECT_TRUE(Variant::FromPacket({}).IsPacket());
    EXPECT_NE(Variant::FromPacket({}), Variant::Null());
}

TEST(VariantTest, ArraysHaveBoundsAndCopiesAreIndependent) {
    Variant a = Variant::Array({Variant::Null(), Variant::Null(), Variant::Null()});
    EXPECT_EQ(a.LowBound(), 0);
    EXPECT_EQ(a.HighBound(), 2);
    Variant b = a;
    // AsArray gives access to the elements themselves, so this write changes b in place; a must
    // still hold Null at index 0.
    b.AsArray()[0] = "changed";
    EXPECT_TRUE(a.AsArray()[0].IsNull());
    EXPECT_EQ(b.AsArray()[0], Variant("changed"));
    // With a low bound of 0, a loop from LowBound to HighBound runs zero times over an empty
    // array.
    EXPECT_EQ(Variant::Array({}).HighBound(), -1);
}

TEST(VariantTest, PacketFieldIndexIgnoresCase) {
    DataPacket packet{{Def("CDFORNECED"), Def("DSLOGINECO")}, {}};
    // The index counts from 0, so the second definition is 1, and -1 means there is no such field.
    EXPECT_EQ(packet.FieldIndex("dsLoginEco"), 1);
    EXPECT_EQ(packet.FieldIndex("X"), -1);
}

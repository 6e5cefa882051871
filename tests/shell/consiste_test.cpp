/*
 * Pins down the input rules of the Consiste functions: masks and stored forms of inscriptions,
 * code width, number typing, server replies, blank text and error display. Tables of cases run
 * through a loop that names the input when one fails. Where a message may be shown, the log of a
 * FakeHost tells a shown error from a raised one. MaxNumber depends on a global decimal separator,
 * so its tests set that first.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "shell/consiste.h"

namespace {

const std::string kJ = "aa.aaa.aaa/aaaa-99;0;_";
const std::string kF = "999.999.999-99;0;_";

// A one-letter type gives its mask directly; longer input goes by length and content. Fourteen
// characters take kJ, with letters allowed in the first twelve only, and eleven take kF, digits
// only: 1234567890A therefore gives no mask.
TEST(PictPess, MaskByTypeLetterOrAdjustedInscription) {
    const struct { const char* input; std::string mask; } cases[] = {
        {"J", kJ}, {"F", kF}, {"O", ""}, {"I", ""}, {"X", ""}, {"", ""},
        {"12345678000195", kJ},     // company number, digits only
        {"AB3C5678DE0195", kJ},     // company number with letters
        {"1234567800019X", ""},     // check digits must be digits
        {"12345678*00195", ""},     // a symbol has no place in the mask
        {"12345678901", kF},
        {"1234567890A", ""},
        {"123456789012", ""},
        {"1234567890", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Consiste::PictPess(c.input), c.mask) << c.input;
}

TEST(AjustaInscricao, RemovesBlanksAndPunctuationInPlace) {
    const struct { const char* input; const char* stored; } cases[] = {
        {"12.345.678/0001-95", "12345678000195"},
        {" 123.456.789-01 ", "12345678901"},
        {"AB.3C5.678/DE01-95", "AB3C5678DE0195"},
        {"...", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A copy that the call may change: the stored form must come back both as the result and
        // in the argument.
        std::string arg = c.input;
        EXPECT_EQ(Consiste::Ajusta_Inscricao(arg), c.stored) << c.input;
        EXPECT_EQ(arg, c.stored) << c.input;
    }
}

// Blanks around the text are dropped, then digits are padded with zeros to the width, while
// letters are not padded. Text too long is cut on the right, but surplus leading zeros go first:
// 0000000000042, thirteen digits, loses one zero, while 1234567890123 loses its last 3.
TEST(Ajusta, BringsTextToCodeWidth) {
    const struct { const char* input; int width; const char* result; } cases[] = {
        {"42", 12, "000000000042"},
        {"  42  ", 12, "000000000042"},
        {"", 12, ""},
        {"   ", 12, ""},
        {"ABC", 12, "ABC"},
        {"000000000042", 12, "000000000042"},
        {"0000000000042", 12, "000000000042"},   // surplus leading zeros do not change the code
        {"1234567890123", 12, "123456789012"},
        {"ABCDEFGHIJKLMN", 12, "ABCDEFGHIJKL"},
        {"ÁÉÍÓÚÇÃÕÂÊÔÀÜ", 12, "ÁÉÍÓÚÇÃÕÂÊÔÀ"},   // counts characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(Consiste::Ajusta(c.input, c.width), c.result) << c.input;
}

// One key press: the field's text before it, the key, the selection it replaces, and whether
// MaxNumber must abort.
struct MaxNumberCase {
    const char* text;
    const char* key;
    int selStart, selLength;
    bool refused;
};

void ExpectMaxNumber(const std::vector<MaxNumberCase>& cases) {
    for (const auto& c : cases) {
        // The limits are fixed at three integer and two decimal digits, which the tables of both
        // tests count on.
        const auto run = [&] { Consiste::MaxNumber(c.text, 3, 2, c.key, c.selStart, c.selLength); };
        if (c.refused) {
            EXPECT_THROW(run(), plat::EAbort) << c.text << " + " << c.key << " @" << c.selStart;
        } else {
            EXPECT_NO_THROW(run()) << c.text << " + " << c.key << " @" << c.selStart;
        }
    }
}

// The limits apply to the text as the key would leave it. In 123,45 a 9 over the one character at
// 1 gives 193,45, still three and two digits, so it passes; in 123 a selection of 5 from 1 is cut
// to the two characters left, giving 15.
TEST(MaxNumber, RefusesKeysGivingTooManyDigits) {
    plat::FormatSettings().DecimalSeparator = ',';
    ExpectMaxNumber({
        {"", "1", 0, 0, false},
        {"12", "3", 2, 0, false},
        {"123", "4", 3, 0, true},       // fourth integer digit
        {"123", "4", 0, 0, true},       // wherever it goes
        {"123", ",", 3, 0, false},
        {"123,4", "5", 5, 0, false},
        {"123,45", "6", 6, 0, true},    // third decimal digit
        {"123,45", "6", 0, 0, true},
        {"12,3", ",", 4, 0, true},      // a second separator
        {"123", "9", 0, 3, false},      // replaces the whole selection
        {"123,45", "9", 1, 1, false},   // replaces one digit
        {"1,23", "4", 1, 0, false},     // before the separator: 14,23
        {"123", "5", 1, 5, false},      // selection past the end is clamped
        {"123,45", "\b", 6, 0, false},  // control keys always pass
        {"123,45", "\t", 6, 0, false},
        {"123,45", "\r", 6, 0, false},
        {"123,45", "\x1b", 6, 0, false},
    });
}

TEST(MaxNumber, FollowsTheDecimalSeparatorSetting) {
    plat::FormatSettings().DecimalSeparator = '.';
    ExpectMaxNumber({
        {"123", ".", 3, 0, false},
        {"1.23", "4", 4, 0, true},
        {"1.2", ".", 3, 0, true},
        {"123", ",", 3, 0, false},   // not the separator: no digit either
    });
    // The setting is global: put back so that later tests find the comma.
    plat::FormatSettings().DecimalSeparator = ',';
}

TEST(CheckResultServ, UnwrapsPayloadOrRaisesServerMessage) {
    FakeHost host;
    const plat::Variant payload = plat::Variant::Array({plat::Variant("a"), plat::Variant::Null()});
    EXPECT_EQ(Consiste::CheckResultServ(plat::Variant::Array({true, payload}), true, 0), payload);
    EXPECT_TRUE(Consiste::CheckResultServ(plat::Variant::Array({true, plat::Variant::Null()}), true, 0).IsNull());

    try {
        Consiste::CheckResultServ(plat::Variant::Array({false, plat::Variant("Registro alterado por outro usuário")}),
                                  true, 0);
        FAIL() << "a failed reply must raise";
    } catch (const plat::EAbort&) {
        // EAbort is caught ahead of the general Exception, since a silent abort would lose the
        // server's text.
        FAIL() << "the server's message must be shown, not dropped";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Registro alterado por outro usuário");
    }
    EXPECT_TRUE(host.log.empty());
}

TEST(CheckResultServ, FailureWithoutRaiseIsShownAndGivesNull) {
    FakeHost host;
    const auto result = Consiste::CheckResultServ(plat::Variant::Array({false, plat::Variant("falhou")}), false, 0);
    // The same Null as a success with a Null payload, so with raise off the result alone does not
    // tell a failure.
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(host.log, std::vector<std::string>{"error falhou"});
}

TEST(CheckResultServ, MalformedRepliesAreRefused) {
    const plat::Variant cases[] = {
        plat::Variant(), plat::Variant::Null(), plat::Variant("ok"), plat::Variant(true),
        plat::Variant::Array({}), plat::Variant::Array({true}), plat::Variant::Array({1, "x"}),
        plat::Variant::Array({true, "x", "y"}), plat::Variant::Array({"true", "x"}),
    };
    for (const auto& reply : cases) {
        // Raise off makes no difference here: a reply that is not a pair led by a boolean throws
        // either way. The number 1 and the text "true" do not count as booleans.
        for (bool raise : {true, false}) {
            try {
                Consiste::CheckResultServ(reply, raise, 0);
                ADD_FAILURE() << "accepted a malformed reply";
            } catch (const plat::Exception& e) {
                EXPECT_STREQ(e.what(), "Resposta inválida do servidor de aplicação");
            }
        }
    }
}

TEST(EmptyString, OnlyBlanksCountAsEmpty) {
    const struct { const char* text; bool empty; } cases[] = {
        {"", true}, {" ", true}, {"    ", true}, {"\t ", true}, {"a", false}, {" a ", false}, {"0", false}, {"_", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Consiste::EmptyString(c.text), c.empty) << '"' << c.text << '"';
}

TEST(MensErro, ShowsThenAbortsOnlyWhenAsked) {
    FakeHost host;
    EXPECT_THROW(Consiste::MensErro("Senha inválida", true), plat::EAbort);
    EXPECT_NO_THROW(Consiste::MensErro("Aviso", false));
    // Both errors are logged, so the first was shown before its EAbort.
    EXPECT_EQ(host.log, (std::vector<std::string>{"error Senha inválida", "error Aviso"}));
}

}  // namespace

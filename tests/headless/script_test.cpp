// The script parser: command shapes, quoting, comments and errors with
// their line numbers.
#include <gtest/gtest.h>

#include "headless/script.h"

using headless::Command;
using headless::ParseScript;
using headless::ScriptError;

namespace {

// The parts a command does not use are listed as empty or 0 and are compared too, so a case also
// proves that the parser leaves them at their defaults.
struct ParsedCase {
    const char* label;    // the test's name
    const char* line;
    Command::Verb verb;
    const char* name;
    const char* text;
    int number;
    const char* answer;   // Answer::Word(), for answer lines
};

void PrintTo(const ParsedCase& c, std::ostream* os) { *os << c.label; }

class ParsesCommand : public testing::TestWithParam<ParsedCase> {};

TEST_P(ParsesCommand, IntoItsParts) {
    const ParsedCase& c = GetParam();
    const auto commands = ParseScript(c.line);
    // An assertion and not an expectation, because the next line indexes the first command and
    // must not run on an empty result.
    ASSERT_EQ(commands.size(), 1u);
    const Command& command = commands[0];
    EXPECT_EQ(command.verb, c.verb);
    EXPECT_EQ(command.name, c.name);
    EXPECT_EQ(command.text, c.text);
    EXPECT_EQ(command.number, c.number);
    // Word() writes the answer back as script text, so one comparison covers its kind and its
    // operands, for example "row 3". Other verbs skip this, as their answer has no meaning.
    if (c.verb == Command::Verb::Answer) {
        EXPECT_EQ(command.answer.Word(), c.answer);
    }
}

using V = Command::Verb;
// The literals are escaped twice: \\\" in the C++ source is \" in the script and a plain quote in
// the parsed text. A # inside quotes is text, not a comment. Blanks around a command and a
// trailing carriage return are dropped, so scripts with Windows line ends parse too. A cell
// without a row gets number 0, which cannot be confused with a given row because "cell 0" is
// rejected below.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParsesCommand,
    testing::Values(
        ParsedCase{"SetWithQuotedText", "set server.port \"7401\"", V::Set, "server.port", "7401", 0, ""},
        ParsedCase{"SetEmptyText", "set branch \"\"", V::Set, "branch", "", 0, ""},
        ParsedCase{"OpenWithBlanksAround", "  open  ", V::Open, "", "", 0, ""},
        ParsedCase{"TypeQuotedText", "type medTipoMask \"12.345/0001\"", V::Type, "medTipoMask", "12.345/0001", 0, ""},
        ParsedCase{"TypeWithEscapes", "type dbeEmail \"say \\\"oi\\\" \\\\ ção\"", V::Type, "dbeEmail", "say \"oi\" \\ ção", 0, ""},
        ParsedCase{"TypeHashInsideQuotes", "type dbeEmail \"# not a comment\"", V::Type, "dbeEmail", "# not a comment", 0, ""},
        ParsedCase{"KeyWithCode", "key dbgPortal 27", V::Key, "dbgPortal", "", 27, ""},
        ParsedCase{"CellWithRow", "cell 2 DSLOGINECO", V::Cell, "DSLOGINECO", "", 2, ""},
        ParsedCase{"CellWithoutRow", "cell IDACESSOAF", V::Cell, "IDACESSOAF", "", 0, ""},
        ParsedCase{"PickQuotedText", "pick \"Não\"", V::Pick, "", "Não", 0, ""},
        ParsedCase{"AnswerWord", "answer yes", V::Answer, "", "", 0, "yes"},
        ParsedCase{"AnswerRow", "answer row 3", V::Answer, "", "", 0, "row 3"},
        ParsedCase{"AnswerFind", "answer find NMFANTFORN \"Acme\"", V::Answer, "", "", 0, "find NMFANTFORN \"Acme\""},
        ParsedCase{"ButtonsWithCarriageReturn", "buttons\r", V::Buttons, "", "", 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseScript, SkipsCommentsAndBlankLinesButCountsThem) {
    // Lines count from 1 and skipped ones still count: the comment, the empty line and the
    // indented comment are 1 to 3, open is 4, the line with just a tab is 5 and show is 6.
    const auto commands = ParseScript("# demo\n\n   # indented comment\nopen\n\t\nshow pgcDadosForn\n");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].line, 4);
    EXPECT_EQ(commands[1].verb, V::Show);
    EXPECT_EQ(commands[1].line, 6);
}

struct ErrorCase {
    const char* name;
    const char* source;
    int line;
    const char* message;   // a part of the reason
};

// Keeps googletest's messages readable, as for ParsedCase above.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RejectsScript : public testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsScript, NamingTheLine) {
    const ErrorCase& c = GetParam();
    try {
        // The result is dropped on purpose: this must throw, and the next line reports the source
        // if it does not.
        ParseScript(c.source);
        FAIL() << "parsed: " << c.source;
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_NE(e.Reason().find(c.message), std::string::npos) << e.Reason();
        EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
}

// UnknownCommand and UnknownEscape put the bad line second, after a good command and after a
// comment, so their line numbers must be counted and not assumed to be 1. In UnknownEscape the
// script holds a backslash and an n, not a line break, since the C++ literal doubles the
// backslash. Key code 0 and row 0 are refused with the same message as text that is no number.
// Names must be bare words and texts must be quoted; mixing the two up is an error in both
// directions, and so is a quote that touches a word.
INSTANTIATE_TEST_SUITE_P(
    Errors, RejectsScript,
    testing::Values(
        ErrorCase{"UnknownCommand", "open\nfrobnicate x", 2, "unknown command 'frobnicate'"},
        ErrorCase{"MissingClosingQuote", "type dbeEmail \"abc", 1, "closing quote"},
        ErrorCase{"UnknownEscape", "# c\ntype dbeEmail \"a\\nb\"", 2, "escapes"},
        ErrorCase{"UnquotedText", "type dbeEmail abc", 1, "double quotes"},
        ErrorCase{"QuotedName", "type \"dbeEmail\" \"abc\"", 1, "bare word"},
        ErrorCase{"TextFollowedByWord", "type dbeEmail \"a\"b", 1, "blank must follow"},
        ErrorCase{"QuoteInsideWord", "click sbt\"Incluir\"", 1, "quote inside a word"},
        ErrorCase{"KeyCodeNotANumber", "key dbgPortal x13", 1, "key code must be a number"},
        ErrorCase{"KeyCodeZero", "key dbgPortal 0", 1, "key code must be a number"},
        ErrorCase{"CellRowZero", "cell 0 DSLOGINECO", 1, "row must be a number"},
        ErrorCase{"CellTooManyParts", "cell 1 2 3", 1, "usage: cell"},
        ErrorCase{"OpenWithArgument", "open now", 1, "usage: open"},
        ErrorCase{"ShowWithoutName", "show", 1, "usage: show NAME"},
        ErrorCase{"SetWithoutText", "set branch", 1, "usage: set NAME \"TEXT\""},
        ErrorCase{"UnknownAnswer", "answer maybe", 1, "unknown answer 'maybe'"},
        ErrorCase{"AnswerWithoutWord", "answer", 1, "answer needs a word"},
        ErrorCase{"AnswerWithExtraWord", "answer yes please", 1, "takes nothing more"},
        ErrorCase{"AnswerRowWithoutNumber", "answer row", 1, "usage: answer row N"},
        ErrorCase{"AnswerFindUnquotedValue", "answer find NMFANTFORN Acme", 1, "double quotes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

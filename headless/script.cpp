/*
 * Turns the text of an operator script into a list of commands, or raises ScriptError at the first
 * line that does not fit. Each line is split into tokens that remember whether they were quoted,
 * and its first word then picks the parser: answer and cell have their own, while the other verbs
 * share one table of argument shapes. Nothing runs here and no name is looked up on a screen, so a
 * misspelt control is noticed only when its command is executed.
 */
#include "headless/script.h"

#include <charconv>
#include <map>
#include <sstream>

namespace headless {

// The line prefix goes into what() alone, while reason_ keeps the bare message. Session::Run
// relies on this to raise an error again under a line number without printing the prefix twice.
ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message),
      line_(line),
      reason_(message) {}

std::string Answer::Word() const {
    switch (kind) {
        case Kind::Yes: return "yes";
        case Kind::No: return "no";
        case Kind::Ok: return "ok";
        case Kind::Cancel: return "cancel";
        case Kind::Close: return "close";
        case Kind::Enter: return "enter";
        case Kind::Row: return "row " + std::to_string(row);
        case Kind::Find: return "find " + field + " \"" + value + "\"";
    }
    // Reached only when kind holds a value outside the enumeration. Without a default label, a
    // compiler can warn about a new Kind that has no case.
    return {};
}

namespace {

// The quoted flag keeps "5" apart from 5 and lets an empty text exist as a token; a bare token has
// at least one character.
struct Token {
    std::string value;
    bool quoted = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits at blanks outside quotes and resolves the escapes, so that type a "x \"y\"" gives the
// three tokens type, a and x "y", the last one marked as quoted. A line of blanks gives an empty
// list.
std::vector<Token> Tokenize(const std::string& line, int lineNo) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        Token token;
        if (line[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // A backslash that ends the line has nothing to escape, so the length is
                    // tested before the next character is looked at.
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\'))
                        throw ScriptError(lineNo, "only \\\" and \\\\ are escapes in a text");
                    c = line[i++];
                }
                token.value += c;
            }
            if (!closed) throw ScriptError(lineNo, "text without its closing quote");
            // Here i is already past the closing quote. Without this test "a"b would quietly
            // become two tokens.
            if (i < line.size() && !IsBlank(line[i]))
                throw ScriptError(lineNo, "a blank must follow the closing quote");
        } else {
            while (i < line.size() && !IsBlank(line[i])) {
                if (line[i] == '"') throw ScriptError(lineNo, "a quote inside a word");
                token.value += line[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// from_chars stops at the first character it cannot use, so 12x leaves end before last and is
// refused; a number too large for int is reported through ec. A leading plus sign and a quoted
// number are refused as well. Both limits are inclusive.
int ParseNumber(const Token& token, int lineNo, const char* what, int min, int max) {
    int value = 0;
    const char* first = token.value.data();
    const char* last = first + token.value.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (token.quoted || token.value.empty() || ec != std::errc() || end != last || value < min || value > max)
        throw ScriptError(lineNo, std::string(what) + " must be a number from " + std::to_string(min) + " to " +
                                      std::to_string(max) + ", not '" + token.value + "'");
    return value;
}

// Returns a reference into the token, so the token must outlive the result; the callers pass
// elements of a list that lives until the line is parsed.
const std::string& Word(const Token& token, int lineNo, const char* what) {
    if (token.quoted || token.value.empty()) throw ScriptError(lineNo, std::string(what) + " must be a bare word");
    return token.value;
}

// Unlike a word, a text may be empty: set branch "" is valid syntax.
const std::string& Text(const Token& token, int lineNo, const char* what) {
    if (!token.quoted) throw ScriptError(lineNo, std::string(what) + " must be a text in double quotes");
    return token.value;
}

// Argument shapes: w = word (name), t = text, n = number.
struct Shape {
    Command::Verb verb;
    // One letter per argument in the order they are written, so the length is also the argument
    // count. Each letter fills one fixed member of Command, hence a letter used twice in a shape
    // would overwrite its first value.
    const char* args;
};

// answer and cell are absent because their argument count varies; ParseLine handles them before it
// searches this table.
const std::map<std::string, Shape>& Verbs() {
    using V = Command::Verb;
    static const std::map<std::string, Shape> verbs = {
        {"set", {V::Set, "wt"}},       {"open", {V::Open, ""}},     {"activate", {V::Activate, ""}},
        {"close", {V::Close, ""}},     {"unload", {V::Unload, ""}}, {"focus", {V::Focus, "w"}},
        {"type", {V::Type, "wt"}},     {"key", {V::Key, "wn"}},     {"check", {V::Check, "w"}},
        {"click", {V::Click, "w"}},    {"tab", {V::Tab, "w"}},      {"pick", {V::Pick, "t"}},
        {"show", {V::Show, "w"}},      {"dump", {V::Dump, "w"}},    {"buttons", {V::Buttons, ""}},
    };
    return verbs;
}

std::string Usage(const std::string& verb, const char* args) {
    std::string usage = verb;
    // For the verb type with the shape wt this builds: type NAME "TEXT".
    for (const char* a = args; *a; ++a)
        usage += *a == 'w' ? " NAME" : *a == 't' ? " \"TEXT\"" : " NUMBER";
    return usage;
}

// tokens[0] is the word answer itself, so the counts include it: 2 for yes, 3 for row 2, 4 for
// find with its field and value. Whether the answer suits the dialog is not known yet.
Answer ParseAnswer(const std::vector<Token>& tokens, int lineNo) {
    static const std::map<std::string, Answer::Kind> simple = {
        {"yes", Answer::Kind::Yes},       {"no", Answer::Kind::No},       {"ok", Answer::Kind::Ok},
        {"cancel", Answer::Kind::Cancel}, {"close", Answer::Kind::Close}, {"enter", Answer::Kind::Enter},
    };
    if (tokens.size() < 2) throw ScriptError(lineNo, "answer needs a word: yes, no, ok, cancel, close, enter, row N or find FIELD \"VALUE\"");
    const std::string& word = Word(tokens[1], lineNo, "the answer");
    Answer answer;
    answer.line = lineNo;
    if (auto it = simple.find(word); it != simple.end()) {
        if (tokens.size() != 2) throw ScriptError(lineNo, "answer " + word + " takes nothing more");
        answer.kind = it->second;
    } else if (word == "row") {
        if (tokens.size() != 3) throw ScriptError(lineNo, "usage: answer row N");
        answer.kind = Answer::Kind::Row;
        answer.row = ParseNumber(tokens[2], lineNo, "the row", 1, 1000000);
    } else if (word == "find") {
        if (tokens.size() != 4) throw ScriptError(lineNo, "usage: answer find FIELD \"VALUE\"");
        answer.kind = Answer::Kind::Find;
        answer.field = Word(tokens[2], lineNo, "the field");
        answer.value = Text(tokens[3], lineNo, "the value");
    } else {
        throw ScriptError(lineNo, "unknown answer '" + word + "'");
    }
    return answer;
}

// With the field alone, number keeps its default 0, which stands for the current row. A written
// row starts at 1, so cell 0 FIELD is an error and not another way to say that.
Command ParseCell(const std::vector<Token>& tokens, int lineNo) {
    Command command;
    command.verb = Command::Verb::Cell;
    if (tokens.size() == 2) {
        command.name = Word(tokens[1], lineNo, "the field");
    } else if (tokens.size() == 3) {
        command.number = ParseNumber(tokens[1], lineNo, "the row", 1, 1000000);
        command.name = Word(tokens[2], lineNo, "the field");
    } else {
        throw ScriptError(lineNo, "usage: cell ROW FIELD or cell FIELD");
    }
    return command;
}

// Needs at least one token; ParseScript makes sure of it by skipping blank lines.
Command ParseLine(const std::vector<Token>& tokens, int lineNo) {
    const std::string& verb = Word(tokens[0], lineNo, "the command");
    if (verb == "answer") {
        Command command;
        command.verb = Command::Verb::Answer;
        command.answer = ParseAnswer(tokens, lineNo);
        return command;
    }
    if (verb == "cell") return ParseCell(tokens, lineNo);

    auto it = Verbs().find(verb);
    if (it == Verbs().end()) throw ScriptError(lineNo, "unknown command '" + verb + "'");
    const Shape& shape = it->second;
    const std::string args = shape.args;
    // The extra one is the verb. An exact match here is what makes tokens[i + 1] valid in the loop
    // below.
    if (tokens.size() != args.size() + 1) throw ScriptError(lineNo, "usage: " + Usage(verb, shape.args));

    Command command;
    command.verb = shape.verb;
    for (size_t i = 0; i < args.size(); ++i) {
        const Token& token = tokens[i + 1];
        switch (args[i]) {
            case 'w': command.name = Word(token, lineNo, "the name"); break;
            case 't': command.text = Text(token, lineNo, "the text"); break;
            // 0x10FFFF is the highest Unicode code point, so the session can turn the number into
            // a char32_t without loss.
            case 'n': command.number = ParseNumber(token, lineNo, "the key code", 1, 0x10FFFF); break;
        }
    }
    return command;
}

}  // namespace

// The list is returned only after the last line has been parsed; an error on the way discards the
// commands collected so far.
std::vector<Command> ParseScript(const std::string& source) {
    std::vector<Command> commands;
    std::istringstream in(source);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline removes only the newline. In a file with CRLF line ends the carriage return
        // would otherwise stick to the last word, or follow a closing quote and be refused there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // A # starts a comment only as the first character after the blanks; further on it belongs
        // to an argument. Skipped lines still count in lineNo, so messages match the file.
        if (first == std::string::npos || line[first] == '#') continue;
        Command command = ParseLine(Tokenize(line, lineNo), lineNo);
        command.line = lineNo;
        command.answer.line = lineNo;
        commands.push_back(std::move(command));
    }
    return commands;
}

}  // namespace headless

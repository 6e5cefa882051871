#pragma once
// Operator scripts of the headless host: one command a line, parsed in full
// before anything runs, so that a script with a syntax error changes nothing.
//
//   # a comment
//   set branch "0002"
//   open
//   type medTipoMask "12345678000195"
//   answer yes
//   click sbtExcluir
//
// A text argument is in double quotes with \" and \\ as its only escapes;
// names, numbers and answer words are bare words.
#include <stdexcept>
#include <string>
#include <vector>

namespace headless {

// A script that cannot run: bad syntax, an unknown control, a dialog that
// nobody answered. Line 0 means "not tied to a line".
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message);
    int Line() const { return line_; }
    const std::string& Reason() const { return reason_; }

private:
    int line_;
    std::string reason_;
};

// The answer queued for the next modal dialog.
struct Answer {
    enum class Kind { Yes, No, Ok, Cancel, Close, Enter, Row, Find };
    Kind kind = Kind::Ok;
    int row = 0;            // Row: 1-based
    std::string field;      // Find
    std::string value;      // Find
    int line = 0;           // where it was queued

    std::string Word() const;   // "yes", "row 2", "find NRINSJURFORN \"123\"", ...
};

struct Command {
    enum class Verb {
        Set, Open, Activate, Close, Unload, Focus, Type, Key, Check, Click, Tab, Cell, Pick,
        Answer, Show, Dump, Buttons
    };
    Verb verb = Verb::Open;
    int line = 0;
    std::string name;    // control, dataset, setting key or grid field
    std::string text;    // type / pick / set value
    int number = 0;      // key code; cell row (0: the current row)
    Answer answer;       // Verb::Answer
};

std::vector<Command> ParseScript(const std::string& source);   // raises ScriptError

}  // namespace headless

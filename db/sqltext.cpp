/*
 * Both functions hand RewriteOutsideLiterals a lambda that swaps each placeholder for PostgreSQL's
 * "$n", counting from 1. One gives every question mark its own number; the other shares a number
 * between uses of a name.
 */
#include "db/sqltext.h"

#include <cctype>

#include "platform/text.h"

namespace db {
namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string NumberedPlaceholders(const std::string& sql, int* count) {
    int number = 0;
    std::string out = RewriteOutsideLiterals(sql, [&](std::string_view text, std::size_t at, std::string& to) {
        if (text[at] != '?') return std::size_t{0};
        to += "$" + std::to_string(++number);
        return std::size_t{1};
    });
    if (count) *count = number;
    return out;
}

std::string NumberNamedParameters(const std::string& sql, std::vector<std::string>& names) {
    names.clear();
    return RewriteOutsideLiterals(sql, [&](std::string_view text, std::size_t at, std::string& out) {
        if (text[at] != ':' || at + 1 >= text.size()) return std::size_t{0};
        // Both colons are taken at once. Copied singly, the second would start a parameter, and
        // "x::date" would become "x:$1".
        if (text[at + 1] == ':') {   // a cast, "value::type"
            out += "::";
            return std::size_t{2};
        }
        if (!IsNameStart(text[at + 1])) return std::size_t{0};
        std::size_t end = at + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        const std::string name(text.substr(at + 1, end - at - 1));
        // The number is the name's index in the list plus one: ":A = :b OR :a" becomes "$1 = $2 OR
        // $1" with names A, b, keeping the first spelling.
        std::size_t number = 0;
        while (number < names.size() && !plat::text::SameText(names[number], name)) ++number;
        if (number == names.size()) names.push_back(name);
        out += "$" + std::to_string(number + 1);
        return end - at;
    });
}

}  // namespace db

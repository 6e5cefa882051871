#pragma once
// SQL text as the databases take it: a walker that rewrites a statement
// outside its literals, and the placeholder numbering that PostgreSQL needs
// for the statements written with "?" (the server's) or ":NAME" (the
// client's lookups). Values never enter a text here; they stay bound.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// Rewriting an SQL text outside its literals: quoted texts and names ('...',
// "...", a doubled quote staying inside) and comments (-- to the end of the
// line, /* ... */) are copied as they stand; every other position is offered
// to the caller, which may write something in its place.
//
// `code(sql, at, out)` returns how many characters from `at` it took, having
// written to `out` what stands for them, or 0 to have the character copied.
template <typename Code>
std::string RewriteOutsideLiterals(std::string_view sql, Code&& code) {
    std::string out;
    out.reserve(sql.size() + 16);
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        const auto copyUntil = [&](std::size_t end) {
            end = std::min(end, sql.size());
            out.append(sql, i, end - i);
            i = end;
        };
        if (c == '\'' || c == '"') {
            // A doubled quote inside stays inside; the search goes on past it.
            std::size_t end = i + 1;
            for (;;) {
                end = sql.find(c, end);
                if (end == std::string_view::npos || end + 1 >= sql.size() || sql[end + 1] != c) break;
                end += 2;
            }
            copyUntil(end == std::string_view::npos ? end : end + 1);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            copyUntil(sql.find('\n', i));
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            copyUntil(end == std::string_view::npos ? end : end + 2);
        } else if (const std::size_t taken = code(sql, i, out)) {
            i += taken;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// "?" placeholders as "$1", "$2", ... in order; question marks inside quoted
// texts, quoted names and comments are left alone. `count` receives how many
// there are.
std::string NumberedPlaceholders(const std::string& sql, int* count = nullptr);

// A statement with ":NAME" parameters as PostgreSQL takes it: each becomes
// "$n", the same name (letter case ignored) the same number, numbered in
// order of first use; `names` receives them in that order. Quoted texts and
// names, comments and "::" casts are left alone.
std::string NumberNamedParameters(const std::string& sql, std::vector<std::string>& names);

}  // namespace db

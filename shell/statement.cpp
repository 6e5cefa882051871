/*
 * Works on tokens that remember their byte ranges, so text that is not changed can be copied as
 * written. Tokenize cuts the statement, Reader answers questions about tokens by index, and Folder
 * simplifies one WHERE clause with the parameter values the caller supplies. FoldSwitches uses all
 * three, SplitOrderBy only the first two. On an unclosed literal or comment, or unbalanced
 * parentheses or CASE, FoldSwitches returns its input and SplitOrderBy returns nullopt.
 */
#include "shell/statement.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace sqltext {
namespace {

enum class Kind { Word, Quoted, String, Number, Param, Punct, Open, Close };

struct Token {
    Kind kind;
    size_t begin, end;   // byte range in the statement
};

// Bytes from 0x80 up count as letters, so an accented UTF-8 name stays one token. The argument is
// unsigned because isalnum is undefined for negative values.
bool WordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// The statement's tokens without blanks and comments; nullopt for an
// unterminated literal or comment.
std::optional<std::vector<Token>> Tokenize(const std::string& sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = sql.size();
    // Moves i just past the closing quote, or leaves it alone on failure. In 'a''b' the inner pair
    // is skipped and the last quote closes; a bracketed name ends at its first ].
    auto closeQuote = [&](char quote) -> bool {   // i at the opening quote
        for (size_t j = i + 1; j < n; ++j) {
            if (sql[j] != quote) continue;
            if (quote != ']' && j + 1 < n && sql[j + 1] == quote) {   // doubled: part of the text
                ++j;
                continue;
            }
            i = j + 1;
            return true;
        }
        return false;
    };
    // The order of the tests matters: comments come before the operators - and /, and parameters
    // before words, since $ is also a word character.
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        const size_t start = i;
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string::npos) return std::nullopt;
            i = close + 2;
        } else if (c == '\'') {
            if (!closeQuote('\'')) return std::nullopt;
            tokens.push_back({Kind::String, start, i});
        } else if (c == '"' || c == '`' || c == '[') {
            if (!closeQuote(c == '[' ? ']' : static_cast<char>(c))) return std::nullopt;
            tokens.push_back({Kind::Quoted, start, i});
        } else if ((c == ':' || c == '@' || c == '$' || c == '?') && i + 1 < n &&
                   WordChar(static_cast<unsigned char>(sql[i + 1]))) {
            ++i;
            while (i < n && WordChar(static_cast<unsigned char>(sql[i]))) ++i;
            tokens.push_back({Kind::Param, start, i});
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            // A sign is taken only right after e or E: 1.5e-3 is one token, 1-3 is three.
            while (i < n) {
                const unsigned char d = static_cast<unsigned char>(sql[i]);
                if ((d == '+' || d == '-') && (sql[i - 1] == 'e' || sql[i - 1] == 'E')) ++i;
                else if (WordChar(d) || d == '.') ++i;
                else break;
            }
            tokens.push_back({Kind::Number, start, i});
        } else if (WordChar(c)) {
            while (i < n && WordChar(static_cast<unsigned char>(sql[i]))) ++i;
            tokens.push_back({Kind::Word, start, i});
        } else if (c == '(' || c == ')') {
            ++i;
            tokens.push_back({c == '(' ? Kind::Open : Kind::Close, start, i});
        } else {
            // Two-character operators stay whole, so the = in >= is not taken for an equality. On
            // the last byte of the text compare sees one character and matches none.
            static const char* const pairs[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>", "->"};
            i += 1;
            for (const char* pair : pairs)
                if (sql.compare(start, 2, pair) == 0) i = start + 2;
            tokens.push_back({Kind::Punct, start, i});
        }
    }
    return tokens;
}

// Holds references only, so the statement and its tokens must outlive it. Is and IsPunct answer
// false past the last token, which allows looking ahead; Text and KindOf need a valid index.
class Reader {
public:
    Reader(const std::string& sql, const std::vector<Token>& tokens) : sql_(sql), t_(tokens) {}

    std::string Text(size_t b, size_t e) const { return sql_.substr(t_[b].begin, t_[e - 1].end - t_[b].begin); }
    std::string Text(size_t i) const { return Text(i, i + 1); }
    bool Is(size_t i, const char* word) const {
        return i < t_.size() && t_[i].kind == Kind::Word && plat::text::SameText(Text(i), word);
    }
    bool IsPunct(size_t i, const char* punct) const {
        return i < t_.size() && t_[i].kind == Kind::Punct && Text(i) == punct;
    }
    Kind KindOf(size_t i) const { return t_[i].kind; }
    size_t Size() const { return t_.size(); }

    // Calls fn(i) for every token of [b, e) that stands outside parentheses
    // and CASE expressions; fn returns false to stop.
    template <typename Fn>
    bool ForTopLevel(size_t b, size_t e, Fn fn) const {
        // Parentheses, and the CASE and END words that pair up, are not passed to fn. The result
        // is true when fn stopped the walk or all that was opened got closed, and false for a
        // stray closing parenthesis or something left open.
        int depth = 0, cases = 0;
        for (size_t i = b; i < e; ++i) {
            if (t_[i].kind == Kind::Open) ++depth;
            else if (t_[i].kind == Kind::Close) {
                if (--depth < 0) return false;
            } else if (depth == 0 && Is(i, "CASE")) ++cases;
            else if (depth == 0 && Is(i, "END") && cases > 0) --cases;
            else if (depth == 0 && cases == 0 && !fn(i)) return true;
        }
        return depth == 0 && cases == 0;
    }

private:
    const std::string& sql_;
    const std::vector<Token>& t_;
};

std::string Unquote(const std::string& text) {
    if (text.size() < 2) return text;
    const char open = text.front();
    const char close = open == '[' ? ']' : open;
    if (open != '\'' && open != '"' && open != '`' && open != '[') return text;
    std::string out;
    // Leaves out the outer quotes and halves doubled ones: 'O''Brien' gives O'Brien.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == close && close != ']' && i + 2 < text.size() && text[i + 1] == close) ++i;
    }
    return out;
}

struct Folded {
    std::optional<bool> constant;   // set when the truth is known
    std::string text;
};

// Folds the boolean structure of a WHERE clause: OR of ANDs of NOTs of
// leaves, where a leaf in parentheses is a group again.
class Folder {
public:
    Folder(const Reader& r, const ParamValue& valueOf) : r_(r), valueOf_(valueOf) {}

    // Counts the comparisons replaced by their truth. Once failed is set, the result is
    // meaningless and the clause must stay as written.
    int folded = 0;
    bool failed = false;

    Folded Or(size_t b, size_t e) { return Chain(b, e, "OR", true); }

private:
    // Operands of [b, e) split at top-level `word`; for AND, the AND of a
    // BETWEEN belongs to it.
    std::vector<std::pair<size_t, size_t>> Split(size_t b, size_t e, const char* word) {
        // In X BETWEEN 1 AND 2 AND Y = 3 the first AND only clears the flag; the second one
        // splits, giving two operands.
        std::vector<std::pair<size_t, size_t>> parts;
        size_t start = b;
        bool between = false;
        const bool ok = r_.ForTopLevel(b, e, [&](size_t i) {
            if (r_.Is(i, "BETWEEN")) between = true;
            if (!r_.Is(i, word)) return true;
            if (between && std::string(word) == "AND") {
                between = false;
                return true;
            }
            parts.emplace_back(start, i);
            start = i + 1;
            return true;
        });
        if (!ok) failed = true;
        parts.emplace_back(start, e);
        for (const auto& [pb, pe] : parts)
            if (pb >= pe) failed = true;
        return parts;
    }

    // An OR chain (absorbing true) or an AND chain (absorbing false).
    Folded Chain(size_t b, size_t e, const char* word, bool absorbing) {
        // With T given as F, :T = 'T' OR A = 1 drops its false first part and leaves A = 1. With T
        // given as T, the first part is true, decides the whole OR, and the rest is not read.
        std::vector<std::string> kept;
        for (const auto& [pb, pe] : Split(b, e, word)) {
            if (failed) return {};
            const Folded part = absorbing ? Chain(pb, pe, "AND", false) : Not(pb, pe);
            // An unset constant equals neither true nor false, so an unknown part goes on to be
            // kept.
            if (part.constant == absorbing) return {absorbing, ""};
            if (!part.constant) kept.push_back(part.text);
        }
        if (kept.empty()) return {!absorbing, ""};
        std::string text = kept.front();
        // Needs no added parentheses: AND binds tighter than OR, and a group brings its own.
        for (size_t i = 1; i < kept.size(); ++i) text += std::string(" ") + word + " " + kept[i];
        return {std::nullopt, text};
    }

    Folded Not(size_t b, size_t e) {
        if (r_.Is(b, "NOT") && e - b > 1) {
            const Folded inner = Not(b + 1, e);
            if (inner.constant) return {!*inner.constant, ""};
            return {std::nullopt, "NOT " + inner.text};
        }
        return Leaf(b, e);
    }

    Folded Leaf(size_t b, size_t e) {
        if (r_.KindOf(b) == Kind::Open && r_.KindOf(e - 1) == Kind::Close && Encloses(b, e)) {
            // A subquery is no boolean group and stays as written. The scan goes past the first
            // token, so a query that begins with WITH is recognised by its later SELECT.
            bool query = false;
            r_.ForTopLevel(b + 1, e - 1, [&](size_t i) {
                query = r_.Is(i, "SELECT") || r_.Is(i, "VALUES");
                return !query;
            });
            if (!query) {
                const Folded inner = Or(b + 1, e - 1);
                if (inner.constant || failed) return inner;
                return {std::nullopt, "(" + inner.text + ")"};
            }
        }
        // Exactly three tokens, so a comparison with more to it, such as a COLLATE, is left alone.
        // The match is exact: a value of t makes = 'T' false.
        if (e - b == 3 && (r_.IsPunct(b + 1, "=") || r_.IsPunct(b + 1, "=="))) {
            for (const auto& [param, literal] : {std::pair{b, b + 2}, std::pair{b + 2, b}}) {
                if (r_.KindOf(param) != Kind::Param || r_.KindOf(literal) != Kind::String) continue;
                const std::string name = r_.Text(param).substr(1);
                const std::string* value = valueOf_(name);
                if (!value) break;
                ++folded;
                return {*value == Unquote(r_.Text(literal)), ""};
            }
        }
        return {std::nullopt, r_.Text(b, e)};
    }

    // The parenthesis at b closes at e - 1 (not earlier).
    bool Encloses(size_t b, size_t e) const {
        // In (A) = (B) the depth is back to 0 at the third token, not the last, so the outer
        // parentheses do not form one group.
        int depth = 0;
        for (size_t i = b; i < e; ++i) {
            if (r_.KindOf(i) == Kind::Open) ++depth;
            else if (r_.KindOf(i) == Kind::Close && --depth == 0) return i == e - 1;
        }
        return false;
    }

    const Reader& r_;
    const ParamValue& valueOf_;
};

bool EndsClause(const Reader& r, size_t i) {
    for (const char* word : {"GROUP", "ORDER", "LIMIT", "HAVING", "WINDOW", "UNION", "EXCEPT", "INTERSECT"})
        if (r.Is(i, word)) return true;
    return r.IsPunct(i, ";");
}

}  // namespace

std::string FoldSwitches(const std::string& sql, const ParamValue& valueOf) {
    const auto tokens = Tokenize(sql);
    if (!tokens) return sql;
    const Reader r(sql, *tokens);

    struct Clause {
        size_t where, end;
    };
    std::vector<Clause> clauses;
    constexpr size_t kNone = SIZE_MAX;
    size_t open = kNone;   // the WHERE of the clause being read
    const bool balanced = r.ForTopLevel(0, r.Size(), [&](size_t i) {
        // Ending the open clause first lets the selects of a UNION each give their own clause. A
        // WHERE inside a subquery is not at top level and is not collected.
        if (open != kNone && EndsClause(r, i)) {
            clauses.push_back({open, i});
            open = kNone;
        }
        if (r.Is(i, "WHERE")) open = i;
        return true;
    });
    if (!balanced) return sql;
    if (open != kNone) clauses.push_back({open, r.Size()});

    std::string out;
    size_t copied = 0;   // bytes of sql already in out
    int folded = 0;
    // Clauses come in text order: the bytes up to each WHERE are copied, then its new form. A
    // skipped clause leaves copied where it was, so the next copy carries it over unchanged.
    for (const Clause& c : clauses) {
        if (c.end <= c.where + 1) continue;
        Folder folder(r, valueOf);
        const Folded result = folder.Or(c.where + 1, c.end);
        if (folder.failed || folder.folded == 0) continue;
        folded += folder.folded;
        const size_t from = (*tokens)[c.where].begin;
        const size_t to = (*tokens)[c.end - 1].end;
        out += sql.substr(copied, from - copied);
        const std::string where = r.Text(c.where);   // as spelt
        // A clause known to be false becomes WHERE 0, which no row passes.
        if (!result.constant) out += where + " " + result.text;
        else if (!*result.constant) out += where + " 0";
        else out = plat::text::TrimRight(out);   // always true: no WHERE at all
        copied = to;
    }
    if (folded == 0) return sql;
    out += sql.substr(copied);
    return out;
}

std::optional<Ordered> SplitOrderBy(const std::string& sql) {
    const auto tokens = Tokenize(sql);
    if (!tokens) return std::nullopt;
    const Reader r(sql, *tokens);
    // Keeps the last top-level ORDER BY; one inside OVER (...) stands in parentheses and is not
    // seen.
    std::optional<size_t> order;
    if (!r.ForTopLevel(0, r.Size(), [&](size_t i) {
            if (r.Is(i, "ORDER") && r.Is(i + 1, "BY")) order = i;
            return true;
        }) ||
        !order)
        return std::nullopt;

    // For ORDER BY T.NAME ASC; i steps over T, the point and NAME, then ASC and the semicolon, and
    // column ends as NAME.
    size_t i = *order + 2;
    auto name = [&](size_t at) {
        return at < r.Size() && (r.KindOf(at) == Kind::Word || r.KindOf(at) == Kind::Quoted);
    };
    if (!name(i)) return std::nullopt;
    std::string column = Unquote(r.Text(i++));
    if (r.IsPunct(i, ".")) {
        if (!name(i + 1)) return std::nullopt;
        column = Unquote(r.Text(i + 1));
        i += 2;
    }
    if (r.Is(i, "ASC")) ++i;
    if (r.IsPunct(i, ";")) ++i;
    // Leftover tokens, such as DESC, a second column, LIMIT or the parenthesis of a function call,
    // mean that this is not a plain single-column order.
    if (i != r.Size()) return std::nullopt;
    return Ordered{plat::text::TrimRight(sql.substr(0, (*tokens)[*order].begin)), column};
}

}  // namespace sqltext

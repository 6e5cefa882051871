#include "platform/text.h"

#include <algorithm>
#include <array>

namespace plat::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; advances `pos`. Malformed input
// (bad lead byte, truncated or overlong sequence, surrogate) gives U+FFFD
// and consumes one byte so that decoding always moves on.
char32_t DecodeOne(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + extra >= s.size()) {  // truncated sequence
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Byte offset of the character with index `chars` (or the end).
size_t ByteOffset(std::string_view s, size_t chars) {
    size_t pos = 0;
    while (chars > 0 && pos < s.size()) {
        DecodeOne(s, pos);
        --chars;
    }
    return pos;
}

bool IsBlank(char32_t ch) { return ch <= 0x20; }

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::u32string ToU32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) out += DecodeOne(utf8, pos);
    return out;
}

std::string FromU32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t ch : text) AppendUtf8(out, ch);
    return out;
}

std::string FromChar(char32_t ch) {
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

size_t Length(std::string_view utf8) {
    size_t pos = 0, count = 0;
    while (pos < utf8.size()) {
        DecodeOne(utf8, pos);
        ++count;
    }
    return count;
}

std::string Left(std::string_view utf8, size_t chars) {
    return std::string(utf8.substr(0, ByteOffset(utf8, chars)));
}

std::string Mid(std::string_view utf8, size_t start, size_t chars) {
    const size_t from = ByteOffset(utf8, start);
    const std::string_view rest = utf8.substr(from);
    return std::string(rest.substr(0, ByteOffset(rest, chars)));
}

char32_t UpperChar(char32_t ch) {
    if (ch >= U'a' && ch <= U'z') return ch - 0x20;
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
    if (ch == 0xFF) return 0x178;  // ÿ -> Ÿ
    return ch;                     // ß has no single-letter upper case
}

char32_t LowerChar(char32_t ch) {
    if (ch >= U'A' && ch <= U'Z') return ch + 0x20;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return ch + 0x20;
    if (ch == 0x178) return 0xFF;
    return ch;
}

std::string Upper(std::string_view utf8) {
    std::u32string s = ToU32(utf8);
    for (char32_t& ch : s) ch = UpperChar(ch);
    return FromU32(s);
}

std::string Lower(std::string_view utf8) {
    // Logins and names are mostly ASCII, which folds byte by byte: only a
    // text with a byte of 0x80 or above is decoded character by character.
    if (IsAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        return out;
    }
    std::u32string s = ToU32(utf8);
    for (char32_t& ch : s) ch = LowerChar(ch);
    return FromU32(s);
}

bool StartsWithFolded(std::string_view utf8, std::string_view foldedPrefix) {
    return Lower(utf8).compare(0, foldedPrefix.size(), foldedPrefix) == 0;
}

bool SameText(std::string_view a, std::string_view b) {
    // Field, parameter and component names are ASCII: compared in place, in
    // one pass that stops at the first difference, since they are compared
    // very often (and logins in a search through every row). A non-ASCII
    // byte before the first difference sends both through the full mapping.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c; };
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80) return Lower(a) == Lower(b);
        // Everything before is ASCII and equal when folded: an ASCII letter
        // or sign folds only to ASCII, so a difference here is a difference.
        if (fold(x) != fold(y)) return false;
    }
    if (a.size() == b.size()) return true;
    const std::string_view rest = a.size() > b.size() ? a.substr(common) : b.substr(common);
    for (char c : rest)
        if (static_cast<unsigned char>(c) >= 0x80) return Lower(a) == Lower(b);
    return false;
}

std::string Trim(std::string_view utf8) {
    // Blanks and control characters are single bytes, so byte trimming is safe.
    size_t begin = 0, end = utf8.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(utf8[begin]))) ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(utf8[end - 1]))) --end;
    return std::string(utf8.substr(begin, end - begin));
}

std::string TrimRight(std::string_view utf8) {
    size_t end = utf8.size();
    while (end > 0 && IsBlank(static_cast<unsigned char>(utf8[end - 1]))) --end;
    return std::string(utf8.substr(0, end));
}

std::optional<std::string> ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t ch : ToU32(utf8)) {
        if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
            out += static_cast<char>(ch);
            continue;
        }
        bool found = false;
        for (size_t i = 0; i < kCp1252High.size(); ++i) {
            if (kCp1252High[i] != 0 && kCp1252High[i] == ch) {
                out += static_cast<char>(0x80 + i);
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return out;
}

std::string FromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        char32_t ch = b;
        if (b >= 0x80 && b <= 0x9F) ch = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : kReplacement;
        AppendUtf8(out, ch);
    }
    return out;
}

}  // namespace plat::text

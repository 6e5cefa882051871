#pragma once
// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above
// U+10FFFF. The wire refuses any other text, in both directions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wire {

namespace utf8_detail {

constexpr std::uint64_t kEach(unsigned char byte) { return 0x0101010101010101ull * byte; }

// Any byte of the word below 0x20, or equal to '"' or '\\': the bytes JSON
// must escape (exact for words with no byte above 0x7F).
inline bool NeedsEscape(std::uint64_t word) {
    const auto hasZero = [](std::uint64_t v) { return ((v - kEach(1)) & ~v & kEach(0x80)) != 0; };
    return ((word - kEach(0x20)) & ~word & kEach(0x80)) != 0 || hasZero(word ^ kEach('"')) ||
           hasZero(word ^ kEach('\\'));
}

// Length of the well-formed sequence that starts at s[i] (a byte above
// 0x7F), or 0.
inline std::size_t SequenceLength(const unsigned char* s, std::size_t i, std::size_t n) {
    const auto tail = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < n && s[at] >= low && s[at] <= high;
    };
    const unsigned char c = s[i];
    if (c >= 0xC2 && c <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;    // overlong
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;   // surrogates
        return tail(i + 1, low, high) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;    // overlong
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;   // above U+10FFFF
        return tail(i + 1, low, high) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace utf8_detail

enum class TextForm { Invalid, Plain, NeedsEscape };

// Whether the text is UTF-8 and whether JSON needs any escape in it, in one
// pass, eight ASCII bytes at a time.
inline TextForm ClassifyText(std::string_view text) {
    using namespace utf8_detail;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    bool escape = false;
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & kEach(0x80)) == 0) {
                escape = escape || NeedsEscape(word);
                i += 8;
                continue;
            }
        }
        if (s[i] < 0x80) {
            escape = escape || s[i] < 0x20 || s[i] == '"' || s[i] == '\\';
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(s, i, n);
        if (length == 0) return TextForm::Invalid;
        i += length;
    }
    return escape ? TextForm::NeedsEscape : TextForm::Plain;
}

inline bool IsValidUtf8(std::string_view text) { return ClassifyText(text) != TextForm::Invalid; }

}  // namespace wire

/*
 * Parses an edit mask into a list of positions and uses it to turn values into display text and
 * back. The constructor strips the option sections from the end, then reads the body into literals
 * and input positions. For display, FillSlots spreads a value over the input positions and Compose
 * merges these slots with the literals; ValueOf goes the other way. Slots are counted over input
 * positions only, while positions_ and caseModes_ also count literals, so the two kinds of index
 * must not be mixed.
 */
#include "platform/mask.h"

#include <algorithm>

#include "platform/text.h"

namespace plat {

namespace {

bool IsDigit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }

// Letters of the client's character set: ASCII and the Latin-1 letters.
bool IsLetter(char32_t ch) {
    if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z')) return true;
    return ch >= 0xC0 && ch <= 0xFF && ch != 0xD7 && ch != 0xF7;
}

bool IsInputClass(char32_t ch) {
    switch (ch) {
        case U'0': case U'9': case U'#':
        case U'L': case U'l': case U'A': case U'a': case U'C': case U'c':
            return true;
        default:
            return false;
    }
}

bool IsRequiredClass(char32_t ch) { return ch == U'0' || ch == U'L' || ch == U'A' || ch == U'C'; }

// Index of the last ';' at or before `end` that is not escaped by a
// backslash; npos when there is none.
size_t LastSeparator(const std::u32string& s, size_t end) {
    // The test decrements i before the body runs, so the unsigned index reaches 0 without
    // wrapping.
    for (size_t i = std::min(end + 1, s.size()); i-- > 0;) {
        if (s[i] == U';' && (i == 0 || s[i - 1] != U'\\')) return i;
    }
    return std::u32string::npos;
}

}  // namespace

MaskSpec::MaskSpec(std::string_view mask) {
    std::u32string all = text::ToU32(mask);
    // The sections are read from the end: ";X;c" gives the save flag and the
    // blank, a lone ";X" the save flag only.
    std::u32string body = all;
    const size_t last = all.empty() ? std::u32string::npos : LastSeparator(all, all.size() - 1);
    if (last != std::u32string::npos) {
        const size_t before = last > 0 ? LastSeparator(all, last - 1) : std::u32string::npos;
        // Two separators count as option sections only with exactly one character between them.
        // "00/00;0;_" gives body "00/00", literals not saved and blank "_". In "00;00;0" the
        // distance is three, so only the last section is cut off and the first ";" stays in the
        // body as a literal.
        if (before != std::u32string::npos && last - before == 2) {
            saveLiterals_ = all[before + 1] != U'0';
            if (last + 1 < all.size()) blank_ = all[last + 1];
            body = all.substr(0, before);
        } else {
            if (last + 1 < all.size()) saveLiterals_ = all[last + 1] != U'0';
            body = all.substr(0, last);
        }
    }

    char caseMode = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char32_t ch = body[i];
        if (ch == U'\\') {
            if (i + 1 < body.size()) {
                // An escaped character is stored as a literal even if it is a mask character, and
                // its case mode is pushed too, to keep both vectors the same length.
                positions_.push_back({true, body[++i], false});
                caseModes_.push_back(caseMode);
            }
            continue;
        }
        // The pair "<>" must be tested before the single switches; otherwise it would read as
        // lower case followed by upper case instead of ending the case mode.
        if (ch == U'<' && i + 1 < body.size() && body[i + 1] == U'>') {
            caseMode = 0;
            ++i;
            continue;
        }
        if (ch == U'>' || ch == U'<') {
            caseMode = static_cast<char>(ch);
            continue;
        }
        if (ch == U'!') {
            // The flag applies to the whole mask, wherever the character stands in it.
            rightJustify_ = true;
            continue;
        }
        if (IsInputClass(ch)) {
            positions_.push_back({false, ch, IsRequiredClass(ch)});
        } else {
            // Any other character, the separators ':' and '/' included, stands
            // for itself.
            positions_.push_back({true, ch, false});
        }
        caseModes_.push_back(caseMode);
    }
}

size_t MaskSpec::InputCount() const {
    return static_cast<size_t>(std::count_if(positions_.begin(), positions_.end(),
                                             [](const Position& p) { return !p.literal; }));
}

bool MaskSpec::IsLiteralChar(char32_t ch) const {
    return std::any_of(positions_.begin(), positions_.end(),
                       [ch](const Position& p) { return p.literal && p.ch == ch; });
}

bool MaskSpec::Accepts(const Position& p, char32_t ch) const {
    // Control characters are refused first, because the C and c classes accept whatever is left.
    if (p.literal || ch < 32) return false;
    switch (p.ch) {
        case U'0': case U'9': return IsDigit(ch);
        case U'#': return IsDigit(ch) || ch == U'+' || ch == U'-';
        case U'L': case U'l': return IsLetter(ch);
        case U'A': case U'a': return IsLetter(ch) || IsDigit(ch);
        case U'C': case U'c': return true;
        default: return false;
    }
}

char32_t MaskSpec::ConvertCase(size_t index, char32_t ch) const {
    size_t input = 0;
    for (size_t i = 0; i < positions_.size(); ++i) {
        if (positions_[i].literal) continue;
        // Literals do not advance the count: in "00/>L" index 2 is the L, although it is position
        // 3. An index past the last input position returns the character unchanged.
        if (input++ == index) {
            if (caseModes_[i] == '>') return text::UpperChar(ch);
            if (caseModes_[i] == '<') return text::LowerChar(ch);
            return ch;
        }
    }
    return ch;
}

std::u32string MaskSpec::FillSlots(std::string_view value) const {
    const std::u32string chars = text::ToU32(value);
    const size_t inputs = InputCount();
    std::u32string slots(inputs, 0);
    // A space is stored as 0, so a blank typed in the value and a slot never filled look the same
    // to Compose.
    const auto put = [&](size_t slot, char32_t ch) { slots[slot] = ch == U' ' ? 0 : ch; };

    if (!saveLiterals_) {
        // The value's characters go into the input positions one by one; the
        // mask's literals are skipped, what does not fit is dropped.
        const size_t n = std::min(inputs, chars.size());
        for (size_t k = 0; k < n; ++k) {
            // Right-justified values are copied from their end: "12" in four slots leaves the
            // first two blank, and a value that is too long loses its leading characters instead
            // of its trailing ones.
            if (rightJustify_)
                put(inputs - 1 - k, chars[chars.size() - 1 - k]);
            else
                put(k, chars[k]);
        }
        return slots;
    }

    // Literals are part of the value: the value is split at them and each
    // piece fills the run of input positions before the matching literal.
    size_t pos = 0, vi = 0, slot = 0;
    // With mask "00/00/0000" the value "1/2/2024" splits into "1", "2" and "2024"; the first two
    // pieces each leave one slot of their run blank.
    while (pos < positions_.size()) {
        if (positions_[pos].literal) {
            if (vi < chars.size() && chars[vi] == positions_[pos].ch) ++vi;
            ++pos;
            continue;
        }
        size_t runEnd = pos;
        while (runEnd < positions_.size() && !positions_[runEnd].literal) ++runEnd;
        const size_t runLength = runEnd - pos;
        size_t pieceEnd = chars.size();
        if (runEnd < positions_.size()) {
            const size_t found = chars.find(positions_[runEnd].ch, vi);
            // A missing literal sends the rest of the value into this run.
            if (found != std::u32string::npos) pieceEnd = found;
        }
        const size_t pieceLength = pieceEnd - vi;
        const size_t n = std::min(runLength, pieceLength);
        for (size_t k = 0; k < n; ++k) {
            if (rightJustify_)
                put(slot + runLength - 1 - k, chars[pieceEnd - 1 - k]);
            else
                put(slot + k, chars[vi + k]);
        }
        // Jumps to the end of the piece, past characters that did not fit, so the literal is the
        // next character to match. After a missing literal this is the end of the value, and later
        // runs stay blank.
        vi = pieceEnd;
        slot += runLength;
        pos = runEnd;
    }
    return slots;
}

std::string MaskSpec::Compose(const std::u32string& slots, bool blanksAsSpaces) const {
    std::u32string out;
    out.reserve(positions_.size());
    size_t slot = 0;
    for (const Position& p : positions_) {
        if (p.literal) {
            out += p.ch;
            continue;
        }
        // A slot string shorter than the number of input positions is allowed; the missing slots
        // count as blank.
        const char32_t ch = slot < slots.size() ? slots[slot] : 0;
        ++slot;
        out += ch != 0 ? ch : (blanksAsSpaces ? U' ' : blank_);
    }
    return text::FromU32(out);
}

std::string MaskSpec::Format(std::string_view value) const {
    // Without positions Compose would return an empty text, so an empty mask passes the value
    // through.
    if (Empty()) return std::string(value);
    return Compose(FillSlots(value), true);
}

std::string MaskSpec::ValueOf(std::string_view displayText) const {
    if (Empty()) return std::string(displayText);
    const std::u32string shown = text::ToU32(displayText);
    std::u32string value;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Characters are matched to the mask by index, so the display text must have its literals
        // in place. Text beyond the last position is treated as input.
        const bool literal = i < positions_.size() && positions_[i].literal;
        if (literal && !saveLiterals_) continue;
        const char32_t ch = shown[i];
        // Only input positions are translated; a literal that happens to equal the blank character
        // is kept.
        value += (!literal && ch == blank_) ? U' ' : ch;
    }
    if (saveLiterals_) return text::FromU32(value);
    // Inner spaces survive because they hold a slot's place: with "00/00;0;_" the text "1_/3_"
    // gives "1 3", which FillSlots puts back into the same slots. Leading spaces go only when
    // right-justified, where filling from the end restores them.
    const size_t last = value.find_last_not_of(U' ');
    value.erase(last == std::u32string::npos ? 0 : last + 1);
    if (rightJustify_) {
        const size_t first = value.find_first_not_of(U' ');
        value.erase(0, first == std::u32string::npos ? value.size() : first);
    }
    return text::FromU32(value);
}

std::string FormatMaskText(std::string_view editMask, std::string_view value) {
    return MaskSpec(editMask).Format(value);
}

}  // namespace plat

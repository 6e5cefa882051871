#pragma once
// Edit masks in the class library's syntax: "mask;save-literals;blank".
// Mask characters: 0 digit required, 9 digit optional, # digit or sign,
// L/l letter, A/a alphanumeric, C/c any character (upper case: required),
// > < case switches, ! right-justify, \ next character literal; anything
// else is a one-position literal. The save field "0" means literals are not
// part of the value; the blank defaults to "_".
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class MaskSpec {
public:
    struct Position {
        bool literal = false;
        char32_t ch = 0;      // the literal, or the mask class character
        bool required = false;
    };

    MaskSpec() = default;
    explicit MaskSpec(std::string_view mask);

    bool Empty() const { return positions_.empty(); }
    const std::vector<Position>& Positions() const { return positions_; }
    bool SaveLiterals() const { return saveLiterals_; }
    char32_t Blank() const { return blank_; }
    bool RightJustify() const { return rightJustify_; }
    size_t InputCount() const;
    bool IsLiteralChar(char32_t ch) const;  // ch appears as a literal of the mask
    // Whether ch is accepted by the class of an input position (case switches applied by Convert).
    bool Accepts(const Position& p, char32_t ch) const;

    // The character that goes into input position `index` (0-based, counting
    // input positions only) once the mask's case switch is applied.
    char32_t ConvertCase(size_t index, char32_t ch) const;

    // A value spread over the input positions as FormatMaskText does it: one
    // character per input position, 0 for a blank.
    std::u32string FillSlots(std::string_view value) const;
    // The text of filled input positions with the literals in place; empty
    // positions show as the blank, or as spaces when blanksAsSpaces.
    std::string Compose(const std::u32string& slots, bool blanksAsSpaces) const;

    // The display text of a value, as FormatMaskText gives it.
    std::string Format(std::string_view value) const;
    // The value of a display text: without literals when they are not saved
    // (blanks become spaces, trailing spaces trimmed); the whole text otherwise.
    std::string ValueOf(std::string_view displayText) const;

private:
    std::vector<Position> positions_;
    std::vector<char> caseModes_;  // per position: '>' upper, '<' lower, 0 none
    bool saveLiterals_ = true;
    char32_t blank_ = U'_';
    bool rightJustify_ = false;
};

// With literals not saved: the value's characters fill the input positions
// left to right, skipping literals; what does not fit is dropped, the rest
// stays blank, and blanks finally show as spaces. With literals saved: the
// value is split at its literals and each piece fills its slot.
std::string FormatMaskText(std::string_view editMask, std::string_view value);

}  // namespace plat

#pragma once
// A number read from its JSON text to the last bit, as nlohmann's parser
// read it: an integer that fits 64 bits (signed when negative) stays one,
// any other number is a double; too small for a double is zero, too large
// is refused. The JSON source hands numbers over as text and reads them
// here, since the conversion of rapidjson 1.1 (even with
// kParseFullPrecisionFlag) reads 0.0e-30 as 1.2e-240.
#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

#include "wire/reader/scalar.h"

namespace wire::reader::parts {

// nullopt for a text that is no number, and for one out of range (with
// outOfRange set).
inline std::optional<Scalar> ReadNumber(std::string_view text, bool& outOfRange) {
    outOfRange = false;
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            std::int64_t value;
            if (const auto [at, error] = std::from_chars(begin, end, value); error == std::errc() && at == end)
                return Scalar::OfInt(value);
        } else {
            std::uint64_t value;
            if (const auto [at, error] = std::from_chars(begin, end, value); error == std::errc() && at == end)
                return Scalar::OfUint(value);
        }
    }
    double value;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && at == end) return Scalar::OfDouble(value);
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // Out of range either way: the power of ten of its first digit tells which.
    const std::size_t e = text.find_first_of("eE");
    const std::string_view digits = text.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        const char* from = begin + e + 1 + (text[e + 1] == '+');
        if (std::from_chars(from, end, exponent).ec != std::errc()) exponent = *from == '-' ? LONG_MIN / 2 : LONG_MAX / 2;
    }
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_not_of("-0.");
    const long power = static_cast<long>(point) - static_cast<long>(first) - (first < point ? 1 : 0) + exponent;
    if (power >= 0) {
        outOfRange = true;
        return std::nullopt;
    }
    return Scalar::OfDouble(text.front() == '-' ? -0.0 : 0.0);
}

}  // namespace wire::reader::parts

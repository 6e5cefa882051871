/*
 * Converts between doubles and the text an operator types or reads, using one shared decimal
 * separator. Parsing rewrites the text into the dot form that std::from_chars reads; both public
 * parsers take that path, one returning false on failure and the other throwing. Writing finds a
 * short scientific form, splits it into digits and exponent, then lays these out around the
 * separator. The separator is read again on each conversion, so changing the settings affects the
 * next call.
 */
#include "platform/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "platform/text.h"

namespace plat {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

namespace {

// Accepts: [sign] digits [separator digits], at least one digit, blanks
// around. No exponent and no thousands separator, as the operator types it.
bool ParseNumber(std::string_view text, double& value) {
    const std::string trimmed = text::Trim(text);
    const char separator = FormatSettings().DecimalSeparator;
    std::string canonical;
    canonical.reserve(trimmed.size());
    size_t i = 0;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
        if (trimmed[i] == '-') canonical += '-';
        ++i;
    }
    bool digits = false, seenSeparator = false;
    for (; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            canonical += c;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
            canonical += '.';
        } else {
            return false;
        }
    }
    // Rejects empty text, a lone sign and a lone separator, which also keeps back() and front()
    // below off an empty string.
    if (!digits) return false;
    if (canonical.back() == '.') canonical.pop_back();        // "1," reads as 1
    if (canonical.front() == '.') canonical.insert(0, "0");   // ",5" reads as 0.5
    // With a minus sign the dot sits at index 1: "-,5" became "-.5" and now turns into "-0.5".
    if (canonical.rfind("-.", 0) == 0) canonical.insert(1, "0");
    double parsed = 0;
    const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), parsed);
    // A number beyond the range of double is refused here like malformed text; value is written
    // only on success.
    if (ec != std::errc() || end != canonical.data() + canonical.size()) return false;
    value = parsed;
    return true;
}

// Text of `value` in scientific form with `precision` significant digits,
// independent of the process locale.
std::string Scientific(double value, int precision) {
    char buf[64];
    // Scientific precision counts the digits after the dot, hence the minus one. to_chars writes
    // no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    return std::string(buf, result.ptr);
}

// Significant digits (no dot, trailing zeros dropped) and decimal exponent.
void Decompose(const std::string& scientific, std::string& digits, int& exponent) {
    // "1.25e+01" gives digits "125" and exponent 1.
    const size_t e = scientific.find('e');
    digits.clear();
    for (size_t i = 0; i < e; ++i)
        if (scientific[i] >= '0' && scientific[i] <= '9') digits += scientific[i];
    exponent = std::atoi(scientific.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& value) { return ParseNumber(text, value); }

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!ParseNumber(text, value))
        throw EConvertError("'" + std::string(text) + "' não é um valor numérico válido");
    return value;
}

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";  // also -0

    const bool negative = value < 0;
    const double magnitude = std::fabs(value);

    // The fewest digits (up to 15) that read back as the same number.
    std::string digits;
    int exponent = 0;
    // 12.5 fails to read back with one or two digits and matches with three. The fifteenth try is
    // accepted even without an exact match, so digits is never left empty.
    for (int precision = 1; precision <= 15; ++precision) {
        const std::string text = Scientific(magnitude, precision);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        if (back == magnitude || precision == 15) {
            Decompose(text, digits, exponent);
            break;
        }
    }

    const char separator = FormatSettings().DecimalSeparator;
    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -5) {
        // Very large or very small: mantissa and exponent, e.g. "1,5E-7".
        out += digits[0];
        if (digits.size() > 1) {
            out += separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    // 0.0125 has digits "125" and exponent -2, so one zero follows the separator: "0,0125".
    if (exponent < 0) {
        out += '0';
        out += separator;
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    // 100 has digits "1" and exponent 2, so two zeros are appended; 12.5 has "125" and exponent 1,
    // so the separator goes after two digits.
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
    } else {
        out += digits.substr(0, intDigits);
        out += separator;
        out += digits.substr(intDigits);
    }
    return out;
}

}  // namespace plat

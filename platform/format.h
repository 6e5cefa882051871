#pragma once
// Number conversions with the client's number format (the comma as decimal
// separator unless the settings say otherwise).
#include <string>
#include <string_view>

namespace plat {

struct TFormatSettings {
    char DecimalSeparator = ',';
};

TFormatSettings& FormatSettings();

// Raises EConvertError ("'abc' não é um valor numérico válido") for a text that is no number.
// Leading/trailing blanks are allowed; a thousands separator is not.
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);
// Shortest text that reads back as the same double (at most 15 significant
// digits), with the decimal separator of the settings: 12.5 -> "12,5", 100 -> "100".
std::string FloatToStr(double value);

}  // namespace plat

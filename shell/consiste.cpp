/*
 * Gives screens their shared text checks, code and inscription formatting, number key filtering
 * and the unpacking of server replies. The functions keep no state between calls. Widths and digit
 * limits are counted on UTF-32 text, so an accented letter does not count as several bytes. What
 * Ajusta_Inscricao leaves is the form whose length PictPess recognises.
 */
#include "shell/consiste.h"

#include <algorithm>
#include <iostream>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/host.h"
#include "platform/text.h"

namespace Consiste {
namespace {

const char* const kMaskCompany = "aa.aaa.aaa/aaaa-99;0;_";
const char* const kMaskPerson = "999.999.999-99;0;_";

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsAsciiAlnum(char32_t c) { return IsDigit(c) || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// True for an empty text as well; Ajusta returns before asking, and PictPess asks only about
// eleven characters.
bool AllDigits(const std::u32string& s) { return std::all_of(s.begin(), s.end(), IsDigit); }

}  // namespace

bool EmptyString(const std::string& text) { return plat::text::Trim(text).empty(); }

void MensErro(const std::string& text, bool abort) {
    plat::MessageDlg(text, plat::TMsgDlgType::mtError, plat::mbOK, 0);
    if (abort) plat::Abort();
}

// "AB.123.456/0001-00" becomes "AB123456000100", whose 14 characters get the company mask from
// PictPess.
std::string Ajusta_Inscricao(std::string& inscricao) {
    std::string stored;
    for (char c : inscricao) {
        if (c != ' ' && c != '.' && c != '/' && c != '-') stored += c;
    }
    inscricao = stored;
    return stored;
}

std::string PictPess(const std::string& typeOrInscription) {
    const std::u32string value = plat::text::ToU32(typeOrInscription);
    // One character is read as a type letter, in upper case only: "j" gets no mask.
    if (value.size() <= 1) {
        if (value == U"J") return kMaskCompany;
        if (value == U"F") return kMaskPerson;
        return "";   // "O", "I" and anything else: shown as typed
    }
    // An adjusted inscription: the company number has twelve letters or
    // digits and two check digits; the person number has eleven digits.
    if (value.size() == 14 && std::all_of(value.begin(), value.begin() + 12, IsAsciiAlnum) &&
        IsDigit(value[12]) && IsDigit(value[13])) {
        return kMaskCompany;
    }
    if (value.size() == 11 && AllDigits(value)) return kMaskPerson;
    return "";
}

// With width 4, "12" gives "0012", "000123" gives "0123", and "12345", which has no zero to drop,
// is cut to "1234". Text with any other character is never padded, and a width of zero or less
// only trims.
std::string Ajusta(const std::string& text, int width) {
    std::u32string value = plat::text::ToU32(plat::text::Trim(text));
    if (value.empty()) return "";
    if (width <= 0) return plat::text::FromU32(value);
    const size_t w = static_cast<size_t>(width);
    if (AllDigits(value)) {
        // A numeric code keeps its value: surplus leading zeros go first.
        while (value.size() > w && value.front() == U'0') value.erase(0, 1);
        if (value.size() < w) value.insert(0, w - value.size(), U'0');
    }
    if (value.size() > w) value.resize(w);
    return plat::text::FromU32(value);
}

// Judges the number as it would stand after the key, not the key alone. With limits 3 and 2 and a
// comma as separator, typing "5" after "123,4" passes; a further "6" would make three decimals and
// aborts.
void MaxNumber(const std::string& text, int intDigits, int decDigits, const std::string& key, int selStart,
               int selLength) {
    const std::u32string typed = plat::text::ToU32(key);
    // Control keys (backspace, tab, enter, escape) always pass.
    if (typed.empty() || typed[0] < U' ' || typed[0] == U'\x7f') return;

    std::u32string result = plat::text::ToU32(text);
    // The start is clamped first, so the subtraction for the length cannot go below zero; a start
    // past the end appends.
    const size_t start = std::min<size_t>(static_cast<size_t>(std::max(selStart, 0)), result.size());
    const size_t length = std::min<size_t>(static_cast<size_t>(std::max(selLength, 0)), result.size() - start);
    result.replace(start, length, typed);

    // Goes through unsigned char because a negative char would widen to a huge char32_t and match
    // nothing.
    const char32_t separator = static_cast<unsigned char>(plat::FormatSettings().DecimalSeparator);
    int integerCount = 0, decimalCount = 0, separators = 0;
    for (char32_t c : result) {
        if (c == separator) {
            ++separators;
        } else if (IsDigit(c)) {
            // Digits up to the first separator are integer digits, later ones decimals; other
            // characters, such as a minus sign, count towards neither.
            ++(separators == 0 ? integerCount : decimalCount);
        }
    }
    if (separators > 1 || integerCount > intDigits || decimalCount > decDigits) plat::Abort();
}

int IndiceCol(plat::TDBGrid& grid, const std::string& fieldName) { return grid.ColumnIndex(fieldName); }

std::string ShortServerMessage(const std::string& message) {
    if (plat::text::Length(message) <= kServerMessageChars) return message;
    // A dialog cannot show it whole; the log keeps it.
    std::clog << "erpshell: mensagem do servidor de aplicação: " << message << std::endl;
    return plat::text::Left(message, kServerMessageChars) + "…";
}

plat::Variant CheckResultServ(const plat::Variant& reply, bool raise, int /*context*/) {
    const char* const kInvalid = "Resposta inválida do servidor de aplicação";
    // The size is tested before element 0 is read. A malformed reply raises even when raise is
    // false, as it holds no message to show.
    if (!reply.IsArray() || reply.AsArray().size() != 2 || reply.AsArray()[0].kind() != plat::Variant::Kind::Bool) {
        throw plat::Exception(kInvalid);
    }
    const auto& items = reply.AsArray();
    if (items[0].AsBool()) return items[1];

    std::string message = items[1].kind() == plat::Variant::Kind::String ? items[1].AsString() : std::string();
    if (EmptyString(message)) message = "O servidor de aplicação recusou a operação sem informar o motivo";
    message = ShortServerMessage(message);
    if (raise) throw plat::Exception(message);
    // Without raising, the failure is still shown: it must never pass for a success.
    plat::MessageDlg(message, plat::TMsgDlgType::mtError, plat::mbOK, 0);
    // A successful reply may carry Null too, so a caller passing raise as false cannot tell
    // failure from this value alone.
    return plat::Variant::Null();
}

}  // namespace Consiste

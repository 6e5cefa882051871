#pragma once
// Texts are held as UTF-8. Sizes and lengths count characters (code points),
// never bytes. Case mapping follows the client's locale for the Latin letters
// it holds (ASCII and Latin-1, e.g. "Ç" <-> "ç").
#include <optional>
#include <string>
#include <string_view>

namespace plat::text {

std::u32string ToU32(std::string_view utf8);   // invalid bytes decode as U+FFFD
std::string FromU32(std::u32string_view text);
std::string FromChar(char32_t ch);

size_t Length(std::string_view utf8);                       // in characters
std::string Left(std::string_view utf8, size_t chars);      // first N characters
std::string Mid(std::string_view utf8, size_t start, size_t chars);  // 0-based

char32_t UpperChar(char32_t ch);
char32_t LowerChar(char32_t ch);
std::string Upper(std::string_view utf8);
std::string Lower(std::string_view utf8);
// Whether the text starts with a prefix already folded by Lower, letter case
// ignored: the prefix is folded once when it is compared with many texts.
bool StartsWithFolded(std::string_view utf8, std::string_view foldedPrefix);
bool SameText(std::string_view a, std::string_view b);      // case-insensitive

std::string Trim(std::string_view utf8);                    // blanks and control chars at both ends
std::string TrimRight(std::string_view utf8);

// Windows-1252, for routines that work on single bytes. nullopt when a
// character has no place in the code page.
std::optional<std::string> ToCp1252(std::string_view utf8);
std::string FromCp1252(std::string_view bytes);

}  // namespace plat::text

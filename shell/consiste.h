#pragma once
// Checks and adjustments of the shared library.
#include <string>

#include "platform/dbctrls.h"
#include "platform/variant.h"

namespace Consiste {

// True when the text has nothing but blanks.
bool EmptyString(const std::string& text);
// Shows the text as an error message; with abort true it then ends the
// operation in progress with the silent abort (the message was shown).
void MensErro(const std::string& text, bool abort);
// The inscription in its stored form: blanks and ". / -" removed. The
// argument is adjusted in place too.
std::string Ajusta_Inscricao(std::string& inscricao);
// Edit mask for a type letter ("J", "F", "O", "I") or an adjusted inscription.
std::string PictPess(const std::string& typeOrInscription);
// The text brought to a code width: trimmed; empty stays empty; digits only
// are left-padded with zeros; longer text is cut.
std::string Ajusta(const std::string& text, int width);
// Raises the silent abort when the key, replacing the selection, would give
// the number more integer or decimal digits than allowed.
void MaxNumber(const std::string& text, int intDigits, int decDigits, const std::string& key, int selStart,
               int selLength);
// Index of the grid column that shows the field; -1 when none does.
int IndiceCol(plat::TDBGrid& grid, const std::string& fieldName);
// The payload of a successful server reply; a failed reply raises an error
// with the server's message. A reply is the array [true, payload] or
// [false, message].
plat::Variant CheckResultServ(const plat::Variant& reply, bool raise, int context);
// A failure message of the server as dialogs and traces show it: past
// kServerMessageChars characters it is cut with "…", and written whole to
// the program's log (standard error).
constexpr size_t kServerMessageChars = 1000;
std::string ShortServerMessage(const std::string& message);

}  // namespace Consiste

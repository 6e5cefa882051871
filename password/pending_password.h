#pragma once
// A password typed into a record, held while that record is being changed.
//
// The post replaces the typed text in the field by its scrambled form before
// later checks run; when one of them refuses the post, the field keeps the
// scrambled form. The next attempt must scramble the password as typed, never
// its scrambled form, so the typed text is held here until the record leaves
// edit or insert.
#include <optional>
#include <string>

class PendingPassword {
public:
    // The password as typed, given what the field holds now: the held one
    // when the field holds its scrambled form, else the field's text, which
    // is a new typing and is held from now on.
    std::string Typed(const std::string& fieldValue);
    // A new edit or insert starts, or the record was stored: nothing is held.
    void Forget() { typed_.reset(); }

private:
    std::optional<std::string> typed_;
};

// A password must fit the single-byte code page in which its digest and
// scrambled form are made; a character outside it would give a stored form
// that no typed password can match.
bool PasswordFitsCodePage(const std::string& password);

/*
 * Recognises a field's scrambled form by scrambling the held password again and comparing, so
 * CriptoPlus must give the same output for the same text.
 */
#include "password/pending_password.h"

#include "platform/text.h"
#include "secrets/registry.h"
#include "shell/criptografa.h"

std::string PendingPassword::Typed(const std::string& fieldValue) {
    if (typed_ && fieldValue == Criptografa::CriptoPlus(*typed_)) return *typed_;
    secrets::Register(fieldValue);
    typed_ = fieldValue;
    return fieldValue;
}

bool PasswordFitsCodePage(const std::string& password) { return plat::text::ToCp1252(password).has_value(); }

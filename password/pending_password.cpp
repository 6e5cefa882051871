#include "password/pending_password.h"

#include "platform/host.h"
#include "platform/text.h"
#include "shell/criptografa.h"

std::string PendingPassword::Typed(const std::string& fieldValue) {
    if (typed_ && fieldValue == Criptografa::CriptoPlus(*typed_)) return *typed_;
    plat::RegisterSecret(fieldValue);
    typed_ = fieldValue;
    return fieldValue;
}

bool PasswordFitsCodePage(const std::string& password) { return plat::text::ToCp1252(password).has_value(); }

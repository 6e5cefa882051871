#pragma once
// The remote data module "Sup09400.rdmDadosFornInternet": the four methods
// that the supplier e-commerce screen calls, on one open database. Refused
// input raises RequestError (nothing written); database failures raise
// plat::EDatabaseError.
#include <cstddef>
#include <string>

#include "appserver/audit.h"
#include "appserver/tables.h"
#include "db/connection.h"
#include "platform/variant.h"

namespace appserver {

inline constexpr const char* kServerName = "Sup09400.rdmDadosFornInternet";

// Bounds on the work of one call; a call beyond them is refused before any
// of its work is done (appserver serve --max-change-rows,
// --max-passwords-per-call).
struct CallLimits {
    // Rows of one change set of SetDadosFornNovo, and of SetSenhaForn's list.
    std::size_t maxChangeRows = 10000;
    // Passwords (and digests) that one call has hashed: Argon2id takes tens
    // of milliseconds and 19 MiB for each, by design.
    std::size_t maxPasswordsPerCall = 20;
};

class DadosFornInternetModule {
public:
    explicit DadosFornInternetModule(db::Connection& db, CallLimits limits = {}) : db_(db), limits_(limits) {}

    // Who makes the calls that follow (operator and origin), for the audit
    // of password and access changes.
    void SetCaller(audit::Caller caller) { caller_ = std::move(caller); }

    // [collection-order data, portal logins, branch parameters]; the first
    // two are Null when the supplier code is empty.
    plat::Variant GetDados(const std::string& branch, const std::string& supplier);

    // Applies the three change sets (each Null or a delta) in one
    // transaction, all or nothing. With a sending key (the request's
    // optional "sending", appserver/sendings.h), a call whose key was
    // applied before is acknowledged without being applied again.
    void SetDadosFornNovo(const std::string& supplier, const std::string& branch, const plat::Variant& deltaParametros,
                          const plat::Variant& deltaDados, const plat::Variant& deltaPortal,
                          const std::string& senhaWeb, bool senhaAlterada, const std::string& sending = {});

    // The other suppliers registered for the login, letter case ignored.
    plat::Variant GetVdLogin(const std::string& login, const std::string& supplier);

    // Gives every listed supplier's login the password, in one transaction;
    // a listed login that no row holds refuses the whole call.
    void SetSenhaForn(const plat::Variant& fornecedores, const std::string& scrambled, const std::string& digest);

private:
    db::Connection& db_;
    CallLimits limits_;
    audit::Caller caller_;
    std::size_t sendingsRecorded_ = 0;   // by this module: old keys are forgotten now and then
};

}  // namespace appserver

#pragma once
// The remote data module "Sup09400.rdmDadosFornInternet": the four methods
// that the supplier e-commerce screen calls, on one open database. Refused
// input raises RequestError (nothing written); database failures raise
// plat::EDatabaseError.
#include <string>

#include "appserver/audit.h"
#include "appserver/tables.h"
#include "db/connection.h"
#include "platform/variant.h"

namespace appserver {

inline constexpr const char* kServerName = "Sup09400.rdmDadosFornInternet";

class DadosFornInternetModule {
public:
    explicit DadosFornInternetModule(db::Connection& db) : db_(db) {}

    // Who makes the calls that follow (operator and origin), for the audit
    // of password and access changes.
    void SetCaller(audit::Caller caller) { caller_ = std::move(caller); }

    // [collection-order data, portal logins, branch parameters]; the first
    // two are Null when the supplier code is empty.
    plat::Variant GetDados(const std::string& branch, const std::string& supplier);

    // Applies the three change sets (each Null or a delta) in one
    // transaction, all or nothing.
    void SetDadosFornNovo(const std::string& supplier, const std::string& branch, const plat::Variant& deltaParametros,
                          const plat::Variant& deltaDados, const plat::Variant& deltaPortal,
                          const std::string& senhaWeb, bool senhaAlterada);

    // The other suppliers registered for the login, letter case ignored.
    plat::Variant GetVdLogin(const std::string& login, const std::string& supplier);

    // Gives every listed supplier's login the password, in one transaction.
    void SetSenhaForn(const plat::Variant& fornecedores, const std::string& scrambled, const std::string& digest);

private:
    db::Connection& db_;
    audit::Caller caller_;
};

}  // namespace appserver

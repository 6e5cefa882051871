#pragma once
// Field layouts of the four data packets that travel between the screen and
// the application server. Both sides build their packets from these.
#include <vector>

#include "platform/variant.h"

namespace wire::layouts {

// The supplier's collection-order internet data (one row per supplier).
const std::vector<plat::FieldDef>& DadosFornInternet();
// The supplier's portal logins.
const std::vector<plat::FieldDef>& Portal();
// The e-commerce parameters of a central purchasing branch (one row).
const std::vector<plat::FieldDef>& Parametros();
// Suppliers that share a portal login.
const std::vector<plat::FieldDef>& Fornecedores();

}  // namespace wire::layouts

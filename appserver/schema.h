#pragma once
// The server's tables, shared with the client's local lookups (FILIAL,
// FORNECEDOR, OPERADOR), and the demo data documented in docs/demo-data.md.
#include "appserver/database.h"

namespace appserver {

// Creates every table and index that is missing; safe to run again.
void CreateSchema(Database& db);
// Creates the schema and replaces the demo rows (other rows are kept), in
// one transaction.
void SeedDemo(Database& db);

}  // namespace appserver

#pragma once
// The tables that the client's lookups read and the application server
// keeps (FILIAL, FORNECEDOR, OPERADOR), the functions that the statements of
// both sides use (NVLSTR, LOWER_LATIN1), and their demo rows
// (docs/demo-data.md). A program's own tables join them through CreateSchema.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace db {

// Creates, in one transaction, whatever is missing of the shared tables and
// functions and of ownTables (more "CREATE ... IF NOT EXISTS" statements, in
// the same SQL as the shared ones); safe to run again. On PostgreSQL every
// VARCHAR column compares and sorts by its bytes (collation "C"), as on
// SQLite, and programs that start together on one database wait for each
// other here instead of racing to create the same tables.
// `upgrade`, when given, runs last in the same transaction (the tables and
// the functions in place): what brings the tables of an older database up to
// date, which CREATE ... IF NOT EXISTS leaves as they are.
void CreateSchema(Connection& db, std::string_view ownTables = {},
                  const std::function<void(Connection&)>& upgrade = {});

// The demo rows of the shared tables in place of any earlier ones (other
// rows are kept), inside the caller's transaction.
void ReplaceSharedDemoRows(Connection& db);

// One row into a table, its values bound ("INSERT INTO table (columns)
// VALUES (?, ...)").
void InsertRow(Connection& db, const std::string& table, const std::vector<std::string>& columns,
               const std::vector<plat::Variant>& values);

// The codes of the demo branches and suppliers: a program's own demo rows
// are the ones that hang on them.
std::vector<std::string> DemoBranchCodes();
std::vector<std::string> DemoSupplierCodes();

// A database with the shared tables and their demo rows, for the lookups on
// their own: CreateSchema, then the demo rows in one transaction.
void SeedSharedDemo(Connection& db);

}  // namespace db

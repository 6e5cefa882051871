#pragma once
// The server's tables beside the shared ones of db/schema.h, and the demo
// data documented in docs/demo-data.md.
#include <string>
#include <string_view>

#include "db/connection.h"

namespace appserver {

// Creates every table and index that is missing, the shared ones included,
// and adds to the tables of an older database the columns they lack (the
// audit's DSCERTCLIENTE, the folded login DSLOGINECOMIN with its index),
// filling the folded login of every row that lacks it; all in one
// transaction, safe to run again.
void CreateSchema(db::Connection& db);

// A portal login as FORNPORTAL.DSLOGINECOMIN holds it: folded exactly as
// LOWER_LATIN1 folds it on either database kind (plat::text::Lower), so
// that two logins that differ only in letter case fold alike.
std::string FoldedLogin(std::string_view login);

// Creates the schema and replaces the demo rows (other rows are kept), in
// one transaction.
void SeedDemo(db::Connection& db);

}  // namespace appserver

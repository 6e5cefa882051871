#pragma once
// The server's tables beside the shared ones of db/schema.h, and the demo
// data documented in docs/demo-data.md.
#include "db/connection.h"

namespace appserver {

// Creates every table and index that is missing, the shared ones included,
// and adds to the tables of an older database the columns they lack (the
// audit's DSCERTCLIENTE); safe to run again.
void CreateSchema(db::Connection& db);
// Creates the schema and replaces the demo rows (other rows are kept), in
// one transaction.
void SeedDemo(db::Connection& db);

}  // namespace appserver

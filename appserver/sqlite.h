#pragma once
// The database layer of the application server; SQLite is one of its kinds
// (see appserver/database.h). Kept so that code written against the SQLite
// layer goes on building.
#include "appserver/database.h"

#pragma once
// Reading the audit of portal access (AUDITACESSOPORTAL, appserver/audit.h)
// for `appserver audit`: the rows of a supplier, a login and a period, in
// time order, as a table for a person or as CSV for a
// spreadsheet, so that "who changed this login, and when" needs no SQL.
// It only reads: a database that an older version made (without
// DSCERTCLIENTE) is read as it is.
#include <ostream>
#include <string>
#include <vector>

#include "db/connection.h"

namespace appserver::audit {

struct Filter {
    std::string supplier;   // CDFORNECED; empty: every supplier
    std::string login;      // DSLOGINECO, letter case folded as the client folds it; empty: every login
    std::string since;      // first day, YYYY-MM-DD (UTC); empty: from the start
    std::string until;      // last day, YYYY-MM-DD (UTC), the whole day included; empty: to the end
};

struct Entry {
    std::string when, operatorName, clientSubject, origin, method, supplier, login, what;   // "" for NULL
};

// The date if it is a day of the calendar written YYYY-MM-DD; otherwise
// raises plat::Exception naming the option.
std::string CheckedDate(const std::string& text, const std::string& option);

std::vector<Entry> Read(db::Connection& db, const Filter& filter);

// Aligned columns with a header; control characters are shown as \xHH, so
// that a stored text cannot move the cursor or fake a row.
void WriteTable(std::ostream& out, const std::vector<Entry>& entries);
// RFC 4180: a header, then a row each; a field that a spreadsheet would
// take for a formula (=, +, -, @ first) starts with an apostrophe.
void WriteCsv(std::ostream& out, const std::vector<Entry>& entries);

}  // namespace appserver::audit

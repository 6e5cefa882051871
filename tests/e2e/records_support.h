#pragma once
// Helpers of the record tests: the supplier to work on, and the server's
// database as the tests read and prepare it (through the sqlite3 program).
#include <cstdio>
#include <fstream>
#include <string>

#include "harness.h"

namespace records_e2e {

// Identifies a supplier: types its inscription and leaves the field with
// Tab, which loads its data and focuses the first control of the tab.
inline std::string Identify(const std::string& inscription) {
    return "type medTipoMask \"" + inscription + "\"\nkey medTipoMask 9\n";
}

// Runs SQL on the server's database; returns what sqlite3 prints, without
// the final newline (columns joined by "|", rows by "\n").
inline std::string Sql(const e2e::Harness& h, const std::string& sql) {
    const std::string file = h.Dir() + "/records.sql";
    std::ofstream(file) << sql << "\n";
    const std::string command = "sqlite3 -batch '" + h.DbPath() + "' < '" + file + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace records_e2e

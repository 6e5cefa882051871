#pragma once
// The large demo database of the benchmarks: the demo rows (branches,
// parameters, the documented suppliers), then generated suppliers,
// operators, collection-order records and portal logins, four suppliers
// with 1, 10, 100 and 1,000 portal logins, and logins shared by several
// suppliers in different letter case. The same rows go into a SQLite
// file or a PostgreSQL database, so that one supplier code means the same
// supplier on both.
#include <string>
#include <vector>

namespace bench {

struct LargeDbOptions {
    int suppliers = 1000000;
    int operators = 10000;
    int orderDataEvery = 4;   // every n-th generated supplier has a collection-order record
    int loginEvery = 10;      // every n-th generated supplier has one portal login
};

// A supplier whose portal login count is known.
struct LoginSupplier {
    int logins;
    std::string code;
    std::string inscription;
};
const std::vector<LoginSupplier>& LoginSuppliers();   // 1, 10, 100, 1000 logins

// A login that several generated suppliers share, each storing it in a
// letter case of its own (stored[m] at suppliers[m]); `login` in lower case.
struct SharedLogin {
    std::string login;
    std::vector<std::string> suppliers;
    std::vector<std::string> stored;
};
// Twenty of them, five suppliers each on a large database (fewer on a small
// one), every other one with accented letters.
std::vector<SharedLogin> SharedLogins(const LargeDbOptions& options);

// The generated supplier number i (1-based): its code and inscription.
std::string SupplierCode(int i);
std::string SupplierInscription(int i);
std::string OperatorCode(int i);   // 1-based

// Creates the database file anew (an existing one is replaced).
void MakeLargeDb(const std::string& path, const LargeDbOptions& options);

// Fills the PostgreSQL database that the connection text names: the
// server's tables dropped and made again as the application server makes
// them, the demo rows, then the generated rows through COPY, then ANALYZE.
// Once complete, the database's comment records the fill (FillLabel).
void MakeLargePgDb(const std::string& conninfo, const LargeDbOptions& options);
// What a complete fill of these options records on its database.
std::string FillLabel(const LargeDbOptions& options);
// Whether the database holds a complete fill of these options; false too
// when it cannot be reached (it may not exist yet).
bool PgHoldsFill(const std::string& conninfo, const LargeDbOptions& options);

}  // namespace bench

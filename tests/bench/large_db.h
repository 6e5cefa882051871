#pragma once
// The large demo database of the benchmarks: the demo rows (branches,
// parameters, the documented suppliers), then generated suppliers,
// operators, collection-order records and portal logins, and four suppliers
// with 1, 10, 100 and 1,000 portal logins.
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

// The generated supplier number i (1-based): its code and inscription.
std::string SupplierCode(int i);
std::string SupplierInscription(int i);
std::string OperatorCode(int i);   // 1-based

// Creates the database file anew (an existing one is replaced).
void MakeLargeDb(const std::string& path, const LargeDbOptions& options);

}  // namespace bench

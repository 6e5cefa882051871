// sup_make_large_db: writes the benchmarks' large demo database, into a
// SQLite file or a PostgreSQL database (the same rows either way).
//   sup_make_large_db --db PATH [--suppliers N] [--operators N]
//   sup_make_large_db --pg CONNINFO [--pg-database NAME] [--keep-filled] [--suppliers N] [--operators N]
//   sup_make_large_db --pg CONNINFO --pg-database NAME --drop
// --pg-database: the database NAME on the server that CONNINFO reaches, made
// anew for the fill (without it, the tables of CONNINFO's own database are
// replaced). --keep-filled: nothing is done when the database already holds
// a complete fill of the same size. --drop: the database NAME is dropped.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/postgres.h"
#include "tests/bench/bench_support.h"
#include "tests/bench/large_db.h"

namespace {

const char* kUsage =
    "usage: sup_make_large_db --db PATH [--suppliers N] [--operators N]\n"
    "       sup_make_large_db --pg CONNINFO [--pg-database NAME] [--keep-filled] [--suppliers N] [--operators N]\n"
    "       sup_make_large_db --pg CONNINFO --pg-database NAME --drop\n";

struct CommandLine {
    std::string path, conninfo, database;
    bool keepFilled = false, drop = false;
    bench::LargeDbOptions options;
};

bool Parse(int argc, char** argv, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--keep-filled") line.keepFilled = true;
        else if (name == "--drop") line.drop = true;
        else if (i + 1 >= argc) return false;
        else if (name == "--db") line.path = argv[++i];
        else if (name == "--pg") line.conninfo = argv[++i];
        else if (name == "--pg-database") line.database = argv[++i];
        else if (name == "--suppliers") line.options.suppliers = std::atoi(argv[++i]);
        else if (name == "--operators") line.options.operators = std::atoi(argv[++i]);
        else {
            std::cerr << "sup_make_large_db: unknown option " << name << "\n";
            return false;
        }
    }
    const bool one = line.path.empty() != line.conninfo.empty();
    const bool pgOnly = !line.path.empty() && (!line.database.empty() || line.keepFilled || line.drop);
    return one && !pgOnly && (!line.drop || !line.database.empty()) && line.options.suppliers >= 0 &&
           line.options.operators >= 1;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (!Parse(argc, argv, line)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        if (line.drop) {
            support::DropDatabase(line.conninfo, line.database);
            std::cout << "dropped the database " << line.database << "\n";
            return 0;
        }
        const std::string target = line.path.empty() ? line.database.empty() ? "the PostgreSQL database"
                                                                                : "the PostgreSQL database " + line.database
                                                     : line.path;
        const std::string conninfo =
            line.database.empty() ? line.conninfo : support::WithDatabase(line.conninfo, line.database);
        if (line.keepFilled && bench::PgHoldsFill(conninfo, line.options)) {
            std::cout << target << " already holds " << bench::FillLabel(line.options) << "\n";
            return 0;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!line.path.empty()) {
            bench::MakeLargeDb(line.path, line.options);
        } else {
            if (!line.database.empty()) support::RecreateDatabase(line.conninfo, line.database);
            bench::MakeLargePgDb(conninfo, line.options);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "wrote " << target << ": " << line.options.suppliers << " suppliers, " << line.options.operators
                  << " operators in " << seconds << " s\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sup_make_large_db: " << e.what() << "\n";
        return 1;
    }
}

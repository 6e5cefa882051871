// sup_make_large_db: writes the benchmarks' large demo database.
//   sup_make_large_db --db PATH [--suppliers N] [--operators N]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/bench/large_db.h"

int main(int argc, char** argv) {
    std::string path;
    bench::LargeDbOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--db") path = value;
        else if (name == "--suppliers") options.suppliers = std::atoi(value.c_str());
        else if (name == "--operators") options.operators = std::atoi(value.c_str());
        else {
            std::cerr << "sup_make_large_db: unknown option " << name << "\n";
            return 2;
        }
    }
    if (path.empty() || options.suppliers < 0 || options.operators < 1) {
        std::cerr << "usage: sup_make_large_db --db PATH [--suppliers N] [--operators N]\n";
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        bench::MakeLargeDb(path, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "wrote " << path << ": " << options.suppliers << " suppliers, " << options.operators
                  << " operators in " << seconds << " s\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sup_make_large_db: " << e.what() << "\n";
        return 1;
    }
}

#pragma once
// Which database, and how a message may name it.
#include <string>

namespace db {

enum class Kind { SQLite, PostgreSQL };

// Where the data live: the database file, or the libpq connection text.
struct Target {
    Kind kind = Kind::SQLite;
    std::string location;
};

// What a message may say about a target: the file, or host, port and
// database of a connection text; never its password.
std::string DescribeTarget(const Target& target);

// Whether a libpq connection text carries a password (password=, or the one
// of a postgresql://user:password@ address). A text that does not parse
// counts as carrying one: nothing can be said of it.
bool CarriesPassword(const std::string& conninfo);

}  // namespace db

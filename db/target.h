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

}  // namespace db

#pragma once
// Whether the server's database can be reached, for the operations
// endpoint's GET /health: a connection of its own (opened at the first
// look, kept, opened anew once when a look fails), on which a look reads
// one of the server's tables. A SQLite file that is gone is a problem too
// (the workers would go on writing to a file nobody can open again), and
// a look never creates one.
#include <memory>
#include <optional>
#include <string>

#include "db/connection.h"

namespace appserver {

class DatabaseProbe {
public:
    explicit DatabaseProbe(db::Target target);
    ~DatabaseProbe();

    // nullopt when the database answers; else what is wrong, naming the
    // database as messages may (never a password). One thread at a time.
    std::optional<std::string> Problem();

private:
    void Look();
    db::Target target_;
    std::unique_ptr<db::Connection> db_;
};

}  // namespace appserver

/*
 * Makes, queries and drops PostgreSQL databases through libpq. A PgTestDatabase takes the server's
 * connection text from the environment, creates a database under a name of its own and derives
 * from that text the one that reaches it. Sql uses the derived text, while creating and dropping
 * go through the server's text. Connections are opened for one operation and closed by Conn, also
 * when an exception leaves the function.
 */
#include "support/postgres.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/files.h"

namespace support {

namespace {

struct ConnFree {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnFree>;

// libpq's message on one line.
std::string OneLine(const char* text) {
    // Line ends at the tail are cut before the inner ones become spaces, so the message does not
    // end in blanks.
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& c : message)
        if (c == '\n' || c == '\t') c = ' ';
    return message;
}

Conn Connect(const std::string& conninfo) {
    Conn conn(PQconnectdb(conninfo.c_str()));
    // libpq returns a connection object even when connecting failed, because the reason is stored
    // in it; a null means that memory ran out. Conn finishes the failed object as well.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to PostgreSQL: " +
                                 (conn ? OneLine(PQerrorMessage(conn.get())) : std::string("out of memory")));
    // By default libpq prints notices on stderr, such as the one for a DROP ... IF EXISTS that
    // finds nothing; the empty function drops them.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(conn.get(), "UTF8") != 0)
        throw std::runtime_error("PostgreSQL refused UTF8: " + OneLine(PQerrorMessage(conn.get())));
    return conn;
}

// For statements that return no rows: a SELECT ends with another status and would raise. The
// result is cleared before the throw, so the error path does not leak it.
void Command(PGconn* conn, const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = OneLine(PQerrorMessage(conn));
    PQclear(result);
    if (!ok) throw std::runtime_error(sql + ": " + message);
}

// A conninfo value in single quotes.
std::string Quoted(const std::string& value) {
    // Backslash escapes are the rule of connection texts, not of SQL: it's becomes 'it\'s'.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The name as an SQL identifier; only plain names are taken.
std::string CheckedName(const std::string& database) {
    // PostgreSQL cuts identifiers at 63 bytes by default, so a longer name could end up as another
    // database. As quotes are refused here, the name needs no escaping between the double quotes,
    // which also keep its upper case.
    const bool plain = !database.empty() && database.size() <= 63 &&
                       std::all_of(database.begin(), database.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
                       !std::isdigit(static_cast<unsigned char>(database[0]));
    if (!plain) throw std::runtime_error("a database name of letters, digits and \"_\" was expected: " + database);
    return "\"" + database + "\"";
}

// A real number as sqlite3 prints one: always with a decimal point.
std::string AsSqliteReal(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string out = buffer;
    // A point or an exponent, or the letters of "inf" and "nan", mean that ".0" must not go at the
    // end. "10" becomes "10.0", "2.5" stays, and "1e+20" gets its point before the exponent:
    // "1.0e+20".
    if (out.find_first_of(".ein") != std::string::npos) {
        const size_t e = out.find('e');
        if (e != std::string::npos && out.find('.') == std::string::npos) out.insert(e, ".0");
        return out;
    }
    return out + ".0";
}

// The fixed type numbers of float4 and float8 in PostgreSQL. Sql rewrites only these two; other
// types, numeric among them, keep the server's text.
constexpr Oid kFloat4 = 700, kFloat8 = 701;

std::atomic<int> databasesMade{0};

}  // namespace

std::string PostgresServer() {
    const char* conninfo = std::getenv("SUP_TEST_PG_CONNINFO");
    return conninfo ? conninfo : "";
}

bool PostgresRequired() { return std::getenv("SUP_TEST_REQUIRE_PG") != nullptr; }

std::string WithDatabase(const std::string& conninfo, const std::string& database) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);   // it may quote the text, password and all
        throw std::runtime_error("not a valid PostgreSQL connection text");
    }
    std::string out;
    // Rebuilding from the parsed options handles both forms that libpq accepts, key=value and URI.
    // Empty values and the old dbname are left out: "host=localhost dbname=a" with "b" gives
    // "host='localhost' dbname='b'".
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val && std::string(o->keyword) != "dbname")
            out += std::string(o->keyword) + "=" + Quoted(o->val) + " ";
    PQconninfoFree(options);
    return out + "dbname=" + Quoted(database);
}

void RecreateDatabase(const std::string& conninfo, const std::string& database) {
    const std::string name = CheckedName(database);
    Conn server = Connect(conninfo);
    Command(server.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");   // left by a killed run
    // Drop and create are sent separately, because PQexec runs several statements of one string in
    // a single transaction, where PostgreSQL refuses both. template0 permits an encoding that
    // differs from the server's default.
    Command(server.get(), "CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
}

// The connection text must lead to some other database, since PostgreSQL does not drop the one a
// session is connected to. FORCE ends the sessions still open on it.
void DropDatabase(const std::string& conninfo, const std::string& database) {
    const std::string name = CheckedName(database);
    Conn server = Connect(conninfo);
    Command(server.get(), "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

PgTestDatabase::PgTestDatabase() {
    const std::string server = PostgresServer();
    if (server.empty()) throw std::runtime_error("no PostgreSQL server: SUP_TEST_PG_CONNINFO is not set");
    // The process id separates test programs running at the same time, the counter the databases
    // within one: the second of process 4321 is sup_test_4321_2.
    name_ = "sup_test_" + std::to_string(getpid()) + "_" + std::to_string(++databasesMade);
    RecreateDatabase(server, name_);
    conninfo_ = WithDatabase(server, name_);
}

PgTestDatabase::~PgTestDatabase() {
    if (KeepRequested()) return;
    try {
        DropDatabase(PostgresServer(), name_);
    } catch (const std::exception&) {   // the next run with this name drops it
    }
}

// Each call has its own connection, so temporary tables, session settings and open transactions do
// not last until the next call. A failed connection raises, while a failed statement is reported
// in the returned text.
std::string PgTestDatabase::Sql(const std::string& sql) const {
    Conn conn = Connect(conninfo_);
    std::string out;
    if (!PQsendQuery(conn.get(), sql.c_str())) return std::string("Error: ") + PQerrorMessage(conn.get());
    // There is one result per statement, and reading on until null collects them all, where PQexec
    // would keep only the last. Rows read before an error stay in front of its message.
    while (PGresult* result = PQgetResult(conn.get())) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < PQnfields(result); ++c) {
                    if (c > 0) out += "|";
                    // The separator is already written, so 1, NULL, 3 reads "1||3".
                    if (PQgetisnull(result, r, c)) continue;
                    const std::string value = PQgetvalue(result, r, c);
                    const Oid type = PQftype(result, c);
                    out += type == kFloat4 || type == kFloat8 ? AsSqliteReal(value) : value;
                }
                out += "\n";
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
            out += std::string("Error: ") + PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace support

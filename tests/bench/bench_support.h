#pragma once
// What the benchmark programs share: timing by the median, the process's
// resident memory, the floor's parts (statements run straight on SQLite or
// PostgreSQL, a loopback request and reply of given sizes), the application
// server as a child process (tests/support's), and the table of figures.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/files.h"
#include "support/servers.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start);
// Runs fn count times; the median of the times, in milliseconds.
double MedianMs(int count, const std::function<void()>& fn);
double Median(std::vector<double> values);
// The process's resident set, in megabytes.
double ResidentMb();
// The cores this process may run on: its CPU affinity (taskset, a cgroup's
// cpuset), lowered to a cgroup's CPU quota where one is set (cpu.max), at
// least 1. What the threads of a benchmark are sized by: the machine's core
// count would overstate what a container or a taskset gives.
int CoresGiven();

using Values = std::vector<std::optional<std::string>>;   // nullopt: NULL

// How a direct connection runs its statements. The floors run the least
// costly way (the defaults); the others are there to show, measured, that it
// is the least costly (sup_bench --only floors).
struct DirectWay {
    bool keepStatements = true;   // prepared once per connection; false: prepared and finalized per call
    bool typed = true;            // values read by their stored type (numbers as numbers); false: all as text
};

// A connection straight to the SQLite file: what a floor's statements run on.
class DirectDb {
public:
    explicit DirectDb(const std::string& path, bool readOnly = false, DirectWay way = {});
    ~DirectDb();
    DirectDb(const DirectDb&) = delete;
    DirectDb& operator=(const DirectDb&) = delete;

    // Binds the texts in order to the statement (prepared on its first use
    // and kept), steps to the end reading every column out (as a client
    // would: as text, or by type, as the way says), resets it; returns the
    // row count.
    // maxRows stops the reading early.
    int Run(const std::string& sql, const Values& params = {}, int maxRows = -1);
    // The first row's columns (empty when there is none).
    Values FirstRow(const std::string& sql, const Values& params = {});
    // The first column of the first row, as text.
    std::string Value(const std::string& sql, const Values& params = {});
    sqlite3* Handle() const { return db_; }

private:
    class Use;
    sqlite3_stmt* Kept(const std::string& sql);
    sqlite3_stmt* Prepared(const std::string& sql);
    sqlite3* db_ = nullptr;
    DirectWay way_;
    std::unordered_map<std::string, sqlite3_stmt*> kept_;
};

// A connection straight to a PostgreSQL database (a libpq connection text).
// Failures raise std::runtime_error with libpq's message, which names host
// and port but never a password (keep it in a password file).
class DirectPg {
public:
    explicit DirectPg(const std::string& conninfo);
    ~DirectPg();
    DirectPg(const DirectPg&) = delete;
    DirectPg& operator=(const DirectPg&) = delete;

    // Statements without parameters (several at once are fine).
    void Exec(const std::string& sql);
    // The first column of the first row of a statement without parameters,
    // as text; empty when there is none.
    std::string Value(const std::string& sql);
    // Prepares the text on the server once, its "?" placeholders as $1, $2,
    // ...; returns the statement's number for Run.
    int Prepare(const std::string& sql);
    // Runs a prepared statement with the texts bound in order, reading every
    // value of every row out as text (as a client would); returns the row count.
    int Run(int statement, const Values& params);
    // Runs prepared statements in one pipeline (libpq's pipeline mode): all
    // sent together with one sync, one round trip for all, as the server
    // sends the reads of one call; every value read out as text. Returns
    // the rows of all.
    struct Call {
        int statement;
        Values params;
    };
    int RunTogether(const std::vector<Call>& calls);
    PGconn* Handle() const { return conn_; }

private:
    PGconn* conn_ = nullptr;
    int prepared_ = 0;
};

// A loopback TCP peer that answers each request frame with a reply frame of
// the size the request names: one request and reply of given sizes, with
// nothing done between them.
class EchoPeer {
public:
    EchoPeer();
    ~EchoPeer();
    int Port() const { return port_; }

private:
    void Serve(int listener);
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class EchoClient {
public:
    explicit EchoClient(int port);
    ~EchoClient();
    // Sends requestBytes (at least 8) and waits for replyBytes (at least 4).
    void RoundTrip(size_t requestBytes, size_t replyBytes);
    static double ConnectMs(int port);   // one loopback connect and close

private:
    int fd_ = -1;
    std::string buffer_;
};

// `appserver serve` on a free loopback port, stopped on destruction, with
// its log dropped as it always was here (a log line per call goes to
// /dev/null, never to a file the figures would pay for).
class ServerProcess {
public:
    ServerProcess(const std::string& dbPath, int threads);   // a SQLite file
    // The database as the server's options name it, e.g. {"--pg", CONNINFO}.
    ServerProcess(const std::vector<std::string>& databaseArgs, int threads);
    int Port() const { return process_.Port(); }

private:
    support::TempFolder folder_{"sup-bench-server"};
    support::ServerProcess process_;
};

// One line of the table: a figure beside its floor.
struct Figure {
    std::string key;               // stable name for the data file, e.g. "lookup.inscription", "load.100"
    std::string name;
    double value = 0;
    std::optional<double> floor;   // nullopt: no floor for this figure
    std::string unit;              // "ms", "MB", "calls/s", ...
    std::string target;            // as text, e.g. "≤ 1.5 × floor", "< 1 ms"
    std::optional<bool> met;       // nullopt: nothing to judge
    std::string note;
    bool pending = false;          // not measured in this run
    // Why there is no floor (floor nullopt) or nothing judged (met nullopt),
    // shown beside the dash.
    std::string noFloorWhy = "no floor";
    std::string notJudgedWhy = "not judged";
};

class Table {
public:
    void Add(Figure figure) { figures_.push_back(std::move(figure)); }
    void Print() const;   // a Markdown table on standard output
    // One tab-separated line per figure, after a heading line: key, name,
    // value, floor, unit, target, met (yes, no, empty: not judged; pending:
    // not measured), label. Numbers unrounded; an empty floor: none.
    void WriteData(const std::string& path, const std::string& label) const;
    int Unmet() const;

private:
    std::vector<Figure> figures_;
};

}  // namespace bench

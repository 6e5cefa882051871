/*
 * Holds the tools that the benchmarks measure with: timing, the memory and cores the process has,
 * plain access to SQLite and PostgreSQL, a loopback echo pair and the table of results. The direct
 * database classes do little more than bind, run and copy the values out, so their times can stand
 * as the floor under a measured figure. EchoPeer and EchoClient give the same for the network: the
 * client sends a message of a chosen size that also names the size of the reply. Figures gathered
 * in a Table come out as Markdown for reading or as tab-separated data, and those judged and
 * missed can be counted.
 */
#include "tests/bench/bench_support.h"

#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "db/sqltext.h"
#include "platform/text.h"

namespace bench {

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy because it sorts. An odd count gives the middle value and an even one the
// mean of the two in the middle: 1, 2, 4, 10 gives (2 + 4) / 2 = 3. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each run is timed by itself, so a single slow one does not shift the result as it would a mean.
// The count must not be negative, since reserve would take it as a huge size and throw; 0 gives 0.
double MedianMs(int count, const std::function<void()>& fn) {
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(MillisSince(start));
    }
    return Median(times);
}

double ResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this value in kB: "VmRSS: 204800 kB" becomes 200. Without such a line the
    // result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

namespace {

// The CPU quota of the cgroup at `path` under /sys/fs/cgroup (version 2:
// cpu.max "QUOTA PERIOD" or "max PERIOD"), in cores rounded up; nullopt
// where none is set.
std::optional<int> QuotaCores(const std::string& file) {
    std::ifstream in(file);
    // Read as text because the first word may be "max". A file that does not exist fails the
    // extraction below and counts as no quota.
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
    const long long q = std::atoll(quota.c_str());
    if (q <= 0) return std::nullopt;
    // Rounds up: a quota of 150000 in a period of 100000 gives 249999 / 100000 = 2 cores.
    return static_cast<int>((q + period - 1) / period);
}

// The tightest quota of this process's cgroup and the groups above it.
std::optional<int> CgroupQuotaCores() {
    std::ifstream self("/proc/self/cgroup");
    std::string line, path;
    // The line that begins with "0::" is the one for cgroup version 2: "0::/a/b" gives the path
    // "/a/b".
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    std::optional<int> least;
    // Goes from the process's own group to the root: "/a/b", "/a", then the empty path, after
    // which it stops. A limit on a parent binds its children too, so each level has to be looked
    // at and the smallest one holds.
    for (;;) {
        if (const auto cores = QuotaCores("/sys/fs/cgroup" + path + "/cpu.max"))
            least = least ? std::min(*least, *cores) : *cores;
        if (path.empty() || path == "/") break;
        path = path.substr(0, path.rfind('/'));
    }
    return least;
}

}  // namespace

// Starts from the cores the scheduler may place this process on, which can be fewer than the
// machine has, and lowers that to the cgroup quota. hardware_concurrency, the fallback, may answer
// 0, hence the lower bound of 1.
int CoresGiven() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                            : static_cast<int>(std::thread::hardware_concurrency());
    if (const auto quota = CgroupQuotaCores()) cores = std::min(cores, *quota);
    return std::max(1, cores);
}

// ---- DirectDb

DirectDb::DirectDb(const std::string& path, bool readOnly, DirectWay way) : way_(way) {
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // Neither flag set includes SQLITE_OPEN_CREATE, so a wrong path is an error and not a new
    // empty database. With NOMUTEX SQLite does no locking for the connection, so two threads must
    // not use it at the same time.
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    // Waits up to five seconds for a lock held by another connection before giving up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    // NVLSTR(a, b), as every connection to these databases has it.
    sqlite3_create_function_v2(
        db_, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
        },
        nullptr, nullptr, nullptr);
    // LOWER_LATIN1, as the server registers it (db/sqlite.cpp): the client's folding.
    sqlite3_create_function_v2(
        db_, "LOWER_LATIN1", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            // NULL in, NULL out.
            if (!text) return sqlite3_result_null(ctx);
            const std::string lowered =
                plat::text::Lower(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
            // SQLITE_TRANSIENT makes SQLite take a copy, as the lowered string is gone when the
            // lambda returns.
            sqlite3_result_text(ctx, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
}

DirectDb::~DirectDb() {
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

// Prepared on first use and kept for the connection's life, as the server
// and the client keep theirs: a floor that prepared every time would pay
// for what the measured code does not.
sqlite3_stmt* DirectDb::Kept(const std::string& sql) {
    // The key is the exact SQL text. Two uses of the same text at the same time would share one
    // statement and disturb each other's position and parameters, so one has to end before the
    // next begins.
    if (const auto it = kept_.find(sql); it != kept_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    // Entered only after it was prepared, so SQL that failed leaves no entry behind and is tried
    // afresh the next time.
    kept_.emplace(sql, stmt);
    return stmt;
}

// Who owns the result depends on way_: a kept statement belongs to kept_ and is finalized with the
// connection, any other belongs to the caller. Use settles this, so callers go through it.
sqlite3_stmt* DirectDb::Prepared(const std::string& sql) {
    if (way_.keepStatements) return Kept(sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    return stmt;
}

// One use of a statement: a kept one is reset when the use ends, however it
// ends; one prepared for this call alone is finalized.
class DirectDb::Use {
public:
    Use(DirectDb& db, const std::string& sql) : stmt(db.Prepared(sql)), keep_(db.way_.keepStatements) {}
    ~Use() {
        if (!keep_) {
            sqlite3_finalize(stmt);
            return;
        }
        // The reset ends the statement's read and lets go of its lock even when rows were left
        // unread. It leaves the parameters as they were, so those are cleared separately and the
        // next use starts with NULLs.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    // A copy would finalize or reset the same statement twice.
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* const stmt;

private:
    const bool keep_;
};

namespace {

// SQLite counts parameters from 1, so params[0] goes to index 1. An absent value is bound as NULL,
// and so, in effect, is a placeholder that params does not reach.
void Bind(sqlite3_stmt* stmt, const Values& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (params[i])
            sqlite3_bind_text(stmt, index, params[i]->data(), static_cast<int>(params[i]->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, index);
    }
}

Values ReadRow(sqlite3_stmt* stmt) {
    Values row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // Gives numbers as text too. The text has to be asked for before the byte count, which
        // then refers to that converted form; a null pointer stands for NULL.
        const auto* text = sqlite3_column_text(stmt, c);
        if (text) row.emplace_back(std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, c)));
        else row.emplace_back(std::nullopt);
    }
    return row;
}

// A row's values by their stored type, as the server reads them: texts
// copied out, numbers taken as numbers without a conversion to text.
struct TypedValue {
    // SQLite's own type code. It tells which of the other two members holds the value; for NULL
    // neither does.
    int type = SQLITE_NULL;
    double number = 0;
    std::string text;
};

std::vector<TypedValue> ReadTypedRow(sqlite3_stmt* stmt) {
    const int columns = sqlite3_column_count(stmt);
    std::vector<TypedValue> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        TypedValue& v = row[static_cast<size_t>(c)];
        // Asked for before the value is read, since a conversion would make the reported type
        // meaningless.
        v.type = sqlite3_column_type(stmt, c);
        if (v.type == SQLITE_INTEGER || v.type == SQLITE_FLOAT) v.number = sqlite3_column_double(stmt, c);
        else if (v.type != SQLITE_NULL)
            v.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                          static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
    }
    return row;
}

}  // namespace

// Runs the statement and returns how many rows it read. A negative maxRows means no limit.
int DirectDb::Run(const std::string& sql, const Values& params, int maxRows) {
    const Use use(*this, sql);
    sqlite3_stmt* stmt = use.stmt;
    Bind(stmt, params);
    int rows = 0;
    int rc = SQLITE_OK;
    // The limit is tested before the step, so with maxRows 3 a fourth row is never fetched, and
    // with 0 the statement is not run at all.
    while ((maxRows < 0 || rows < maxRows) && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        // Every value copied out, as a client takes them.
        if (way_.typed) ReadTypedRow(stmt);
        else ReadRow(stmt);
    }
    // Three codes are a normal end: DONE after the last row, ROW when the limit stopped the loop,
    // and OK when no step was taken.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    return rows;
}

// Steps once and leaves any further rows unread; Use resets or finalizes the statement afterwards.
// Without a row the result is empty, which differs from a row of NULLs.
Values DirectDb::FirstRow(const std::string& sql, const Values& params) {
    const Use use(*this, sql);
    Bind(use.stmt, params);
    Values row;
    if (sqlite3_step(use.stmt) == SQLITE_ROW) row = ReadRow(use.stmt);
    return row;
}

// No row, NULL and an empty text all come back as an empty string, so a caller that has to tell
// them apart needs FirstRow.
std::string DirectDb::Value(const std::string& sql, const Values& params) {
    const Values row = FirstRow(sql, params);
    return row.empty() || !row[0] ? std::string() : *row[0];
}

// ---- DirectPg

namespace {

// libpq's message on one line.
std::string PgMessage(const char* text) {
    // libpq ends its messages with a line end and may put several lines into one.
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& c : message)
        if (c == '\n' || c == '\t') c = ' ';
    return message;
}

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

// Takes over the raw result before looking at it, so it is freed on the throwing path as well.
// libpq returns null when it could not produce a result at all, and then the reason is found on
// the connection.
PgResult Checked(PGconn* conn, PGresult* raw, const std::string& what) {
    PgResult result(raw);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(what + ": " + PgMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn)));
    return result;
}

}  // namespace

DirectPg::DirectPg(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    // PQconnectdb normally returns an object even when the connection failed, and it has to be
    // released all the same. That is done here, because the destructor does not run for a
    // constructor that throws. The message is copied first, as it lives inside the connection.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = conn_ ? PgMessage(PQerrorMessage(conn_)) : "out of memory";
        PQfinish(conn_);
        throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    // Drops the server's notices, which libpq would otherwise print to standard error.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(conn_, "UTF8") != 0) {
        const std::string message = PgMessage(PQerrorMessage(conn_));
        PQfinish(conn_);
        throw std::runtime_error("PostgreSQL refused UTF8: " + message);
    }
}

DirectPg::~DirectPg() { PQfinish(conn_); }

void DirectPg::Exec(const std::string& sql) { Checked(conn_, PQexec(conn_, sql.c_str()), sql); }

std::string DirectPg::Value(const std::string& sql) {
    const PgResult result = Checked(conn_, PQexec(conn_, sql.c_str()), sql);
    if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return {};
    return PQgetvalue(result.get(), 0, 0);
}

// Gives each statement a name of its own on the connection, bench1, bench2 and so on, and returns
// the number that Run and Call need to find it. PostgreSQL writes parameters as $1, $2, hence the
// rewriting of the SQL; their types are left for the server to work out.
int DirectPg::Prepare(const std::string& sql) {
    const int number = ++prepared_;
    const std::string name = "bench" + std::to_string(number);
    Checked(conn_, PQprepare(conn_, name.c_str(), db::NumberedPlaceholders(sql).c_str(), 0, nullptr), sql);
    return number;
}

namespace {

// The pointers lead into params, which therefore has to outlive the call they are passed to. A
// null pointer stands for NULL. Values travel as text that ends at the first zero byte.
std::vector<const char*> ParamTexts(const Values& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return values;
}

// Every value of every row copied out, as a client takes them.
int ReadRows(PGresult* result) {
    const int rows = PQntuples(result), columns = PQnfields(result);
    for (int r = 0; r < rows; ++r) {
        // Built and dropped again: the copying itself is the work to be timed.
        Values row;
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result, r, c)) row.emplace_back(std::nullopt);
            else row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c))));
        }
    }
    return rows;
}

}  // namespace

int DirectPg::Run(int statement, const Values& params) {
    const std::string name = "bench" + std::to_string(statement);
    const std::vector<const char*> values = ParamTexts(params);
    const PgResult result = Checked(
        conn_, PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
        "statement " + name);
    return ReadRows(result.get());
}

// Sends all calls before reading any answer, so they share a round trip instead of waiting for
// each other. Results come back in the order of sending, which is how each is matched to its call.
// The total number of rows is returned.
int DirectPg::RunTogether(const std::vector<Call>& calls) {
    if (PQenterPipelineMode(conn_) != 1) throw std::runtime_error("PostgreSQL: no pipeline mode: " + PgMessage(PQerrorMessage(conn_)));
    // Leaves pipeline mode however the reading ends (after a failure, once
    // what is left of the pipeline has been read).
    struct Leave {
        PGconn* conn;
        std::size_t left;   // results and the nulls between them, at most
        ~Leave() {
            // Pipeline mode can only be left once everything has been read, up to the sync marker.
            // After a good run the marker is the next result and the loop ends at once; after a
            // failure the remaining results are discarded until it appears.
            for (std::size_t i = 0; i < left; ++i) {
                PGresult* rest = PQgetResult(conn);
                const bool end = rest && PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
                PQclear(rest);
                if (end) break;
            }
            PQexitPipelineMode(conn);
        }
    };
    for (const Call& call : calls) {
        const std::string name = "bench" + std::to_string(call.statement);
        const std::vector<const char*> values = ParamTexts(call.params);
        if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                                0) != 1)
            throw std::runtime_error("statement " + name + ": " + PgMessage(PQerrorMessage(conn_)));
    }
    if (PQpipelineSync(conn_) != 1) throw std::runtime_error("PostgreSQL: sync refused: " + PgMessage(PQerrorMessage(conn_)));
    // Each call yields a result and a closing null, and the sync adds one more: three calls give
    // at most 7. The bound keeps the clean-up from reading on forever should the marker not
    // arrive.
    const Leave leave{conn_, 2 * calls.size() + 1};
    int rows = 0;
    for (const Call& call : calls) {
        const PgResult result = Checked(conn_, PQgetResult(conn_), "statement bench" + std::to_string(call.statement));
        rows += ReadRows(result.get());
        PQclear(PQgetResult(conn_));   // the null that ends each statement's results
    }
    return rows;
}

// ---- loopback peer

namespace {

// send may take only part of the data, so it goes on from where the last one stopped. MSG_NOSIGNAL
// turns writing to a closed peer into an error, where SIGPIPE would end the process.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("loopback send failed");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Collects exactly size bytes, however they are split up on the way. False means an error or that
// the peer closed, be it between messages or inside one.
bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copied out with memcpy because p need not be aligned for a 32-bit read. The number travels in
// network byte order.
uint32_t Read32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

void Write32(char* p, uint32_t value) {
    const uint32_t v = htonl(value);
    std::memcpy(p, &v, 4);
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback connect failed");
    }
    // Sends small messages at once. With Nagle's algorithm one could wait for an earlier
    // acknowledgement, and that delay would be measured as part of the round trip.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

EchoPeer::EchoPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so the kernel picks a free one and getsockname reads it back. The
    // socket listens before the thread starts, so a client can connect as soon as the constructor
    // is done.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listen failed");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(listener_); });
}

EchoPeer::~EchoPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown above wakes the thread out of accept. A connection being served ends only when
    // its client closes, so clients have to be gone before the peer is destroyed, or this join
    // waits for them.
    if (thread_.joinable()) thread_.join();
}

// One connection at a time: header (4 bytes: body size), body whose first
// four bytes name the reply's total size.
void EchoPeer::Serve(int listener) {
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        // Accept fails once the destructor has shut the listener down, and that is how the thread
        // ends.
        if (fd < 0) return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in, out;
        for (;;) {
            char header[4];
            if (!ReadAll(fd, header, 4)) break;
            in.resize(Read32(header));
            if (!ReadAll(fd, in.data(), in.size()) || in.size() < 4) break;
            // The size asked for includes the reply's own header, hence at least 4. A request for
            // 100 gives a header that says 96 and then 96 bytes.
            out.assign(std::max<size_t>(4, Read32(in.data())), 'x');
            Write32(out.data(), static_cast<uint32_t>(out.size() - 4));
            try {
                // An exception leaving the thread would end the whole process. A client that went
                // away only ends its own connection, and the next one is accepted.
                WriteAll(fd, out.data(), out.size());
            } catch (const std::exception&) {
                break;
            }
        }
        ::close(fd);
    }
}

EchoClient::EchoClient(int port) : fd_(Connect(port)) {}

EchoClient::~EchoClient() { ::close(fd_); }

// Both sizes are totals with the four-byte header included: RoundTrip(100, 1000) sends a header
// saying 96 and the number 1000, and reads back a header saying 996 with as many bytes. Requests
// below 8 bytes are raised to 8, the room those two numbers take.
void EchoClient::RoundTrip(size_t requestBytes, size_t replyBytes) {
    buffer_.assign(std::max<size_t>(8, requestBytes), 'r');
    Write32(buffer_.data(), static_cast<uint32_t>(buffer_.size() - 4));
    Write32(buffer_.data() + 4, static_cast<uint32_t>(std::max<size_t>(4, replyBytes)));
    WriteAll(fd_, buffer_.data(), buffer_.size());
    char header[4];
    if (!ReadAll(fd_, header, 4)) throw std::runtime_error("loopback reply missing");
    // The request's buffer is used again for the reply, and by later calls, which spares an
    // allocation each time once it has grown.
    buffer_.resize(Read32(header));
    if (!ReadAll(fd_, buffer_.data(), buffer_.size())) throw std::runtime_error("loopback reply cut");
}

// Times the creation of the socket, the connect and the setting of its option; the close comes
// after the clock is read. The kernel completes a connect from the listen queue, so a peer busy
// with another client does not hold it up.
double EchoClient::ConnectMs(int port) {
    const auto start = Clock::now();
    const int fd = Connect(port);
    const double ms = MillisSince(start);
    ::close(fd);
    return ms;
}

// ---- application server

ServerProcess::ServerProcess(const std::string& dbPath, int threads)
    : ServerProcess(std::vector<std::string>{"--db", dbPath}, threads) {}

// Takes the arguments that name the database, whatever its kind, and adds the number of threads.
// The process is started before the constructor returns.
ServerProcess::ServerProcess(const std::vector<std::string>& databaseArgs, int threads)
    : process_(folder_.Path(), "server", {databaseArgs, {"--threads", std::to_string(threads)}, {}, false}) {
    process_.Start();
}

// ---- table

namespace {

// Shows fewer decimals the larger the value: 1234.6 gives 1235, 123.46 gives 123.5, 3.14159 gives
// 3.14 and 0.01234 gives 0.012. A whole number such as 42 stays 42.
std::string Number(double value) {
    char buffer[32];
    const double a = std::abs(value);
    // A count (never a measured time) without decimals.
    const bool whole = value == std::floor(value) && a < 1e6;
    std::snprintf(buffer, sizeof buffer,
                  a >= 1000 || whole ? "%.0f" : a >= 100 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f", value);
    return buffer;
}

}  // namespace

void Table::Print() const {
    std::cout << "| figure | value | floor | ratio | target | met | note |\n"
              << "|---|---:|---:|---:|---|---|---|\n";
    for (const Figure& f : figures_) {
        const std::string unit = f.unit.empty() ? "" : " " + f.unit;
        // A pending figure has no value yet, so it keeps its row and its target but shows no
        // number, ratio or verdict.
        if (f.pending) {
            std::cout << "| " << f.name << " | pending | — | — | " << f.target << " | — (not measured) | " << f.note
                      << " |\n";
            continue;
        }
        const std::string floor =
            f.floor ? Number(*f.floor) + unit : "— (" + f.noFloorWhy + ")";
        // Only a floor above zero can be divided by: a value of 6 over a floor of 4 shows 1.50,
        // anything else a dash.
        const std::string ratio = f.floor && *f.floor > 0 ? Number(f.value / *f.floor) : "—";
        // There are three outcomes: met, missed, or not judged, the last shown with its reason.
        const std::string met = f.met ? (*f.met ? "yes" : "**no**")
                                      : "— (" + f.notJudgedWhy + ")";
        std::cout << "| " << f.name << " | " << Number(f.value) << unit << " | " << floor << " | " << ratio << " | "
                  << f.target << " | " << met << " | " << f.note << " |\n";
    }
}

namespace {

// A field of the data file: tabs and line ends would split it.
std::string Field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// Six significant digits and no unit, for a program to read back: 1234567 becomes 1.23457e+06,
// where Number would round by size for the eye.
std::string Exact(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

}  // namespace

// Replaces whatever the file held. Each figure gets all eight columns, with the ones that do not
// apply left empty, so a reader can go by position.
void Table::WriteData(const std::string& path, const std::string& label) const {
    std::ofstream out(path, std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << "key\tname\tvalue\tfloor\tunit\ttarget\tmet\tlabel\n";
    for (const Figure& f : figures_) {
        // An empty field means that the figure was measured but not judged.
        const std::string met = f.pending ? "pending" : f.met ? (*f.met ? "yes" : "no") : "";
        out << Field(f.key) << '\t' << Field(f.name) << '\t' << (f.pending ? "" : Exact(f.value)) << '\t'
            << (f.floor && !f.pending ? Exact(*f.floor) : "") << '\t' << Field(f.unit) << '\t' << Field(f.target)
            << '\t' << met << '\t' << Field(label) << '\n';
    }
    // Output is buffered, so a full disk may show only here; without the flush the loss would go
    // unnoticed.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Counts only figures with a verdict of no; those without a verdict do not count as missed.
int Table::Unmet() const {
    return static_cast<int>(std::count_if(figures_.begin(), figures_.end(), [](const Figure& f) {
        return f.met && !*f.met;
    }));
}

}  // namespace bench

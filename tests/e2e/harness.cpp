/*
 * Gives each test its own temporary folder, seeded database and server process, and runs scripts
 * against them in a headless erpshell. The constructor works in a fixed order: folder, database,
 * seed, server; teardown stops the servers before it drops the database and removes the folder.
 * Programs are started by Spawn and ended through WaitFor, with their output in files of the
 * folder, which are read back as text. A test then checks the trace lines with InOrder and
 * CountPrefix, or the stored rows with Sql, whose text has one form for SQLite and PostgreSQL.
 */
#include "harness.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace e2e {

// A file that does not exist reads as empty text, so StartServer can poll a log that the child has
// not created yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

using namespace std::chrono_literals;

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starts a program in dir with stdin from /dev/null, its output in files and
// the environment variables added ("NAME=value").
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& outPath,
            const std::string& errPath, const std::vector<std::string>& environment = {}) {
    // The pointers borrow from args, which outlives the fork and the exec; execv needs the null
    // entry at the end.
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlive a test program that died
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves out the exit handlers and stream buffers that the child copied from the
        // test program. The output files are opened before chdir, so relative paths would still
        // count from the parent's folder.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // putenv keeps the pointer instead of copying the text; the strings live until execv
        // replaces the process.
        for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status, or -1 when the program had to be killed or died of a signal.
int WaitFor(pid_t pid, std::chrono::milliseconds limit, bool& timedOut) {
    timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // The status is looked at before the deadline, so a program that ended during the last
        // sleep still reports its own exit status.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait returns soon, and it reaps the
            // child so that no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Quotes and backslashes get a backslash before them, so that a value stays one quoted word of the
// script: a"b becomes "a\"b".
std::string ScriptText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

// ---- PostgreSQL

namespace {

// libpq wants PQfinish even for a connection that failed, so Conn owns the handle from the moment
// PQconnectdb returns.
struct ConnFree {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnFree>;

Conn Connect(const std::string& conninfo) {
    // A refused connection still comes back as a non-null handle that holds the error text; null
    // means only that memory ran out. Hence both checks, and the message is copied before conn
    // frees it.
    Conn conn(PQconnectdb(conninfo.c_str()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to the tests' PostgreSQL server: " +
                                 std::string(conn ? PQerrorMessage(conn.get()) : "out of memory"));
    // Without this, libpq prints notices to stderr, such as the one for DROP DATABASE IF EXISTS
    // when there is nothing to drop.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

void Command(PGconn* conn, const std::string& sql) {
    PGresult* result = PQexec(conn, sql.c_str());
    // Just statements without a result set pass here; a SELECT would give PGRES_TUPLES_OK and
    // throw.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = PQerrorMessage(conn);
    PQclear(result);
    if (!ok) throw std::runtime_error(sql + ": " + message);
}

// A conninfo value in single quotes.
std::string Quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The server's connection text with another database.
std::string WithDatabase(const std::string& conninfo, const std::string& database) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        throw std::runtime_error("SUP_TEST_PG_CONNINFO is not a valid connection text");
    }
    // The text is parsed and rebuilt because the given one may already name a database. Unset and
    // empty options are left out, and the array ends at a null keyword. With the database
    // sup_test_7_1, "host=/tmp dbname=postgres" becomes "host='/tmp' dbname='sup_test_7_1'".
    std::string out;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val && std::string(o->keyword) != "dbname")
            out += std::string(o->keyword) + "=" + Quoted(o->val) + " ";
    PQconninfoFree(options);
    return out + "dbname=" + Quoted(database);
}

// A real number as sqlite3 prints one: always with a decimal point.
std::string AsSqliteReal(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Text that does not start with a number is passed on unchanged.
    if (end == text.c_str()) return text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string out = buffer;
    // The letters i and n catch "inf" and "nan", which get no decimal point. "2" becomes "2.0",
    // "2.5" stays, and "1e+20" becomes "1.0e+20", because the point has to go before the exponent.
    if (out.find_first_of(".ein") != std::string::npos) {
        const size_t e = out.find('e');
        if (e != std::string::npos && out.find('.') == std::string::npos) out.insert(e, ".0");
        return out;
    }
    return out + ".0";
}

// Type numbers as PQftype reports them. Columns of other types, numeric among them, keep the text
// that PostgreSQL sends.
constexpr Oid kFloat4 = 700, kFloat8 = 701;

// The tests of a PostgreSQL run need its server; without one they are
// skipped, or fail where the run requires it.
class PostgresCheck : public testing::Environment {
public:
    void SetUp() override {
        if (KindFromEnvironment() != DbKind::PostgreSQL || !PostgresServer().empty()) return;
        if (std::getenv("SUP_TEST_REQUIRE_PG"))
            GTEST_FAIL() << "SUP_TEST_DB_KIND=postgresql but SUP_TEST_PG_CONNINFO is not set";
        GTEST_SKIP() << "no PostgreSQL server for this run (scripts/pg.sh start prints SUP_TEST_PG_CONNINFO)";
    }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The registration runs
// during static initialization, ahead of RUN_ALL_TESTS.
[[maybe_unused]] testing::Environment* const kPostgresCheck = testing::AddGlobalTestEnvironment(new PostgresCheck);

// Tells apart the databases of one process; atomic, so that harnesses made on several threads get
// different names.
std::atomic<int> databasesMade{0};

}  // namespace

// Anything but exactly "postgresql", an unset variable included, means SQLite.
DbKind KindFromEnvironment() {
    const char* kind = std::getenv("SUP_TEST_DB_KIND");
    return kind && std::string(kind) == "postgresql" ? DbKind::PostgreSQL : DbKind::SQLite;
}

std::string PostgresServer() {
    const char* conninfo = std::getenv("SUP_TEST_PG_CONNINFO");
    return conninfo ? conninfo : "";
}

PgTestDatabase::PgTestDatabase() {
    const std::string server = PostgresServer();
    if (server.empty()) throw std::runtime_error("no PostgreSQL server: SUP_TEST_PG_CONNINFO is not set");
    // The second database of process 4711 is sup_test_4711_2. Process ids come round again, so a
    // database of that name may already exist and is dropped first. The name holds only lowercase
    // letters, digits and underscores, so it can stand unquoted in the SQL.
    name_ = "sup_test_" + std::to_string(getpid()) + "_" + std::to_string(++databasesMade);
    Conn conn = Connect(server);
    Command(conn.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");   // left by a killed run
    // CREATE DATABASE cannot run inside a transaction, so it is sent as a command of its own.
    // template0 accepts an encoding that differs from the one of the server's default template.
    Command(conn.get(), "CREATE DATABASE " + name_ + " TEMPLATE template0 ENCODING 'UTF8'");
    conninfo_ = WithDatabase(server, name_);
}

PgTestDatabase::~PgTestDatabase() {
    // With SUP_E2E_KEEP set, the database stays for inspection, as the harness folder does.
    if (std::getenv("SUP_E2E_KEEP")) return;
    try {
        Conn conn = Connect(PostgresServer());
        Command(conn.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {   // the next run with this name drops it
    }
}

std::string PgTestDatabase::Sql(const std::string& sql) const {
    Conn conn = Connect(conninfo_);
    std::string out;
    // PQsendQuery is used because PQexec would hand back only the last result when the text holds
    // several statements. The loop below must read until null, which ends the query.
    if (!PQsendQuery(conn.get(), sql.c_str())) return std::string("Error: ") + PQerrorMessage(conn.get());
    while (PGresult* result = PQgetResult(conn.get())) {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                for (int c = 0; c < PQnfields(result); ++c) {
                    // The separator comes before the null test, so a NULL keeps its place as an
                    // empty column: 1, NULL, 2 prints as "1||2".
                    if (c > 0) out += "|";
                    if (PQgetisnull(result, r, c)) continue;
                    const std::string value = PQgetvalue(result, r, c);
                    const Oid type = PQftype(result, c);
                    out += type == kFloat4 || type == kFloat8 ? AsSqliteReal(value) : value;
                }
                out += "\n";
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY) {
            // An SQL error becomes part of the text instead of an exception, so the failing
            // comparison in the test shows it.
            out += std::string("Error: ") + PQresultErrorMessage(result);
        }
        PQclear(result);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// ---- Harness

std::string RunResult::Trace() const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string BinPath(const std::string& program) { return std::string(SUP_BIN_DIR) + "/" + program; }

Harness::Harness() : Harness(KindFromEnvironment()) {}

Harness::Harness(DbKind kind) : kind_(kind) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sup-e2e-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    try {
        if (kind_ == DbKind::PostgreSQL) pg_ = std::make_unique<PgTestDatabase>();
        Seed();
        std::tie(serverPid_, port_) = StartServer("server");
    } catch (...) {
        // The destructor does not run when this constructor throws, so what was already made is
        // undone here, in the same order as there.
        StopServers();
        pg_.reset();
        std::filesystem::remove_all(dir_);
        throw;
    }
}

Harness::~Harness() {
    StopServers();
    pg_.reset();
    if (!std::getenv("SUP_E2E_KEEP")) {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

const std::string& Harness::Conninfo() const {
    if (!pg_) throw std::logic_error("the harness database is not PostgreSQL");
    return pg_->Conninfo();
}

// The seed run and the servers take the same arguments, so they all open one database.
std::vector<std::string> Harness::DbArgs() const {
    if (kind_ == DbKind::PostgreSQL) return {"--pg", Conninfo()};
    return {"--db", DbPath()};
}

std::string Harness::Sql(const std::string& sql) const {
    if (pg_) return pg_->Sql(sql);
    // The statement goes through a file, so its quotes need no escaping for the shell. Errors of
    // sqlite3 are joined to the output and returned as text.
    const std::string file = dir_ + "/harness.sql";
    WriteAll(file, sql + "\n");
    const std::string command = "sqlite3 -batch '" + DbPath() + "' < '" + file + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

void Harness::Seed() {
    std::vector<std::string> args = {BinPath("appserver"), "seed"};
    for (const std::string& a : DbArgs()) args.push_back(a);
    bool timedOut = false;
    const pid_t seed = Spawn(args, dir_, dir_ + "/seed.log", dir_ + "/seed.log");
    // The log is copied into the message because the constructor removes the folder when this
    // throws.
    if (WaitFor(seed, 60s, timedOut) != 0)
        throw std::runtime_error("appserver seed failed" + std::string(timedOut ? " (timed out)" : "") + ":\n" +
                                 ReadFile(dir_ + "/seed.log"));
}

std::pair<int, int> Harness::StartServer(const std::string& name) {
    std::vector<std::string> args = {BinPath("appserver"), "serve"};
    for (const std::string& a : DbArgs()) args.push_back(a);
    args.insert(args.end(), {"--port", "0"});
    const std::string log = dir_ + "/" + name + ".log", err = dir_ + "/" + name + ".err";
    const pid_t pid = Spawn(args, dir_, log, err);
    // Returns the exception for the caller to throw. The child is killed and reaped before its
    // files are read, so they no longer grow.
    const auto fail = [&](const std::string& why) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::runtime_error("appserver serve " + why + ":\n" + ReadFile(log) + ReadFile(err));
    };
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string output = ReadFile(log);
        if (std::regex_search(output, match, listening)) return {pid, std::stoi(match[1])};
        int status = 0;
        // A server that has already exited is reaped by this call, so there is nothing left to
        // kill.
        if (waitpid(pid, &status, WNOHANG) == pid)
            throw std::runtime_error("appserver serve stopped before listening:\n" + output + ReadFile(err));
        std::this_thread::sleep_for(20ms);
    }
    throw fail("did not report its port");
}

int Harness::AddServer() {
    // The constructor's server is named "server", so the first one added is "server2", with its
    // own log and error files.
    const auto [pid, port] = StartServer("server" + std::to_string(extraPids_.size() + 2));
    extraPids_.push_back(pid);
    return port;
}

void Harness::StopServers() {
    std::vector<int> pids = extraPids_;
    // The test for a positive id matters: kill with -1 would signal every process that the user
    // may signal.
    if (serverPid_ > 0) pids.push_back(serverPid_);
    // All get the signal before the first wait, so they shut down side by side and not one after
    // another.
    for (int pid : pids) kill(pid, SIGTERM);
    for (int pid : pids) {
        bool timedOut = false;
        WaitFor(pid, 5s, timedOut);   // kills it when it does not stop
    }
    // Forgetting the ids makes a second call harmless: they are reaped by now, and the system may
    // give them to other processes.
    extraPids_.clear();
    serverPid_ = -1;
}

// The database kind reaches erpshell through its environment, so that the
// settings keep one line for the database and scripts keep their line numbers.
std::string Harness::Settings() const {
    const std::string database = kind_ == DbKind::PostgreSQL ? "set database.conninfo " + ScriptText(Conninfo())
                                                             : "set database.path " + ScriptText(DbPath());
    return "set server.host \"127.0.0.1\"\n"
           "set server.port \"" + std::to_string(port_) + "\"\n" +
           database + "\n"
           "set branch \"0002\"\n"
           "set crypto.key \"test-key\"\n";
}

RunResult Harness::Run(const std::string& script, int timeoutSeconds) {
    return RunRaw(Settings() + script, timeoutSeconds);
}

RunResult Harness::RunRaw(const std::string& script, int timeoutSeconds) {
    // Each run has its own files, such as run1.script, run1.trace and run1.errors, so a later run
    // leaves the earlier ones in place.
    const std::string stem = dir_ + "/run" + std::to_string(++runs_);
    WriteAll(stem + ".script", script);
    const pid_t pid = Spawn({BinPath("erpshell"), "--headless", "--script", stem + ".script"}, dir_, stem + ".trace",
                            stem + ".errors",
                            {kind_ == DbKind::PostgreSQL ? "SUP_DATABASE_KIND=postgresql" : "SUP_DATABASE_KIND=sqlite"});
    bool timedOut = false;
    RunResult result;
    // A run over the limit gives -1, and the trace written up to then is still returned, with a
    // note in errors.
    result.exitCode = WaitFor(pid, std::chrono::seconds(timeoutSeconds), timedOut);
    result.lines = SplitLines(ReadFile(stem + ".trace"));
    result.errors = ReadFile(stem + ".errors");
    if (timedOut) result.errors += "\n(erpshell killed after " + std::to_string(timeoutSeconds) + " s)";
    return result;
}

namespace {

// '*' stands for any text, everything else for itself.
bool Matches(const std::string& line, const std::string& pattern) {
    // One pass that goes back only to the latest star: star is its place in the pattern, resume
    // the place in the line up to which it has swallowed text.
    size_t l = 0, p = 0, star = std::string::npos, resume = 0;
    while (l < line.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == line[l]) {
            ++p;
            ++l;
        } else if (star != std::string::npos) {
            // On a mismatch the star swallows one more character and the rest is tried again. For
            // "abab" and "*ab", the first "ab" uses up the pattern too early, so the star grows to
            // "ab" and the second one matches.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The whole line must be used up: "error" matches "error*" but "error: x" does not match
    // "error".
    return p == pattern.size();
}

}  // namespace

testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // Each pattern takes the first line that fits after the previous match; other lines may lie
    // between. An empty list succeeds.
    size_t at = 0;
    for (const auto& want : expected) {
        while (at < lines.size() && !Matches(lines[at], want)) ++at;
        if (at == lines.size()) {
            std::string trace;
            for (const auto& line : lines) trace += "  | " + line + "\n";
            return testing::AssertionFailure() << "missing (in this order): " << want << "\ntrace:\n" << trace;
        }
        // Stepping past the matched line means that two equal patterns need two lines.
        ++at;
    }
    return testing::AssertionSuccess();
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    // rfind from position 0 can match only at the start of the line, so the prefix elsewhere in it
    // does not count.
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace e2e

/*
 * Builds the surroundings of one end-to-end test and runs erpshell in them. The constructor makes
 * the seeded database first and then starts a server on it, whose port Settings() writes into the
 * scripts. Run puts those settings before the script and passes it to RunRaw, which collects exit
 * code, trace and errors in a RunResult for InOrder and CountPrefix to examine. At the end the
 * servers stop before the database and the folder go.
 */
#include "support/harness.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/postgres.h"
#include "support/process.h"

namespace e2e {

namespace {

// A final newline adds no empty entry: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Makes a quoted script value; a quote or backslash inside gets a backslash before it, so a"b
// becomes "a\"b".
std::string ScriptText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The tests of a PostgreSQL run need its server; without one they are
// skipped, or fail where the run requires it.
class PostgresCheck : public testing::Environment {
public:
    // A skip or fatal failure in a global environment keeps googletest from running the program's
    // tests, so one check here covers them all. A SQLite run returns at once, whether or not a
    // server is set.
    void SetUp() override {
        if (KindFromEnvironment() != DbKind::PostgreSQL || !support::PostgresServer().empty()) return;
        if (support::PostgresRequired())
            GTEST_FAIL() << "SUP_TEST_DB_KIND=postgresql but SUP_TEST_PG_CONNINFO is not set";
        GTEST_SKIP() << "no PostgreSQL server for this run (scripts/pg.sh start prints SUP_TEST_PG_CONNINFO)";
    }
};
[[maybe_unused]] testing::Environment* const kPostgresCheck = testing::AddGlobalTestEnvironment(new PostgresCheck);

}  // namespace

DbKind KindFromEnvironment() {
    const char* kind = std::getenv("SUP_TEST_DB_KIND");
    // The comparison is exact: unset, or any other spelling such as "PostgreSQL", means SQLite.
    return kind && std::string(kind) == "postgresql" ? DbKind::PostgreSQL : DbKind::SQLite;
}

std::string RunResult::Trace() const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

Harness::Harness() : Harness(KindFromEnvironment()) {}

// The members' order matters: folder_ is declared before database_, so it exists when the SQLite
// file is made in it and is removed after the database object is gone.
Harness::Harness(DbKind kind) : kind_(kind), folder_("sup-e2e", true) {
    database_ = std::make_unique<support::TestDatabase>(
        kind_ == DbKind::PostgreSQL ? db::Kind::PostgreSQL : db::Kind::SQLite, support::Seed::ServerDemo, folder_.Path());
    try {
        port_ = StartServer("server");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the servers are stopped here,
        // while the database is still there.
        StopServers();
        throw;
    }
}

Harness::~Harness() { StopServers(); }

int Harness::StartServer(const std::string& name) {
    // The process enters servers_ before it starts, so StopServers also reaches one whose Start
    // raised.
    servers_.push_back(std::make_unique<support::ServerProcess>(folder_.Path(), name,
                                                                support::ServeOptions{DbArgs(), {}, {}, true}));
    return servers_.back()->Start();
}

// With one server in the list the next is "server2", which keeps the names within a harness apart.
int Harness::AddServer() { return StartServer("server" + std::to_string(servers_.size() + 1)); }

// All are asked first, so that they stop side by side.
void Harness::StopServers() {
    for (auto& server : servers_) server->Signal(SIGTERM);
    // Stop waits up to five seconds for each server and then kills it. As all have had their
    // SIGTERM by now, the waits overlap instead of adding up.
    for (auto& server : servers_) server->Stop(5);
    servers_.clear();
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
    // The counter gives each run its own files: the first uses run1.script, run1.trace and
    // run1.errors, and a later run does not overwrite them.
    const std::string stem = Dir() + "/run" + std::to_string(++runs_);
    support::WriteFile(stem + ".script", script);
    const pid_t pid = support::Spawn({BinPath("erpshell"), "--headless", "--script", stem + ".script"}, Dir(),
                                     stem + ".trace", stem + ".errors",
                                     {kind_ == DbKind::PostgreSQL ? "SUP_DATABASE_KIND=postgresql"
                                                                  : "SUP_DATABASE_KIND=sqlite"});
    bool timedOut = false;
    RunResult result;
    result.exitCode = support::WaitFor(pid, std::chrono::seconds(timeoutSeconds), timedOut);
    result.lines = SplitLines(ReadFile(stem + ".trace"));
    result.errors = ReadFile(stem + ".errors");
    // The exit code is -1 for a timeout and for death by a signal alike; this note tells them
    // apart.
    if (timedOut) result.errors += "\n(erpshell killed after " + std::to_string(timeoutSeconds) + " s)";
    return result;
}

namespace {

// '*' stands for any text, everything else for itself.
bool Matches(const std::string& line, const std::string& pattern) {
    // star is the place of the latest '*' and resume the place in the line where its text
    // currently ends. On a mismatch the star takes one more character and matching starts again
    // behind it. For "*ab" on "aab", the second 'a' fails against 'b', resume becomes 1, and "ab"
    // then matches from there. Going back to the latest star is enough; earlier ones need no
    // retry.
    size_t l = 0, p = 0, star = std::string::npos, resume = 0;
    while (l < line.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == line[l]) {
            ++p;
            ++l;
        } else if (star != std::string::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over stand for empty text; anything else left means that the line ended too
    // early.
    return p == pattern.size();
}

}  // namespace

testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const auto& want : expected) {
        while (at < lines.size() && !Matches(lines[at], want)) ++at;
        if (at == lines.size()) {
            std::string trace;
            for (const auto& line : lines) trace += "  | " + line + "\n";
            return testing::AssertionFailure() << "missing (in this order): " << want << "\ntrace:\n" << trace;
        }
        // A matched line is used up, so the same text expected twice needs two lines in the trace.
        ++at;
    }
    return testing::AssertionSuccess();
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    // Searching backwards from position 0 can match only at the start of the line; an empty prefix
    // counts every line.
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace e2e

#pragma once
// End-to-end harness: each test gets a temporary folder with a freshly
// seeded database and its own application server on a free port, then runs
// operator scripts through `erpshell --headless` and looks at the trace.
//
//   e2e::Harness h;
//   auto run = h.Run("open\nshow pgcDadosForn\n");
//   EXPECT_EQ(run.exitCode, 0) << run.errors;
//   EXPECT_TRUE(e2e::InOrder(run.lines, {"call GetDados [\"0002\",\"\"]", "show pgcDadosForn enabled=0 ..."}));
//
// Every script runs with these settings prepended: server.host, server.port,
// database.path, branch "0002" and crypto.key "test-key".
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> lines;   // the trace, one entry per line
    std::string errors;               // what erpshell wrote on stderr
    std::string Trace() const;        // the lines joined, for failure messages
};

// A program in the build's bin folder (SUP_BIN_DIR).
std::string BinPath(const std::string& program);

class Harness {
public:
    // Seeds the database and starts the server; a failure ends the test
    // with the server's own output.
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string DbPath() const { return dir_ + "/sup09401.db"; }
    int Port() const { return port_; }
    bool ServerRunning() const { return serverPid_ > 0; }

    // Runs a script (settings prepended) with a time limit in seconds.
    RunResult Run(const std::string& script, int timeoutSeconds = 120);
    // Runs a script exactly as given, without the settings.
    RunResult RunRaw(const std::string& script, int timeoutSeconds = 120);
    std::string Settings() const;

private:
    void StartServer();
    void StopServer();

    std::string dir_;
    int port_ = 0;
    int serverPid_ = -1;
    int runs_ = 0;
};

// Each expected line appears in lines, in this order (other lines may come
// between). A "*" in an expected line stands for any text.
testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);
// How many lines start with the prefix.
int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace e2e

#include "harness.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starts a program in dir with stdin from /dev/null and its output in files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& outPath,
            const std::string& errPath) {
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
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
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
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string ScriptText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string RunResult::Trace() const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string BinPath(const std::string& program) { return std::string(SUP_BIN_DIR) + "/" + program; }

Harness::Harness() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sup-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    try {
        StartServer();
    } catch (...) {
        StopServer();
        std::filesystem::remove_all(dir_);
        throw;
    }
}

Harness::~Harness() {
    StopServer();
    if (!std::getenv("SUP_E2E_KEEP")) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

void Harness::StartServer() {
    bool timedOut = false;
    const pid_t seed = Spawn({BinPath("appserver"), "seed", "--db", DbPath()}, dir_, dir_ + "/seed.log", dir_ + "/seed.log");
    if (WaitFor(seed, 60s, timedOut) != 0)
        throw std::runtime_error("appserver seed failed" + std::string(timedOut ? " (timed out)" : "") + ":\n" +
                                 ReadAll(dir_ + "/seed.log"));

    const std::string log = dir_ + "/server.log";
    serverPid_ = Spawn({BinPath("appserver"), "serve", "--db", DbPath(), "--port", "0"}, dir_, log, dir_ + "/server.err");
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string output = ReadAll(log);
        if (std::regex_search(output, match, listening)) {
            port_ = std::stoi(match[1]);
            return;
        }
        int status = 0;
        if (waitpid(serverPid_, &status, WNOHANG) == serverPid_) {
            serverPid_ = -1;
            throw std::runtime_error("appserver serve stopped before listening:\n" + output + ReadAll(dir_ + "/server.err"));
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("appserver serve did not report its port:\n" + ReadAll(log) + ReadAll(dir_ + "/server.err"));
}

void Harness::StopServer() {
    if (serverPid_ <= 0) return;
    kill(serverPid_, SIGTERM);
    bool timedOut = false;
    WaitFor(serverPid_, 5s, timedOut);   // kills it when it does not stop
    serverPid_ = -1;
}

std::string Harness::Settings() const {
    return "set server.host \"127.0.0.1\"\n"
           "set server.port \"" + std::to_string(port_) + "\"\n"
           "set database.path " + ScriptText(DbPath()) + "\n"
           "set branch \"0002\"\n"
           "set crypto.key \"test-key\"\n";
}

RunResult Harness::Run(const std::string& script, int timeoutSeconds) {
    return RunRaw(Settings() + script, timeoutSeconds);
}

RunResult Harness::RunRaw(const std::string& script, int timeoutSeconds) {
    const std::string stem = dir_ + "/run" + std::to_string(++runs_);
    WriteAll(stem + ".script", script);
    const pid_t pid = Spawn({BinPath("erpshell"), "--headless", "--script", stem + ".script"}, dir_, stem + ".trace",
                            stem + ".errors");
    bool timedOut = false;
    RunResult result;
    result.exitCode = WaitFor(pid, std::chrono::seconds(timeoutSeconds), timedOut);
    result.lines = SplitLines(ReadAll(stem + ".trace"));
    result.errors = ReadAll(stem + ".errors");
    if (timedOut) result.errors += "\n(erpshell killed after " + std::to_string(timeoutSeconds) + " s)";
    return result;
}

namespace {

// '*' stands for any text, everything else for itself.
bool Matches(const std::string& line, const std::string& pattern) {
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
        ++at;
    }
    return testing::AssertionSuccess();
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int count = 0;
    for (const auto& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace e2e

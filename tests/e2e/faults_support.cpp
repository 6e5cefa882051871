#include "faults_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace faults_e2e {

namespace {

using namespace std::chrono_literals;

void Reap(int pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

ServerProcess::ServerProcess(const e2e::Harness& h, std::string name, std::string faults,
                             std::vector<std::string> extraArgs)
    : dir_(h.Dir() + "/" + name),
      dbArgs_(h.DbArgs()),
      name_(std::move(name)),
      faults_(std::move(faults)),
      extraArgs_(std::move(extraArgs)) {
    std::filesystem::create_directories(dir_);
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) Kill();
}

int ServerProcess::Start(int port) {
    std::filesystem::remove(dir_ + "/release");
    std::vector<std::string> args = {e2e::BinPath("appserver"), "serve"};
    args.insert(args.end(), dbArgs_.begin(), dbArgs_.end());
    args.insert(args.end(), {"--port", std::to_string(port)});
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("SUP_APPSERVER_FAULTS=" + faults_);
    env.push_back("SUP_APPSERVER_FAULT_DIR=" + dir_);

    const std::string out = dir_ + "/server.out", err = dir_ + "/server.log";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string text = e2e::ReadFile(out);
        if (std::regex_search(text, match, listening)) return port_ = std::stoi(match[1]);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("appserver " + name_ + " stopped before listening:\n" + e2e::ReadFile(err));
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("appserver " + name_ + " did not report its port:\n" + e2e::ReadFile(err));
}

void ServerProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap(pid_);
    pid_ = -1;
}

void ServerProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    Reap(pid_);
    pid_ = -1;
}

std::string ServerProcess::Log() const { return e2e::ReadFile(dir_ + "/server.log"); }

bool ServerProcess::WaitPaused(const std::string& point, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(dir_ + "/paused-" + point)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void ServerProcess::Release() const { std::ofstream(dir_ + "/release") << "go\n"; }

std::string PortSetting(int port) { return "set server.port \"" + std::to_string(port) + "\"\n"; }

}  // namespace faults_e2e

/*
 * Runs the application server for tests, either inside the test program or as a separate appserver
 * process. InProcessServer gives NetServer a function that builds a request handler with its own
 * database connection. ServerProcess spawns the program and polls its output until the port
 * appears. Its pid_ is positive only while there is a child to signal and collect; the methods
 * that end the child set it to -1, after which the same object can be started again.
 */
#include "support/servers.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "db/connection.h"
#include "support/files.h"
#include "support/process.h"

namespace support {

using namespace std::chrono_literals;

// ---- in this process

InProcessServer::InProcessServer(const db::Target& database, appserver::ServerOptions options) {
    // A port chosen by the caller is overwritten; the one to connect to is what Start returns.
    options.port = 0;
    server_ = std::make_unique<appserver::NetServer>(options, [database] {
        auto db = std::make_shared<db::Connection>(database);
        auto module = std::make_shared<appserver::DadosFornInternetModule>(*db);
        // The module is built on a reference to the connection, so the handler holds both and the
        // connection lasts as long as the handler does.
        return [db, module](const wire::Request& r) { return appserver::Handle(*module, r); };
    });
    port_ = server_->Start();
}

InProcessServer::~InProcessServer() = default;

// ---- the program

ServerProcess::ServerProcess(std::string folder, std::string name, ServeOptions options)
    : folder_(std::move(folder)), name_(std::move(name)), options_(std::move(options)) {}

ServerProcess::~ServerProcess() { Stop(); }

int ServerProcess::Start(int port) {
    // A second start would overwrite pid_, and the first child could no longer be stopped or
    // collected.
    if (pid_ > 0) throw std::logic_error("appserver " + name_ + " is running already");
    std::vector<std::string> args = {BinPath("appserver"), "serve"};
    args.insert(args.end(), options_.database.begin(), options_.database.end());
    args.insert(args.end(), {"--port", std::to_string(port)});
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    // Standard error is appended, so with keepLog the log carries on across restarts; standard
    // output begins anew with each start.
    pid_ = Spawn(args, folder_, OutPath(), options_.keepLog ? LogPath() : "/dev/null", options_.environment, true);
    port_ = 0;

    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string output = ReadFile(OutPath());
        if (std::regex_search(output, match, listening)) return port_ = std::stoi(match[1]);
        int status = 0;
        // A server that fails early is noticed here without waiting out the 30 seconds. waitpid
        // has collected it, so its number may be given to another process and must not be
        // signalled again.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("appserver " + name_ + " stopped before listening:\n" + output + Log());
        }
        std::this_thread::sleep_for(10ms);
    }
    // The child is ended before its output is read, so the message holds all it wrote.
    Kill();
    throw std::runtime_error("appserver " + name_ + " did not report its port:\n" + ReadFile(OutPath()) + Log());
}

void ServerProcess::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ServerProcess::Stop(int limitSeconds) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGCONT);   // a stopped process takes no SIGTERM
    kill(pid_, SIGTERM);
    bool timedOut = false;
    // WaitFor leaves the child collected whether it ended by itself or was killed at the limit, so
    // pid_ can be cleared in both cases. Stopping again then does nothing and returns -1, which
    // lets the destructor follow an explicit Stop.
    const int status = WaitFor(pid_, std::chrono::seconds(limitSeconds), timedOut);
    pid_ = -1;
    return status;
}

std::string ServerProcess::Log() const { return options_.keepLog ? ReadFile(LogPath()) : std::string(); }

}  // namespace support

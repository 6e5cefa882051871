/*
 * Runs a reference server whose fault points are steered through files in a folder of its own. The
 * constructor makes that folder and names it to the server through the environment, together with
 * the faults. A test calls Start, then WaitPaused, which polls for the file of the reached point,
 * and then either Release, which writes the file "release", or Kill.
 */
#include "faults_support.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace faults_e2e {

namespace {

// The server's own folder, made before the server is.
std::string Folder(const e2e::Harness& h, const std::string& name) {
    const std::string dir = h.Dir() + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

ServerProcess::ServerProcess(const e2e::Harness& h, const std::string& name, const std::string& faults,
                             std::vector<std::string> extraArgs)
    : support::ServerProcess(Folder(h, name), "server",
                             {h.DbArgs(), std::move(extraArgs),
                              {"SUP_APPSERVER_FAULTS=" + faults, "SUP_APPSERVER_FAULT_DIR=" + h.Dir() + "/" + name},
                              true}),
      dir_(h.Dir() + "/" + name) {}

ServerProcess::~ServerProcess() { Kill(); }

int ServerProcess::Start(int port) {
    // A release file left from an earlier start would let the new server's points go on at once.
    std::filesystem::remove(dir_ + "/release");
    return support::ServerProcess::Start(port);
}

bool ServerProcess::WaitPaused(const std::string& point, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(dir_ + "/paused-" + point)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ServerProcess::Release() const { std::ofstream(dir_ + "/release") << "go\n"; }

std::string PortSetting(int port) { return "set server.port \"" + std::to_string(port) + "\"\n"; }

}  // namespace faults_e2e

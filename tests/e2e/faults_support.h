#pragma once
// Helpers of the fault tests: a reference server process of their own on the
// harness's database (so that it can be killed, stopped and restarted on the
// same port), with fault points set through its environment
// (appserver/faults.h), and a way to wait for a point to be reached.
#include <chrono>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/servers.h"

namespace faults_e2e {

// The program in the folder NAME of the harness's folder, with its output
// and log there (server.out, server.log) and the files of its fault points.
class ServerProcess : public support::ServerProcess {
public:
    // `faults` is the value of SUP_APPSERVER_FAULTS ("" for none).
    ServerProcess(const e2e::Harness& h, const std::string& name, const std::string& faults = "",
                  std::vector<std::string> extraArgs = {});
    // Kills it when still running: a point held paused would hold up a stop.
    ~ServerProcess();

    // Waits until the fault point "METHOD.POINT" is reached; false after the limit.
    bool WaitPaused(const std::string& point, std::chrono::seconds limit = std::chrono::seconds(60)) const;
    void Release() const;   // lets every paused point go on
    // Starts it (see support::ServerProcess::Start), with no point released yet.
    int Start(int port = 0);

private:
    std::string dir_;
};

// Settings of a script that talks to the given port.
std::string PortSetting(int port);

}  // namespace faults_e2e

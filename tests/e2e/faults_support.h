#pragma once
// Helpers of the fault tests: a reference server process of their own on the
// harness's database (so that it can be killed, stopped and restarted on the
// same port), with fault points set through its environment
// (appserver/faults.h), and a way to wait for a point to be reached.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace faults_e2e {

class ServerProcess {
public:
    // `faults` is the value of SUP_APPSERVER_FAULTS ("" for none).
    ServerProcess(const e2e::Harness& h, std::string name, std::string faults = "",
                  std::vector<std::string> extraArgs = {});
    ~ServerProcess();   // kills it when still running
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server (port 0: a free one) and waits until it listens;
    // returns its port. A failure ends the test with the server's output.
    int Start(int port = 0);
    void Signal(int signal);   // SIGSTOP, SIGCONT, ...
    void Kill();               // kill -9, and waits for the end
    void Stop();               // SIGTERM, and waits for the end
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    std::string Log() const;

    // Waits until the fault point "METHOD.POINT" is reached; false after the limit.
    bool WaitPaused(const std::string& point, std::chrono::seconds limit = std::chrono::seconds(60)) const;
    void Release() const;   // lets every paused point go on

private:
    std::string dir_;
    std::vector<std::string> dbArgs_;   // the harness's database
    std::string name_, faults_;
    std::vector<std::string> extraArgs_;
    int pid_ = -1;
    int port_ = 0;
};

// Settings of a script that talks to the given port.
std::string PortSetting(int port);

}  // namespace faults_e2e

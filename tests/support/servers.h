#pragma once
// The application server for the tests, on a free loopback port: in this
// process (the server's own network side and request handling, each worker
// with a connection of its own, as the program runs them), or as the
// appserver program in a process of its own.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/netserver.h"
#include "db/target.h"

namespace support {

class InProcessServer {
public:
    // Listens once constructed; options.port is ignored (a free port is
    // taken). A failure raises.
    InProcessServer(const db::Target& database, appserver::ServerOptions options = {});
    ~InProcessServer();   // stops
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    int Port() const { return port_; }
    appserver::NetServer& Server() { return *server_; }

private:
    std::unique_ptr<appserver::NetServer> server_;
    int port_ = 0;
};

// What `appserver serve` is started with.
struct ServeOptions {
    std::vector<std::string> database;      // --db PATH or --pg CONNINFO (TestDatabase::ServerArgs)
    std::vector<std::string> args;          // further options: --threads N, --tls-cert ..., ...
    std::vector<std::string> environment;   // "NAME=value", added to this process's environment
    bool keepLog = true;                    // false: its log (standard error) goes to /dev/null
};

// `appserver serve` in FOLDER: its standard output in FOLDER/NAME.out, its
// log (standard error) in FOLDER/NAME.log, kept across restarts. It never
// outlives the test program; destroyed, it is stopped.
class ServerProcess {
public:
    ServerProcess(std::string folder, std::string name, ServeOptions options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it on the port (0: a free one) and waits until it listens;
    // returns the port. A failure raises with the server's own output.
    int Start(int port = 0);
    void Signal(int signal);   // SIGSTOP, SIGCONT, SIGTERM, ...
    void Kill();               // kill -9, and waits for the end
    // Asks it to stop (SIGCONT, SIGTERM) and waits, at most `limitSeconds`,
    // then kills it; its exit status, or -1 when it had to be killed or
    // died of a signal (or was not running).
    int Stop(int limitSeconds = 10);
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    std::string OutPath() const { return folder_ + "/" + name_ + ".out"; }
    std::string LogPath() const { return folder_ + "/" + name_ + ".log"; }
    std::string Log() const;

private:
    std::string folder_, name_;
    ServeOptions options_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace support

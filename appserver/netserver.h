#pragma once
// The network side of the application server: a TCP acceptor and a pool of
// worker threads, each running an io_context of its own. Each worker owns one
// request handler (and so one database connection) and serves the
// connections given to it (a new one goes to the worker with the fewest);
// a connection's requests are answered in order. A long request (a save
// that hashes passwords, a row that another transaction holds) delays the
// other connections of its worker only. Frame faults (bad length, truncated frame, bad JSON, no request id)
// get a failure reply where possible and close that connection; a request
// that the handler refuses keeps the connection open.
//
// Bound to anything but loopback, the server speaks only TLS and requires a
// client certificate from the configured CA; a plain peer is answered with
// a plain failure reply ("exige TLS") and closed.
//
// Hostile or broken peers are bounded: a frame whose first byte has arrived
// must be complete within readTimeout, and a reply must be taken within the
// same time, or the connection is dropped; a TLS handshake must be done
// within handshakeTimeout. Connection slots cannot be held by doing
// nothing (appserver/slots.h): a connection idle for idleTimeout is closed,
// and a new one beyond maxConnectionsPerAddress (of its address) or
// maxConnections takes the slot of the connection idle the longest; only
// when none is idle does it get a failure reply ("Servidor ocupado") and
// is closed, so that the others keep being served.
//
// What happens is counted (appserver/metrics.h) by each worker on its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "appserver/metrics.h"
#include "appserver/reply.h"
#include "wire/framing.h"

namespace appserver {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 7401;  // 0: any free port
    int threads = 2;
    std::size_t maxFrame = wire::kDefaultMaxFrame;
    std::chrono::milliseconds readTimeout{10000};
    int maxConnections = 256;
    int maxConnectionsPerAddress = 64;               // at most maxConnections (a larger one is taken as that)
    std::chrono::milliseconds idleTimeout{10 * 60 * 1000};   // 0: never
    std::chrono::milliseconds handshakeTimeout{10000};
    // TLS, on when certFile is given: the server's certificate chain and key,
    // and the CA that signs the clients' certificates (every client must
    // show one). An address other than loopback is refused without TLS.
    struct Tls {
        std::string certFile, keyFile, clientCaFile;
        bool Enabled() const { return !certFile.empty(); }
    } tls;
};

// True for 127.0.0.0/8 and ::1 (and "localhost").
bool IsLoopback(const std::string& address);

// Answers one request with its reply value: Array[true, payload] or
// Array[false, message], and what became of the call (a bare reply value
// will do: appserver/reply.h).
using RequestHandler = std::function<Answer(const wire::Request&)>;
// Makes the handler of one worker; called once per worker by Start, on the
// calling thread, so that a failure (e.g. the database cannot be opened)
// reaches the caller.
using HandlerFactory = std::function<RequestHandler()>;
// Receives one log line (no argument values ever reach it).
using LogSink = std::function<void(const std::string&)>;

class NetServer {
public:
    NetServer(ServerOptions options, HandlerFactory factory, LogSink log = {});
    ~NetServer();  // stops
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Binds, listens and starts the workers; returns the port listened on.
    int Start();
    // Stops accepting, ends every connection and joins the workers; safe to
    // call more than once and from any thread but a worker.
    void Stop();
    std::string Address() const;
    int Port() const;
    // The connections that hold a slot now, and of them the idle ones.
    struct Connections {
        int open = 0, idle = 0;
    };
    Connections OpenConnections() const;
    // The counters, in the Prometheus text format; from any thread, also
    // before Start and after Stop.
    std::string MetricsText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace appserver

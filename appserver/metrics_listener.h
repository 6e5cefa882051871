#pragma once
// The server's operations endpoint: a small HTTP/1.1 listener, on a thread
// of its own, that answers
//
//   GET /metrics  the counters, in the Prometheus text format (200);
//   GET /health   one line: "ok" (200), or what is wrong (503).
//
// Every answer closes its connection. A request must arrive whole within a
// few seconds and its head fits in 8 KiB; anything else is answered 400,
// 404 or 405. Nothing the endpoint serves carries a secret; it has no TLS
// and no authentication, so it binds loopback unless told otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appserver/netserver.h"

namespace appserver {

class MetricsListener {
public:
    using Metrics = std::function<std::string()>;
    // nullopt when healthy, else the problem in one line.
    using Health = std::function<std::optional<std::string>()>;

    MetricsListener(std::string address, int port, Metrics metrics, Health health, LogSink log = {});
    ~MetricsListener();   // stops
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    // Binds and listens (port 0: a free one); returns the port.
    int Start();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace appserver

#pragma once
// The client's list of application servers: the setting server.host holds
// one address or several, separated by commas, each a host name or an IP
// address with or without its own port ("db1", "10.0.0.7:7402",
// "[fd00::7]:7402"); an address without one takes server.port. A connection
// tries them in order (TNetConnection, shell/netconnection.h).
#include <string>
#include <vector>

namespace wire {

struct ServerAddress {
    std::string host;
    int port = 0;
    std::string Text() const;   // host:port, [v6]:port
    bool operator==(const ServerAddress&) const = default;
};

// The addresses of the list, in its order; raises plat::Exception naming the
// faulty entry for an empty one or a port that is not a number from 1 to
// 65535 (the default port included).
std::vector<ServerAddress> ParseServerList(const std::string& list, int defaultPort);

}  // namespace wire

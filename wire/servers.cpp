/*
 * Splits a comma-separated setting into host and port pairs, and writes such a pair back as text.
 * Each entry is trimmed, divided by its brackets or colons, and its port checked by PortOf; the
 * first bad entry raises and no partial list is returned.
 */
#include "wire/servers.h"

#include <charconv>

#include "platform/exceptions.h"

namespace wire {
namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int PortOf(const std::string& text, const std::string& entry) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The end check refuses trailing characters, as in "7401x"; a number too large for int fails
    // through error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        throw plat::Exception("Porta inválida em server.host: '" + entry + "' (um número de 1 a 65535)");
    return port;
}

}  // namespace

std::string ServerAddress::Text() const {
    // A colon in the host calls for brackets: without them fd00::7 with port 7402 would parse back
    // as one bare IPv6 address.
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

std::vector<ServerAddress> ParseServerList(const std::string& list, int defaultPort) {
    std::vector<ServerAddress> addresses;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = list.find(',', from);
        const std::string entry = Trimmed(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // An empty list, a doubled comma and a trailing comma all end here, so a returned list has
        // at least one address.
        if (entry.empty())
            throw plat::Exception("Endereço vazio em server.host: '" + list +
                                  "' (um ou mais endereços separados por vírgula, como host1:7401,host2:7401)");
        ServerAddress address;
        std::string port;
        if (entry.front() == '[') {   // [v6] or [v6]:port
            const std::size_t close = entry.find(']');
            if (close == std::string::npos || (close + 1 < entry.size() && entry[close + 1] != ':'))
                throw plat::Exception("Endereço inválido em server.host: '" + entry + "' (use [endereço IPv6]:porta)");
            address.host = entry.substr(1, close - 1);
            // For "[fd00::7]:7402" close is 8 and the port starts at 10. With nothing after the
            // colon the port is empty and PortOf raises.
            if (close + 1 < entry.size()) port = entry.substr(close + 2);
            else port = std::to_string(defaultPort);
        } else if (const std::size_t colon = entry.find(':');
                   colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
            // Exactly one colon: it separates host and port, as in "db1:7402".
            address.host = Trimmed(entry.substr(0, colon));
            port = Trimmed(entry.substr(colon + 1));
        } else {   // a name, an IPv4 address or a bare IPv6 address
            address.host = entry;
            // The default goes through text so that PortOf checks its range as well, but only when
            // an entry needs it.
            port = std::to_string(defaultPort);
        }
        if (address.host.empty()) throw plat::Exception("Endereço sem host em server.host: '" + entry + "'");
        address.port = PortOf(port, entry);
        addresses.push_back(std::move(address));
        if (comma == std::string::npos) return addresses;
        from = comma + 1;
    }
}

}  // namespace wire

#pragma once
// Client side of the wire protocol: one TCP connection, synchronous calls
// with timeouts. Transport failures raise TransportError and close the
// connection.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "wire/codec.h"

namespace wire {

class TransportError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// A fresh key for the sending of a change log (a request's "sending"): 32
// hexadecimal digits from the system's random source, so that no two change
// logs anywhere share one.
std::string NewSendingKey();

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
    void Close();
    // Connected, and not closed by the server since (an idle connection
    // that the server let go).
    bool IsOpen() const;

    // Sends one request and waits for its reply; returns the reply value as
    // ReadReply gives it: Array[true, payload] or Array[false, message].
    // `sending`, when not empty, travels as the request's "sending" key.
    plat::Variant Call(const std::string& server, const std::string& method, const std::vector<plat::Variant>& args,
                       std::chrono::milliseconds timeout, const std::string& sending = {});

    std::size_t maxFrame = 16u * 1024u * 1024u;
    // Sent with every request as "operator" when not empty (the server's audit).
    std::string operatorName;

    // TLS, used when enabled: the server's certificate is verified against
    // caFile (the system's authorities when empty) and the host name given
    // to Connect; certFile and keyFile are the client's own credential.
    struct Tls {
        bool enabled = false;
        std::string caFile, certFile, keyFile;
    } tls;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::int64_t nextId_ = 1;
};

}  // namespace wire

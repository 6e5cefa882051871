#pragma once
// The socket connection to the application server. Calls are synchronous
// with a timeout. With ThrowException false, a failed connect raises
// nothing; every later call tries to connect again and a failure raises
// "Servidor de aplicação indisponível em HOST:PORTA: ...".
//
// Host may name several servers ("host1:7401,host2:7402", or hosts that
// take Port; wire/servers.h): a connect tries them in order and keeps the
// first that answers. A call is sent once, to the server of the connection:
// when it fails it is reported and never sent again, to that server or
// another, since it may have been carried out; the connection is dropped
// and the next call connects again, trying the list from the server after
// the one that failed. A connection that its server has closed between two
// calls (stopped, restarted, or tired of waiting) is found out before the
// next call is sent, and replaced in the same way.
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

namespace wire { class Client; }

// The application server could not be reached, or the way to it failed in
// the middle of a call: no answer of the server's, so trying again later
// may succeed. Hosts tell the operator so.
class ENetConnectionError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

class TNetConnection : public plat::TComponent {
public:
    TNetConnection(std::string name, plat::TComponent* owner);
    ~TNetConnection() override;
    const char* ClassName() const override { return "TNetConnection"; }

    std::string Host;
    int Port = 0;
    std::string ServerName;
    bool ThrowException = true;
    Notify BeforeConnect;

    bool Connected() const;
    void SetConnected(bool value);   // true: BeforeConnect, then connect
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // A late-bound call on the server object: connects first when needed,
    // reports the call to the host, returns the reply ([ok, payload|message]).
    // `sending` is the key of the change log that the call carries, if any
    // (wire::NewSendingKey); it travels beside the arguments, not among them.
    plat::Variant Call(const std::string& method, const std::vector<plat::Variant>& args,
                       const std::string& sending = {});

    // Why the last connect failed; empty after a successful one.
    const std::string& LastError() const { return lastError_; }

private:
    void Connect(bool raise);
    // Drops the connection; the next connect starts after its server.
    void LeaveServer();
    std::string Address() const;   // HOST:PORT of the connection's server, for messages
    std::unique_ptr<wire::Client> client_;
    std::string lastError_;
    std::string address_;          // the server of the connection, or the last one tried
    std::size_t current_ = 0;      // its place in the list
    std::size_t next_ = 0;         // where the next connect starts in the list
};

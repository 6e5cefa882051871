/*
 * Exercises the client connection to the application server over real loopback sockets. FakePeer
 * listens on a free port, and its own thread reads length-prefixed JSON requests, records them and
 * sends back what the test's handler returns. The fixture sets short timeouts, supplies the
 * address from the before-connect event and owns the FakeHost whose log shows which calls were
 * reported. Together the tests cover a server that is down, a normal call and a connection lost in
 * the middle of a call.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "shell/morvane.h"
#include "shell/netconnection.h"
#include "support/errors.h"
#include "support/ports.h"

namespace {

using nlohmann::json;

int ListenLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, and getsockname below reads back which one it
    // was, so parallel test runs do not collide.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// recv may deliver fewer bytes than asked for, so the loop continues until the whole block is in.
// It returns false when the other side closes (0) or on an error (negative); a size of 0 succeeds
// at once.
bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A scripted peer on loopback: each request goes to the handler, which
// returns the reply value to send, or nullopt to drop the connection.
class FakePeer {
public:
    using Handler = std::function<std::optional<json>(const json& request)>;

    explicit FakePeer(Handler handler) : handler_(std::move(handler)) {
        // Listening starts before the thread does, so port() is valid and clients can already
        // queue once the constructor returns.
        fd_ = ListenLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakePeer() {
        // The flag is set first, then shutting the socket down wakes a thread waiting in accept,
        // and join waits for Serve to return. A client that is still connected keeps Serve inside
        // its read loop, so the connection must end before the peer does; the tests declare it
        // after the peer, which destroys it first.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    std::vector<json> requests() {
        // The copy is made under the lock because the peer's thread may be appending at the same
        // time.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        // Clients are served one after another: the next accept happens only when the current
        // client has disconnected or been dropped.
        while (!stop_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            ++connections_;
            for (;;) {
                unsigned char header[4];
                if (!ReadAll(client, header, 4)) break;
                // The length is four bytes, highest first: 0, 0, 1, 2 means 256 + 2 = 258 bytes.
                // Widening to size_t before the shift keeps a high first byte from overflowing
                // int.
                const size_t size = (size_t{header[0]} << 24) | (size_t{header[1]} << 16) | (size_t{header[2]} << 8) | header[3];
                std::string body(size, '\0');
                if (!ReadAll(client, body.data(), size)) break;
                const json request = json::parse(body);
                {
                    // The request is recorded before the reply goes out, so a test that has its
                    // reply will find the request in requests(). The lock is released before the
                    // handler runs.
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                const auto reply = handler_(request);
                // With no reply the loop ends and the client socket is closed, which the caller
                // sees as a connection lost in mid-call.
                if (!reply) break;
                // The request's id is copied into the answer alongside the reply.
                const std::string out = json{{"id", request["id"]}, {"reply", *reply}}.dump();
                // The same byte order as on reading: a 300-byte body gives 0, 0, 1, 44.
                // MSG_NOSIGNAL on the sends makes a vanished client an error result instead of a
                // signal that would end the test process.
                const unsigned char len[4] = {static_cast<unsigned char>(out.size() >> 24),
                                              static_cast<unsigned char>(out.size() >> 16),
                                              static_cast<unsigned char>(out.size() >> 8),
                                              static_cast<unsigned char>(out.size())};
                ::send(client, len, 4, MSG_NOSIGNAL);
                ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    // Written by one thread and read by another, as is the connection count, so both are atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<json> requests_;
    std::thread thread_;
};

class NetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds instead of the default 3 and 30, so a call that hangs fails the test soon.
        Morvane::Settings::Instance().Set("server.connect_timeout_ms", "2000");
        Morvane::Settings::Instance().Set("server.call_timeout_ms", "2000");
    }
    void TearDown() override { Morvane::Settings::Instance().Reset(); }

    // The connection as the screen sets it up: address from its before-connect.
    void Setup(TNetConnection& conn, int port, bool throwException) {
        conn.ServerName = "Sup09400.rdmDadosFornInternet";
        conn.ThrowException = throwException;
        conn.BeforeConnect = [this, port](plat::TComponent& sender) {
            // Counts connection attempts, which is how the tests tell a reconnect from the reuse
            // of an open connection.
            ++beforeConnects;
            // The cast is unchecked, so this handler may only be attached to a TNetConnection.
            auto& c = static_cast<TNetConnection&>(sender);
            c.Host = "127.0.0.1";
            c.Port = port;
        };
    }
    static std::string ErrorOf(const std::function<void()>& run) { return support::ErrorOf<plat::Exception>(run); }

    FakeHost host;
    int beforeConnects = 0;
};

TEST_F(NetConnectionTest, ServerDownWithoutThrowException) {
    const support::RefusingPort closed;
    const int port = closed.Port();
    TNetConnection conn("sckConexao", nullptr);
    Setup(conn, port, false);

    // With ThrowException off, a failed connect does not raise; it leaves the connection closed
    // and the reason in LastError.
    EXPECT_NO_THROW(conn.SetConnected(true));
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(conn.LastError().empty());
    EXPECT_EQ(beforeConnects, 1);

    const std::string prefix = "Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(port) + ": ";
    // SetConnected was attempt 1, so the two calls are attempts 2 and 3. Call raises even with
    // ThrowException off, since it has no reply to return.
    for (int attempt = 2; attempt <= 3; ++attempt) {   // every call tries again
        const std::string error = ErrorOf([&] { conn.Call("GetDados", {plat::Variant("0001"), plat::Variant("")}); });
        // Only the fixed start is compared; what follows is the system's reason, which merely has
        // to be present.
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
        EXPECT_GT(error.size(), prefix.size());
        EXPECT_EQ(beforeConnects, attempt);
    }
    EXPECT_TRUE(host.log.empty());   // no call was reported: none was made
}

TEST_F(NetConnectionTest, ServerDownWithThrowException) {
    const support::RefusingPort closed;
    TNetConnection conn("sckConexao", nullptr);
    Setup(conn, closed.Port(), true);
    const std::string refused = ErrorOf([&] { conn.SetConnected(true); });
    EXPECT_NE(refused.find("Servidor de aplicação indisponível em 127.0.0.1:"), std::string::npos) << refused;
    // The system's words reach the operator in Portuguese.
    EXPECT_NE(refused.find(": Conexão recusada"), std::string::npos) << refused;
    EXPECT_FALSE(conn.Connected());
    // A failure of the way to the server, which hosts tell apart.
    EXPECT_THROW(conn.SetConnected(true), ENetConnectionError);
}

TEST_F(NetConnectionTest, CallCarriesServerMethodAndArguments) {
    FakePeer peer([](const json&) { return json{{"ok", true}, {"payload", "pronto"}}; });
    TNetConnection conn("sckConexao", nullptr);
    Setup(conn, peer.port(), true);

    const auto reply = conn.Call("GetVdLogin", {plat::Variant("login"), plat::Variant("F1")});
    // The reply object arrives as a two-element array: the ok flag, then the payload.
    EXPECT_EQ(reply, plat::Variant::Array({true, plat::Variant("pronto")}));
    EXPECT_TRUE(conn.Connected());
    EXPECT_EQ(host.log, std::vector<std::string>{"call GetVdLogin 2"});

    const auto requests = peer.requests();
    // ASSERT stops the test here if the count is wrong, so requests[0] is not read from an empty
    // vector.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["server"], "Sup09400.rdmDadosFornInternet");
    EXPECT_EQ(requests[0]["method"], "GetVdLogin");
    EXPECT_EQ(requests[0]["args"], json::array({"login", "F1"}));

    conn.SetConnected(false);
    EXPECT_FALSE(conn.Connected());
}

TEST_F(NetConnectionTest, TransportFailureClosesAndNextCallReconnects) {
    // The handler runs on the peer's thread, hence the atomic counter.
    std::atomic<int> calls{0};
    FakePeer peer([&](const json&) -> std::optional<json> {
        if (++calls == 1) return std::nullopt;   // drops the first call
        return json{{"ok", false}, {"message", "recusado"}};
    });
    TNetConnection conn("sckConexao", nullptr);
    Setup(conn, peer.port(), true);

    const std::string prefix =
        "Falha na comunicação com o servidor de aplicação 127.0.0.1:" + std::to_string(peer.port()) + ": ";
    const std::string error = ErrorOf([&] { conn.Call("SetSenhaForn", {}); });
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    // The lost connection is not kept, which is what makes the next call connect again.
    EXPECT_FALSE(conn.Connected());

    // A failure reply is not a transport error: it comes back to be unwrapped.
    EXPECT_EQ(conn.Call("SetSenhaForn", {}), plat::Variant::Array({false, plat::Variant("recusado")}));
    // One before-connect for the dropped call and one for the retry, matched by two connections
    // accepted on the peer's side.
    EXPECT_EQ(beforeConnects, 2);
    EXPECT_EQ(peer.connections(), 2);
}

}  // namespace

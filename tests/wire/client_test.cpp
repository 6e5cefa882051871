/*
 * Runs the wire client against a scripted peer on the loopback address and checks what a call
 * returns or which error it raises. A test builds a ScriptedPeer with the bytes to answer, then
 * CallPeer connects a client and makes one call; the peer answers from its own thread once it has
 * read a whole request frame. The good replies carry id 1 because that is the id a new client
 * gives its first call. The recorded request is shared by the two threads under a mutex.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include <optional>
#include <thread>

#include "wire/client.h"
#include "wire/framing.h"
#include "wire/variant_print.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using plat::Variant;
using wire::json;

// A peer on 127.0.0.1 that takes one connection, reads one whole request
// frame and writes the scripted bytes back (then closes), or, without a
// script, accepts and stays silent.
class ScriptedPeer {
public:
    // Binding to port 0 lets the system pick a free port, which Port() reads back. The socket
    // listens before the constructor returns, so a client can connect even if the thread has not
    // run yet.
    explicit ScriptedPeer(std::optional<std::string> answer) : answer_(std::move(answer)) {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        acceptor_.async_accept(socket_, [this](const asio::error_code& ec) {
            // An empty answer still reads the request and then closes. With no answer nothing more
            // is queued and run() returns, but the accepted socket stays open until the peer is
            // destroyed, so the client meets silence and not a close.
            if (!ec && answer_) ReadRequest();
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() ends run() even while a read is pending, as when the client sends nothing. The join
    // must come before the members go, since the handlers reach them through `this`.
    ~ScriptedPeer() {
        io_.stop();
        thread_.join();
    }
    int Port() const { return acceptor_.local_endpoint().port(); }
    // The request frame's body, once the answer has been written.
    std::string Request() const {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    void ReadRequest() {
        // async_read completes only when the buffer is full, here with four bytes. The buffers are
        // members because the operations outlive this function.
        asio::async_read(socket_, asio::buffer(header_), [this](const asio::error_code& ec, std::size_t) {
            if (ec) return;
            // The body must have its final size before the next read, which takes the number of
            // bytes to wait for from it.
            body_.resize(wire::DecodeLength(header_.data()));
            asio::async_read(socket_, asio::buffer(body_), [this](const asio::error_code& bec, std::size_t) {
                if (bec) return;
                {
                    std::lock_guard lock(mutex_);
                    // Stored before the answer is written, so a client that holds its reply finds
                    // the request here.
                    request_ = body_;
                }
                asio::async_write(socket_, asio::buffer(*answer_), [this](const asio::error_code&, std::size_t) {
                    asio::error_code ignored;
                    // The client may have closed first, so errors are ignored. The close turns an
                    // answer that is too short into an end of stream for the client.
                    socket_.shutdown(tcp::socket::shutdown_both, ignored);
                    socket_.close(ignored);
                });
            });
        });
    }

    std::optional<std::string> answer_;
    asio::io_context io_;
    // The acceptor and the socket take io_ in their initialisers, so io_ must stay declared before
    // them.
    tcp::acceptor acceptor_{io_};
    tcp::socket socket_{io_};
    std::array<unsigned char, 4> header_{};
    std::string body_;
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// Gives the body its true length: "[1,2]" gets a header that says 5.
std::string Frame(const std::string& body) {
    const auto header = wire::EncodeLength(static_cast<std::uint32_t>(body.size()));
    return std::string(header.begin(), header.end()) + body;
}

// A header alone, for answers whose announced length does not match the bytes that follow.
std::string RawHeader(std::uint32_t length) {
    const auto header = wire::EncodeLength(length);
    return std::string(header.begin(), header.end());
}

// The timeout covers the call only; connecting has its own 5 seconds.
Variant CallPeer(wire::Client& client, const ScriptedPeer& peer, std::chrono::milliseconds timeout = 5s) {
    client.Connect("127.0.0.1", peer.Port(), 5s);
    return client.Call("Sup09400.rdmDadosFornInternet", "GetVdLogin", {Variant("a@b.com"), Variant("F00001")}, timeout);
}

TEST(ClientTest, SendsTheRequestAndDecodesTheReply) {
    ScriptedPeer peer(Frame(R"({"id":1,"reply":{"ok":true,"payload":[1,"á",null]}})"));
    wire::Client client;
    EXPECT_EQ(CallPeer(client, peer),
              Variant::Array({Variant(true), Variant::Array({Variant(1), Variant("á"), Variant::Null()})}));
    // Compared as parsed JSON, so key order and white space do not matter here.
    EXPECT_EQ(json::parse(peer.Request()),
              json::parse(R"({"id":1,"server":"Sup09400.rdmDadosFornInternet","method":"GetVdLogin",
                              "args":["a@b.com","F00001"]})"));
}

TEST(ClientTest, AReplyIsReadWholeWhateverItsSize) {
    // From one that a single receive holds to one many times the client's
    // read-ahead buffer.
    for (const std::size_t size : {std::size_t{1}, std::size_t{60 * 1024}, std::size_t{300 * 1024}}) {
        SCOPED_TRACE(size);
        const std::string text(size, 'x');
        ScriptedPeer peer(Frame(R"({"id":1,"reply":{"ok":true,"payload":")" + text + R"("}})"));
        wire::Client client;
        EXPECT_EQ(CallPeer(client, peer), Variant::Array({Variant(true), Variant(text)}));
    }
}

TEST(ClientTest, FailureReplyIsAValueNotATransportError) {
    ScriptedPeer peer(Frame(R"({"id":1,"reply":{"ok":false,"message":"Registro alterado"}})"));
    wire::Client client;
    EXPECT_EQ(CallPeer(client, peer), Variant::Array({Variant(false), Variant("Registro alterado")}));
}

struct BadAnswer {
    const char* name;
    std::string bytes;
    const char* message;  // part of the error's text
};
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class BadAnswerTest : public testing::TestWithParam<BadAnswer> {};

// Any exception of another type escapes the catch and fails the test too. After the error the
// client must have dropped the connection by itself.
TEST_P(BadAnswerTest, RaisesTransportErrorAndCloses) {
    ScriptedPeer peer(GetParam().bytes);
    wire::Client client;
    try {
        CallPeer(client, peer);
        ADD_FAILURE() << "no error";
    } catch (const wire::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(client.IsOpen());
}

// HalfHeader sends 2 of the 4 header bytes; Truncated announces 100 bytes and sends 15. In both
// the peer's close ends the wait. ServerRefusedFrame has a null id, which is reported with the
// server's own message and not as a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswerTest,
    testing::Values(
        BadAnswer{"ClosedWithoutAnswer", "", "Conexão fechada"},
        BadAnswer{"HalfHeader", RawHeader(10).substr(0, 2), "Conexão fechada"},
        BadAnswer{"ZeroLength", RawHeader(0), "Quadro vazio"},
        BadAnswer{"Oversized", RawHeader(0xFFFFFFFFu) + "{}", "excede o máximo"},
        BadAnswer{"Truncated", RawHeader(100) + R"({"id":1,"reply")", "Conexão fechada"},
        BadAnswer{"BadJson", Frame(R"({"id":1,"reply":)"), "JSON inválido"},
        BadAnswer{"NotAnEnvelope", Frame("[1,2]"), "Resposta sem"},
        BadAnswer{"IdMismatch", Frame(R"({"id":2,"reply":{"ok":true,"payload":1}})"), "Resposta com id 2, esperado 1"},
        BadAnswer{"BadReplyShape", Frame(R"({"id":1,"reply":[true,1]})"), "Resposta em formato inválido"},
        BadAnswer{"BadPayload", Frame(R"({"id":1,"reply":{"ok":true,"payload":{"x":1}}})"), "Objeto de formato desconhecido"},
        BadAnswer{"ServerRefusedFrame", Frame(R"({"id":null,"reply":{"ok":false,"message":"Quadro vazio"}})"),
                  "O servidor recusou o pedido: Quadro vazio"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientTest, SilentPeerTimesOut) {
    ScriptedPeer peer(std::nullopt);
    wire::Client client;
    try {
        // Far below the default of 5 seconds, since this test has to wait the timeout out.
        CallPeer(client, peer, 200ms);
        FAIL() << "no error";
    } catch (const wire::TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("Tempo esgotado"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(client.IsOpen());
    EXPECT_THROW(client.Call("s", "m", {}, 1s), wire::TransportError);  // stays closed
}

TEST(ClientTest, RefusedConnectRaises) {
    int port = 0;
    {
        asio::io_context io;
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }  // closed again: nobody listens there now
    wire::Client client;
    EXPECT_THROW(client.Connect("127.0.0.1", port, 2s), wire::TransportError);
    EXPECT_FALSE(client.IsOpen());
    // Port 0 is no port to connect to, and must raise the same error type.
    EXPECT_THROW(client.Connect("127.0.0.1", 0, 2s), wire::TransportError);
}

TEST(ClientTest, RequestAboveTheMaximumIsNotSent) {
    ScriptedPeer peer(Frame(R"({"id":1,"reply":{"ok":true,"payload":null}})"));
    wire::Client client;
    // The argument alone has 100 characters, so the request cannot fit in 64. The peer has a good
    // answer ready, so the error can only come from the client's own check.
    client.maxFrame = 64;
    client.Connect("127.0.0.1", peer.Port(), 5s);
    EXPECT_THROW(client.Call("s", "m", {Variant(std::string(100, 'x'))}, 5s), wire::TransportError);
    EXPECT_EQ(peer.Request(), "");
}

}  // namespace

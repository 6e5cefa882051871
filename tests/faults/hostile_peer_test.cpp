// The server against peers that misbehave on purpose: every connection that
// sends something hostile is answered or dropped, and the others keep being
// served.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/morvane.h"
#include "shell/netconnection.h"
#include "support/database.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using plat::Variant;
using wire::json;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";
constexpr int kMaxConnections = 4;

class HostilePeers : public testing::Test {
protected:
    void SetUp() override {
        database_ = std::make_unique<support::TestDatabase>(db::Kind::SQLite, support::Seed::ServerDemo);
        Serve(Options());
    }

    // The options of most tests: short read timeout, few connections.
    static appserver::ServerOptions Options() {
        appserver::ServerOptions options;
        options.threads = 2;
        options.maxFrame = 64 * 1024;
        options.readTimeout = 300ms;
        options.maxConnections = kMaxConnections;
        return options;
    }

    // (Re)starts the server with these options.
    void Serve(const appserver::ServerOptions& options) {
        server_.reset();
        server_ = std::make_unique<support::InProcessServer>(database_->Target(), options);
        port_ = server_->Port();
    }
    void TearDown() override {
        server_.reset();
        database_.reset();
    }

    // A connection from one of the loopback addresses (127.0.0.0/8 all reach the server).
    std::unique_ptr<tcp::socket> Connect(const std::string& from = "127.0.0.1") {
        auto socket = std::make_unique<tcp::socket>(io_);
        socket->open(tcp::v4());
        socket->bind({asio::ip::make_address(from), 0});
        socket->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        return socket;
    }

    // A whole call on a raw connection: true when it was answered with success.
    static bool Served(tcp::socket& socket) {
        asio::error_code ec;
        asio::write(socket, asio::buffer(Request("GetDados", R"(["0001","F00001"])")), ec);
        if (ec) return false;
        const json envelope = ReadEnvelope(socket);
        return envelope.is_object() && envelope["reply"]["ok"] == true;
    }

    // The next reply envelope, or null when the server closed first.
    static json ReadEnvelope(tcp::socket& socket) {
        std::array<unsigned char, 4> header{};
        asio::error_code ec;
        asio::read(socket, asio::buffer(header), ec);
        if (ec) return nullptr;
        std::string body(wire::DecodeLength(header.data()), '\0');
        asio::read(socket, asio::buffer(body), ec);
        return ec ? json(nullptr) : json::parse(body);
    }

    static bool ClosedByServer(tcp::socket& socket) {
        char byte;
        asio::error_code ec;
        socket.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    }

    // A full call on a fresh client: the server is still serving.
    void ExpectServing() {
        wire::Client client;
        client.Connect("127.0.0.1", port_, 5s);
        EXPECT_EQ(client.Call(kServer, "GetDados", {"0001", "F00001"}, 10s).AsArray().at(0), Variant(true));
    }

    static std::string Header(std::uint32_t n) {
        const auto h = wire::EncodeLength(n);
        return std::string(h.begin(), h.end());
    }
    static std::string Frame(const std::string& body) { return Header(static_cast<std::uint32_t>(body.size())) + body; }
    static std::string Request(const std::string& method, const std::string& args) {
        return Frame(R"({"id":1,"server":")" + std::string(kServer) + R"(","method":")" + method + R"(","args":)" + args +
                     "}");
    }

    std::unique_ptr<support::TestDatabase> database_;
    asio::io_context io_;
    std::unique_ptr<support::InProcessServer> server_;
    int port_ = 0;
};

TEST_F(HostilePeers, HostileFramesAreAnsweredWithAFailure) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string bytes;
        bool closes;   // a broken frame ends the connection; a refused request does not
    } cases[] = {
        {"length far above the maximum", Header(0xFFFFFFFFu), true},
        {"nesting far beyond the limit", Frame(deep), true},
        {"nesting inside an argument", Request("GetDados", "[" + std::string(80, '[') + std::string(80, ']') + "]"), true},
        {"text where a change set goes",
         Request("SetDadosFornNovo", R"(["F00001","0001","x",null,null,"",false])"), false},
        {"number where a text goes", Request("GetDados", "[1,2]"), false},
        {"object of an unknown shape", Request("GetDados", R"([{"packet":{"fields":7,"rows":[]}},""])"), false},
        {"packet row of the wrong length",
         Request("SetSenhaForn",
                 R"([{"packet":{"fields":[{"name":"A","type":"string","size":1}],"rows":[["x","y"]]}},"a","b"])"),
         false},
        {"string that is not UTF-8", Request("GetDados", "[\"\xff\xfe\",\"\"]"), true},
        {"number beyond the range of a double", Request("GetDados", "[1e400,\"\"]"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = Connect();
        asio::write(*socket, asio::buffer(c.bytes));
        const json envelope = ReadEnvelope(*socket);
        ASSERT_TRUE(envelope.is_object());
        EXPECT_EQ(envelope["reply"]["ok"], false);
        EXPECT_TRUE(envelope["reply"]["message"].is_string());
        if (c.closes) {
            EXPECT_TRUE(ClosedByServer(*socket));
        }
    }
    ExpectServing();
}

TEST_F(HostilePeers, PartialFramesHeldOpenAreDroppedAfterTheReadTimeout) {
    const std::string partials[] = {Header(100).substr(0, 2), Header(100) + R"({"id":1,)"};
    for (const std::string& partial : partials) {
        auto socket = Connect();
        asio::write(*socket, asio::buffer(partial));
        EXPECT_TRUE(ClosedByServer(*socket));   // blocks until the server gives up on it
    }
    ExpectServing();
}

TEST_F(HostilePeers, AnIdleConnectionIsKeptBeyondTheReadTimeout) {
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    // Slow-but-sure: wait on a partial frame of another peer, which is dropped
    // only after the read timeout, so the idle client has outlived it.
    auto slow = Connect();
    asio::write(*slow, asio::buffer(Header(10)));
    ASSERT_TRUE(ClosedByServer(*slow));
    EXPECT_EQ(client.Call(kServer, "GetDados", {"0001", ""}, 10s).AsArray().at(0), Variant(true));
}

TEST_F(HostilePeers, AFloodThatHoldsEverySlotBusyIsTurnedAway) {
    // Frames begun and not finished keep their slots until the read timeout,
    // which this server makes long: they are busy, never idle.
    appserver::ServerOptions options = Options();
    options.readTimeout = 10min;
    Serve(options);
    wire::Client working;
    working.Connect("127.0.0.1", port_, 5s);
    ASSERT_EQ(working.Call(kServer, "GetDados", {"0001", ""}, 10s).AsArray().at(0), Variant(true));

    std::vector<std::unique_ptr<tcp::socket>> flood;
    for (int i = 0; i < kMaxConnections; ++i) {
        flood.push_back(Connect());
        asio::write(*flood.back(), asio::buffer(Header(100).substr(0, 2)));
    }
    // The working connection was the only idle one: the last of the flood
    // took its slot, and the client notices before its next call.
    for (int attempt = 0; working.IsOpen(); ++attempt) {
        ASSERT_LT(attempt, 3000) << "the idle connection kept its slot against the flood";
        std::this_thread::sleep_for(10ms);
    }
    // Until the server has read the first byte of each frame, that one is
    // still idle.
    for (int attempt = 0; server_->Server().OpenConnections().idle > 0; ++attempt) {
        ASSERT_LT(attempt, 3000) << "a connection of the flood never began its frame";
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server_->Server().OpenConnections().open, kMaxConnections);
    {
        // Every slot is busy now: this one is refused, clearly.
        wire::Client last;
        last.Connect("127.0.0.1", port_, 5s);
        try {
            last.Call(kServer, "GetDados", {"0001", ""}, 10s);
            ADD_FAILURE() << "a connection beyond the limit was served";
        } catch (const wire::TransportError& e) {
            EXPECT_NE(std::string(e.what()).find("Servidor ocupado"), std::string::npos) << e.what();
        }
    }
    for (int i = 0; i < 3; ++i) {
        auto extra = Connect();
        const json envelope = ReadEnvelope(*extra);
        ASSERT_TRUE(envelope.is_object());
        EXPECT_TRUE(envelope["id"].is_null());
        EXPECT_NE(envelope["reply"]["message"].get<std::string>().find("Servidor ocupado"), std::string::npos);
    }

    flood.clear();
    // Once the flood is gone, newcomers are served again.
    for (int attempt = 0;; ++attempt) {
        wire::Client client;
        client.Connect("127.0.0.1", port_, 5s);
        try {
            if (client.Call(kServer, "GetDados", {"0001", ""}, 10s).AsArray().at(0) == Variant(true)) break;
        } catch (const wire::TransportError&) {
        }
        ASSERT_LT(attempt, 500) << "the closed connections never freed their slots";
        std::this_thread::sleep_for(10ms);
    }
}

TEST_F(HostilePeers, ThreeHundredIdleConnectionsDoNotLockANormalClientOut) {
    appserver::ServerOptions options = Options();
    options.maxConnections = 256;
    options.maxConnectionsPerAddress = 64;
    Serve(options);
    // 300 connections that send nothing, 30 from each of ten addresses (each
    // under its own cap), in this order.
    constexpr int kIdle = 300;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < kIdle; ++i) idle.push_back(Connect("127.0.0." + std::to_string(2 + i % 10)));

    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(client.Call(kServer, "GetDados", {"0001", "F00001"}, 10s).AsArray().at(0), Variant(true));

    // The server took the slots back from the oldest: 300 + 1 - 256 of them.
    constexpr int kTaken = kIdle + 1 - 256;
    for (int i = 0; i < kTaken; ++i) EXPECT_TRUE(ClosedByServer(*idle[i])) << "connection " << i;
    EXPECT_TRUE(Served(*idle[kTaken])) << "the oldest connection left";
    EXPECT_TRUE(Served(*idle.back())) << "the newest connection";
}

TEST_F(HostilePeers, AnAddressAtItsCapGivesUpItsOwnOldestIdleSlot) {
    appserver::ServerOptions options = Options();
    options.maxConnections = 8;
    options.maxConnectionsPerAddress = 3;
    Serve(options);
    auto other = Connect("127.0.0.3");   // the oldest of all, of another address
    ASSERT_TRUE(Served(*other));
    std::vector<std::unique_ptr<tcp::socket>> crowd;
    for (int i = 0; i < 4; ++i) crowd.push_back(Connect("127.0.0.2"));
    EXPECT_TRUE(ClosedByServer(*crowd[0]));   // the fourth of 127.0.0.2 took the first's slot
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(Served(*crowd[i])) << "connection " << i;
    EXPECT_TRUE(Served(*other));   // the other address kept its own
}

TEST_F(HostilePeers, AConnectionIdleBeyondTheIdleTimeoutIsClosedAndTheShellConnectsAgain) {
    appserver::ServerOptions options = Options();
    options.idleTimeout = 50ms;
    Serve(options);
    auto idle = Connect();
    EXPECT_TRUE(ClosedByServer(*idle));   // blocks until the server lets it go

    // The shell's connection sees that before its next call, and connects again.
    Morvane::Settings::Instance().Set("server.connect_timeout_ms", "5000");
    Morvane::Settings::Instance().Set("server.call_timeout_ms", "10000");
    TNetConnection connection("sckConexao", nullptr);
    connection.ServerName = kServer;
    connection.Host = "127.0.0.1";
    connection.Port = port_;
    EXPECT_EQ(connection.Call("GetDados", {Variant("0001"), Variant("")}).AsArray().at(0), Variant(true));
    for (int attempt = 0; connection.Connected(); ++attempt) {
        ASSERT_LT(attempt, 3000) << "the idle connection was never closed, or the shell did not see it";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(connection.Call("GetDados", {Variant("0001"), Variant("")}).AsArray().at(0), Variant(true));
    Morvane::Settings::Instance().Reset();
}

}  // namespace

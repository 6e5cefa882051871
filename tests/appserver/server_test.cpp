#include <asio.hpp>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include "appserver/dispatch.h"
#include "fixture.h"
#include "support/files.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace fixture;
using namespace std::chrono_literals;
using wire::json;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// The server as the program runs it: each worker with its own connection.
class LoopbackTest : public SeededDatabase {
protected:
    void SetUp() override {
        SeededDatabase::SetUp();
        appserver::ServerOptions options;
        options.threads = 3;
        options.maxFrame = 64 * 1024;
        server_ = std::make_unique<support::InProcessServer>(Database().Target(), options);
        port_ = server_->Port();
    }
    void TearDown() override {
        server_.reset();
        SeededDatabase::TearDown();
    }

    Variant Call(wire::Client& client, const std::string& method, const std::vector<Variant>& args) {
        return client.Call(kServer, method, args, 10s);
    }

    // Sends raw bytes on a new connection and reads `replies` reply
    // envelopes; with expectClose, also waits for the server to close.
    std::vector<json> Raw(const std::string& bytes, int replies = 1, bool expectClose = true) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        asio::write(socket, asio::buffer(bytes));
        std::vector<json> out;
        for (int i = 0; i < replies; ++i) {
            std::array<unsigned char, 4> header{};
            asio::read(socket, asio::buffer(header));
            std::string body(wire::DecodeLength(header.data()), '\0');
            asio::read(socket, asio::buffer(body));
            out.push_back(json::parse(body));
        }
        if (expectClose) {
            char extra;
            asio::error_code ec;
            socket.read_some(asio::buffer(&extra, 1), ec);
            EXPECT_EQ(ec, asio::error::eof);
        }
        return out;
    }

    std::unique_ptr<support::InProcessServer> server_;
    int port_ = 0;
};

std::string Header(std::uint32_t n) {
    const auto h = wire::EncodeLength(n);
    return std::string(h.begin(), h.end());
}

TEST_F(LoopbackTest, MethodsAnswerOverTheWire) {
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "GetDados", {"0001", "F00001"}),
              Variant::Array({Variant(true), Module().GetDados("0001", "F00001")}));
    const Variant listed = Call(client, "GetVdLogin", {"Compras@Atacado.com.br", "F00001"});
    ASSERT_EQ(listed.AsArray().at(0), Variant(true));
    EXPECT_EQ(listed.AsArray()[1].AsPacket().rows.size(), 2u);
    EXPECT_EQ(Call(client, "SetSenhaForn", {listed.AsArray()[1], "Aa1Bb2Cc3D", "0123456789abcdef0123456789abcdef"}),
              Variant::Array({Variant(true), Variant::Null()}));
    EXPECT_TRUE(StoredAs(Stored("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = 'F00002'", {}), "Aa1Bb2Cc3D"));
}

TEST_F(LoopbackTest, RefusedRequestKeepsTheConnection) {
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "Apagar", {}), Variant::Array({Variant(false), Variant("Método desconhecido: Apagar")}));
    // A value the codec refuses is answered with the request's id, and the
    // next request on that connection is served.
    const std::vector<json> replies =
        Raw(wire::MakeFrame(json::parse(R"({"id":9,"server":"x","method":"GetDados","args":[{"x":1}]})"), 1024) +
                wire::MakeFrame(wire::EncodeRequest({10, kServer, "GetDados", {"0001", ""}}), 1024),
            2, false);
    EXPECT_EQ(replies[0]["id"], 9);
    EXPECT_EQ(replies[0]["reply"]["ok"], false);
    EXPECT_EQ(replies[1]["id"], 10);
    EXPECT_EQ(replies[1]["reply"]["ok"], true);
    EXPECT_TRUE(client.IsOpen());
    EXPECT_EQ(Call(client, "GetDados", {"0002", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, MalformedFramesAreAnsweredAndClosed) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"ZeroLength", Header(0)},
        {"Oversized", Header(64 * 1024 + 1)},
        {"BadJson", Header(5) + "{oops"},
        {"NoId", Header(2) + "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json envelope = Raw(c.bytes).at(0);
        EXPECT_TRUE(envelope["id"].is_null());
        EXPECT_EQ(envelope["reply"]["ok"], false);
    }
    // And the server goes on serving.
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "GetDados", {"0001", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, TruncatedFrameDoesNotDisturbOthers) {
    {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
        asio::write(socket, asio::buffer(Header(100) + "{\"id\":1"));
    }  // closed mid-frame
    wire::Client client;
    client.Connect("127.0.0.1", port_, 5s);
    EXPECT_EQ(Call(client, "GetDados", {"0001", ""}).AsArray().at(0), Variant(true));
}

TEST_F(LoopbackTest, ConcurrentWritersNeverLoseAChange) {
    // Each client inserts its own parameters rows; all must be there.
    const int kClients = 4, kRows = 10;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            wire::Client client;
            client.Connect("127.0.0.1", port_, 5s);
            for (int i = 0; i < kRows; ++i) {
                const std::string branch = std::to_string(5000 + t * 100 + i);
                const Row row = {Variant("N"), Variant(""), Variant(""), Variant(""), Variant(branch)};
                const Variant reply =
                    Call(client, "SetDadosFornNovo",
                         {"", branch, Delta(ParamLayout(), {Insert(row)}), Variant::Null(), Variant::Null(), "", false});
                if (reply.AsArray().at(0) != Variant(true)) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM PARAMGERALECOMMERCE", {}), std::to_string(1 + kClients * kRows));
}

// The program: prints its address, serves, logs no passwords, stops on SIGTERM.
using ProgramTest = SeededDatabase;

TEST_F(ProgramTest, ServesAndStopsOnSigterm) {
    if (access(support::BinPath("appserver").c_str(), X_OK) != 0) GTEST_SKIP() << "appserver not built";
    support::TempFolder folder("sup-program");
    support::ServerProcess server(folder.Path(), "server", {Database().ServerArgs(), {"--threads", "2"}, {}, true});
    const int port = server.Start();
    std::string line;
    std::getline(std::istringstream(support::ReadFile(server.OutPath())), line);
    ASSERT_EQ(line.rfind("listening on 127.0.0.1:", 0), 0u) << line;
    EXPECT_EQ(line, "listening on 127.0.0.1:" + std::to_string(port));

    {
        wire::Client client;
        client.Connect("127.0.0.1", port, 5s);
        const Variant listed = client.Call(kServer, "GetVdLogin", {"compras@atacado.com.br", "F00001"}, 10s);
        EXPECT_EQ(client.Call(kServer, "SetSenhaForn", {listed.AsArray().at(1), "Segredo001", "feedfacefeedfacefeedfacefeedface"}, 10s)
                      .AsArray()
                      .at(0),
                  Variant(true));
    }
    EXPECT_EQ(server.Stop(), 0);   // SIGTERM

    std::stringstream log;
    log << server.Log();
    EXPECT_NE(log.str().find("SetSenhaForn"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("Segredo001"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("feedface"), std::string::npos) << log.str();
    // Every line starts with the time it was written: ISO 8601, UTC, milliseconds.
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \S.*)");
    std::istringstream lines(log.str());
    int count = 0;
    for (std::string logLine; std::getline(lines, logLine); ++count)
        EXPECT_TRUE(std::regex_match(logLine, stamped)) << logLine;
    EXPECT_GE(count, 4) << log.str();   // the database, two calls, the stop
}

}  // namespace

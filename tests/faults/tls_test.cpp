// TLS between the client and the server: only clients with a certificate
// from the server's client authority get in, a plain client is told why it
// is refused, the client checks the server's certificate and name, and an
// address other than loopback is never served without TLS.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "appserver/netserver.h"
#include "platform/exceptions.h"
#include "support/database.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace std::chrono_literals;
using plat::Variant;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

class Tls : public testing::Test {
protected:
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static void SetUpTestSuite() {
        // Per process: ctest runs the tests of this suite side by side.
        dir_ = (std::filesystem::path(testing::TempDir()) / ("sup-tls-certs-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir_);
        const std::string command = std::string(SUP_SOURCE_DIR) + "/tests/faults/make_test_certs.sh '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static std::string File(const std::string& name) { return dir_ + "/" + name; }

    void SetUp() override {
        database_ = std::make_unique<support::TestDatabase>(db::Kind::SQLite, support::Seed::ServerDemo);
    }
    void TearDown() override {
        server_.reset();
        database_.reset();
    }

    int Serve(const std::string& certName = "server", std::chrono::milliseconds readTimeout = 2s,
              std::chrono::milliseconds handshakeTimeout = 10s) {
        appserver::ServerOptions options;
        options.readTimeout = readTimeout;
        options.handshakeTimeout = handshakeTimeout;
        options.tls = {File(certName + ".pem"), File(certName + ".key"), File("ca.pem")};
        server_ = std::make_unique<support::InProcessServer>(database_->Target(), options);
        return server_->Port();
    }

    static wire::Client::Tls Trusted() { return {true, File("ca.pem"), File("client.pem"), File("client.key")}; }

    // The error of a connect and one call, or "" when both succeed.
    static std::string Attempt(int port, const wire::Client::Tls& tls, const std::string& host = "127.0.0.1") {
        wire::Client client;
        client.tls = tls;
        try {
            client.Connect(host, port, 5s);
            const Variant reply = client.Call(kServer, "GetDados", {"0001", "F00001"}, 10s);
            return reply.AsArray().at(0) == Variant(true) ? "" : "refused: " + reply.AsArray().at(1).AsString();
        } catch (const wire::TransportError& e) {
            return e.what();
        }
    }

    static std::string dir_;
    std::unique_ptr<support::TestDatabase> database_;
    std::unique_ptr<support::InProcessServer> server_;
};
std::string Tls::dir_;

TEST_F(Tls, OnlyClientsWithACertificateOfTheAuthorityGetIn) {
    const int port = Serve();
    EXPECT_EQ(Attempt(port, Trusted()), "");
    EXPECT_EQ(Attempt(port, Trusted(), "localhost"), "");

    struct Case {
        const char* name;
        wire::Client::Tls tls;
        const char* error;   // a piece of the message
    } cases[] = {
        {"plain client", {}, "só aceita conexões TLS"},
        {"no client certificate", {true, File("ca.pem"), "", ""}, "certificate required"},
        {"certificate of another authority", {true, File("ca.pem"), File("rogue-client.pem"), File("rogue-client.key")},
         "alert unknown ca"},
        {"server not trusted by the client", {true, File("rogue-ca.pem"), File("client.pem"), File("client.key")},
         "Falha TLS com 127.0.0.1"},
        {"client key missing", {true, File("ca.pem"), File("client.pem"), File("nope.key")}, "Configuração TLS inválida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = Attempt(port, c.tls);
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_EQ(Attempt(port, Trusted()), "");   // and the server goes on serving
}

// The operator is what the client declares; the subject beside it is what
// the handshake verified, so a reader of the audit knows which to trust.
TEST_F(Tls, TheAuditRecordsTheVerifiedCertificateSubjectBesideTheDeclaredOperator) {
    const int port = Serve();
    wire::Client client;
    client.tls = Trusted();
    client.operatorName = "Diretor Financeiro";
    client.Connect("127.0.0.1", port, 5s);
    const Variant listed = client.Call(kServer, "GetVdLogin", {"compras@atacado.com.br", "F00001"}, 10s);
    ASSERT_EQ(listed.AsArray().at(0), Variant(true));
    const Variant reply = client.Call(kServer, "SetSenhaForn", {listed.AsArray().at(1), "Segredo001", std::string(32, 'f')}, 10s);
    ASSERT_EQ(reply.AsArray().at(0), Variant(true)) << reply.AsArray().at(1).AsString();

    // One row for each supplier that shares the login, each with both.
    const std::string rows = database_->Sql("SELECT NMOPERADOR, DSCERTCLIENTE FROM AUDITACESSOPORTAL;");
    ASSERT_NE(rows, "");
    std::istringstream lines(rows);
    for (std::string row; std::getline(lines, row);) EXPECT_EQ(row, "Diretor Financeiro|CN=operador");
}

TEST_F(Tls, TheClientChecksTheServersNameAgainstItsCertificate) {
    const int port = Serve("wrongname");
    const std::string error = Attempt(port, Trusted());
    EXPECT_NE(error.find("Falha TLS com 127.0.0.1"), std::string::npos) << error;
}

TEST_F(Tls, AHandshakeThatNeverFinishesIsDroppedAfterTheHandshakeTimeout) {
    // The read timeout is far longer: only the handshake's own limit ends these.
    const int port = Serve("server", 10min, 100ms);
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a peer that sends nothing", ""},
        {"the first byte of a handshake record", std::string(1, '\x16')},
        {"a ClientHello record header without its body", std::string("\x16\x03\x01\x00\xc8", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        if (!c.bytes.empty()) asio::write(socket, asio::buffer(c.bytes));
        // Blocks until the server gives up on it (an alert may come first).
        asio::error_code ec;
        std::array<char, 256> data{};
        while (!ec) socket.read_some(asio::buffer(data), ec);
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    }
    EXPECT_EQ(Attempt(port, Trusted()), "");   // and a client that does its part gets in
}

TEST(TlsRequired, AnAddressOtherThanLoopbackIsNeverServedInPlain) {
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(appserver::IsLoopback(address));
    for (const char* address : {"0.0.0.0", "10.0.0.5", "::", "192.168.0.1"}) EXPECT_FALSE(appserver::IsLoopback(address));

    appserver::ServerOptions options;
    options.address = "0.0.0.0";
    options.port = 0;
    appserver::NetServer server(options, [] { return [](const wire::Request&) { return plat::Variant(); }; });
    try {
        server.Start();
        ADD_FAILURE() << "a plain server started on " << options.address;
    } catch (const plat::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("--tls-cert"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server.Port(), 0);   // it never listened
}

}  // namespace

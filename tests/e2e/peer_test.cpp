// The screen's calls as a scripted application server receives them, and
// what the screen does when the server fails.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "fake_peer.h"
#include "support/harness.h"
#include "wire/layouts.h"
#include "support/ports.h"

namespace {

using testing_peer::Answer;
using testing_peer::FakePeer;
using testing_peer::Packet;
using testing_peer::Recorded;
using wire::json;
namespace layouts = wire::layouts;

// The values are matched to the columns of layouts::DadosFornInternet() by position, so a change
// in that layout must be repeated here. Index 3 is the password, index 4 the increase limit and
// index 12 the discount limit.
json DadosRow() {
    return json::array({"S", "pedidos@atacadocentral.com.br", "compras@matriz.com.br", "Xk3pQ9vLz2", 5.5,
                        "000000000001", "1133331000", "fin@atacadocentral.com.br", "af@atacadocentral.com.br",
                        "F00001", nullptr, "Ana Paula Ribeiro", 10.0});
}

// The address at index 1 has capitals, which lets the test see that the login call sends it in
// lower case. Index 5 is the scrambled password that a new one replaces.
json PortalRow() {
    return json::array({"F00001", "Compras@Atacado.com.br", "S", "S", "N", "scrambled1", "compras@atacado.com.br"});
}

json ParametrosRow() { return json::array({"N", "https://fale", "https://manual", "Manual", "0001"}); }

// The answer to GetVdLogin. It holds two suppliers with the same address, and the screen must hand
// this list back unchanged as the first argument of SetSenhaForn.
json Fornecedores() {
    return Packet(layouts::Fornecedores(), {{"F00002", "J", "23456789000106", "Comercial Andrade", "Andrade Bebidas",
                                             "compras@atacado.com.br"},
                                            {"F00021", "F", "12345678901", "Joao Pereira", "João Pereira",
                                             "compras@atacado.com.br"}});
}

// A server that answers every method with demo data; failures on demand.
struct Scripted {
    std::string failMethod;
    Answer failure = Answer::Fail("Falha simulada no servidor");

    Answer operator()(const Recorded& r) const {
        // failMethod is empty unless a test sets it, and then it matches no real method, so a
        // default Scripted answers everything with success.
        if (r.method == failMethod) return failure;
        if (r.method == "GetDados") {
            // With an empty or absent supplier code the first two datasets are null and only the
            // parameters are filled, as for the GetDados call sent when the screen opens.
            const bool supplier = r.args.size() > 1 && r.args[1] != "";
            return Answer::Ok(json::array(
                {supplier ? Packet(layouts::DadosFornInternet(), {DadosRow()}) : json(nullptr),
                 supplier ? Packet(layouts::Portal(), {PortalRow()}) : json(nullptr),
                 Packet(layouts::Parametros(), {ParametrosRow()})}));
        }
        if (r.method == "GetVdLogin") return Answer::Ok(Fornecedores());
        return Answer::Ok(nullptr);
    }
};

// Gives the digest in lower-case hexadecimal, high half of each byte first, so a byte of value 10
// becomes "0a" and the 16 bytes of MD5 become 32 characters.
std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Settings() still names the harness's own server, so the second server.port line has to follow it
// to point the screen at the given port. RunRaw is used because the settings are already in the
// text, and extra settings go before the script so that they hold when it opens the screen.
e2e::RunResult RunAgainst(e2e::Harness& h, int port, const std::string& script, const std::string& extra = "") {
    return h.RunRaw(h.Settings() + "set server.port \"" + std::to_string(port) + "\"\n" + extra + script, 60);
}

// Sends GetDados at least twice: without a supplier on open, then with F00001 after the key.
const char* kLoad = "open\ntype medTipoMask \"12345678000195\"\nkey medTipoMask 9\n";

TEST(Peer, CallsCarryTheirArgumentsInOrder) {
    e2e::Harness h;
    FakePeer peer(Scripted{});
    const auto run = RunAgainst(h, peer.Port(),
                                std::string(kLoad) +
                                    "tab tshPortal\n"
                                    "cell 1 CDSENHAWEB\n"
                                    "type dbgPortal \"nova123\"\n"
                                    "answer ok\n"
                                    "click sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();

    const auto getDados = peer.Requests("GetDados");
    // ASSERT rather than EXPECT, because the lines below index the list and would read past its
    // end if calls were lacking. The same holds for the other size checks in this test.
    ASSERT_GE(getDados.size(), 3u);
    EXPECT_EQ(getDados[0].args, json::array({"0001", ""}));          // branch first, no supplier yet
    EXPECT_EQ(getDados.back().args, json::array({"0001", "F00001"}));

    const auto login = peer.Requests("GetVdLogin");
    ASSERT_EQ(login.size(), 1u) << run.Trace();
    EXPECT_EQ(login[0].args, json::array({"compras@atacado.com.br", "F00001"}));   // in lower case

    const auto senha = peer.Requests("SetSenhaForn");
    ASSERT_EQ(senha.size(), 1u);
    ASSERT_EQ(senha[0].args.size(), 3u);
    EXPECT_EQ(senha[0].args[0], Fornecedores());   // the list exactly as it came
    // The typed password travels in two forms: a scrambled one of ten characters, and the MD5 of
    // the plain text as the next argument.
    EXPECT_EQ(senha[0].args[1].get<std::string>().size(), 10u);
    EXPECT_NE(senha[0].args[1], "nova123");
    EXPECT_EQ(senha[0].args[2], Md5Hex("nova123"));

    const auto set = peer.Requests("SetDadosFornNovo");
    ASSERT_EQ(set.size(), 1u);
    const json& a = set[0].args;
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0], "F00001");   // supplier first, branch second
    EXPECT_EQ(a[1], "0001");
    EXPECT_TRUE(a[2].is_null());   // no pending parameters
    EXPECT_TRUE(a[3].is_null());   // no pending collection-order data
    // Index 4 is the portal dataset. Its change set holds whole rows, so the positions in "new"
    // are those of PortalRow().
    ASSERT_TRUE(a[4].contains("delta"));
    const json& change = a[4]["delta"]["changes"][0];
    EXPECT_EQ(change["op"], "modify");
    EXPECT_EQ(change["new"][1], "compras@atacado.com.br");
    // Both requests must carry the same scrambled value. Scrambling the password a second time for
    // the record could make the two differ.
    EXPECT_EQ(change["new"][5], senha[0].args[1]);   // the record carries the scrambled form
    EXPECT_EQ(a[5], Md5Hex("nova123"));
    // The hash and this flag go with a new password. A post without one sends "" and false, as the
    // delete test shows.
    EXPECT_EQ(a[6], true);
}

// No supplier is loaded here, so the delete falls on the parameters, the dataset at index 2. The
// script never clicks sbtConfirmar: the confirmed delete is what sends the request. The answer
// must be queued before the click, since an unanswered message box ends the script with an error.
TEST(Peer, ADeleteSendsAtOnceWithNullForTheDatasetsWithoutChanges) {
    e2e::Harness h;
    FakePeer peer(Scripted{});
    const auto run = RunAgainst(h, peer.Port(), "open\nanswer yes\nclick sbtExcluir\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    const auto set = peer.Requests("SetDadosFornNovo");
    ASSERT_EQ(set.size(), 1u) << run.Trace();
    EXPECT_EQ(set[0].args[2]["delta"]["changes"][0]["op"], "delete");
    EXPECT_TRUE(set[0].args[3].is_null());
    EXPECT_TRUE(set[0].args[4].is_null());
    EXPECT_EQ(set[0].args[5], "");
    EXPECT_EQ(set[0].args[6], false);
}

TEST(Peer, ServerDownWhenTheScreenOpensAndAtTheNextCall) {
    e2e::Harness h;
    // Must live until the run is over, since it is what keeps the port refusing connections.
    const support::RefusingPort closed;
    const int closedPort = closed.Port();
    const auto run = RunAgainst(h, closedPort, "open\nshow pgcDadosForn\nclick sbtConfirmar\nactivate\n");
    // A server that is down is reported in the trace as an error line and does not make the script
    // fail, so the exit code stays 0.
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    const std::string down = "error \"Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(closedPort) + ": *";
    EXPECT_TRUE(e2e::InOrder(run.lines, {"busy \"Recebendo dados do servidor...\"", "idle", down,
                                         "show pgcDadosForn enabled=0 *", "busy *", "idle", down}))
        << run.Trace();
}

// Each case fails the post in a different way, and in each the busy line must be followed by
// "idle" before the error is shown. The edited parameters must still be in the dataset afterwards.
TEST(Peer, FailuresStopTheBusyAnimationAndKeepPendingChanges) {
    e2e::Harness h;
    struct Case {
        const char* name;
        Answer answer;
        const char* error;
    } cases[] = {
        {"failure reply", Answer::Fail("Falha simulada no servidor"), "error \"Falha simulada no servidor\""},
        {"reply that does not parse", Answer::Garbage(), "error \"Falha na comunicação com o servidor de aplicação *"},
        {"connection cut", Answer::Drop(), "error \"Falha na comunicação com o servidor de aplicação *"},
        {"no answer", Answer::Hang(), "error \"Falha na comunicação com o servidor de aplicação *"},
    };
    for (const auto& c : cases) {
        Scripted server;
        server.failMethod = "SetDadosFornNovo";
        server.failure = c.answer;
        // Each case gets a peer of its own with its own kind of failure. The 700 ms call timeout
        // in the script lets the case without an answer end well within the run's 60 seconds.
        FakePeer peer(server);
        const auto run = RunAgainst(h, peer.Port(),
                                    "open\ntype dbeDescricao \"Outro manual\"\nclick sbtConfirmar\n"
                                    "dump cdsParametros\nbuttons\n",
                                    "set server.call_timeout_ms \"700\"\n");
        ASSERT_EQ(run.exitCode, 0) << c.name << run.errors << run.Trace();
        // state=browse with changes=1 means that the edit was posted to the dataset but is still
        // waiting to be sent, with "Outro manual" in the row.
        EXPECT_TRUE(e2e::InOrder(run.lines, {"busy \"Atualizando dados no servidor...\"", "call SetDadosFornNovo *",
                                             "idle", c.error, "dump cdsParametros state=browse changes=1",
                                             "  row [\"N\",\"https://fale\",\"https://manual\",\"Outro manual\",\"0001\"]"}))
            << c.name << "\n" << run.Trace();
        // The success message must not appear after a failed post.
        EXPECT_EQ(e2e::CountPrefix(run.lines, "message info"), 0) << c.name << run.Trace();
    }
}

TEST(Peer, PendingChangeTravelsAgainWithTheNextPost) {
    e2e::Harness h;
    int calls = 0;
    // The counter rises only for SetDadosFornNovo, because && evaluates ++calls after the method
    // has matched. The first post fails and the second is answered normally. The lambda holds a
    // reference to calls, which is declared before the peer and so outlives it.
    FakePeer peer([&calls](const Recorded& r) {
        if (r.method == "SetDadosFornNovo" && ++calls == 1) return Answer::Fail("Falha simulada no servidor");
        return Scripted{}(r);
    });
    const auto run = RunAgainst(h, peer.Port(),
                                std::string(kLoad) +
                                    "tab tshPortal\ncell 1 IDACESSOCR\npick \"Sim\"\nclick sbtConfirmar\n"
                                    "tab tshPedCol\ntype dbeEmailAf \"af2@x.com.br\"\nclick sbtConfirmar\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    const auto set = peer.Requests("SetDadosFornNovo");
    ASSERT_EQ(set.size(), 2u) << run.Trace();
    EXPECT_TRUE(set[1].args[3].contains("delta"));                // the new post
    // The portal change refused by the first post must come back identical, next to the new
    // collection-order change at index 3.
    EXPECT_EQ(set[1].args[4], set[0].args[4]);                    // and the unsent one, again
}

}  // namespace

// The screen against the reference server when the server fails: killed in
// the middle of a save, down at a post, silent, cut off mid-reply, or the
// reply of a committed save lost. The client always reports a clear error
// and keeps what was not stored, the database holds each call whole or not
// at all, and nothing is ever applied twice.
#include <cstdlib>
#include <future>

#include "wire/client.h"
#include "wire/layouts.h"

#include "faults_support.h"
#include "records_support.h"

namespace {

using e2e::InOrder;
using faults_e2e::PortSetting;
using faults_e2e::ServerProcess;
using records_e2e::Identify;
using records_e2e::Sql;

const std::string kAtacado = "12345678000195";   // F00001
const std::string kOpen = "open\n" + Identify(kAtacado);
// Three edits on the supplier panel (leaving a panel reloads, which would
// drop what is pending).
const std::string kEditOrderMail = "tab tshPedCol\ntype dbeEmailAf \"af2@atacado.com.br\"\nclick sbtConfirmar\n";
const std::string kEditPortalFlag = "tab tshPortal\ncell 1 IDACESSOCR\npick \"Sim\"\nclick sbtConfirmar\n";
const std::string kEditPaymentMail = "tab tshPedCol\ntype dbeEmailPagamento \"pg2@atacado.com.br\"\nclick sbtConfirmar\n";

std::string OrderMails(const e2e::Harness& h) {
    return Sql(h, "SELECT DSEMAILAFFOR || '|' || DSEMAILPGTOFOR FROM FORNINTERNET WHERE CDFORNECED = 'F00001';");
}
std::string PortalFlags(const e2e::Harness& h) {
    return Sql(h, "SELECT IDACESSOCOT || IDACESSOAF || IDACESSOCR FROM FORNPORTAL "
                  "WHERE CDFORNECED = 'F00001' AND DSLOGINECO = 'compras@atacado.com.br';");
}

// The first save fails in one of several ways and the second finds the
// server down or silent; the screen keeps both changes, the third post sends
// them again together with its own to a server that is up, and all three
// are stored once.
TEST(Faults, FailedSavesKeepTheirChangesForTheNextPost) {
    const std::string comm = "error \"Falha na comunicação com o servidor de aplicação 127.0.0.1:*";
    // Right after a kill -9 the dying server may still take the connection and
    // then reset it, or already refuse it: either way a clear error naming it.
    const std::string gone = "error \"*ervidor de aplicação*127.0.0.1:*";
    struct Case {
        const char* name;
        const char* point;      // where the first server stops
        const char* timeout;    // the client's call timeout
        bool kill;              // kill -9 once it is stopped there; else it never answers
        std::string firstError, secondError;
    } cases[] = {
        {"killed with the changes written but not committed", "SetDadosFornNovo.applied", "30000", true, comm, gone},
        {"killed before the call ran", "SetDadosFornNovo.start", "30000", true, comm, gone},
        {"no answer", "SetDadosFornNovo.start", "1500", false, comm + ": Tempo esgotado*",
         comm + ": Tempo esgotado*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Harness h;
        const std::string mails = OrderMails(h), flags = PortalFlags(h);
        // One worker: while it is stopped the server answers nobody.
        ServerProcess first(h, "first", std::string(c.point) + "=pause", {"--threads", "1"});
        const int port = first.Start();
        auto run = std::async(std::launch::async, [&] {
            return h.Run(PortSetting(port) + "set server.call_timeout_ms \"" + c.timeout + "\"\n" + kOpen +
                         kEditOrderMail + "dump cdsDadosFornInternet\n" + kEditPortalFlag +
                         "dump cdsDadosFornInternet\ndump cdsPortal\n" + PortSetting(h.Port()) + kEditPaymentMail +
                         "dump cdsDadosFornInternet\ndump cdsPortal\n");
        });
        ASSERT_TRUE(first.WaitPaused(c.point)) << first.Log();
        // Had a killed call left its change behind, the third post, which
        // carries the same original values, would be refused as a conflict.
        if (c.kill) first.Kill();
        const auto result = run.get();
        first.Kill();
        ASSERT_EQ(result.exitCode, 0) << result.errors << result.Trace();
        EXPECT_TRUE(InOrder(result.lines,
                            {"call SetDadosFornNovo *", "idle", c.firstError,
                             "dump cdsDadosFornInternet state=browse changes=1", c.secondError, "dump cdsDadosFornInternet state=browse changes=1",
                             "dump cdsPortal state=browse changes=1", "call SetDadosFornNovo *",
                             "message info \"Operação concluída com sucesso.\"*",
                             "dump cdsDadosFornInternet state=browse changes=0", "dump cdsPortal state=browse changes=0"}))
            << result.Trace();
        EXPECT_EQ(OrderMails(h), "af2@atacado.com.br|pg2@atacado.com.br") << "before: " << mails;
        EXPECT_EQ(PortalFlags(h), "SSS") << "before: " << flags;
    }
}

// What the three tables hold, on either kind of database.
std::string Stored(const e2e::Harness& h) {
    return Sql(h, "SELECT * FROM PARAMGERALECOMMERCE ORDER BY CDFILIAL;") + "\n" +
           Sql(h, "SELECT * FROM FORNINTERNET ORDER BY CDFORNECED;") + "\n" +
           Sql(h, "SELECT * FROM FORNPORTAL ORDER BY CDFORNECED, DSLOGINECO;");
}

std::string Dumps() {
    return "dump cdsParametros\ndump cdsDadosFornInternet\ndump cdsPortal\n";
}

// The dump lines of a run, from the first "dump" on.
std::vector<std::string> DumpLines(const e2e::RunResult& run) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& line : run.lines) {
        on = on || line.rfind("dump ", 0) == 0;
        if (on && (line.rfind("dump ", 0) == 0 || line.rfind("  row ", 0) == 0)) out.push_back(line);
    }
    return out;
}

plat::Row WithText(plat::Row row, const std::vector<plat::FieldDef>& layout, const std::string& field,
                   const std::string& text) {
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == field) row[i] = plat::Variant(text);
    return row;
}

// A change set that modifies the first row of a packet in one field.
plat::Variant ModifyFirst(const plat::Variant& packet, const std::string& field, const std::string& text) {
    const plat::DataPacket& p = packet.AsPacket();
    const plat::Row& old = p.rows.at(0);
    return plat::Variant::FromDelta(
        plat::DeltaPacket{p.fields, {plat::Change{plat::ChangeOp::Modify, old, WithText(old, p.fields, field, text)}}});
}

TEST(Faults, AKilledSaveLeavesNothingAndARestartedServerServesTheSameData) {
    e2e::Harness h;
    const std::string server = "Sup09400.rdmDadosFornInternet";
    const std::string before = Stored(h);
    int port = 0;
    plat::Variant loaded;
    {
        ServerProcess first(h, "first", "SetDadosFornNovo.applied=pause");
        port = first.Start();
        wire::Client client;
        client.Connect("127.0.0.1", port, std::chrono::seconds(5));
        loaded = client.Call(server, "GetDados", {"0001", "F00001"}, std::chrono::seconds(10)).AsArray().at(1);
        const auto& parts = loaded.AsArray();
        // One call with all three change sets, killed after writing them.
        auto save = std::async(std::launch::async, [&] {
            return client.Call(server, "SetDadosFornNovo",
                               {"F00001", "0001", ModifyFirst(parts[2], "DSNOMELINKAUX", "Outro"),
                                ModifyFirst(parts[0], "DSEMAILAFFOR", "x@y.com.br"),
                                ModifyFirst(parts[1], "IDACESSOCR", "S"), "", false},
                               std::chrono::seconds(30));
        });
        ASSERT_TRUE(first.WaitPaused("SetDadosFornNovo.applied")) << first.Log();
        first.Kill();
        EXPECT_THROW(save.get(), wire::TransportError);
    }
    EXPECT_EQ(Stored(h), before) << "the database holds part of a killed call";

    // Down when the screen opens: a clear error, no hang.
    const std::string script = kOpen + Dumps();
    const auto down = h.Run(PortSetting(port) + script);
    ASSERT_EQ(down.exitCode, 0) << down.errors << down.Trace();
    const std::string refused = "error \"Servidor de aplicação indisponível em 127.0.0.1:" + std::to_string(port) + ": *";
    EXPECT_TRUE(InOrder(down.lines, {"busy \"Recebendo dados do servidor...\"", "idle", refused})) << down.Trace();

    // Restarted on the same port, it serves what was there before.
    ServerProcess again(h, "again");
    ASSERT_EQ(again.Start(port), port);
    wire::Client client;
    client.Connect("127.0.0.1", port, std::chrono::seconds(5));
    EXPECT_EQ(client.Call(server, "GetDados", {"0001", "F00001"}, std::chrono::seconds(10)).AsArray().at(1), loaded);
    const auto up = h.Run(PortSetting(port) + script);
    const auto reference = h.Run(script);   // the harness's own server, never killed
    ASSERT_EQ(up.exitCode, 0) << up.errors << up.Trace();
    EXPECT_EQ(DumpLines(up), DumpLines(reference)) << up.Trace();
}

TEST(Faults, AConnectionCutMidReplyIsAnErrorAndTheNextCallConnectsAgain) {
    e2e::Harness h;
    ServerProcess server(h, "server", "GetDados.reply=cut");
    const auto run = h.Run(PortSetting(server.Start()) + kOpen + "dump cdsDadosFornInternet\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines, {"call GetDados [\"0001\",\"\"]", "idle",
                                    "error \"Falha na comunicação com o servidor de aplicação 127.0.0.1:*",
                                    "call GetDados [\"0001\",\"F00001\"]", "idle",
                                    "dump cdsDadosFornInternet state=browse changes=0",
                                    "  row [\"S\",\"pedidos@atacadocentral.com.br\",*"}))
        << run.Trace();
}

// The server committed, the reply never arrived: the screen reports the
// error and keeps the change; sent again with the next post it no longer
// matches what is stored and the whole call is refused, so nothing is
// applied twice. Cancel shows what the server holds.
TEST(Faults, ALostReplyIsReportedAndTheChangeSentAgainIsRefusedAsAConflict) {
    e2e::Harness h;
    ServerProcess server(h, "server", "SetDadosFornNovo.reply=cut");
    const auto run = h.Run(PortSetting(server.Start()) + kOpen + kEditOrderMail + "dump cdsDadosFornInternet\n" +
                           kEditPortalFlag + "dump cdsPortal\nclick sbtCancelar\n" + Dumps());
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines,
                        {"call SetDadosFornNovo *", "idle",
                         "error \"Falha na comunicação com o servidor de aplicação 127.0.0.1:*",
                         "dump cdsDadosFornInternet state=browse changes=1", "call SetDadosFornNovo *", "idle",
                         "error \"Registro alterado por outro usuário: FORNINTERNET (CDFORNECED=F00001)\"",
                         "dump cdsPortal state=browse changes=1", "call GetDados [\"0001\",\"F00001\"]",
                         "dump cdsDadosFornInternet state=browse changes=0", "  row [*\"af2@atacado.com.br\",*",
                         "dump cdsPortal state=browse changes=0",
                         "  row [\"F00001\",\"compras@atacado.com.br\",\"S\",\"S\",\"N\",*"}))
        << run.Trace();
    EXPECT_EQ(OrderMails(h), "af2@atacado.com.br|financeiro@atacadocentral.com.br");
    EXPECT_EQ(PortalFlags(h), "SSN");   // the refused call wrote nothing
}

// The server committed, the reply never arrived, and the same change log is
// confirmed again: it travels under the same sending key, which the server
// has applied, so it is acknowledged and not applied a second time (the
// collection-order password is no field that the original values cover).
TEST(Faults, ALostReplysChangeLogConfirmedAgainIsAcknowledgedAndAppliedOnce) {
    e2e::Harness h;
    ServerProcess server(h, "server", "SetDadosFornNovo.reply=cut");
    const auto run = h.Run(PortSetting(server.Start()) + kOpen + "tab tshPedCol\ntype dbeSenha \"segredo1\"\n" +
                           "click sbtConfirmar\nclick sbtConfirmar\ndump cdsDadosFornInternet\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    EXPECT_TRUE(InOrder(run.lines,
                        {"call SetDadosFornNovo *", "idle",
                         "error \"Falha na comunicação com o servidor de aplicação 127.0.0.1:*",
                         "call SetDadosFornNovo *", "idle", "call GetDados [\"0001\",\"F00001\"]",
                         "message info \"Operação concluída com sucesso.\"*",
                         "dump cdsDadosFornInternet state=browse changes=0"}))
        << run.Trace();
    EXPECT_EQ(Sql(h, "SELECT COUNT(*) FROM AUDITACESSOPORTAL WHERE CDFORNECED = 'F00001' AND DSALTERACAO = 'senha de coleta';"),
              "1");
}

// Two operators on the same record: the first save is kept, the second is
// refused naming the record, and its cancel shows what the first stored.
TEST(Faults, OfTwoOperatorsEditingTheSameRecordTheSecondSaveIsRefused) {
    struct Case {
        const char* name;
        std::string first, second;   // the edits of the operator who saves first, and of the other
        std::string conflict;
        std::string shown;           // what the refused operator sees after cancel
    } cases[] = {
        {"supplier record", "tab tshPedCol\ntype dbeEmailAf \"first@atacado.com.br\"\nclick sbtConfirmar\n",
         "tab tshPedCol\ntype dbeEmailAf \"second@atacado.com.br\"\nclick sbtConfirmar\n",
         "error \"Registro alterado por outro usuário: FORNINTERNET (CDFORNECED=F00001)\"",
         "  row [*\"first@atacado.com.br\",\"F00001\",*"},
        {"portal login", "tab tshPortal\ncell 1 IDACESSOCOT\npick \"Não\"\nclick sbtConfirmar\n",
         "tab tshPortal\ncell 1 IDACESSOCR\npick \"Sim\"\nclick sbtConfirmar\n",
         "error \"Registro alterado por outro usuário: FORNPORTAL (CDFORNECED=F00001, "
         "DSLOGINECO=compras@atacado.com.br)\"",
         "  row [\"F00001\",\"compras@atacado.com.br\",\"N\",\"S\",\"N\",*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Harness h;
        // The second operator's save waits at the server until the first has saved.
        ServerProcess gate(h, "gate", "SetDadosFornNovo.start=pause");
        const int port = gate.Start();
        auto second = std::async(std::launch::async, [&] {
            return h.Run(PortSetting(port) + kOpen + c.second + "click sbtCancelar\n" + Dumps());
        });
        ASSERT_TRUE(gate.WaitPaused("SetDadosFornNovo.start")) << gate.Log();
        const auto first = h.Run(kOpen + c.first);
        gate.Release();
        const auto refused = second.get();
        ASSERT_EQ(first.exitCode, 0) << first.errors << first.Trace();
        ASSERT_EQ(refused.exitCode, 0) << refused.errors << refused.Trace();
        EXPECT_TRUE(InOrder(first.lines, {"message info \"Operação concluída com sucesso.\"*"})) << first.Trace();
        EXPECT_TRUE(InOrder(refused.lines, {"call SetDadosFornNovo *", c.conflict, "call GetDados *", c.shown}))
            << refused.Trace();
        EXPECT_EQ(e2e::CountPrefix(refused.lines, "message info"), 0) << refused.Trace();
    }
}

// The shell against a server that speaks only TLS: with its credential and
// the authority in its settings it works as usual; without them it shows why
// it is refused.
TEST(Faults, AServerThatRequiresTlsServesOnlyAShellWithItsCredential) {
    e2e::Harness h;
    const std::string certs = h.Dir() + "/certs";
    ASSERT_EQ(std::system((std::string(SUP_SOURCE_DIR) + "/tests/faults/make_test_certs.sh '" + certs + "'").c_str()), 0);
    ServerProcess server(h, "tls", "",
                         {"--tls-cert", certs + "/server.pem", "--tls-key", certs + "/server.key", "--tls-client-ca",
                          certs + "/ca.pem"});
    const int port = server.Start();
    const std::string tls = "set server.tls \"on\"\nset server.tls_ca \"" + certs + "/ca.pem\"\n";
    const std::string credential =
        "set server.tls_cert \"" + certs + "/client.pem\"\nset server.tls_key \"" + certs + "/client.key\"\n";

    const auto served = h.Run(PortSetting(port) + tls + credential + kOpen + "dump cdsDadosFornInternet\n");
    ASSERT_EQ(served.exitCode, 0) << served.errors << served.Trace();
    EXPECT_TRUE(InOrder(served.lines, {"dump cdsDadosFornInternet state=browse changes=0", "  row [\"S\",*"}))
        << served.Trace();
    EXPECT_EQ(e2e::CountPrefix(served.lines, "error"), 0) << served.Trace();

    const auto plain = h.Run(PortSetting(port) + kOpen);
    EXPECT_TRUE(InOrder(plain.lines, {"error \"*Este servidor só aceita conexões TLS com certificado de cliente\""}))
        << plain.Trace();
    const auto anonymous = h.Run(PortSetting(port) + tls + kOpen);
    EXPECT_TRUE(InOrder(anonymous.lines, {"error \"Falha na comunicação com o servidor de aplicação *certificate required*"}))
        << anonymous.Trace();
}

}  // namespace

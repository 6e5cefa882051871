// The client's connection over a list of servers on one database: it tries
// them in order, moves to the next when its server goes away, and never
// sends a call a second time, to any server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>
#include <string>

#include "faults_support.h"
#include "shell/morvane.h"
#include "shell/netconnection.h"
#include "support/ports.h"

namespace {

using faults_e2e::ServerProcess;
using plat::Variant;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

std::string List(const std::vector<int>& ports) {
    std::string list;
    for (const int port : ports) list += (list.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
    return list;
}

// The connection as the screen has it, with the servers of the list.
struct Connection {
    explicit Connection(const std::string& servers) {
        Morvane::Settings::Instance().Reset();
        net.Host = servers;
        net.Port = 7401;   // an address without its own port would take it
        net.ServerName = kServer;
    }
    ~Connection() { Morvane::Settings::Instance().Reset(); }

    plat::DataPacket Order() {
        const Variant reply = net.Call("GetDados", {"0001", "F00001"});
        return reply.AsArray().at(1).AsArray().at(0).AsPacket();
    }
    // The payment mail of F00001 from `from` to `to`: "" when saved, else the refusal.
    std::string SaveMail(const plat::DataPacket& order, const std::string& from, const std::string& to) {
        std::size_t field = 0;
        while (order.fields.at(field).name != "DSEMAILPGTOFOR") ++field;
        plat::Row before = order.rows.at(0), after = before;
        before.at(field) = Variant(from);
        after.at(field) = Variant(to);
        const Variant change = Variant::FromDelta(
            plat::DeltaPacket{order.fields, {plat::Change{plat::ChangeOp::Modify, before, after}}});
        const Variant reply =
            net.Call("SetDadosFornNovo", {"F00001", "0001", Variant::Null(), change, Variant::Null(), "", false});
        return reply.AsArray().at(0).AsBool() ? "" : reply.AsArray().at(1).AsString();
    }

    TNetConnection net{"netDadosFornInternet", nullptr};
};

std::string StoredMail(const e2e::Harness& h) {
    return h.Sql("SELECT DSEMAILPGTOFOR FROM FORNINTERNET WHERE CDFORNECED = 'F00001';");
}

// The saves in a server's log, or only the accepted ones
// ("... SetDadosFornNovo #7 ok").
int CountSaves(const std::string& log, bool acceptedOnly) {
    int n = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" SetDadosFornNovo #") != std::string::npos && (!acceptedOnly || line.ends_with(" ok"))) ++n;
    return n;
}

int Saves(const ServerProcess& server) { return CountSaves(server.Log(), false); }

// The saves once the log shows an accepted one: it is written a few
// milliseconds after the reply, and in order, so a save sent to that server
// before the accepted one is in it too.
int SavesOnceOneIsLogged(const ServerProcess& server) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string log = server.Log();
    while (CountSaves(log, true) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = server.Log();
    }
    return CountSaves(log, false);
}

TEST(Failover, AServerKilledBetweenTwoSavesLeavesTheSecondToTheNextOfTheList) {
    e2e::Harness h;
    const support::RefusingPort down;
    const int closed = down.Port();
    ServerProcess first(h, "first"), second(h, "second");
    const int firstPort = first.Start(), secondPort = second.Start();
    Connection c(List({closed, firstPort, secondPort}));

    const plat::DataPacket order = c.Order();   // the list in order: the first that answers
    const std::string mail = StoredMail(h);
    EXPECT_EQ(c.SaveMail(order, mail, "um@atacado.com.br"), "");
    EXPECT_EQ(SavesOnceOneIsLogged(first), 1) << first.Log();

    first.Kill();
    EXPECT_EQ(c.SaveMail(order, "um@atacado.com.br", "dois@atacado.com.br"), "");
    EXPECT_EQ(SavesOnceOneIsLogged(second), 1) << second.Log();
    EXPECT_EQ(StoredMail(h), "dois@atacado.com.br");
}

TEST(Failover, ACallThatFailsIsReportedAndNeverSentToTheOtherServer) {
    e2e::Harness h;
    ServerProcess first(h, "first", "SetDadosFornNovo.applied=pause"), second(h, "second");
    const int firstPort = first.Start(), secondPort = second.Start();
    Connection c(List({firstPort, secondPort}));
    const plat::DataPacket order = c.Order();
    const std::string mail = StoredMail(h);

    // Killed with the change written but not committed: whether it was
    // carried out the client cannot know, so it reports and sends nothing more.
    auto save = std::async(std::launch::async, [&] { return c.SaveMail(order, mail, "um@atacado.com.br"); });
    ASSERT_TRUE(first.WaitPaused("SetDadosFornNovo.applied")) << first.Log();
    first.Kill();
    try {
        save.get();
        ADD_FAILURE() << "the save on a killed server succeeded";
    } catch (const ENetConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Falha na comunicação com o servidor de aplicação 127.0.0.1:" +
                                                  std::to_string(firstPort) + ": ",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(Saves(second), 0) << second.Log();   // and still none once the next one is logged, below
    EXPECT_EQ(StoredMail(h), mail);

    // The operator's next save is the next call: to the other server, once.
    EXPECT_EQ(c.SaveMail(order, mail, "um@atacado.com.br"), "");
    EXPECT_EQ(SavesOnceOneIsLogged(second), 1) << second.Log();
    EXPECT_EQ(StoredMail(h), "um@atacado.com.br");
}

}  // namespace

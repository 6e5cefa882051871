// The client's list of servers (server.host): each entry with its own port
// or the common one, IPv6 in brackets, and a clear refusal of a bad entry.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "wire/servers.h"

namespace {

using wire::ServerAddress;

// 7401 is passed as the common port, so it appears in the results just where an entry names no
// port.
TEST(ServerList, EachEntryTakesItsOwnPortOrTheCommonOne) {
    // Blanks around an entry are dropped. Brackets separate an IPv6 host from its port; a bare ::1
    // is taken whole as a host, its colons not starting a port.
    const struct {
        const char* list;
        std::vector<ServerAddress> addresses;
    } cases[] = {
        {"127.0.0.1", {{"127.0.0.1", 7401}}},
        {"app1:7402", {{"app1", 7402}}},
        {"app1:7402,app2:7403", {{"app1", 7402}, {"app2", 7403}}},
        {" app1 , app2:7403 ", {{"app1", 7401}, {"app2", 7403}}},
        {"[fd00::7]:7402,[::1]", {{"fd00::7", 7402}, {"::1", 7401}}},
        {"::1", {{"::1", 7401}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(wire::ParseServerList(c.list, 7401), c.addresses);
    }
    // Text puts the brackets back round an IPv6 host, so that the port stays distinguishable.
    EXPECT_EQ((ServerAddress{"fd00::7", 7402}.Text()), "[fd00::7]:7402");
    EXPECT_EQ((ServerAddress{"app1", 7402}.Text()), "app1:7402");
}

TEST(ServerList, ABadEntryIsRefusedNamingIt) {
    // Each text is looked for inside the message, so a row may give just its beginning. A colon
    // with nothing after it is refused rather than given the common port, and 70000 exceeds 65535.
    const struct {
        const char* list;
        const char* says;
    } cases[] = {
        {"", "Endereço vazio em server.host: ''"},
        {"app1,", "Endereço vazio em server.host: 'app1,'"},
        {"app1,,app2", "Endereço vazio"},
        {"app1:0", "Porta inválida em server.host: 'app1:0' (um número de 1 a 65535)"},
        {"app1:70000", "Porta inválida em server.host: 'app1:70000'"},
        {"app1:74x1", "Porta inválida em server.host: 'app1:74x1'"},
        {"app1:", "Porta inválida em server.host: 'app1:'"},
        {":7401", "Endereço sem host em server.host: ':7401'"},
        {"[fd00::7", "Endereço inválido em server.host: '[fd00::7'"},
        {"[fd00::7]7402", "Endereço inválido em server.host: '[fd00::7]7402'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        try {
            wire::ParseServerList(c.list, 7401);
            // ADD_FAILURE records the failure without leaving the test, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const plat::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace

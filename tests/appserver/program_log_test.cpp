// The log of the program as peers see it: whatever a request carries, each
// call gives one line, escaped and at most kMaxLogLineBytes long, so that no
// peer can write a line that looks like the server's own.
#include <regex>
#include <sstream>

#include "appserver/logwriter.h"
#include "fixture.h"
#include "support/files.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace fixture;
using namespace std::chrono_literals;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

using ServerLog = SeededDatabase;

TEST_F(ServerLog, AHostileMethodNameGivesOneEscapedLineAndAHugeOneACutLine) {
    support::TempFolder folder("sup-program-log");
    support::ServerProcess server(folder.Path(), "server", {Database().ServerArgs(), {}, {}, true});
    const int port = server.Start();

    // A forged record of the server's own, a terminal sequence, a C1
    // control, a line separator and a backslash that would fake an escape.
    const std::string forged = "Apagar\n2026-01-01T00:00:00.000Z 127.0.0.1:1 GetDados #9 ok\r\x1b[2J\x7f\t\xc2\x85\xe2\x80\xa8\\n";
    const std::string escaped =
        "Apagar\\n2026-01-01T00:00:00.000Z 127.0.0.1:1 GetDados #9 ok\\r\\x1b[2J\\x7f\\t\\u0085\\u2028\\\\n";
    const std::string huge(1 << 20, 'M');
    {
        wire::Client client;
        client.Connect("127.0.0.1", port, 5s);
        for (const std::string& method : {forged, huge})
            EXPECT_EQ(client.Call(kServer, method, {}, 10s).AsArray().at(0), Variant(false));
    }
    EXPECT_EQ(server.Stop(), 0);   // SIGTERM: every queued line is written

    std::stringstream log;
    log << server.Log();
    // The time, then the peer, then the record (no std::regex over long lines: it recurses per character).
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z 127\.0\.0\.1:\d+ )");
    std::vector<std::string> calls;
    std::istringstream lines(log.str());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size() + 1, appserver::kMaxLogLineBytes);
        std::smatch m;
        const std::string head = line.substr(0, 48);
        if (std::regex_search(head, m, stamp) && m.position(0) == 0) calls.push_back(line.substr(m.length(0)));
    }
    ASSERT_EQ(calls.size(), 2u) << log.str().substr(0, 10000);
    EXPECT_EQ(calls[0], escaped + " #1 falhou: Método desconhecido: " + escaped);
    const std::size_t cut = calls[1].find("…[cortada: ");
    ASSERT_NE(cut, std::string::npos) << calls[1].substr(3000);
    EXPECT_EQ(calls[1].find_first_not_of('M'), cut);
    EXPECT_GT(cut, 3900u);
    EXPECT_TRUE(std::regex_match(calls[1].substr(cut), std::regex("…\\[cortada: \\d+ bytes\\]"))) << calls[1].substr(cut);
}

}  // namespace

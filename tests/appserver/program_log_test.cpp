// The log of the program as peers see it: whatever a request carries, each
// call gives one line, escaped and at most kMaxLogLineBytes long, so that no
// peer can write a line that looks like the server's own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "appserver/logwriter.h"
#include "fixture.h"
#include "wire/client.h"

extern char** environ;

namespace {

using namespace fixture;
using namespace std::chrono_literals;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

using ServerLog = SeededDatabase;

TEST_F(ServerLog, AHostileMethodNameGivesOneEscapedLineAndAHugeOneACutLine) {
    const std::string program = std::string(SUP_BIN_DIR) + "/appserver";
    const std::string errPath = Path() + ".stderr";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {program, "serve", "--db", Path(), "--port", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string listening;
    for (char ch; read(out[0], &ch, 1) == 1 && ch != '\n';) listening += ch;
    close(out[0]);
    ASSERT_EQ(listening.rfind("listening on 127.0.0.1:", 0), 0u) << listening;

    // A forged record of the server's own, a terminal sequence, a C1
    // control, a line separator and a backslash that would fake an escape.
    const std::string forged = "Apagar\n2026-01-01T00:00:00.000Z 127.0.0.1:1 GetDados #9 ok\r\x1b[2J\x7f\t\xc2\x85\xe2\x80\xa8\\n";
    const std::string escaped =
        "Apagar\\n2026-01-01T00:00:00.000Z 127.0.0.1:1 GetDados #9 ok\\r\\x1b[2J\\x7f\\t\\u0085\\u2028\\\\n";
    const std::string huge(1 << 20, 'M');
    {
        wire::Client client;
        client.Connect("127.0.0.1", std::stoi(listening.substr(listening.rfind(':') + 1)), 5s);
        for (const std::string& method : {forged, huge})
            EXPECT_EQ(client.Call(kServer, method, {}, 10s).AsArray().at(0), Variant(false));
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    std::stringstream log;
    log << std::ifstream(errPath).rdbuf();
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

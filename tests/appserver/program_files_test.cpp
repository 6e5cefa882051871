// What the program makes and says at its start: the database file with its
// write-ahead log and shared-memory index made by `seed` and `serve` are
// their owner's alone whatever the umask, and `serve` states in its log how
// a commit reaches the disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/servers.h"
#include "wire/client.h"

namespace {

using namespace std::chrono_literals;
using plat::Variant;

// The umask for the length of a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

std::string ModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

// `appserver seed --db PATH` in the folder, to its end; its exit status.
int Seed(const support::TempFolder& folder, const std::string& db) {
    const pid_t pid = support::Spawn({support::BinPath("appserver"), "seed", "--db", db}, folder.Path(),
                                     folder.File("seed.out"), folder.File("seed.log"));
    bool timedOut = false;
    return support::WaitFor(pid, 60s, timedOut);
}

TEST(ProgramFiles, WhatSeedAndServeMakeIsTheirOwnersAlone) {
    const ScopedUmask everyoneMayRead(022);
    const support::TempFolder folder("sup-program-files");
    const std::string db = folder.File("sup09401.db");
    ASSERT_EQ(Seed(folder, db), 0) << support::ReadFile(folder.File("seed.log"));
    EXPECT_EQ(ModeOf(db), "0600");

    // Made anew by serve, and read from, so that the log is there.
    std::filesystem::remove(db);
    support::ServerProcess server(folder.Path(), "serve", {{"--db", db}, {}, {}, true});
    const int port = server.Start();
    wire::Client client;
    client.Connect("127.0.0.1", port, 5s);
    const Variant listed =
        client.Call("Sup09400.rdmDadosFornInternet", "GetVdLogin", {"compras@atacado.com.br", "F00001"}, 10s);
    ASSERT_EQ(listed.AsArray().at(0), Variant(true));
    for (const char* file : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(db + file), "0600") << "sup09401.db" << file;
}

TEST(ProgramFiles, ServeSaysHowACommitReachesTheDisk) {
    const support::TempFolder folder("sup-program-files");
    const std::string db = folder.File("sup09401.db");
    ASSERT_EQ(Seed(folder, db), 0) << support::ReadFile(folder.File("seed.log"));
    support::ServerProcess server(folder.Path(), "serve", {{"--db", db}, {"--wal-checkpoint-ms", "250"}, {}, true});
    server.Start();
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    // synchronous as read back from the database after it was set.
    EXPECT_NE(log.find("gravação: synchronous=FULL, journal_mode=wal"), std::string::npos) << log;
    EXPECT_NE(log.find("pontos de controle do WAL fora das gravações, a cada 250 ms"), std::string::npos) << log;
}

}  // namespace

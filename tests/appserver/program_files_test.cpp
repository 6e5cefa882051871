// What the program makes and says at its start: the database file with its
// write-ahead log and shared-memory index made by `seed` and `serve` are
// their owner's alone whatever the umask, and `serve` states in its log how
// a commit reaches the disk.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "wire/client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using plat::Variant;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// The umask for the length of a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

class ProgramFiles : public testing::Test {
protected:
    void SetUp() override {
        if (access(Program().c_str(), X_OK) != 0) GTEST_SKIP() << "appserver not built";
        dir_ = (std::filesystem::path(testing::TempDir()) / ("sup-program-files-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        Stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    static std::string Program() { return std::string(SUP_BIN_DIR) + "/appserver"; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs the program to its end; its exit code.
    int Run(std::vector<std::string> args) {
        const pid_t pid = Spawn(args, nullptr);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // `appserver serve ARGS` until Stop; the port it listens on.
    int Serve(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return 0;
        args.insert(args.begin(), "serve");
        for (const char* a : {"--port", "0", "--threads", "2"}) args.emplace_back(a);
        pid_ = Spawn(args, out);
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        if (line.rfind("listening on ", 0) != 0) return 0;
        return std::stoi(line.substr(line.rfind(':') + 1));
    }
    // Stops the server; what it logged.
    std::string Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::stringstream log;
        log << std::ifstream(Path("appserver.log")).rdbuf();
        return log.str();
    }

    static std::string ModeOf(const std::string& path) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return "missing";
        char text[8];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return text;
    }

private:
    pid_t Spawn(std::vector<std::string> args, int* out) {
        args.insert(args.begin(), Program());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, out[0]);
        }
        const std::string log = Path("appserver.log");
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn(&pid, Program().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (out) close(out[1]);
        return pid;
    }

    std::string dir_;
    pid_t pid_ = -1;
};

TEST_F(ProgramFiles, WhatSeedAndServeMakeIsTheirOwnersAlone) {
    const ScopedUmask everyoneMayRead(022);
    const std::string db = Path("sup09401.db");
    ASSERT_EQ(Run({"seed", "--db", db}), 0);
    EXPECT_EQ(ModeOf(db), "0600");

    // Made anew by serve, and with a save written, so that the log is there.
    std::filesystem::remove(db);
    const int port = Serve({"--db", db});
    ASSERT_GT(port, 0) << Stop();
    wire::Client client;
    client.Connect("127.0.0.1", port, 5s);
    const Variant listed = client.Call(kServer, "GetVdLogin", {"compras@atacado.com.br", "F00001"}, 10s);
    ASSERT_EQ(listed.AsArray().at(0), Variant(true));
    for (const char* file : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(db + file), "0600") << "sup09401.db" << file;
    const std::string log = Stop();
    EXPECT_EQ(ModeOf(db), "0600") << log;
}

TEST_F(ProgramFiles, ServeSaysHowACommitReachesTheDisk) {
    const std::string db = Path("sup09401.db");
    ASSERT_EQ(Run({"seed", "--db", db}), 0);
    ASSERT_GT(Serve({"--db", db, "--wal-checkpoint-ms", "250"}), 0) << Stop();
    const std::string log = Stop();
    // synchronous as read back from the database after it was set.
    EXPECT_NE(log.find("gravação: synchronous=FULL, journal_mode=wal"), std::string::npos) << log;
    EXPECT_NE(log.find("pontos de controle do WAL fora das gravações, a cada 250 ms"), std::string::npos) << log;
}

}  // namespace

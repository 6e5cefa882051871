// scripts/pg.sh, the PostgreSQL server that README offers for trying the
// shared deployment: it keeps what it acknowledged (fsync, synchronous_commit
// and full_page_writes on) unless --fast asks otherwise, and a server running
// the other way is refused rather than silently used.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;   // standard output and error together
};

Outcome Shell(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.out.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class PgScript : public testing::Test {
protected:
    void SetUp() override {
        if (Shell("ls -d /usr/lib/postgresql/*/bin/pg_ctl").exitCode != 0) {
            if (std::getenv("SUP_TEST_REQUIRE_PG")) FAIL() << "the PostgreSQL server programs are not installed";
            GTEST_SKIP() << "the PostgreSQL server programs are not installed";
        }
        dir_ = (std::filesystem::path(testing::TempDir()) / ("sup-pg-script-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        Script("stop");
        std::filesystem::remove_all(dir_);
    }
    Outcome Script(const std::string& args) const {
        return Shell(std::string(SUP_SOURCE_DIR) + "/scripts/pg.sh " + args + " '" + dir_ + "'");
    }
    // fsync, synchronous_commit and full_page_writes of the running server, one line.
    static std::string Durability(const std::string& conninfo) {
        std::string info = conninfo;
        while (!info.empty() && info.back() == '\n') info.pop_back();
        const Outcome shown = Shell("psql '" + info +
                                    "' -XAtq -c 'SHOW fsync' -c 'SHOW synchronous_commit' -c 'SHOW full_page_writes' "
                                    "| paste -sd ' '");
        return shown.out;
    }

    std::string dir_;
};

TEST_F(PgScript, TheServerKeepsWhatItAcknowledgedUnlessAskedToBeFast) {
    const Outcome durable = Script("start");
    ASSERT_EQ(durable.exitCode, 0) << durable.out;
    EXPECT_EQ(Durability(durable.out), "on on on\n");

    const Outcome otherWay = Script("start --fast");
    EXPECT_NE(otherWay.exitCode, 0);
    EXPECT_NE(otherWay.out.find("stop it first"), std::string::npos) << otherWay.out;

    ASSERT_EQ(Script("stop").exitCode, 0);
    const Outcome fast = Script("start --fast");
    ASSERT_EQ(fast.exitCode, 0) << fast.out;
    EXPECT_EQ(Durability(fast.out), "off off off\n");
}

}  // namespace

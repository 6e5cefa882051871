// The command lines of the two programs: --help names every option, and a
// command line that cannot be run is refused with one line on standard error
// and exit code 2, before anything is done.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/environment.h"

namespace {

// An exit code of -1 means the program did not end by itself, for example because a signal killed
// it, so it matches no expected code.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Gives an empty string when the file cannot be opened. Binary mode keeps the line ends exactly as
// written, which the one-line checks depend on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a folder of its own and a way to run a built program through the shell, with its
// output captured there.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = std::filesystem::path(testing::TempDir()) / ("sup-command-line-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // An existing script lets the erpshell cases get past the check for a missing file, so
        // they are refused for the reason under test. The temporary stream closes at the end of
        // the statement, before any program reads the file.
        std::ofstream(Path("session.txt")) << "# nothing\n";
    }
    // Removes the databases and captured output too, so the next test starts without an a.db left
    // over.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Only joins the names; the file need not exist, which the checks for absent databases use.
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs PROGRAM with ARGS (shell words; @ stands for this test's folder).
    Outcome Run(const std::string& program, std::string args) const {
        // Every @ is replaced, so "--db @/a.db" names a database inside the folder.
        for (std::size_t at = args.find('@'); at != std::string::npos; at = args.find('@', at))
            args.replace(at, 1, dir_.string());
        // Standard output and error go to separate files so that each can be checked by itself.
        // Input comes from /dev/null, so a program that reads it sees the end at once instead of
        // waiting. Since the shell splits the words, '' in a case reaches the program as an empty
        // argument.
        const std::string command = std::string(SUP_BIN_DIR) + "/" + program + " " + args + " >" + Path("out") +
                                    " 2>" + Path("err") + " </dev/null";
        const int status = std::system(command.c_str());
        Outcome outcome;
        // system() returns a wait status, not an exit code, and WEXITSTATUS is meaningful only
        // after a normal exit. A program that cannot be found gives the shell's own 127, which
        // fails the expectations as well.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Both files are overwritten by the next Run, so their text is copied into the outcome
        // now.
        outcome.out = ReadAll(Path("out"));
        outcome.err = ReadAll(Path("err"));
        return outcome;
    }

    std::filesystem::path dir_;
};

// One row of the refusal table: what to run and what the message must contain.
struct Refused {
    const char* program;
    const char* args;
    const char* says;   // a part of the one line on standard error
};

// Each row must fail with code 2, print nothing on standard output, and give one error line that
// starts with the program's name.
TEST_F(CommandLineTest, ABadCommandLineIsOneLineAndExitCodeTwoBeforeAnythingIsDone) {
    // Numeric rows sit just outside the accepted range where the message states it: 65536 for 0 to
    // 65535, 0 and 65 for 1 to 64, 1441 for 0 to 1440. The date 2026-02-30 is well formed but not
    // in the calendar, while 2026-3-01 lacks a digit. The row with 257 connections per address
    // gives no --max-connections, so it is measured against the default of 256; the row after it
    // compares two given values.
    const Refused cases[] = {
        {"appserver", "", "falta o comando"},
        {"appserver", "frobnicate --db @/a.db", "comando desconhecido: frobnicate"},
        {"appserver", "--db @/a.db seed", "opção desconhecida: --db"},
        {"appserver", "seed", "falta --db (ou --pg)"},
        {"appserver", "seed --db", "--db"},
        {"appserver", "seed --db @/a.db --threads 2", "opção desconhecida: --threads"},
        {"appserver", "schema --db @/a.db --frobnicate 1", "opção desconhecida: --frobnicate"},
        {"appserver", "seed --db @/a.db leftover", "argumento desconhecido: leftover"},
        {"appserver", "seed --db-kind oracle --db @/a.db", "tipo de banco desconhecido: oracle"},
        {"appserver", "audit --db @/a.db --since 2026-02-30", "--since: data inválida: '2026-02-30' (use AAAA-MM-DD"},
        {"appserver", "audit --db @/a.db --until 01/03/2026", "--until: data inválida: '01/03/2026'"},
        {"appserver", "audit --db @/a.db --since 2026-3-01", "--since: data inválida"},
        {"appserver", "audit --db @/a.db --port 1", "opção desconhecida: --port"},
        {"appserver", "schema --db-kind postgresql --db @/a.db", "--db é o arquivo SQLite"},
        {"appserver", "serve --db @/a.db --port 65536", "--port: valor inválido: 65536 (um número de 0 a 65535)"},
        {"appserver", "serve --db @/a.db --port -1", "--port: valor inválido: -1"},
        {"appserver", "serve --db @/a.db --port 7401x", "--port: valor inválido: 7401x"},
        {"appserver", "serve --db @/a.db --port ''", "--port: valor inválido"},
        {"appserver", "serve --db @/a.db --threads 0", "--threads: valor inválido: 0 (um número de 1 a 64)"},
        {"appserver", "serve --db @/a.db --threads 65", "--threads: valor inválido: 65"},
        {"appserver", "serve --db @/a.db --max-frame 63", "--max-frame: valor inválido: 63"},
        {"appserver", "serve --db @/a.db --max-frame 4294967296", "--max-frame: valor inválido: 4294967296"},
        {"appserver", "serve --db @/a.db --read-timeout-ms 0", "--read-timeout-ms: valor inválido: 0"},
        {"appserver", "serve --db @/a.db --max-connections 100001", "--max-connections: valor inválido: 100001"},
        {"appserver", "serve --db @/a.db --max-change-rows 0", "--max-change-rows: valor inválido: 0"},
        {"appserver", "serve --db @/a.db --max-passwords-per-call 0", "--max-passwords-per-call: valor inválido: 0"},
        {"appserver", "serve --db @/a.db --max-connections-per-address 0", "--max-connections-per-address: valor inválido: 0"},
        {"appserver", "serve --db @/a.db --max-connections-per-address 257",
         "--max-connections-per-address (257) passa de --max-connections (256)"},
        {"appserver", "serve --db @/a.db --max-connections 10 --max-connections-per-address 11",
         "--max-connections-per-address (11) passa de --max-connections (10)"},
        {"appserver", "serve --db @/a.db --idle-timeout-min 1441", "--idle-timeout-min: valor inválido: 1441 (um número de 0 a 1440)"},
        {"appserver", "serve --db @/a.db --handshake-timeout-s 0", "--handshake-timeout-s: valor inválido: 0 (um número de 1 a 600)"},
        {"appserver", "serve --db @/a.db --metrics-port 65536", "--metrics-port: valor inválido: 65536"},
        {"appserver", "serve --db @/a.db --metrics-address 127.0.0.1", "--metrics-address pede --metrics-port"},
        {"appserver", "serve --db @/a.db --tls-cert @/none.pem", "--tls-cert: arquivo não encontrado"},
        {"appserver", "serve --db @/a.db --tls-key @", "--tls-key: arquivo não encontrado"},
        {"appserver", "serve --db @/a.db --tls-client-ca", "--tls-client-ca"},
        {"erpshell", "--headless", "--headless needs --script FILE"},
        {"erpshell", "--headless --script @/none.txt", "--script"},
        {"erpshell", "--headless --script @/session.txt --frobnicate", "unknown option --frobnicate"},
        {"erpshell", "--headless --script @/session.txt leftover", "unknown option leftover"},
        {"erpshell", "--config @/none.conf --headless --script @/session.txt", "--config"},
        {"erpshell", "--headless --script", "--script"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const Outcome outcome = Run(c.program, c.args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix "appserver: " or "erpshell: ".
        EXPECT_EQ(outcome.err.rfind(std::string(c.program) + ": ", 0), 0u) << outcome.err;
        // Needed before the next check: on an empty text, find gives npos and size() - 1 wraps to
        // the same value, so the comparison would pass.
        ASSERT_FALSE(outcome.err.empty());
        // The first line break must be the last character, which proves both that there is a
        // single line and that it is ended.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;   // one line
        // The rows that name a database use a.db, so its absence shows that the refusal came
        // before the database was opened.
        EXPECT_FALSE(std::filesystem::exists(Path("a.db")));
    }
}

// Every user of the machine sees a command line (ps): a connection text
// with the PostgreSQL password in it is refused before anything is done, and
// the refusal says where the password goes instead, never the password.
TEST_F(CommandLineTest, APostgreSQLPasswordOnTheCommandLineIsRefused) {
    // Covers the keyword form through --pg and --conninfo, and the URI form with the password as a
    // query parameter. The single quotes keep the spaces and the & from the shell.
    const char* const cases[] = {
        "serve --pg 'host=127.0.0.1 dbname=sup09401 user=sup password=Senha-Da-Linha'",
        "seed --db-kind postgresql --conninfo 'host=127.0.0.1 user=sup password=Senha-Da-Linha'",
        "schema --pg 'postgresql://127.0.0.1/sup09401?user=sup&password=Senha-Da-Linha'",   // no @: Run's folder
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const Outcome outcome = Run("appserver", args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_NE(outcome.err.find("PGPASSWORD"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("arquivo de senhas"), std::string::npos) << outcome.err;
        // The message may not repeat the password, since error output often ends up in logs.
        EXPECT_EQ(outcome.err.find("Senha-Da-Linha"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

using support::ScopedEnv;

// Covers the start of the desktop window, where a wrong option or an unreachable display must end
// in the same one-line refusal as elsewhere.
TEST_F(CommandLineTest, TheDesktopWithoutADisplayOrWithAnUnknownOptionIsOneLineAndExitCodeTwo) {
    // The program reports through its exit code whether it has the desktop window; without it
    // these cases cannot apply, so the test is skipped rather than failed.
    if (Run("erpshell", "--has-desktop").exitCode != 0) GTEST_SKIP() << "built without the desktop window";
    // Both variables could let Qt choose something other than the X display named by DISPLAY. The
    // child process inherits the environment, so they must stay unset while the rows run.
    const ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr), noWayland("WAYLAND_DISPLAY", nullptr);
    struct Case {
        const char* display;   // nullptr: not set
        const char* args;
        const char* says;
    };
    // The third and fourth rows combine a missing display or a chosen platform with an unknown
    // option and expect the option to be named, so options are checked before the display. In the
    // last two, the option is the final word and has no value to take.
    const Case cases[] = {
        {nullptr, "", "there is no display to open the window on (DISPLAY is not set)"},
        {":4711", "", "the display :4711 is not running"},
        {nullptr, "--frobnicate", "unknown option --frobnicate"},
        {nullptr, "-platform offscreen --frobnicate", "unknown option --frobnicate"},
        {nullptr, "-platform", "-platform needs a value"},
        {nullptr, "-style", "-style needs a value"},
    };
    for (const Case& c : cases) {
        // A null display needs a substitute here, because a std::string cannot be built from a
        // null pointer.
        SCOPED_TRACE(std::string(c.display ? c.display : "(no DISPLAY)") + " erpshell " + c.args);
        // Set before Run so that the child inherits it, and renewed for each row.
        const ScopedEnv display("DISPLAY", c.display);
        const Outcome outcome = Run("erpshell", c.args);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("erpshell: ", 0), 0u) << outcome.err;
        ASSERT_FALSE(outcome.err.empty());
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;   // one line
    }
}

// One row of the help table: the command line and the texts that its output must contain.
struct Help {
    const char* program;
    const char* args;
    std::vector<const char*> names;   // every option and command it must name
};

// Help is a success, not a refusal: the code is 0, the text goes to standard output, and standard
// error stays empty.
TEST_F(CommandLineTest, HelpNamesEveryOption) {
    // The trailing space makes each name match as a whole: "--db " is not satisfied by
    // "--db-kind", nor "--max-connections " by "--max-connections-per-address".
    const std::vector<const char*> database = {"--db ", "--pg ", "--db-kind ", "--conninfo "};
    const std::vector<const char*> serve = {"--address ", "--port ", "--threads ", "--max-frame ",
                                            "--read-timeout-ms ", "--max-connections ", "--max-change-rows ", "--max-passwords-per-call ",
                                            "--max-connections-per-address ", "--idle-timeout-min ",
                                            "--handshake-timeout-s ", "--metrics-port ", "--metrics-address ",
                                            "--wal-checkpoint-ms ", "--tls-cert ", "--tls-key ", "--tls-client-ca "};
    const std::vector<const char*> audit = {"--supplier ", "--login ", "--since ", "--until ", "--csv "};
    // The general help must list the commands themselves besides the options of all of them.
    std::vector<const char*> everything = {"schema", "seed", "serve", "audit", "--help"};
    everything.insert(everything.end(), database.begin(), database.end());
    everything.insert(everything.end(), serve.begin(), serve.end());
    everything.insert(everything.end(), audit.begin(), audit.end());
    // Help for a single command is expected to hold the shared database options plus that
    // command's own; seed and schema have none of their own here, so their rows use the database
    // list as it is.
    std::vector<const char*> auditOnly = database;
    auditOnly.insert(auditOnly.end(), audit.begin(), audit.end());
    std::vector<const char*> serveOnly = database;
    serveOnly.insert(serveOnly.end(), serve.begin(), serve.end());
    const Help cases[] = {
        {"appserver", "--help", everything},
        {"appserver", "-h", everything},
        {"appserver", "serve --help", serveOnly},
        {"appserver", "seed --help", database},
        {"appserver", "schema --help", database},
        {"appserver", "audit --help", auditOnly},
        {"erpshell", "--help", {"--config ", "--headless ", "--script ", "--has-desktop ", "--help ", "-platform NAME"}},
        {"erpshell", "--headless -h", {"--config ", "--headless ", "--script ", "--has-desktop "}},
    };
    for (const Help& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args);
        const Outcome outcome = Run(c.program, c.args);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, "");
        // The whole output is printed with the missing name, so a failure shows what the help did
        // say.
        for (const char* name : c.names) EXPECT_NE(outcome.out.find(name), std::string::npos) << name << "\n" << outcome.out;
    }
    // The help of one command leaves out what the others alone take.
    EXPECT_EQ(Run("appserver", "seed --help").out.find("--port"), std::string::npos);
}

// Runs a real seed with --db given twice, once with a space and once with an equals sign, so one
// run covers both spellings and the rule that the last one counts.
TEST_F(CommandLineTest, TheOptionsGivenTwiceTakeTheLastAndTheSpellingsWithEqualsWork) {
    const Outcome seeded = Run("appserver", "seed --db @/x.db --db=@/a.db");
    EXPECT_EQ(seeded.exitCode, 0) << seeded.err;
    EXPECT_TRUE(std::filesystem::exists(Path("a.db")));
    // The earlier value must be dropped before any file is opened, or x.db would exist as well.
    EXPECT_FALSE(std::filesystem::exists(Path("x.db")));
}

}  // namespace

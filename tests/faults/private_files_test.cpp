// Files that hold a secret are their owner's alone: a TLS private key (the
// server's --tls-key, the shell's server.tls_key) and the PostgreSQL password
// file that libpq would read are refused, with the chmod that fixes it, when
// the group or other users may read or write them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "appserver/netserver.h"
#include "db/connection.h"
#include "platform/exceptions.h"
#include "shell/morvane.h"
#include "shell/netconnection.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/errors.h"

namespace {

using namespace std::chrono_literals;

using support::ErrorOf;

using support::ScopedEnv;

// Each row puts a mode on a file in a temporary folder, has the code under test use that file, and
// searches the error for the chmod 600 hint with that path. An attempt that passes the permission
// check may still fail for another reason, so the hint decides whether a row counts as refused,
// not the mere presence of an error. The settings are shared by the whole process, which is why
// TearDown resets them after the key test has filled them in.
class PrivateFiles : public testing::Test {
protected:
    void TearDown() override { Morvane::Settings::Instance().Reset(); }
    std::string Path(const std::string& name) const { return folder_.File(name); }
    // Runs the script through the shell; the single quotes keep a folder path with spaces as one
    // argument. A failed ASSERT leaves only this helper, so the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void Certificates() const {
        const std::string command =
            std::string(SUP_SOURCE_DIR) + "/tests/faults/make_test_certs.sh '" + folder_.Path() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void Mode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

    const support::TempFolder folder_{"sup-private-files"};
};

TEST_F(PrivateFiles, ATlsKeyThatOthersMayUseIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Certificates());
    const std::function<void()> serve = [&] {
        appserver::ServerOptions options;
        options.port = 0;
        options.tls = {Path("server.pem"), Path("server.key"), Path("ca.pem")};
        // The handler factory is only there to satisfy the constructor: the lambda starts the
        // server and then destroys it on return, and no request is sent in between.
        appserver::NetServer server(options, [] { return [](const wire::Request&) { return plat::Variant(); }; });
        server.Start();
    };
    // The shell's key is read as it connects; no server is needed to see it refused.
    const std::function<void()> connect = [&] {
        auto& settings = Morvane::Settings::Instance();
        settings.Set("server.tls", "on");
        settings.Set("server.tls_ca", Path("ca.pem"));
        settings.Set("server.tls_cert", Path("client.pem"));
        settings.Set("server.tls_key", Path("client.key"));
        settings.Set("server.connect_timeout_ms", "2000");
        TNetConnection connection("conn", nullptr);
        connection.BeforeConnect = [](plat::TComponent& sender) {
            auto& c = static_cast<TNetConnection&>(sender);
            c.Host = "127.0.0.1";
            c.Port = 1;   // nobody listens there
        };
        // With client.key at 0600 this still fails, because nobody listens on the port, but the
        // error then lacks the hint and the row counts as not refused.
        connection.SetConnected(true);
    };
    struct Case {
        const char* key;
        mode_t mode;
        bool refused;
    } cases[] = {
        {"server.key", 0640, true}, {"server.key", 0604, true}, {"server.key", 0620, true},
        {"server.key", 0600, false}, {"server.key", 0400, false},
        {"client.key", 0640, true}, {"client.key", 0644, true}, {"client.key", 0600, false},
    };
    for (const Case& c : cases) {
        // The mode is printed in decimal here: a failing 0640 row shows as 416.
        SCOPED_TRACE(std::string(c.key) + " mode " + std::to_string(c.mode));
        Mode(Path(c.key), c.mode);
        // Each key is tried through the side that loads it, server.key by starting a server and
        // client.key by connecting.
        const std::string error = ErrorOf(std::string(c.key) == "server.key" ? serve : connect);
        const bool refused = error.find("chmod 600 " + Path(c.key)) != std::string::npos;
        EXPECT_EQ(refused, c.refused) << error;
        if (refused) {
            EXPECT_NE(error.find("chave privada TLS"), std::string::npos) << error;
        }
        // Gives the owner read and write again, so a row such as 0400 does not leave the key
        // read-only.
        Mode(Path(c.key), 0600);
    }
}

TEST_F(PrivateFiles, APostgreSQLPasswordFileThatOthersMayUseIsRefused) {
    const std::string passfile = Path("passfile");
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // any row uses the file.
    std::ofstream(passfile) << "127.0.0.1:*:*:sup:Senha-Do-Arquivo\n";
    // A port nobody listens on: a file that is not refused gets as far as connecting.
    const std::string server = "host=127.0.0.1 port=1 dbname=sup09401 user=sup connect_timeout=2";
    struct Case {
        const char* name;
        std::string conninfo;
        const char* pgpassfile;   // the environment's; nullptr: not set
        const char* pgpassword;
        mode_t mode;
        bool refused;
    } cases[] = {
        {"passfile= readable by the group", server + " passfile=" + passfile, nullptr, nullptr, 0640, true},
        {"passfile= writable by others", server + " passfile=" + passfile, nullptr, nullptr, 0602, true},
        {"passfile= its owner's alone", server + " passfile=" + passfile, nullptr, nullptr, 0600, false},
        {"PGPASSFILE readable by others", server, passfile.c_str(), nullptr, 0644, true},
        {"PGPASSFILE its owner's alone", server, passfile.c_str(), nullptr, 0400, false},
        {"not read: PGPASSWORD given", server + " passfile=" + passfile, nullptr, "outra", 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are handled in every row, nullptr included, so that values from the
        // developer's own environment do not decide the result. In the PGPASSWORD row mode 0644 is
        // accepted, since libpq looks into a password file only when no password was given.
        const ScopedEnv file("PGPASSFILE", c.pgpassfile), password("PGPASSWORD", c.pgpassword);
        Mode(passfile, c.mode);
        // The constructor itself connects, so building the object is enough to get either the
        // refusal or the connection error.
        const std::string error = ErrorOf([&] { db::Connection db(db::Target{db::Kind::PostgreSQL, c.conninfo}); });
        EXPECT_NE(error, "");   // nothing listens
        const bool refused = error.find("chmod 600 " + passfile) != std::string::npos;
        EXPECT_EQ(refused, c.refused) << error;
        if (refused) {
            EXPECT_NE(error.find("arquivo de senhas do PostgreSQL"), std::string::npos) << error;
        }
        // Checked for every row, since an ordinary connection error must not show the file's
        // password either.
        EXPECT_EQ(error.find("Senha-Do-Arquivo"), std::string::npos) << error;
    }
}

}  // namespace

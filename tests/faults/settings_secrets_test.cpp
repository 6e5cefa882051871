// A settings file that holds a secret is refused unless it is its owner's
// alone (no permission for the group or others), and the refusal never
// shows the secret.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "shell/morvane.h"

namespace {

// Writes a settings file for each row, sets its mode, loads it and compares the outcome with the
// refused flag. Content and mode decide together: with a secret inside, a single permission bit
// for group or others is enough to refuse (0610, 0601), while the owner's bits do not matter (0700
// passes). Without a password or with an empty key, 0644 is accepted.
TEST(SettingsSecrets, AFileWithSecretsMustBePrivate) {
    // The process id keeps test runs at the same time from sharing one file.
    const std::string path =
        (std::filesystem::path(testing::TempDir()) / ("sup-secrets-" + std::to_string(getpid()) + ".conf")).string();
    struct Case {
        const char* content;
        mode_t mode;
        bool refused;
    } cases[] = {
        {"crypto.key = Chave-Muito-Secreta\n", 0644, true},
        {"crypto.key = Chave-Muito-Secreta\n", 0602, true},   // others may rewrite it
        {"crypto.key = Chave-Muito-Secreta\n", 0600, false},
        {"crypto.key = Chave-Muito-Secreta\n", 0400, false},
        {"crypto.key = Chave-Muito-Secreta\n", 0700, false},
        {"crypto.key = Chave-Muito-Secreta\n", 0640, true},   // the group may read it
        {"crypto.key = Chave-Muito-Secreta\n", 0620, true},   // the group may rewrite it
        {"crypto.key = Chave-Muito-Secreta\n", 0610, true},
        {"crypto.key = Chave-Muito-Secreta\n", 0440, true},
        {"crypto.key = Chave-Muito-Secreta\n", 0601, true},
        {"database.conninfo = host=db user=erp password=Chave-Muito-Secreta\n", 0604, true},
        {"database.conninfo = host=db user=erp password=Chave-Muito-Secreta\n", 0640, true},
        {"database.conninfo = postgresql://erp:Chave-Muito-Secreta@db/sup09401\n", 0640, true},
        {"database.conninfo = postgresql://erp:Chave-Muito-Secreta@db/sup09401\n", 0600, false},
        {"database.conninfo = host=db user=erp\n", 0644, false},   // no secret in it
        {"server.host = 10.0.0.5\ncrypto.key =\n", 0644, false},
    };
    for (const Case& c : cases) {
        // Four octal digits and the terminator fit, and the same text is searched for in the
        // refusal: 0640 must appear as "(modo 0640)".
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        SCOPED_TRACE(std::string(c.content) + " mode " + mode);
        // An accepted row leaves its key in the shared settings; without this, the 0640 row after
        // the 0700 one would find that key still set and fail the emptiness check below.
        Morvane::Settings::Instance().Reset();
        // A file left at 0400 by the row before could not be opened for writing by an ordinary
        // user, so it is deleted and created anew.
        std::filesystem::remove(path);
        std::ofstream(path) << c.content;
        // Set after writing, because 0400 and 0440 forbid it, and set explicitly, because the
        // umask shapes the mode of a new file.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string error;
        try {
            Morvane::Settings::Instance().LoadFile(path);
        } catch (const plat::Exception& e) {
            error = e.what();
        }
        if (c.refused) {
            EXPECT_NE(error.find("chmod 600 " + path), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("(modo ") + mode + ")"), std::string::npos) << error;
            EXPECT_EQ(error.find("Chave-Muito-Secreta"), std::string::npos) << error;
            EXPECT_EQ(Morvane::Settings::Instance().Get("crypto.key"), "");   // nothing of it was taken
        } else {
            EXPECT_EQ(error, "");
        }
    }
    Morvane::Settings::Instance().Reset();
    std::filesystem::remove(path);
}

}  // namespace

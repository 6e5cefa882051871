// A settings file that holds a secret is refused when other users of the
// machine could read or change it, and the refusal never shows the secret.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "shell/morvane.h"

namespace {

TEST(SettingsSecrets, AFileWithSecretsMustBePrivate) {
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
        {"crypto.key = Chave-Muito-Secreta\n", 0640, false},   // the group is trusted
        {"database.conninfo = host=db user=erp password=Chave-Muito-Secreta\n", 0604, true},
        {"database.conninfo = host=db user=erp\n", 0644, false},   // no secret in it
        {"server.host = 10.0.0.5\ncrypto.key =\n", 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " mode " + std::to_string(c.mode));
        Morvane::Settings::Instance().Reset();
        std::filesystem::remove(path);
        std::ofstream(path) << c.content;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string error;
        try {
            Morvane::Settings::Instance().LoadFile(path);
        } catch (const plat::Exception& e) {
            error = e.what();
        }
        if (c.refused) {
            EXPECT_NE(error.find("chmod 600 " + path), std::string::npos) << error;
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

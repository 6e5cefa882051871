/*
 * Checks the process-wide settings store and the typed accessors that read from it. Values start
 * from built-in defaults, may be replaced by a file, by SUP_ environment variables or by Set, and
 * whichever is applied last wins. Most values are stored as plain text and are judged only when an
 * accessor such as WebPort or DbKind reads them, so many tests set a bad value first and expect
 * the later read to raise. The store and the environment outlive a test, which is why the fixture
 * cleans both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "shell/morvane.h"
#include "support/errors.h"

namespace {

using Morvane::Settings;

class SettingsTest : public ::testing::Test {
protected:
    // Starts from the defaults even if an earlier test in the same process left the shared store
    // changed.
    void SetUp() override { Settings::Instance().Reset(); }
    void TearDown() override {
        // A variable left behind would be picked up by the next test that calls LoadEnvironment.
        for (const auto& name : envSet_) unsetenv(name.c_str());
        Settings::Instance().Reset();
        std::filesystem::remove(path_);
    }
    std::string WriteFile(const std::string& content) {
        // Opening the stream truncates the file, so a second call replaces the first content at
        // the same path. The temporary stream is closed at the end of the statement, before the
        // path is handed out.
        std::ofstream(path_) << content;
        return path_.string();
    }
    void SetEnv(const std::string& name, const std::string& value) {
        // The last argument makes setenv overwrite a variable that already exists; the name is
        // noted so that TearDown can remove it.
        setenv(name.c_str(), value.c_str(), 1);
        envSet_.push_back(name);
    }
    static std::string ErrorOf(const std::function<void()>& run) { return support::ErrorOf<plat::Exception>(run); }

    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("sup-settings-" + std::to_string(::getpid()) + ".conf");
    std::vector<std::string> envSet_;
};

TEST_F(SettingsTest, Defaults) {
    const std::pair<const char*, const char*> cases[] = {
        {"server.host", "127.0.0.1"}, {"server.port", "7401"}, {"server.connect_timeout_ms", "3000"},
        {"server.call_timeout_ms", "30000"}, {"wire.max_frame", "16777216"}, {"branch", ""},
        {"database.kind", "sqlite"}, {"database.path", "sup09401.db"}, {"database.conninfo", ""},
        {"crypto.key", ""}, {"number.decimal_separator", ","}, {"ui.scale", ""},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(Settings::Instance().Get(key), value) << key;
    EXPECT_EQ(Morvane::WebURL(), "127.0.0.1");
    EXPECT_EQ(Morvane::WebPort(), 7401);
    EXPECT_EQ(Morvane::FiliProc(), "");
    EXPECT_EQ(Morvane::DbKind(), Morvane::DatabaseKind::SQLite);
    // An empty ui.scale means no scale was chosen and gives nullopt; a value that cannot be used
    // raises instead.
    EXPECT_EQ(Morvane::UiScale(), std::nullopt);
    // A key with neither a default nor a stored value is reported as absent, not as an empty
    // string.
    EXPECT_FALSE(Settings::Instance().Find("no.such.key").has_value());
}

TEST_F(SettingsTest, UiScaleTakesEitherDecimalSeparatorWithinItsRange) {
    const struct {
        const char* value;
        std::optional<double> scale;   // nullopt: refused
    } cases[] = {
        {"1.25", 1.25}, {"1,5", 1.5}, {" 2 ", 2.0}, {"0.5", 0.5}, {"4", 4.0},
        {"0.4", std::nullopt}, {"4.5", std::nullopt}, {"grande", std::nullopt}, {"1.2x", std::nullopt},
        {"-1", std::nullopt}, {"nan", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Settings::Instance().Set("ui.scale", c.value);
        if (c.scale) {
            EXPECT_EQ(Morvane::UiScale(), c.scale);
        } else {
            // Set took the value without complaint; the error appears when UiScale reads it and
            // must name the key.
            const std::string error = ErrorOf([] { Morvane::UiScale(); });
            EXPECT_NE(error.find("ui.scale"), std::string::npos) << error;
        }
    }
}

TEST_F(SettingsTest, FileThenEnvironmentOverride) {
    Settings::Instance().LoadFile(WriteFile(
        "# shell configuration\n"
        "\n"
        "server.host = 10.0.0.5\n"
        "   server.port=7500   \n"
        "branch = 0002\n"
        "database.conninfo = host=db user=erp\n"   // '=' inside a value
        "module.path = /opt/sup/libmod.so\n"
        "gui.font_size = 10\n"));
    SetEnv("SUP_SERVER_PORT", "7600");
    SetEnv("SUP_DATABASE_CONNINFO", "host=other");
    // The name becomes a key by dropping SUP_, lowering the case and turning the first '_' into a
    // dot: this one sets server.connect_timeout_ms, and the later underscores stay.
    SetEnv("SUP_SERVER_CONNECT_TIMEOUT_MS", "250");
    SetEnv("SUP_CRYPTO_KEY", "k1");
    SetEnv("SUP_GUI_FONT_SIZE", "12");      // a key from the file with '_' in its name
    SetEnv("SUP_REPORT_OUTPUT_DIR", "/tmp"); // an unknown one: first '_' is the dot
    // Loaded after the file, so the environment wins: server.port is 7500 in the file and ends as
    // 7600, while server.host has no variable and keeps the file's value.
    Settings::Instance().LoadEnvironment();

    const std::pair<const char*, const char*> cases[] = {
        {"server.host", "10.0.0.5"}, {"server.port", "7600"}, {"branch", "0002"},
        {"database.conninfo", "host=other"}, {"server.connect_timeout_ms", "250"}, {"crypto.key", "k1"},
        {"module.path", "/opt/sup/libmod.so"}, {"gui.font_size", "12"}, {"report.output_dir", "/tmp"},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(Settings::Instance().Get(key), value) << key;
    EXPECT_EQ(Morvane::WebPort(), 7600);
    EXPECT_EQ(Morvane::FiliProc(), "0002");
}

TEST_F(SettingsTest, UnknownKeysAreWarnedAboutWithTheNearestKnownOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"server.prot", "configuração desconhecida \"server.prot\", que nada lê; quis dizer \"server.port\"?"},
        {"Branch", "configuração desconhecida \"Branch\", que nada lê; quis dizer \"branch\"?"},
        {"databse.path", "configuração desconhecida \"databse.path\", que nada lê; quis dizer \"database.path\"?"},
        {"completely.different.thing", "configuração desconhecida \"completely.different.thing\", que nada lê"},
    };
    // value_or turns a missing warning into "", which then fails the comparison for that key.
    for (const auto& [key, warning] : cases) EXPECT_EQ(Morvane::UnknownKeyWarning(key).value_or(""), warning) << key;
    for (const char* known : {"server.port", "module.path", "operator.name", "server.tls_ca"})
        EXPECT_FALSE(Morvane::UnknownKeyWarning(known)) << known;

    // Where each setting came from: the file's line, the variable.
    const std::string path = WriteFile("server.host = a\nserver.prot = 7500\n");
    // With no further '_' after the prefix, the key has no dot and is reported as "branchh".
    SetEnv("SUP_BRANCHH", "0002");
    SetEnv("SUP_TEST_SOMETHING", "x");   // the test suite's own, not a setting
    // Capturing has to start before both loads, since the warnings are written to stderr while
    // they run.
    testing::internal::CaptureStderr();
    Settings::Instance().LoadFile(path);
    Settings::Instance().LoadEnvironment();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("aviso: " + path + ":2: configuração desconhecida \"server.prot\""), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("aviso: variável SUP_BRANCHH: configuração desconhecida \"branchh\""), std::string::npos)
        << warnings;
    EXPECT_EQ(warnings.find("SUP_TEST_SOMETHING"), std::string::npos) << warnings;
    EXPECT_EQ(Settings::Instance().Get("server.prot"), "7500") << "an unknown key is still kept";
}

TEST_F(SettingsTest, MalformedOrMissingFileNamesWhere) {
    const std::string path = WriteFile("server.host = a\n# fine\njust some words\n");
    EXPECT_EQ(ErrorOf([&] { Settings::Instance().LoadFile(path); }),
              path + ":3: linha inválida na configuração (esperado \"chave = valor\")");
    // An '=' alone is not enough; a line with an empty key is refused too.
    EXPECT_NE(ErrorOf([&] { Settings::Instance().LoadFile(WriteFile(" = value\n")); }).find(":1:"),
              std::string::npos);
    EXPECT_EQ(ErrorOf([] { Settings::Instance().LoadFile("/nonexistent/sup.conf"); }),
              "Não foi possível ler o arquivo de configuração: /nonexistent/sup.conf");
}

TEST_F(SettingsTest, DecimalSeparatorReachesNumberFormat) {
    // Set passes the separator straight on to the number format, so there is no separate step to
    // apply it.
    Settings::Instance().Set("number.decimal_separator", ".");
    EXPECT_EQ(plat::FormatSettings().DecimalSeparator, '.');
    // This key is checked when it is set, and the refused ";" must leave the earlier "." in force.
    EXPECT_THROW(Settings::Instance().Set("number.decimal_separator", ";"), plat::Exception);
    EXPECT_EQ(plat::FormatSettings().DecimalSeparator, '.');
    Settings::Instance().Reset();
    EXPECT_EQ(plat::FormatSettings().DecimalSeparator, ',');
}

TEST_F(SettingsTest, BadValuesRaiseWithoutShowingSecrets) {
    Settings::Instance().Set("server.port", "74x1");
    EXPECT_NE(ErrorOf([] { Morvane::WebPort(); }).find("'74x1'"), std::string::npos);
    // A valid integer, but above 65535, the highest TCP port.
    Settings::Instance().Set("server.port", "70000");
    EXPECT_THROW(Morvane::WebPort(), plat::Exception);

    Settings::Instance().Set("crypto.key", "s3cr3t-value");
    // Reading the key as a number has to fail. The port error above quotes the bad text, but this
    // message must leave the value out because the key holds a secret.
    const std::string message = ErrorOf([] { Settings::Instance().GetInt("crypto.key"); });
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("s3cr3t-value"), std::string::npos);

    // The mixed-case spelling is accepted as well; an unknown kind is stored and raises only when
    // DbKind reads it.
    Settings::Instance().Set("database.kind", "PostgreSQL");
    EXPECT_EQ(Morvane::DbKind(), Morvane::DatabaseKind::PostgreSQL);
    Settings::Instance().Set("database.kind", "oracle");
    EXPECT_THROW(Morvane::DbKind(), plat::Exception);
}

}  // namespace

/*
 * Checks the scrambling of passwords by CriptoPlus: ten printable characters that depend on the
 * password and on the crypto.key setting, so a key changed between two calls changes the result.
 * The fixture sets a test key before each test and resets the settings afterwards; a test that
 * needs another key, or none, overwrites it. The last test follows the values into the secrets
 * registry.
 */
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "secrets/registry.h"
#include "shell/criptografa.h"
#include "shell/morvane.h"

namespace {

class CriptoPlusTest : public ::testing::Test {
protected:
    void SetUp() override { Morvane::Settings::Instance().Set("crypto.key", "test-key"); }
    void TearDown() override { Morvane::Settings::Instance().Reset(); }
};

TEST_F(CriptoPlusTest, KeyedDigestCutToTenCharacters) {
    // Stored forms must stay readable across versions: fixed vectors.
    const struct { const char* key; const char* password; const char* scrambled; } cases[] = {
        {"key", "The quick brown fox jumps over the lazy dog", "97yD9DBThC"},
        {"test-key", "senha123", "hvyStUbyA1"},
        {"test-key", "Ação", "u4SEsQpfRu"},   // UTF-8 bytes of the text
    };
    for (const auto& c : cases) {
        // Replaces the fixture's key, since each vector holds for its own key only.
        Morvane::Settings::Instance().Set("crypto.key", c.key);
        EXPECT_EQ(Criptografa::CriptoPlus(c.password), c.scrambled) << c.password;
    }
}

TEST_F(CriptoPlusTest, PrintableDeterministicAndKeyDependent) {
    const std::string a = Criptografa::CriptoPlus("segredo");
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(Criptografa::CriptoPlus("segredo"), a);
    EXPECT_NE(Criptografa::CriptoPlus("segredO"), a);
    Morvane::Settings::Instance().Set("crypto.key", "other-key");
    EXPECT_NE(Criptografa::CriptoPlus("segredo"), a);
}

// Empty does not become ten characters, so a missing password stays recognizable as one.
TEST_F(CriptoPlusTest, EmptyPasswordStaysEmpty) { EXPECT_EQ(Criptografa::CriptoPlus(""), ""); }

TEST_F(CriptoPlusTest, RefusedWithoutKey) {
    Morvane::Settings::Instance().Set("crypto.key", "");
    try {
        Criptografa::CriptoPlus("segredo");
        FAIL() << "scrambled without a key";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Chave de criptografia não configurada (crypto.key)");
    }
}

TEST_F(CriptoPlusTest, InputAndResultAreSecrets) {
    // No Register call here: CriptoPlus itself must enter both the password and its scrambled
    // form.
    const std::string scrambled = Criptografa::CriptoPlus("minha-senha-secreta");
    EXPECT_TRUE(secrets::IsSecret("minha-senha-secreta"));
    EXPECT_TRUE(secrets::IsSecret(scrambled));
}

}  // namespace

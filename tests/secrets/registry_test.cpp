// The registry of the secrets that traces and logs must hide.
#include "secrets/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace secrets;

namespace {

TEST(SecretRegistry, RegisteredValuesAndColumns) {
    // The registry outlives each test, so values left by earlier ones are dropped first.
    ForgetValues();
    Register("");
    EXPECT_FALSE(IsSecret(""));  // an empty value is never hidden
    Register("s3nha");
    EXPECT_TRUE(IsSecret("s3nha"));
    EXPECT_FALSE(IsSecret("S3NHA"));
    ForgetValues();
    EXPECT_FALSE(IsSecret("s3nha"));

    RegisterColumn("CDSENHAWEB");
    // Column names match in any letter case, unlike values, where S3NHA above is not s3nha.
    EXPECT_TRUE(IsSecretColumn("cdsenhaweb"));
    EXPECT_FALSE(IsSecretColumn("DSLOGINECO"));
}

TEST(SecretRegistry, ForgettingTheValuesKeepsTheColumns) {
    RegisterColumn("");
    EXPECT_FALSE(IsSecretColumn(""));
    // Columns stay registered after ForgetValues, so the name is one particular to this test.
    RegisterColumn("RegistryTest_Senha");
    Register("registry-test-value");
    ForgetValues();
    EXPECT_FALSE(IsSecret("registry-test-value"));
    EXPECT_TRUE(IsSecretColumn("REGISTRYTEST_SENHA"));
    EXPECT_TRUE(IsSecretColumn("registrytest_senha"));
}

TEST(SecretRegistry, RegistrationFromManyThreads) {
    ForgetValues();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                Register("k" + std::to_string(t) + "-" + std::to_string(i));
                // Reads while other threads write; the answer is ignored, since thread 0 may not
                // have registered k0-0 yet.
                IsSecret("k0-0");
            }
        });
    for (auto& thread : threads) thread.join();
    // Checked after the joins: the last value of each thread, k0-499 to k3-499, must be there.
    for (int t = 0; t < 4; ++t) EXPECT_TRUE(IsSecret("k" + std::to_string(t) + "-499"));
    ForgetValues();
}

}  // namespace

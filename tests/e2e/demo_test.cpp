// The demo operator session that the main job runs must keep running to its
// end against a freshly seeded server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/harness.h"

TEST(DemoSession, RunsToItsEndWithoutErrors) {
    // The script is read from the source tree, so the test runs the very file kept there and not a
    // copy that could drift from it.
    std::ifstream in(std::string(SUP_SOURCE_DIR) + "/scripts/demo-session.txt");
    ASSERT_TRUE(in) << "scripts/demo-session.txt is missing";
    std::ostringstream script;
    script << in.rdbuf();

    e2e::Harness h;
    const auto run = h.Run(script.str());
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // Errors are counted in the output as well, because a session can report one in a line and
    // still end with exit code 0.
    EXPECT_EQ(e2e::CountPrefix(run.lines, "error "), 0) << run.Trace();
    EXPECT_EQ(e2e::CountPrefix(run.lines, "message error "), 0) << run.Trace();
    EXPECT_TRUE(e2e::InOrder(run.lines, {
                                            "show edtNmFantForn * text=\"Atacado Central\"",
                                            "call SetDadosFornNovo *vendas@atacadocentral.com.br*",
                                            "dialog *",
                                            "  line \"Fornecedores cadastrados para o mesmo login:\"",
                                            "call SetSenhaForn *",
                                            "show edtNmFantForn * text=\"João Pereira\"",
                                            "show ckbParametros * focused=1 *",
                                        }));
    // The whole trace is searched, not only the lines checked above, so the password may not
    // appear in any call, field or dialog that it records.
    EXPECT_EQ(run.Trace().find("Nova#Senha1"), std::string::npos) << "a typed password reached the trace";
}

// The module's lifecycle as the shell drives it: load, open, reopen, close,
// activate, unload; and scripts that cannot run.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/harness.h"

namespace {

// Runs the command through the shell and collects its standard output in blocks of up to 4096
// bytes until fread returns 0. When the pipe cannot be opened the result is empty, and the
// command's exit status is not looked at.
std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

TEST(Lifecycle, ModuleExportsItsEntriesByName) {
    // In nm's list "T" marks a global symbol in the code section. The space before the name and
    // the newline after it demand the plain name, so an entry exported with C++ name mangling
    // would not match.
    const std::string symbols = Output("nm -D --defined-only " + e2e::BinPath("libsup09401.so"));
    for (const char* entry : {" T IniProc\n", " T Initialize\n", " T Finalize\n"})
        EXPECT_NE(symbols.find(entry), std::string::npos) << entry << "in:\n" << symbols;
}

TEST(Lifecycle, OneScreenUntilClosedAndAnotherAfterwards) {
    e2e::Harness h;
    const auto run = h.Run(
        "open\n"
        "open\n"          // the same screen, already active: no new activation
        "show pgcDadosForn\n"
        "activate\n"      // back from another window: activated again
        "close\n"
        "open\n"          // a new screen
        "unload\n"
        "open\n"          // the module loads again
        "show ckbParametros\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors << run.Trace();
    // The four calls come from the first open, the activate, the open after close and the open
    // after unload. The second open adds none, because the screen is already there.
    EXPECT_EQ(e2e::CountPrefix(run.lines, "call GetDados "), 4) << run.Trace();
    EXPECT_TRUE(e2e::InOrder(run.lines, {"call GetDados *", "show pgcDadosForn enabled=0 * active=tshPedCol",
                                         "call GetDados *", "call GetDados *", "call GetDados *",
                                         "show ckbParametros enabled=1 visible=1 focused=1 *"}));
    EXPECT_EQ(e2e::CountPrefix(run.lines, "error "), 0) << run.Trace();
}

TEST(Lifecycle, ScriptsThatCannotRunFailWithTheirLine) {
    e2e::Harness h;
    struct Case {
        const char* script;
        const char* stderrPart;
        bool traced;   // something ran before the failure
    } cases[] = {
        {"open\nfrobnicate\n", "line 7: unknown command 'frobnicate'", false},   // parsed before anything runs
        {"open\nclick sbtNada\n", "line 7: unknown control 'sbtNada'", true},
        {"set module.path \"/nonexistent/libnada.so\"\nopen\n", "line 7: cannot load the module /nonexistent/libnada.so", false},
        {"show pgcDadosForn\n", "line 6: no screen is open", false},
        {"open\ntype medTipoMask \"12345678000195\"\nkey medTipoMask 9\ntab tshPortal\ncell 1 DSLOGINECO\n"
         "click sbtExcluir\n",
         "line 11: the message box \"Confirma a exclusão do registro?\" needs an answer", true},
    };
    for (const auto& c : cases) {
        const auto run = h.Run(c.script);
        EXPECT_NE(run.exitCode, 0) << c.script;
        EXPECT_NE(run.errors.find(c.stderrPart), std::string::npos) << run.errors;
        // An unknown command leaves the trace empty even though "open" stands before it, whereas
        // an unknown control is found while the script runs, after "open" has been traced.
        EXPECT_EQ(!run.lines.empty(), c.traced) << c.script << run.Trace();
    }
}

}  // namespace

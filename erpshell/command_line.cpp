#include "erpshell/command_line.h"

#include <CLI/CLI.hpp>

namespace erpshell {

namespace {

constexpr const char* kDescription =
    "erpshell: the ERP's host shell.\n"
    "  erpshell [--config FILE] --headless --script FILE   runs an operator session and prints its trace\n"
    "  erpshell [--config FILE]                            opens the desktop window\n"
    "  erpshell --has-desktop                              exits 0 when the desktop window is built, else 1";

// An existing file; the option's type name already says FILE.
CLI::Validator ExistingFile() { return CLI::Validator(CLI::ExistingFile).description(""); }

}  // namespace

Options ParseCommandLine(int argc, const char* const* argv) {
    Options options;
    CLI::App app(kDescription, "erpshell");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--config", options.config,
                   "settings file (lines \"key = value\"), read before the environment (SUP_...)")
        ->type_name("FILE")
        ->check(ExistingFile());
    app.add_flag("--headless", options.headless, "run the operator session of --script and print its trace");
    app.add_option("--script", options.script, "the operator session of --headless (docs/headless.md)")
        ->type_name("FILE")
        ->check(ExistingFile());
    app.add_flag("--has-desktop", options.hasDesktop, "only tell whether the desktop window is built (exit 0 or 1)");
    app.allow_extras();   // the desktop front end's options

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        options.help = app.help();
        return options;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (options.headless) {
        if (!app.remaining().empty()) throw UsageError("unknown option " + app.remaining().front());
        if (options.script.empty() && !options.hasDesktop) throw UsageError("--headless needs --script FILE");
    }
    return options;
}

}  // namespace erpshell

/*
 * Turns the program's arguments into an Options value in two passes. CLI11 first takes the shell's
 * own options and sets aside the words it doesn't know. Those leftovers are then refused in a
 * headless run, or checked against the table of Qt options otherwise. Wrong usage found in either
 * pass leaves as UsageError, while a help request returns early with its text in the options.
 */
#include "erpshell/command_line.h"

#include <CLI/CLI.hpp>
#include <vector>

namespace erpshell {

namespace {

constexpr const char* kDescription =
    "erpshell: the ERP's host shell.\n"
    "  erpshell [--config FILE] --headless --script FILE   runs an operator session and prints its trace\n"
    "  erpshell [--config FILE]                            opens the desktop window\n"
    "  erpshell --has-desktop                              exits 0 when the desktop window is built, else 1\n"
    "The desktop window also takes Qt's own options: -platform NAME (e.g. offscreen), -style NAME,\n"
    "-stylesheet FILE, -display DISPLAY, -geometry GEOMETRY, -qwindowgeometry GEOMETRY, -qwindowtitle TITLE,\n"
    "-platformtheme NAME, -reverse.";

// Qt's options that the desktop front end reads, and whether each takes a value.
struct QtOption {
    const char* name;
    bool takesValue;
};
// A valued option marked false here would have its value refused as an unknown option.
constexpr QtOption kQtOptions[] = {
    {"-platform", true},   {"-style", true},           {"-stylesheet", true},  {"-display", true},
    {"-geometry", true},   {"-qwindowgeometry", true}, {"-qwindowtitle", true}, {"-platformtheme", true},
    {"-reverse", false},
};

// The words CLI11 left over must all be Qt's options, each with its value.
void CheckQtOptions(const std::vector<std::string>& words, Options& options) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const QtOption* known = nullptr;
        for (const QtOption& option : kQtOptions)
            if (words[i] == option.name) known = &option;
        if (!known) throw UsageError("unknown option " + words[i]);
        if (!known->takesValue) continue;
        // Any following word counts as the value, even one that looks like an option: "-style
        // -reverse" passes, and -reverse is then not checked by itself.
        if (i + 1 == words.size()) throw UsageError(words[i] + " needs a value");
        // Just the platform name is kept, the last one if repeated; the other options are checked
        // and dropped.
        if (words[i] == "-platform") options.qtPlatform = words[i + 1];
        ++i;
    }
}

// An existing file; the option's type name already says FILE.
CLI::Validator ExistingFile() { return CLI::Validator(CLI::ExistingFile).description(""); }

}  // namespace

Options ParseCommandLine(int argc, const char* const* argv) {
    Options options;
    CLI::App app(kDescription, "erpshell");
    // Set before the options are added, since each copies these defaults when created. With
    // TakeLast, "--config a --config b" yields b instead of an error.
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
    // Without this, CLI11 would raise a parse error on the first Qt option.
    app.allow_extras();   // the desktop front end's options

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler must come first or help would end as
        // a usage error.
        options.help = app.help();
        return options;
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (options.headless) {
        // No window opens in a headless run, so even "-platform offscreen" is refused.
        if (!app.remaining().empty()) throw UsageError("unknown option " + app.remaining().front());
        if (options.script.empty() && !options.hasDesktop) throw UsageError("--headless needs --script FILE");
    } else {
        CheckQtOptions(app.remaining(), options);
    }
    return options;
}

}  // namespace erpshell

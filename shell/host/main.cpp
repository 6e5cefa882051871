// erpshell: the ERP's host shell. With --headless it runs an operator
// session from a script and prints its trace; otherwise it opens the desktop
// window when the front end is built in.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "shell/host/script.h"
#include "shell/host/session.h"
#include "shell/morvane.h"

#ifdef SUP_WITH_GUI
#include "gui/desktop.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: erpshell [--config FILE] --headless --script FILE\n"
    "       erpshell [--config FILE]            (desktop window)\n"
    "       erpshell --has-desktop              (exit 0 when the desktop window is built)\n";

struct Options {
    std::string config;
    std::string script;
    bool headless = false;
    bool help = false;
    bool hasDesktop = false;   // only asks whether the desktop front end is built
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    // This pass looks ahead for --headless, because it decides whether an unknown option is an
    // error: "--foo --headless" must fail although --foo comes first, while "--foo" alone is left
    // to the desktop.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--headless") options.headless = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the main loop does not read the value as
        // an option: for "--config a.ini" at 1, the loop goes on at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--config")
            options.config = value();
        else if (arg == "--script")
            options.script = value();
        else if (arg == "--headless")
            options.headless = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--has-desktop")
            options.hasDesktop = true;
        else if (!options.headless)
            continue;   // the desktop front end reads its own options
        else
            throw std::runtime_error("unknown option " + arg);
    }
    return options;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the script " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int RunHeadless(const Options& options) {
    if (options.script.empty()) throw std::runtime_error("--headless needs --script FILE");
    const std::string source = ReadFile(options.script);
    std::vector<host::Command> commands;
    try {
        // The whole script is parsed before a session exists, so a syntax error anywhere runs no
        // command.
        commands = host::ParseScript(source);
    } catch (const host::ScriptError& e) {
        std::cerr << "erpshell: " << options.script << ": " << e.what() << "\n";
        return 1;
    }

    host::Session session(std::cout);
    try {
        session.Run(commands);
    } catch (const host::ScriptError& e) {
        // Sends out the trace so far, so that it precedes the message when both streams share one
        // terminal.
        std::cout.flush();
        std::cerr << "erpshell: " << options.script << ": " << e.what() << "\n";
        return 1;
    }
    try {
        // Called explicitly so that a failure while closing still reaches the exit code; a script
        // error in Run returns before this.
        session.Shutdown();
    } catch (const std::exception& e) {
        std::cerr << "erpshell: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        // Help and the desktop question are answered before any settings are read, so they work
        // even when the configuration file cannot be loaded. Help wins when both are given.
        if (options.help) {
            std::cout << kUsage;
            return 0;
        }
        // The answer is the exit code alone, 0 or 1; nothing is printed, which suits a calling
        // script.
        if (options.hasDesktop) {
#ifdef SUP_WITH_GUI
            return 0;
#else
            return 1;
#endif
        }
        auto& settings = Morvane::Settings::Instance();
        // Settings must be in place before a session or window starts: code such as CriptoPlus
        // reads this shared instance when it is called.
        if (!options.config.empty()) settings.LoadFile(options.config);
        settings.LoadEnvironment();

        if (options.headless) return RunHeadless(options);
#ifdef SUP_WITH_GUI
        return gui::RunDesktop(argc, argv);
#else
        std::cerr << "erpshell: the desktop front end is not built; run with --headless --script FILE\n";
        return 2;
#endif
    } catch (const std::exception& e) {
        std::cerr << "erpshell: " << e.what() << "\n" << kUsage;
        return 2;
    }
}

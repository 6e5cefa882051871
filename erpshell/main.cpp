// erpshell: the ERP's host shell. With --headless it runs an operator
// session from a script and prints its trace; otherwise it opens the desktop
// window when the front end is built in.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "erpshell/command_line.h"
#include "headless/script.h"
#include "headless/session.h"
#include "shell/morvane.h"

#ifdef SUP_WITH_GUI
#include "gui/desktop.h"
#endif

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the script " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int RunHeadless(const erpshell::Options& options) {
    const std::string source = ReadFile(options.script);
    std::vector<headless::Command> commands;
    try {
        commands = headless::ParseScript(source);
    } catch (const headless::ScriptError& e) {
        std::cerr << "erpshell: " << options.script << ": " << e.what() << "\n";
        return 1;
    }

    headless::Session session(std::cout);
    try {
        session.Run(commands);
    } catch (const headless::ScriptError& e) {
        std::cout.flush();
        std::cerr << "erpshell: " << options.script << ": " << e.what() << "\n";
        return 1;
    }
    try {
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
        const erpshell::Options options = erpshell::ParseCommandLine(argc, argv);
        if (!options.help.empty()) {
            std::cout << options.help;
            return 0;
        }
        if (options.hasDesktop) {
#ifdef SUP_WITH_GUI
            return 0;
#else
            return 1;
#endif
        }
        auto& settings = Morvane::Settings::Instance();
        if (!options.config.empty()) settings.LoadFile(options.config);
        settings.LoadEnvironment();

        if (options.headless) return RunHeadless(options);
#ifdef SUP_WITH_GUI
        return gui::RunDesktop(argc, argv);
#else
        std::cerr << "erpshell: the desktop front end is not built; run with --headless --script FILE\n";
        return 2;
#endif
    } catch (const erpshell::UsageError& e) {
        std::cerr << "erpshell: " << e.what() << " (erpshell --help lists the options)\n";
        return 2;
    } catch (const std::exception& e) {
        // The settings or the script cannot be read, or the settings are refused.
        std::cerr << "erpshell: " << e.what() << "\n";
        return 2;
    }
}

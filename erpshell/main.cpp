// erpshell: the ERP's host shell. With --headless it runs an operator
// session from a script and prints its trace; otherwise it opens the desktop
// window when the front end is built in.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

#ifdef SUP_WITH_GUI
// Why the desktop window cannot open here, or nothing when it can as far as
// can be told before Qt starts (Qt itself aborts the program when it finds no
// display). A platform chosen on purpose (-platform, QT_QPA_PLATFORM) other
// than X11 is Qt's to judge.
std::optional<std::string> MissingDisplay(const erpshell::Options& options) {
    const char* env = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = !options.qtPlatform.empty() ? options.qtPlatform : env ? env : "";
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) return std::nullopt;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (platform.empty() && wayland && *wayland) return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    const std::string hint = "; run it under xvfb-run, set QT_QPA_PLATFORM=offscreen, or use --headless --script FILE";
    if (!display || !*display) return "there is no display to open the window on (DISPLAY is not set)" + hint;
    // A local display ":N" or ":N.S" listens on its socket; other forms are not checked.
    const std::string name = display;
    if (name[0] == ':') {
        const std::string number = name.substr(1, name.find('.') == std::string::npos ? std::string::npos
                                                                                      : name.find('.') - 1);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number))
            return "the display " + name + " is not running" + hint;
    }
    return std::nullopt;
}
#endif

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
        if (const auto problem = MissingDisplay(options)) {
            std::cerr << "erpshell: " << *problem << "\n";
            return 2;
        }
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

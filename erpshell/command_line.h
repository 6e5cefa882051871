#pragma once
// erpshell's command line. The desktop front end reads options of its own
// (Qt's, such as -platform NAME), so those are left to it; with --headless
// there is nobody else to read them. Any other option is refused.
#include <stdexcept>
#include <string>

namespace erpshell {

// A command line that cannot be run: the program says why in one line and
// exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string config;        // --config FILE, read before the environment
    std::string script;        // --script FILE, the operator session of --headless
    bool headless = false;
    bool hasDesktop = false;   // only asks whether the desktop front end is built
    std::string help;          // set when --help was asked for: the text to print
    std::string qtPlatform;    // -platform NAME, when given for the desktop
};

// Raises UsageError.
Options ParseCommandLine(int argc, const char* const* argv);

}  // namespace erpshell

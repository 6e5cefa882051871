/*
 * Reads and writes whole files byte for byte, finds built programs, and ties a temporary folder to
 * the life of a TempFolder object.
 */
#include "support/files.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string BinPath(const std::string& program) { return std::string(SUP_BIN_DIR) + "/" + program; }

bool KeepRequested() { return std::getenv("SUP_E2E_KEEP") != nullptr; }

// The choice to keep the folder is made here, once; the destructor only looks at keep_.
TempFolder::TempFolder(const std::string& prefix, bool keepWhenRequested)
    : keep_(keepWhenRequested && KeepRequested()) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's of pattern itself, so path_ can be set only after
    // the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    if (keep_) return;
    // With an error_code, remove_all reports a failure instead of throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace support

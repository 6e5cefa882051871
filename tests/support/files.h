#pragma once
// Files, folders and programs of the tests: what every fixture of
// tests/support stands on.
#include <string>

namespace support {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes the whole file; raises when it cannot.
void WriteFile(const std::string& path, const std::string& text);
// A program of the build's bin folder (erpshell, appserver, libsup09401.so).
std::string BinPath(const std::string& program);
// True when SUP_E2E_KEEP asks to keep what the tests leave (scripts/sanitize.sh
// reads the traces and logs afterwards).
bool KeepRequested();

// A fresh folder of its own under the system's temporary folder (TMPDIR),
// named PREFIX-XXXXXX; removed with everything in it when destroyed, unless
// it was made with keepWhenRequested and KeepRequested().
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix, bool keepWhenRequested = false);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // A file or folder inside it.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool keep_;
};

}  // namespace support

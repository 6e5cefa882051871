/*
 * Reads a file's permission bits with stat and words a complaint when the group or others hold any
 * of them.
 */
#include "secrets/private_file.h"

#include <sys/stat.h>

#include <cstdio>

namespace secrets {

std::optional<std::string> Exposure(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    char mode[8];
    // The 07777 mask drops the file type bits, so 0100640 prints as 0640.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("está acessível a outros usuários além do dono (modo ") + mode + "); use chmod 600 " + path;
}

}  // namespace secrets

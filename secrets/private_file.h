#pragma once
// Files that hold a secret (the shell's settings with crypto.key or a
// password, a TLS private key, a PostgreSQL password file) belong to their
// owner alone: neither the group nor other users may have any permission on
// them, to read (the secret leaks) or to write (it can be replaced).
#include <optional>
#include <string>

namespace secrets {

// nullopt when the file is its owner's alone, or cannot be looked at (then
// reading it says why). Otherwise what is wrong and the fix, to follow the
// file's name in a message: "está acessível a outros usuários além do dono
// (modo 0640); use chmod 600 PATH".
std::optional<std::string> Exposure(const std::string& path);

}  // namespace secrets

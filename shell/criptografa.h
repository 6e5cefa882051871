#pragma once
#include <string>

namespace Criptografa {
// The scrambled form of a password, as stored and sent: one-way, keyed from
// the setting crypto.key, printable, at most 10 characters. Raises when no
// key is configured.
std::string CriptoPlus(const std::string& password);
}

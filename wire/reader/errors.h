#pragma once
// How the wire reader reports what it refuses: ProtocolError, with a
// message that names the place or the part but never quotes the text,
// which may hold a password.
#include <cstddef>
#include <string>

#include "wire/codec.h"

namespace wire::reader::parts {

[[noreturn]] inline void Fail(const std::string& message) { throw ProtocolError(message); }

// Where the text stops being JSON, counted in bytes of the body from 1.
inline std::string ByteError(std::size_t at) { return "JSON inválido (byte " + std::to_string(at + 1) + ")"; }

}  // namespace wire::reader::parts

#pragma once
// Readable test failure output for variants: their wire form.
#include <ostream>

#include "wire/codec.h"

namespace plat {
inline void PrintTo(const Variant& value, std::ostream* os) {
    try {
        *os << wire::EncodeValue(value).dump();
    } catch (const std::exception& e) {
        *os << "<" << e.what() << ">";
    }
}
}  // namespace plat

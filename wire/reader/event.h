#pragma once
// One event of the text as the part readers see it.
#include <cstdint>
#include <string_view>

#include "wire/reader/scalar.h"

namespace wire::reader::parts {

struct Event {
    enum class Type : std::uint8_t { Scalar, StartObject, StartArray, Key, End };
    Type type;
    const Scalar* scalar = nullptr;   // Scalar
    std::string_view key;             // Key

    bool IsStart() const { return type == Type::StartObject || type == Type::StartArray; }
    const Scalar* AsScalar() const { return scalar; }
    const Scalar* AsText() const { return scalar && scalar->type == Scalar::Type::String ? scalar : nullptr; }
};

}  // namespace wire::reader::parts

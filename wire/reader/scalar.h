#pragma once
// One scalar of the text as the JSON source reports it (numbers already
// read from their text), and what it becomes: a value, a cell of a packet
// row, a node of a tree, an id.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "wire/codec.h"

namespace wire::reader::parts {

using plat::Row;
using plat::Variant;

struct Scalar {
    enum class Type : std::uint8_t { Null, Bool, Int, Uint, Double, String };
    Type type = Type::Null;
    union {
        bool boolean;
        std::int64_t integer;   // Int: a text with a minus sign
        std::uint64_t unsignedValue;
        double real;
    };
    std::string_view text;

    Scalar() : integer(0) {}
    static Scalar OfBool(bool b) {
        Scalar s;
        s.type = Type::Bool;
        s.boolean = b;
        return s;
    }
    static Scalar OfInt(std::int64_t i) {
        Scalar s;
        s.type = Type::Int;
        s.integer = i;
        return s;
    }
    static Scalar OfUint(std::uint64_t u) {
        Scalar s;
        s.type = Type::Uint;
        s.unsignedValue = u;
        return s;
    }
    static Scalar OfDouble(double d) {
        Scalar s;
        s.type = Type::Double;
        s.real = d;
        return s;
    }
    static Scalar OfText(std::string_view t) {
        Scalar s;
        s.type = Type::String;
        s.text = t;
        return s;
    }
};

inline Variant AsValue(const Scalar& s) {
    switch (s.type) {
        case Scalar::Type::Null: return Variant::Null();
        case Scalar::Type::Bool: return Variant(s.boolean);
        case Scalar::Type::Int: return Variant(s.integer);
        case Scalar::Type::Uint:   // beyond int64: a float, not a wrapped integer
            if (s.unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Variant(static_cast<std::int64_t>(s.unsignedValue));
            return Variant(static_cast<double>(s.unsignedValue));
        case Scalar::Type::Double: return Variant(s.real);
        case Scalar::Type::String: return Variant(s.text);
    }
    return Variant();
}

// A value of a packet row as read, before it is checked against its field:
// Null, a text, any number as a float, or unassigned for every other kind
// (which fits no field).
inline void AddCell(Row& row, const Scalar& s) {
    switch (s.type) {
        case Scalar::Type::Null: row.push_back(Variant::Null()); return;
        case Scalar::Type::String: row.emplace_back(s.text); return;
        case Scalar::Type::Int: row.emplace_back(static_cast<double>(s.integer)); return;
        case Scalar::Type::Uint: row.emplace_back(static_cast<double>(s.unsignedValue)); return;
        case Scalar::Type::Double: row.emplace_back(s.real); return;
        case Scalar::Type::Bool: break;
    }
    row.emplace_back();
}

// As nlohmann's parser types numbers: negative integers signed, others unsigned.
inline json AsJson(const Scalar& s) {
    switch (s.type) {
        case Scalar::Type::Null: return nullptr;
        case Scalar::Type::Bool: return s.boolean;
        case Scalar::Type::Int: return s.integer;
        case Scalar::Type::Uint: return s.unsignedValue;
        case Scalar::Type::Double: return s.real;
        case Scalar::Type::String: return std::string(s.text);
    }
    return nullptr;
}

inline std::optional<std::int64_t> AsInteger(const Scalar& s) {
    if (s.type == Scalar::Type::Int) return s.integer;
    if (s.type == Scalar::Type::Uint &&
        s.unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(s.unsignedValue);
    return std::nullopt;
}

}  // namespace wire::reader::parts

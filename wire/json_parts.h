#pragma once
// The small pieces the wire reader (json_reader.cpp) is made of: a scalar as
// the parser reports it and what it becomes (a value, a cell of a row, a
// node of a tree, an id), numbers read from their text, and trees built
// from parts of a text.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/codec.h"

namespace wire::reader::parts {

using plat::Row;
using plat::Variant;

// Any byte from 0x1A to 0x1F, which JSON never holds as it is: a text must
// escape it and it is no white space.
inline bool HoldsLateControlBytes(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (((word - kOnes * 0x20) & ~word & kHigh) == 0) continue;   // no byte below 0x20
        for (std::size_t j = i; j < i + 8; ++j)
            if (text[j] >= 0x1A && text[j] <= 0x1F) return true;
    }
    for (; i < text.size(); ++i)
        if (text[i] >= 0x1A && text[i] <= 0x1F) return true;
    return false;
}

// One scalar as the parser reports it.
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

// A number as JSON writes it, read as nlohmann's parser read it: an integer
// that fits 64 bits (signed when negative) stays one, any other number is a
// double; too small for a double is zero, too large is refused (nullopt,
// with outOfRange set).
inline std::optional<Scalar> ReadNumber(std::string_view text, bool& outOfRange) {
    outOfRange = false;
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            std::int64_t value;
            if (const auto [at, error] = std::from_chars(begin, end, value); error == std::errc() && at == end)
                return Scalar::OfInt(value);
        } else {
            std::uint64_t value;
            if (const auto [at, error] = std::from_chars(begin, end, value); error == std::errc() && at == end)
                return Scalar::OfUint(value);
        }
    }
    double value;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && at == end) return Scalar::OfDouble(value);
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // Out of range either way: the power of ten of its first digit tells which.
    const std::size_t e = text.find_first_of("eE");
    const std::string_view digits = text.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        const char* from = begin + e + 1 + (text[e + 1] == '+');
        if (std::from_chars(from, end, exponent).ec != std::errc()) exponent = *from == '-' ? LONG_MIN / 2 : LONG_MAX / 2;
    }
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_not_of("-0.");
    const long power = static_cast<long>(point) - static_cast<long>(first) - (first < point ? 1 : 0) + exponent;
    if (power >= 0) {
        outOfRange = true;
        return std::nullopt;
    }
    return Scalar::OfDouble(text.front() == '-' ? -0.0 : 0.0);
}

struct Event {
    enum class Type : std::uint8_t { Scalar, StartObject, StartArray, Key, End };
    Type type;
    const Scalar* scalar = nullptr;   // Scalar
    std::string_view key;             // Key

    bool IsStart() const { return type == Type::StartObject || type == Type::StartArray; }
    const Scalar* AsScalar() const { return scalar; }
    const Scalar* AsText() const { return scalar && scalar->type == Scalar::Type::String ? scalar : nullptr; }
};

// Builds a tree of a subtree of the text.
class TreeBuilder {
public:
    void Begin(bool object) {
        root_ = object ? json::object() : json::array();
        open_.assign(1, &root_);
    }
    void Add(json value) {
        json& top = *open_.back();
        if (top.is_array()) top.push_back(std::move(value));
        else top[key_] = std::move(value);   // a repeated key: the last one counts
    }
    void Key(std::string_view key) { key_.assign(key); }
    void Open(bool object) {
        json& top = *open_.back();
        json child = object ? json::object() : json::array();
        if (top.is_array()) {
            top.push_back(std::move(child));
            open_.push_back(&top.back());   // stays put: nothing joins top until this closes
        } else {
            open_.push_back(&(top[key_] = std::move(child)));
        }
    }
    void Close() { open_.pop_back(); }
    json Take() {
        open_.clear();
        return std::move(root_);
    }

private:
    json root_;
    std::vector<json*> open_;
    std::string key_;
};

}  // namespace wire::reader::parts

/*
 * Holds one value of a varying kind and converts it on request. The index of the stored
 * alternative is the kind, and each As method switches on it, converts what it can and otherwise
 * raises EConvertError. Arrays and packets sit behind shared pointers, so copying a variant does
 * not copy their content; arrays are cloned on write access, while packets are read-only.
 * Unassigned converts to zero, false or empty text, whereas Null converts only to empty text.
 */
#include "platform/variant.h"

#include <charconv>
#include <cmath>

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text.h"

namespace plat {

namespace {

const char* KindName(Variant::Kind kind) {
    switch (kind) {
        case Variant::Kind::Unassigned: return "Unassigned";
        case Variant::Kind::Null: return "Null";
        case Variant::Kind::Bool: return "Boolean";
        case Variant::Kind::Int: return "Integer";
        case Variant::Kind::Float: return "Double";
        case Variant::Kind::String: return "String";
        case Variant::Kind::Array: return "Array";
        case Variant::Kind::Packet: return "DataPacket";
        case Variant::Kind::Delta: return "DeltaPacket";
    }
    return "?";
}

// Being noreturn, it lets the conversion methods end with this call instead of a return value.
[[noreturn]] void CannotConvert(Variant::Kind from, const char* to) {
    throw EConvertError(std::string("Não é possível converter um valor do tipo ") + KindName(from) +
                        " para " + to);
}

std::int64_t RoundToInt(double value, Variant::Kind from) {
    // Half to even, as the class library rounds; out of range is an error.
    const double rounded = std::nearbyint(value);
    // The bounds are -2^63 and 2^63. The upper one is excluded because 2^63 itself does not fit,
    // and the cast below would be undefined for it as for NaN or infinity. In the default rounding
    // mode 2.5 gives 2 and 3.5 gives 4.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
        CannotConvert(from, "Integer");
    return static_cast<std::int64_t>(rounded);
}

// Letter case is ignored and the first match wins; -1 means that no field has the name.
int FindByName(const std::vector<FieldDef>& fields, const std::string& name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (text::SameText(fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace

Variant::Variant(bool v) : value_(v) {}
Variant::Variant(int v) : value_(static_cast<std::int64_t>(v)) {}
Variant::Variant(std::int64_t v) : value_(v) {}
Variant::Variant(double v) : value_(v) {}
Variant::Variant(std::string v) : value_(std::move(v)) {}
// A null pointer becomes an empty string. Without this overload a string literal would pick the
// bool constructor, since a pointer converts to bool before it converts to std::string.
Variant::Variant(const char* v) : value_(std::string(v ? v : "")) {}

Variant Variant::Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
}

Variant Variant::Array(std::vector<Variant> items) {
    Variant v;
    v.value_ = std::make_shared<Items>(std::move(items));
    return v;
}

Variant Variant::FromPacket(DataPacket packet) {
    Variant v;
    // The pointer to const is what the variant stores, so holders of a packet share it without the
    // clone that arrays need.
    v.value_ = std::shared_ptr<const DataPacket>(std::make_shared<DataPacket>(std::move(packet)));
    return v;
}

Variant Variant::FromSharedPacket(std::shared_ptr<const DataPacket> packet) {
    // Refused here, so that AsPacket can dereference the pointer without a test.
    if (!packet) throw EConvertError("Pacote de dados ausente");
    Variant v;
    v.value_ = std::move(packet);
    return v;
}

Variant Variant::FromDelta(DeltaPacket delta) {
    Variant v;
    v.value_ = std::shared_ptr<const DeltaPacket>(std::make_shared<DeltaPacket>(std::move(delta)));
    return v;
}

Variant::Kind Variant::kind() const {
    // The alternatives are declared in the order of Kind.
    return static_cast<Kind>(value_.index());
}

bool Variant::AsBool() const {
    switch (kind()) {
        case Kind::Unassigned: return false;
        case Kind::Bool: return std::get<bool>(value_);
        case Kind::Int: return std::get<std::int64_t>(value_) != 0;
        case Kind::Float: return std::get<double>(value_) != 0;
        // Just the two words count, in either letter case; other text, "1" included, ends in the
        // conversion error, as Null does.
        case Kind::String: {
            const std::string& s = std::get<std::string>(value_);
            if (text::SameText(s, "true")) return true;
            if (text::SameText(s, "false")) return false;
            break;
        }
        default: break;
    }
    CannotConvert(kind(), "Boolean");
}

std::int64_t Variant::AsInt() const {
    switch (kind()) {
        case Kind::Unassigned: return 0;
        case Kind::Bool: return std::get<bool>(value_) ? 1 : 0;
        case Kind::Int: return std::get<std::int64_t>(value_);
        case Kind::Float: return RoundToInt(std::get<double>(value_), kind());
        case Kind::String: {
            const std::string s = text::Trim(std::get<std::string>(value_));
            std::int64_t n = 0;
            // from_chars does not take a leading plus sign, so it is skipped. The size test leaves
            // a lone "+" in place to fail.
            const char* begin = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
            const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), n);
            // The number must use up the whole trimmed text: " +42 " gives 42, while "12abc" stops
            // after 2 characters and is not accepted here.
            if (!s.empty() && ec == std::errc() && end == s.data() + s.size()) return n;
            double d = 0;
            // Text that is no plain integer, or is too large for one, gets a second chance as a
            // float and is then rounded and range-checked like one.
            if (TryStrToFloat(s, d)) return RoundToInt(d, kind());
            throw EConvertError("'" + std::get<std::string>(value_) + "' não é um valor inteiro válido");
        }
        default: break;
    }
    CannotConvert(kind(), "Integer");
}

// Bool has no case here and is refused, although AsInt turns it into 1 or 0. Integers beyond 2^53
// may lose their last digits.
double Variant::AsFloat() const {
    switch (kind()) {
        case Kind::Unassigned: return 0;
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(value_));
        case Kind::Float: return std::get<double>(value_);
        case Kind::String: return StrToFloat(std::get<std::string>(value_));
        default: break;
    }
    CannotConvert(kind(), "Double");
}

std::string Variant::AsString() const {
    switch (kind()) {
        case Kind::Unassigned:
        case Kind::Null: return {};
        case Kind::Bool: return std::get<bool>(value_) ? "True" : "False";
        case Kind::Int: return std::to_string(std::get<std::int64_t>(value_));
        case Kind::Float: return FloatToStr(std::get<double>(value_));
        case Kind::String: return std::get<std::string>(value_);
        default: break;
    }
    CannotConvert(kind(), "String");
}

// Reading through a const variant never clones: the reference goes to the items shared with other
// copies.
const std::vector<Variant>& Variant::AsArray() const {
    if (kind() != Kind::Array) CannotConvert(kind(), "Array");
    return *std::get<std::shared_ptr<Items>>(value_);
}

std::vector<Variant>& Variant::AsArray() {
    if (kind() != Kind::Array) CannotConvert(kind(), "Array");
    // Copies of a variant share the items until one of them writes.
    auto& items = std::get<std::shared_ptr<Items>>(value_);
    // The clone is one level deep; nested arrays stay shared until they are written in turn. A
    // reference taken before the variant was copied still points at the shared items, so ask for
    // it again after copying.
    if (items.use_count() > 1) items = std::make_shared<Items>(*items);
    return *items;
}

const DataPacket& Variant::AsPacket() const {
    if (kind() != Kind::Packet) CannotConvert(kind(), "DataPacket");
    return *std::get<std::shared_ptr<const DataPacket>>(value_);
}

std::shared_ptr<const DataPacket> Variant::SharedPacket() const {
    if (kind() != Kind::Packet) CannotConvert(kind(), "DataPacket");
    // Returns a share in the ownership, so the packet can outlive this variant; the reference from
    // AsPacket cannot be relied on for that.
    return std::get<std::shared_ptr<const DataPacket>>(value_);
}

const DeltaPacket& Variant::AsDelta() const {
    if (kind() != Kind::Delta) CannotConvert(kind(), "DeltaPacket");
    return *std::get<std::shared_ptr<const DeltaPacket>>(value_);
}

// Three items give 2 and an empty array gives -1; a variant that is not an array raises the
// conversion error.
int Variant::HighBound() const { return static_cast<int>(AsArray().size()) - 1; }

bool Variant::operator==(const Variant& other) const {
    // Same kind and same value; numbers of different kinds (Int 1, Float 1.0)
    // are different values. Arrays and packets compare by content.
    if (kind() != other.kind()) return false;
    switch (kind()) {
        // These kinds are stored as pointers, and comparing value_ directly would compare
        // addresses: two arrays built separately from the same items would differ. The const
        // AsArray is the one called, so comparing does not clone.
        case Kind::Array: return AsArray() == other.AsArray();
        case Kind::Packet: return AsPacket() == other.AsPacket();
        case Kind::Delta: return AsDelta() == other.AsDelta();
        default: return value_ == other.value_;
    }
}

int DataPacket::FieldIndex(const std::string& name) const { return FindByName(fields, name); }
int DeltaPacket::FieldIndex(const std::string& name) const { return FindByName(fields, name); }

}  // namespace plat

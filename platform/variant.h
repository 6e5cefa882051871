#pragma once
// Variant: the value kind that travels between datasets, the screen and the
// application server. Null stays distinct from unassigned and from an empty
// packet.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

enum class FieldType { String, Float };

// Update flags of a field, as a provider reads them when it applies a delta.
enum ProviderFlag : unsigned {
    pfInUpdate = 1u,
    pfInWhere = 2u,
    pfInKey = 4u,
};
constexpr unsigned kDefaultProviderFlags = pfInUpdate | pfInWhere;

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;                     // characters, strings only
    std::optional<unsigned> flags;    // nullopt: the default (update and where); 0: none
    bool key = false;
    std::string origin;               // "TABLE.COLUMN" or empty

    bool operator==(const FieldDef&) const = default;
};

class Variant;
struct DataPacket;
struct DeltaPacket;

class Variant {
public:
    enum class Kind { Unassigned, Null, Bool, Int, Float, String, Array, Packet, Delta };

    Variant() = default;  // unassigned
    Variant(bool v);
    Variant(int v);
    Variant(std::int64_t v);
    Variant(double v);
    Variant(std::string v);
    Variant(const char* v);
    // A text built in place from its characters.
    explicit Variant(std::string_view v) : value_(std::in_place_type<std::string>, v) {}

    static Variant Null();
    static Variant Array(std::vector<Variant> items);  // bounds 0 .. n-1
    static Variant FromPacket(DataPacket packet);
    // A packet already shared (never written once made): no copy.
    static Variant FromSharedPacket(std::shared_ptr<const DataPacket> packet);
    static Variant FromDelta(DeltaPacket delta);

    Kind kind() const;
    bool IsNull() const { return kind() == Kind::Null; }
    bool IsUnassigned() const { return kind() == Kind::Unassigned; }
    bool IsNullOrUnassigned() const { return IsNull() || IsUnassigned(); }
    bool IsArray() const { return kind() == Kind::Array; }
    bool IsPacket() const { return kind() == Kind::Packet; }
    bool IsDelta() const { return kind() == Kind::Delta; }

    // Conversions raise EConvertError when the kind does not convert.
    // Unassigned reads as false/0; Null converts only to a string (""), so a
    // missing value is never taken for a zero by mistake.
    bool AsBool() const;
    std::int64_t AsInt() const;
    double AsFloat() const;        // Int and Float; a String is parsed with StrToFloat
    std::string AsString() const;  // Null/unassigned give ""; numbers as FloatToStr/decimal
    // The text of a String, without a copy; nullptr for every other kind.
    const std::string* IfString() const { return std::get_if<std::string>(&value_); }
    const std::vector<Variant>& AsArray() const;
    std::vector<Variant>& AsArray();
    const DataPacket& AsPacket() const;
    // The packet itself, for holders that keep it beyond this value (a
    // dataset that reads its rows in place); raises as AsPacket does.
    std::shared_ptr<const DataPacket> SharedPacket() const;
    const DeltaPacket& AsDelta() const;

    // Array bounds, as the class library reports them (low is always 0).
    int LowBound() const { return 0; }
    int HighBound() const;

    // Same kind and same value: Int 1 and Float 1.0 differ, Null differs from
    // unassigned and from "". Arrays and packets compare by content.
    bool operator==(const Variant& other) const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    using Items = std::vector<Variant>;
    std::variant<std::monostate, NullTag, bool, std::int64_t, double, std::string,
                 std::shared_ptr<Items>, std::shared_ptr<const DataPacket>,
                 std::shared_ptr<const DeltaPacket>>
        value_;
};

using Row = std::vector<Variant>;  // values in field order; Null for no value

struct DataPacket {
    std::vector<FieldDef> fields;
    std::vector<Row> rows;

    int FieldIndex(const std::string& name) const;  // -1 when absent
    bool operator==(const DataPacket&) const = default;
};

enum class ChangeOp { Insert, Modify, Delete };

struct Change {
    ChangeOp op = ChangeOp::Insert;
    Row oldValues;  // Modify and Delete: the values as loaded
    Row newValues;  // Insert and Modify: the values as posted
    bool operator==(const Change&) const = default;
};

struct DeltaPacket {
    std::vector<FieldDef> fields;
    std::vector<Change> changes;

    int FieldIndex(const std::string& name) const;
    bool operator==(const DeltaPacket&) const = default;
};

}  // namespace plat

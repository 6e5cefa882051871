#include "wire/codec.h"

#include <cmath>
#include <limits>

namespace wire {
namespace {

using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::DeltaPacket;
using plat::FieldDef;
using plat::FieldType;
using plat::Row;
using plat::Variant;

[[noreturn]] void Fail(const std::string& message) { throw ProtocolError(message); }

json EncodeFloat(double value) {
    // nlohmann would silently write null for these.
    if (!std::isfinite(value)) Fail("Número não finito não pode ser enviado");
    return json(value);
}

// One value of a packet row: Null, or the scalar kind of its field.
json EncodeCell(const Variant& value, const FieldDef& field) {
    switch (value.kind()) {
        case Variant::Kind::Unassigned:
        case Variant::Kind::Null:
            return nullptr;
        case Variant::Kind::String:
            if (field.type == FieldType::String) return value.AsString();
            break;
        case Variant::Kind::Float:
        case Variant::Kind::Int:
            if (field.type == FieldType::Float) return EncodeFloat(value.AsFloat());
            break;
        default:
            break;
    }
    Fail("Valor de tipo incompatível com o campo " + field.name);
}

Variant DecodeCell(const json& value, const FieldDef& field) {
    if (value.is_null()) return Variant::Null();
    if (field.type == FieldType::String && value.is_string()) return Variant(value.get<std::string>());
    if (field.type == FieldType::Float && value.is_number()) return Variant(value.get<double>());
    Fail("Valor de tipo incompatível com o campo " + field.name);
}

json EncodeRow(const Row& row, const std::vector<FieldDef>& fields) {
    if (row.size() != fields.size()) Fail("Linha com número de valores diferente do número de campos");
    json out = json::array();
    for (std::size_t i = 0; i < row.size(); ++i) out.push_back(EncodeCell(row[i], fields[i]));
    return out;
}

Row DecodeRow(const json& row, const std::vector<FieldDef>& fields) {
    if (!row.is_array()) Fail("Linha de pacote não é uma lista");
    if (row.size() != fields.size())
        Fail("Linha com " + std::to_string(row.size()) + " valores para " + std::to_string(fields.size()) + " campos");
    Row out;
    out.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) out.push_back(DecodeCell(row[i], fields[i]));
    return out;
}

json EncodeFields(const std::vector<FieldDef>& fields) {
    json out = json::array();
    for (const FieldDef& f : fields) out.push_back(EncodeField(f));
    return out;
}

std::vector<FieldDef> DecodeFields(const json& fields) {
    if (!fields.is_array()) Fail("\"fields\" não é uma lista");
    std::vector<FieldDef> out;
    for (const json& f : fields) out.push_back(DecodeField(f));
    return out;
}

// The object must have exactly the required keys and no others.
void RequireKeys(const json& object, std::initializer_list<const char*> keys, const char* what) {
    if (!object.is_object()) Fail(std::string(what) + " não é um objeto");
    for (const char* key : keys)
        if (!object.contains(key)) Fail(std::string(what) + " sem \"" + key + "\"");
    if (object.size() != keys.size()) Fail(std::string(what) + " com chaves desconhecidas");
}

json EncodePacket(const DataPacket& packet) {
    json rows = json::array();
    for (const Row& row : packet.rows) rows.push_back(EncodeRow(row, packet.fields));
    return {{"packet", {{"fields", EncodeFields(packet.fields)}, {"rows", std::move(rows)}}}};
}

DataPacket DecodePacket(const json& body) {
    RequireKeys(body, {"fields", "rows"}, "Pacote");
    DataPacket packet;
    packet.fields = DecodeFields(body["fields"]);
    if (!body["rows"].is_array()) Fail("\"rows\" não é uma lista");
    for (const json& row : body["rows"]) packet.rows.push_back(DecodeRow(row, packet.fields));
    return packet;
}

const char* OpName(ChangeOp op) {
    switch (op) {
        case ChangeOp::Insert: return "insert";
        case ChangeOp::Modify: return "modify";
        case ChangeOp::Delete: return "delete";
    }
    return "";
}

json EncodeDelta(const DeltaPacket& delta) {
    json changes = json::array();
    for (const Change& c : delta.changes) {
        json change = {{"op", OpName(c.op)}};
        if (c.op != ChangeOp::Insert) change["old"] = EncodeRow(c.oldValues, delta.fields);
        if (c.op != ChangeOp::Delete) change["new"] = EncodeRow(c.newValues, delta.fields);
        changes.push_back(std::move(change));
    }
    return {{"delta", {{"fields", EncodeFields(delta.fields)}, {"changes", std::move(changes)}}}};
}

Change DecodeChange(const json& change, const std::vector<FieldDef>& fields) {
    if (!change.is_object() || !change.contains("op") || !change["op"].is_string())
        Fail("Alteração sem \"op\"");
    const std::string op = change["op"].get<std::string>();
    Change out;
    if (op == "insert") {
        RequireKeys(change, {"op", "new"}, "Alteração insert");
        out.op = ChangeOp::Insert;
        out.newValues = DecodeRow(change["new"], fields);
    } else if (op == "modify") {
        RequireKeys(change, {"op", "old", "new"}, "Alteração modify");
        out.op = ChangeOp::Modify;
        out.oldValues = DecodeRow(change["old"], fields);
        out.newValues = DecodeRow(change["new"], fields);
    } else if (op == "delete") {
        RequireKeys(change, {"op", "old"}, "Alteração delete");
        out.op = ChangeOp::Delete;
        out.oldValues = DecodeRow(change["old"], fields);
    } else {
        Fail("Operação desconhecida: " + op);
    }
    return out;
}

DeltaPacket DecodeDelta(const json& body) {
    RequireKeys(body, {"fields", "changes"}, "Conjunto de alterações");
    DeltaPacket delta;
    delta.fields = DecodeFields(body["fields"]);
    if (!body["changes"].is_array()) Fail("\"changes\" não é uma lista");
    for (const json& c : body["changes"]) delta.changes.push_back(DecodeChange(c, delta.fields));
    return delta;
}

struct FlagName {
    unsigned bit;
    const char* name;
};
constexpr FlagName kFlagNames[] = {
    {plat::pfInUpdate, "update"},
    {plat::pfInWhere, "where"},
    {plat::pfInKey, "key"},
};

}  // namespace

json EncodeValue(const Variant& value) {
    switch (value.kind()) {
        case Variant::Kind::Unassigned:  // travels as Null: the protocol has no "unassigned"
        case Variant::Kind::Null:
            return nullptr;
        case Variant::Kind::Bool:
            return value.AsBool();
        case Variant::Kind::Int:
            return value.AsInt();
        case Variant::Kind::Float:
            return EncodeFloat(value.AsFloat());
        case Variant::Kind::String:
            return value.AsString();
        case Variant::Kind::Array: {
            json out = json::array();
            for (const Variant& item : value.AsArray()) out.push_back(EncodeValue(item));
            return out;
        }
        case Variant::Kind::Packet:
            return EncodePacket(value.AsPacket());
        case Variant::Kind::Delta:
            return EncodeDelta(value.AsDelta());
    }
    Fail("Tipo de valor desconhecido");
}

Variant DecodeValue(const json& value, int depthLimit) {
    switch (value.type()) {
        case json::value_t::null:
            return Variant::Null();
        case json::value_t::boolean:
            return Variant(value.get<bool>());
        case json::value_t::number_integer:
            return Variant(value.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Variant(static_cast<std::int64_t>(u));
            return Variant(static_cast<double>(u));
        }
        case json::value_t::number_float:
            return Variant(value.get<double>());
        case json::value_t::string:
            return Variant(value.get<std::string>());
        default:
            break;
    }
    if (depthLimit <= 0) Fail("Valor aninhado além do limite");
    if (value.is_array()) {
        std::vector<Variant> items;
        items.reserve(value.size());
        for (const json& item : value) items.push_back(DecodeValue(item, depthLimit - 1));
        return Variant::Array(std::move(items));
    }
    if (value.is_object() && value.size() == 1) {
        if (value.contains("packet")) return Variant::FromPacket(DecodePacket(value["packet"]));
        if (value.contains("delta")) return Variant::FromDelta(DecodeDelta(value["delta"]));
    }
    Fail("Objeto de formato desconhecido");
}

json EncodeField(const FieldDef& field) {
    json out = {{"name", field.name}, {"type", field.type == FieldType::String ? "string" : "float"}};
    if (field.type == FieldType::String || field.size != 0) out["size"] = field.size;
    if (field.flags) {
        json flags = json::array();
        for (const FlagName& f : kFlagNames)
            if (*field.flags & f.bit) flags.push_back(f.name);
        out["flags"] = std::move(flags);
    }
    if (field.key) out["key"] = true;
    if (!field.origin.empty()) out["origin"] = field.origin;
    return out;
}

FieldDef DecodeField(const json& field) {
    if (!field.is_object()) Fail("Campo não é um objeto");
    FieldDef out;
    for (const auto& [key, v] : field.items()) {
        if (key == "name" && v.is_string()) {
            out.name = v.get<std::string>();
        } else if (key == "type" && v.is_string()) {
            const std::string type = v.get<std::string>();
            if (type == "string") out.type = FieldType::String;
            else if (type == "float") out.type = FieldType::Float;
            else Fail("Tipo de campo desconhecido: " + type);
        } else if (key == "size" && v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                   v.get<std::int64_t>() <= std::numeric_limits<int>::max()) {
            out.size = v.get<int>();
        } else if (key == "flags" && v.is_array()) {
            unsigned flags = 0;
            for (const json& name : v) {
                const FlagName* found = nullptr;
                for (const FlagName& f : kFlagNames)
                    if (name.is_string() && name.get<std::string>() == f.name) found = &f;
                if (!found) Fail("Marca de campo desconhecida: " + name.dump());
                flags |= found->bit;
            }
            out.flags = flags;
        } else if (key == "key" && v.is_boolean()) {
            out.key = v.get<bool>();
        } else if (key == "origin" && v.is_string()) {
            out.origin = v.get<std::string>();
        } else {
            Fail("Chave de campo inválida: " + key);
        }
    }
    if (out.name.empty()) Fail("Campo sem nome");
    if (!field.contains("type")) Fail("Campo " + out.name + " sem tipo");
    if (out.type == FieldType::String && !field.contains("size")) Fail("Campo " + out.name + " sem tamanho");
    return out;
}

Variant DecodeReply(const json& reply) {
    if (reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean()) {
        if (reply["ok"].get<bool>()) {
            RequireKeys(reply, {"ok", "payload"}, "Resposta");
            return Variant::Array({Variant(true), DecodeValue(reply["payload"])});
        }
        RequireKeys(reply, {"ok", "message"}, "Resposta");
        if (reply["message"].is_string())
            return Variant::Array({Variant(false), Variant(reply["message"].get<std::string>())});
    }
    Fail("Resposta em formato inválido");
}

json EncodeSuccess(const Variant& payload) { return {{"ok", true}, {"payload", EncodeValue(payload)}}; }

json EncodeFailure(const std::string& message) { return {{"ok", false}, {"message", message}}; }

}  // namespace wire

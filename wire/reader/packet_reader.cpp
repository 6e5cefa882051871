/*
 * Gathers the fields, rows and changes of a packet or change set from the events of the text, and
 * judges the body only when its object closes. In an object, a key sets the slot of the top frame
 * and the next event is read by that slot; a nested list or object that is to be read gets a frame
 * of its own, popped at its End. Since "rows" or "changes" may come before "fields", faults are
 * kept as flags or messages in body_ and field_, and values are checked against the fields at the
 * end. Repeating a body's list key discards the earlier list.
 */
#include "wire/reader/packet_reader.h"

#include <algorithm>
#include <limits>

#include "wire/reader/dispatcher.h"

namespace wire::reader::parts {

using plat::Change;
using plat::ChangeOp;
using plat::FieldType;

// One body_ serves body after body, so it is reset here; otherwise hasFields and hasList left from
// the last one would pass for keys of this one.
void PacketReader::StartBody(Dispatcher& d, bool delta) {
    d.Push(Kind::Body);
    body_ = BodyState{};
    body_.delta = delta;
}

void PacketReader::InBody(Dispatcher& d, const Event& e) {
    // A reference into the vector of frames, which a push may move: f is read before a Push, not
    // after it.
    Frame& f = d.Top();
    BodyState& b = body_;
    switch (e.type) {
        case Event::Type::Key:
            if (e.key == "fields") {
                // Faults are dropped along with the fields, so only the last "fields" counts:
                // "fields": 1 followed by "fields": [] is no longer a fault.
                b.hasFields = true;
                b.fields.clear();
                b.fieldsNotList = false;
                b.fieldsError.clear();
                f.slot = Slot::Fields;
            } else if (e.key == (b.delta ? "changes" : "rows")) {
                b.hasList = true;
                b.rows.clear();
                b.changes.clear();
                b.listNotList = b.rowNotList = false;
                f.slot = b.delta ? Slot::Changes : Slot::Rows;
            } else {
                b.unknown = true;
                f.slot = Slot::Ignore;
            }
            return;
        case Event::Type::End: {
            // Judged before anything is moved out of body_, since the checks need the fields and
            // rows still in place.
            const std::string error = BodyError();
            if (!error.empty()) return d.Raise(error);
            Variant value = b.delta ? Variant::FromDelta(TakeDelta())
                                    : Variant::FromPacket(plat::DataPacket{std::move(b.fields), std::move(b.rows)});
            // Popped first, so that the frame on top is the one that holds the body when the value
            // is handed over.
            d.Pop();
            return d.Values().SetContent(std::move(value));
        }
        default:
            switch (f.slot) {
                case Slot::Fields:
                    if (e.type == Event::Type::StartArray) return d.Push(Kind::Fields);
                    // Only flagged: BodyError reports a missing or unknown key ahead of this, and
                    // such a key may still come.
                    b.fieldsNotList = true;
                    return d.Ignore(e);
                case Slot::Rows:
                case Slot::Changes:
                    if (e.type == Event::Type::StartArray) return d.Push(f.slot == Slot::Rows ? Kind::Rows : Kind::Changes);
                    b.listNotList = true;
                    return d.Ignore(e);
                default: return d.Ignore(e);
            }
    }
}

// The checks of a body in the order they always had: keys, fields, rows.
std::string PacketReader::BodyError() const {
    const BodyState& b = body_;
    const std::string what = b.delta ? "Conjunto de alterações" : "Pacote";
    const std::string list = b.delta ? "changes" : "rows";
    if (!b.hasFields) return what + " sem \"fields\"";
    if (!b.hasList) return what + " sem \"" + list + "\"";
    if (b.unknown) return what + " com chaves desconhecidas";
    if (b.fieldsNotList) return "\"fields\" não é uma lista";
    if (!b.fieldsError.empty()) return b.fieldsError;
    if (b.listNotList) return "\"" + list + "\" não é uma lista";
    if (b.delta) {
        for (const PendingChange& c : b.changes)
            if (std::string error = ChangeError(c); !error.empty()) return error;
        return {};
    }
    for (const Row& row : b.rows)
        if (std::string error = RowError(row); !error.empty()) return error;
    // The flag comes after the rows that were kept: with two fields, a one-value row is reported
    // first, even if the item that is no list came before it.
    if (b.rowNotList) return "Linha de pacote não é uma lista";
    return {};
}

std::string PacketReader::RowError(const Row& row) const {
    const std::vector<FieldDef>& fields = body_.fields;
    // The width comes first because the loop below indexes fields by the row's positions.
    if (row.size() != fields.size())
        return "Linha com " + std::to_string(row.size()) + " valores para " + std::to_string(fields.size()) + " campos";
    for (std::size_t i = 0; i < row.size(); ++i) {
        const Variant::Kind kind = row[i].kind();
        // Null fits a field of either type; nothing is converted, so text in a float field is
        // refused. The message names the field, not the value.
        const bool fits = kind == Variant::Kind::Null ||
                          (kind == Variant::Kind::String && fields[i].type == FieldType::String) ||
                          (kind == Variant::Kind::Float && fields[i].type == FieldType::Float);
        if (!fits) return "Valor de tipo incompatível com o campo " + fields[i].name;
    }
    return {};
}

std::string PacketReader::ChangeError(const PendingChange& c) const {
    // The flags are looked at before c.op: after "op": "insert" and then "op": 5, the old text is
    // still there but opIsText is false.
    if (!c.object || !c.hasOp || !c.opIsText) return "Alteração sem \"op\"";
    // The flag is needed beside the row: an "old" that is no list leaves an empty row, which
    // RowError would accept when the body has no fields.
    const auto rowError = [&](bool isList, const Row& row) {
        return isList ? RowError(row) : std::string("Linha de pacote não é uma lista");
    };
    const std::string what = "Alteração " + c.op;
    if (c.op == "insert") {
        if (!c.hasNew) return what + " sem \"new\"";
        if (c.hasOld || c.other) return what + " com chaves desconhecidas";
        return rowError(c.newIsList, c.newValues);
    }
    if (c.op == "modify") {
        if (!c.hasOld) return what + " sem \"old\"";
        if (!c.hasNew) return what + " sem \"new\"";
        if (c.other) return what + " com chaves desconhecidas";
        if (std::string error = rowError(c.oldIsList, c.oldValues); !error.empty()) return error;
        return rowError(c.newIsList, c.newValues);
    }
    if (c.op == "delete") {
        if (!c.hasOld) return what + " sem \"old\"";
        if (c.hasNew || c.other) return what + " com chaves desconhecidas";
        return rowError(c.oldIsList, c.oldValues);
    }
    return "Operação desconhecida: " + c.op;
}

// Call only once BodyError has found no fault: the choice of operation below takes whatever is
// neither insert nor modify as a delete. It leaves the fields and rows of body_ moved from.
plat::DeltaPacket PacketReader::TakeDelta() {
    plat::DeltaPacket delta;
    delta.fields = std::move(body_.fields);
    delta.changes.reserve(body_.changes.size());
    for (PendingChange& c : body_.changes) {
        const ChangeOp op = c.op == "insert" ? ChangeOp::Insert : c.op == "modify" ? ChangeOp::Modify : ChangeOp::Delete;
        delta.changes.push_back(Change{op, std::move(c.oldValues), std::move(c.newValues)});
    }
    return delta;
}

void PacketReader::InFields(Dispatcher& d, const Event& e) {
    if (e.type == Event::Type::End) return d.Pop();
    if (e.type == Event::Type::StartObject) return StartField(d);
    d.RaiseChild("Campo não é um objeto");
}

void PacketReader::StartField(Dispatcher& d) {
    d.Push(Kind::FieldObject);
    field_ = FieldState{};
}

void PacketReader::InFieldObject(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
    FieldState& field = field_;
    if (e.type == Event::Type::Key) {
        static constexpr std::pair<std::string_view, Slot> kKeys[] = {
            {"name", Slot::Name}, {"type", Slot::Type}, {"size", Slot::Size},
            {"flags", Slot::Flags}, {"key", Slot::Key}, {"origin", Slot::Origin},
        };
        // Copied because e.key is only a view, and the value it names comes in a later event.
        field.key.assign(e.key);
        field.Forget(e.key);
        f.slot = Slot::Ignore;
        for (const auto& [name, slot] : kKeys)
            if (e.key == name) f.slot = slot;
        if (f.slot == Slot::Ignore) field.NoteInvalid();
        if (f.slot == Slot::Type) field.hasType = true;
        if (f.slot == Slot::Size) field.hasSize = true;
        return;
    }
    if (e.type == Event::Type::End) {
        // The least entry is raised, not the first one noted, so the choice follows the entries'
        // own ordering.
        if (!field.errors.empty()) return d.Raise(std::min_element(field.errors.begin(), field.errors.end())->second);
        if (field.def.name.empty()) return d.Raise("Campo sem nome");
        if (!field.hasType) return d.Raise("Campo " + field.def.name + " sem tipo");
        // Only text fields need a size: {"name": "a", "type": "float"} is complete.
        if (field.def.type == FieldType::String && !field.hasSize)
            return d.Raise("Campo " + field.def.name + " sem tamanho");
        FieldDef def = std::move(field.def);
        // Popped before looking at the top, which then tells a field of a list from one read
        // alone; with this frame still there, no field would reach body_.fields.
        d.Pop();
        if (d.Top().kind == Kind::Fields) body_.fields.push_back(std::move(def));
        else fieldResult_ = std::move(def);
        return;
    }
    const Scalar* s = e.AsScalar();
    const Scalar* text = e.AsText();
    bool valid = true;
    switch (f.slot) {
        case Slot::Name:
            // Tests for text and keeps the answer in valid. Empty text passes here and is refused
            // as a missing name when the object closes.
            if ((valid = text)) field.def.name.assign(text->text);
            break;
        case Slot::Type:
            if (!text) {
                valid = false;
            } else if (text->text == "string" || text->text == "float") {
                field.def.type = text->text == "string" ? FieldType::String : FieldType::Float;
            } else {
                // valid stays true, so an unknown type name gets this message alone, without
                // NoteInvalid as well.
                field.Note("Tipo de campo desconhecido: " + std::string(text->text));
            }
            break;
        case Slot::Size: {
            const std::optional<std::int64_t> size = s ? AsInteger(*s) : std::nullopt;
            // The range makes the cast to int exact: 2147483647 is kept, 2147483648 and -1 are
            // invalid.
            if ((valid = size && *size >= 0 && *size <= std::numeric_limits<int>::max()))
                field.def.size = static_cast<int>(*size);
            break;
        }
        case Slot::Flags:
            if (e.type != Event::Type::StartArray) {
                valid = false;
                break;
            }
            // Flags are collected aside and reach def only when their list closes without a fault.
            field.flags = 0;
            field.flagsFailed = false;
            return d.Push(Kind::Flags);
        case Slot::Key:
            if ((valid = s && s->type == Scalar::Type::Bool)) field.def.key = s->boolean;
            break;
        case Slot::Origin:
            if ((valid = text)) field.def.origin.assign(text->text);
            break;
        default: break;
    }
    if (!valid) field.NoteInvalid();
    // An array or object found where a plain value belongs is skipped whole; its keys would
    // otherwise be taken for the field's own.
    d.Ignore(e);
}

void PacketReader::InFlags(Dispatcher& d, const Event& e) {
    static constexpr std::pair<std::string_view, unsigned> kFlags[] = {
        {"update", plat::pfInUpdate}, {"where", plat::pfInWhere}, {"key", plat::pfInKey}};
    if (e.type == Event::Type::End) {
        if (!field_.flagsFailed) field_.def.flags = field_.flags;
        return d.Pop();
    }
    // Only the first unknown flag is noted: in ["update", "x", "y"], "x" is captured and fails the
    // list, "y" is ignored, and def.flags stays as it was.
    if (field_.flagsFailed) return d.Ignore(e);
    if (const Scalar* text = e.AsText())
        for (const auto& [name, bit] : kFlags)
            if (text->text == name) {
                field_.flags |= bit;
                return;
            }
    // Taken as a tree, since the item may be any JSON value and the message shows it.
    d.Capture(e);   // delivered to UnknownFlag
}

void PacketReader::UnknownFlag(const json& flag) {
    field_.Note("Marca de campo desconhecida: " + flag.dump());
    field_.flagsFailed = true;
}

void PacketReader::InChanges(Dispatcher& d, const Event& e) {
    if (e.type == Event::Type::End) return d.Pop();
    // Added before its type is known, so an item that is no object keeps its place and ChangeError
    // reports faults in the order of the list.
    body_.changes.emplace_back();
    if (e.type == Event::Type::StartObject) return d.Push(Kind::ChangeObject);
    body_.changes.back().object = false;
    d.Ignore(e);
}

void PacketReader::InChangeObject(Dispatcher& d, const Event& e) {
    Frame& f = d.Top();
    PendingChange& c = body_.changes.back();
    if (e.type == Event::Type::Key) {
        if (e.key == "op") {
            c.hasOp = true;
            c.opIsText = false;
            f.slot = Slot::Op;
        } else if (e.key == "old") {
            c.hasOld = true;
            c.oldIsList = false;
            c.oldValues.clear();
            f.slot = Slot::Old;
        } else if (e.key == "new") {
            c.hasNew = true;
            c.newIsList = false;
            c.newValues.clear();
            f.slot = Slot::New;
        } else {
            c.other = true;
            f.slot = Slot::Ignore;
        }
        return;
    }
    // Nothing is judged here, as "fields" may still follow "changes"; BodyError checks each change
    // later.
    if (e.type == Event::Type::End) return d.Pop();
    switch (f.slot) {
        case Slot::Op:
            if (const Scalar* text = e.AsText()) {
                c.op.assign(text->text);
                c.opIsText = true;
            }
            return d.Ignore(e);
        case Slot::Old:
        case Slot::New:
            if (e.type != Event::Type::StartArray) return d.Ignore(e);
            (f.slot == Slot::Old ? c.oldIsList : c.newIsList) = true;
            // Points into the last change, and stays valid while the row is read because no change
            // is added until this one closes.
            row_ = f.slot == Slot::Old ? &c.oldValues : &c.newValues;
            // Only a saving of allocations: it is zero when "fields" has not come yet, and
            // RowError checks the real width.
            row_->reserve(body_.fields.size());
            return d.Push(Kind::Row);
        default: return d.Ignore(e);
    }
}

}  // namespace wire::reader::parts

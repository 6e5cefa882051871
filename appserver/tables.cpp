/*
 * Reads tables into packets and writes change sets back, driven by a TableMap that gives the
 * layout, the source and the columns not to be written. Incoming packets are first aligned with
 * the layout, after which values are found by their layout position alone. ApplyDelta then takes
 * the changes in order: it checks that the stored row is still as the client read it and that a
 * new key is free, lets the caller adjust the columns, fills the derived ones and writes. It opens
 * no transaction itself; the caller's must span the whole call, or the row locks and earlier
 * writes would not hold together.
 */
#include "appserver/tables.h"

#include <tuple>

#include "platform/text.h"

namespace appserver {
namespace {

using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::FieldDef;
using plat::FieldType;
using plat::Row;
using plat::Variant;

const std::vector<FieldDef>& Layout(const TableMap& map) { return *map.layout; }

// A field without an expression of its own is read from alias T, so map.from must give that alias
// to the table that holds it.
std::string ReadExpr(const TableMap& map, const std::string& field) {
    const auto it = map.readExpr.find(field);
    return it != map.readExpr.end() ? it->second : "T." + field;
}

// The columns come out in layout order, which RowsOf relies on when it reads column i as field i.
std::string SelectSql(const TableMap& map) {
    std::string columns;
    for (const FieldDef& f : Layout(map)) columns += (columns.empty() ? "" : ", ") + ReadExpr(map, f.name);
    return "SELECT " + columns + " FROM " + map.from;
}

// The indexes come in layout order. KeyWhere and KeyValues both use them, which keeps each "?" in
// step with its value.
std::vector<std::size_t> KeyIndexes(const TableMap& map) {
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < Layout(map).size(); ++i)
        if (Layout(map)[i].key) keys.push_back(i);
    return keys;
}

std::vector<Variant> KeyValues(const TableMap& map, const Row& row) {
    std::vector<Variant> values;
    for (std::size_t i : KeyIndexes(map)) values.push_back(row[i]);
    return values;
}

// "COL1 = ? AND COL2 = ?" over the key columns, with an optional alias.
std::string KeyWhere(const TableMap& map, const std::string& alias) {
    std::string where;
    for (std::size_t i : KeyIndexes(map)) where += (where.empty() ? "" : " AND ") + alias + Layout(map)[i].name + " = ?";
    return where;
}

std::string DescribeKey(const TableMap& map, const Row& row) {
    std::string text;
    for (std::size_t i : KeyIndexes(map))
        text += (text.empty() ? "" : ", ") + Layout(map)[i].name + "=" + row[i].AsString();
    return map.table + " (" + text + ")";
}

// The text of a read, built once per shape by each worker thread: the calls
// read the same few shapes over and over, and the connection finds its
// prepared statement by the text. The lock clause is part of the shape, so
// that each database kind has its own text.
const std::string& SelectText(const TableMap& map, const std::string& where, const std::string& orderBy,
                              const std::string& lockClause) {
    using Shape = std::tuple<const TableMap*, std::string, std::string, std::string>;
    // Having one map per thread avoids a lock. The shape includes the TableMap's address and not
    // its contents, so a map must stay in place and unchanged once it has been read through.
    thread_local std::map<Shape, std::string, std::less<>> texts;
    const TableMap* const shape = &map;
    // The tie holds references, and std::less<> lets the map be searched with it, so a hit copies
    // no strings.
    const auto key = std::tie(shape, where, orderBy, lockClause);
    if (const auto it = texts.find(key); it != texts.end()) return it->second;
    // Clearing also destroys the texts returned earlier on this thread, so a returned reference is
    // to be used before the next call.
    if (texts.size() >= 256) texts.clear();   // shapes are few; a bound all the same
    std::string sql = SelectSql(map) + " WHERE " + where;
    if (!orderBy.empty()) sql += " ORDER BY " + orderBy;
    sql += lockClause;
    return texts.emplace(Shape{&map, where, orderBy, lockClause}, std::move(sql)).first->second;
}

db::Statement SelectStatement(db::Connection& db, const TableMap& map, const std::string& where,
                              const std::vector<Variant>& params, const std::string& orderBy, bool lockRows) {
    static const std::string kNoLock;
    db::Statement statement =
        db.Prepare(SelectText(map, where, orderBy, lockRows ? db.LockRowsClause("T") : kNoLock));
    statement.BindAll(params);
    return statement;
}

DataPacket RowsOf(db::Statement& statement, const TableMap& map) {
    DataPacket packet;
    packet.fields = Layout(map);
    while (statement.Step()) {
        Row row;
        row.reserve(packet.fields.size());
        for (std::size_t i = 0; i < packet.fields.size(); ++i) {
            const FieldDef& f = packet.fields[i];
            const int column = static_cast<int>(i);
            // Numbers and NULLs go through Value, which keeps a NULL distinct from an empty text;
            // only texts that are present can need cutting.
            if (f.type != FieldType::String || statement.IsNull(column)) {
                row.push_back(statement.Value(column, f.type));
                continue;
            }
            // Characters are counted only when the bytes could exceed the size.
            std::string text = statement.Text(column);
            // A character takes at least one byte, so a text whose bytes fit needs no count. With
            // size 5, a text of 4 characters in 6 bytes is counted and kept whole, and one of 6
            // characters is cut to 5.
            if (text.size() > std::size_t(f.size) && plat::text::Length(text) > std::size_t(f.size))
                text = plat::text::Left(text, f.size);
            row.emplace_back(std::move(text));
        }
        packet.rows.push_back(std::move(row));
    }
    return packet;
}

DataPacket SelectPacket(db::Connection& db, const TableMap& map, const std::string& where, const std::vector<Variant>& params,
                        const std::string& orderBy, bool lockRows) {
    db::Statement statement = SelectStatement(db, map, where, params, orderBy, lockRows);
    return RowsOf(statement, map);
}

// With lockRows, the row stays as read until the transaction ends, so that
// a check made on it still holds when the change is written, whatever other
// server processes on the same database do meanwhile.
std::optional<Row> ReadByKey(db::Connection& db, const TableMap& map, const Row& row, bool lockRows) {
    // The row passed in needs only its key values to be right; the others are not looked at. No
    // stored row gives nullopt, not an error.
    DataPacket found = SelectPacket(db, map, KeyWhere(map, "T."), KeyValues(map, row), "", lockRows);
    if (found.rows.empty()) return std::nullopt;
    return std::move(found.rows.front());
}

// Stored and original values agree; an empty text and no value count alike,
// since the client may hold either for a cleared text.
bool SameValue(const Variant& stored, const Variant& original, FieldType type) {
    if (type == FieldType::String) return stored.AsString() == original.AsString();
    // For other types, no value matches only no value: null against null agrees, but null against
    // 0 counts as a change.
    if (stored.IsNullOrUnassigned() || original.IsNullOrUnassigned())
        return stored.IsNullOrUnassigned() == original.IsNullOrUnassigned();
    return stored.AsFloat() == original.AsFloat();
}

// Keys are compared as text, exactly and with letter case, whatever their type.
bool SameKey(const TableMap& map, const Row& a, const Row& b) {
    for (std::size_t i : KeyIndexes(map))
        if (a[i].AsString() != b[i].AsString()) return false;
    return true;
}

// Columns in notWritten are left out here, but an adjust function may still add one through Set.
ColumnValues WrittenColumns(const TableMap& map, const Row& values) {
    ColumnValues columns;
    for (std::size_t i = 0; i < Layout(map).size(); ++i)
        if (!map.notWritten.count(Layout(map)[i].name)) columns.Set(Layout(map)[i].name, values[i]);
    return columns;
}

void InsertRow(db::Connection& db, const TableMap& map, const ColumnValues& columns) {
    std::string names, marks;
    std::vector<Variant> values;
    // Names, marks and values grow in the same pass, so the nth mark belongs to the nth column.
    for (const auto& [name, value] : columns.Items()) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        values.push_back(value);
    }
    db.Prepare("INSERT INTO " + map.table + " (" + names + ") VALUES (" + marks + ")").BindAll(values).Run();
}

void UpdateRow(db::Connection& db, const TableMap& map, const ColumnValues& columns, const Row& oldValues) {
    std::string sets;
    std::vector<Variant> values;
    for (const auto& [name, value] : columns.Items()) {
        sets += (sets.empty() ? "" : ", ") + name + " = ?";
        values.push_back(value);
    }
    // The key values follow the new ones because WHERE comes after SET. They come from the old
    // row, so a change of key still finds the row under the key it had.
    for (const Variant& key : KeyValues(map, oldValues)) values.push_back(key);
    db.Prepare("UPDATE " + map.table + " SET " + sets + " WHERE " + KeyWhere(map, "")).BindAll(values).Run();
}

void DeleteRow(db::Connection& db, const TableMap& map, const Row& oldValues) {
    db.Prepare("DELETE FROM " + map.table + " WHERE " + KeyWhere(map, "")).BindAll(KeyValues(map, oldValues)).Run();
}

// The stored row that a modify or delete refers to, still as it was read.
void CheckStillAsRead(db::Connection& db, const TableMap& map, const std::vector<bool>& compared, const Row& oldValues) {
    // The row is read locked, so it cannot change between this comparison and the write that
    // follows.
    const std::optional<Row> stored = ReadByKey(db, map, oldValues, true);
    // A row deleted meanwhile counts as a conflict, just like one with a changed value.
    bool same = stored.has_value();
    for (std::size_t i = 0; same && i < Layout(map).size(); ++i)
        if (compared[i]) same = SameValue((*stored)[i], oldValues[i], Layout(map)[i].type);
    if (!same) throw RecordConflict("Registro alterado por outro usuário: " + DescribeKey(map, oldValues));
}

void CheckKeyFree(db::Connection& db, const TableMap& map, const Row& newValues) {
    // No lock is asked for, since a row that should not exist cannot be locked. ApplyDelta covers
    // the gap by turning a duplicate key at the write into the same conflict.
    if (ReadByKey(db, map, newValues, false)) throw RecordConflict("Registro já cadastrado: " + DescribeKey(map, newValues));
}

// Maps each layout field to its position among `fields`; raises on any mismatch.
std::vector<std::size_t> MatchFields(const std::vector<FieldDef>& fields, const std::vector<FieldDef>& layout,
                                     const std::string& what) {
    // This always throws, so the code after each call may assume that its check passed; found, for
    // example, has a value when it is dereferenced.
    const auto fail = [&](const std::string& why) { throw RequestError(what + " não confere com o leiaute: " + why); };
    // Equal counts also expose extra or repeated fields: as long as the layout's names differ, a
    // repeated one leaves another without a match, which is refused below.
    if (fields.size() != layout.size())
        fail(std::to_string(fields.size()) + " campos, esperados " + std::to_string(layout.size()));
    std::vector<std::size_t> positions;
    for (const FieldDef& wanted : layout) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == wanted.name) found = i;
        if (!found) fail("falta o campo " + wanted.name);
        const FieldDef& given = fields[*found];
        if (given.type != wanted.type) fail("o campo " + wanted.name + " tem outro tipo");
        if (given.size != wanted.size)
            fail("o campo " + wanted.name + " tem tamanho " + std::to_string(given.size) + ", esperado " +
                 std::to_string(wanted.size));
        if (given.key != wanted.key)
            fail("o campo " + wanted.name + (wanted.key ? " é chave e veio sem \"key\": true" : " não é chave e veio com \"key\": true"));
        positions.push_back(*found);
    }
    return positions;
}

// Puts a row in layout order. If the layout is A, B and the packet sends B, A, the positions are
// 1, 0 and the row (b, a) becomes (a, b). The row must hold a value for every field of its packet.
Row Reorder(const Row& row, const std::vector<std::size_t>& positions) {
    Row out;
    out.reserve(positions.size());
    for (std::size_t p : positions) out.push_back(row[p]);
    return out;
}

void CheckWritable(const TableMap& map, const Row& values, const std::string& what) {
    for (std::size_t i = 0; i < Layout(map).size(); ++i) {
        const FieldDef& f = Layout(map)[i];
        // Keys are checked before notWritten is consulted, so a key may not be blank even when its
        // column is not written. A key of spaces alone counts as empty.
        if (f.key && plat::text::Trim(values[i].AsString()).empty())
            throw RequestError(what + ": o campo chave " + f.name + " está vazio");
        if (map.notWritten.count(f.name) || f.type != FieldType::String) continue;
        // The limit is in characters, not bytes, and a longer text is refused here, whereas RowsOf
        // cuts one when reading.
        if (plat::text::Length(values[i].AsString()) > static_cast<std::size_t>(f.size))
            throw RequestError(what + ": o texto do campo " + f.name + " passa de " + std::to_string(f.size) +
                               " caracteres");
    }
}

}  // namespace

plat::DataPacket ReadPacket(db::Connection& db, const TableMap& map, const std::string& where,
                            const std::vector<Variant>& params, const std::string& orderBy) {
    return SelectPacket(db, map, where, params, orderBy, false);
}

std::vector<plat::DataPacket> ReadPackets(db::Connection& db, const std::vector<PacketRead>& reads) {
    std::vector<db::Statement> statements;
    statements.reserve(reads.size());
    // All statements are prepared and bound before any of them runs, so that RunTogether receives
    // the whole group.
    for (const PacketRead& r : reads) statements.push_back(SelectStatement(db, *r.map, r.where, r.params, r.orderBy, false));
    std::vector<db::Statement*> together;
    // The pointers are taken once the vector is complete; adding a statement later could move the
    // others and leave them dangling.
    for (db::Statement& s : statements) together.push_back(&s);
    db.RunTogether(together);
    std::vector<plat::DataPacket> packets;
    // Packets come back in the order of reads, each decoded with the map of its own request.
    for (std::size_t i = 0; i < reads.size(); ++i) packets.push_back(RowsOf(statements[i], *reads[i].map));
    return packets;
}

AlignedDelta AlignDelta(const plat::DeltaPacket& delta, const TableMap& map, const std::string& what) {
    // The fields are matched once for the whole delta, and the same positions serve every change
    // in it.
    const std::vector<std::size_t> positions = MatchFields(delta.fields, Layout(map), what);
    AlignedDelta out;
    out.changes.reserve(delta.changes.size());
    for (const Change& c : delta.changes) {
        // An insert keeps oldValues empty and a delete keeps newValues empty, so code that handles
        // a change must look at its op before indexing either row.
        Change aligned{c.op, {}, {}};
        if (c.op != ChangeOp::Insert) aligned.oldValues = Reorder(c.oldValues, positions);
        if (c.op != ChangeOp::Delete) {
            aligned.newValues = Reorder(c.newValues, positions);
            // Only new values are checked; old ones merely locate and compare the stored row, and
            // are never written.
            CheckWritable(map, aligned.newValues, what);
        }
        out.changes.push_back(std::move(aligned));
    }
    return out;
}

std::vector<Row> AlignPacket(const plat::DataPacket& packet, const std::vector<FieldDef>& layout,
                             const std::string& what) {
    const std::vector<std::size_t> positions = MatchFields(packet.fields, layout, what);
    std::vector<Row> rows;
    for (const Row& row : packet.rows) rows.push_back(Reorder(row, positions));
    return rows;
}

void ColumnValues::Set(const std::string& column, Variant value) {
    // A column already present keeps its place and takes the new value, so no name appears twice
    // in the SQL built from the items.
    for (auto& item : items_)
        if (item.first == column) {
            item.second = std::move(value);
            return;
        }
    items_.emplace_back(column, std::move(value));
}

void ColumnValues::Drop(const std::string& column) {
    std::erase_if(items_, [&](const auto& item) { return item.first == column; });
}

// The pointer leads into items_, so a later Set or Drop may invalidate it.
const Variant* ColumnValues::Find(const std::string& column) const {
    for (const auto& item : items_)
        if (item.first == column) return &item.second;
    return nullptr;
}

std::vector<bool> ComparedFields(const TableMap& map) {
    std::vector<bool> compared;
    // A field is compared when it has no flags, when its flags include pfInWhere, or when the map
    // names it in alsoCompared. The result has one entry per layout field, in layout order.
    for (const FieldDef& f : Layout(map))
        compared.push_back(!f.flags || (*f.flags & plat::pfInWhere) || map.alsoCompared.count(f.name));
    return compared;
}

void ApplyDelta(db::Connection& db, const TableMap& map, const AlignedDelta& delta, const WriteAdjust& adjust) {
    const std::vector<bool> compared = ComparedFields(map);
    // Each change sees the effect of those before it: deleting a key and then inserting it again
    // works, while the reverse order stops at CheckKeyFree.
    for (const Change& c : delta.changes) {
        if (c.op != ChangeOp::Insert) CheckStillAsRead(db, map, compared, c.oldValues);
        // A modify that keeps its key skips this check, since it would find its own row and report
        // a conflict.
        if (c.op == ChangeOp::Insert || (c.op == ChangeOp::Modify && !SameKey(map, c.oldValues, c.newValues)))
            CheckKeyFree(db, map, c.newValues);
        if (c.op == ChangeOp::Delete) {
            DeleteRow(db, map, c.oldValues);
            continue;
        }
        ColumnValues columns = WrittenColumns(map, c.newValues);
        // This runs before the derived columns are filled, so they follow the adjusted values and
        // not those the client sent.
        if (adjust) adjust(c.op, columns);
        // A derived column is set only if its source is among the columns, so dropping the source
        // leaves the stored derived value alone. The new value is computed in full before Set may
        // move the items that source points into.
        for (const TableMap::Derived& d : map.derived)
            if (const Variant* source = columns.Find(d.from))
                columns.Set(d.column, source->IsNullOrUnassigned() ? Variant::Null() : Variant(d.value(source->AsString())));
        // The key was free when checked; another server process may have
        // stored it since, which the database's key then refuses.
        try {
            if (c.op == ChangeOp::Insert) InsertRow(db, map, columns);
            else if (!columns.Items().empty()) UpdateRow(db, map, columns, c.oldValues);
        } catch (const db::DuplicateKey&) {
            throw RecordConflict("Registro já cadastrado: " + DescribeKey(map, c.newValues));
        }
    }
}

}  // namespace appserver

#pragma once
// Reading packets from a table and applying change sets to it, for any
// packet layout mapped onto a table. A change set is first checked against
// the layout (AlignDelta, before anything is written) and then applied row
// by row inside the caller's transaction (ApplyDelta): modify and delete
// locate their row by the layout's key with the old values and require the
// stored row to still hold the old value of every field that the server
// compares (ComparedFields). What is compared is the server's to say: the
// flags that a change set declares for its fields carry no weight.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "platform/exceptions.h"
#include "platform/variant.h"

namespace appserver {

// Input that the server refuses; its message goes back in a failure reply.
class RequestError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// A change refused because another operator changed or added the same
// record first ("Registro alterado por outro usuário", "Registro já
// cadastrado"); counted apart from other refusals.
class RecordConflict : public RequestError {
public:
    using RequestError::RequestError;
};

struct TableMap {
    std::string table;                               // the table written
    const std::vector<plat::FieldDef>* layout;       // the packet's fields
    std::string from;                                // FROM of the reads; the table is aliased T
    std::map<std::string, std::string> readExpr;     // field -> expression; default T.<field>
    std::set<std::string> notWritten;                // fields that are only read
    // Compared although the layout leaves them out of `where`: a password
    // whose marker changes with every password, so that a change read
    // before a password change no longer matches after it.
    std::set<std::string> alsoCompared;
    // Columns of the table outside the layout that the server derives from
    // a written field and writes with it, in every insert and update that
    // writes the field; never read into a packet.
    struct Derived {
        std::string column;
        std::string from;                                  // the layout field
        std::function<std::string(std::string_view)> value;   // of a field that is not NULL
    };
    std::vector<Derived> derived;
};

// Per layout field: whether a modify or delete requires the stored row to
// still hold its old value. The layout's where-fields (a field without flags
// has the default ones) and the map's alsoCompared.
std::vector<bool> ComparedFields(const TableMap& map);

// Reads the rows that match `where` (parameters bound in order) as a packet
// of the map's layout; texts longer than their field are cut to its size.
plat::DataPacket ReadPacket(db::Connection& db, const TableMap& map, const std::string& where,
                            const std::vector<plat::Variant>& params, const std::string& orderBy = "");

// One of several packet reads made at once (ReadPackets).
struct PacketRead {
    const TableMap* map;
    std::string where;
    std::vector<plat::Variant> params;
    std::string orderBy;
};
// The packets of several reads, in their order, as ReadPacket reads each;
// sent to the database together where it can take them in one round trip.
std::vector<plat::DataPacket> ReadPackets(db::Connection& db, const std::vector<PacketRead>& reads);

// A change set brought to layout order.
struct AlignedDelta {
    std::vector<plat::Change> changes;
};

// Checks that the fields match the layout by name, type, size and key mark
// (in any order; their flags are not looked at), that written texts fit
// their fields and that key fields are filled; raises RequestError naming
// `what` otherwise.
AlignedDelta AlignDelta(const plat::DeltaPacket& delta, const TableMap& map, const std::string& what);
// Checks that the packet's fields match the layout as AlignDelta does;
// returns its rows in layout order.
std::vector<plat::Row> AlignPacket(const plat::DataPacket& packet, const std::vector<plat::FieldDef>& layout,
                                   const std::string& what);

// The columns that one change writes, in layout order; adjusted per table.
class ColumnValues {
public:
    void Set(const std::string& column, plat::Variant value);
    void Drop(const std::string& column);
    const plat::Variant* Find(const std::string& column) const;
    const std::vector<std::pair<std::string, plat::Variant>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, plat::Variant>> items_;
};
using WriteAdjust = std::function<void(plat::ChangeOp, ColumnValues&)>;

// Applies the changes in order; a stale or missing row ("Registro alterado
// por outro usuário: ...") or an existing key ("Registro já cadastrado: ...")
// raises RequestError. Runs inside the caller's transaction; each row that a
// modify or delete checks stays locked until that transaction ends, so the
// check holds against other server processes on the same database too.
void ApplyDelta(db::Connection& db, const TableMap& map, const AlignedDelta& delta, const WriteAdjust& adjust = {});

}  // namespace appserver

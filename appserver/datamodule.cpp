#include "appserver/datamodule.h"

#include "appserver/audit.h"
#include "appserver/faults.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "appserver/sendings.h"
#include "platform/text.h"
#include "wire/layouts.h"

namespace appserver {
namespace {

using plat::ChangeOp;
using plat::Variant;

const TableMap& OrderDataTable() {
    static const TableMap map{
        "FORNINTERNET",
        &wire::layouts::DadosFornInternet(),
        "FORNINTERNET T LEFT JOIN OPERADOR O ON O.CDOPERADOR = T.CDOPERGESTOR",
        // The stored password never leaves the server: it reads as a marker,
        // which changes with every password and so takes part in the check
        // of the original values, although the layout leaves the field out.
        {{"NMOPERGESTOR", "O.NMOPERADOR"}, {"CDSENHAFOR", secrets::MarkerExpr("T.CDSENHAFOR", 10)}},
        {"NMOPERGESTOR", "CDFORNERELACAF"},
        {"CDSENHAFOR"},
        {},
    };
    return map;
}

// Every login written keeps its folded copy in step (GetVdLogin seeks by it).
const TableMap& PortalTable() {
    static const TableMap map{"FORNPORTAL",
                              &wire::layouts::Portal(),
                              "FORNPORTAL T",
                              {{"CDSENHAWEB", secrets::MarkerExpr("T.CDSENHAWEB", 200)}},
                              {},
                              {},
                              {{"DSLOGINECOMIN", "DSLOGINECO", FoldedLogin}}};
    return map;
}

const TableMap& ParametersTable() {
    static const TableMap map{"PARAMGERALECOMMERCE", &wire::layouts::Parametros(), "PARAMGERALECOMMERCE T", {}, {}, {}, {}};
    return map;
}

const TableMap& SharedLoginTable() {
    static const TableMap map{
        "FORNPORTAL",
        &wire::layouts::Fornecedores(),
        "FORNPORTAL T LEFT JOIN FORNECEDOR F ON F.CDFORNECED = T.CDFORNECED",
        {{"IDTPIJURFORN", "F.IDTPIJURFORN"},
         {"NRINSJURFORN", "F.NRINSJURFORN"},
         {"NMRAZSOCFORN", "F.NMRAZSOCFORN"},
         {"NMFANTFORN", "F.NMFANTFORN"}},
        {},
        {},
        {},
    };
    return map;
}

// A stored login that folds as the given one (bound twice, folded): by the
// index of the folded copy the server keeps, or, for a row that another
// program wrote without it, by folding the stored login itself. LOWER_LATIN1
// folds as FoldedLogin does, on either database kind.
constexpr const char* kSameLogin =
    "(T.DSLOGINECOMIN = ? OR (T.DSLOGINECOMIN IS NULL AND LOWER_LATIN1(T.DSLOGINECO) = ?))";

bool IsBlank(const Variant* value) { return !value || value->AsString().empty(); }

std::optional<AlignedDelta> Aligned(const Variant& delta, const TableMap& map, const std::string& what) {
    if (delta.IsNullOrUnassigned()) return std::nullopt;
    if (!delta.IsDelta()) throw RequestError(what + " deve ser Null ou um conjunto de alterações");
    return AlignDelta(delta.AsDelta(), map, what);
}

void CheckLength(const std::string& text, std::size_t size, const std::string& what) {
    if (plat::text::Length(text) > size)
        throw RequestError(what + " passa de " + std::to_string(size) + " caracteres");
}

// A password that a change set carries: none when blank or a marker (which
// stands for the stored one, unchanged).
std::optional<std::string> CarriedPassword(const Variant* value) {
    if (IsBlank(value) || secrets::IsMarker(value->AsString())) return std::nullopt;
    return value->AsString();
}

// The hashes of the passwords a call stores, made before its transaction
// starts: hashing is slow on purpose and must not hold the write lock. The
// passwords are gathered first, so that a call with more than the limit is
// refused before any is hashed.
class PasswordHashes {
public:
    void Add(const std::optional<std::string>& secret) {
        if (secret) hashes_.emplace(*secret, std::string());
    }
    void HashAll(std::size_t limit) {
        if (hashes_.size() > limit)
            throw RequestError("A chamada traz " + std::to_string(hashes_.size()) +
                               " senhas para proteger; o máximo é " + std::to_string(limit) +
                               " por chamada: grave em partes menores");
        for (auto& [secret, hash] : hashes_) hash = secrets::Hash(secret);
    }
    Variant Of(const std::string& secret) const { return Variant(hashes_.at(secret)); }

private:
    std::map<std::string, std::string> hashes_;
};

// A change set or packet of more rows than the limit is refused before
// anything else is done with it.
void CheckRowCount(std::size_t rows, std::size_t limit, const std::string& what) {
    if (rows > limit)
        throw RequestError(what + ": " + std::to_string(rows) + " linhas, o máximo é " + std::to_string(limit) +
                           " por chamada: grave em partes menores");
}

std::size_t ChangeCount(const Variant& delta) { return delta.IsDelta() ? delta.AsDelta().changes.size() : 0; }

std::optional<std::string> NewValue(const plat::Change& c, const std::vector<plat::FieldDef>& layout,
                                    const char* field) {
    if (c.op == ChangeOp::Delete) return std::nullopt;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == field) return CarriedPassword(&c.newValues[i]);
    return std::nullopt;
}

// Every row that a change set touches, before and after, must belong to the
// supplier or branch that the call names: a change set cannot reach into
// another supplier's or branch's records.
void CheckOwner(const std::optional<AlignedDelta>& delta, const TableMap& map, const char* field,
                const std::string& owner, const std::string& what) {
    if (!delta) return;
    const auto& layout = *map.layout;
    std::size_t index = 0;
    while (index < layout.size() && layout[index].name != field) ++index;
    for (const plat::Change& c : delta->changes)
        for (const plat::Row* row : {&c.oldValues, &c.newValues})
            if (!row->empty() && (*row)[index].AsString() != owner)
                throw RequestError(what + ": linha de " + field + "=" + (*row)[index].AsString() +
                                   " fora do que a chamada informa (" + owner + ")");
}

}  // namespace

Variant DadosFornInternetModule::GetDados(const std::string& branch, const std::string& supplier) {
    std::vector<PacketRead> reads;
    if (!supplier.empty()) {
        reads.push_back({&OrderDataTable(), "T.CDFORNECED = ?", {Variant(supplier)}, ""});
        reads.push_back({&PortalTable(), "T.CDFORNECED = ?", {Variant(supplier)}, "T.DSLOGINECO"});
    }
    reads.push_back({&ParametersTable(), "T.CDFILIAL = ?", {Variant(branch)}, ""});
    std::vector<plat::DataPacket> packets;
    {
        db::ReadTransaction together(db_);   // the three packets from one state of the data
        packets = ReadPackets(db_, reads);
    }
    const Variant parameters = Variant::FromPacket(std::move(packets.back()));
    if (supplier.empty()) return Variant::Array({Variant::Null(), Variant::Null(), parameters});
    return Variant::Array({Variant::FromPacket(std::move(packets[0])), Variant::FromPacket(std::move(packets[1])), parameters});
}

void DadosFornInternetModule::SetDadosFornNovo(const std::string& supplier, const std::string& branch,
                                               const Variant& deltaParametros, const Variant& deltaDados,
                                               const Variant& deltaPortal, const std::string& senhaWeb,
                                               bool senhaAlterada, const std::string& sending) {
    // Everything is checked before the transaction starts, the bounds first.
    CheckRowCount(ChangeCount(deltaParametros), limits_.maxChangeRows, "Parâmetros (argumento 3)");
    CheckRowCount(ChangeCount(deltaDados), limits_.maxChangeRows, "Dados do fornecedor (argumento 4)");
    CheckRowCount(ChangeCount(deltaPortal), limits_.maxChangeRows, "Acesso ao portal (argumento 5)");
    if (!sending.empty()) {
        sendings::CheckKey(sending);
        CheckLength(supplier, 21, "O fornecedor (argumento 1)");
        CheckLength(branch, 4, "A filial (argumento 2)");
    }
    const auto parameters = Aligned(deltaParametros, ParametersTable(), "Parâmetros (argumento 3)");
    const auto orderData = Aligned(deltaDados, OrderDataTable(), "Dados do fornecedor (argumento 4)");
    const auto portal = Aligned(deltaPortal, PortalTable(), "Acesso ao portal (argumento 5)");
    if (senhaAlterada) CheckLength(senhaWeb, 32, "A senha web (argumento 6)");
    CheckOwner(parameters, ParametersTable(), "CDFILIAL", branch, "Parâmetros (argumento 3)");
    CheckOwner(orderData, OrderDataTable(), "CDFORNECED", supplier, "Dados do fornecedor (argumento 4)");
    CheckOwner(portal, PortalTable(), "CDFORNECED", supplier, "Acesso ao portal (argumento 5)");

    // Passwords are stored as hashes; a marker or no password keeps the stored one.
    PasswordHashes hashes;
    if (orderData)
        for (const plat::Change& c : orderData->changes) hashes.Add(NewValue(c, *OrderDataTable().layout, "CDSENHAFOR"));
    if (portal)
        for (const plat::Change& c : portal->changes)
            if (senhaAlterada || c.op == ChangeOp::Insert) hashes.Add(NewValue(c, *PortalTable().layout, "CDSENHAWEB"));
    if (senhaAlterada && !senhaWeb.empty()) hashes.Add(senhaWeb);
    hashes.HashAll(limits_.maxPasswordsPerCall);

    // A modified record without a new password keeps the stored one.
    const WriteAdjust keepOrderPassword = [&](ChangeOp op, ColumnValues& columns) {
        const auto password = CarriedPassword(columns.Find("CDSENHAFOR"));
        if (password) columns.Set("CDSENHAFOR", hashes.Of(*password));
        else if (op == ChangeOp::Modify) columns.Drop("CDSENHAFOR");
        else if (!IsBlank(columns.Find("CDSENHAFOR"))) columns.Set("CDSENHAFOR", Variant::Null());   // a marker
    };
    // The web password and its digest change only with a typed password; a
    // row that carries no password keeps both even then.
    const WriteAdjust portalPassword = [&](ChangeOp op, ColumnValues& columns) {
        const auto password = CarriedPassword(columns.Find("CDSENHAWEB"));
        if (op == ChangeOp::Modify && (!senhaAlterada || !password)) {
            columns.Drop("CDSENHAWEB");
            return;
        }
        if (password) columns.Set("CDSENHAWEB", hashes.Of(*password));
        else if (!IsBlank(columns.Find("CDSENHAWEB"))) columns.Set("CDSENHAWEB", Variant::Null());   // a marker
        if (senhaAlterada) columns.Set("DSSENHAWEBMD5", senhaWeb.empty() ? Variant(senhaWeb) : hashes.Of(senhaWeb));
    };

    bool sentBefore = false;
    {
        db::Transaction transaction(db_);
        // The key first, which finds a sending applied before (the rare case,
        // so no save pays a look-up for it); a second server applying the
        // same sending at the same time waits here for the first one's
        // transaction, and then finds it recorded.
        if (!sending.empty()) {
            try {
                sendings::Record(db_, sending, supplier, branch);
            } catch (const db::DuplicateKey&) {
                sentBefore = true;
            }
            if (!sentBefore && ++sendingsRecorded_ % 1000 == 1) sendings::ForgetOld(db_);
        }
        if (!sentBefore) {
            if (parameters) ApplyDelta(db_, ParametersTable(), *parameters);
            if (orderData) ApplyDelta(db_, OrderDataTable(), *orderData, keepOrderPassword);
            if (portal) ApplyDelta(db_, PortalTable(), *portal, portalPassword);
            audit::Trail trail(db_, caller_, "SetDadosFornNovo");
            if (orderData) trail.OrderPasswords(*orderData);
            if (portal) trail.PortalChanges(*portal, senhaAlterada);
            faults::At("SetDadosFornNovo", "applied");
            transaction.Commit();
            faults::At("SetDadosFornNovo", "committed");
        }
    }
    // Rolled back, nothing written: the server holds this sending already,
    // which is what the caller needs to know (or the key is another call's).
    if (sentBefore && !sendings::Applied(db_, sending, supplier, branch))
        throw RequestError("O mesmo envio foi recebido duas vezes ao mesmo tempo; tente de novo");
}

Variant DadosFornInternetModule::GetVdLogin(const std::string& login, const std::string& supplier) {
    const std::string folded = FoldedLogin(login);
    return Variant::FromPacket(ReadPacket(db_, SharedLoginTable(), std::string(kSameLogin) + " AND T.CDFORNECED <> ?",
                                          {folded, folded, supplier}, "T.CDFORNECED"));
}

void DadosFornInternetModule::SetSenhaForn(const Variant& fornecedores, const std::string& scrambled,
                                           const std::string& digest) {
    if (!fornecedores.IsPacket()) throw RequestError("Fornecedores (argumento 1) deve ser um pacote de dados");
    CheckRowCount(fornecedores.AsPacket().rows.size(), limits_.maxChangeRows, "Fornecedores (argumento 1)");
    const auto& layout = wire::layouts::Fornecedores();
    const std::vector<plat::Row> rows = AlignPacket(fornecedores.AsPacket(), layout, "Fornecedores (argumento 1)");
    CheckLength(scrambled, 200, "A senha (argumento 2)");
    CheckLength(digest, 32, "O resumo da senha (argumento 3)");
    std::size_t supplierIndex = 0, loginIndex = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i].name == "CDFORNECED") supplierIndex = i;
        if (layout[i].name == "DSLOGINECO") loginIndex = i;
    }
    for (const plat::Row& row : rows)
        if (row[supplierIndex].AsString().empty() || row[loginIndex].AsString().empty())
            throw RequestError("Fornecedores (argumento 1): linha sem CDFORNECED ou DSLOGINECO");

    // The same password for all of them: hashed once, before the transaction.
    PasswordHashes hashes;
    for (const std::string* secret : {&scrambled, &digest})
        if (!secret->empty()) hashes.Add(*secret);
    hashes.HashAll(limits_.maxPasswordsPerCall);
    const auto hashOf = [&hashes](const std::string& secret) { return secret.empty() ? Variant(secret) : hashes.Of(secret); };
    const Variant scrambledHash = hashOf(scrambled), digestHash = hashOf(digest);

    db::Transaction transaction(db_);
    audit::Trail trail(db_, caller_, "SetSenhaForn");
    const std::string updateSql =
        std::string("UPDATE FORNPORTAL AS T SET CDSENHAWEB = ?, DSSENHAWEBMD5 = ? WHERE T.CDFORNECED = ? AND ") + kSameLogin;
    for (const plat::Row& row : rows) {
        db::Statement update = db_.Prepare(updateSql);
        const Variant folded(FoldedLogin(row[loginIndex].AsString()));
        update.BindAll({scrambledHash, digestHash, row[supplierIndex], folded, folded}).Run();
        // A login that is not there was never given the password: the whole
        // call is refused (rolled back), not answered as done.
        if (update.Changes() == 0)
            throw RequestError("Fornecedores (argumento 1): o fornecedor " + row[supplierIndex].AsString() +
                               " não tem o login " + row[loginIndex].AsString() + "; nada foi gravado");
        trail.PasswordSet(row[supplierIndex].AsString(), row[loginIndex].AsString());
    }
    transaction.Commit();
}

}  // namespace appserver

#include "appserver/datamodule.h"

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
        {{"NMOPERGESTOR", "O.NMOPERADOR"}},
        {"NMOPERGESTOR", "CDFORNERELACAF"},
    };
    return map;
}

const TableMap& PortalTable() {
    static const TableMap map{"FORNPORTAL", &wire::layouts::Portal(), "FORNPORTAL T", {}, {}};
    return map;
}

const TableMap& ParametersTable() {
    static const TableMap map{"PARAMGERALECOMMERCE", &wire::layouts::Parametros(), "PARAMGERALECOMMERCE T", {}, {}};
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
    };
    return map;
}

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

}  // namespace

Variant DadosFornInternetModule::GetDados(const std::string& branch, const std::string& supplier) {
    Variant orderData = Variant::Null();
    Variant portal = Variant::Null();
    if (!supplier.empty()) {
        orderData = Variant::FromPacket(ReadPacket(db_, OrderDataTable(), "T.CDFORNECED = ?", {supplier}));
        portal = Variant::FromPacket(ReadPacket(db_, PortalTable(), "T.CDFORNECED = ?", {supplier}, "T.DSLOGINECO"));
    }
    const Variant parameters = Variant::FromPacket(ReadPacket(db_, ParametersTable(), "T.CDFILIAL = ?", {branch}));
    return Variant::Array({orderData, portal, parameters});
}

void DadosFornInternetModule::SetDadosFornNovo(const std::string& /*supplier*/, const std::string& /*branch*/,
                                               const Variant& deltaParametros, const Variant& deltaDados,
                                               const Variant& deltaPortal, const std::string& senhaWeb,
                                               bool senhaAlterada) {
    // Everything is checked before the transaction starts.
    const auto parameters = Aligned(deltaParametros, ParametersTable(), "Parâmetros (argumento 3)");
    const auto orderData = Aligned(deltaDados, OrderDataTable(), "Dados do fornecedor (argumento 4)");
    const auto portal = Aligned(deltaPortal, PortalTable(), "Acesso ao portal (argumento 5)");
    if (senhaAlterada) CheckLength(senhaWeb, 32, "A senha web (argumento 6)");

    // A modified record without a new password keeps the stored one.
    const WriteAdjust keepOrderPassword = [](ChangeOp op, ColumnValues& columns) {
        if (op == ChangeOp::Modify && IsBlank(columns.Find("CDSENHAFOR"))) columns.Drop("CDSENHAFOR");
    };
    // The web password and its digest change only with a typed password; a
    // row that carries no password keeps both even then.
    const WriteAdjust portalPassword = [&](ChangeOp op, ColumnValues& columns) {
        if (op == ChangeOp::Modify && (!senhaAlterada || IsBlank(columns.Find("CDSENHAWEB")))) {
            columns.Drop("CDSENHAWEB");
            return;
        }
        if (senhaAlterada) columns.Set("DSSENHAWEBMD5", Variant(senhaWeb));
    };

    Transaction transaction(db_);
    if (parameters) ApplyDelta(db_, ParametersTable(), *parameters);
    if (orderData) ApplyDelta(db_, OrderDataTable(), *orderData, keepOrderPassword);
    if (portal) ApplyDelta(db_, PortalTable(), *portal, portalPassword);
    transaction.Commit();
}

Variant DadosFornInternetModule::GetVdLogin(const std::string& login, const std::string& supplier) {
    return Variant::FromPacket(ReadPacket(db_, SharedLoginTable(), "lower(T.DSLOGINECO) = lower(?) AND T.CDFORNECED <> ?",
                                          {login, supplier}, "T.CDFORNECED"));
}

void DadosFornInternetModule::SetSenhaForn(const Variant& fornecedores, const std::string& scrambled,
                                           const std::string& digest) {
    if (!fornecedores.IsPacket()) throw RequestError("Fornecedores (argumento 1) deve ser um pacote de dados");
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

    Transaction transaction(db_);
    for (const plat::Row& row : rows)
        db_.Prepare("UPDATE FORNPORTAL SET CDSENHAWEB = ?, DSSENHAWEBMD5 = ? "
                    "WHERE CDFORNECED = ? AND lower(DSLOGINECO) = lower(?)")
            .BindAll({Variant(scrambled), Variant(digest), row[supplierIndex], row[loginIndex]})
            .Run();
    transaction.Commit();
}

}  // namespace appserver

// The screen's side of the application-server exchange: the load, the
// confirm and cancel commands, and the send of every pending change.
#include <exception>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/showavi.h"

using namespace plat;

namespace {

// The value sent for one dataset: its delta, or Null when nothing is pending.
Variant ChangeSet(const TClientDataSet& ds) { return ds.ChangeCount() < 1 ? Variant::Null() : ds.Delta(); }

// Payload element i of GetDados: Null (or missing) means "no data".
Variant Element(const Variant& payload, size_t i) {
    if (!payload.IsArray()) throw Exception("Resposta inválida do servidor de aplicação para GetDados");
    const auto& items = payload.AsArray();
    return i < items.size() ? items[i] : Variant::Null();
}

}  // namespace

std::string TfrmDadosFornInternetNovo::CentralBranchCode() const { return qryCentralDeCompras->FieldText("CDFILIAL"); }

std::string TfrmDadosFornInternetNovo::SupplierCode() const { return qryPesqFornecedor->FieldText("CDFORNECED"); }

Variant TfrmDadosFornInternetNovo::CallServer(const std::string& method, const std::vector<Variant>& args,
                                              const std::string& busyKey) {
    try {
        Showavi::ActiveShowAvi(Application().MainForm, 6, msgPadrao->Msg(busyKey));
        Variant payload = Consiste::CheckResultServ(netDadosFornInternet->Call(method, args), true, 0);
        Showavi::DeactiveShowAvi();
        return payload;
    } catch (...) {
        Showavi::DeactiveShowAvi();
        throw;
    }
}

void TfrmDadosFornInternetNovo::sbtVerificarClick(TComponent&) {
    std::exception_ptr error;
    try {
        Showavi::ActiveShowAvi(Application().MainForm, 6, msgPadrao->Msg("Recebendo"));
        Variant payload = Variant::Array({Variant(), Variant(), Variant()});
        payload = Consiste::CheckResultServ(
            netDadosFornInternet->Call("GetDados", {Variant(CentralBranchCode()), Variant(SupplierCode())}), true, 0);

        const Variant dados = Element(payload, 0);
        if (!dados.IsNullOrUnassigned()) {
            cdsDadosFornInternet.SetData(dados);
            edtOpGestor->SetText(cdsDadosFornInternet.FieldByName("NMOPERGESTOR").AsString());
        } else {
            cdsDadosFornInternet.SetData(Variant::Null());
        }
        const Variant portal = Element(payload, 1);
        cdsPortal.SetData(portal.IsNullOrUnassigned() ? Variant::Null() : portal);
        const Variant parametros = Element(payload, 2);
        cdsParametros.SetData(parametros.IsNullOrUnassigned() ? Variant::Null() : parametros);
        Showavi::DeactiveShowAvi();
    } catch (...) {
        Showavi::DeactiveShowAvi();
        error = std::current_exception();
    }

    try {
        // The snapshot that new logins are checked against.
        if (!cdsPortal.IsEmpty())
            cdsAuxPortal.SetData(cdsPortal.Data());
        else if (!cdsAuxPortal.IsEmpty())
            cdsAuxPortal.EmptyDataSet();

        if (!cdsPortal.IsEmpty() || !cdsDadosFornInternet.IsEmpty()) {
            pgcDadosForn->SetEnabled(true);
            tshPortal->SetEnabled(
                Consiste::EmptyString(cdsDadosFornInternet.FieldByName("CDFORNERELACAF").AsString()));
        }

        if (!cdsParametros.Active()) cdsParametros.CreateDataSet();
        if (cdsDadosFornInternet.Active() && !cdsPortal.Active()) cdsPortal.CreateDataSet();

        boSenhaAlterada = false;
        HabilitaBotoes();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
}

void TfrmDadosFornInternetNovo::sbtConfirmarClick(TComponent& sender) {
    TfrmPadraoSimples::sbtConfirmarClick(sender);
    // Each post sends and reloads before the next dataset is looked at.
    for (TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal}) {
        if (!ds->Editing()) continue;
        ds->Post();
        MessageDlg(msgPadrao->Msg("INF_GRAV"), TMsgDlgType::mtInformation, mbOK, 0);
    }
}

void TfrmDadosFornInternetNovo::sbtCancelarClick(TComponent& sender) {
    TfrmPadraoSimples::sbtCancelarClick(sender);
    for (TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal}) {
        if (ds->State() != TDataSetState::dsBrowse) ds->Cancel();
    }
    sbtVerificarClick(*sbtVerificar);
}

void TfrmDadosFornInternetNovo::Concluir() {
    // Every send carries all three change sets, whichever dataset triggered it.
    const std::vector<Variant> args = {
        Variant(SupplierCode()),         Variant(CentralBranchCode()), ChangeSet(cdsParametros),
        ChangeSet(cdsDadosFornInternet), ChangeSet(cdsPortal),         Variant(stSenhaWeb),
        Variant(boSenhaAlterada),
    };
    CallServer("SetDadosFornNovo", args, "SetAtualiza");
    sbtVerificarClick(*sbtVerificar);
}

void TfrmDadosFornInternetNovo::cdsParametrosAfterPost(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsParametrosAfterDelete(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsDadosFornInternetAfterPost(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsPortalAfterPost(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsPortalAfterDelete(TDataSet&) { Concluir(); }

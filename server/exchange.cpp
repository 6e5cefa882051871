// The screen's side of the application-server exchange: the load, the
// confirm and cancel commands, and the send of every pending change.
#include <exception>

#include "platform/exceptions.h"
#include "platform/host.h"
#include "screen/Cli_sup09401.h"
#include "screen/scoped.h"
#include "shell/consiste.h"
#include "shell/showavi.h"
#include "wire/client.h"

using namespace plat;

namespace {

constexpr int kBusyKind = 6;

// The value sent for one dataset: its delta, or Null when nothing is pending.
Variant ChangeSet(const TClientDataSet& ds) { return ds.ChangeCount() < 1 ? Variant::Null() : ds.Delta(); }

// Payload element i of GetDados: Null (or missing) means "no data".
Variant Element(const Variant& payload, size_t i) {
    const auto& items = payload.AsArray();
    return i < items.size() ? items[i] : Variant::Null();
}

bool PayloadFits(const Variant& payload, TfrmDadosFornInternetNovo::Payload expected) {
    using P = TfrmDadosFornInternetNovo::Payload;
    switch (expected) {
        case P::Nothing: return payload.IsNullOrUnassigned();
        case P::PacketOrNothing: return payload.IsNullOrUnassigned() || payload.IsPacket();
        case P::Array: return payload.IsArray();
    }
    return false;
}

// Every value of the column, old and new, in the change set (Null: no
// changes) equals the expected code.
bool ChangesCarry(const Variant& changeSet, const char* column, const std::string& expected) {
    if (!changeSet.IsDelta()) return true;
    const DeltaPacket& packet = changeSet.AsDelta();
    const int index = packet.FieldIndex(column);
    if (index < 0) return true;
    const auto carries = [&](const Row& row) {
        return row.empty() || row[static_cast<size_t>(index)].AsString() == expected;
    };
    for (const Change& change : packet.changes)
        if (!carries(change.oldValues) || !carries(change.newValues)) return false;
    return true;
}

}  // namespace

void TfrmDadosFornInternetNovo::CallServer(const std::string& method, const std::vector<Variant>& args,
                                           const std::string& busyKey, Payload expected,
                                           const std::function<void(const Variant& payload)>& use,
                                           const std::string& sending) {
    Showavi::Busy busy(Application().MainForm, kBusyKind, msgPadrao->Msg(busyKey));
    const Variant payload = Consiste::CheckResultServ(netDadosFornInternet->Call(method, args, sending), true, 0);
    // A reply that says ok but carries something else is no success: what
    // the server did cannot be told from it.
    if (!PayloadFits(payload, expected))
        throw Exception("Resposta inválida do servidor de aplicação para " + method);
    if (use) use(payload);
}

void TfrmDadosFornInternetNovo::sbtVerificarClick(TComponent&) {
    std::exception_ptr error;
    try {
        const std::vector<Variant> args = {Variant(CentralBranchCode()), Variant(SupplierCode())};
        CallServer("GetDados", args, "Recebendo", Payload::Array, [this](const Variant& payload) {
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
        });
    } catch (...) {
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

bool TfrmDadosFornInternetNovo::PendingWork() const {
    for (const TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal})
        if (ds->Editing() || ds->ChangeCount() > 0) return true;
    return false;
}

void TfrmDadosFornInternetNovo::sbtConfirmarClick(TComponent& sender) {
    TfrmPadraoSimples::sbtConfirmarClick(sender);
    if (!PendingWork()) return;
    // Every record in edit or insert is posted, in the fixed order, each with
    // its validation; a refusal stops before anything is sent, and what was
    // posted stays in its change log. Then all of it goes in one send.
    {
        ScopedAssign<bool> deferred(sendDeferred_, true);
        for (TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal})
            if (ds->Editing()) ds->Post();
    }
    Concluir();
    MessageDlg(msgPadrao->Msg("INF_GRAV"), TMsgDlgType::mtInformation, mbOK, 0);
}

void TfrmDadosFornInternetNovo::DropPendingEdits() {
    for (TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal}) {
        if (ds->State() != TDataSetState::dsBrowse) ds->Cancel();
    }
}

void TfrmDadosFornInternetNovo::sbtCancelarClick(TComponent& sender) {
    TfrmPadraoSimples::sbtCancelarClick(sender);
    DropPendingEdits();
    sbtVerificarClick(*sbtVerificar);
}

bool TfrmDadosFornInternetNovo::SettlePendingWork(bool closing) {
    if (!PendingWork()) return true;
    const int answer = MessageDlg(msgPadrao->Msg("Alt_Pendentes"), TMsgDlgType::mtConfirmation,
                                  mbYes | mbNo | mbCancel, 0);
    if (answer == mrYes) {
        sbtConfirmarClick(*sbtConfirmar);
        return true;
    }
    if (answer != mrNo) return false;
    DropPendingEdits();
    // Posted changes that were never accepted give way to what the server holds.
    if (!closing && PendingWork()) sbtVerificarClick(*sbtVerificar);
    return true;
}

void TfrmDadosFornInternetNovo::CheckChangesBelongTo(const std::vector<Variant>& args) const {
    const std::string& supplier = args[0].AsString();
    const std::string& branch = args[1].AsString();
    if (ChangesCarry(args[2], "CDFILIAL", branch) && ChangesCarry(args[3], "CDFORNECED", supplier) &&
        ChangesCarry(args[4], "CDFORNECED", supplier))
        return;
    throw Exception(msgPadrao->Msg("Forn_Divergente"));
}

void TfrmDadosFornInternetNovo::Concluir() {
    if (sendDeferred_) return;
    // Every send carries all three change sets, whichever dataset triggered it.
    const std::vector<Variant> args = {
        Variant(SupplierCode()), Variant(CentralBranchCode()), ChangeSet(cdsParametros),
        ChangeSet(cdsDadosFornInternet), ChangeSet(cdsPortal), Variant(stSenhaWeb), Variant(boSenhaAlterada),
    };
    CheckChangesBelongTo(args);
    CallServer("SetDadosFornNovo", args, "SetAtualiza", Payload::Nothing, {}, SendingKeyFor(args));
    unaccepted_.reset();
    // The server holds these changes now: they leave the change logs at once,
    // so that a reload that fails cannot have them sent a second time.
    for (TClientDataSet* ds : {&cdsParametros, &cdsDadosFornInternet, &cdsPortal}) ds->MergeChangeLog();
    sbtVerificarClick(*sbtVerificar);
}

const std::string& TfrmDadosFornInternetNovo::SendingKeyFor(const std::vector<Variant>& args) {
    // Whatever changed since (a further post, another supplier, a password)
    // makes another sending, which must not pass for the earlier one.
    if (!unaccepted_ || unaccepted_->args != args) unaccepted_ = Sending{args, wire::NewSendingKey()};
    return unaccepted_->key;
}

void TfrmDadosFornInternetNovo::cdsParametrosAfterPost(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsParametrosAfterDelete(TDataSet&) { Concluir(); }
void TfrmDadosFornInternetNovo::cdsDadosFornInternetAfterPost(TDataSet&) {
    senhaFor_.Forget();
    Concluir();
}
void TfrmDadosFornInternetNovo::cdsPortalAfterPost(TDataSet&) {
    senhaWeb_.Forget();
    Concluir();
}
void TfrmDadosFornInternetNovo::cdsPortalAfterDelete(TDataSet&) { Concluir(); }

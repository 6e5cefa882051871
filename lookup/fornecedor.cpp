// Identifying the supplier by its inscription number.
#include "platform/exceptions.h"
#include "platform/mask.h"
#include "screen/Cli_sup09401.h"
#include "screen/refocus.h"
#include "shell/consiste.h"
#include "shell/showavi.h"

using namespace plat;

namespace {

bool KnownType(const std::string& type) { return type == "J" || type == "F" || type == "O" || type == "I"; }

}  // namespace

// The old supplier is dropped before anything can fail, and supplier_ is set again only once the
// query has found a row and the name is shown. An empty number with required false therefore ends
// quietly with no supplier; with required true it is reported as missing.
void TfrmDadosFornInternetNovo::Vd_NrInsJurForn(bool required) {
    qryPesqFornecedor->Close();
    supplier_.reset();
    std::string text = medTipoMask->Text();
    const bool empty = Consiste::EmptyString(text);
    try {
        if (required && empty) Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Infor"), true);
        // The mask is chosen from the text read earlier, and the query then takes the control's
        // text as it reads under that mask.
        medTipoMask->SetEditMask(Consiste::PictPess(Consiste::Ajusta_Inscricao(text)));
        if (!empty) {
            qryPesqFornecedor->Close();
            qryPesqFornecedor->ParamByName("P_NRINSJURFORN").SetAsString(medTipoMask->Text());
            // Anything but 'T' here limits the statement to the one inscription; 'T' would return
            // every supplier.
            qryPesqFornecedor->ParamByName("P_TNRINSJURFORN").SetAsString(" ");
            qryPesqFornecedor->Open();
            if (qryPesqFornecedor->IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Cadas"), true);
            IdentifiedSupplier found{qryPesqFornecedor->FieldText("CDFORNECED"),
                                     qryPesqFornecedor->FieldText("NRINSJURFORN"),
                                     qryPesqFornecedor->FieldText("NMFANTFORN")};
            edtNmFantForn->SetText(found.fantasyName);
            supplier_ = std::move(found);
        }
    } catch (...) {
        RefocusQuietly(*medTipoMask);
        throw;
    }
}

void TfrmDadosFornInternetNovo::medTipoMaskEnter(TComponent&) {
    // Entering empties the supplier's datasets, so pending work is settled
    // first, with the focus back where the operator was; once settled the
    // field is entered afresh.
    if (PendingWork()) {
        TForm* form = medTipoMask->ParentForm();
        form->RevertFocus();
        // Abort leaves before the datasets are emptied, so unsettled work stays on the screen.
        if (!SettlePendingWork(false)) Abort();
        if (medTipoMask->CanFocus()) medTipoMask->SetFocus();
        return;
    }
    if (cdsDadosFornInternet.Active()) cdsDadosFornInternet.EmptyDataSet();
    if (cdsPortal.Active()) cdsPortal.EmptyDataSet();
    // The field is typed without a mask, up to 20 characters; Vd_NrInsJurForn picks the mask when
    // the field is left.
    medTipoMask->SetEditMask("");
    medTipoMask->MaxLength = 20;
    edtOpGestor->SetText("");
    edtNmFantForn->SetText("");
    pgcDadosForn->SetActivePage(tshPedCol);
    // The disabled pages also serve as a sign that no supplier is loaded: medTipoMaskExit and
    // btnFornecedorAfterPesq test them before moving the focus.
    pgcDadosForn->SetEnabled(false);
    HabilitaBotoes();
}

void TfrmDadosFornInternetNovo::medTipoMaskKeyPress(TComponent&, char32_t& key) {
    // Only the plain letters a to z are raised: 'c' is 99, less 97 plus 65 gives 67, 'C'. Accented
    // letters pass unchanged.
    if (key >= U'a' && key <= U'z') key = key - U'a' + U'A';
}

void TfrmDadosFornInternetNovo::medTipoMaskChange(TComponent&) {
    pgcDadosForn->SetActivePage(tshPedCol);
    edtNmFantForn->SetText("");
}

// An empty number is accepted here, so the operator can leave the field without naming a supplier.
// An error in the identification skips the verification and the button update.
void TfrmDadosFornInternetNovo::medTipoMaskExit(TComponent&) {
    Vd_NrInsJurForn(false);
    sbtVerificarClick(*sbtVerificar);
    if (pgcDadosForn->Enabled()) ckbFornecedor->SetFocus();
    HabilitaBotoes();
}

void TfrmDadosFornInternetNovo::btnFornecedorBeforePesq(TComponent&, bool&) {
    try {
        qryPesqFornecedor->Close();
        qryPesqFornecedor->ParamByName("P_NRINSJURFORN").SetAsString(" ");
        // 'T' opens the query over the whole table for the list. supplier_ is not touched, so
        // browsing does not change the supplier in force.
        qryPesqFornecedor->ParamByName("P_TNRINSJURFORN").SetAsString("T");
        qryPesqFornecedor->Open();
    } catch (...) {
        Showavi::DeactiveShowAvi();
        throw;
    }
}

void TfrmDadosFornInternetNovo::btnFornecedorAfterPesq(TComponent&) {
    // Both texts are copied out first, because leaving the field later runs Vd_NrInsJurForn, which
    // closes this query.
    const std::string inscricao = qryPesqFornecedor->FieldText("NRINSJURFORN");
    const std::string fantasia = qryPesqFornecedor->FieldText("NMFANTFORN");
    // With a supplier loaded and the focus elsewhere, the pick does what
    // entering the field, typing the number and leaving it would do, so
    // that no supplier's name is ever shown over another one's data.
    const bool elsewhere = pgcDadosForn->Enabled() && !medTipoMask->Focused();
    if (elsewhere) {
        medTipoMask->SetFocus();   // pending work is settled here; Cancelar ends the pick
        // Without the focus the pick ends here, before the number or the name has been changed.
        if (!medTipoMask->Focused()) return;
    }
    medTipoMask->SetEditMask("");
    medTipoMask->SetText(inscricao);
    // Set after the number, since medTipoMaskChange clears the name.
    edtNmFantForn->SetText(fantasia);
    if (elsewhere)
        LeaveInscription();
    else if (pgcDadosForn->Enabled())
        ckbFornecedor->SetFocus();
}

// Moving on to the next control makes the field's exit handler identify the picked supplier.
void TfrmDadosFornInternetNovo::LeaveInscription() {
    if (TForm* form = medTipoMask->ParentForm()) form->SelectNext(medTipoMask);
}

void TfrmDadosFornInternetNovo::qryPesqFornecedorNRINSJURFORNGetText(TField& sender, std::string& text, bool) {
    const std::string type = sender.DataSet().FieldByName("IDTPIJURFORN").AsString();
    text = KnownType(type) ? FormatMaskText(Consiste::PictPess(type), sender.AsString()) : std::string();
}

void TfrmDadosFornInternetNovo::qryPesqFornecedorIDTPIJURFORNGetText(TField& sender, std::string& text, bool) {
    const std::string type = sender.AsString();
    if (type == "J") text = msgPadrao->Msg("tpCGC");
    else if (type == "F") text = msgPadrao->Msg("tpCPF");
    else if (type == "O") text = msgPadrao->Msg("tpOutros");
    else if (type == "I") text = msgPadrao->Msg("tpInscJur");
    else text.clear();
}

// Editing identifies the supplier again from the field and, unlike leaving the field, does not
// accept an empty number.
void TfrmDadosFornInternetNovo::cdsDadosFornInternetBeforeEdit(TDataSet&) { Vd_NrInsJurForn(true); }
void TfrmDadosFornInternetNovo::cdsDadosFornInternetBeforeInsert(TDataSet&) { Vd_NrInsJurForn(true); }

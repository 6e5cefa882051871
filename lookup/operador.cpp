// The manager operator: checked by code against the local operator table
// or picked from a list.
#include "screen/Cli_sup09401.h"
#include "screen/refocus.h"
#include "shell/consiste.h"
#include "shell/showavi.h"

using namespace plat;

// Works only while the dataset is being edited, because it writes to the record. The adjusted code
// goes into the field first and is then read back from dbeOpGestor for the lookup. An empty code
// is stored and ends there, without a lookup or an error.
void TfrmDadosFornInternetNovo::Vd_Operador() {
    if (!cdsDadosFornInternet.Editing()) return;
    cdsDadosFornInternet.FieldByName("CDOPERGESTOR").SetAsString(Consiste::Ajusta(dbeOpGestor->Text(), 12));
    const std::string code = dbeOpGestor->Text();
    if (Consiste::EmptyString(code)) return;
    try {
        qryPesqOperador->Close();
        qryPesqOperador->ParamByName("P_CDOPERADOR").SetAsString(code);
        qryPesqOperador->ParamByName("P_TCDOPERADOR").SetAsString("");
        qryPesqOperador->Open();
        if (qryPesqOperador->IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Op_cad"), true);
        edtOpGestor->SetText(qryPesqOperador->FieldText("NMOPERADOR"));
    } catch (...) {
        RefocusQuietly(*dbeOpGestor);
        throw;
    }
}

// A changed code no longer matches the name shown, so the name is cleared until a lookup or a pick
// fills it again.
void TfrmDadosFornInternetNovo::dbeOpGestorChange(TComponent&) { edtOpGestor->SetText(""); }

void TfrmDadosFornInternetNovo::dbeOpGestorExit(TComponent&) { Vd_Operador(); }

void TfrmDadosFornInternetNovo::btnOpGestorBeforePesq(TComponent&, bool&) {
    try {
        qryPesqOperador->Close();
        qryPesqOperador->ParamByName("P_CDOPERADOR").SetAsString(" ");
        qryPesqOperador->ParamByName("P_TCDOPERADOR").SetAsString("T");
        qryPesqOperador->Open();
    } catch (...) {
        Showavi::DeactiveShowAvi();
        throw;
    }
}

void TfrmDadosFornInternetNovo::btnOpGestorAfterPesq(TComponent&) {
    // An edit or insert already under way is kept; only a browsing dataset is put into edit mode,
    // which first runs the supplier check in cdsDadosFornInternetBeforeEdit.
    if (cdsDadosFornInternet.State() == TDataSetState::dsBrowse) cdsDadosFornInternet.Edit();
    cdsDadosFornInternet.FieldByName("CDOPERGESTOR").SetText(qryPesqOperador->FieldText("CDOPERADOR"));
    // Written after the code, because dbeOpGestorChange clears the name.
    edtOpGestor->SetText(qryPesqOperador->FieldText("NMOPERADOR"));
}

// The toolbar's insert, edit, delete and find commands act on the
// parameters record while the focus is in the parameters panel, and
// otherwise on the record of the active tab.
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/procurar.h"

using namespace plat;

void TfrmDadosFornInternetNovo::sbtIncluirClick(TComponent&) {
    if (ParametersFocus()) {
        if (!cdsParametros.Active()) cdsParametros.CreateDataSet();
        if (cdsParametros.IsEmpty()) cdsParametros.Insert();
        return;
    }
    if (pgcDadosForn->Enabled()) {
        cdsPortal.Insert();
        return;
    }
    medTipoMask->SetFocus();
    Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Infor"), true);
}

void TfrmDadosFornInternetNovo::sbtAlterarClick(TComponent&) {
    if (ParametersFocus()) {
        cdsParametros.Edit();
    } else if (pgcDadosForn->ActivePage() == tshPedCol) {
        cdsDadosFornInternet.Edit();
    } else {
        cdsPortal.Edit();
        cdsPortal.FieldByName("CDSENHAWEB").FocusControl();
    }
}

void TfrmDadosFornInternetNovo::sbtExcluirClick(TComponent&) {
    auto confirmed = [this] { return msgBase->ShowMsg("Excl", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) == mrYes; };
    if (ParametersFocus()) {
        if (!cdsParametros.IsEmpty() && confirmed()) cdsParametros.Delete();
        return;
    }
    if (!pgcDadosForn->Enabled()) return;
    if (pgcDadosForn->ActivePage() == tshPedCol) {
        Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Exclui"), true);
        return;
    }
    if (!cdsPortal.IsEmpty() && confirmed()) cdsPortal.Delete();
}

void TfrmDadosFornInternetNovo::sbtProcurarClick(TComponent& sender) {
    TfrmPadraoSimples::sbtProcurarClick(sender);
    if (pgcDadosForn->ActivePage() == tshPortal && dtsPortal.DataSet() && dtsPortal.DataSet()->Active())
        Procurar::Procura(*dtsPortal.DataSet());
}

// Leaving either panel confirms what is being edited and reads everything again.
void TfrmDadosFornInternetNovo::panParametrosExit(TComponent&) {
    sbtConfirmarClick(*sbtConfirmar);
    sbtVerificarClick(*sbtVerificar);
}

void TfrmDadosFornInternetNovo::panFornecedorExit(TComponent&) {
    sbtConfirmarClick(*sbtConfirmar);
    sbtVerificarClick(*sbtVerificar);
}

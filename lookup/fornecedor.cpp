// Identifying the supplier by its inscription number.
#include "platform/mask.h"
#include "screen/Cli_sup09401.h"
#include "screen/refocus.h"
#include "shell/consiste.h"
#include "shell/showavi.h"

using namespace plat;

namespace {

bool KnownType(const std::string& type) { return type == "J" || type == "F" || type == "O" || type == "I"; }

}  // namespace

void TfrmDadosFornInternetNovo::Vd_NrInsJurForn(bool required) {
    qryPesqFornecedor->Close();
    std::string text = medTipoMask->Text();
    const bool empty = Consiste::EmptyString(text);
    try {
        if (required && empty) Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Infor"), true);
        medTipoMask->SetEditMask(Consiste::PictPess(Consiste::Ajusta_Inscricao(text)));
        if (!empty) {
            qryPesqFornecedor->Close();
            qryPesqFornecedor->ParamByName("P_NRINSJURFORN").SetAsString(medTipoMask->Text());
            qryPesqFornecedor->ParamByName("P_TNRINSJURFORN").SetAsString(" ");
            qryPesqFornecedor->Open();
            if (qryPesqFornecedor->IsEmpty()) Consiste::MensErro(msgPadrao->Msg("Forn_Nao_Cadas"), true);
            edtNmFantForn->SetText(qryPesqFornecedor->FieldText("NMFANTFORN"));
        }
    } catch (...) {
        RefocusQuietly(*medTipoMask);
        throw;
    }
}

void TfrmDadosFornInternetNovo::medTipoMaskEnter(TComponent&) {
    if (cdsDadosFornInternet.Active()) cdsDadosFornInternet.EmptyDataSet();
    if (cdsPortal.Active()) cdsPortal.EmptyDataSet();
    medTipoMask->SetEditMask("");
    medTipoMask->MaxLength = 20;
    edtOpGestor->SetText("");
    edtNmFantForn->SetText("");
    pgcDadosForn->SetActivePage(tshPedCol);
    pgcDadosForn->SetEnabled(false);
    HabilitaBotoes();
}

void TfrmDadosFornInternetNovo::medTipoMaskKeyPress(TComponent&, char32_t& key) {
    if (key >= U'a' && key <= U'z') key = key - U'a' + U'A';
}

void TfrmDadosFornInternetNovo::medTipoMaskChange(TComponent&) {
    pgcDadosForn->SetActivePage(tshPedCol);
    edtNmFantForn->SetText("");
}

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
        qryPesqFornecedor->ParamByName("P_TNRINSJURFORN").SetAsString("T");
        qryPesqFornecedor->Open();
    } catch (...) {
        Showavi::DeactiveShowAvi();
        throw;
    }
}

void TfrmDadosFornInternetNovo::btnFornecedorAfterPesq(TComponent&) {
    const std::string inscricao = qryPesqFornecedor->FieldText("NRINSJURFORN");
    const std::string fantasia = qryPesqFornecedor->FieldText("NMFANTFORN");
    medTipoMask->SetEditMask("");
    medTipoMask->SetText(inscricao);
    edtNmFantForn->SetText(fantasia);
    if (pgcDadosForn->Enabled()) ckbFornecedor->SetFocus();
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

void TfrmDadosFornInternetNovo::cdsDadosFornInternetBeforeEdit(TDataSet&) { Vd_NrInsJurForn(true); }
void TfrmDadosFornInternetNovo::cdsDadosFornInternetBeforeInsert(TDataSet&) { Vd_NrInsJurForn(true); }

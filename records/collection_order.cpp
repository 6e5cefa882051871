// The supplier's collection-order record ("Pedido de Coleta"): key filters of
// the percentage and telephone edits, the range check on leaving a
// percentage edit, and the validation and completion before a post.
#include "platform/format.h"
#include "platform/host.h"
#include "platform/text.h"
#include "records/record_checks.h"
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/criptografa.h"

using plat::TComponent;
using plat::TDataSet;
using plat::TField;

namespace {

// -1.0 is what a percentage field holds when no limit was given.
constexpr double kNotGiven = -1.0;

bool PercentKeyPasses(char32_t key) {
    return (key >= U'0' && key <= U'9') || key == 8 || key == 9 || key == 13 || (key >= 37 && key <= 40) ||
           key == U',';
}

}  // namespace

void TfrmDadosFornInternetNovo::debMaxAcrescKeyPress(TComponent& sender, char32_t& key) {
    if (!cdsDadosFornInternet.Editing()) return;
    if (!PercentKeyPasses(key)) {
        key = 0;
        return;
    }
    // Keeps out, by the silent abort, a key that would give more than 3
    // integer or 2 decimal digits.
    auto& edit = dynamic_cast<plat::TEdit&>(sender);
    Consiste::MaxNumber(edit.Text(), 3, 2, plat::text::FromChar(key), edit.SelStart(), edit.SelLength());
}

void TfrmDadosFornInternetNovo::debMaxAcrescExit(TComponent& sender) {
    if (!cdsDadosFornInternet.Editing()) return;
    auto& edit = dynamic_cast<plat::TEdit&>(sender);
    const std::string text = edit.Text();
    if (Consiste::EmptyString(text)) return;
    try {
        const double value = plat::StrToFloat(text);
        if (value < 0.0 || value > 100.0) Consiste::MensErro(msgPadrao->Msg("Valor_In"), true);
    } catch (...) {
        pgcDadosForn->SetActivePage(tshPedCol);
        records::FocusBack(edit);
        throw;
    }
}

void TfrmDadosFornInternetNovo::dbeTelefoneKeyPress(TComponent&, char32_t& key) {
    if (key == U'-') key = 0;
}

void TfrmDadosFornInternetNovo::cdsDadosFornInternetAfterEdit(TDataSet&) {
    // A stored password is never shown again: it must be typed anew to change.
    senhaFor_.Forget();
    cdsDadosFornInternet.FieldByName("CDSENHAFOR").Clear();
}

void TfrmDadosFornInternetNovo::cdsDadosFornInternetPercentGetText(TField& sender, std::string& text, bool) {
    if (sender.IsNull() || sender.AsFloat() != kNotGiven) {
        text = sender.AsString();
        return;
    }
    // -1.0 shows as an empty edit. But when the operator has just typed a
    // text worth -1 into the field's edit (written into the field as the
    // edit is left or the record posted), the edit keeps showing it, so that
    // the range checks, which read the edit, refuse it instead of taking it
    // for a limit not given.
    text.clear();
    if (!sender.DataSet().Editing()) return;
    for (plat::TDBEdit* edit : {dbeVarPrec, debMaxAcresc}) {
        double typed = 0.0;
        if (edit->Field() == &sender && plat::TryStrToFloat(edit->Text(), typed) && typed == kNotGiven)
            text = edit->Text();
    }
}

namespace {

// The percentage in the edit into its field: empty gives -1.0; otherwise a
// number from 0 to 100. A refusal or a text that is no number brings the
// collection-order tab forward with the focus in that edit.
void StorePercent(TfrmDadosFornInternetNovo& screen, plat::TDBEdit& edit, TField& field) {
    const std::string text = edit.Text();
    if (Consiste::EmptyString(text)) {
        field.SetAsFloat(kNotGiven);
        return;
    }
    try {
        const double value = plat::StrToFloat(text);
        if (value < 0.0 || value > 100.0) Consiste::MensErro(screen.msgPadrao->Msg("Valor_In"), true);
        field.SetAsFloat(value);
    } catch (...) {
        screen.pgcDadosForn->SetActivePage(screen.tshPedCol);
        records::FocusBack(edit);
        throw;
    }
}

}  // namespace

void TfrmDadosFornInternetNovo::cdsDadosFornInternetBeforePost(TDataSet&) {
    // Without an inscription there is no supplier to check against.
    if (Consiste::EmptyString(medTipoMask->Text())) return;
    if (medTipoMask->Focused()) Vd_NrInsJurForn(true);
    if (!Consiste::EmptyString(dbeOpGestor->Text())) Vd_Operador();

    StorePercent(*this, *dbeVarPrec, cdsDadosFornInternet.FieldByName("VRPERVARDESCPREC"));
    StorePercent(*this, *debMaxAcresc, cdsDadosFornInternet.FieldByName("VRPERVARPREC"));
    cdsDadosFornInternet.FieldByName("CDFORNECED").SetAsString(SupplierCode());

    // The password is scrambled exactly once: when an earlier attempt was
    // refused after scrambling it, the password as typed is scrambled again.
    TField& senha = cdsDadosFornInternet.FieldByName("CDSENHAFOR");
    if (!senha.AsString().empty()) {
        const std::string typed = senhaFor_.Typed(senha.AsString());
        if (!PasswordFitsCodePage(typed)) {
            records::FocusBack(*dbeSenha);
            Consiste::MensErro(msgPadrao->Msg("Senha_Inv"), true);
        }
        senha.SetAsString(Criptografa::CriptoPlus(typed));
    }

    records::CheckLinkAndDescription(*this);
}

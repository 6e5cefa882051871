// The supplier's portal logins ("Acesso ao Portal"): flag and password texts,
// the grid's key rules, and the validation before a portal record is posted,
// which also digests, scrambles and propagates a typed password.
#include "platform/exceptions.h"
#include "platform/text.h"
#include "screen/Cli_sup09401.h"
#include "secrets/registry.h"
#include "shell/consiste.h"
#include "shell/criptografa.h"

using plat::TComponent;
using plat::TDataSet;
using plat::TField;

namespace {

// What the password column shows, whatever is stored.
const std::string kMaskedPassword = "********";

// Moves to the snapshot row of this supplier and login (letter case
// ignored); false when there is none.
bool LocateSnapshotRow(plat::TClientDataSet& snapshot, const std::string& supplier, const std::string& login) {
    if (!snapshot.Active()) return false;
    // One search through the rows where they are: a supplier may have a
    // thousand logins, and a post looks twice.
    if (snapshot.Locate("CDFORNECED;DSLOGINECO", plat::Variant::Array({plat::Variant(supplier), plat::Variant(login)}),
                        plat::loCaseInsensitive))
        return true;
    snapshot.Last();   // where a walk through every row would have left it
    return false;
}

// Focuses the field's cell, then shows the catalogue text and aborts the
// post. A focus that cannot be given does not hide the refusal.
[[noreturn]] void RejectOn(TField& field, const std::string& text) {
    try {
        field.FocusControl();
    } catch (const plat::Exception&) {
    }
    Consiste::MensErro(text, true);
    plat::Abort();  // MensErro with the flag set does not return
}

}  // namespace

void TfrmDadosFornInternetNovo::FlagGetText(TField& sender, std::string& text) {
    const std::string value = sender.AsString();
    if (value == "S")
        text = msgPadrao->Msg("sim");
    else if (value == "N")
        text = msgPadrao->Msg("nao");
    else
        text.clear();
}

void TfrmDadosFornInternetNovo::FlagSetText(TField& sender, const std::string& text) {
    // Exact comparisons: "sim", "SIM" or an empty cell keep the stored value.
    if (text == msgPadrao->Msg("sim") || text == "S" || text == "s") sender.SetAsString("S");
    if (text == msgPadrao->Msg("nao") || text == "N" || text == "n") sender.SetAsString("N");
}

void TfrmDadosFornInternetNovo::cdsPortalIDACESSOCOTGetText(TField& sender, std::string& text, bool) {
    FlagGetText(sender, text);
}
void TfrmDadosFornInternetNovo::cdsPortalIDACESSOAFGetText(TField& sender, std::string& text, bool) {
    FlagGetText(sender, text);
}
void TfrmDadosFornInternetNovo::cdsPortalIDACESSOCRGetText(TField& sender, std::string& text, bool) {
    FlagGetText(sender, text);
}
void TfrmDadosFornInternetNovo::cdsPortalIDACESSOCOTSetText(TField& sender, const std::string& text) {
    FlagSetText(sender, text);
}
void TfrmDadosFornInternetNovo::cdsPortalIDACESSOAFSetText(TField& sender, const std::string& text) {
    FlagSetText(sender, text);
}
void TfrmDadosFornInternetNovo::cdsPortalIDACESSOCRSetText(TField& sender, const std::string& text) {
    FlagSetText(sender, text);
}

void TfrmDadosFornInternetNovo::cdsPortalCDSENHAWEBGetText(TField&, std::string& text, bool) {
    text = kMaskedPassword;
}

void TfrmDadosFornInternetNovo::dbgPortalKeyPress(TComponent&, char32_t& key) {
    const TField* selected = dbgPortal->SelectedField();
    const std::string field = selected ? selected->FieldName() : std::string();
    // A login is typed only into a record being inserted.
    if (field == "DSLOGINECO" && cdsPortal.State() != plat::TDataSetState::dsInsert) {
        key = 0;
        return;
    }
    if (field == "CDSENHAWEB" && key != 9) boSenhaAlterada = true;
    // No e-mail for a login with access neither to quotations nor to AF.
    if (field == "DSEMAILECO" && cdsPortal.FieldByName("IDACESSOCOT").AsString() == "N" &&
        cdsPortal.FieldByName("IDACESSOAF").AsString() == "N")
        key = 0;
}

void TfrmDadosFornInternetNovo::cdsPortalBeforeInsert(TDataSet&) { Vd_NrInsJurForn(true); }

void TfrmDadosFornInternetNovo::cdsPortalBeforeEdit(TDataSet&) { Vd_NrInsJurForn(true); }

void TfrmDadosFornInternetNovo::cdsPortalAfterInsert(TDataSet&) {
    senhaWeb_.Forget();
    tshPortal->SetEnabled(true);
    pgcDadosForn->SetActivePage(tshPortal);
    cdsPortal.FieldByName("DSLOGINECO").FocusControl();
}

void TfrmDadosFornInternetNovo::cdsPortalAfterEdit(TDataSet&) {
    // Every change starts without a password; the grid still shows the mask.
    senhaWeb_.Forget();
    cdsPortal.FieldByName("CDSENHAWEB").Clear();
}

void TfrmDadosFornInternetNovo::cdsPortalBeforePost(TDataSet&) {
    TField& login = cdsPortal.FieldByName("DSLOGINECO");
    TField& senha = cdsPortal.FieldByName("CDSENHAWEB");
    const bool inserting = cdsPortal.State() == plat::TDataSetState::dsInsert;
    const std::string supplier = SupplierCode();

    if (inserting && !cdsAuxPortal.IsEmpty() && LocateSnapshotRow(cdsAuxPortal, supplier, login.AsString()))
        RejectOn(login, msgPadrao->Msg("Login_ja_cadast"));

    if (Consiste::EmptyString(login.AsString())) RejectOn(login, msgPadrao->Msg("login_deve"));
    const bool loginChanged = inserting || login.AsString() != login.OldValue().AsString();
    if (loginChanged && !ValidaEmail(login.AsString())) RejectOn(login, msgPadrao->Msg("email_invalid"));

    const std::string stored = senha.AsString();
    const bool missing = Consiste::EmptyString(stored) || stored == kMaskedPassword;
    if (missing && (boSenhaAlterada || inserting)) RejectOn(senha, msgPadrao->Msg("senha_deve"));

    // The password as the operator typed it. After a refusal by a later step
    // the field holds its scrambled form, which is never taken for a new one.
    std::string typed;
    if (!boSenhaAlterada) {
        // The login's stored password; none when the snapshot has no row for
        // this supplier and login, rather than some other login's.
        stSenhaWeb = LocateSnapshotRow(cdsAuxPortal, supplier, login.AsString())
                         ? cdsAuxPortal.FieldByName("CDSENHAWEB").AsString()
                         : std::string();
        secrets::Register(stSenhaWeb);
    } else {
        typed = senhaWeb_.Typed(stored);
        if (!PasswordFitsCodePage(typed)) RejectOn(senha, msgPadrao->Msg("Senha_Inv"));
        const std::string digest = MD5(typed);
        secrets::Register(digest);
        stSenhaWeb = digest;
        senha.SetAsString(Criptografa::CriptoPlus(typed));
    }

    const std::pair<const char*, const char*> flags[] = {
        {"IDACESSOCOT", "identificador_cot_deve"},
        {"IDACESSOAF", "identificador_af_deve"},
        {"IDACESSOCR", "identificador_cr_deve"},
    };
    for (const auto& [name, key] : flags) {
        TField& flag = cdsPortal.FieldByName(name);
        if (Consiste::EmptyString(flag.AsString())) RejectOn(flag, msgPadrao->Msg(key));
    }

    cdsPortal.FieldByName("CDFORNECED").SetAsString(supplier);
    if (boSenhaAlterada) AtualizaSenhaForn(typed);
}

bool TfrmDadosFornInternetNovo::ValidaEmail(const std::string& text) {
    const std::u32string chars = plat::text::ToU32(text);
    const size_t at = chars.find(U'@');
    if (at == std::u32string::npos || at == 0) return false;
    const std::u32string domain = chars.substr(at + 1, 200);
    const size_t dot = domain.find(U'.');
    if (dot == std::u32string::npos) return false;
    // At least two characters follow the first dot.
    return dot + 2 < domain.size();
}

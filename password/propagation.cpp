// A typed portal password set for every supplier that shares the login,
// after the same-login dialog has listed them.
#include "password/Cli_sup09402.h"
#include "platform/mask.h"
#include "platform/text.h"
#include "screen/Cli_sup09401.h"
#include "secrets/registry.h"
#include "shell/consiste.h"
#include "shell/criptografa.h"

void TfrmDadosFornInternetNovo::AtualizaSenhaForn(const std::string& password) {
    plat::TField& login = cdsPortal.FieldByName("DSLOGINECO");
    login.SetAsString(plat::text::Lower(login.AsString()));
    const std::vector<plat::Variant> query = {login.AsString(), cdsPortal.FieldByName("CDFORNECED").AsString()};
    CallServer("GetVdLogin", query, "verif_login", Payload::PacketOrNothing, [this](const plat::Variant& payload) {
        // No packet at all counts as an empty list.
        cdsFornecedores.SetData(payload.IsNullOrUnassigned() ? plat::Variant::Null() : payload);
    });

    if (cdsFornecedores.IsEmpty()) return;
    CriaFornPortal(cdsFornecedores);

    const std::string digest = MD5(password);
    secrets::Register(digest);
    const std::string scrambled = Criptografa::CriptoPlus(password);
    CallServer("SetSenhaForn", {cdsFornecedores.Data(), scrambled, digest}, "verif_login", Payload::Nothing);
}

void TfrmDadosFornInternetNovo::cdsFornecedoresNRINSJURFORNGetText(plat::TField& sender, std::string& text, bool) {
    // Every row is masked by its own inscription type, whatever the letter.
    const std::string type = sender.DataSet().FieldByName("IDTPIJURFORN").AsString();
    text = plat::FormatMaskText(Consiste::PictPess(type), sender.AsString());
}

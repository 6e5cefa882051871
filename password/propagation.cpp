// A typed portal password set for every supplier that shares the login,
// after the same-login dialog has listed them.
#include "password/Cli_sup09402.h"
#include "platform/host.h"
#include "platform/mask.h"
#include "platform/text.h"
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/criptografa.h"
#include "shell/showavi.h"

namespace {

constexpr int kBusyKind = 6;

// Runs one step under the busy animation; the animation stops on every path.
template <class Step>
void WithBusy(const std::string& text, Step&& step) {
    try {
        Showavi::ActiveShowAvi(Application().MainForm, kBusyKind, text);
        step();
    } catch (...) {
        Showavi::DeactiveShowAvi();
        throw;
    }
}

}  // namespace

void TfrmDadosFornInternetNovo::AtualizaSenhaForn(const std::string& password) {
    const std::string busyText = msgPadrao->Msg("verif_login");

    WithBusy(busyText, [&] {
        plat::TField& login = cdsPortal.FieldByName("DSLOGINECO");
        login.SetAsString(plat::text::Lower(login.AsString()));
        const plat::Variant reply = netDadosFornInternet->Call(
            "GetVdLogin", {login.AsString(), cdsPortal.FieldByName("CDFORNECED").AsString()});
        const plat::Variant payload = Consiste::CheckResultServ(reply, true, 0);
        // No packet at all counts as an empty list.
        cdsFornecedores.SetData(payload.IsNullOrUnassigned() ? plat::Variant::Null() : payload);
        Showavi::DeactiveShowAvi();
    });

    if (cdsFornecedores.IsEmpty()) return;
    CriaFornPortal(cdsFornecedores);

    const std::string digest = MD5(password);
    plat::RegisterSecret(digest);
    const std::string scrambled = Criptografa::CriptoPlus(password);

    WithBusy(busyText, [&] {
        const plat::Variant reply = netDadosFornInternet->Call("SetSenhaForn", {cdsFornecedores.Data(), scrambled, digest});
        Consiste::CheckResultServ(reply, true, 0);
        Showavi::DeactiveShowAvi();
    });
}

void TfrmDadosFornInternetNovo::cdsFornecedoresNRINSJURFORNGetText(plat::TField& sender, std::string& text, bool) {
    // Every row is masked by its own inscription type, whatever the letter.
    const std::string type = sender.DataSet().FieldByName("IDTPIJURFORN").AsString();
    text = plat::FormatMaskText(Consiste::PictPess(type), sender.AsString());
}

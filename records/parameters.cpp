// The e-commerce parameters record of the central purchasing branch, and the
// link and description rule that the collection-order record shares.
#include "platform/exceptions.h"
#include "records/record_checks.h"
#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"

namespace records {

void CheckLinkAndDescription(TfrmDadosFornInternetNovo& screen) {
    const bool linkEmpty = Consiste::EmptyString(screen.dbeDetalhes->Text());
    const bool descriptionEmpty = Consiste::EmptyString(screen.dbeDescricao->Text());
    if (linkEmpty && !descriptionEmpty) Consiste::MensErro(screen.msgPadrao->Msg("Detalhes"), true);
    if (!linkEmpty && descriptionEmpty) Consiste::MensErro(screen.msgPadrao->Msg("Descricao"), true);
}

void FocusBack(plat::TWinControl& control) {
    if (!control.Enabled() || control.Focused() || !control.CanFocus()) return;
    try {
        control.SetFocus();
    } catch (const plat::Exception&) {
        // The refusal in progress matters more than where the focus ends.
    }
}

}  // namespace records

void TfrmDadosFornInternetNovo::cdsParametrosBeforePost(plat::TDataSet&) {
    records::CheckLinkAndDescription(*this);
    plat::TField& viewOnly = cdsParametros.FieldByName("IDPERMVISUDADOSFORN");
    if (Consiste::EmptyString(viewOnly.AsString())) viewOnly.SetAsString("N");
    cdsParametros.FieldByName("CDFILIAL").SetAsString(CentralBranchCode());
}

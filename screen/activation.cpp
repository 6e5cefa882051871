// Every activation of the screen: the central purchasing branch, the load,
// and the return to the first tab with the focus in the parameters panel.
#include <exception>

#include "screen/Cli_sup09401.h"
#include "shell/consiste.h"
#include "shell/morvane.h"
#include "shell/showavi.h"

using namespace plat;

void TfrmDadosFornInternetNovo::FormActivate(TComponent&) {
    std::exception_ptr error;
    try {
        qryCentralDeCompras->Close();
        qryCentralDeCompras->ParamByName("P_CDFILIAL").SetAsString(Morvane::FiliProc());
        qryCentralDeCompras->Open();
        boPrimeira = true;
        try {
            sbtVerificarClick(*sbtVerificar);
        } catch (...) {
            boPrimeira = false;
            throw;
        }
        boPrimeira = false;
    } catch (...) {
        Showavi::DeactiveShowAvi();
        error = std::current_exception();
    }

    // The focus moves first: leaving the supplier panel confirms and reloads,
    // and that reload must neither re-enable the page control nor compute the
    // toolbar for a panel that is being left.
    try {
        boPrimeira = true;
        ckbParametros->SetFocus();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    boPrimeira = false;
    pgcDadosForn->SetActivePage(tshPedCol);
    pgcDadosForn->SetEnabled(false);

    const std::vector<std::string> yesNo = {msgPadrao->Msg("sim"), msgPadrao->Msg("nao")};
    for (const char* field : {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"}) {
        const int index = Consiste::IndiceCol(*dbgPortal, field);
        if (index >= 0) dbgPortal->Columns()[static_cast<size_t>(index)].PickList = yesNo;
    }
    dbgPortal->Changed();

    if (error) std::rethrow_exception(error);
}

// Every activation of the screen: the central purchasing branch, the load,
// and the return to the first tab with the focus in the parameters panel.
#include <exception>

#include "screen/Cli_sup09401.h"
#include "screen/scoped.h"
#include "shell/consiste.h"
#include "shell/morvane.h"
#include "shell/showavi.h"

using namespace plat;

namespace {

// Leaving the control that has the focus may run exits that move it again
// (leaving the inscription field identifies, loads and goes to the first
// check box of its tab); a few tries settle where it ends.
constexpr int kFocusTries = 3;

void FillYesNoPickLists(TfrmDadosFornInternetNovo& screen) {
    const std::vector<std::string> yesNo = {screen.msgPadrao->Msg("sim"), screen.msgPadrao->Msg("nao")};
    for (const char* field : {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"}) {
        const int index = Consiste::IndiceCol(*screen.dbgPortal, field);
        if (index >= 0) screen.dbgPortal->Columns()[static_cast<size_t>(index)].PickList = yesNo;
    }
    screen.dbgPortal->Changed();
}

}  // namespace

void TfrmDadosFornInternetNovo::FormActivate(TComponent&) {
    // Coming back to a screen with work the server has not accepted yet keeps
    // that work and the focus where they are: a reload would drop them.
    if (PendingWork()) {
        FillYesNoPickLists(*this);
        return;
    }

    std::exception_ptr error;
    try {
        centralBranch_.clear();
        qryCentralDeCompras->Close();
        qryCentralDeCompras->ParamByName("P_CDFILIAL").SetAsString(Morvane::FiliProc());
        qryCentralDeCompras->Open();
        centralBranch_ = qryCentralDeCompras->FieldText("CDFILIAL");
        ScopedAssign<bool> first(boPrimeira, true);
        sbtVerificarClick(*sbtVerificar);
    } catch (...) {
        Showavi::DeactiveShowAvi();
        error = std::current_exception();
    }

    // The focus moves first: its exits may load and enable the page control,
    // which the activation then disables.
    try {
        for (int i = 0; i < kFocusTries && !ckbParametros->Focused(); ++i) ckbParametros->SetFocus();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    pgcDadosForn->SetActivePage(tshPedCol);
    pgcDadosForn->SetEnabled(false);
    FillYesNoPickLists(*this);

    if (error) std::rethrow_exception(error);
}

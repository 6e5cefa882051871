// Which toolbar commands make sense for the record that the focus and the
// active tab select.
#include <algorithm>

#include "screen/Cli_sup09401.h"

using namespace plat;

bool TfrmDadosFornInternetNovo::ParametersFocus() const {
    return ckbParametros->Focused() || dbeFaleConosco->Focused() || dbeDetalhes->Focused() ||
           dbeDescricao->Focused();
}

void TfrmDadosFornInternetNovo::HabilitaBotoes() {
    const bool editing = cdsParametros.Editing() || cdsDadosFornInternet.Editing() || cdsPortal.Editing();
    // FormActivate holds boPrimeira true while its load runs, before the focus is put in the
    // parameters panel; without it the buttons would be set for the record of a tab.
    const bool parametersMode = ParametersFocus() || boPrimeira;
    const bool portalTab = pgcDadosForn->ActivePage() == tshPortal;
    // The page control's enabled state doubles as the mark of a loaded supplier; FormActivate
    // clears it.
    const bool supplierLoaded = pgcDadosForn->Enabled();
    const bool logins = !cdsPortal.IsEmpty();

    const bool incluir =
        !editing && ((parametersMode && cdsParametros.IsEmpty()) || (!parametersMode && supplierLoaded && portalTab));
    const bool alterar = !editing && portalTab && logins;
    const bool excluir = !editing && ((parametersMode && !cdsParametros.IsEmpty()) ||
                                      (!parametersMode && portalTab && logins));

    // One entry per button, in the order of ToolbarButtons(), which must return no more than these
    // eight. With a supplier loaded, the portal tab active, one login, nothing in edit and the
    // focus outside the parameters, the row reads 1,1,1,1,1,0,0,0.
    const bool states[] = {incluir, alterar, excluir, alterar, alterar, editing, editing, false};
    const auto buttons = ToolbarButtons();
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->SetEnabled(states[i]);
    // The menu mirrors the buttons, set after all of them; both extra items follow sbtAdicional.
    const auto items = MenuItems();
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->Enabled = buttons[std::min(i, buttons.size() - 1)]->Enabled();
    }
}

void TfrmDadosFornInternetNovo::pgcDadosFornChange(TComponent&) { HabilitaBotoes(); }

namespace {
// Only entering an edit or an insert refreshes the buttons; the change back to browsing passes
// through the handlers below without effect.
bool EditingState(TDataSetState state) {
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}
}  // namespace

void TfrmDadosFornInternetNovo::dtsParametrosStateChange(TDataSource& sender) {
    if (EditingState(sender.State())) HabilitaBotoes();
}

void TfrmDadosFornInternetNovo::dtsDadosFornInternetStateChange(TDataSource& sender) {
    if (EditingState(sender.State())) HabilitaBotoes();
}

void TfrmDadosFornInternetNovo::dtsPortalStateChange(TDataSource& sender) {
    if (EditingState(sender.State())) HabilitaBotoes();
}

// Which event of which component runs which handler.
#include "screen/Cli_sup09401.h"

using namespace plat;

// Runs last in the constructor, since it dereferences the controls and looks up fields that
// BuildDataSets and BuildLayout create. Binding this late also means that setting tabs, captions
// and field attributes during construction runs none of these handlers on a half-built screen.
void TfrmDadosFornInternetNovo::BindEvents() {
    using Self = TfrmDadosFornInternetNovo;
    // The adapters turn a member function into the callable an event holds. The inner lambda
    // copies both this and the member pointer, as the adapter itself is gone when BindEvents
    // returns; the screen must therefore outlive the components that can still fire.
    auto notify = [this](void (Self::*handler)(TComponent&)) {
        return [this, handler](TComponent& sender) { (this->*handler)(sender); };
    };
    // The key travels by reference through both calls, so a handler that changes it changes it for
    // the caller too.
    auto key = [this](void (Self::*handler)(TComponent&, char32_t&)) {
        return [this, handler](TComponent& sender, char32_t& k) { (this->*handler)(sender, k); };
    };
    auto dataset = [this](void (Self::*handler)(TDataSet&)) {
        return [this, handler](TDataSet& ds) { (this->*handler)(ds); };
    };
    // text is the handler's output; display is passed on unchanged for handlers that tell shown
    // text from edit text.
    auto getText = [this](void (Self::*handler)(TField&, std::string&, bool)) {
        return [this, handler](TField& f, std::string& text, bool display) { (this->*handler)(f, text, display); };
    };
    auto setText = [this](void (Self::*handler)(TField&, const std::string&)) {
        return [this, handler](TField& f, const std::string& text) { (this->*handler)(f, text); };
    };
    auto stateChange = [this](void (Self::*handler)(TDataSource&)) {
        return [this, handler](TDataSource& ds) { (this->*handler)(ds); };
    };

    OnActivate = notify(&Self::FormActivate);
    // canClose is written through the reference, a signature none of the adapters covers; the two
    // OnBeforePesq events have the same shape.
    OnCloseQuery = [this](TComponent& sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    netDadosFornInternet->BeforeConnect = notify(&Self::netDadosFornInternetBeforeConnect);

    // Both exits confirm the edit and then load again, so moving the focus from one panel to the
    // other in code can start a save and a read.
    panParametros->OnExit = notify(&Self::panParametrosExit);
    panFornecedor->OnExit = notify(&Self::panFornecedorExit);
    pgcDadosForn->OnChange = notify(&Self::pgcDadosFornChange);

    medTipoMask->OnEnter = notify(&Self::medTipoMaskEnter);
    medTipoMask->OnKeyPress = key(&Self::medTipoMaskKeyPress);
    medTipoMask->OnChange = notify(&Self::medTipoMaskChange);
    medTipoMask->OnExit = notify(&Self::medTipoMaskExit);
    btnFornecedor->OnBeforePesq = [this](TComponent& s, bool& cancel) { btnFornecedorBeforePesq(s, cancel); };
    btnFornecedor->OnAfterPesq = notify(&Self::btnFornecedorAfterPesq);

    dbeOpGestor->OnChange = notify(&Self::dbeOpGestorChange);
    dbeOpGestor->OnExit = notify(&Self::dbeOpGestorExit);
    btnOpGestor->OnBeforePesq = [this](TComponent& s, bool& cancel) { btnOpGestorBeforePesq(s, cancel); };
    btnOpGestor->OnAfterPesq = notify(&Self::btnOpGestorAfterPesq);

    // The two percentage edits share their handlers; sender is what tells them apart.
    for (TDBEdit* e : {dbeVarPrec, debMaxAcresc}) {
        e->OnKeyPress = key(&Self::debMaxAcrescKeyPress);
        e->OnExit = notify(&Self::debMaxAcrescExit);
    }
    dbeTelefone->OnKeyPress = key(&Self::dbeTelefoneKeyPress);
    dbgPortal->OnKeyPress = key(&Self::dbgPortalKeyPress);

    dtsParametros.OnStateChange = stateChange(&Self::dtsParametrosStateChange);
    dtsDadosFornInternet.OnStateChange = stateChange(&Self::dtsDadosFornInternetStateChange);
    dtsPortal.OnStateChange = stateChange(&Self::dtsPortalStateChange);

    cdsParametros.BeforePost = dataset(&Self::cdsParametrosBeforePost);
    cdsParametros.AfterPost = dataset(&Self::cdsParametrosAfterPost);
    cdsParametros.AfterDelete = dataset(&Self::cdsParametrosAfterDelete);

    cdsDadosFornInternet.BeforeInsert = dataset(&Self::cdsDadosFornInternetBeforeInsert);
    cdsDadosFornInternet.BeforeEdit = dataset(&Self::cdsDadosFornInternetBeforeEdit);
    cdsDadosFornInternet.AfterEdit = dataset(&Self::cdsDadosFornInternetAfterEdit);
    // An edit of an empty record inserts instead: the insert starts without a held password too.
    cdsDadosFornInternet.AfterInsert = [this](TDataSet&) { senhaFor_.Forget(); };
    cdsDadosFornInternet.BeforePost = dataset(&Self::cdsDadosFornInternetBeforePost);
    cdsDadosFornInternet.AfterPost = dataset(&Self::cdsDadosFornInternetAfterPost);
    for (const char* name : {"VRPERVARPREC", "VRPERVARDESCPREC"})
        cdsDadosFornInternet.FieldByName(name).OnGetText = getText(&Self::cdsDadosFornInternetPercentGetText);

    cdsPortal.BeforeInsert = dataset(&Self::cdsPortalBeforeInsert);
    cdsPortal.AfterInsert = dataset(&Self::cdsPortalAfterInsert);
    cdsPortal.BeforeEdit = dataset(&Self::cdsPortalBeforeEdit);
    cdsPortal.AfterEdit = dataset(&Self::cdsPortalAfterEdit);
    cdsPortal.BeforePost = dataset(&Self::cdsPortalBeforePost);
    cdsPortal.AfterPost = dataset(&Self::cdsPortalAfterPost);
    cdsPortal.AfterDelete = dataset(&Self::cdsPortalAfterDelete);
    // The main and the auxiliary login datasets name these fields alike and get the same pairs of
    // translations. What a getter shows must stay readable to its setter, and both must agree with
    // the pick lists that FillYesNoPickLists puts in the grid.
    for (TDataSet* ds : {static_cast<TDataSet*>(&cdsPortal), static_cast<TDataSet*>(&cdsAuxPortal)}) {
        ds->FieldByName("IDACESSOCOT").OnGetText = getText(&Self::cdsPortalIDACESSOCOTGetText);
        ds->FieldByName("IDACESSOAF").OnGetText = getText(&Self::cdsPortalIDACESSOAFGetText);
        ds->FieldByName("IDACESSOCR").OnGetText = getText(&Self::cdsPortalIDACESSOCRGetText);
        ds->FieldByName("IDACESSOCOT").OnSetText = setText(&Self::cdsPortalIDACESSOCOTSetText);
        ds->FieldByName("IDACESSOAF").OnSetText = setText(&Self::cdsPortalIDACESSOAFSetText);
        ds->FieldByName("IDACESSOCR").OnSetText = setText(&Self::cdsPortalIDACESSOCRSetText);
    }
    // Bound on cdsPortal alone: cdsAuxPortal gets no text handler for this field.
    cdsPortal.FieldByName("CDSENHAWEB").OnGetText = getText(&Self::cdsPortalCDSENHAWEBGetText);

    qryPesqFornecedor->FieldByName("NRINSJURFORN").OnGetText =
        getText(&Self::qryPesqFornecedorNRINSJURFORNGetText);
    qryPesqFornecedor->FieldByName("IDTPIJURFORN").OnGetText =
        getText(&Self::qryPesqFornecedorIDTPIJURFORNGetText);
    // The type is hidden in this dataset by BuildDataSets and gets no text handler, unlike in the
    // search query above.
    cdsFornecedores.FieldByName("NRINSJURFORN").OnGetText = getText(&Self::cdsFornecedoresNRINSJURFORNGetText);
}

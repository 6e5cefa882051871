/*
 * Wires the button's click to its search, which works on the data source's own dataset: the picked
 * row becomes the current record before OnAfterPesq runs, so that handler can read it there.
 */
#include "shell/btnpesquisa.h"

#include "platform/host.h"

TBtnPesquisa::TBtnPesquisa(std::string name, plat::TComponent* owner, plat::TWinControl* parent)
    : plat::TSpeedButton(std::move(name), owner, parent) {
    OnClick = [this](plat::TComponent&) { Pesquisar(); };
}

void TBtnPesquisa::Pesquisar() {
    bool cancel = false;
    if (OnBeforePesq) OnBeforePesq(*this, cancel);
    if (cancel) return;

    // Looked up after OnBeforePesq, so that handler may still set DataSource or refill the
    // dataset.
    plat::TDataSet* dataSet = DataSource ? DataSource->DataSet() : nullptr;
    if (!dataSet || dataSet->IsEmpty()) {
        plat::MessageDlg(EmptyError.empty() ? std::string("Não há registros para pesquisar.") : EmptyError,
                         plat::TMsgDlgType::mtError, plat::mbOK, 0);
        return;
    }
    const auto row = plat::Host().PickFromList(Title, *dataSet);
    if (!row) return;   // cancelled
    dataSet->SetRecNo(*row);
    if (OnAfterPesq) OnAfterPesq(*this);
}

#pragma once
// Search button: lists the rows of its data source under its title and
// moves the data source to the row the operator picks.
#include <functional>
#include <string>

#include "platform/datasource.h"
#include "platform/stdctrls.h"

class TBtnPesquisa : public plat::TSpeedButton {
public:
    using BeforePesq = std::function<void(plat::TComponent& sender, bool& cancel)>;

    // A click runs Pesquisar.
    TBtnPesquisa(std::string name, plat::TComponent* owner, plat::TWinControl* parent);
    const char* ClassName() const override { return "TBtnPesquisa"; }

    plat::TWinControl* Associate = nullptr;
    plat::TDataSource* DataSource = nullptr;
    std::string Title;
    std::string EmptyError;
    BeforePesq OnBeforePesq;
    Notify OnAfterPesq;

    // OnBeforePesq; an empty list shows EmptyError as an error message and
    // ends there; otherwise the host's list; a pick moves the dataset to the
    // row and runs OnAfterPesq; cancelling does nothing.
    void Pesquisar();
};

#pragma once
// The same-login dialog (SUP09402): lists the suppliers that share a portal
// login and warns that the password will be the same for all of them.
#include "platform/datasource.h"
#include "platform/dbctrls.h"
#include "platform/stdctrls.h"

class TfrmFornPortal : public plat::TForm {
public:
    TfrmFornPortal();
    const char* ClassName() const override { return "TfrmFornPortal"; }

    plat::TPanel* panTitulo;
    plat::TImage* imgErroOri;
    plat::TMemo* memInforma;
    plat::TDBGrid* dbgMensagem;
    plat::TPanel* panBotao;
    plat::TButton* btnOK;
    plat::TLabel* lblCodTela;
    plat::TDataSource dtsProduto{"dtsProduto"};

    void btnOKClick(plat::TComponent& sender);
    void FormClose(plat::TComponent& sender, plat::TCloseAction& action);
    void FormKeyDown(plat::TComponent& sender, unsigned& key, unsigned shift);
    void FormActivate(plat::TComponent& sender);
};

extern TfrmFornPortal* frmFornPortal;

// Shows the dialog over the dataset and returns when it has been closed.
void CriaFornPortal(plat::TDataSet& dataSet);

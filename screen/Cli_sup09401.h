#pragma once
// The main screen "Dados do Fornecedor/E-Commerce" (SUP09401).
//
// Its methods are spread over the folders by concern:
//   screen/   layout and catalogue, activation, toolbar routing, button states
//   lookup/   supplier and operator identification
//   server/   application-server calls, load and save
//   records/  the three edited records
//   password/ digest, shared-login propagation
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lookup/supplier.h"
#include "password/pending_password.h"
#include "platform/dbctrls.h"
#include "platform/stdctrls.h"
#include "shell/btnpesquisa.h"
#include "shell/localdb.h"
#include "shell/netconnection.h"
#include "shell/padrao.h"

class TfrmDadosFornInternetNovo : public TfrmPadraoSimples {
public:
    TfrmDadosFornInternetNovo();
    ~TfrmDadosFornInternetNovo() override;
    const char* ClassName() const override { return "TfrmDadosFornInternetNovo"; }

    using TComponent = plat::TComponent;

    // Controls
    plat::TPanel* Panel1;
    plat::TPanel* panParametros;
    plat::TDBCheckBox* ckbParametros;
    plat::TLabel *lblAcesso, *lblDetalhes, *lblDescricao;
    plat::TDBEdit *dbeFaleConosco, *dbeDetalhes, *dbeDescricao;
    plat::TPanel* panFornecedor;
    plat::TLabel* lblNmFornecedor;
    plat::TMaskEdit* medTipoMask;
    TBtnPesquisa* btnFornecedor;
    plat::TEdit* edtNmFantForn;
    plat::TPageControl* pgcDadosForn;
    plat::TTabSheet* tshPedCol;
    plat::TDBCheckBox* ckbFornecedor;
    plat::TLabel *lblEmail, *lblCopEmail, *lblConfSenha, *Label51, *Label1, *lblOpGestor;
    plat::TDBEdit *dbeEmail, *dbeEmailCotCop, *dbeSenha, *dbeVarPrec, *debMaxAcresc, *dbeOpGestor;
    TBtnPesquisa* btnOpGestor;
    plat::TEdit* edtOpGestor;
    plat::TGroupBox* grbSuporte;
    plat::TLabel *lblTelefone, *lblPagamento, *lblAf;
    plat::TDBEdit *dbeTelefone, *dbeEmailPagamento, *dbeEmailAf;
    plat::TTabSheet* tshPortal;
    plat::TPanel* panDbgPortal;
    plat::TScrollBox* scbPortal;
    plat::TDBGrid* dbgPortal;

    // Non-visual components
    TNetConnection* netDadosFornInternet;
    TADOIBQuery* qryCentralDeCompras;
    TADOIBQuery* qryPesqFornecedor;
    plat::TDataSource dtsPesqFornecedor{"dtsPesqFornecedor"};
    TADOIBQuery* qryPesqOperador;
    plat::TDataSource dtsPesqOperador{"dtsPesqOperador"};
    plat::TClientDataSet cdsParametros{"cdsParametros"};
    plat::TDataSource dtsParametros{"dtsParametros"};
    plat::TClientDataSet cdsDadosFornInternet{"cdsDadosFornInternet"};
    plat::TDataSource dtsDadosFornInternet{"dtsDadosFornInternet"};
    plat::TClientDataSet cdsPortal{"cdsPortal"};
    plat::TDataSource dtsPortal{"dtsPortal"};
    plat::TClientDataSet cdsAuxPortal{"cdsAuxPortal"};
    plat::TClientDataSet cdsFornecedores{"cdsFornecedores"};

    // Lifecycle (module/)
    void FormCreate(TComponent& sender) override;
    void FormClose(TComponent& sender, plat::TCloseAction& action) override;
    // Closing with work not yet accepted by the server asks what to do with it.
    void FormCloseQuery(TComponent& sender, bool& canClose);
    void netDadosFornInternetBeforeConnect(TComponent& sender);

    // Activation, routing and button states (screen/)
    void FormActivate(TComponent& sender);
    void sbtIncluirClick(TComponent& sender) override;
    void sbtAlterarClick(TComponent& sender) override;
    void sbtExcluirClick(TComponent& sender) override;
    void sbtProcurarClick(TComponent& sender) override;
    void panParametrosExit(TComponent& sender);
    void panFornecedorExit(TComponent& sender);
    void HabilitaBotoes();
    void pgcDadosFornChange(TComponent& sender);
    void dtsParametrosStateChange(plat::TDataSource& sender);
    void dtsDadosFornInternetStateChange(plat::TDataSource& sender);
    void dtsPortalStateChange(plat::TDataSource& sender);

    // Supplier and operator identification (lookup/)
    void Vd_NrInsJurForn(bool required);
    void medTipoMaskEnter(TComponent& sender);
    void medTipoMaskKeyPress(TComponent& sender, char32_t& key);
    void medTipoMaskChange(TComponent& sender);
    void medTipoMaskExit(TComponent& sender);
    void btnFornecedorBeforePesq(TComponent& sender, bool& cancel);
    void btnFornecedorAfterPesq(TComponent& sender);
    void qryPesqFornecedorNRINSJURFORNGetText(plat::TField& sender, std::string& text, bool displayText);
    void qryPesqFornecedorIDTPIJURFORNGetText(plat::TField& sender, std::string& text, bool displayText);
    void cdsDadosFornInternetBeforeEdit(plat::TDataSet& dataSet);
    void cdsDadosFornInternetBeforeInsert(plat::TDataSet& dataSet);
    void Vd_Operador();
    void dbeOpGestorChange(TComponent& sender);
    void dbeOpGestorExit(TComponent& sender);
    void btnOpGestorBeforePesq(TComponent& sender, bool& cancel);
    void btnOpGestorAfterPesq(TComponent& sender);

    // Application-server exchange (server/)
    void sbtVerificarClick(TComponent& sender) override;
    void sbtConfirmarClick(TComponent& sender) override;
    void sbtCancelarClick(TComponent& sender) override;
    void Concluir();
    void cdsParametrosAfterPost(plat::TDataSet& dataSet);
    void cdsParametrosAfterDelete(plat::TDataSet& dataSet);
    void cdsDadosFornInternetAfterPost(plat::TDataSet& dataSet);
    void cdsPortalAfterPost(plat::TDataSet& dataSet);
    void cdsPortalAfterDelete(plat::TDataSet& dataSet);
    // The branch and supplier codes that every call carries: the central
    // purchasing branch read by the last activation, and the supplier of the
    // last successful identification (empty when none).
    std::string CentralBranchCode() const override { return centralBranch_; }
    std::string SupplierCode() const { return supplier_ ? supplier_->code : std::string(); }
    const std::optional<IdentifiedSupplier>& Supplier() const { return supplier_; }

    // Work that the server has not accepted yet: a record in edit or insert,
    // or posted changes still in a change log.
    bool PendingWork() const override;
    // Asks the operator what to do with pending work, when there is some:
    // Sim confirms it (an error travels on), Não drops it. False when the
    // operator chose Cancelar. With closing false, dropped changes that were
    // already posted are replaced by what the server holds.
    bool SettlePendingWork(bool closing);

    // Records (records/)
    void debMaxAcrescKeyPress(TComponent& sender, char32_t& key);
    void debMaxAcrescExit(TComponent& sender);
    void dbeTelefoneKeyPress(TComponent& sender, char32_t& key);
    void cdsDadosFornInternetAfterEdit(plat::TDataSet& dataSet);
    void cdsDadosFornInternetBeforePost(plat::TDataSet& dataSet);
    void cdsParametrosBeforePost(plat::TDataSet& dataSet);
    void cdsPortalBeforeInsert(plat::TDataSet& dataSet);
    void cdsPortalAfterInsert(plat::TDataSet& dataSet);
    void cdsPortalBeforeEdit(plat::TDataSet& dataSet);
    void cdsPortalAfterEdit(plat::TDataSet& dataSet);
    void cdsPortalBeforePost(plat::TDataSet& dataSet);
    void cdsPortalIDACESSOCOTGetText(plat::TField& sender, std::string& text, bool displayText);
    void cdsPortalIDACESSOAFGetText(plat::TField& sender, std::string& text, bool displayText);
    void cdsPortalIDACESSOCRGetText(plat::TField& sender, std::string& text, bool displayText);
    void cdsPortalIDACESSOCOTSetText(plat::TField& sender, const std::string& text);
    void cdsPortalIDACESSOAFSetText(plat::TField& sender, const std::string& text);
    void cdsPortalIDACESSOCRSetText(plat::TField& sender, const std::string& text);
    // -1.0 means "not given": shown as an empty edit so that an unchanged
    // record posts -1.0 again.
    void cdsDadosFornInternetPercentGetText(plat::TField& sender, std::string& text, bool displayText);
    void cdsPortalCDSENHAWEBGetText(plat::TField& sender, std::string& text, bool displayText);
    void dbgPortalKeyPress(TComponent& sender, char32_t& key);
    bool ValidaEmail(const std::string& text);

    // Portal password (password/)
    std::string MD5(const std::string& text) const;
    void AtualizaSenhaForn(const std::string& password);
    void cdsFornecedoresNRINSJURFORNGetText(plat::TField& sender, std::string& text, bool displayText);

    // What a successful reply of a server method must carry.
    enum class Payload { Nothing, PacketOrNothing, Array };

private:
    void BuildLayout();        // screen/
    void BuildDataSets();      // screen/
    void BindEvents();         // screen/
    void FillCatalogue();      // screen/
    bool ParametersFocus() const;
    // The calling discipline of every server call: busy animation with the
    // catalogue text of busyKey, the call, the unwrapping and the check of
    // the payload's shape; then use, still under the animation, takes the
    // payload.
    // `sending` is the key of the change log that the call carries, if any.
    void CallServer(const std::string& method, const std::vector<plat::Variant>& args, const std::string& busyKey,
                    Payload expected, const std::function<void(const plat::Variant& payload)>& use = {},
                    const std::string& sending = {});
    // The key for sending these arguments of SetDadosFornNovo: the one of the
    // last send when they are the same (its reply may have been lost after
    // the server applied it, and the server applies a key once), else a new one.
    const std::string& SendingKeyFor(const std::vector<plat::Variant>& args);
    // Refuses, before anything is sent, change sets holding a row of another
    // supplier or branch than the ones the send carries (the arguments of
    // SetDadosFornNovo: supplier, branch, then the three change sets).
    void CheckChangesBelongTo(const std::vector<plat::Variant>& args) const;
    void DropPendingEdits();
    // Leaving the inscription field as the Tab key leaves it.
    void LeaveInscription();
    // Shared by the three flag fields.
    void FlagGetText(plat::TField& sender, std::string& text);
    void FlagSetText(plat::TField& sender, const std::string& text);

    std::optional<IdentifiedSupplier> supplier_;
    std::string centralBranch_;
    // While a confirm posts its records, their after-post handlers leave the
    // send to the confirm, which sends them all at once.
    bool sendDeferred_ = false;
    PendingPassword senhaFor_;   // CDSENHAFOR of the collection-order record
    PendingPassword senhaWeb_;   // CDSENHAWEB of the portal record
    // The last send of SetDadosFornNovo that the server has not accepted:
    // its arguments and its key.
    struct Sending {
        std::vector<plat::Variant> args;
        std::string key;
    };
    std::optional<Sending> unaccepted_;
    friend class ScreenTestAccess;
};

// Module-level state of the screen's unit.
extern TfrmDadosFornInternetNovo* frmDadosFornInternetNovo;
extern bool boIdCriado;
extern bool boPrimeira;
extern bool boSenhaAlterada;
extern std::string stSenhaWeb;

// Opens the screen: creates it once and shows it.
void CriaDadosFornInternet();
// The screen unit's finalisation: releases what it holds for the module's lifetime.
void FinalizeScreenUnit();

// The main screen's window, control tree, datasets and message catalogue.
#include "screen/Cli_sup09401.h"
#include "lookup/statements.h"
#include "secrets/registry.h"
#include "wire/layouts.h"

using namespace plat;

namespace {

// Captions of labels and check boxes are bold; edit texts stay regular.
template <class T>
T& Bold(T& control) {
    control.Font.Bold = true;
    return control;
}

// Returns the same control under its own type, so calls nest around Create and the address of the
// result fits the typed member. Place(*Panel1, 0, 30, 607, 478) covers the form below a strip 30
// high: 30 + 478 = 508, the form's Height.
template <class T>
T& Place(T& control, int left, int top, int width, int height) {
    control.Left = left;
    control.Top = top;
    control.Width = width;
    control.Height = height;
    return control;
}

// Adds the fields in the order of the layout, with the size used for text fields alone; a type
// other than Float becomes a string field. The casts bring both branches of the conditional to the
// one type that f binds to.
void DefineFields(TDataSet& ds, const std::vector<FieldDef>& layout) {
    for (const auto& def : layout) {
        TField& f = def.type == FieldType::Float ? static_cast<TField&>(ds.AddFloatField(def.name))
                                                 : static_cast<TField&>(ds.AddStringField(def.name, def.size));
        f.ProviderFlags = def.flags;
        f.Key = def.key;
        f.Origin = def.origin;
    }
}

}  // namespace

TfrmDadosFornInternetNovo::TfrmDadosFornInternetNovo() : TfrmPadraoSimples("frmDadosFornInternetNovo") {
    Caption = "Dados do Fornecedor/E-Commerce";
    FormStyle = TFormStyle::fsMDIChild;
    BorderIcons = biSystemMenu | biMinimize;
    Width = 607;
    Height = 508;
    Font = TFont{"MS Sans Serif", 8, 0, false};
    lblCodTela->Caption = "SUP09401";

    // The order matters: BuildLayout takes the addresses of the Query members of the two search
    // queries made by BuildDataSets, and BindEvents needs both the controls and the fields.
    // FillCatalogue depends on neither, but must be done before the first activation asks for the
    // yes and no texts.
    BuildDataSets();
    BuildLayout();
    FillCatalogue();
    BindEvents();
}

TfrmDadosFornInternetNovo::~TfrmDadosFornInternetNovo() {
    // Clears the global pointer only while it names this instance, so destroying one screen leaves
    // a pointer to another one intact.
    if (frmDadosFornInternetNovo == this) frmDadosFornInternetNovo = nullptr;
}

// Each control is created after its container, whose pointer is the third argument of Create; the
// component without a window leaves it out. Coordinates are relative to that container, which is
// why they start over inside each panel, tab and group box.
void TfrmDadosFornInternetNovo::BuildLayout() {
    Panel1 = &Create<TPanel>("Panel1", this, this);
    Place(*Panel1, 0, 30, 607, 478).Align = TControl::TAlign::alClient;
    Panel1->BevelInner = TPanel::TBevel::bvLowered;

    // Parameters of the central purchasing branch.
    panParametros = &Place(Create<TPanel>("panParametros", this, Panel1), 2, 2, 595, 88);
    // Docked to the top, so panFornecedor with alClient gets the rest; the fixed numbers agree
    // with that, as 2 + 88 = 90 is the other panel's Top.
    panParametros->Align = TControl::TAlign::alTop;
    panParametros->TabOrder = 0;
    ckbParametros = &Bold(Place(Create<TDBCheckBox>("ckbParametros", this, panParametros), 8, 6, 420, 17));
    ckbParametros->Caption = "Permitir apenas visualização de Dados do Fornecedor";
    ckbParametros->DataField = "IDPERMVISUDADOSFORN";
    ckbParametros->ValueChecked = "S";
    ckbParametros->ValueUnchecked = "N";
    ckbParametros->TabOrder = 0;
    lblAcesso = &Bold(Place(Create<TLabel>("lblAcesso", this, panParametros), 8, 33, 214, 13));
    lblAcesso->Caption = "Link de acesso para o Fale Conosco";
    dbeFaleConosco = &Place(Create<TDBEdit>("dbeFaleConosco", this, panParametros), 226, 29, 360, 21);
    dbeFaleConosco->DataField = "DSLINKFALECONOSCO";
    dbeFaleConosco->TabOrder = 1;
    lblDetalhes = &Bold(Place(Create<TLabel>("lblDetalhes", this, panParametros), 8, 61, 58, 13));
    lblDetalhes->Caption = "Detalhes";
    dbeDetalhes = &Place(Create<TDBEdit>("dbeDetalhes", this, panParametros), 70, 57, 158, 21);
    dbeDetalhes->DataField = "DSLINKAUXILIAR";
    dbeDetalhes->TabOrder = 2;
    lblDescricao = &Bold(Place(Create<TLabel>("lblDescricao", this, panParametros), 236, 61, 96, 13));
    lblDescricao->Caption = "Descrição opc.";
    dbeDescricao = &Place(Create<TDBEdit>("dbeDescricao", this, panParametros), 334, 57, 254, 21);
    dbeDescricao->DataField = "DSNOMELINKAUX";
    dbeDescricao->TabOrder = 3;

    // The supplier and its data.
    panFornecedor = &Place(Create<TPanel>("panFornecedor", this, Panel1), 2, 90, 595, 382);
    panFornecedor->Align = TControl::TAlign::alClient;
    panFornecedor->TabOrder = 1;
    lblNmFornecedor = &Bold(Place(Create<TLabel>("lblNmFornecedor", this, panFornecedor), 8, 12, 70, 13));
    lblNmFornecedor->Caption = "Fornecedor";
    medTipoMask = &Place(Create<TMaskEdit>("medTipoMask", this, panFornecedor), 82, 8, 130, 21);
    medTipoMask->Color = TColor::clInfoBk;
    medTipoMask->TabOrder = 0;
    // The search button is placed from the edit it is tied to: 82 + 130 + 2 = 214 for the button,
    // then 214 + 23 + 3 = 240 for the name box.
    btnFornecedor = &Place(Create<TBtnPesquisa>("btnFornecedor", this, panFornecedor), 214, 8, 23, 22);
    btnFornecedor->Hint = "Pesquisar";
    btnFornecedor->Associate = medTipoMask;
    btnFornecedor->Title = "Fornecedor";
    btnFornecedor->DataSource = &dtsPesqFornecedor;
    btnFornecedor->EmptyError = "Não há fornecedor cadastrado.";
    edtNmFantForn = &Place(Create<TEdit>("edtNmFantForn", this, panFornecedor), 240, 8, 345, 21);
    edtNmFantForn->SetEnabled(false);
    edtNmFantForn->Color = TColor::clBtnFace;
    edtNmFantForn->TabOrder = 2;

    // HabilitaBotoes and the toolbar commands read this control's Enabled as the sign that a
    // supplier is loaded, so disabling it for another reason would also switch off inserting a
    // login.
    pgcDadosForn = &Place(Create<TPageControl>("pgcDadosForn", this, panFornecedor), 8, 36, 579, 338);
    pgcDadosForn->TabOrder = 3;
    tshPedCol = &Create<TTabSheet>("tshPedCol", this, pgcDadosForn);
    tshPedCol->Caption = "Pedido de Coleta";
    tshPortal = &Create<TTabSheet>("tshPortal", this, pgcDadosForn);
    tshPortal->Caption = "Acesso ao Portal";
    pgcDadosForn->SetActivePage(tshPedCol);

    // Tab "Pedido de Coleta".
    TWinControl* tab = tshPedCol;
    ckbFornecedor = &Bold(Place(Create<TDBCheckBox>("ckbFornecedor", this, tab), 8, 8, 560, 17));
    ckbFornecedor->Caption = "Impedir inclusão e exclusão de produto/marca e região na cotação via internet";
    ckbFornecedor->DataField = "IDNPERMANCOTINT";
    ckbFornecedor->ValueChecked = "S";
    ckbFornecedor->ValueUnchecked = "N";
    ckbFornecedor->TabOrder = 0;

    // Builds one label and edit pair and stores them in the members passed by reference, which are
    // still unset at the call. The label sits 4 lower than its edit to line up the text: top 32
    // puts the label at 36. tab is captured by reference, so a row made after tab is reassigned
    // below would land in the group box.
    auto row = [&](TLabel*& label, const char* labelName, const char* caption, TDBEdit*& edit, const char* editName,
                   const char* field, int top, int width, int order) {
        label = &Bold(Place(Create<TLabel>(labelName, this, tab), 8, top + 4, 172, 13));
        label->Caption = caption;
        edit = &Place(Create<TDBEdit>(editName, this, tab), 182, top, width, 21);
        edit->DataField = field;
        edit->TabOrder = order;
    };
    row(lblEmail, "lblEmail", "E-mail para Coleta OnLine", dbeEmail, "dbeEmail", "DSEMAILPEDCOLFO", 32, 300, 1);
    row(lblCopEmail, "lblCopEmail", "Enviar Cópia Para", dbeEmailCotCop, "dbeEmailCotCop", "DSMAILPEDCOLCOP", 58, 300, 2);
    row(lblConfSenha, "lblConfSenha", "Senha para Coleta OnLine", dbeSenha, "dbeSenha", "CDSENHAFOR", 84, 120, 3);
    // Masks the display only; the field's Secret mark and the registered column name are set in
    // BuildDataSets.
    dbeSenha->PasswordChar = U'*';
    // Take care with the names: dbeVarPrec edits the maximum discount, VRPERVARDESCPREC, while
    // VRPERVARPREC is the maximum increase and belongs to debMaxAcresc. Swapping them would
    // exchange the two limits without any compile error.
    row(Label51, "Label51", "% Máx Desconto", dbeVarPrec, "dbeVarPrec", "VRPERVARDESCPREC", 110, 59, 4);
    dbeVarPrec->MaxLength = 5;
    Label1 = &Bold(Place(Create<TLabel>("Label1", this, tab), 252, 114, 112, 13));
    Label1->Caption = "% Máx Acréscimo";
    debMaxAcresc = &Place(Create<TDBEdit>("debMaxAcresc", this, tab), 368, 110, 59, 21);
    debMaxAcresc->DataField = "VRPERVARPREC";
    debMaxAcresc->TabOrder = 5;
    row(lblOpGestor, "lblOpGestor", "Operador Gestor", dbeOpGestor, "dbeOpGestor", "CDOPERGESTOR", 136, 110, 6);
    btnOpGestor = &Place(Create<TBtnPesquisa>("btnOpGestor", this, tab), 294, 136, 23, 22);
    btnOpGestor->Hint = "Pesquisar";
    btnOpGestor->Associate = dbeOpGestor;
    btnOpGestor->Title = "Operador";
    btnOpGestor->DataSource = &dtsPesqOperador;
    btnOpGestor->EmptyError = "Não há Operador Gestor cadastrado.";
    edtOpGestor = &Place(Create<TEdit>("edtOpGestor", this, tab), 320, 136, 244, 21);
    edtOpGestor->SetEnabled(false);
    edtOpGestor->ReadOnly = true;
    edtOpGestor->Color = TColor::clBtnFace;
    edtOpGestor->TabOrder = 9;

    grbSuporte = &Bold(Place(Create<TGroupBox>("grbSuporte", this, tab), 8, 164, 560, 106));
    grbSuporte->Caption = "Suporte";
    grbSuporte->TabOrder = 7;
    // Redirects tab for supportRow, which like row reads it at each call. Inside the group box
    // both positions and tab order start over; the last row ends at 72 + 21 = 93, within the
    // height of 106.
    tab = grbSuporte;
    auto supportRow = [&](TLabel*& label, const char* labelName, const char* caption, TDBEdit*& edit,
                          const char* editName, const char* field, int top, int order) {
        label = &Bold(Place(Create<TLabel>(labelName, this, tab), 10, top + 4, 84, 13));
        label->Caption = caption;
        edit = &Place(Create<TDBEdit>(editName, this, tab), 98, top, 297, 21);
        edit->DataField = field;
        edit->TabOrder = order;
    };
    supportRow(lblTelefone, "lblTelefone", "Telefone", dbeTelefone, "dbeTelefone", "NRTELSUPORTEFOR", 20, 0);
    supportRow(lblPagamento, "lblPagamento", "Pagamento", dbeEmailPagamento, "dbeEmailPagamento", "DSEMAILPGTOFOR", 46, 1);
    supportRow(lblAf, "lblAf", "AF", dbeEmailAf, "dbeEmailAf", "DSEMAILAFFOR", 72, 2);

    // Tab "Acesso ao Portal".
    panDbgPortal = &Create<TPanel>("panDbgPortal", this, tshPortal);
    panDbgPortal->Align = TControl::TAlign::alClient;
    panDbgPortal->BevelInner = TPanel::TBevel::bvLowered;
    panDbgPortal->BorderWidth = 2;
    scbPortal = &Create<TScrollBox>("scbPortal", this, panDbgPortal);
    scbPortal->Align = TControl::TAlign::alClient;
    dbgPortal = &Create<TDBGrid>("dbgPortal", this, scbPortal);
    dbgPortal->Align = TControl::TAlign::alClient;
    dbgPortal->Color = TColor::clInfoBk;
    dbgPortal->BorderNone = true;
    dbgPortal->Options = dgEditing | dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                         dgAlwaysShowSelection | dgConfirmDelete;
    // The explicit columns fix the grid's order, whatever the order of the dataset's fields.
    // FillYesNoPickLists finds the three access columns by field name, so they may change places,
    // but one that is removed is silently skipped there.
    dbgPortal->AddColumn("CDFORNECED").Visible = false;
    dbgPortal->AddColumn("DSLOGINECO").Width = 157;
    dbgPortal->AddColumn("CDSENHAWEB").Width = 70;
    dbgPortal->AddColumn("IDACESSOCOT");
    dbgPortal->AddColumn("IDACESSOAF").Width = 50;
    dbgPortal->AddColumn("IDACESSOCR").Title = "Contas a Receber";
    dbgPortal->AddColumn("DSEMAILECO").Width = 136;

    // Non-visual components.
    netDadosFornInternet = &Create<TNetConnection>("netDadosFornInternet", this);
    netDadosFornInternet->ServerName = "Sup09400.rdmDadosFornInternet";
    netDadosFornInternet->ThrowException = false;

    // Data sources.
    dtsParametros.SetDataSet(&cdsParametros);
    dtsDadosFornInternet.SetDataSet(&cdsDadosFornInternet);
    dtsPortal.SetDataSet(&cdsPortal);
    dtsPesqFornecedor.SetDataSet(&qryPesqFornecedor->Query);
    dtsPesqOperador.SetDataSet(&qryPesqOperador->Query);
    for (TDBCheckBox* c : {ckbParametros}) c->SetDataSource(&dtsParametros);
    for (TDBEdit* e : {dbeFaleConosco, dbeDetalhes, dbeDescricao}) e->SetDataSource(&dtsParametros);
    ckbFornecedor->SetDataSource(&dtsDadosFornInternet);
    for (TDBEdit* e : {dbeEmail, dbeEmailCotCop, dbeSenha, dbeVarPrec, debMaxAcresc, dbeOpGestor, dbeTelefone,
                       dbeEmailPagamento, dbeEmailAf})
        e->SetDataSource(&dtsDadosFornInternet);
    dbgPortal->SetDataSource(&dtsPortal);
}

void TfrmDadosFornInternetNovo::BuildDataSets() {
    // Local lookups.
    qryCentralDeCompras = &Create<TADOIBQuery>("qryCentralDeCompras", this);
    // SQL and SQL_IB get the same statement, while Oracle and SQL Server have their own. A change
    // to the selection has to be made in all three constants, and each must still return CDFILIAL,
    // which FormActivate reads as the branch.
    qryCentralDeCompras->SQL = lookup_sql::kCentralDeCompras;
    qryCentralDeCompras->SQL_IB = lookup_sql::kCentralDeCompras;
    qryCentralDeCompras->SQL_ORACLE = lookup_sql::kCentralDeComprasOracle;
    qryCentralDeCompras->SQL_MSSQL = lookup_sql::kCentralDeComprasMssql;
    qryCentralDeCompras->AddField("CDFILIAL", 4);

    qryPesqFornecedor = &Create<TADOIBQuery>("qryPesqFornecedor", this);
    qryPesqFornecedor->SQL = lookup_sql::kPesqFornecedor;
    auto listField = [](TField& f, const char* label, int width, bool visible = true) {
        f.DisplayLabel = label;
        f.DisplayWidth = width;
        f.Visible = visible;
    };
    // List order of the search list.
    listField(qryPesqFornecedor->AddField("NRINSJURFORN", 20), "Inscrição", 24);
    listField(qryPesqFornecedor->AddField("IDTPIJURFORN", 1), "Tipo", 15);
    listField(qryPesqFornecedor->AddField("NMRAZSOCFORN", 100), "Razão Social", 100);
    listField(qryPesqFornecedor->AddField("NMFANTFORN", 40), "Nome Fantasia", 40);
    // Fetched but not shown: the chosen row still carries the supplier's key for the code, and a
    // hidden column needs no heading.
    listField(qryPesqFornecedor->AddField("CDFORNECED", 21), "", 21, false);

    qryPesqOperador = &Create<TADOIBQuery>("qryPesqOperador", this);
    qryPesqOperador->SQL = lookup_sql::kPesqOperador;
    listField(qryPesqOperador->AddField("CDOPERADOR", 12), "Código", 14);
    listField(qryPesqOperador->AddField("NMOPERADOR", 40), "Nome", 42);

    // Edited datasets, with the packet layouts that the server speaks.
    DefineFields(cdsDadosFornInternet, wire::layouts::DadosFornInternet());
    // A VCL mask in three parts split by semicolons: each 9 admits a digit or nothing, the 0 keeps
    // mask literals out of the stored text, and the final space is the character shown for an
    // empty position. Trimming that space would change the mask.
    cdsDadosFornInternet.FieldByName("NRTELSUPORTEFOR").EditMask = "9999999999999999999999999;0; ";
    // Hidden fields stay in the record and can still be edited by a bound control, as dbeVarPrec
    // does with VRPERVARDESCPREC.
    for (const char* hidden : {"CDFORNERELACAF", "NMOPERGESTOR", "VRPERVARDESCPREC"})
        cdsDadosFornInternet.FieldByName(hidden).Visible = false;
    // A password column is marked in two places, on the field here and by name in the registry at
    // the end of this method; one more such column needs both.
    cdsDadosFornInternet.FieldByName("CDSENHAFOR").Secret = true;

    DefineFields(cdsPortal, wire::layouts::Portal());
    // Seven fields of the same layout, picked by position with the sixth moved up to third: 0, 1,
    // 5, 2, 3, 4, 6. The indexes are not checked, so a field added to or moved within the portal
    // layout shifts what this dataset receives, and an eighth would be left out without any error.
    DefineFields(cdsAuxPortal, {wire::layouts::Portal()[0], wire::layouts::Portal()[1], wire::layouts::Portal()[5],
                                wire::layouts::Portal()[2], wire::layouts::Portal()[3], wire::layouts::Portal()[4],
                                wire::layouts::Portal()[6]});
    for (TDataSet* ds : {static_cast<TDataSet*>(&cdsPortal), static_cast<TDataSet*>(&cdsAuxPortal)}) {
        ds->FieldByName("CDFORNECED").Visible = false;
        ds->FieldByName("DSLOGINECO").DisplayLabel = "Login";
        ds->FieldByName("IDACESSOCOT").DisplayLabel = "Cotação";
        ds->FieldByName("IDACESSOAF").DisplayLabel = "AF";
        ds->FieldByName("IDACESSOCR").DisplayLabel = "Contas Receber";
        ds->FieldByName("CDSENHAWEB").DisplayLabel = "Senha";
        ds->FieldByName("DSEMAILECO").DisplayLabel = "E-mail para";
        for (const char* name : {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR", "CDSENHAWEB"}) {
            ds->FieldByName(name).DisplayWidth = 10;
            ds->FieldByName(name).Visible = false;
        }
        ds->FieldByName("CDSENHAWEB").Secret = true;
    }

    DefineFields(cdsParametros, wire::layouts::Parametros());

    DefineFields(cdsFornecedores, wire::layouts::Fornecedores());
    for (const char* hidden : {"CDFORNECED", "IDTPIJURFORN", "NMRAZSOCFORN"})
        cdsFornecedores.FieldByName(hidden).Visible = false;
    cdsFornecedores.FieldByName("NRINSJURFORN").DisplayLabel = "Inscrição";
    cdsFornecedores.FieldByName("NMFANTFORN").DisplayLabel = "Fornecedor";

    for (TDataSet* ds : {static_cast<TDataSet*>(&cdsParametros), static_cast<TDataSet*>(&cdsDadosFornInternet),
                         static_cast<TDataSet*>(&cdsPortal), static_cast<TDataSet*>(&cdsAuxPortal),
                         static_cast<TDataSet*>(&cdsFornecedores)})
        RegisterDataSet(*ds);
    secrets::RegisterColumn("CDSENHAFOR");
    secrets::RegisterColumn("CDSENHAWEB");
}

void TfrmDadosFornInternetNovo::FillCatalogue() {
    // The keys are looked up as plain strings, so a renamed or mistyped one is not noticed by the
    // compiler. The texts under sim and nao also fill the grid's pick lists, so changing them
    // means checking the access fields' OnSetText handlers as well.
    static const std::pair<const char*, const char*> catalogue[] = {
        {"Senha_Inv", "Senha inválida"},
        {"Forn_Nao_Infor", "Inscrição deve ser informada."},
        {"Forn_Nao_Cadas", "Fornecedor não cadastrado."},
        {"SetAtualiza", "Atualizando dados no servidor..."},
        {"Recebendo", "Recebendo dados do servidor..."},
        {"tpCGC", "Jurídica"},
        {"tpCPF", "Física"},
        {"tpOutros", "Outros"},
        {"tpInscJur", "Insc. Jurídica"},
        {"CGC_NOT_OK", "Inscrição inválida."},
        {"CPF_NOT_OK", "CPF inválido."},
        {"Dife_Senha", "Confirmação da senha não coincide, digite novamente."},
        {"INF_GRAV", "Operação concluída com sucesso."},
        {"Op_cad", "Operador não cadastrado."},
        {"Descricao", "Descrição opc. deve ser informado."},
        {"Detalhes", "Detalhes deve ser informado."},
        {"sim", "Sim"},
        {"nao", "Não"},
        {"Login_ja_cadast", "Login já cadastrado para o fornecedor."},
        {"Forn_Nao_Exclui", "Fornecedor não pode ser excluído."},
        {"login_deve", "Login deve ser informado."},
        {"senha_deve", "Senha deve ser informada."},
        {"identificador_cot_deve", "Identificador para Cotação deve ser informado."},
        {"verif_login", "Validando login"},
        {"login_cadastrado", "Login já cadastrado."},
        {"email_invalid", "Email Inválido."},
        {"FORN_CAD_MES_LOGIN", "Fornecedores cadastrados para o mesmo login:"},
        {"OBS_SENHA_IGUAL", "Obs.: A senha informada será igual para todos os fornecedores. "},
        {"identificador_af_deve", "Identificador para AF deve ser informado."},
        {"identificador_cr_deve", "Identificador para Contas Receber deve ser informado."},
        {"Valor_In", "Valor deve estar entre 0 e 100."},
        {"Alt_Pendentes", "Há alterações não confirmadas. Deseja confirmá-las?"},
        {"Forn_Divergente",
         "Os dados em edição não são do fornecedor ou da filial informados; nada foi enviado. "
         "Cancele as alterações e carregue o fornecedor de novo."},
    };
    for (const auto& [key, text] : catalogue) msgPadrao->Add(key, text);
}

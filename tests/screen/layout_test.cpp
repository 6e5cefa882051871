// The screen as built: its window, controls with captions and bindings,
// grid columns, datasets and message catalogue.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "records_fixture.h"

namespace {

using records_test::ScreenTest;
using namespace plat;

// Each test gets a screen newly built by ScreenTest::SetUp, so the values compared are the ones
// its constructor leaves, except where a test loads a dataset first.
class LayoutTest : public ScreenTest {
protected:
    template <class T>
    T& Find(const std::string& name) {
        auto* c = dynamic_cast<T*>(screen->FindComponent(name));
        if (!c) throw std::runtime_error("missing or of another class: " + name);
        return *c;
    }
};

// The sizes and counts are exact. A toolbar button or menu item added to the screen on purpose has
// to be counted here as well.
TEST_F(LayoutTest, WindowAndToolbar) {
    EXPECT_EQ(screen->Caption, "Dados do Fornecedor/E-Commerce");
    EXPECT_EQ(screen->Width, 607);
    EXPECT_EQ(screen->Height, 508);
    EXPECT_EQ(screen->FormStyle, TFormStyle::fsMDIChild);
    // The whole mask is compared, so a further border icon fails the test just as a lost one does.
    EXPECT_EQ(screen->BorderIcons, unsigned(biSystemMenu | biMinimize));
    EXPECT_EQ(screen->lblCodTela->Caption, "SUP09401");
    EXPECT_EQ(screen->ToolbarButtons().size(), 8u);
    EXPECT_EQ(screen->MenuItems().size(), 9u);
}

// One row per data control ties it to its parent, data source, field and place in the tab order.
// The sources are compared by name, so a failure prints readable text along with the control's
// name.
TEST_F(LayoutTest, DataControlsShowTheirFieldsThroughTheirSources) {
    struct Case {
        const char* control;
        const char* parent;
        const char* source;
        const char* field;
        // Tab order restarts at 0 in each parent: 0 to 3 in panParametros, 0 to 6 in tshPedCol and
        // 0 to 2 in grbSuporte. Moving a control to another parent therefore changes the numbers
        // of both groups.
        int tabOrder;
    } cases[] = {
        {"ckbParametros", "panParametros", "dtsParametros", "IDPERMVISUDADOSFORN", 0},
        {"dbeFaleConosco", "panParametros", "dtsParametros", "DSLINKFALECONOSCO", 1},
        {"dbeDetalhes", "panParametros", "dtsParametros", "DSLINKAUXILIAR", 2},
        {"dbeDescricao", "panParametros", "dtsParametros", "DSNOMELINKAUX", 3},
        {"ckbFornecedor", "tshPedCol", "dtsDadosFornInternet", "IDNPERMANCOTINT", 0},
        {"dbeEmail", "tshPedCol", "dtsDadosFornInternet", "DSEMAILPEDCOLFO", 1},
        {"dbeEmailCotCop", "tshPedCol", "dtsDadosFornInternet", "DSMAILPEDCOLCOP", 2},
        {"dbeSenha", "tshPedCol", "dtsDadosFornInternet", "CDSENHAFOR", 3},
        {"dbeVarPrec", "tshPedCol", "dtsDadosFornInternet", "VRPERVARDESCPREC", 4},
        {"debMaxAcresc", "tshPedCol", "dtsDadosFornInternet", "VRPERVARPREC", 5},
        {"dbeOpGestor", "tshPedCol", "dtsDadosFornInternet", "CDOPERGESTOR", 6},
        {"dbeTelefone", "grbSuporte", "dtsDadosFornInternet", "NRTELSUPORTEFOR", 0},
        {"dbeEmailPagamento", "grbSuporte", "dtsDadosFornInternet", "DSEMAILPGTOFOR", 1},
        {"dbeEmailAf", "grbSuporte", "dtsDadosFornInternet", "DSEMAILAFFOR", 2},
    };
    for (const auto& c : cases) {
        auto* control = dynamic_cast<TWinControl*>(screen->FindComponent(c.control));
        // ASSERT ends the test here, because the lines below dereference the pointer. A component
        // that is no TWinControl also gives null.
        ASSERT_NE(control, nullptr) << c.control;
        EXPECT_EQ(control->Parent()->Name(), c.parent) << c.control;
        EXPECT_EQ(control->TabOrder, c.tabOrder) << c.control;
        // Edits and check boxes share no base through which this test reads DataSource and
        // DataField, so each kind has its own branch.
        if (auto* edit = dynamic_cast<TDBEdit*>(control)) {
            EXPECT_EQ(edit->DataSource()->Name, c.source) << c.control;
            EXPECT_EQ(edit->DataField, c.field) << c.control;
        } else {
            // The cast is to a reference: a control that is neither an edit nor a check box throws
            // std::bad_cast and fails the test instead of passing unchecked.
            auto& box = dynamic_cast<TDBCheckBox&>(*control);
            EXPECT_EQ(box.DataSource()->Name, c.source) << c.control;
            EXPECT_EQ(box.DataField, c.field) << c.control;
            // The stored values are the letters S and N. The portal's access flags use the same
            // pair.
            EXPECT_EQ(box.ValueChecked, "S");
            EXPECT_EQ(box.ValueUnchecked, "N");
            EXPECT_TRUE(box.Font.Bold);
        }
    }
    EXPECT_EQ(screen->dbeSenha->PasswordChar, U'*');
    // The two percentage edits differ in this property, 5 here and 0 for debMaxAcresc, although
    // one key handler serves them both.
    EXPECT_EQ(screen->dbeVarPrec->MaxLength, 5);
    EXPECT_EQ(screen->debMaxAcresc->MaxLength, 0);
    // The mask belongs to the dataset field, not to dbeTelefone. It is compared character for
    // character, including the blank after the last semicolon.
    EXPECT_EQ(screen->cdsDadosFornInternet.FieldByName("NRTELSUPORTEFOR").EditMask, "9999999999999999999999999;0; ");
}

// Captions are compared as whole strings, accents and punctuation included, so this source file
// and the screen's must hold the same encoding.
TEST_F(LayoutTest, LabelsAndCaptionsAreTheSystemsOwn) {
    const std::pair<const char*, const char*> captions[] = {
        {"ckbParametros", "Permitir apenas visualização de Dados do Fornecedor"},
        {"lblAcesso", "Link de acesso para o Fale Conosco"},
        {"lblDetalhes", "Detalhes"},
        {"lblDescricao", "Descrição opc."},
        {"lblNmFornecedor", "Fornecedor"},
        {"tshPedCol", "Pedido de Coleta"},
        {"tshPortal", "Acesso ao Portal"},
        {"ckbFornecedor", "Impedir inclusão e exclusão de produto/marca e região na cotação via internet"},
        {"lblEmail", "E-mail para Coleta OnLine"},
        {"lblCopEmail", "Enviar Cópia Para"},
        {"lblConfSenha", "Senha para Coleta OnLine"},
        {"Label51", "% Máx Desconto"},
        {"Label1", "% Máx Acréscimo"},
        {"lblOpGestor", "Operador Gestor"},
        {"grbSuporte", "Suporte"},
        {"lblTelefone", "Telefone"},
        {"lblPagamento", "Pagamento"},
        {"lblAf", "AF"},
    };
    for (const auto& [name, caption] : captions) {
        // The cast is to TControl, as the table mixes labels with check boxes, tab sheets and a
        // group box, and Caption and Font are read through that common base.
        auto* control = dynamic_cast<TControl*>(screen->FindComponent(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->Caption, caption) << name;
        // rfind with position 0 can match only at the start of the name, which makes it a prefix
        // test. "lblAf" and "Label51" must be bold; "grbSuporte" and "tshPortal" are compared by
        // caption alone.
        if (std::string(name).rfind("lbl", 0) == 0 || std::string(name).rfind("Label", 0) == 0) {
            EXPECT_TRUE(control->Font.Bold) << name;
        }
    }
    EXPECT_EQ(screen->medTipoMask->Color, TColor::clInfoBk);
    EXPECT_FALSE(screen->edtNmFantForn->Enabled());
    EXPECT_FALSE(screen->edtOpGestor->Enabled());
    EXPECT_TRUE(screen->edtOpGestor->ReadOnly);
}

TEST_F(LayoutTest, SearchButtons) {
    // Associate ties each button to the edit it serves. The pointers themselves are compared, so
    // an edit with equal properties would not do.
    EXPECT_EQ(screen->btnFornecedor->Associate, screen->medTipoMask);
    EXPECT_EQ(screen->btnFornecedor->Title, "Fornecedor");
    // The data sources are members of the screen held by value, hence the address; the edits are
    // already pointers.
    EXPECT_EQ(screen->btnFornecedor->DataSource, &screen->dtsPesqFornecedor);
    EXPECT_EQ(screen->btnFornecedor->EmptyError, "Não há fornecedor cadastrado.");
    EXPECT_EQ(screen->btnOpGestor->Associate, screen->dbeOpGestor);
    EXPECT_EQ(screen->btnOpGestor->Title, "Operador");
    EXPECT_EQ(screen->btnOpGestor->DataSource, &screen->dtsPesqOperador);
    EXPECT_EQ(screen->btnOpGestor->EmptyError, "Não há Operador Gestor cadastrado.");
    for (auto* b : {screen->btnFornecedor, screen->btnOpGestor}) EXPECT_EQ(b->Hint, "Pesquisar");
}

TEST_F(LayoutTest, PortalGridColumns) {
    // Loading no rows still hands over the dataset's field definitions, so the grid is examined
    // with a full layout and no records.
    Load(screen->cdsPortal, {});
    struct Column {
        // The rows stand in column order, since the loop pairs them with the grid by index. A null
        // title or a zero width means that the property is not compared.
        const char* field;
        const char* title;
        int width;   // 0: from the field's display width
        bool visible;
    } expected[] = {
        {"CDFORNECED", nullptr, 0, false}, {"DSLOGINECO", "Login", 157, true},
        {"CDSENHAWEB", "Senha", 70, true},  {"IDACESSOCOT", "Cotação", 0, true},
        {"IDACESSOAF", "AF", 50, true},     {"IDACESSOCR", "Contas a Receber", 0, true},
        {"DSEMAILECO", "E-mail para", 136, true},
    };
    const auto& columns = screen->dbgPortal->Columns();
    // This must stop the test on a mismatch: the loop runs to columns.size() and would read past
    // the end of expected if the grid had more columns.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].FieldName, expected[i].field);
        EXPECT_EQ(columns[i].Visible, expected[i].visible) << expected[i].field;
        if (expected[i].title) {
            EXPECT_EQ(columns[i].TitleText(), expected[i].title);
        }
        if (expected[i].width) {
            EXPECT_EQ(columns[i].Width, expected[i].width);
        }
    }
    // Seven columns less the hidden CDFORNECED leave six.
    EXPECT_EQ(screen->dbgPortal->VisibleColumns().size(), 6u);
    // The field's label and the column's title are separate texts: "Contas Receber" here, "Contas
    // a Receber" in the grid. Changing one does not bring the other into line.
    EXPECT_EQ(screen->cdsPortal.FieldByName("IDACESSOCR").DisplayLabel, "Contas Receber");
    EXPECT_EQ(screen->dbgPortal->Color, TColor::clInfoBk);
    // Each option is masked out by itself, so this line and the next say nothing about the grid's
    // other options.
    EXPECT_EQ(screen->dbgPortal->Options & dgIndicator, 0u);
    EXPECT_NE(screen->dbgPortal->Options & dgConfirmDelete, 0u);
    // Only the login and the e-mail are visible fields; the grid shows the rest itself.
    for (const auto& f : screen->cdsPortal.Fields())
        EXPECT_EQ(f->Visible, f->FieldName() == "DSLOGINECO" || f->FieldName() == "DSEMAILECO") << f->FieldName();
}

TEST_F(LayoutTest, CatalogueHoldsItsThirtyThreeTexts) {
    // The screen's thirty-one texts, the question about pending work and the refusal of a foreign change.
    EXPECT_EQ(screen->msgPadrao->Items.size(), 33u);
    // Seven of the 33 texts are compared word for word. The blank that ends OBS_SENHA_IGUAL is
    // part of the text, and the same-login dialog shows it too.
    const std::pair<const char*, const char*> samples[] = {
        {"sim", "Sim"},
        {"nao", "Não"},
        {"OBS_SENHA_IGUAL", "Obs.: A senha informada será igual para todos os fornecedores. "},
        {"email_invalid", "Email Inválido."},
        {"Valor_In", "Valor deve estar entre 0 e 100."},
        {"Senha_Inv", "Senha inválida"},
        {"Alt_Pendentes", "Há alterações não confirmadas. Deseja confirmá-las?"},
    };
    for (const auto& [key, text] : samples) EXPECT_EQ(screen->msgPadrao->Msg(key), text);
    EXPECT_THROW(screen->msgPadrao->Msg("SIM"), plat::Exception);   // keys match exactly
    // msgBase is a second catalogue with keys of its own; only the presence of "Excl" is checked,
    // not its text.
    EXPECT_NO_THROW(screen->msgBase->Msg("Excl"));
}

TEST_F(LayoutTest, PacketLayoutsAndUpdateMarks) {
    // The field is looked up by name at each call and its flags are returned by value, so the
    // lambda holds no reference into the dataset.
    auto flags = [&](const char* field) { return screen->cdsDadosFornInternet.FieldByName(field).ProviderFlags; };
    // An optional holding 0 means that the flags were set, and set to none. That differs from an
    // optional left empty, which the next check expects for CDOPERGESTOR.
    for (const char* f : {"DSEMAILPEDCOLFO", "DSMAILPEDCOLCOP", "CDSENHAFOR", "VRPERVARPREC"})
        EXPECT_EQ(flags(f), std::optional<unsigned>(0u)) << f;
    EXPECT_EQ(flags("CDOPERGESTOR"), std::nullopt);
    EXPECT_EQ(screen->cdsParametros.FieldByName("DSLINKFALECONOSCO").Origin, "PARAMGERALECOMMERCE.DSLINKFALECONOSCO");
    EXPECT_EQ(screen->cdsDadosFornInternet.Fields().size(), 13u);
    EXPECT_EQ(screen->cdsPortal.Fields().size(), 7u);
    EXPECT_EQ(screen->cdsParametros.Fields().size(), 5u);
    EXPECT_EQ(screen->cdsFornecedores.Fields().size(), 6u);
    // Position counts here as well as name: CDSENHAWEB has to be the third field, index 2.
    EXPECT_EQ(screen->cdsAuxPortal.Fields()[2]->FieldName(), "CDSENHAWEB");
}

// A plain TEST, without the fixture: the password is a global, so it can be filled and released
// with no screen built.
TEST(ModuleEntries, FinalizeReleasesTheWebPassword) {
    stSenhaWeb = "0123456789abcdef0123456789abcdef";
    FinalizeScreenUnit();
    EXPECT_TRUE(stSenhaWeb.empty());
}

}  // namespace

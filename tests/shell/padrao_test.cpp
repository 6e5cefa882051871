/*
 * Tests the base toolbar form and the application object that creates and frees forms.
 * RecordingForm replaces the click handlers with ones that write to its own log, so a test can
 * click buttons and menu items and compare the log with what it clicked. The last test gets its
 * forms from CreateForm, which runs FormCreate and keeps each form in Forms() until a release or
 * DestroyAll removes it.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "platform/exceptions.h"
#include "shell/padrao.h"

namespace {

using Log = std::vector<std::string>;

// Records which handler ran, with which sender.
class RecordingForm : public TfrmPadraoSimples {
public:
    RecordingForm() : TfrmPadraoSimples("frmTeste") {}
    Log calls;

    // The base handler runs first, and "create" is logged only when nothing was thrown, so a
    // failed creation leaves no entry. The flag clears itself before the throw, which limits the
    // failure to one form.
    void FormCreate(plat::TComponent& sender) override {
        TfrmPadraoSimples::FormCreate(sender);
        if (failNextCreate) {
            failNextCreate = false;
            throw plat::Exception("falha na criação");
        }
        calls.push_back("create");
    }
    void sbtIncluirClick(plat::TComponent& s) override { Record("Incluir", s); }
    void sbtAlterarClick(plat::TComponent& s) override { Record("Alterar", s); }
    void sbtExcluirClick(plat::TComponent& s) override { Record("Excluir", s); }
    void sbtProcurarClick(plat::TComponent& s) override { Record("Procurar", s); }
    void sbtVerificarClick(plat::TComponent& s) override { Record("Verificar", s); }
    void sbtCancelarClick(plat::TComponent& s) override { Record("Cancelar", s); }
    void sbtConfirmarClick(plat::TComponent& s) override { Record("Confirmar", s); }

    // Static because CreateForm constructs the form itself: a test has no object on which to set
    // the flag beforehand.
    static inline bool failNextCreate = false;

private:
    // The sender's name tells a button from its menu item: clicking sbtIncluir logs "Incluir
    // sbtIncluir", while the menu item logs "Incluir mniIncluir".
    void Record(const char* what, plat::TComponent& sender) { calls.push_back(std::string(what) + " " + sender.Name()); }
};

TEST(PadraoSimples, ToolbarMenuAndTexts) {
    RecordingForm form;
    const std::pair<const char*, const char*> buttons[] = {
        {"sbtIncluir", "Incluir"}, {"sbtAlterar", "Alterar"}, {"sbtExcluir", "Excluir"},
        {"sbtProcurar", "Procurar"}, {"sbtVerificar", "Verificar"}, {"sbtCancelar", "Cancelar"},
        {"sbtConfirmar", "Confirmar"}, {"sbtAdicional", "Adicional"},
    };
    const std::pair<const char*, const char*> items[] = {
        {"mniIncluir", "Incluir"}, {"mniAlterar", "Alterar"}, {"mniExcluir", "Excluir"},
        {"mniProcurar", "Procurar"}, {"mniVerificar", "Verificar"}, {"mniCancelar", "Cancelar"},
        {"mniConfirmar", "Confirmar"}, {"mniAdicional1", "Adicional 1"}, {"mniAdicional2", "Adicional 2"},
    };
    // ASSERT rather than EXPECT, since the loop indexes the form's list by the size of the
    // expected table.
    ASSERT_EQ(form.ToolbarButtons().size(), std::size(buttons));
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const auto* button = form.ToolbarButtons()[i];
        EXPECT_EQ(button->Name(), buttons[i].first);
        EXPECT_EQ(button->Caption, buttons[i].second);
        EXPECT_FALSE(button->Enabled()) << button->Name();
        EXPECT_EQ(button->Parent(), form.panMenu);
        EXPECT_EQ(form.FindComponent(buttons[i].first), button);
    }
    ASSERT_EQ(form.MenuItems().size(), std::size(items));
    for (size_t i = 0; i < std::size(items); ++i) {
        const auto* item = form.MenuItems()[i];
        EXPECT_EQ(item->Name(), items[i].first);
        EXPECT_EQ(item->Caption, items[i].second);
        EXPECT_FALSE(item->Enabled) << item->Name();
    }
    EXPECT_EQ(form.panMenu->Align, plat::TControl::TAlign::alTop);
    EXPECT_EQ(form.panMenu->Height, 30);
    EXPECT_EQ(form.lblCodTela->Parent(), form.panMenu);
    EXPECT_EQ(form.FormStyle, plat::TFormStyle::fsMDIChild);
    EXPECT_EQ(form.msgBase->Msg("Excl"), "Confirma a exclusão do registro?");
    EXPECT_TRUE(form.msgPadrao->Items.empty());
}

// The first seven toolbar buttons and menu items stand in the same order, so one index reaches
// both. The form is built directly, without CreateForm, so no "create" entry precedes the clicks.
TEST(PadraoSimples, ButtonsAndMenuItemsRouteToHandlersWhenEnabled) {
    RecordingForm form;
    const char* names[] = {"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Cancelar", "Confirmar"};
    for (size_t i = 0; i < std::size(names); ++i) {
        auto* button = form.ToolbarButtons()[i];
        auto* item = form.MenuItems()[i];
        // Clicks made while disabled must log nothing; the comparison below allows exactly two
        // entries, one from each enabled click.
        button->Click();
        item->Click();   // disabled: nothing
        button->SetEnabled(true);
        item->Enabled = true;
        button->Click();
        item->Click();
        EXPECT_EQ(form.calls, (Log{std::string(names[i]) + " sbt" + names[i], std::string(names[i]) + " mni" + names[i]}));
        form.calls.clear();
    }
    // RecordingForm overrides no handler for the additional button and items, so their clicks have
    // to leave the log empty.
    form.sbtAdicional->SetEnabled(true);
    form.sbtAdicional->Click();
    form.mniAdicional1->Enabled = form.mniAdicional2->Enabled = true;
    form.mniAdicional1->Click();
    form.mniAdicional2->Click();
    EXPECT_TRUE(form.calls.empty());
}

TEST(PadraoSimples, BaseHandlers) {
    TfrmPadraoSimples form("frmBase");
    // Starts at another value so that caFree can only come from FormClose.
    plat::TCloseAction action = plat::TCloseAction::caHide;
    form.FormClose(form, action);
    EXPECT_EQ(action, plat::TCloseAction::caFree);
    EXPECT_NO_THROW(form.FormCreate(form));
    EXPECT_NO_THROW(form.sbtConfirmarClick(form));
    EXPECT_NO_THROW(form.sbtCancelarClick(form));
    EXPECT_NO_THROW(form.sbtProcurarClick(form));
}

TEST(Application, CreateFormRunsFormCreateAndReleasesClosedForms) {
    FakeHost host;
    // Forms left in the application by another test would upset the counts below.
    Application().DestroyAll();
    RecordingForm* form = nullptr;
    Application().CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->calls, Log{"create"});
    EXPECT_EQ(Application().Forms().size(), 1u);

    Application().ProcessReleases();   // nothing asked for release
    EXPECT_EQ(Application().Forms().size(), 1u);
    // Close only requests the release. The form is still valid for ReleaseRequested, and
    // ProcessReleases then destroys it, after which the pointer must not be used.
    form->Close();                      // the base's FormClose frees it
    EXPECT_TRUE(form->ReleaseRequested());
    Application().ProcessReleases();
    EXPECT_TRUE(Application().Forms().empty());

    // A non-null dummy, never dereferenced, shows that CreateForm itself resets the pointer when
    // FormCreate throws.
    RecordingForm* failed = reinterpret_cast<RecordingForm*>(1);
    RecordingForm::failNextCreate = true;
    EXPECT_THROW(Application().CreateForm(failed), plat::Exception);
    EXPECT_EQ(failed, nullptr);
    EXPECT_TRUE(Application().Forms().empty());

    RecordingForm *a = nullptr, *b = nullptr;
    Application().CreateForm(a);
    Application().CreateForm(b);
    // MainForm points at a form the application destroys, so DestroyAll has to clear it as well as
    // the list.
    Application().MainForm = a;
    Application().DestroyAll();
    EXPECT_TRUE(Application().Forms().empty());
    EXPECT_EQ(Application().MainForm, nullptr);
}

}  // namespace

#pragma once
// The shell's standard screen base and its application and screen objects.
#include <memory>
#include <string>
#include <vector>

#include "platform/stdctrls.h"
#include "shell/messages.h"

enum class TCursor { crDefault, crHourGlass };

class TfrmPadraoSimples : public plat::TForm {
public:
    explicit TfrmPadraoSimples(std::string name, plat::TComponent* owner = nullptr);
    const char* ClassName() const override { return "TfrmPadraoSimples"; }

    plat::TPanel* panMenu;
    plat::TLabel* lblCodTela;
    plat::TSpeedButton *sbtIncluir, *sbtAlterar, *sbtExcluir, *sbtProcurar, *sbtVerificar, *sbtCancelar,
        *sbtConfirmar, *sbtAdicional;
    plat::TMenuItem *mniIncluir, *mniAlterar, *mniExcluir, *mniProcurar, *mniVerificar, *mniCancelar,
        *mniConfirmar, *mniAdicional1, *mniAdicional2;
    TMessages* msgPadrao;
    TMessages* msgBase;   // the base's own texts; "Excl" confirms a deletion

    // The base's handlers; the screen's versions run these first.
    virtual void FormCreate(plat::TComponent& sender);
    virtual void FormClose(plat::TComponent& sender, plat::TCloseAction& action);  // sets caFree
    virtual void sbtConfirmarClick(plat::TComponent& sender);
    virtual void sbtCancelarClick(plat::TComponent& sender);
    virtual void sbtProcurarClick(plat::TComponent& sender);
    // Handlers the base only routes; the screen gives them their behaviour.
    virtual void sbtIncluirClick(plat::TComponent&) {}
    virtual void sbtAlterarClick(plat::TComponent&) {}
    virtual void sbtExcluirClick(plat::TComponent&) {}
    virtual void sbtVerificarClick(plat::TComponent&) {}

    // The toolbar buttons in order, and their menu items.
    std::vector<plat::TSpeedButton*> ToolbarButtons() const;
    std::vector<plat::TMenuItem*> MenuItems() const;

    // What the shell shows of the screen beside it (the desktop's status
    // bar): work the server has not accepted yet, and the central
    // purchasing branch the screen buys through (empty when there is none
    // or it is not known yet). A screen that has them says so.
    virtual bool PendingWork() const { return false; }
    virtual std::string CentralBranchCode() const { return {}; }
};

class TApplication {
public:
    // Creates a form into the variable, then runs its FormCreate. When
    // creation fails the variable is left null and the error travels on.
    template <class T>
    void CreateForm(T*& ref) {
        auto form = std::make_unique<T>();
        T* raw = form.get();
        Own(std::move(form));
        try {
            raw->FormCreate(*raw);
        } catch (...) {
            Destroy(raw);
            ref = nullptr;
            throw;
        }
        ref = raw;
    }

    plat::TForm* MainForm = nullptr;   // owner of the busy animation
    // Destroys the forms that asked for release when they closed.
    void ProcessReleases();
    void Destroy(plat::TForm* form);
    const std::vector<std::unique_ptr<plat::TForm>>& Forms() const { return forms_; }
    void DestroyAll();

private:
    void Own(std::unique_ptr<plat::TForm> form);
    std::vector<std::unique_ptr<plat::TForm>> forms_;
};

class TScreen {
public:
    TCursor Cursor = TCursor::crDefault;
};

TApplication& Application();
TScreen& Screen();

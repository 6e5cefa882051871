/*
 * Builds the toolbar, menu and message components that the shell's screens start from, and owns
 * the application's forms until they are destroyed. A click on a button or menu item goes through
 * a stored pointer to a virtual handler, so a screen changes a command by overriding the handler.
 * Closing and deleting are separate steps: FormClose answers caFree, and ProcessReleases later
 * deletes the forms whose release was requested. Application() and Screen() each hand out one
 * shared object.
 */
#include "shell/padrao.h"

#include <algorithm>

TfrmPadraoSimples::TfrmPadraoSimples(std::string name, plat::TComponent* owner) : plat::TForm(std::move(name), owner) {
    FormStyle = plat::TFormStyle::fsMDIChild;
    // FormClose is looked up when the event fires, so a screen's override runs even though the
    // base constructor connects it.
    OnClose = [this](plat::TComponent& sender, plat::TCloseAction& action) { FormClose(sender, action); };

    panMenu = &Create<plat::TPanel>("panMenu", this, this);
    panMenu->Align = TAlign::alTop;
    panMenu->Height = 30;

    using Handler = void (TfrmPadraoSimples::*)(plat::TComponent&);
    struct Command {
        const char* button;
        const char* caption;
        const char* menuItem;
        const char* menuCaption;
        Handler handler;   // nullptr: the base routes nothing
    };
    // Row i belongs to buttons[i] and items[i] below, so a new command needs its entry at the same
    // place in all three arrays. The loop counts only this one.
    static const Command commands[] = {
        {"sbtIncluir", "Incluir", "mniIncluir", "Incluir", &TfrmPadraoSimples::sbtIncluirClick},
        {"sbtAlterar", "Alterar", "mniAlterar", "Alterar", &TfrmPadraoSimples::sbtAlterarClick},
        {"sbtExcluir", "Excluir", "mniExcluir", "Excluir", &TfrmPadraoSimples::sbtExcluirClick},
        {"sbtProcurar", "Procurar", "mniProcurar", "Procurar", &TfrmPadraoSimples::sbtProcurarClick},
        {"sbtVerificar", "Verificar", "mniVerificar", "Verificar", &TfrmPadraoSimples::sbtVerificarClick},
        {"sbtCancelar", "Cancelar", "mniCancelar", "Cancelar", &TfrmPadraoSimples::sbtCancelarClick},
        {"sbtConfirmar", "Confirmar", "mniConfirmar", "Confirmar", &TfrmPadraoSimples::sbtConfirmarClick},
        {"sbtAdicional", "Adicional", "mniAdicional1", "Adicional 1", nullptr},
    };
    // Addresses of the members, because the members hold nothing until the loop writes through
    // them.
    plat::TSpeedButton** buttons[] = {&sbtIncluir, &sbtAlterar, &sbtExcluir, &sbtProcurar,
                                      &sbtVerificar, &sbtCancelar, &sbtConfirmar, &sbtAdicional};
    plat::TMenuItem** items[] = {&mniIncluir, &mniAlterar, &mniExcluir, &mniProcurar,
                                 &mniVerificar, &mniCancelar, &mniConfirmar, &mniAdicional1};

    // Buttons stand 62 apart: 4, 66, 128 and so on, the eighth from 438 to 498.
    int left = 4;
    for (size_t i = 0; i < std::size(commands); ++i) {
        const Command& command = commands[i];
        plat::TSpeedButton& button = Create<plat::TSpeedButton>(command.button, this, panMenu);
        button.Caption = command.caption;
        button.Left = left;
        button.Top = 2;
        button.Width = 60;   // eight of them leave room for the screen code on the right
        button.Height = 26;
        button.SetEnabled(false);
        left += button.Width + 2;

        plat::TMenuItem& item = Create<plat::TMenuItem>(command.menuItem, this);
        item.Caption = command.menuCaption;
        // Set apart from the button's own flag; the menu handler tests only this one, so a screen
        // that offers a command must enable both.
        item.Enabled = false;

        if (command.handler) {
            const Handler handler = command.handler;
            // Calling through a pointer to a virtual member still reaches the override. The
            // pointer is captured by value because the loop's locals are gone when the click
            // comes.
            button.OnClick = [this, handler](plat::TComponent& sender) { (this->*handler)(sender); };
            // A menu item does what its button does, and only while it is enabled.
            plat::TMenuItem* self = &item;
            item.OnClick = [this, handler, self](plat::TComponent& sender) {
                if (self->Enabled) (this->*handler)(sender);
            };
        }
        *buttons[i] = &button;
        *items[i] = &item;
    }
    // Has no button, so it is made outside the loop, and it gets no handler here.
    mniAdicional2 = &Create<plat::TMenuItem>("mniAdicional2", this);
    mniAdicional2->Caption = "Adicional 2";
    mniAdicional2->Enabled = false;

    lblCodTela = &Create<plat::TLabel>("lblCodTela", this, panMenu);
    lblCodTela->Align = TAlign::alRight;
    lblCodTela->Width = 80;

    msgPadrao = &Create<TMessages>("msgPadrao", this);
    msgBase = &Create<TMessages>("msgBase", this);
    msgBase->Add("Excl", "Confirma a exclusão do registro?");
}

void TfrmPadraoSimples::FormCreate(plat::TComponent&) {}

void TfrmPadraoSimples::FormClose(plat::TComponent&, plat::TCloseAction& action) { action = plat::TCloseAction::caFree; }

void TfrmPadraoSimples::sbtConfirmarClick(plat::TComponent&) {}
void TfrmPadraoSimples::sbtCancelarClick(plat::TComponent&) {}
void TfrmPadraoSimples::sbtProcurarClick(plat::TComponent&) {}

std::vector<plat::TSpeedButton*> TfrmPadraoSimples::ToolbarButtons() const {
    return {sbtIncluir, sbtAlterar, sbtExcluir, sbtProcurar, sbtVerificar, sbtCancelar, sbtConfirmar, sbtAdicional};
}

// One longer than ToolbarButtons: the first eight match by index, and mniAdicional2 has no
// partner.
std::vector<plat::TMenuItem*> TfrmPadraoSimples::MenuItems() const {
    return {mniIncluir, mniAlterar, mniExcluir, mniProcurar, mniVerificar,
            mniCancelar, mniConfirmar, mniAdicional1, mniAdicional2};
}

// ---- TApplication

void TApplication::Own(std::unique_ptr<plat::TForm> form) { forms_.push_back(std::move(form)); }

// The pointer is only compared with the owned ones, so a form that is not in the list is left
// alone.
void TApplication::Destroy(plat::TForm* form) {
    auto it = std::find_if(forms_.begin(), forms_.end(), [form](const auto& owned) { return owned.get() == form; });
    if (it == forms_.end()) return;
    // Out of the list first, so that a destructor that reaches the
    // application sees a consistent list.
    std::unique_ptr<plat::TForm> doomed = std::move(*it);
    forms_.erase(it);
    // Cleared before the form is deleted, so its destructor cannot find itself through MainForm.
    if (MainForm == form) MainForm = nullptr;
    doomed.reset();
}

void TApplication::ProcessReleases() {
    // The search starts over after each Destroy, since erasing invalidates the iterator and a
    // form's destructor may change the list too.
    for (;;) {
        auto it = std::find_if(forms_.begin(), forms_.end(),
                               [](const auto& owned) { return owned && owned->ReleaseRequested(); });
        if (it == forms_.end()) return;
        Destroy(it->get());
    }
}

void TApplication::DestroyAll() {
    // Newest first: later forms may refer to earlier ones.
    while (!forms_.empty()) Destroy(forms_.back().get());
}

TApplication& Application() {
    static TApplication application;
    return application;
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

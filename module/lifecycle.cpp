// The screen's lifecycle: one instance at a time, connected to the
// application server while it exists.
#include "screen/Cli_sup09401.h"
#include "shell/morvane.h"

using namespace plat;

TfrmDadosFornInternetNovo* frmDadosFornInternetNovo = nullptr;
// Decides whether CriaDadosFornInternet creates a screen or shows the existing one. FormClose
// resets it, so the next call creates a new screen.
bool boIdCriado = false;
bool boPrimeira = false;
bool boSenhaAlterada = false;
std::string stSenhaWeb;

void CriaDadosFornInternet() {
    Screen().Cursor = TCursor::crHourGlass;
    try {
        if (!boIdCriado) {
            Application().CreateForm(frmDadosFornInternetNovo);
            // Set only after CreateForm has returned, so a failed creation is tried again at the
            // next call.
            boIdCriado = true;
        }
        frmDadosFornInternetNovo->Show();
        frmDadosFornInternetNovo->WindowState = TWindowState::wsNormal;
    } catch (...) {
        Screen().Cursor = TCursor::crDefault;
        throw;
    }
    Screen().Cursor = TCursor::crDefault;
}

void TfrmDadosFornInternetNovo::FormCreate(TComponent& sender) {
    TfrmPadraoSimples::FormCreate(sender);
    // Opening the connection brings in netDadosFornInternetBeforeConnect, which supplies the host
    // and port from the settings.
    netDadosFornInternet->Open();
}

void TfrmDadosFornInternetNovo::netDadosFornInternetBeforeConnect(TComponent&) {
    netDadosFornInternet->Host = Morvane::WebURL();
    netDadosFornInternet->Port = Morvane::WebPort();
}

void TfrmDadosFornInternetNovo::FormClose(TComponent& sender, TCloseAction& action) {
    boIdCriado = false;
    if (netDadosFornInternet->Connected()) netDadosFornInternet->SetConnected(false);
    TfrmPadraoSimples::FormClose(sender, action);
}

void TfrmDadosFornInternetNovo::FormCloseQuery(TComponent&, bool& canClose) {
    // Only ever withdraws the permission to close; otherwise canClose keeps the value it came
    // with.
    if (!SettlePendingWork(true)) canClose = false;
}

void FinalizeScreenUnit() {
    stSenhaWeb.clear();
    // clear() keeps the string's capacity, so the memory is asked back separately.
    stSenhaWeb.shrink_to_fit();
}

// The same-login dialog (SUP09402): the suppliers that share a portal login,
// with the warning that the password will be the same for all of them.
#include "password/Cli_sup09402.h"

#include <cstdint>
#include <memory>

#include "platform/exceptions.h"
#include "screen/Cli_sup09401.h"

TfrmFornPortal* frmFornPortal = nullptr;

namespace {

constexpr unsigned kEnter = 13;

// The information sign of the title: a white speech balloon with a black
// outline and a blue letter "i", on a transparent background. Colours are
// from the standard 16-colour palette.
constexpr int kSignWidth = 37, kSignHeight = 38;
constexpr std::uint32_t kTransparent = 0x00000000, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kBlue = 0xFF0000FF;

bool InBalloon(int x, int y) {
    // The balloon's body: an ellipse over the upper part of the picture.
    const double dx = (x - 18.0) / 17.0, dy = (y - 15.0) / 14.0;
    if (dx * dx + dy * dy <= 1.0) return true;
    // Its tail, pointing down to the left from under the body.
    if (y >= 25 && y <= 36) {
        const int left = 9 - (y - 25) / 2;   // the tail leans left as it goes down
        const int right = 17 - (y - 25);
        return x >= left && x <= right;
    }
    return false;
}

bool InLetter(int x, int y) {
    const double dx = x - 18.0, dy = y - 7.0;
    if (dx * dx + dy * dy <= 5.0) return true;                 // the dot
    if (x >= 16 && x <= 20 && y >= 11 && y <= 22) return true;  // the stem
    if (x >= 14 && x <= 16 && y >= 11 && y <= 12) return true;  // its top serif
    return x >= 14 && x <= 22 && y >= 22 && y <= 23;            // its foot
}

std::vector<std::uint32_t> DrawInformationSign() {
    std::vector<std::uint32_t> pixels(kSignWidth * kSignHeight, kTransparent);
    auto inside = [](int x, int y) {
        return x >= 0 && y >= 0 && x < kSignWidth && y < kSignHeight && InBalloon(x, y);
    };
    for (int y = 0; y < kSignHeight; ++y) {
        for (int x = 0; x < kSignWidth; ++x) {
            if (!inside(x, y)) continue;
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            pixels[y * kSignWidth + x] = edge ? kBlack : InLetter(x, y) ? kBlue : kWhite;
        }
    }
    return pixels;
}

}  // namespace

TfrmFornPortal::TfrmFornPortal() : plat::TForm("frmFornPortal") {
    using plat::TControl;
    Caption = "Atenção";
    BorderStyle = plat::TBorderStyle::bsDialog;
    BorderIcons = plat::biSystemMenu;
    CenterOnScreen = true;
    Width = 575;   // client area
    Height = 232;
    Color = plat::TColor::clBtnFace;
    Font.Name = "MS Sans Serif";
    Font.Height = 11;
    OnActivate = [this](plat::TComponent& s) { FormActivate(s); };
    OnClose = [this](plat::TComponent& s, plat::TCloseAction& a) { FormClose(s, a); };
    OnKeyDown = [this](plat::TComponent& s, unsigned& k, unsigned shift) { FormKeyDown(s, k, shift); };

    panTitulo = &Create<plat::TPanel>("panTitulo", this, this);
    panTitulo->Align = TControl::TAlign::alTop;
    panTitulo->Height = 52;
    panTitulo->BevelOuter = plat::TPanel::TBevel::bvNone;
    panTitulo->TabOrder = 0;
    panTitulo->SetEnabled(false);

    imgErroOri = &Create<plat::TImage>("imgErroOri", this, panTitulo);
    imgErroOri->Left = 5;
    imgErroOri->Top = 9;
    imgErroOri->Width = kSignWidth;
    imgErroOri->Height = kSignHeight;
    imgErroOri->Transparent = true;
    imgErroOri->PictureWidth = kSignWidth;
    imgErroOri->PictureHeight = kSignHeight;
    imgErroOri->Pixels = DrawInformationSign();

    memInforma = &Create<plat::TMemo>("memInforma", this, panTitulo);
    memInforma->Left = 55;
    memInforma->Top = 12;
    memInforma->Width = 506;
    memInforma->Height = 32;
    memInforma->ReadOnly = true;
    memInforma->BorderNone = true;
    memInforma->Color = plat::TColor::clBtnFace;
    memInforma->TabStop = false;
    memInforma->Font.Name = "MS Sans Serif";
    memInforma->Font.Height = 13;
    memInforma->Lines = {"memInforma"};   // replaced when the dialog is opened

    dbgMensagem = &Create<plat::TDBGrid>("dbgMensagem", this, this);
    dbgMensagem->Align = TControl::TAlign::alClient;
    dbgMensagem->Top = 52;
    dbgMensagem->Width = 575;
    dbgMensagem->Height = 142;
    dbgMensagem->TabOrder = 1;
    dbgMensagem->SetDataSource(&dtsProduto);
    dbgMensagem->BorderNone = true;
    dbgMensagem->Color = plat::TColor::clBtnFace;
    dbgMensagem->TitleBold = true;
    dbgMensagem->Options =
        plat::dgTitles | plat::dgTabs | plat::dgRowSelect | plat::dgConfirmDelete | plat::dgCancelOnExit;
    dbgMensagem->OnKeyDown = [this](plat::TComponent& s, unsigned& k, unsigned shift) { FormKeyDown(s, k, shift); };

    panBotao = &Create<plat::TPanel>("panBotao", this, this);
    panBotao->Align = TControl::TAlign::alBottom;
    panBotao->Top = 194;
    panBotao->Width = 575;
    panBotao->Height = 38;
    panBotao->BevelOuter = plat::TPanel::TBevel::bvNone;
    panBotao->TabOrder = 2;

    btnOK = &Create<plat::TButton>("btnOK", this, panBotao);
    btnOK->Caption = "&OK";
    btnOK->Left = 251;
    btnOK->Top = 8;
    btnOK->Width = 75;
    btnOK->Height = 25;
    btnOK->OnClick = [this](plat::TComponent& s) { btnOKClick(s); };

    lblCodTela = &Create<plat::TLabel>("lblCodTela", this, this);
    lblCodTela->Caption = "SUP09402";
    lblCodTela->Left = 400;
    lblCodTela->Top = 192;
}

void TfrmFornPortal::btnOKClick(plat::TComponent&) { Close(); }

void TfrmFornPortal::FormClose(plat::TComponent&, plat::TCloseAction& action) {
    // Every opening creates a fresh dialog; a closed one goes away.
    action = plat::TCloseAction::caFree;
}

void TfrmFornPortal::FormKeyDown(plat::TComponent&, unsigned& key, unsigned) {
    if (key == kEnter) btnOK->Click();
}

void TfrmFornPortal::FormActivate(plat::TComponent&) { Changed(); }

namespace {

// Ends the dialog's life however the modal run ends: the global no longer
// refers to it, and the grid is let go of the dataset first, because the
// dataset outlives the dialog.
struct DialogLifetime {
    std::unique_ptr<TfrmFornPortal> dialog = std::make_unique<TfrmFornPortal>();
    DialogLifetime() { frmFornPortal = dialog.get(); }
    ~DialogLifetime() {
        if (frmFornPortal == dialog.get()) frmFornPortal = nullptr;
        dialog->dbgMensagem->SetDataSource(nullptr);
        dialog->dtsProduto.SetDataSet(nullptr);
    }
};

}  // namespace

void CriaFornPortal(plat::TDataSet& dataSet) {
    if (!frmDadosFornInternetNovo)
        throw plat::EInvalidOperation("O diálogo de login compartilhado precisa da tela SUP09401 aberta.");
    const TMessages& catalogue = *frmDadosFornInternetNovo->msgPadrao;

    DialogLifetime lifetime;
    TfrmFornPortal& dialog = *lifetime.dialog;
    dialog.dtsProduto.SetDataSet(&dataSet);
    for (const auto& field : dataSet.Fields())
        if (field->Visible) dialog.dbgMensagem->AddColumn(field->FieldName());
    dialog.memInforma->Lines = {catalogue.Msg("FORN_CAD_MES_LOGIN"), catalogue.Msg("OBS_SENHA_IGUAL")};
    dialog.ShowModal();
}

// The password digest, the inscriptions of the same-login list, and the
// same-login dialog as the host sees it.
#include <algorithm>
#include <set>

#include "password/Cli_sup09402.h"
#include "records_fixture.h"

namespace records_test {
namespace {

using plat::Variant;

// The first case shows that an empty text has a digest of 32 digits like the others. An empty
// result is thus free to mean that no digest could be made, which the next test relies on. The
// comparison is of strings, so upper-case hex would fail.
TEST_F(ScreenTest, MD5MatchesTheRfc1321SuiteInLowerCaseHex) {
    struct Case {
        std::string text, digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(screen->MD5(c.text), c.digest) << '"' << c.text << '"';
}

TEST_F(ScreenTest, MD5DigestsSingleByteCharactersOrNothing) {
    // "ção" as the three bytes e7 e3 6f, not as its five UTF-8 bytes.
    EXPECT_EQ(screen->MD5("ção"), "c2777da38abf00713d9a1d08f6340a6a");
    // A character that the code page cannot hold gives no digest.
    EXPECT_EQ(screen->MD5("senha\u0101"), "");
    EXPECT_EQ(screen->MD5("\u4e2d"), "");
}

// The mask follows the type stored in the same record. J groups fourteen characters as 2, 3, 3, 4
// and 2, letters included, and F groups eleven as 3, 3, 3 and 2. For the other types listed and
// for an empty one the stored text appears unchanged, even at a length that a mask would fit.
TEST_F(ScreenTest, SameLoginListMasksEachInscriptionByItsOwnType) {
    struct Case {
        std::string type, stored, shown;
    };
    const Case cases[] = {
        {"J", "12345678000195", "12.345.678/0001-95"},
        {"J", "AB345678000195", "AB.345.678/0001-95"},
        {"F", "12345678901", "123.456.789-01"},
        {"O", "123456789", "123456789"},
        {"I", "1234567890", "1234567890"},
        {"X", "12345678000195", "12345678000195"},
        {"", "12345678901", "12345678901"},
    };
    std::vector<plat::Row> rows;
    // All the cases go into one dataset, so a mask kept from the previous record would show up on
    // the next.
    for (const Case& c : cases)
        rows.push_back(RowOf(screen->cdsFornecedores, {{"IDTPIJURFORN", c.type}, {"NRINSJURFORN", c.stored}}));
    Load(screen->cdsFornecedores, rows);
    for (const Case& c : cases) {
        // Loading leaves the cursor on the first row, and Next moves it once per case. Rows and
        // cases must therefore keep the same order.
        EXPECT_EQ(screen->cdsFornecedores.FieldByName("NRINSJURFORN").DisplayText(), c.shown)
            << "type \"" << c.type << "\" " << c.stored;
        screen->cdsFornecedores.Next();
    }
}

// Adds what the dialog needs around it: the global pointer to the screen, and two suppliers, of
// types J and F, that share one login.
class SameLoginDialogTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The global only borrows the screen, which the fixture's unique_ptr still owns. It can be
        // set only after the base SetUp has built the screen.
        frmDadosFornInternetNovo = screen.get();
        Load(screen->cdsFornecedores,
             {RowOf(screen->cdsFornecedores, {{"CDFORNECED", "F00001"}, {"IDTPIJURFORN", "J"},
                                              {"NRINSJURFORN", "12345678000195"}, {"NMRAZSOCFORN", "Atacado Ltda"},
                                              {"NMFANTFORN", "Atacado"}, {"DSLOGINECO", "compras@atacado.com.br"}}),
              RowOf(screen->cdsFornecedores, {{"CDFORNECED", "F00002"}, {"IDTPIJURFORN", "F"},
                                              {"NRINSJURFORN", "12345678901"}, {"NMRAZSOCFORN", "José da Silva"},
                                              {"NMFANTFORN", "Zé"}, {"DSLOGINECO", "compras@atacado.com.br"}})});
    }
    void TearDown() override {
        // Cleared before the base TearDown destroys the screen, so that the global never points to
        // a dead object.
        frmDadosFornInternetNovo = nullptr;
        ScreenTest::TearDown();
    }
};

TEST_F(SameLoginDialogTest, ListsTheSuppliersUnderTheWarningAndClosesOnOkEnterOrTheCloseBox) {
    struct Case {
        const char* how;
        std::function<void(TfrmFornPortal&)> answer;
    };
    // Each case closes the dialog by another route, and all of them must leave it in the same
    // state: closed, with its release requested.
    const Case cases[] = {
        {"OK button", [](TfrmFornPortal& d) { d.btnOK->Click(); }},
        {"Enter in the list", [](TfrmFornPortal& d) { d.dbgMensagem->KeyDown(13); }},
        {"Enter on the form", [](TfrmFornPortal& d) { d.KeyDown(13); }},
        {"close box", [](TfrmFornPortal& d) { d.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        bool shown = false;
        // This runs inside CriaFornPortal, when the recording host is asked to show the dialog. It
        // captures by reference and is replaced on each pass, so c is the current case.
        host.onModal = [&](plat::TForm& form) {
            auto* dialog = dynamic_cast<TfrmFornPortal*>(&form);
            // ASSERT leaves only the lambda, not the test. The shown flag then stays false, and
            // the check after CriaFornPortal reports it.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog, frmFornPortal);
            EXPECT_EQ(dialog->Caption, "Atenção");
            EXPECT_EQ(dialog->lblCodTela->Caption, "SUP09402");
            EXPECT_EQ(dialog->memInforma->Lines,
                      (std::vector<std::string>{"Fornecedores cadastrados para o mesmo login:",
                                                "Obs.: A senha informada será igual para todos os fornecedores. "}));
            std::vector<std::string> titles;
            // VisibleColumns gives indexes into Columns, not the columns themselves.
            for (int column : dialog->dbgMensagem->VisibleColumns())
                titles.push_back(dialog->dbgMensagem->Columns()[column].TitleText());
            EXPECT_EQ(titles, (std::vector<std::string>{"Inscrição", "Fornecedor", "DSLOGINECO"}));
            // Cells are found by field name, so these checks hold if the columns change places.
            // The title list above is what fixes the order.
            const int login = dialog->dbgMensagem->ColumnIndex("DSLOGINECO");
            const int inscription = dialog->dbgMensagem->ColumnIndex("NRINSJURFORN");
            // Rows count from 1. The two suppliers have different types, so each cell must be
            // masked by its own record and not by the current one.
            EXPECT_EQ(dialog->dbgMensagem->CellText(1, inscription), "12.345.678/0001-95");
            EXPECT_EQ(dialog->dbgMensagem->CellText(2, inscription), "123.456.789-01");
            EXPECT_EQ(dialog->dbgMensagem->CellText(2, login), "compras@atacado.com.br");

            unsigned other = 27;   // keys other than Enter leave it open
            dialog->FormKeyDown(*dialog, other, 0);
            EXPECT_FALSE(dialog->Closed());
            c.answer(*dialog);
            EXPECT_TRUE(dialog->Closed());
            EXPECT_TRUE(dialog->ReleaseRequested());
            shown = true;
        };
        CriaFornPortal(screen->cdsFornecedores);
        EXPECT_TRUE(shown);
        // The global names the dialog only while it is shown; afterwards it must be null again,
        // before the next pass creates another.
        EXPECT_EQ(frmFornPortal, nullptr);
    }
    EXPECT_EQ(host.modals, 4);
}

TEST_F(SameLoginDialogTest, TitleSignIsASixteenColourPictureOnATransparentGround) {
    // Built directly, without CriaFornPortal or the host, since only the picture made by the
    // constructor is of interest.
    TfrmFornPortal dialog;
    const plat::TImage& sign = *dialog.imgErroOri;
    ASSERT_EQ(sign.PictureWidth, 37);
    ASSERT_EQ(sign.PictureHeight, 38);
    ASSERT_EQ(sign.Pixels.size(), 37u * 38u);
    EXPECT_TRUE(sign.Transparent);
    EXPECT_EQ(sign.Pixels.front(), 0x00000000u) << "corner";
    const std::set<std::uint32_t> colours(sign.Pixels.begin(), sign.Pixels.end());
    // The set reduces the 1406 pixels to their distinct values: clear, black, white and blue, with
    // alpha in the top byte. Equality also rules out any fifth shade.
    EXPECT_EQ(colours, (std::set<std::uint32_t>{0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF0000FFu}));
    // The letter sits inside the balloon: its middle column is blue at the stem.
    EXPECT_EQ(sign.Pixels[16 * 37 + 18], 0xFF0000FFu);
}

}  // namespace
}  // namespace records_test

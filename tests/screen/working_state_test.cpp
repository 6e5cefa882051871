// The screen's own working state: whom its changes belong to, and the
// password held between refused posts.
#include <gtest/gtest.h>

#include "password/pending_password.h"
#include "platform/exceptions.h"
#include "records_fixture.h"
#include "shell/criptografa.h"

class ScreenTestAccess {
public:
    static void Identify(TfrmDadosFornInternetNovo& screen, const std::string& code) {
        screen.supplier_ = IdentifiedSupplier{code, "", ""};
    }
};

namespace {

using records_test::ScreenTest;

class OwnershipTest : public ScreenTest {
protected:
    // Supplier A's login, loaded and then changed.
    void ChangeLoginOfA() {
        Load(screen->cdsPortal, {RowOf(screen->cdsPortal, {{"CDFORNECED", "F00001"},
                                                           {"DSLOGINECO", "compras@atacado.com.br"},
                                                           {"IDACESSOCOT", "S"},
                                                           {"IDACESSOAF", "S"},
                                                           {"IDACESSOCR", "N"}})});
        screen->cdsPortal.BeforeEdit = nullptr;   // no inscription field to check here
        screen->cdsPortal.BeforePost = nullptr;
        screen->cdsPortal.AfterPost = nullptr;
        screen->cdsPortal.Edit();
        screen->cdsPortal.FieldByName("DSEMAILECO").SetAsString("outro@atacado.com.br");
        screen->cdsPortal.Post();
    }
};

TEST_F(OwnershipTest, AChangeOfOneSupplierIsNeverSentUnderAnother) {
    ChangeLoginOfA();
    ScreenTestAccess::Identify(*screen, "F00002");
    try {
        screen->Concluir();
        FAIL() << "sent under another supplier";
    } catch (const plat::Exception& e) {
        EXPECT_EQ(std::string(e.what()), screen->msgPadrao->Msg("Forn_Divergente"));
    }
    EXPECT_EQ(screen->cdsPortal.ChangeCount(), 1) << "the change is kept";
}

TEST_F(OwnershipTest, AChangeOfTheIdentifiedSupplierGoesToTheServer) {
    ChangeLoginOfA();
    ScreenTestAccess::Identify(*screen, "F00001");
    // Past the check, the call itself fails: this screen has no server.
    try {
        screen->Concluir();
        FAIL() << "no server, yet no error";
    } catch (const plat::Exception& e) {
        EXPECT_NE(std::string(e.what()), screen->msgPadrao->Msg("Forn_Divergente"));
    }
    EXPECT_EQ(screen->cdsPortal.ChangeCount(), 1);
}

TEST(PendingPassword, TheTypedPasswordIsScrambledOnceWhateverTheRetries) {
    Morvane::Settings::Instance().Set("crypto.key", "test-key");
    PendingPassword pending;
    EXPECT_EQ(pending.Typed("segredo1"), "segredo1");
    // A refused post left the scrambled form in the field: the retry takes the typed one.
    EXPECT_EQ(pending.Typed(Criptografa::CriptoPlus("segredo1")), "segredo1");
    // A new typing replaces it.
    EXPECT_EQ(pending.Typed("outra2"), "outra2");
    pending.Forget();
    const std::string scrambled = Criptografa::CriptoPlus("outra2");
    EXPECT_EQ(pending.Typed(scrambled), scrambled) << "nothing held after Forget";
    Morvane::Settings::Instance().Reset();
}

TEST(PendingPassword, OnlyPasswordsOfTheCodePageFit) {
    for (const char* fits : {"senha", "Ação-1", "çãõ€"}) EXPECT_TRUE(PasswordFitsCodePage(fits)) << fits;
    for (const char* not_ : {"Ωmega1", "日本"}) EXPECT_FALSE(PasswordFitsCodePage(not_)) << not_;
}

}  // namespace

// The collection-order record's post, on its own: what a refused attempt
// leaves for the next one.
#include "platform/exceptions.h"
#include "records_fixture.h"
#include "shell/criptografa.h"

namespace records_test {
namespace {

using plat::Variant;

// Post is run for its validation alone. The record starts with a stored password and both
// percentages at -1, the value that the edits show as empty.
class CollectionOrderPostTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Neither a supplier check nor a send: only the validation runs.
        screen->cdsDadosFornInternet.BeforeEdit = nullptr;
        screen->cdsDadosFornInternet.AfterPost = nullptr;
        screen->medTipoMask->SetText("12345678000195");
        Load(screen->cdsDadosFornInternet, {RowOf(screen->cdsDadosFornInternet,
                                                  {{"CDSENHAFOR", "Xk3pQ9vLz2"}, {"VRPERVARPREC", -1.0},
                                                   {"VRPERVARDESCPREC", -1.0}})});
    }
    // The post checks the auxiliary link and its description together: one without the other is
    // refused, both or neither pass. Reloading this dataset switches the refusal on or off between
    // attempts.
    void PanelLinks(const Variant& link, const Variant& description) {
        Load(screen->cdsParametros,
             {RowOf(screen->cdsParametros, {{"DSLINKAUXILIAR", link}, {"DSNOMELINKAUX", description}})});
    }
    plat::TField& Senha() { return screen->cdsDadosFornInternet.FieldByName("CDSENHAFOR"); }
};

TEST_F(CollectionOrderPostTest, PasswordIsScrambledOnceHoweverManyAttemptsAreRefused) {
    PanelLinks("https://manual", Variant::Null());
    screen->cdsDadosFornInternet.Edit();
    EXPECT_TRUE(Senha().IsNull()) << "entering edit clears the stored password";
    Senha().SetAsString("segredo1");
    // The expected text comes from the same function the post uses, so the test depends on equal
    // input giving equal output.
    const std::string scrambled = Criptografa::CriptoPlus("segredo1");

    // The second attempt is the one that matters: the field already holds the scrambled text, and
    // scrambling it again would give CriptoPlus(scrambled).
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THROW(screen->cdsDadosFornInternet.Post(), plat::EAbort) << "attempt " << attempt;
        EXPECT_EQ(Senha().AsString(), scrambled) << "attempt " << attempt;
    }
    // The parentheses build two copies of the text: one message for each attempt and no others.
    EXPECT_EQ(host.messages, (std::vector<std::string>(2, "Descrição opc. deve ser informado.")));

    // With the description supplied, the third post goes through in the same edit session, and the
    // password must still be scrambled just once.
    PanelLinks("https://manual", "Manual do fornecedor");
    screen->cdsDadosFornInternet.Post();
    EXPECT_EQ(screen->cdsDadosFornInternet.State(), plat::TDataSetState::dsBrowse);
    EXPECT_EQ(Senha().AsString(), scrambled);
    // The -1 limits must pass through edit and post unchanged, although the edits show them as
    // empty.
    EXPECT_EQ(screen->cdsDadosFornInternet.FieldByName("VRPERVARPREC").AsFloat(), -1.0);
    EXPECT_EQ(screen->cdsDadosFornInternet.FieldByName("VRPERVARDESCPREC").AsFloat(), -1.0);
}

// The opposite case to the test above: a password typed after a refusal is new plain text. If the
// post merely remembered that it had scrambled once, "segredo2" would be stored as typed.
TEST_F(CollectionOrderPostTest, PasswordTypedAgainAfterARefusalIsTheOneScrambled) {
    PanelLinks(Variant::Null(), "Manual do fornecedor");
    screen->cdsDadosFornInternet.Edit();
    Senha().SetAsString("segredo1");
    EXPECT_THROW(screen->cdsDadosFornInternet.Post(), plat::EAbort);
    EXPECT_EQ(host.messages, (std::vector<std::string>{"Detalhes deve ser informado."}));

    // The refused post leaves the record in edit, so the field can be assigned again without
    // another Edit.
    Senha().SetAsString("segredo2");
    PanelLinks(Variant::Null(), Variant::Null());
    screen->cdsDadosFornInternet.Post();
    EXPECT_EQ(Senha().AsString(), Criptografa::CriptoPlus("segredo2"));
}

// Edit clears the stored password, so posting at once leaves the field empty: neither the old
// value nor a scrambled empty text.
TEST_F(CollectionOrderPostTest, NoPasswordTypedPostsNone) {
    PanelLinks(Variant::Null(), Variant::Null());
    screen->cdsDadosFornInternet.Edit();
    screen->cdsDadosFornInternet.Post();
    EXPECT_TRUE(Senha().AsString().empty());
}

}  // namespace
}  // namespace records_test

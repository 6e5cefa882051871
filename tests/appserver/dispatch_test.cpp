/*
 * Sends requests straight to appserver::Dispatch and checks the replies, with no network in
 * between. Each test gets a seeded database of its own from SetUp, so rows written by one cannot
 * reach another. Refused requests are judged by their failure message and by the tables staying as
 * they were. Accepted ones are judged by the payload, or by reading the stored rows back through
 * GetDados or SQL.
 */
#include "appserver/dispatch.h"

#include "fixture.h"

namespace {

using namespace fixture;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";

// The second value, DSLINKFALECONOSCO, has 201 characters, one over the limit of 200. The other
// values are short, so the refusal can only be about that field.
Variant TooLongParams() {
    const Row row = {Variant("N"), Variant(std::string(201, 'a')), Variant(""), Variant(""), Variant("0003")};
    return Delta(ParamLayout(), {Insert(row)});
}

// Copies the layout and changes its last field, CDFILIAL, from text to Float. The change list
// stays empty, so the refusal has to come from comparing field definitions, before any row
// matters.
Variant ParamsWithFieldTypeChanged() {
    std::vector<FieldDef> fields = ParamLayout();
    fields.back().type = plat::FieldType::Float;
    return Variant::FromDelta(DeltaPacket{fields, {}});
}

// The login is one blank rather than an empty text, and the EmptyKey case still expects it to be
// refused as empty. The row's supplier, F00001, is the one SetDados sends.
Variant PortalInsertWithoutLogin() {
    const Row row = {Variant("F00001"), Variant(" "), Variant("S"), Variant("S"), Variant("S"), Variant("x"), Variant("")};
    return Delta(PortalLayout(), {Insert(row)});
}

// Builds the seven arguments in the order SetDadosFornNovo takes them. Supplier F00001 and branch
// 0001 are fixed, so a test whose row belongs to another branch has to overwrite args[1].
std::vector<Variant> SetDados(Variant params, Variant order, Variant portal, Variant senhaWeb = "",
                              Variant senhaAlterada = false) {
    return {"F00001", "0001", std::move(params), std::move(order), std::move(portal), std::move(senhaWeb),
            std::move(senhaAlterada)};
}

struct BadRequest {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    const char* server;
    const char* method;
    std::vector<Variant> args;
    const char* message;  // the failure message, or the part of it that names the fault
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadRequest. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadRequest& c, std::ostream* os) { *os << c.name; }

// SeededDatabase already derives from testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class BadInputTest : public SeededDatabase, public testing::WithParamInterface<BadRequest> {};

TEST_P(BadInputTest, FailureReplyNamesTheFaultAndWritesNothing) {
    const BadRequest& c = GetParam();
    // Taken before the call, so that a write made ahead of the refusal would show as a difference
    // afterwards.
    const std::string before = Dump();
    const Variant reply = appserver::Dispatch(Module(), wire::Request{1, c.server, c.method, c.args});
    EXPECT_FALSE(appserver::IsSuccess(reply));
    EXPECT_NE(appserver::FailureMessage(reply).find(c.message), std::string::npos) << appserver::FailureMessage(reply);
    EXPECT_EQ(Dump(), before);
}

// Messages number arguments from 1: in SetDadosFornNovo the parameter changes are argument 3 and
// the flag is argument 7. TooManyArguments also passes Null for the supplier list, which
// NullSupplierList shows is refused by itself, yet it expects the count message. The count must
// therefore be checked before the types.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputTest,
    testing::Values(
        BadRequest{"UnknownServer", "Sup09400.rdmOutro", "GetDados", {"0001", ""}, "Servidor desconhecido: Sup09400.rdmOutro"},
        BadRequest{"UnknownMethod", kServer, "DropTables", {}, "Método desconhecido: DropTables"},
        BadRequest{"TooFewArguments", kServer, "GetDados", {"0001"}, "GetDados espera 2 argumentos, recebeu 1"},
        BadRequest{"TooManyArguments", kServer, "SetSenhaForn", {Variant::Null(), "", "", ""}, "espera 3 argumentos, recebeu 4"},
        BadRequest{"NumberForText", kServer, "GetVdLogin", {Variant(1), "F00001"}, "o argumento 1 deve ser texto"},
        BadRequest{"NullForText", kServer, "GetDados", {"0001", Variant::Null()}, "o argumento 2 deve ser texto"},
        BadRequest{"PacketForChangeSet", kServer, "SetDadosFornNovo",
                   SetDados(Variant::FromPacket(DataPacket{ParamLayout(), {}}), Variant::Null(), Variant::Null()),
                   "o argumento 3 deve ser Null ou um conjunto de alterações"},
        BadRequest{"TextForFlag", kServer, "SetDadosFornNovo",
                   SetDados(Variant::Null(), Variant::Null(), Variant::Null(), "", "S"), "o argumento 7 deve ser booleano"},
        BadRequest{"WrongLayout", kServer, "SetDadosFornNovo",
                   SetDados(Delta(PortalLayout(), {}), Variant::Null(), Variant::Null()), "não confere com o leiaute"},
        BadRequest{"WrongFieldType", kServer, "SetDadosFornNovo",
                   SetDados(ParamsWithFieldTypeChanged(), Variant::Null(), Variant::Null()),
                   "o campo CDFILIAL tem outro tipo"},
        BadRequest{"TextTooLong", kServer, "SetDadosFornNovo", SetDados(TooLongParams(), Variant::Null(), Variant::Null()),
                   "o texto do campo DSLINKFALECONOSCO passa de 200 caracteres"},
        BadRequest{"EmptyKey", kServer, "SetDadosFornNovo",
                   SetDados(Variant::Null(), Variant::Null(), PortalInsertWithoutLogin()), "DSLOGINECO está vazio"},
        BadRequest{"DigestTooLong", kServer, "SetDadosFornNovo",
                   SetDados(Variant::Null(), Variant::Null(), Variant::Null(), std::string(33, 'a'), true),
                   "passa de 32 caracteres"},
        BadRequest{"NullSupplierList", kServer, "SetSenhaForn", {Variant::Null(), "a", "b"},
                   "o argumento 1 deve ser um pacote de dados"},
        BadRequest{"WrongSupplierList", kServer, "SetSenhaForn",
                   {Variant::FromPacket(DataPacket{PortalLayout(), {}}), "a", "b"}, "não confere com o leiaute"}),
    [](const auto& info) { return std::string(info.param.name); });

using DispatchTest = SeededDatabase;

TEST_F(DispatchTest, SuccessCarriesThePayload) {
    const Variant reply = appserver::Dispatch(Module(), wire::Request{1, kServer, "GetDados", {"0001", "F00001"}});
    // The expected payload comes from calling the module directly; nothing writes between the two
    // reads, so they must agree.
    EXPECT_EQ(reply, Variant::Array({Variant(true), Module().GetDados("0001", "F00001")}));
    // With three Null change sets there is nothing to save, yet the reply keeps its two elements,
    // true and Null.
    const Variant none = appserver::Dispatch(Module(), wire::Request{2, kServer, "SetDadosFornNovo",
                                                                     SetDados(Variant::Null(), Variant::Null(), Variant::Null())});
    EXPECT_EQ(none, Variant::Array({Variant(true), Variant::Null()}));
}

TEST_F(DispatchTest, LengthsCountCharactersNotBytes) {
    std::string link;
    // Each "ã" takes two bytes in UTF-8, so the link is 400 bytes but exactly 200 characters. A
    // limit counted in bytes would refuse it.
    for (int i = 0; i < 200; ++i) link += "ã";
    const Row row = {Variant("N"), Variant(link), Variant(""), Variant(""), Variant("0003")};
    std::vector<Variant> args = SetDados(Delta(ParamLayout(), {Insert(row)}), Variant::Null(), Variant::Null());
    args[1] = Variant("0003");   // the branch of the row
    const Variant reply = appserver::Dispatch(Module(), wire::Request{1, kServer, "SetDadosFornNovo", args});
    EXPECT_TRUE(appserver::IsSuccess(reply)) << appserver::FailureMessage(reply);
    EXPECT_EQ(Field(Loaded("0003", "", 2).rows.at(0), ParamLayout(), "DSLINKFALECONOSCO"), Variant(link));
}

TEST_F(DispatchTest, FieldsMayArriveInAnyOrder) {
    // Both iterators must come from the same vector, which holds because ParamLayout returns a
    // reference. The row below is reversed to match, so "0003" now comes first, under CDFILIAL.
    std::vector<FieldDef> fields(ParamLayout().rbegin(), ParamLayout().rend());
    const Row row = {Variant("0003"), Variant("Ajuda"), Variant("https://b.com.br"), Variant("https://a.com.br"), Variant("S")};
    const Variant delta = Variant::FromDelta(DeltaPacket{fields, {Insert(row)}});
    std::vector<Variant> args = SetDados(delta, Variant::Null(), Variant::Null());
    args[1] = Variant("0003");   // the branch of the row
    const Variant reply = appserver::Dispatch(Module(), wire::Request{1, kServer, "SetDadosFornNovo", args});
    // Stops here on failure, because rows.at(0) below throws when no row was stored.
    ASSERT_TRUE(appserver::IsSuccess(reply)) << appserver::FailureMessage(reply);
    const Row stored = Loaded("0003", "", 2).rows.at(0);
    // Read back by the normal layout: had the values been stored by position, this field would
    // hold "0003" instead of "S".
    EXPECT_EQ(Field(stored, ParamLayout(), "IDPERMVISUDADOSFORN"), Variant("S"));
    EXPECT_EQ(Field(stored, ParamLayout(), "DSNOMELINKAUX"), Variant("Ajuda"));
}

// The operator name is the client's word, written in the audit and read by
// people: at most 100 characters, and no control character that could
// fake a line or move a terminal's cursor.
TEST_F(DispatchTest, AnOperatorNameTooLongOrWithAControlCharacterIsRefusedAndAuditsNothing) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "ã";
    // Positions count characters from 1, not bytes: in the C1 case the control is character 5 but
    // starts at byte 6. The NUL case gives its length explicitly, since a plain literal would end
    // at "An".
    const struct {
        const char* name;
        std::string operatorName;
        const char* refusal;   // nullptr: accepted
    } cases[] = {
        {"101 characters", hundred + "a", "Nome do operador longo demais: 101 caracteres (no máximo 100"},
        {"line break", "Ana\nSilva", "Nome do operador com caractere de controle na posição 4"},
        {"carriage return", "Ana\r", "caractere de controle na posição 4"},
        {"tab", "\tAna", "caractere de controle na posição 1"},
        {"escape sequence", "Ana\x1b[2J", "caractere de controle na posição 4"},
        {"NUL", std::string("An\0a", 4), "caractere de controle na posição 3"},
        {"DEL", "Ana\x7f", "caractere de controle na posição 4"},
        {"C1 control", "Jo\xc3\xa3o\xc2\x85", "caractere de controle na posição 5"},
        {"100 characters", hundred, nullptr},
        {"letters and spaces", "Ana Paula Conceição", nullptr},
    };
    const Variant listed = Module().GetVdLogin("compras@atacado.com.br", "F00001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dump does not read AUDITACESSOPORTAL, so the audit is checked by its own count, taken
        // anew for each case because accepted ones add to it.
        const std::string audited = Stored("SELECT COUNT(*) FROM AUDITACESSOPORTAL", {});
        // The arguments are the same in each case, so operatorName alone decides between refusal
        // and success.
        wire::Request request{1, kServer, "SetSenhaForn", {listed, "Segredo001", std::string(32, 'f')}};
        request.operatorName = c.operatorName;
        const Variant reply = appserver::Dispatch(Module(), request);
        if (c.refusal) {
            EXPECT_FALSE(appserver::IsSuccess(reply));
            EXPECT_NE(appserver::FailureMessage(reply).find(c.refusal), std::string::npos)
                << appserver::FailureMessage(reply);
            EXPECT_EQ(Stored("SELECT COUNT(*) FROM AUDITACESSOPORTAL", {}), audited);
        } else {
            ASSERT_TRUE(appserver::IsSuccess(reply)) << appserver::FailureMessage(reply);
            // Compares the whole name, so one cut short or with damaged accents would fail.
            EXPECT_EQ(Stored("SELECT NMOPERADOR FROM AUDITACESSOPORTAL ORDER BY DTALTERACAO DESC LIMIT 1", {}),
                      c.operatorName);
        }
    }
}

}  // namespace

// What the server judges for itself, whatever a request declares: which
// original values a change must still match, which field definitions it
// accepts, that a change set sent twice is applied once, that a call which
// would do nothing is refused, and how much work one call may ask for.
#include "fixture.h"

#include "appserver/dispatch.h"
#include "wire/client.h"

namespace {

using namespace fixture;

constexpr const char* kShared = "compras@atacado.com.br";
const std::string kDigest = "0123456789abcdef0123456789abcdef";

std::vector<FieldDef> Redefined(std::vector<FieldDef> fields, const std::string& name,
                                const std::function<void(FieldDef&)>& change) {
    for (FieldDef& f : fields)
        if (f.name == name) change(f);
    return fields;
}

using ServerConflicts = SeededDatabase;

// Another operator changed the row after it was read; a change set that
// declares no field for `where`, or defines its fields otherwise than the
// layout, must not slip past the check.
TEST_F(ServerConflicts, AreJudgedByTheServersLayoutsNotByWhatAChangeSetDeclares) {
    const Row read = Loaded("0001", "F00001", 0).rows.at(0);
    Db().Exec("UPDATE FORNINTERNET SET NRTELSUPORTEFOR = '(11) 1111-1111' WHERE CDFORNECED = 'F00001'");
    const Row mine = With(read, OrderLayout(), "DSEMAILAFFOR", "meu@atacado.com.br");
    const std::string layout = "Dados do fornecedor (argumento 4) não confere com o leiaute: ";
    struct Case {
        const char* name;
        std::vector<FieldDef> fields;
        std::string message;
    } cases[] = {
        {"no field declares where", Redefined(OrderLayout(), "NRTELSUPORTEFOR", [](FieldDef& f) { f.flags = 0u; }),
         "Registro alterado por outro usuário: FORNINTERNET (CDFORNECED=F00001)"},
        {"only the key declares where",
         [] {
             std::vector<FieldDef> fields = OrderLayout();
             for (FieldDef& f : fields) f.flags = f.key ? plat::pfInWhere | plat::pfInKey : plat::pfInUpdate;
             return fields;
         }(),
         "Registro alterado por outro usuário: FORNINTERNET (CDFORNECED=F00001)"},
        {"a text of another size", Redefined(OrderLayout(), "DSEMAILAFFOR", [](FieldDef& f) { f.size = 2000; }),
         layout + "o campo DSEMAILAFFOR tem tamanho 2000, esperado 200"},
        {"the key mark left out", Redefined(OrderLayout(), "CDFORNECED", [](FieldDef& f) { f.key = false; }),
         layout + "o campo CDFORNECED é chave e veio sem \"key\": true"},
        {"a key mark added", Redefined(OrderLayout(), "NRTELSUPORTEFOR", [](FieldDef& f) { f.key = true; }),
         layout + "o campo NRTELSUPORTEFOR não é chave e veio com \"key\": true"},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Module().SetDadosFornNovo("F00001", "0001", Variant::Null(),
                                      Variant::FromDelta(DeltaPacket{c.fields, {Modify(read, mine)}}), Variant::Null(),
                                      "", false);
            ADD_FAILURE() << "accepted";
        } catch (const appserver::RequestError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(Dump(), before);
    }
}

// A change set sent again, after a reply that never arrived, is never
// applied twice: a password change no longer matches (its marker changed
// with it), and a change sent under the same sending key is acknowledged
// without being applied again, whichever fields it changes.
TEST_F(ServerConflicts, AChangeSetSentTwiceIsAppliedOnce) {
    const auto send = [&](const Variant& orderDelta, const std::string& sending = "", const char* supplier = "F00001") {
        Module().SetDadosFornNovo(supplier, "0001", Variant::Null(), orderDelta, Variant::Null(), "", false, sending);
    };
    const auto stored = [&](const char* column) {
        return Stored(std::string("SELECT ") + column + " FROM FORNINTERNET WHERE CDFORNECED = 'F00001'", {});
    };

    // Without a key: the collection-order password.
    const Row read = Loaded("0001", "F00001", 0).rows.at(0);
    const Variant password = Delta(OrderLayout(), {Modify(read, With(read, OrderLayout(), "CDSENHAFOR", "Nv8sQ2pLm0"))});
    send(password);
    const std::string hash = stored("CDSENHAFOR");
    EXPECT_THROW(send(password), appserver::RequestError);
    EXPECT_EQ(stored("CDSENHAFOR"), hash);
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM AUDITACESSOPORTAL", {}), "1");

    // With a key: a field that no original value check covers, changed by
    // another operator in between, stays as that operator left it.
    const Row now = Loaded("0001", "F00001", 0).rows.at(0);
    const Variant mail = Delta(OrderLayout(), {Modify(now, With(now, OrderLayout(), "DSEMAILPEDCOLFO", "um@atacado.com.br"))});
    const std::string key = wire::NewSendingKey();
    send(mail, key);
    Db().Exec("UPDATE FORNINTERNET SET DSEMAILPEDCOLFO = 'outro@atacado.com.br' WHERE CDFORNECED = 'F00001'");
    send(mail, key);
    EXPECT_EQ(stored("DSEMAILPEDCOLFO"), "outro@atacado.com.br");
    EXPECT_NE(wire::NewSendingKey(), key);

    // The key travels beside the arguments, as an optional text; it is
    // refused malformed, for another call's supplier, and on other methods.
    wire::Request request{9, appserver::kServerName, "SetDadosFornNovo",
                          {"F00002", "0001", Variant::Null(), Variant::Null(), Variant::Null(), "", false}};
    request.sending = key;
    const wire::json encoded = wire::EncodeRequest(request);
    EXPECT_EQ(encoded["sending"], key);
    EXPECT_EQ(wire::DecodeRequest(encoded).sending, key);
    EXPECT_FALSE(wire::EncodeRequest(wire::Request{1, "s", "m", {}}).contains("sending"));
    EXPECT_THROW(wire::DecodeRequest(wire::json::parse(R"({"id":1,"server":"s","method":"m","args":[],"sending":7})")),
                 wire::ProtocolError);
    const auto refusal = [&](wire::Request r) { return appserver::FailureMessage(appserver::Dispatch(Module(), r)); };
    EXPECT_EQ(refusal(request), "Chave de envio (\"sending\") já usada em outra chamada, de CDFORNECED=F00001 e CDFILIAL=0001");
    request.sending = "curta";
    EXPECT_EQ(refusal(request), "Chave de envio (\"sending\") inválida: de 16 a 64 letras, dígitos, '-' ou '_'");
    wire::Request read2{10, appserver::kServerName, "GetDados", {"0001", "F00001"}};
    read2.sending = wire::NewSendingKey();
    EXPECT_EQ(refusal(read2), "A chave de envio (\"sending\") só vale para SetDadosFornNovo");
}

using CallsThatDoNothing = SeededDatabase;

// SetSenhaForn names the logins it sets; one that no row holds is never
// answered as set: the whole call is refused, and nothing is written or audited.
TEST_F(CallsThatDoNothing, SetSenhaFornForALoginNoRowHoldsIsRefused) {
    const DataPacket listed = Module().GetVdLogin(kShared, "F00001").AsPacket();   // F00002 and F00003
    const auto& layout = wire::layouts::Fornecedores();
    const Row missing = With(listed.rows.at(1), layout, "DSLOGINECO", "ninguem@atacado.com.br");
    struct Case {
        const char* name;
        std::vector<Row> rows;
    } cases[] = {
        {"the only login listed", {missing}},
        {"after two that are there", {listed.rows.at(0), listed.rows.at(1), missing}},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Module().SetSenhaForn(Variant::FromPacket(DataPacket{layout, c.rows}), "Aa1Bb2Cc3D", kDigest);
            ADD_FAILURE() << "accepted";
        } catch (const appserver::RequestError& e) {
            EXPECT_STREQ(e.what(), "Fornecedores (argumento 1): o fornecedor F00003 não tem o login "
                                   "ninguem@atacado.com.br; nada foi gravado");
        }
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(Stored("SELECT COUNT(*) FROM AUDITACESSOPORTAL", {}), "0");
    }
}

using CallBounds = SeededDatabase;

// The default bounds (appserver serve --max-change-rows,
// --max-passwords-per-call): a call beyond them is refused before any row is
// looked at or any password hashed.
TEST_F(CallBounds, RowsAndPasswordsBeyondTheBoundsAreRefusedBeforeAnyWork) {
    const Row loaded = Loaded("0001", "F00001", 1).rows.at(0);
    const auto logins = [&](int count, bool withPasswords) {
        std::vector<Change> changes;
        for (int i = 0; i < count; ++i) {
            Row row = With(loaded, PortalLayout(), "DSLOGINECO", "login" + std::to_string(i) + "@atacado.com.br");
            changes.push_back(Insert(With(row, PortalLayout(), "CDSENHAWEB",
                                          withPasswords ? Variant("Pw" + std::to_string(i)) : Variant::Null())));
        }
        return Delta(PortalLayout(), std::move(changes));
    };
    const auto& fornecedores = wire::layouts::Fornecedores();
    const Row one = Module().GetVdLogin(kShared, "F00001").AsPacket().rows.at(0);
    const std::vector<Row> manyRows(10001, one);
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"10,001 logins in one change set",
         [&] { Module().SetDadosFornNovo("F00001", "0001", Variant::Null(), Variant::Null(), logins(10001, false), "", false); },
         "Acesso ao portal (argumento 5): 10001 linhas, o máximo é 10000 por chamada: grave em partes menores"},
        {"21 passwords to hash",
         [&] { Module().SetDadosFornNovo("F00001", "0001", Variant::Null(), Variant::Null(), logins(21, true), "", false); },
         "A chamada traz 21 senhas para proteger; o máximo é 20 por chamada: grave em partes menores"},
        {"10,001 suppliers to give a password",
         [&] { Module().SetSenhaForn(Variant::FromPacket(DataPacket{fornecedores, manyRows}), "Aa1Bb2Cc3D", kDigest); },
         "Fornecedores (argumento 1): 10001 linhas, o máximo é 10000 por chamada: grave em partes menores"},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const appserver::RequestError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(Dump(), before);
    }
    // The bounds are the server's settings.
    appserver::DadosFornInternetModule small(Db(), appserver::CallLimits{2, 1});
    EXPECT_THROW(small.SetDadosFornNovo("F00001", "0001", Variant::Null(), Variant::Null(), logins(3, false), "", false),
                 appserver::RequestError);
    EXPECT_THROW(small.SetDadosFornNovo("F00001", "0001", Variant::Null(), Variant::Null(), logins(2, true), "", false),
                 appserver::RequestError);
    EXPECT_EQ(Dump(), before);
}

}  // namespace

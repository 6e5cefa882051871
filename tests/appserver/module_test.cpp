/*
 * Calls the supplier module directly as an object and checks its reads and writes against the
 * database. Most write tests follow one path: load a row as a client would see it, edit a copy,
 * wrap the original and the copy in a change set, hand it to SetDadosFornNovo, then read the
 * result back through the module or with plain SQL. SQL is needed for passwords, since the module
 * gives only a marker in their place. Refused writes are expected as RequestError, and several
 * tests dump the database before and after to show that nothing changed. Row positions and values
 * such as F00001's two logins come from the seeded demo data.
 */
#include "fixture.h"

namespace {

using namespace fixture;

// Held by F00001, F00002 and F00003, the last with capitals, so one login can test both sharing
// and case.
constexpr const char* kShared = "compras@atacado.com.br";
const std::string kSharedDigest = "408d8bfcb314eaadc85c22c3796edea4";  // of "atacado123"
// Not worked out from any password here: the tests expect it in the table just as sent, so the
// digest comes from the caller and not from the module.
const std::string kNewDigest = "0123456789abcdef0123456789abcdef";

using GetDadosTest = SeededDatabase;

// The reply is an array of three packets told apart only by position: order data, portal logins,
// parameters.
TEST_F(GetDadosTest, SupplierWithEverything) {
    const Variant payload = Module().GetDados("0001", "F00001");
    ASSERT_TRUE(payload.IsArray());
    // HighBound is the last index, so 2 means three elements.
    ASSERT_EQ(payload.HighBound(), 2);
    const DataPacket order = payload.AsArray()[0].AsPacket();
    const DataPacket portal = payload.AsArray()[1].AsPacket();
    const DataPacket params = payload.AsArray()[2].AsPacket();
    // Whole field lists are compared, so a field added, dropped or moved in a layout fails here.
    EXPECT_EQ(order.fields, OrderLayout());
    EXPECT_EQ(portal.fields, PortalLayout());
    EXPECT_EQ(params.fields, ParamLayout());

    ASSERT_EQ(order.rows.size(), 1u);
    const Row& row = order.rows[0];
    EXPECT_EQ(Field(row, OrderLayout(), "NMOPERGESTOR"), Variant("Ana Paula Ribeiro"));  // joined
    EXPECT_EQ(Field(row, OrderLayout(), "VRPERVARPREC"), Variant(5.5));
    EXPECT_EQ(Field(row, OrderLayout(), "VRPERVARDESCPREC"), Variant(10.0));
    EXPECT_TRUE(Field(row, OrderLayout(), "CDFORNERELACAF").IsNull());

    ASSERT_EQ(portal.rows.size(), 2u);  // ordered by login
    EXPECT_EQ(Field(portal.rows[0], PortalLayout(), "DSLOGINECO"), Variant(kShared));
    // Later tests rely on this order: they take rows[0] as the shared login and rows[1] as this
    // one.
    EXPECT_EQ(Field(portal.rows[1], PortalLayout(), "DSLOGINECO"), Variant("financeiro@atacadocentral.com.br"));

    ASSERT_EQ(params.rows.size(), 1u);
    EXPECT_EQ(Field(params.rows[0], ParamLayout(), "CDFILIAL"), Variant("0001"));
    EXPECT_EQ(Field(params.rows[0], ParamLayout(), "IDPERMVISUDADOSFORN"), Variant("N"));
}

// Null and an empty packet mean different things: without a supplier the first two elements are
// Null, while a supplier with nothing stored gets packets of zero rows. The parameters depend on
// the branch alone, so they come even when the supplier is empty.
TEST_F(GetDadosTest, ElementsByWhatIsStored) {
    // Below zero, so it cannot be mistaken for a row count.
    constexpr int kNull = -1;
    struct Case {
        const char* branch;
        const char* supplier;
        int orderRows, portalRows, paramRows;
    };
    const Case cases[] = {
        {"0001", "", kNull, kNull, 1},       // no supplier identified
        {"0002", "F00009", 0, 0, 0},         // nothing stored: empty packets, not Null
        {"0001", "F00008", 0, 1, 1},         // portal logins only
        {"0001", "F00005", 1, 0, 1},         // order data only
        {"", "F00001", 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + "/" + c.supplier);
        const Variant payload = Module().GetDados(c.branch, c.supplier);
        const auto& items = payload.AsArray();
        const int expected[] = {c.orderRows, c.portalRows, c.paramRows};
        for (int i = 0; i < 3; ++i) {
            if (expected[i] == kNull) EXPECT_TRUE(items[i].IsNull()) << i;
            else EXPECT_EQ(items[i].AsPacket().rows.size(), std::size_t(expected[i])) << i;
        }
    }
    // The counterpart of the Null seen for F00001: a supplier that does have a related one gets
    // its code.
    EXPECT_EQ(Field(Loaded("0001", "F00005", 0).rows[0], OrderLayout(), "CDFORNERELACAF"), Variant("F00001"));
}

using SetDadosTest = SeededDatabase;

// Sends change sets for F00001 at branch 0001; tests on another supplier or branch call
// SetDadosFornNovo themselves. The order here is parameters, order data, portal, while GetDados
// returns order data, portal, parameters, so a mix-up would send a delta under the wrong layout.
// By default no portal password counts as typed.
void Send(appserver::DadosFornInternetModule& m, const Variant& params, const Variant& order, const Variant& portal,
          const std::string& senhaWeb = "", bool senhaAlterada = false) {
    m.SetDadosFornNovo("F00001", "0001", params, order, portal, senhaWeb, senhaAlterada);
}

// One change set mixes fields that must be written with fields that must be ignored, so the
// read-back shows that the ignored ones neither get through nor stop the rest.
TEST_F(SetDadosTest, ModifiedOrderDataIsWrittenExceptReadOnlyFields) {
    const Row old = Loaded("0001", "F00001", 0).rows[0];
    Row now = With(old, OrderLayout(), "NRTELSUPORTEFOR", "(11) 4000-0000");
    now = With(now, OrderLayout(), "DSEMAILPEDCOLFO", "novo@atacadocentral.com.br");  // no flags: still written
    now = With(now, OrderLayout(), "VRPERVARPREC", -1.0);
    now = With(now, OrderLayout(), "CDOPERGESTOR", "000000000002");
    now = With(now, OrderLayout(), "NMOPERGESTOR", "Outro Nome");       // joined, never written
    now = With(now, OrderLayout(), "CDFORNERELACAF", "F00009");         // never written by the client
    now = With(now, OrderLayout(), "CDSENHAFOR", Variant::Null());      // keeps the stored password
    Send(Module(), Variant::Null(), Delta(OrderLayout(), {Modify(old, now)}), Variant::Null());

    const Row stored = Loaded("0001", "F00001", 0).rows[0];
    EXPECT_EQ(Field(stored, OrderLayout(), "NRTELSUPORTEFOR"), Variant("(11) 4000-0000"));
    EXPECT_EQ(Field(stored, OrderLayout(), "DSEMAILPEDCOLFO"), Variant("novo@atacadocentral.com.br"));
    EXPECT_EQ(Field(stored, OrderLayout(), "VRPERVARPREC"), Variant(-1.0));
    // The name follows the new manager code 000000000002 through the join; the name sent with it
    // is dropped.
    EXPECT_EQ(Field(stored, OrderLayout(), "NMOPERGESTOR"), Variant("Bruno Carvalho"));
    EXPECT_TRUE(Field(stored, OrderLayout(), "CDFORNERELACAF").IsNull());
    EXPECT_EQ(Field(stored, OrderLayout(), "CDSENHAFOR"), Variant("********"));   // read as a marker
    // Read with SQL because the marker above would look the same for any stored password.
    EXPECT_EQ(Stored("SELECT CDSENHAFOR FROM FORNINTERNET WHERE CDFORNECED = ?", {"F00001"}), "Xk3pQ9vLz2");
}

TEST_F(SetDadosTest, OrderPasswordIsReplacedOnlyWhenOneIsSent) {
    struct Case {
        Variant sent;
        const char* stored;
    };
    // Null and empty text both mean "keep". The replacing case must stay last, because the two
    // before it expect the seeded password.
    const Case cases[] = {{Variant::Null(), "Xk3pQ9vLz2"}, {Variant(""), "Xk3pQ9vLz2"}, {Variant("Nv8sQ2pLm0"), "Nv8sQ2pLm0"}};
    for (const Case& c : cases) {
        const Row old = Loaded("0001", "F00001", 0).rows[0];
        Send(Module(), Variant::Null(), Delta(OrderLayout(), {Modify(old, With(old, OrderLayout(), "CDSENHAFOR", c.sent))}),
             Variant::Null());
        EXPECT_TRUE(StoredAs(Stored("SELECT CDSENHAFOR FROM FORNINTERNET WHERE CDFORNECED = ?", {"F00001"}), c.stored));
    }
}

TEST_F(SetDadosTest, InsertedOrderDataReadsBackWithItsManager) {
    // Every field starts as Null, so the insert carries only what is set below.
    Row row(OrderLayout().size(), Variant::Null());
    row = With(row, OrderLayout(), "CDFORNECED", "F00009");
    row = With(row, OrderLayout(), "IDNPERMANCOTINT", "S");
    row = With(row, OrderLayout(), "CDOPERGESTOR", "000000000011");
    row = With(row, OrderLayout(), "VRPERVARPREC", -1.0);
    row = With(row, OrderLayout(), "VRPERVARDESCPREC", 5.5);
    // F00009 has no order data in the seed, so this insert meets no existing key.
    Module().SetDadosFornNovo("F00009", "0001", Variant::Null(), Delta(OrderLayout(), {Insert(row)}), Variant::Null(), "",
                              false);
    // at() throws if the insert left no row, where [] would be undefined behaviour.
    const Row stored = Loaded("0001", "F00009", 0).rows.at(0);
    // Only the manager's code was sent; the name can come only from the join.
    EXPECT_EQ(Field(stored, OrderLayout(), "NMOPERGESTOR"), Variant("Karina Assunção"));
    EXPECT_EQ(Field(stored, OrderLayout(), "VRPERVARDESCPREC"), Variant(5.5));
}

// The original row in a change set is the client's claim of what it read. Each case falsifies one
// field of it: where that field is compared with the stored row the write is refused, elsewhere it
// goes through.
TEST_F(SetDadosTest, StaleOriginalFailsOnlyOnComparedFields) {
    struct Case {
        const char* field;
        Variant original;  // what the client says it read
        bool conflict;
    };
    const Case cases[] = {
        {"NRTELSUPORTEFOR", Variant("(11) 0000-0000"), true},
        {"VRPERVARDESCPREC", Variant(11.0), true},
        {"NMOPERGESTOR", Variant("Outro"), true},
        {"CDFORNERELACAF", Variant("F00002"), true},
        {"DSEMAILPEDCOLFO", Variant("velho@x.com"), false},  // fields without flags are not compared
        {"VRPERVARPREC", Variant(99.0), false},
        // The password's marker is compared although the field has no flags:
        // a row read without a password no longer matches once one is stored.
        {"CDSENHAFOR", Variant::Null(), true},
        {"CDSENHAFOR", Variant("********"), false},   // as read: stored in clear here, so no tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Loaded anew for each case, since an accepted case changes NRTELSUPORTEFOR, which is
        // itself compared. After the DSEMAILPEDCOLFO case it holds "tel DSEMAILPEDCOLFO", and a
        // row loaded before that would conflict for the wrong reason.
        const Row loaded = Loaded("0001", "F00001", 0).rows[0];
        const Row old = With(loaded, OrderLayout(), c.field, c.original);
        // The new value contains the field's name, so a value left by an earlier case cannot pass
        // for this one's write.
        const Row now = With(loaded, OrderLayout(), "NRTELSUPORTEFOR", std::string("tel ") + c.field);
        const std::string before = Dump();
        const Variant delta = Delta(OrderLayout(), {Modify(old, now)});
        if (c.conflict) {
            try {
                Send(Module(), Variant::Null(), delta, Variant::Null());
                // Reached only when Send does not throw; without it a missing refusal would pass
                // unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const appserver::RequestError& e) {
                EXPECT_STREQ(e.what(), "Registro alterado por outro usuário: FORNINTERNET (CDFORNECED=F00001)");
            }
            EXPECT_EQ(Dump(), before);
        } else {
            Send(Module(), Variant::Null(), delta, Variant::Null());
            EXPECT_EQ(Stored("SELECT NRTELSUPORTEFOR FROM FORNINTERNET WHERE CDFORNECED = ?", {"F00001"}),
                      std::string("tel ") + c.field);
        }
    }
}

TEST_F(SetDadosTest, RemovedRowAndTakenKeyAreRefused) {
    const Row loaded = Loaded("0001", "F00001", 0).rows[0];
    // A real row in all but its key, so the missing key is the only ground for refusal.
    const Row gone = With(loaded, OrderLayout(), "CDFORNECED", "F00099");
    // Original and new row are equal here, yet the call must still fail: a row that is gone is
    // reported even when there is nothing to change in it.
    EXPECT_THROW(Send(Module(), Variant::Null(), Delta(OrderLayout(), {Modify(gone, gone)}), Variant::Null()),
                 appserver::RequestError);
    EXPECT_THROW(Send(Module(), Variant::Null(), Delta(OrderLayout(), {Remove(gone)}), Variant::Null()),
                 appserver::RequestError);
    try {
        Send(Module(), Variant::Null(), Delta(OrderLayout(), {Insert(loaded)}), Variant::Null());
        ADD_FAILURE() << "accepted";
    } catch (const appserver::RequestError& e) {
        EXPECT_STREQ(e.what(), "Registro já cadastrado: FORNINTERNET (CDFORNECED=F00001)");
    }
}

TEST_F(SetDadosTest, AllThreeChangeSetsOrNothing) {
    // Values stand in the order of ParamLayout, and the last is the new branch, 0003.
    Row newParams = {Variant("S"), Variant("https://a.com.br"), Variant(""), Variant(""), Variant("0003")};
    const Row order = Loaded("0001", "F00001", 0).rows[0];
    const Row portal = Loaded("0001", "F00001", 1).rows[0];
    const Variant params = Delta(ParamLayout(), {Insert(newParams)});
    const Variant orderDelta = Delta(OrderLayout(), {Modify(order, With(order, OrderLayout(), "NRTELSUPORTEFOR", "x"))});
    // Claims "S" as the value read, so the portal change set is the one that fails.
    const Row stalePortal = With(portal, PortalLayout(), "IDACESSOCR", "S");  // stored "N"

    const std::string before = Dump();
    // The parameters and order data in this call are valid, so an unchanged dump shows that the
    // portal's failure undid or held back the other two.
    EXPECT_THROW(Module().SetDadosFornNovo("F00001", "0003", params, orderDelta,
                                           Delta(PortalLayout(), {Modify(stalePortal, stalePortal)}), "", false),
                 appserver::RequestError);
    EXPECT_EQ(Dump(), before);

    // Reuses the same two deltas. Had the refused call left anything behind, the insert would meet
    // a taken key or the order row's original would be stale.
    Module().SetDadosFornNovo("F00001", "0003", params, orderDelta,
                              Delta(PortalLayout(), {Modify(portal, With(portal, PortalLayout(), "IDACESSOCR", "S"))}), "",
                              false);
    // The supplier may be empty because only the parameters, element 2, are read.
    EXPECT_EQ(Loaded("0003", "", 2).rows.size(), 1u);
    EXPECT_EQ(Stored("SELECT NRTELSUPORTEFOR FROM FORNINTERNET WHERE CDFORNECED = ?", {"F00001"}), "x");
    EXPECT_EQ(Stored("SELECT IDACESSOCR FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?", {"F00001", kShared}), "S");
}

struct PasswordCase {
    // Also becomes the end of the gtest test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    ChangeOp op;
    bool senhaAlterada;
    Variant sentPassword;
    const char* storedPassword;
    // "<null>" stands for a digest column left NULL.
    std::string storedDigest;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of PasswordCase;
// failures then show the case's name instead of raw bytes.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface and not TestWithParam, because SeededDatabase already brings in testing::Test
// and a second copy would be ambiguous.
class PortalPasswordTest : public SeededDatabase, public testing::WithParamInterface<PasswordCase> {};

TEST_P(PortalPasswordTest, StoredPasswordAndDigest) {
    const PasswordCase& c = GetParam();
    const Row loaded = Loaded("0001", "F00001", 1).rows[0];  // the shared login
    // An insert needs a login that F00001 does not have yet, while a modify keeps the shared one.
    const std::string login = c.op == ChangeOp::Insert ? "novo@atacado.com.br" : kShared;
    // Changed in every case, so the check on it shows that the row was written even where the
    // password must stay.
    Row now = With(loaded, PortalLayout(), "IDACESSOAF", "N");
    now = With(now, PortalLayout(), "DSLOGINECO", login);
    now = With(now, PortalLayout(), "CDSENHAWEB", c.sentPassword);
    const Change change = c.op == ChangeOp::Insert ? Insert(now) : Modify(loaded, now);
    // The new digest is sent in every case, flagged or not, so a case that keeps the old one shows
    // that sending it is not enough.
    Send(Module(), Variant::Null(), Variant::Null(), Delta(PortalLayout(), {change}), kNewDigest, c.senhaAlterada);

    const std::vector<Variant> key = {"F00001", login};
    const std::string where = " FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?";
    EXPECT_EQ(Stored("SELECT IDACESSOAF" + where, key), "N");
    EXPECT_TRUE(StoredAs(Stored("SELECT CDSENHAWEB" + where, key), c.storedPassword));
    EXPECT_TRUE(StoredAs(Stored("SELECT DSSENHAWEBMD5" + where, key), c.storedDigest));
}

// On a modify, password and digest change together, and only when the flag is set and a password
// is present. ModifyNotTypedCarriesOne sends Zz9Zz9Zz9Z without the flag and both stay;
// ModifyFlaggedButNoPassword has the flag but Null and both stay. On an insert the password sent
// is stored either way, and the flag decides only whether the digest is kept or left NULL.
INSTANTIATE_TEST_SUITE_P(
    Rules, PortalPasswordTest,
    testing::Values(
        PasswordCase{"ModifyNotTyped", ChangeOp::Modify, false, Variant::Null(), "Hq2Wn5Rt8y", kSharedDigest},
        PasswordCase{"ModifyNotTypedCarriesOne", ChangeOp::Modify, false, Variant("Zz9Zz9Zz9Z"), "Hq2Wn5Rt8y",
                     kSharedDigest},
        PasswordCase{"ModifyTyped", ChangeOp::Modify, true, Variant("Zz9Zz9Zz9Z"), "Zz9Zz9Zz9Z", kNewDigest},
        PasswordCase{"ModifyFlaggedButNoPassword", ChangeOp::Modify, true, Variant::Null(), "Hq2Wn5Rt8y",
                     kSharedDigest},
        PasswordCase{"InsertTyped", ChangeOp::Insert, true, Variant("Zz9Zz9Zz9Z"), "Zz9Zz9Zz9Z", kNewDigest},
        PasswordCase{"InsertNotTyped", ChangeOp::Insert, false, Variant("Zz9Zz9Zz9Z"), "Zz9Zz9Zz9Z", "<null>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The login is part of the row's key, so the row must be found by the original spelling and then
// given the new one.
TEST_F(SetDadosTest, PortalLoginRewrittenInLowerCaseMovesTheKey) {
    const Row loaded = Loaded("0001", "F00003", 1).rows.at(0);
    ASSERT_EQ(Field(loaded, PortalLayout(), "DSLOGINECO"), Variant("Compras@Atacado.com.br"));
    const Row now = With(loaded, PortalLayout(), "DSLOGINECO", kShared);
    Module().SetDadosFornNovo("F00003", "0001", Variant::Null(), Variant::Null(), Delta(PortalLayout(), {Modify(loaded, now)}),
                              "", false);
    const DataPacket portal = Loaded("0001", "F00003", 1);
    // One row shows that the login was moved and not added beside the old spelling.
    ASSERT_EQ(portal.rows.size(), 1u);
    EXPECT_EQ(Field(portal.rows[0], PortalLayout(), "DSLOGINECO"), Variant(kShared));
    EXPECT_EQ(Field(portal.rows[0], PortalLayout(), "CDSENHAWEB"), Variant("********-"));   // read as a marker
    // The changed row carried the marker in its password field; the marker must not replace the
    // real password. The supplier alone is enough to find the row, as it has one login.
    EXPECT_EQ(Stored("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = ?", {"F00003"}), "Hq2Wn5Rt8y");

    // Moving onto a login that the supplier already has is refused.
    const DataPacket f1 = Loaded("0001", "F00001", 1);
    // F00001 already holds the shared login in rows[0], so giving it to rows[1] would make two
    // rows with one key.
    const Row onto = With(f1.rows[1], PortalLayout(), "DSLOGINECO", kShared);
    EXPECT_THROW(Send(Module(), Variant::Null(), Variant::Null(), Delta(PortalLayout(), {Modify(f1.rows[1], onto)})),
                 appserver::RequestError);
}

TEST_F(SetDadosTest, PortalDeleteChecksTheOriginal) {
    // The second login, so that the shared one is what remains at the end.
    const Row loaded = Loaded("0001", "F00001", 1).rows[1];
    EXPECT_THROW(Send(Module(), Variant::Null(), Variant::Null(),
                      Delta(PortalLayout(), {Remove(With(loaded, PortalLayout(), "DSEMAILECO", "outro@x.com"))})),
                 appserver::RequestError);
    // The same row with its original untouched is accepted, so the refusal above came from the
    // altered e-mail alone.
    Send(Module(), Variant::Null(), Variant::Null(), Delta(PortalLayout(), {Remove(loaded)}));
    EXPECT_EQ(Loaded("0001", "F00001", 1).rows.size(), 1u);
}

TEST_F(SetDadosTest, EmptyStoredTextMatchesAnEmptyOriginal) {
    // F00003's e-mail is NULL in the table; a client may hold it as "".
    const Row loaded = Loaded("0001", "F00003", 1).rows.at(0);
    // The test proves something only while the seed keeps this e-mail NULL, so it stops here if
    // that changes.
    ASSERT_TRUE(Field(loaded, PortalLayout(), "DSEMAILECO").IsNull());
    const Row old = With(loaded, PortalLayout(), "DSEMAILECO", "");
    Module().SetDadosFornNovo("F00003", "0001", Variant::Null(), Variant::Null(),
                              Delta(PortalLayout(), {Modify(old, With(old, PortalLayout(), "IDACESSOCOT", "S"))}), "",
                              false);
    EXPECT_EQ(Field(Loaded("0001", "F00003", 1).rows.at(0), PortalLayout(), "IDACESSOCOT"), Variant("S"));
}

using SharedLoginTest = SeededDatabase;

// Lists the suppliers that hold a login, leaving out the one given. An empty supplier leaves out
// nobody, and a login held by no other supplier gives a packet with no rows but with its fields.
TEST_F(SharedLoginTest, GetVdLoginListsTheOthersIgnoringCase) {
    struct Case {
        const char* login;
        const char* supplier;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"COMPRAS@ATACADO.COM.BR", "F00001", {"F00002", "F00003"}},
        {kShared, "F00003", {"F00001", "F00002"}},
        {kShared, "", {"F00001", "F00002", "F00003"}},
        {"vendas@deltaembalagens.com.br", "F00004", {}},
        {"ninguem@lugar.com.br", "F00001", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login + std::string("/") + c.supplier);
        const DataPacket listed = Module().GetVdLogin(c.login, c.supplier).AsPacket();
        EXPECT_EQ(listed.fields, wire::layouts::Fornecedores());
        std::vector<std::string> codes;
        for (const Row& r : listed.rows) codes.push_back(r[0].AsString());
        // Order counts too: codes are expected in ascending order.
        EXPECT_EQ(codes, c.listed);
    }
    // The company name is cut to its field.
    const Row andrade = Module().GetVdLogin(kShared, "F00001").AsPacket().rows.at(0);
    // The expected text is 40 characters long, 42 bytes in UTF-8, and its last character is the
    // space where the cut fell, which is kept.
    EXPECT_EQ(Field(andrade, wire::layouts::Fornecedores(), "NMRAZSOCFORN"), Variant("Comercial Andrade e Filhos Importação e "));
    EXPECT_EQ(Field(andrade, wire::layouts::Fornecedores(), "NRINSJURFORN"), Variant("23456789000106"));
}

TEST_F(SharedLoginTest, SetSenhaFornSetsEveryListedLogin) {
    // SetSenhaForn takes the list as GetVdLogin returned it, so F00001, left out here, must keep
    // its password, as checked below.
    const Variant listed = Module().GetVdLogin(kShared, "F00001");
    Module().SetSenhaForn(listed, "Aa1Bb2Cc3D", kNewDigest);
    for (const char* supplier : {"F00002", "F00003"}) {  // F00003 stores the login with capitals
        // lower() is needed to find F00003's row; kShared is already in lower case.
        const std::string where = " FROM FORNPORTAL WHERE CDFORNECED = ? AND lower(DSLOGINECO) = ?";
        EXPECT_TRUE(StoredAs(Stored("SELECT CDSENHAWEB" + where, {supplier, kShared}), "Aa1Bb2Cc3D")) << supplier;
        EXPECT_TRUE(StoredAs(Stored("SELECT DSSENHAWEBMD5" + where, {supplier, kShared}), kNewDigest)) << supplier;
    }
    EXPECT_EQ(Stored("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?", {"F00001", kShared}),
              "Hq2Wn5Rt8y");

    const std::string before = Dump();
    // An empty list must write nothing, instead of falling back to every row.
    Module().SetSenhaForn(Module().GetVdLogin("ninguem@x.com", "F00001"), "Aa1Bb2Cc3D", kNewDigest);
    EXPECT_EQ(Dump(), before);
}

TEST(SchemaTest, SeedReplacesDemoRowsAndKeepsOthers) {
    // Starts without schema or rows, because creating both is what is tested.
    const support::TestDatabase database(db::Kind::SQLite, support::Seed::Nothing);
    {
        // The inner block closes this connection before the test database is torn down.
        db::Connection db(database.Target());
        appserver::CreateSchema(db);
        appserver::CreateSchema(db);  // idempotent
        appserver::SeedDemo(db);
        // Three changes between two seedings: a supplier outside the demo codes, an edited demo
        // supplier, and an extra login under a demo supplier.
        db.Exec("INSERT INTO FORNECEDOR (CDFORNECED, NMFANTFORN) VALUES ('Z1', 'Mine')");
        db.Exec("UPDATE FORNECEDOR SET NMFANTFORN = 'changed' WHERE CDFORNECED = 'F00001'");
        db.Exec("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00001', 'extra@x.com')");
        appserver::SeedDemo(db);
        // Returns the first column of the first row as text, so numbers are compared as strings
        // below.
        auto count = [&](const std::string& sql) {
            db::Statement s = db.Prepare(sql);
            s.Step();
            return s.Text(0);
        };
        EXPECT_EQ(count("SELECT NMFANTFORN FROM FORNECEDOR WHERE CDFORNECED = 'F00001'"), "Atacado Central");
        // The 40 demo suppliers and Z1, which the second seeding left alone.
        EXPECT_EQ(count("SELECT COUNT(*) FROM FORNECEDOR"), "41");
        EXPECT_EQ(count("SELECT COUNT(*) FROM FORNPORTAL WHERE CDFORNECED = 'F00001'"), "2");
        EXPECT_EQ(count("SELECT COUNT(DISTINCT IDTPIJURFORN) FROM FORNECEDOR WHERE CDFORNECED LIKE 'F%'"), "5");
    }
}

}  // namespace

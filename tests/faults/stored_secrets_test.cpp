// What the server keeps of the passwords it is given, what it gives back,
// who it lets change what, and the audit of every password and access
// change.
#include <gtest/gtest.h>

#include <memory>

#include "appserver/datamodule.h"
#include "appserver/dispatch.h"
#include "appserver/secrets.h"
#include "support/database.h"
#include "wire/layouts.h"

namespace {

using plat::Change;
using plat::ChangeOp;
using plat::Row;
using plat::Variant;
namespace secrets = appserver::secrets;

constexpr const char* kServer = "Sup09400.rdmDadosFornInternet";
// F00001 and F00002 both hold a login spelled exactly so, and F00003 holds one that differs only
// in its capitals, so a shared-login change reaches across suppliers.
const std::string kShared = "compras@atacado.com.br";
// Any fixed 32-digit text does here: the tests only check how it is stored and that it never comes
// back, so it need not match the passwords sent with it.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// Each test gets its own seeded database, one connection to it and a module on that connection.
// The tests change data through the module and check the result with plain SQL on the same
// connection, past anything the module masks.
class StoredSecrets : public testing::Test {
protected:
    void SetUp() override {
        database_ = std::make_unique<support::TestDatabase>(db::Kind::SQLite, support::Seed::ServerDemo);
        db_ = std::make_unique<db::Connection>(database_->Target());
        module_ = std::make_unique<appserver::DadosFornInternetModule>(*db_);
    }
    void TearDown() override {
        // Released in reverse order of creation: the module was built on the connection, and the
        // connection was opened on the test database's target.
        module_.reset();
        db_.reset();
        database_.reset();
    }

    std::string Stored(const std::string& sql, const std::vector<Variant>& params = {}) {
        db::Statement s = db_->Prepare(sql);
        s.BindAll(params);
        if (!s.Step()) return "<none>";
        return s.IsNull(0) ? "<null>" : s.Text(0);
    }
    // The column name is joined into the SQL because a name cannot be bound as a parameter;
    // supplier and login are bound. The login is compared by SQL equality, so pass it as it is
    // stored.
    std::string WebPassword(const std::string& supplier, const std::string& login, const char* column = "CDSENHAWEB") {
        return Stored(std::string("SELECT ") + column + " FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?",
                      {supplier, login});
    }
    // A text snapshot of the four tables, taken before and after a refused call. NULL is written
    // out, so a change between NULL and an empty text shows. The rows come without ORDER BY, so
    // the comparison counts on an unchanged table being read in the same order.
    std::string Everything() {
        std::string out;
        for (const char* table : {"FORNINTERNET", "FORNPORTAL", "PARAMGERALECOMMERCE", "AUDITACESSOPORTAL"}) {
            db::Statement s = db_->Prepare(std::string("SELECT * FROM ") + table);
            while (s.Step())
                for (int c = 0; c < s.ColumnCount(); ++c) out += (s.IsNull(c) ? "<null>" : s.Text(c)) + "|";
            out += "\n";
        }
        return out;
    }

    // The reply of GetDados is an array of packets: 0 holds the collection-order row, 1 the portal
    // logins, 2 the branch parameters. The calls to at() throw when a packet or row is missing,
    // which fails the test there.
    Row PortalRow(const std::string& supplier, std::size_t index = 0) {
        return module_->GetDados("0001", supplier).AsArray().at(1).AsPacket().rows.at(index);
    }
    // Works on its own copy of the row, so the loaded row stays usable as the old side of a
    // change. A field name that the layout lacks changes nothing and raises no error, so a
    // misspelt name would make a test send an unchanged row.
    static Row With(Row row, const std::vector<plat::FieldDef>& layout, const std::string& field, Variant value) {
        for (std::size_t i = 0; i < layout.size(); ++i)
            if (layout[i].name == field) row[i] = std::move(value);
        return row;
    }
    static Variant PortalDelta(std::vector<Change> changes) {
        return Variant::FromDelta(plat::DeltaPacket{wire::layouts::Portal(), std::move(changes)});
    }
    // Sends only the portal delta; the parameter and collection-order slots stay null. With typed
    // set, the digest goes along and the last argument announces a typed password; without it, the
    // digest is empty.
    void SendPortal(const std::string& supplier, std::vector<Change> changes, bool typed = true) {
        module_->SetDadosFornNovo(supplier, "0001", Variant::Null(), Variant::Null(), PortalDelta(std::move(changes)),
                                  typed ? kDigest : "", typed);
    }

    std::unique_ptr<support::TestDatabase> database_;
    std::unique_ptr<db::Connection> db_;
    std::unique_ptr<appserver::DadosFornInternetModule> module_;
};

TEST_F(StoredSecrets, HashesAreArgon2idWithTheirParametersAndAFreshSalt) {
    const std::string a = secrets::Hash("Aa1Bb2Cc3D"), b = secrets::Hash("Aa1Bb2Cc3D");
    EXPECT_EQ(a.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << a;   // 19 MiB, 2 passes, kept beside the hash
    // Equal passwords give different texts because of the salt, so stored values can only be
    // checked with Verify, never by comparing two hashes.
    EXPECT_NE(a, b);
    EXPECT_TRUE(secrets::Verify(a, "Aa1Bb2Cc3D"));
    // The passwords differ only in the case of the last letter.
    EXPECT_FALSE(secrets::Verify(a, "Aa1Bb2Cc3d"));
    EXPECT_FALSE(secrets::Verify("Aa1Bb2Cc3D", "Aa1Bb2Cc3D"));   // a clear text is no hash
}

TEST_F(StoredSecrets, WhatIsStoredIsAHashAndWhatIsReadIsAMarker) {
    const Row loaded = PortalRow("F00001");
    SendPortal("F00001", {Change{ChangeOp::Modify, loaded, With(loaded, wire::layouts::Portal(), "CDSENHAWEB", "Zz9Zz9Zz9Z")}});
    // GetVdLogin lists the other logins that share this one, and SetSenhaForn writes the password
    // to those. F00001 itself is not among them, so it keeps the password set just above.
    module_->SetSenhaForn(module_->GetVdLogin(kShared, "F00001"), "Yy8Yy8Yy8Y", kDigest);
    Row order = module_->GetDados("0001", "F00001").AsArray().at(0).AsPacket().rows.at(0);
    // The collection-order password travels in the fourth argument, with its own layout. No portal
    // password is typed here, so the digest is empty and the flag false.
    module_->SetDadosFornNovo(
        "F00001", "0001", Variant::Null(),
        Variant::FromDelta(plat::DeltaPacket{wire::layouts::DadosFornInternet(),
                                             {Change{ChangeOp::Modify, order,
                                                     With(order, wire::layouts::DadosFornInternet(), "CDSENHAFOR",
                                                          "Ww7Ww7Ww7W")}}}),
        Variant::Null(), "", false);

    EXPECT_TRUE(secrets::Verify(WebPassword("F00001", kShared), "Zz9Zz9Zz9Z"));
    EXPECT_TRUE(secrets::Verify(WebPassword("F00001", kShared, "DSSENHAWEBMD5"), kDigest));
    // F00002 was reached only through the shared-login call, while F00001 still verifies with its
    // own password after that call.
    EXPECT_TRUE(secrets::Verify(WebPassword("F00002", kShared), "Yy8Yy8Yy8Y"));
    EXPECT_TRUE(secrets::Verify(Stored("SELECT CDSENHAFOR FROM FORNINTERNET WHERE CDFORNECED = 'F00001'"), "Ww7Ww7Ww7W"));

    // No read gives back a password, a digest or a hash.
    for (const std::string supplier : {"F00001", "F00002", "F00003"}) {
        // Searching the whole encoded reply also catches a secret that slips into a field other
        // than the password columns.
        const std::string payload = wire::EncodeValue(module_->GetDados("0001", supplier)).dump();
        for (const char* secret : {"Zz9Zz9Zz9Z", "Yy8Yy8Yy8Y", "Ww7Ww7Ww7W", "Hq2Wn5Rt8y", "Xk3pQ9vLz2", "$argon2id$"})
            EXPECT_EQ(payload.find(secret), std::string::npos) << supplier << " " << secret;
        EXPECT_EQ(payload.find(kDigest), std::string::npos) << supplier;
        const Variant loaded = module_->GetDados("0001", supplier);
        for (const Row& row : loaded.AsArray().at(1).AsPacket().rows) EXPECT_TRUE(secrets::IsMarker(row[5].AsString())) << row[5].AsString();
    }
    const Row readBack = module_->GetDados("0001", "F00001").AsArray().at(0).AsPacket().rows.at(0);
    // The collection-order marker fills its field of 10: the stars and a tag of the hash's salt.
    EXPECT_TRUE(secrets::IsMarker(readBack[3].AsString())) << readBack[3].AsString();
    EXPECT_EQ(readBack[3].AsString().size(), 10u) << readBack[3].AsString();
}

TEST_F(StoredSecrets, AMarkerInAChangeSetKeepsTheStoredPassword) {
    const Row loaded = PortalRow("F00001");
    const std::string before = WebPassword("F00001", kShared);
    // Even with a typed password announced, the marker means "unchanged".
    SendPortal("F00001", {Change{ChangeOp::Modify, loaded, With(loaded, wire::layouts::Portal(), "IDACESSOCR", "S")}});
    // An exact text comparison is stricter than Verify here: hashing the same password again would
    // draw a new salt and change the text.
    EXPECT_EQ(WebPassword("F00001", kShared), before);
    // A new login that carries only a marker has no password yet.
    Row fresh = With(loaded, wire::layouts::Portal(), "DSLOGINECO", "novo@atacado.com.br");
    // An insert has no old row, so its first side is empty. The new row still carries the marker
    // copied from the loaded login.
    SendPortal("F00001", {Change{ChangeOp::Insert, {}, fresh}}, false);
    EXPECT_EQ(WebPassword("F00001", "novo@atacado.com.br"), "<null>");
}

TEST_F(StoredSecrets, APasswordChangeSentTwiceIsRefusedTheSecondTime) {
    const Row loaded = PortalRow("F00001");
    // Built once and sent twice unchanged, as a client would that never received the first reply.
    const Change change{ChangeOp::Modify, loaded, With(loaded, wire::layouts::Portal(), "CDSENHAWEB", "Zz9Zz9Zz9Z")};
    SendPortal("F00001", {change});
    const std::string stored = WebPassword("F00001", kShared);
    // The marker read before the change no longer matches: a lost reply's
    // change cannot be applied twice.
    EXPECT_NE(PortalRow("F00001")[5], loaded[5]);
    // The old side of the change still holds the first marker, while the stored row now yields
    // another, so the change no longer fits the row it was made from.
    EXPECT_THROW(SendPortal("F00001", {change}), appserver::RequestError);
    // A second run would have left a different text even for the same password, because each hash
    // has a fresh salt.
    EXPECT_EQ(WebPassword("F00001", kShared), stored);
}

TEST_F(StoredSecrets, PasswordsStoredInClearAreHashedOnceByTheUpgrade) {
    const std::string clear = WebPassword("F00004", "vendas@deltaembalagens.com.br");
    ASSERT_EQ(clear, "Ka7Pl0Sd3f");   // as seeded
    // The result counts what was converted. The second run must find nothing left, which proves
    // that a hash is recognized and not hashed again; a hash of a hash would lock out every login.
    EXPECT_GT(secrets::UpgradeStoredPasswords(*db_), 20);
    EXPECT_EQ(secrets::UpgradeStoredPasswords(*db_), 0);
    EXPECT_TRUE(secrets::Verify(WebPassword("F00004", "vendas@deltaembalagens.com.br"), "Ka7Pl0Sd3f"));
    EXPECT_TRUE(secrets::Verify(Stored("SELECT CDSENHAFOR FROM FORNINTERNET WHERE CDFORNECED = 'F00001'"), "Xk3pQ9vLz2"));
    // A NULL digest makes NOT LIKE yield NULL, so such a row is not counted; only a digest that is
    // present and not a hash would be.
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM FORNPORTAL WHERE DSSENHAWEBMD5 NOT LIKE '$argon2id$%'"), "0");
}

TEST_F(StoredSecrets, RowsOfAnotherSupplierOrBranchAreRefused) {
    const Row f2 = PortalRow("F00002");
    const Row params = module_->GetDados("0001", "").AsArray().at(2).AsPacket().rows.at(0);
    // These parameters were read for branch 0001 and are sent below in a call for branch 0002.
    const Variant paramsDelta = Variant::FromDelta(plat::DeltaPacket{
        wire::layouts::Parametros(), {Change{ChangeOp::Modify, params, With(params, wire::layouts::Parametros(), "DSNOMELINKAUX", "x")}}});
    // Only the new side names F00001; the old side still belongs to F00002, the supplier of the
    // call. A check of the old row alone would let this move through.
    const Row moved = With(f2, wire::layouts::Portal(), "CDFORNECED", "F00001");
    struct Case {
        const char* name;
        std::string supplier, branch;
        Variant params, portal;
    } cases[] = {
        {"another supplier's login", "F00001", "0001", Variant::Null(),
         PortalDelta({Change{ChangeOp::Modify, f2, With(f2, wire::layouts::Portal(), "IDACESSOCR", "S")}})},
        {"another supplier's login deleted", "F00001", "0001", Variant::Null(), PortalDelta({Change{ChangeOp::Delete, f2, {}}})},
        {"a login moved to another supplier", "F00002", "0001", Variant::Null(),
         PortalDelta({Change{ChangeOp::Modify, f2, moved}})},
        {"another branch's parameters", "F00001", "0002", paramsDelta, Variant::Null()},
    };
    // Taken once before the loop, so the comparison at the end covers all the cases together,
    // including that none of them left an audit row.
    const std::string before = Everything();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            module_->SetDadosFornNovo(c.supplier, c.branch, c.params, Variant::Null(), c.portal, "", false);
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const appserver::RequestError& e) {
            // The message is checked too, so a refusal for some other reason, such as a stale row,
            // does not pass for this one.
            EXPECT_NE(std::string(e.what()).find("fora do que a chamada informa"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Everything(), before);
}

TEST_F(StoredSecrets, PasswordAndAccessChangesAreAuditedWithTheOperatorAndNoSecret) {
    const Row loaded = PortalRow("F00001");
    Row changed = With(loaded, wire::layouts::Portal(), "CDSENHAWEB", "Zz9Zz9Zz9Z");
    changed = With(changed, wire::layouts::Portal(), "IDACESSOCR", "S");
    // Builds the request that a connection would hand to Dispatch. The operator and the peer
    // address set here are what the audit must show in NMOPERADOR and DSORIGEM.
    const auto request = [](std::string method, std::vector<Variant> args, std::string op) {
        wire::Request r{1, kServer, std::move(method), std::move(args)};
        r.operatorName = std::move(op);
        r.peer = "127.0.0.1:5000";
        return r;
    };
    // A refused call leaves no audit row.
    const Row stale = With(loaded, wire::layouts::Portal(), "IDACESSOCOT", "N");
    // The old side differs from the stored row in IDACESSOCOT, so the change is refused. Dispatch
    // reports that as a failed reply, not as an exception.
    EXPECT_FALSE(appserver::IsSuccess(appserver::Dispatch(*module_, request("SetDadosFornNovo",
                                                       {"F00001", "0001", Variant::Null(), Variant::Null(),
                                                        PortalDelta({Change{ChangeOp::Modify, stale, changed}}), kDigest, true},
                                                       "ana"))));
    EXPECT_EQ(Stored("SELECT COUNT(*) FROM AUDITACESSOPORTAL"), "0");

    // The same change with the true old row. It must succeed before the rest makes sense, hence
    // ASSERT.
    ASSERT_TRUE(appserver::IsSuccess(appserver::Dispatch(*module_, request("SetDadosFornNovo",
                                                      {"F00001", "0001", Variant::Null(), Variant::Null(),
                                                       PortalDelta({Change{ChangeOp::Modify, loaded, changed}}), kDigest, true},
                                                      "ana"))));
    ASSERT_TRUE(appserver::IsSuccess(appserver::Dispatch(*module_, request("SetSenhaForn",
                                                      {module_->GetVdLogin(kShared, "F00001"), "Yy8Yy8Yy8Y", kDigest}, "bruno"))));
    // Only the e-mail: nothing to audit.
    const Row now = PortalRow("F00001");
    // The old side has to be read again, because the first change altered both the marker and
    // IDACESSOCR. No row for carla is expected below.
    ASSERT_TRUE(appserver::IsSuccess(appserver::Dispatch(*module_, request("SetDadosFornNovo",
                                                      {"F00001", "0001", Variant::Null(), Variant::Null(),
                                                       PortalDelta({Change{ChangeOp::Modify, now,
                                                                           With(now, wire::layouts::Portal(), "DSEMAILECO", "x@y.com")}}),
                                                       "", false},
                                                      "carla"))));

    std::vector<std::string> rows;
    // The order is fixed so that the rows can be compared as a list: SetDadosFornNovo sorts before
    // SetSenhaForn, and F00002 before F00003.
    db::Statement s = db_->Prepare(
        "SELECT NMOPERADOR, DSORIGEM, NMMETODO, CDFORNECED, DSLOGINECO, DSALTERACAO, DTALTERACAO FROM AUDITACESSOPORTAL "
        "ORDER BY NMMETODO, CDFORNECED");
    while (s.Step()) {
        std::string line;
        // Columns 0 to 5 are compared by content. Column 6 is the time, which differs on each run,
        // so only its length is checked.
        for (int c = 0; c < 6; ++c) line += (s.IsNull(c) ? "<null>" : s.Text(c)) + "|";
        EXPECT_EQ(s.Text(6).size(), 24u) << s.Text(6);   // 2024-01-31T12:00:00.000Z
        rows.push_back(line);
    }
    // A password change appears as the bare word "senha", while an access flag shows its old and
    // new value. The F00003 row, with its capitals, shows that logins are matched as shared
    // regardless of case, yet recorded as stored.
    const std::vector<std::string> expected = {
        "ana|127.0.0.1:5000|SetDadosFornNovo|F00001|compras@atacado.com.br|senha; IDACESSOCR N -> S|",
        "bruno|127.0.0.1:5000|SetSenhaForn|F00002|compras@atacado.com.br|senha (login compartilhado)|",
        "bruno|127.0.0.1:5000|SetSenhaForn|F00003|Compras@Atacado.com.br|senha (login compartilhado)|",
    };
    EXPECT_EQ(rows, expected);
    std::string audit;
    // Reads all columns, including those the query above leaves out, so a secret in any of them
    // would be found.
    for (db::Statement all = db_->Prepare("SELECT * FROM AUDITACESSOPORTAL"); all.Step();)
        for (int c = 0; c < all.ColumnCount(); ++c) audit += all.Text(c) + "|";
    for (const char* secret : {"Zz9Zz9Zz9Z", "Yy8Yy8Yy8Y", "$argon2id$"}) EXPECT_EQ(audit.find(secret), std::string::npos);
    EXPECT_EQ(audit.find(kDigest), std::string::npos);
}

TEST(OperatorOnTheWire, TheOperatorTravelsAsAnOptionalTextAndNothingElseIsAccepted) {
    wire::Request r{7, kServer, "GetDados", {"0001", ""}};
    EXPECT_FALSE(wire::EncodeRequest(r).contains("operator"));   // older servers see nothing new
    r.operatorName = "Ana Paula";
    const wire::json encoded = wire::EncodeRequest(r);
    EXPECT_EQ(encoded["operator"], "Ana Paula");
    EXPECT_EQ(wire::DecodeRequest(encoded).operatorName, "Ana Paula");
    // A number as operator, an unknown key alone, and an unknown key beside a valid operator: a
    // good optional field does not make the decoder lenient about the rest.
    for (const char* bad : {R"({"id":1,"server":"s","method":"m","args":[],"operator":7})",
                            R"({"id":1,"server":"s","method":"m","args":[],"other":"x"})",
                            R"({"id":1,"server":"s","method":"m","args":[],"operator":"a","other":"x"})"})
        EXPECT_THROW(wire::DecodeRequest(wire::json::parse(bad)), wire::ProtocolError) << bad;
}

}  // namespace

// The folded copy of each portal login (FORNPORTAL.DSLOGINECOMIN) that
// GetVdLogin and SetSenhaForn seek by, on SQLite and on PostgreSQL: the same
// suppliers listed as when every stored login was folded at each call, rows
// that another program wrote without the copy found too, the copy kept in
// step by every write of the server, and an older database brought up to
// date by the schema step.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appserver/datamodule.h"
#include "appserver/schema.h"
#include "appserver/secrets.h"
#include "db/connection.h"
#include "db/fixture.h"   // the kinds by name
#include "support/database.h"
#include "support/postgres.h"
#include "wire/layouts.h"

namespace {

using plat::Change;
using plat::ChangeOp;
using plat::DataPacket;
using plat::Row;
using plat::Variant;

constexpr const char* kShared = "compras@atacado.com.br";   // F00001, F00002, F00003 (with capitals)

// (supplier, stored login) of each listed row, in the order listed.
using Listed = std::vector<std::pair<std::string, std::string>>;

class FoldedLoginTest : public testing::TestWithParam<db::Kind> {
protected:
    void SetUp() override {
        if (GetParam() == db::Kind::PostgreSQL) SUP_REQUIRE_POSTGRES();
        database_ = std::make_unique<support::TestDatabase>(GetParam(), support::Seed::ServerDemo);
    }
    void TearDown() override {
        module_.reset();
        db_.reset();
        database_.reset();
    }

    // Opened on first use, so that a test may change the tables before.
    db::Connection& Db() {
        if (!db_) db_ = std::make_unique<db::Connection>(database_->Target());
        return *db_;
    }
    appserver::DadosFornInternetModule& Module() {
        if (!module_) module_ = std::make_unique<appserver::DadosFornInternetModule>(Db());
        return *module_;
    }
    // Another program's SQL (sqlite3 itself on SQLite), which knows nothing
    // of the folded copy.
    std::string Sql(const std::string& sql) const { return database_->Sql(sql); }

    std::string One(const std::string& sql, const std::vector<Variant>& params = {}) {
        db::Statement s = Db().Prepare(sql);
        s.BindAll(params);
        if (!s.Step()) return "<none>";
        return s.IsNull(0) ? "<null>" : s.Text(0);
    }

    Listed Shared(const std::string& login, const std::string& supplier) {
        const DataPacket packet = Module().GetVdLogin(login, supplier).AsPacket();
        EXPECT_EQ(packet.fields, wire::layouts::Fornecedores());
        const int code = packet.FieldIndex("CDFORNECED"), stored = packet.FieldIndex("DSLOGINECO");
        Listed listed;
        for (const Row& r : packet.rows) listed.emplace_back(r.at(code).AsString(), r.at(stored).AsString());
        return listed;
    }
    // What the server listed before it kept the folded copy: every stored
    // login folded by the database at each call.
    Listed FoldingEveryLogin(const std::string& login, const std::string& supplier) {
        db::Statement s = Db().Prepare(
            "SELECT T.CDFORNECED, T.DSLOGINECO FROM FORNPORTAL T "
            "WHERE LOWER_LATIN1(T.DSLOGINECO) = LOWER_LATIN1(?) AND T.CDFORNECED <> ? ORDER BY T.CDFORNECED");
        s.BindAll({login, supplier});
        Listed listed;
        while (s.Step()) listed.emplace_back(s.Text(0), s.Text(1));
        return listed;
    }
    // Rows whose folded copy is there but is not what the database's own
    // LOWER_LATIN1 makes of the login.
    std::string Mismatched() {
        return One("SELECT COUNT(*) FROM FORNPORTAL WHERE DSLOGINECOMIN IS NOT NULL AND "
                   "DSLOGINECOMIN <> LOWER_LATIN1(DSLOGINECO)");
    }
    std::string FoldedOf(const std::string& supplier, const std::string& login) {
        return One("SELECT DSLOGINECOMIN FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?", {supplier, login});
    }

    static std::size_t PortalField(const std::string& name) {
        const int at = DataPacket{wire::layouts::Portal(), {}}.FieldIndex(name);
        EXPECT_GE(at, 0) << name;
        return static_cast<std::size_t>(at);
    }
    static Row With(Row row, const std::string& field, Variant value) {
        row.at(PortalField(field)) = std::move(value);
        return row;
    }
    // A portal row of the layout: supplier and login, the flags, no password.
    static Row PortalRow(const std::string& supplier, const std::string& login) {
        Row row(wire::layouts::Portal().size(), Variant::Null());
        row = With(With(std::move(row), "CDFORNECED", supplier), "DSLOGINECO", login);
        for (const char* flag : {"IDACESSOCOT", "IDACESSOAF", "IDACESSOCR"}) row = With(std::move(row), flag, "S");
        return row;
    }
    // The stored row as GetDados reads it.
    Row LoadedRow(const std::string& supplier, const std::string& login) {
        const DataPacket portal = Module().GetDados("0001", supplier).AsArray().at(1).AsPacket();
        const int at = portal.FieldIndex("DSLOGINECO");
        for (const Row& r : portal.rows)
            if (r.at(at).AsString() == login) return r;
        ADD_FAILURE() << supplier << " has no login " << login;
        return {};
    }
    void SavePortal(const std::string& supplier, std::vector<Change> changes) {
        Module().SetDadosFornNovo(supplier, "0001", Variant::Null(), Variant::Null(),
                                  Variant::FromDelta(plat::DeltaPacket{wire::layouts::Portal(), std::move(changes)}), "",
                                  false);
    }

private:
    std::unique_ptr<support::TestDatabase> database_;
    std::unique_ptr<db::Connection> db_;
    std::unique_ptr<appserver::DadosFornInternetModule> module_;
};

DB_TEST_ON_EACH_KIND(FoldedLoginTest);

struct SharedCase {
    const char* login;
    const char* supplier;
    Listed listed;
};

// Beside the demo's three holders of kShared: logins that another program
// wrote (no folded copy) and some that the server wrote, with accents.
const std::vector<SharedCase>& SharedCases() {
    static const std::vector<SharedCase> cases = {
        {"COMPRAS@ATACADO.COM.BR", "F00001",
         {{"F00002", kShared}, {"F00003", "Compras@Atacado.com.br"}, {"F00011", "COMPRAS@ATACADO.COM.BR"}}},
        {kShared, "F00011", {{"F00001", kShared}, {"F00002", kShared}, {"F00003", "Compras@Atacado.com.br"}}},
        {"Compras@Atacado.Com.Br", "",
         {{"F00001", kShared},
          {"F00002", kShared},
          {"F00003", "Compras@Atacado.com.br"},
          {"F00011", "COMPRAS@ATACADO.COM.BR"}}},
        {"josé@papeis.com.br", "F00009", {{"F00010", "josé@papeis.com.br"}, {"F00012", "José@Papeis.com.br"}}},
        {"JOSÉ@PAPEIS.COM.BR", "",
         {{"F00009", "JOSÉ@PAPEIS.COM.BR"}, {"F00010", "josé@papeis.com.br"}, {"F00012", "José@Papeis.com.br"}}},
        {"jose@papeis.com.br", "", {}},   // without the accent: another login
        {"ÇÃO.ΣΑΣ@X.COM", "F00012", {{"F00013", "ção.ΣΑΣ@x.com"}}},   // Greek capitals stay as they are
        {"ção.σας@x.com", "", {}},
        {"vendas@deltaembalagens.com.br", "F00004", {}},
        {"ninguem@lugar.com.br", "F00001", {}},
        {"", "F00001", {}},
    };
    return cases;
}

TEST_P(FoldedLoginTest, GetVdLoginListsTheSameSuppliersAsFoldingEveryStoredLogin) {
    // PostgreSQL folds what any program writes; rows written while its
    // trigger was off (or before it was made) lack the copy, as on SQLite.
    const bool postgres = Db().Kind() == db::Kind::PostgreSQL;
    ASSERT_EQ(Sql(std::string(postgres ? "ALTER TABLE FORNPORTAL DISABLE TRIGGER FORNPORTAL_FOLD_LOGIN;" : "") +
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00009', 'JOSÉ@PAPEIS.COM.BR');"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00010', 'josé@papeis.com.br');"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00011', 'COMPRAS@ATACADO.COM.BR');" +
                  (postgres ? "ALTER TABLE FORNPORTAL ENABLE TRIGGER FORNPORTAL_FOLD_LOGIN;" : "")),
              "");
    SavePortal("F00012", {Change{ChangeOp::Insert, {}, PortalRow("F00012", "José@Papeis.com.br")}});
    SavePortal("F00013", {Change{ChangeOp::Insert, {}, PortalRow("F00013", "ção.ΣΑΣ@x.com")}});
    ASSERT_EQ(FoldedOf("F00011", "COMPRAS@ATACADO.COM.BR"), "<null>");   // as the other program left it
    ASSERT_EQ(FoldedOf("F00012", "José@Papeis.com.br"), "josé@papeis.com.br");

    for (const SharedCase& c : SharedCases()) {
        SCOPED_TRACE(std::string(c.login) + " / " + c.supplier);
        const Listed listed = Shared(c.login, c.supplier);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(listed, FoldingEveryLogin(c.login, c.supplier));
    }
    EXPECT_EQ(Mismatched(), "0");

    // SetSenhaForn finds the login by the same comparison, the row without
    // a folded copy included.
    Module().SetSenhaForn(Module().GetVdLogin(kShared, "F00001"), "Aa1Bb2Cc3D", "0123456789abcdef0123456789abcdef");
    for (const auto& [supplier, login] : SharedCases()[1].listed) {
        if (supplier == "F00001") continue;
        EXPECT_TRUE(appserver::secrets::Verify(
            One("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = ? AND DSLOGINECO = ?", {supplier, login}),
            "Aa1Bb2Cc3D"))
            << supplier;
    }
    EXPECT_TRUE(appserver::secrets::Verify(
        One("SELECT CDSENHAWEB FROM FORNPORTAL WHERE CDFORNECED = 'F00011'"), "Aa1Bb2Cc3D"));
}

TEST_P(FoldedLoginTest, EveryWriteOfALoginKeepsItsFoldedCopyInStep) {
    // Inserted.
    SavePortal("F00005", {Change{ChangeOp::Insert, {}, PortalRow("F00005", "Novo.LOGIN@Forn.com.br")}});
    EXPECT_EQ(FoldedOf("F00005", "Novo.LOGIN@Forn.com.br"), "novo.login@forn.com.br");
    EXPECT_EQ(Shared("novo.login@forn.com.br", ""), (Listed{{"F00005", "Novo.LOGIN@Forn.com.br"}}));

    // Renamed: found by its new login only.
    const Row inserted = LoadedRow("F00005", "Novo.LOGIN@Forn.com.br");
    SavePortal("F00005", {Change{ChangeOp::Modify, inserted, With(inserted, "DSLOGINECO", "Ação@Forn.com.br")}});
    EXPECT_EQ(FoldedOf("F00005", "Ação@Forn.com.br"), "ação@forn.com.br");
    EXPECT_EQ(Shared("novo.login@forn.com.br", ""), Listed{});
    EXPECT_EQ(Shared("AÇÃO@FORN.COM.BR", ""), (Listed{{"F00005", "Ação@Forn.com.br"}}));

    // A row that another program wrote gets its copy with the server's next
    // write of it, whatever that write changes.
    ASSERT_EQ(Sql("INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO, IDACESSOCOT) VALUES ('F00007', 'Campo@Verde.com', 'N');"),
              "");
    const Row foreign = LoadedRow("F00007", "Campo@Verde.com");
    SavePortal("F00007", {Change{ChangeOp::Modify, foreign, With(foreign, "IDACESSOCOT", "S")}});
    EXPECT_EQ(FoldedOf("F00007", "Campo@Verde.com"), "campo@verde.com");

    // Another program renames that login and leaves the copy as it was: the
    // old login is no longer found, the new one is.
    ASSERT_EQ(Sql("UPDATE FORNPORTAL SET DSLOGINECO = 'Outro@Verde.com' WHERE CDFORNECED = 'F00007';"), "");
    EXPECT_EQ(Shared("campo@verde.com", ""), Listed{});
    EXPECT_EQ(Shared("OUTRO@verde.com", ""), (Listed{{"F00007", "Outro@Verde.com"}}));

    // Deleted: no longer listed.
    SavePortal("F00005", {Change{ChangeOp::Delete, LoadedRow("F00005", "Ação@Forn.com.br"), {}}});
    EXPECT_EQ(FoldedOf("F00005", "Ação@Forn.com.br"), "<none>");
    EXPECT_EQ(Shared("ação@forn.com.br", ""), Listed{});
    EXPECT_EQ(Mismatched(), "0");
}

TEST_P(FoldedLoginTest, TheSchemaStepGivesAnOlderDatabaseTheFoldedLoginsAndTheirIndex) {
    // FORNPORTAL as older versions made it, with rows of their own.
    ASSERT_EQ(Sql("DROP TABLE FORNPORTAL;"
                  "CREATE TABLE FORNPORTAL (CDFORNECED VARCHAR(21) NOT NULL, DSLOGINECO VARCHAR(200) NOT NULL, "
                  "IDACESSOCOT VARCHAR(10), IDACESSOAF VARCHAR(10), IDACESSOCR VARCHAR(10), CDSENHAWEB VARCHAR(200), "
                  "DSEMAILECO VARCHAR(200), DSSENHAWEBMD5 VARCHAR(255), PRIMARY KEY (CDFORNECED, DSLOGINECO));"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00001', 'compras@atacado.com.br');"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00002', 'COMPRAS@Atacado.com.br');"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00009', 'JOSÉ@PAPEIS.COM.BR');"
                  "INSERT INTO FORNPORTAL (CDFORNECED, DSLOGINECO) VALUES ('F00010', 'josé@papeis.com.br');"),
              "");
    for (int run = 0; run < 2; ++run) appserver::CreateSchema(Db());   // and again, with everything in place

    EXPECT_EQ(One("SELECT COUNT(*) FROM FORNPORTAL WHERE DSLOGINECOMIN IS NULL"), "0");
    EXPECT_EQ(Mismatched(), "0");
    EXPECT_EQ(FoldedOf("F00009", "JOSÉ@PAPEIS.COM.BR"), "josé@papeis.com.br");
    const std::string indexes = GetParam() == db::Kind::SQLite
                                    ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"
                                    : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = lower(?)";
    EXPECT_EQ(One(indexes, {"FORNPORTAL_DSLOGINECOMIN"}), "1");

    const struct {
        const char* login;
        const char* supplier;
        Listed listed;
    } cases[] = {
        {"Compras@Atacado.com.br", "F00001", {{"F00002", "COMPRAS@Atacado.com.br"}}},
        {"José@Papeis.com.br", "", {{"F00009", "JOSÉ@PAPEIS.COM.BR"}, {"F00010", "josé@papeis.com.br"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(Shared(c.login, c.supplier), c.listed);
        EXPECT_EQ(Shared(c.login, c.supplier), FoldingEveryLogin(c.login, c.supplier));
    }
}

}  // namespace

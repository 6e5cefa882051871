/*
 * Runs the local database layer against a real SQLite file that is created, filled and deleted
 * around each test. Queries go through the shared dtmDBGeral() connection, which SetUp points at
 * that file, and the tests check parameter binding, the dataset filled by Open, the error texts
 * and the way a connection is opened from the settings. Since the connection and the settings are
 * process-wide, whatever a test changes there has to be put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "lookup/statements.h"
#include "platform/exceptions.h"
#include "shell/localdb.h"
#include "support/errors.h"

namespace {

class LocalDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(path_).flush();   // an empty file is an empty database
        dtmDBGeral().SetConnection(OpenSqliteDatabase(path_.string()));
        // The rows are chosen for their edge cases: a branch with a NULL central, one whose
        // central exists and one whose central 0099 is not registered; a supplier with a NULL
        // trade name and one whose 24-character name exceeds the 10 declared in SupplierQuery.
        for (const char* sql : {
                 "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, CDFILCENTCMP VARCHAR(4), NMFILIAL VARCHAR(40))",
                 "INSERT INTO FILIAL VALUES ('0001', NULL, 'Central'), ('0002', '0001', 'Loja'), ('0003', '0099', 'Orfa')",
                 "CREATE TABLE FORNECEDOR (CDFORNECED VARCHAR(21), IDTPIJURFORN VARCHAR(1), NRINSJURFORN VARCHAR(20),"
                 " NMRAZSOCFORN VARCHAR(100), NMFANTFORN VARCHAR(40))",
                 "INSERT INTO FORNECEDOR (CDFORNECED, IDTPIJURFORN, NRINSJURFORN, NMFANTFORN) VALUES"
                 " ('F1', 'J', '12345678000195', 'Alfa'), ('F2', 'F', '12345678901', NULL),"
                 " ('F3', 'O', 'X1', 'Gama Distribuidora Longa')",
             }) {
            dtmDBGeral().Connection().Query(sql, {});
        }
    }
    void TearDown() override {
        // The connection is closed before its file is removed, and the next SetUp installs a new
        // one.
        dtmDBGeral().Close();
        std::filesystem::remove(path_);
    }
    int SupplierCount() {
        // COUNT(*) yields one row with one column; at() throws if either is absent, and the cell
        // is optional, hence the dereference.
        return std::stoi(*dtmDBGeral().Connection().Query("SELECT COUNT(*) FROM FORNECEDOR", {}).at(0).at(0));
    }
    // Builds the query closed and with no parameter set: a test must give both P_NRINSJURFORN and
    // P_TNRINSJURFORN a value before Open, or Open raises.
    std::unique_ptr<TADOIBQuery> SupplierQuery() {
        auto q = std::make_unique<TADOIBQuery>("qryPesqFornecedor", nullptr);
        q->SQL = lookup_sql::kPesqFornecedor;
        q->AddField("NRINSJURFORN", 20);
        q->AddField("IDTPIJURFORN", 1);
        q->AddField("NMFANTFORN", 10);
        q->AddField("CDFORNECED", 21);
        return q;
    }
    static std::string ErrorOf(const std::function<void()>& run) { return support::ErrorOf<plat::EDatabaseError>(run); }

    // The process id keeps test processes running side by side off each other's file; tests within
    // one process reuse the path in turn.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("sup-localdb-" + std::to_string(::getpid()) + ".db");
};

TEST_F(LocalDbTest, CentralPurchasingBranchThroughNvlstr) {
    TADOIBQuery q("qryCentralDeCompras", nullptr);
    q.SQL = lookup_sql::kCentralDeCompras;
    q.AddField("CDFILIAL", 4);
    const std::pair<const char*, const char*> cases[] = {
        {"0001", "0001"},   // central itself (NULL central code)
        {"0002", "0001"},   // points at the central
        {"0003", ""},       // points at an unregistered branch
        {"0404", ""},       // unknown branch
    };
    for (const auto& [branch, central] : cases) {
        q.Close();
        q.ParamByName("P_CDFILIAL").SetAsString(branch);
        q.Open();
        EXPECT_EQ(q.FieldText("CDFILIAL"), central) << branch;
        // FieldText also gives "" for a NULL field, so IsEmpty is checked as well to show that no
        // row came back at all.
        EXPECT_EQ(q.IsEmpty(), std::string(central).empty()) << branch;
    }
}

TEST_F(LocalDbTest, ParametersAreBoundNeverSpliced) {
    auto q = SupplierQuery();
    // Pasted into the SQL as text, the first value could match every supplier, the second could
    // delete them and the third could find F1 by commenting out the closing quote. Bound as plain
    // values they match nothing.
    for (const char* hostile : {"' OR '1'='1", "x'; DELETE FROM FORNECEDOR; --", "12345678000195' --"}) {
        q->ParamByName("P_NRINSJURFORN").SetAsString(hostile);
        q->ParamByName("P_TNRINSJURFORN").SetAsString(" ");
        q->Open();
        EXPECT_TRUE(q->IsEmpty()) << hostile;
        EXPECT_EQ(q->FieldText("CDFORNECED"), "") << hostile;
    }
    // All three suppliers are still there, so the DELETE inside the second value was never
    // executed.
    EXPECT_EQ(SupplierCount(), 3);
}

TEST_F(LocalDbTest, RowsFillTheReadOnlyInnerDataset) {
    auto q = SupplierQuery();
    q->ParamByName("p_nrinsjurforn").SetAsString(" ");   // names ignore letter case
    q->ParamByName("P_TNRINSJURFORN").SetAsString("T");
    q->Open();
    ASSERT_EQ(q->Query.RecordCount(), 3);
    EXPECT_EQ(q->Query.State(), plat::TDataSetState::dsBrowse);
    EXPECT_EQ(q->Query.RecNo(), 1);
    EXPECT_EQ(q->FieldText("NRINSJURFORN"), "12345678000195");
    // Locate moves the current row, and the field reads that follow refer to that row.
    q->Query.Locate("CDFORNECED", plat::Variant("F2"));
    // IsNull keeps NULL apart from an empty text, while FieldText shows both as "".
    EXPECT_TRUE(q->FieldByName("NMFANTFORN").IsNull());
    EXPECT_EQ(q->FieldText("NMFANTFORN"), "");
    q->Query.Locate("CDFORNECED", plat::Variant("F3"));
    EXPECT_EQ(q->FieldText("NMFANTFORN"), "Gama Distr");   // cut to the field's size
    // Filling the dataset from the query must not count as edits.
    EXPECT_EQ(q->Query.ChangeCount(), 0);
    EXPECT_TRUE(q->Query.ReadOnly);

    q->Close();
    EXPECT_FALSE(q->Active());
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_EQ(q->FieldText("CDFORNECED"), "");
}

TEST_F(LocalDbTest, ClosedQueryReadsEmpty) {
    auto q = SupplierQuery();
    EXPECT_EQ(q->FieldText("CDFORNECED"), "");
    EXPECT_TRUE(q->IsEmpty());
}

TEST_F(LocalDbTest, ErrorsNameTheProblem) {
    auto q = SupplierQuery();
    // Only one of the two parameters is set, so Open fails and names the other.
    q->ParamByName("P_NRINSJURFORN").SetAsString("1");
    EXPECT_EQ(ErrorOf([&] { q->Open(); }), "Parâmetro não informado: P_TNRINSJURFORN");

    TADOIBQuery bad("qryBad", nullptr);
    bad.SQL = "SELECT X FROM NO_SUCH_TABLE";
    EXPECT_EQ(ErrorOf([&] { bad.Open(); }), "no such table: NO_SUCH_TABLE");

    TADOIBQuery missing("qryMissing", nullptr);
    missing.SQL = "SELECT CDFILIAL FROM FILIAL";
    // NMFILIAL is declared as a field but absent from the SELECT list; Open raises, and the
    // message has to contain the field's name.
    missing.AddField("NMFILIAL", 40);
    EXPECT_NE(ErrorOf([&] { missing.Open(); }).find("NMFILIAL"), std::string::npos);

    TADOIBQuery two("qryTwo", nullptr);
    // A second statement in the same SQL makes Open fail, and the count below shows that its
    // DELETE did not run.
    two.SQL = "SELECT 1; DELETE FROM FORNECEDOR";
    EXPECT_FALSE(ErrorOf([&] { two.Open(); }).empty());
    EXPECT_EQ(SupplierCount(), 3);
}

TEST_F(LocalDbTest, ConnectionFollowsSettings) {
    // Drops the connection installed by SetUp, so the next Connection() call has to open one from
    // the settings.
    dtmDBGeral().Close();
    Morvane::Settings::Instance().Set("database.path", "/nonexistent/dir/sup.db");
    EXPECT_EQ(ErrorOf([] { dtmDBGeral().Connection(); }), "Banco de dados local não encontrado: /nonexistent/dir/sup.db");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/dir/sup.db"));

    // Nothing listens on port 1: the failure names the server, never the password.
    Morvane::Settings::Instance().Set("database.kind", "postgresql");
    Morvane::Settings::Instance().Set("database.conninfo", "host=127.0.0.1 port=1 dbname=sup password=Segr3do!");
    const std::string refused = ErrorOf([] { dtmDBGeral().Connection(); });
    EXPECT_NE(refused.find("PostgreSQL (127.0.0.1:1/sup)"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("Segr3do!"), std::string::npos) << refused;

    Morvane::Settings::Instance().Set("database.kind", "sqlite");
    Morvane::Settings::Instance().Set("database.path", path_.string());
    // The count of 3 comes from the rows SetUp inserted, which shows that the settings now lead
    // back to the same file.
    EXPECT_EQ(SupplierCount(), 3);
    // This fixture's TearDown does not touch the settings, so the test restores the defaults
    // itself.
    Morvane::Settings::Instance().Reset();
}

}  // namespace

// How a commit reaches the disk, and the checkpoints of SQLite's write-ahead
// log that the server's connections leave to a thread of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "db/sqlite_checkpointer.h"
#include "fixture.h"

namespace {

using namespace std::chrono_literals;

class DurabilityTest : public db_test::OnEachKind {};
DB_TEST_ON_EACH_KIND(DurabilityTest);

// As read back from the database on a fresh connection: SQLite syncs the log
// at every commit; PostgreSQL says what its server does.
TEST_P(DurabilityTest, AConnectionSaysHowACommitReachesTheDisk) {
    const auto db = Open();
    const std::string durability = db->Durability();
    if (OnPostgres()) {
        EXPECT_NE(durability.find("fsync="), std::string::npos) << durability;
        EXPECT_NE(durability.find("synchronous_commit="), std::string::npos) << durability;
        EXPECT_NE(durability.find("full_page_writes="), std::string::npos) << durability;
    } else {
        EXPECT_EQ(durability, "synchronous=FULL, journal_mode=wal");
        EXPECT_EQ(db->Query("PRAGMA synchronous").at(0).at(0), "2");
    }
}

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

class WalCheckpoints : public db_test::OnEachKind {};
INSTANTIATE_TEST_SUITE_P(Kinds, WalCheckpoints, testing::Values(db::Kind::SQLite), db_test::KindName);

// A connection served by the checkpointer no longer checkpoints at its
// commits; the checkpointer's thread does, and the log starts again from its
// beginning, its file cut back, at a commit after that.
TEST_P(WalCheckpoints, TheLogOfSavesLeftToTheCheckpointerStartsAgain) {
    const std::string path = Target().location;
    db::Connection writer(path);
    writer.Exec("CREATE TABLE T(K INTEGER PRIMARY KEY, V TEXT)");
    db::WalCheckpointer::Options options;
    options.interval = 20ms;
    options.wakePages = 50;
    options.keptPages = 100;
    db::WalCheckpointer checkpointer(path, options);
    checkpointer.Serve(writer);
    EXPECT_EQ(writer.Query("PRAGMA wal_autocheckpoint").at(0).at(0), "0");

    // Far more than wakePages of saves, one row of about a page each.
    const std::string value(3000, 'x');
    for (int k = 0; k < 400; ++k) writer.Prepare("INSERT INTO T(K, V) VALUES (?, ?)").Bind(1, k).Bind(2, value).Run();
    const std::uintmax_t kept = 100 * 4096;
    // Saves go on until one finds the log copied and starts it again (its
    // file back to the kept size), within a bound far beyond need.
    bool startedAgain = false;
    for (int k = 400; k < 2400 && !startedAgain; ++k) {
        writer.Prepare("INSERT INTO T(K, V) VALUES (?, 'y')").Bind(1, k).Run();
        startedAgain = SizeOf(path + "-wal") <= kept;
        if (!startedAgain) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(startedAgain) << "log file of " << SizeOf(path + "-wal") << " bytes";
    EXPECT_GT(checkpointer.Done().passive, 0u);
    EXPECT_EQ(writer.Query("SELECT COUNT(*) FROM T").at(0).at(0), writer.Query("SELECT MAX(K) + 1 FROM T").at(0).at(0));
}

}  // namespace

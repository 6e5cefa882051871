#pragma once
// Checkpoints of a SQLite database's write-ahead log, off the request path.
//
// SQLite's own automatic checkpoint runs inside the commit that takes the log
// past 1,000 pages: that save waits while the pages are copied into the
// database file and the file is synced, tens of milliseconds on a large
// database. A connection handed to this object (Serve) stops doing that: its
// commits only tell it how long the log is, and a thread of its own, on a
// connection of its own, runs PRAGMA wal_checkpoint(PASSIVE), which neither
// waits for nor holds up any reader or writer: every `interval` while there
// were commits, and at once (but not within a tenth of the interval, at
// most 100 ms, of the last one) when a commit leaves the log past `wakePages`.
// Its copying and syncing share the disk with the commits' syncs, so it
// waits for a `pause` in the commits first, as long as the log holds fewer
// than `keptPages`.
//
// The log starts again from its beginning at the first commit after a
// checkpoint that copied all of it while no reader still needed it; its file
// keeps its size up to `keptPages` (cut back to that at such a commit), so
// that commits mostly overwrite it in place: a commit that makes the file
// longer also waits for the file system to record the new length. A load that always has a reader on older pages
// can keep that from happening; once the log holds `limitPages` the
// checkpointer runs wal_checkpoint(TRUNCATE) instead, which waits (up to the
// busy timeout) for those readers and holds writers back meanwhile, then
// empties the file. So the log never grows without bound, and a save pays
// for a checkpoint only in that case.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/connection.h"

namespace db {

class WalCheckpointer {
public:
    struct Options {
        // Every checkpoint syncs the database file: a short interval under a
        // trickle of saves would sync it for nearly every one.
        std::chrono::milliseconds interval{10000};
        int wakePages = 1000;     // SQLite's own threshold
        int keptPages = 4000;     // 16 MB of 4 KB pages
        int limitPages = 16000;   // 64 MB
        // A checkpoint waits for this long without a commit, unless the log
        // already holds keptPages.
        std::chrono::milliseconds pause{50};
    };
    // What went wrong in the background (a full disk, say), for the log.
    using Log = std::function<void(const std::string&)>;

    // Opens its own connection to the SQLite file at `path` (raising as a
    // connection does) and starts its thread.
    WalCheckpointer(const std::string& path, Options options, Log log = {});
    ~WalCheckpointer();   // stops the thread once a checkpoint under way ends
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // The connection (to the same file) leaves its checkpoints to this
    // object from now on; it may outlive it (its commits then only note the
    // log's length).
    void Serve(Connection& connection);

    // Checkpoints run so far, passive and truncating.
    struct Runs {
        std::uint64_t passive = 0, truncating = 0;
    };
    Runs Done() const;

private:
    struct State;
    void Loop();
    void Checkpoint();

    Options options_;
    Log log_;
    Connection db_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace db

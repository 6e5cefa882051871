#include "db/sqlite_checkpointer.h"

#include <algorithm>

#include "db/backend.h"

namespace db {

// Shared with the commit hooks of the connections served, which may outlive
// the checkpointer.
struct WalCheckpointer::State {
    explicit State(int wakePages) : wakePages(wakePages) {}
    const int wakePages;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;               // under mutex
    std::atomic<bool> written{false};   // a commit since the last checkpoint began
    std::atomic<bool> due{false};       // a commit left the log past wakePages
    std::atomic<int> pages{0};          // in the log after the last commit
    std::atomic<std::int64_t> lastCommit{0};   // steady clock, nanoseconds
    std::atomic<std::uint64_t> passive{0}, truncating{0};

    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // On every commit of a served connection: a few atomic stores, and a
    // wake-up only the first time the log is found long.
    void Committed(int logPages) {
        written.store(true, std::memory_order_relaxed);
        pages.store(logPages, std::memory_order_relaxed);
        lastCommit.store(Now(), std::memory_order_relaxed);
        if (logPages < wakePages || due.exchange(true)) return;
        std::lock_guard lock(mutex);
        wake.notify_one();
    }
};

WalCheckpointer::WalCheckpointer(const std::string& path, Options options, Log log)
    : options_(options),
      log_(std::move(log)),
      db_(Target{Kind::SQLite, path}),
      state_(std::make_shared<State>(options.wakePages)) {
    thread_ = std::thread([this] { Loop(); });
}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_one();
    thread_.join();
}

void WalCheckpointer::Serve(Connection& connection) {
    const auto pageSize = connection.Query("PRAGMA page_size");
    const std::int64_t pageBytes = pageSize.empty() || !pageSize[0][0] ? 4096 : std::stoll(*pageSize[0][0]);
    std::shared_ptr<State> state = state_;
    connection.Backend().HandOverCheckpoints([state](int pages) { state->Committed(pages); },
                                             pageBytes * options_.keptPages);
}

WalCheckpointer::Runs WalCheckpointer::Done() const {
    return {state_->passive.load(), state_->truncating.load()};
}

void WalCheckpointer::Loop() {
    // A long log wakes the thread early, but not back to back: a log that
    // cannot start again (readers on it) would otherwise wake it at every commit.
    const auto shortest =
        std::clamp(options_.interval / 10, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
    auto last = std::chrono::steady_clock::now();
    std::unique_lock lock(state_->mutex);
    while (true) {
        state_->wake.wait_until(lock, last + options_.interval, [&] { return state_->stop || state_->due.load(); });
        state_->wake.wait_until(lock, last + shortest, [&] { return state_->stop; });
        if (state_->stop) return;
        state_->due.store(false);
        last = std::chrono::steady_clock::now();
        if (!state_->written.exchange(false)) continue;   // nothing new to copy
        // A checkpoint's writes and syncs share the disk with the commits'
        // syncs: it waits for a pause in the saves, unless the log is
        // already as long as its file is kept.
        while (!state_->stop && state_->pages.load() < options_.keptPages) {
            const auto since = std::chrono::nanoseconds(State::Now() - state_->lastCommit.load());
            if (since >= options_.pause) break;
            state_->wake.wait_for(lock, options_.pause - since, [&] { return state_->stop; });
        }
        if (state_->stop) return;
        lock.unlock();
        Checkpoint();
        lock.lock();
    }
}

void WalCheckpointer::Checkpoint() {
    try {
        // busy, pages in the log, pages copied; the log is -1 outside WAL mode.
        const auto passive = db_.Query("PRAGMA wal_checkpoint(PASSIVE)");
        state_->passive.fetch_add(1);
        const int logPages = passive.empty() || !passive[0][1] ? 0 : std::stoi(*passive[0][1]);
        if (logPages < options_.limitPages) return;
        const auto truncate = db_.Query("PRAGMA wal_checkpoint(TRUNCATE)");
        state_->truncating.fetch_add(1);
        if (log_ && !truncate.empty() && truncate[0][0] && *truncate[0][0] != "0")
            log_("ponto de controle do WAL: " + std::to_string(logPages) +
                 " páginas, leitores ainda nas antigas; nova tentativa no próximo");
    } catch (const TransactionConflict&) {
        state_->written.store(true);   // another checkpoint under way (a connection closing): the next turn
    } catch (const std::exception& e) {
        // The log keeps the data meanwhile; the next turn tries again.
        state_->written.store(true);
        if (log_) log_(std::string("ponto de controle do WAL falhou: ") + e.what());
    }
}

}  // namespace db

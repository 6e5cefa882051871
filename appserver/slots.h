#pragma once
// Who holds the server's connection slots, and who gives one up. A peer
// that opens connections and then sends nothing must not lock the others
// out, so a connection that is only waiting for its peer (no frame begun,
// no request being answered, no reply being sent) is "idle" and its slot
// can be taken back:
//
// - a new connection beyond the limit of its address, or beyond the
//   server's limit, takes the slot of the connection that has been idle the
//   longest (of that address, or of all); only when none is idle is it
//   refused;
// - a connection idle for longer than the idle timeout gives up its slot
//   (Expired, which the server calls now and then).
//
// A connection reports its own state from its own thread (Idle, Busy); the
// table decides from the accepting thread. The two meet in one atomic per
// connection, so a connection that turns busy at the moment its slot is
// taken either keeps it (and the table looks for another) or learns that it
// lost it and closes: never both.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace appserver {

class ConnectionSlots {
public:
    using Clock = std::chrono::steady_clock;
    // Tells a connection that it lost its slot: idleTooLong, or given to a
    // new connection.
    using TakeBack = std::function<void(bool idleTooLong)>;

    // One admitted connection's slot.
    class Slot {
    public:
        // From the connection's own thread. Idle: waiting for the peer with
        // nothing in progress, from now on (or from earlier, when it was idle
        // already). Busy: work has begun. Both
        // return false when the slot was taken back meanwhile: the
        // connection must then close without doing anything more.
        bool Idle(Clock::time_point now);
        bool Busy();
        bool TakenBack() const { return since_.load(std::memory_order_acquire) == kTakenBack; }

    private:
        friend class ConnectionSlots;
        static constexpr std::int64_t kBusy = INT64_MAX;
        static constexpr std::int64_t kTakenBack = INT64_MIN;
        static std::int64_t Ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

        std::atomic<std::int64_t> since_{kBusy};   // idle since (clock ticks), or kBusy, or kTakenBack
        std::string address;
        TakeBack takeBack;                         // tells the connection, on its own thread
        std::list<std::shared_ptr<Slot>>::iterator position;
        bool listed = false;
    };

    enum class Verdict { Admitted, Busy, BusyAddress };
    struct Admission {
        Verdict verdict = Verdict::Busy;
        std::shared_ptr<Slot> slot;   // when admitted
    };

    // perAddress is at most total (a larger one is taken as total).
    ConnectionSlots(int total, int perAddress);

    // A new connection from address, idle from now. takeBack is called
    // (outside the table's lock, from whichever thread takes the slot back)
    // when the connection loses its slot; it must only hand the news to the
    // connection's own thread.
    Admission Admit(const std::string& address, TakeBack takeBack);
    // The connection has ended; its slot is free (nothing when it was taken back).
    void Release(const std::shared_ptr<Slot>& slot);
    // Takes back the slots of the connections idle since before the limit.
    // Returns how many.
    int Expired(Clock::time_point idleSinceBefore);

    int Count() const;
    int IdleCount() const;   // of Count, those that are idle
    int Total() const { return total_; }
    int PerAddress() const { return perAddress_; }

private:
    // Under the lock: the oldest idle slot (of address, or of all when
    // address is null) whose state could be switched to taken back; null
    // when none is idle.
    std::shared_ptr<Slot> TakeOldestIdle(const std::string* address);
    void Unlist(Slot& slot);

    const int total_, perAddress_;
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Slot>> slots_;   // in order of admission
    std::unordered_map<std::string, int> byAddress_;
};

}  // namespace appserver

/*
 * Admits connections within a total and a per-address limit, and makes room by taking slots from
 * idle ones. The list, the counts by address and the listed flags change under mutex_, while a
 * slot's state is a single atomic that its connection changes without the lock. Whoever takes a
 * slot first switches that atomic to kTakenBack, then unlists the slot, and calls takeBack after
 * the lock is released.
 */
#include "appserver/slots.h"

#include <algorithm>

namespace appserver {

bool ConnectionSlots::Slot::Idle(Clock::time_point now) {
    std::int64_t seen = since_.load(std::memory_order_acquire);
    if (seen == kTakenBack) return false;
    if (seen != kBusy) return true;   // idle already: since then, not since now
    // Only the connection itself leaves the busy state, so this cannot fail.
    return since_.compare_exchange_strong(seen, Ticks(now), std::memory_order_acq_rel);
}

bool ConnectionSlots::Slot::Busy() {
    std::int64_t seen = since_.load(std::memory_order_acquire);
    if (seen == kBusy) return true;
    // A failed exchange reloads seen, so the loop either tries again with the newer idle time or
    // ends because the slot was taken back. The weak form may also fail for no reason, which costs
    // one more turn.
    while (seen != kTakenBack)
        if (since_.compare_exchange_weak(seen, kBusy, std::memory_order_acq_rel)) return true;
    return false;
}

ConnectionSlots::ConnectionSlots(int total, int perAddress)
    : total_(std::max(1, total)), perAddress_(std::clamp(perAddress, 1, std::max(1, total))) {}

std::shared_ptr<ConnectionSlots::Slot> ConnectionSlots::TakeOldestIdle(const std::string* address) {
    // A connection may turn busy (or idle again) between the look and the
    // switch; then the switch fails and the look starts again. Each failure
    // is a connection that did something, so this ends.
    for (;;) {
        Slot* oldest = nullptr;
        std::int64_t oldestSince = Slot::kBusy;
        for (const auto& slot : slots_) {
            if (address && slot->address != *address) continue;
            const std::int64_t since = slot->since_.load(std::memory_order_acquire);
            // kTakenBack is the smallest value there is and would win as the oldest if it were not
            // excluded. On a tie the strict comparison keeps the connection admitted first.
            if (since != Slot::kBusy && since != Slot::kTakenBack && since < oldestSince) {
                oldest = slot.get();
                oldestSince = since;
            }
        }
        if (!oldest) return nullptr;
        if (oldest->since_.compare_exchange_strong(oldestSince, Slot::kTakenBack, std::memory_order_acq_rel)) {
            // The list's own pointer is copied before Unlist erases it; otherwise the slot could
            // be destroyed while still in use.
            std::shared_ptr<Slot> taken = *oldest->position;
            Unlist(*oldest);
            return taken;
        }
    }
}

void ConnectionSlots::Unlist(Slot& slot) {
    // A slot taken back is already unlisted when its connection later calls Release. Its position
    // is then no longer valid, so this test must come before the erase.
    if (!slot.listed) return;
    slot.listed = false;
    const auto count = byAddress_.find(slot.address);
    // An address whose count reaches zero is removed, so the map holds only addresses with a
    // listed slot.
    if (count != byAddress_.end() && --count->second == 0) byAddress_.erase(count);
    slots_.erase(slot.position);
}

ConnectionSlots::Admission ConnectionSlots::Admit(const std::string& address, TakeBack takeBack) {
    Admission admission;
    std::shared_ptr<Slot> taken;
    {
        std::lock_guard lock(mutex_);
        const auto count = byAddress_.find(address);
        // The address limit comes first: an address at its limit can displace only one of its own
        // connections, even when the server has room. That swap leaves the total as it was, so the
        // total needs no check on this path.
        if (count != byAddress_.end() && count->second >= perAddress_) {
            taken = TakeOldestIdle(&address);
            if (!taken) {
                admission.verdict = Verdict::BusyAddress;
                return admission;
            }
        } else if (static_cast<int>(slots_.size()) >= total_) {
            taken = TakeOldestIdle(nullptr);
            if (!taken) {
                admission.verdict = Verdict::Busy;
                return admission;
            }
        }
        auto slot = std::make_shared<Slot>();
        // A new slot starts idle from now, not busy, so a peer that connects and sends nothing can
        // already be displaced.
        slot->since_.store(Slot::Ticks(Clock::now()), std::memory_order_release);
        slot->address = address;
        slot->takeBack = std::move(takeBack);
        slot->position = slots_.insert(slots_.end(), slot);
        slot->listed = true;
        ++byAddress_[address];
        admission = {Verdict::Admitted, std::move(slot)};
    }
    // Called outside the lock, so a callback that enters this table again does not deadlock.
    if (taken && taken->takeBack) taken->takeBack(false);
    return admission;
}

void ConnectionSlots::Release(const std::shared_ptr<Slot>& slot) {
    if (!slot) return;
    std::lock_guard lock(mutex_);
    Unlist(*slot);
}

int ConnectionSlots::Expired(Clock::time_point idleSinceBefore) {
    const std::int64_t limit = Slot::Ticks(idleSinceBefore);
    std::vector<std::shared_ptr<Slot>> taken;
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            Slot& slot = **it;
            ++it;   // Unlist erases the current one
            std::int64_t since = slot.since_.load(std::memory_order_acquire);
            // A slot idle since exactly the limit is kept: with a limit of 100 ticks, 99 is taken
            // back and 100 stays.
            if (since == Slot::kBusy || since == Slot::kTakenBack || since >= limit) continue;
            // A failed exchange means that the connection changed state since the look, so it has
            // just been active and keeps its slot.
            if (!slot.since_.compare_exchange_strong(since, Slot::kTakenBack, std::memory_order_acq_rel)) continue;
            taken.push_back(*slot.position);
            Unlist(slot);
        }
    }
    for (const auto& slot : taken)
        if (slot->takeBack) slot->takeBack(true);
    return static_cast<int>(taken.size());
}

int ConnectionSlots::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(slots_.size());
}

int ConnectionSlots::IdleCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const auto& slot) {
        const std::int64_t since = slot->since_.load(std::memory_order_acquire);
        return since != Slot::kBusy && since != Slot::kTakenBack;
    }));
}

}  // namespace appserver

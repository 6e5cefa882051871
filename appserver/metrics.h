#pragma once
// The server's counters for operations, as the Prometheus text format shows
// them (Render). Each worker thread counts into a block of its own, alone:
// a count is a plain load and store of a relaxed atomic, with no lock and
// no read-modify-write shared between threads, so counting costs the
// request path next to nothing; the blocks are summed only when read.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/reply.h"

namespace appserver {

// Why the server turned a connection or a frame away.
enum class Refusal {
    Busy,              // every slot held, none idle
    BusyAddress,       // every slot of the peer's address held, none idle
    FrameTooLarge,     // a frame length beyond --max-frame
    BadFrame,          // a frame cut short, not JSON, no request id
    BadRequest,        // a request the server refused (unknown method, wrong arguments, invalid values)
    TlsRequired,       // a plain peer on a TLS server
    TlsHandshake,      // a TLS handshake that failed
    HandshakeTimeout,  // a TLS handshake not finished in time
    ReadTimeout,       // a frame or a reply not finished in time
    Count
};

// Why the server closed a connection that had done nothing wrong.
enum class Release { IdleTimeout, TakenBack, Count };

// Aligned to cache lines, so that two workers never write to the same one.
class alignas(64) WorkerMetrics {
public:
    // Latency buckets (upper bounds, seconds); the last, +Inf, is implicit.
    static constexpr std::array<double, 14> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                        0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    explicit WorkerMetrics(std::size_t methods);

    // From the worker's own thread only.
    void Call(std::size_t method, CallOutcome outcome, std::chrono::nanoseconds took);
    void Refused(Refusal why) { Bump(refusals_[static_cast<std::size_t>(why)]); }
    void Released(Release why) { Bump(releases_[static_cast<std::size_t>(why)]); }
    void Accepted() { Bump(accepted_); }

private:
    friend class ServerMetrics;
    using Counter = std::atomic<std::uint64_t>;
    static void Bump(Counter& c, std::uint64_t by = 1) {
        c.store(c.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }
    static std::uint64_t Read(const Counter& c) { return c.load(std::memory_order_relaxed); }

    struct alignas(64) Method {
        Counter calls{0}, failures{0}, nanos{0};
        std::array<Counter, kBuckets.size() + 1> buckets{};   // per bucket, not cumulative
    };
    std::unique_ptr<Method[]> methods_;
    std::array<Counter, static_cast<std::size_t>(Refusal::Count)> refusals_{};
    std::array<Counter, static_cast<std::size_t>(Release::Count)> releases_{};
    Counter accepted_{0}, conflicts_{0}, databaseErrors_{0};
};

class ServerMetrics {
public:
    // The methods counted by name; every other name counts as "other".
    ServerMetrics(std::vector<std::string> methods, int workers);

    WorkerMetrics& Worker(int index) { return *workers_.at(static_cast<std::size_t>(index)); }
    std::size_t MethodIndex(std::string_view method) const;

    // Every counter summed over the workers, in the Prometheus text format
    // (version 0.0.4), with the connections that hold a slot, and the idle
    // ones of them, as gauges.
    std::string Render(int openConnections, int idleConnections) const;

private:
    std::vector<std::string> methods_;   // the known ones, then "other"
    std::vector<std::unique_ptr<WorkerMetrics>> workers_;
};

}  // namespace appserver

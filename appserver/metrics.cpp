/*
 * Counts what happens to requests and connections, and renders the totals as Prometheus text. A
 * worker thread records each request in its own WorkerMetrics, under the index that MethodIndex
 * gives for the method name. Render runs over all the blocks and adds them up with relaxed loads
 * while the workers go on counting, so the figures of one reading need not belong to the same
 * instant. The name tables and the enums of the header share their order, since the enum value is
 * the index in both.
 */
#include "appserver/metrics.h"

#include <cstdio>
#include <sstream>

namespace appserver {
namespace {

// In the order of Refusal: the position is the enum value. The assertion below catches a missing
// or extra name, but not two names swapped.
constexpr const char* kRefusalNames[] = {"busy",         "busy_address",  "frame_too_large",
                                         "bad_frame",    "bad_request",   "tls_required",
                                         "tls_handshake", "handshake_timeout", "read_timeout"};
static_assert(std::size(kRefusalNames) == static_cast<std::size_t>(Refusal::Count));
constexpr const char* kReleaseNames[] = {"idle_timeout", "taken_back"};
static_assert(std::size(kReleaseNames) == static_cast<std::size_t>(Release::Count));

// Nine significant digits without trailing zeros: 0.0005 gives "0.0005", 10 gives "10", and a sum
// of 123456.789012 gives "123456.789".
std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The format wants these two lines once for a metric, ahead of its samples, so this is called
// before the loops over labels.
void Family(std::ostream& out, const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

WorkerMetrics::WorkerMetrics(std::size_t methods) : methods_(std::make_unique<Method[]>(methods)) {}

// The index is not checked: it has to come from MethodIndex of the ServerMetrics that made this
// block. A conflict or database error raises the method's failures and its own total; a refused
// request raises the failures and the bad_request refusals.
void WorkerMetrics::Call(std::size_t method, CallOutcome outcome, std::chrono::nanoseconds took) {
    Method& m = methods_[method];
    Bump(m.calls);
    if (outcome != CallOutcome::Ok) Bump(m.failures);
    if (outcome == CallOutcome::Conflict) Bump(conflicts_);
    if (outcome == CallOutcome::DatabaseError) Bump(databaseErrors_);
    if (outcome == CallOutcome::Refused) Refused(Refusal::BadRequest);
    // A negative duration counts as 0; cast to unsigned it would become a huge number and spoil
    // the sum for good.
    const std::uint64_t nanos = took.count() > 0 ? static_cast<std::uint64_t>(took.count()) : 0;
    Bump(m.nanos, nanos);
    const double seconds = static_cast<double>(nanos) * 1e-9;
    // Finds the first bound not below the time: 3 ms passes 0.0005, 0.001 and 0.0025 and stops at
    // index 3, the 0.005 bucket. Above 10 s the loop ends at index 14, the extra +Inf bucket.
    std::size_t bucket = 0;
    while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
    Bump(m.buckets[bucket]);
}

ServerMetrics::ServerMetrics(std::vector<std::string> methods, int workers) : methods_(std::move(methods)) {
    // Added before the blocks are made, so that their arrays have room for it.
    methods_.emplace_back("other");
    for (int i = 0; i < std::max(1, workers); ++i) workers_.push_back(std::make_unique<WorkerMetrics>(methods_.size()));
}

std::size_t ServerMetrics::MethodIndex(std::string_view method) const {
    // Stops short of the last entry, "other", whose index is returned for every unknown name;
    // names invented by peers therefore add no new series.
    for (std::size_t i = 0; i + 1 < methods_.size(); ++i)
        if (methods_[i] == method) return i;
    return methods_.size() - 1;
}

std::string ServerMetrics::Render(int openConnections, int idleConnections) const {
    const auto sum = [this](auto read) {
        std::uint64_t total = 0;
        for (const auto& w : workers_) total += read(*w);
        return total;
    };
    std::ostringstream out;
    const auto perMethod = [&](const char* name, const char* help, auto read) {
        Family(out, name, "counter", help);
        for (std::size_t m = 0; m < methods_.size(); ++m)
            out << name << "{method=\"" << methods_[m] << "\"} "
                << sum([&](const WorkerMetrics& w) { return WorkerMetrics::Read(read(w.methods_[m])); }) << '\n';
    };
    perMethod("appserver_calls_total", "Requests answered, by method (other: a name the server does not know).",
              [](const WorkerMetrics::Method& m) -> const WorkerMetrics::Counter& { return m.calls; });
    perMethod("appserver_call_failures_total", "Requests answered with a failure, by method.",
              [](const WorkerMetrics::Method& m) -> const WorkerMetrics::Counter& { return m.failures; });

    const char* latency = "appserver_call_duration_seconds";
    Family(out, latency, "histogram", "Time from a request's last byte to its reply being ready, by method.");
    for (std::size_t m = 0; m < methods_.size(); ++m) {
        const std::string label = "method=\"" + methods_[m] + "\"";
        // Workers count a request in one bucket only, but the format wants running totals: counts
        // of 2, 0 and 1 are written as 2, 2 and 3.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= WorkerMetrics::kBuckets.size(); ++b) {
            cumulative += sum([&](const WorkerMetrics& w) { return WorkerMetrics::Read(w.methods_[m].buckets[b]); });
            const std::string le = b < WorkerMetrics::kBuckets.size() ? Seconds(WorkerMetrics::kBuckets[b]) : "+Inf";
            out << latency << "_bucket{" << label << ",le=\"" << le << "\"} " << cumulative << '\n';
        }
        const std::uint64_t nanos = sum([&](const WorkerMetrics& w) { return WorkerMetrics::Read(w.methods_[m].nanos); });
        out << latency << "_sum{" << label << "} " << Seconds(static_cast<double>(nanos) * 1e-9) << '\n';
        // Uses the running total instead of summing calls again, so the count equals the +Inf
        // bucket even if a request was counted meanwhile.
        out << latency << "_count{" << label << "} " << cumulative << '\n';
    }

    Family(out, "appserver_conflicts_total", "counter",
           "Saves refused because another operator changed or added the same record, or held its rows too long.");
    out << "appserver_conflicts_total " << sum([](const WorkerMetrics& w) { return WorkerMetrics::Read(w.conflicts_); })
        << '\n';
    Family(out, "appserver_database_errors_total", "counter", "Requests that failed in the database.");
    out << "appserver_database_errors_total "
        << sum([](const WorkerMetrics& w) { return WorkerMetrics::Read(w.databaseErrors_); }) << '\n';

    Family(out, "appserver_refusals_total", "counter", "Connections, frames and requests turned away, by cause.");
    for (std::size_t r = 0; r < std::size(kRefusalNames); ++r)
        out << "appserver_refusals_total{cause=\"" << kRefusalNames[r] << "\"} "
            << sum([r](const WorkerMetrics& w) { return WorkerMetrics::Read(w.refusals_[r]); }) << '\n';
    Family(out, "appserver_connections_released_total", "counter",
           "Idle connections closed by the server: past the idle timeout, or their slot given to a new connection.");
    for (std::size_t r = 0; r < std::size(kReleaseNames); ++r)
        out << "appserver_connections_released_total{cause=\"" << kReleaseNames[r] << "\"} "
            << sum([r](const WorkerMetrics& w) { return WorkerMetrics::Read(w.releases_[r]); }) << '\n';
    Family(out, "appserver_connections_accepted_total", "counter", "Connections accepted, refused ones included.");
    out << "appserver_connections_accepted_total "
        << sum([](const WorkerMetrics& w) { return WorkerMetrics::Read(w.accepted_); }) << '\n';
    // This gauge and the next are passed in by the caller, as they are states of the moment and
    // not sums of the workers' counters.
    Family(out, "appserver_connections_open", "gauge", "Connections that hold a slot now.");
    out << "appserver_connections_open " << openConnections << '\n';
    Family(out, "appserver_connections_idle", "gauge",
           "Of the open connections, those waiting for their peer with nothing in progress (their slots can be taken back).");
    out << "appserver_connections_idle " << idleConnections << '\n';
    return out.str();
}

}  // namespace appserver

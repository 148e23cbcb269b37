/*
 * Counts answered requests by action label and HTTP status, and sorts their latency into buckets.
 * It prints these in Prometheus' text format, together with the open connections, the I/O-thread
 * reads and, when a GroupCommit is passed, its batch figures. request() and render() share the map
 * and the histogram under m_mutex, while the two atomic counters are read without it. Label()
 * turns any action text into a string of static storage, so the map's string_view keys never
 * outlive their text.
 */
#include "Metrics.h"

#include "GroupCommit.h"

#include <cstdio>

namespace {

// Up to nine significant digits with no trailing zeros: 0.0025 prints as "0.0025" and 1 as "1",
// the form the le labels and the sum use.
std::string Number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

} // namespace

// A linear scan of the known names; the match returns k, not action, so the key kept in m_requests
// points at static text rather than at the caller's buffer.
std::string_view Metrics::Label(std::string_view action)
{
    // clang-format off
    static constexpr std::string_view known[] = {
        "all_json_setting", "useraccount", "tg_new_user", "get_deposit_address", "get_swap_coin", "invest_coin",
        "withdraw", "changepass", "resetpass", "free_coin", "buylottonew", "x_clock_advance", "twofa_setup",
        "twofa_enable", "twofa_disable", "history", "prices", "investments", "healthz", "file", "none"};
    // clang-format on
    for (std::string_view k : known)
        if (action == k) return k;
    return "other";
}

std::string Metrics::ActionLabel(const std::string& action)
{
    return std::string(Label(action));
}

void Metrics::request(std::string_view action, int status, double seconds)
{
    const std::string_view label = Label(action);
    // The bucket is the first bound not below seconds: 0.003 passes 0.001 and 0.0025 and stops at
    // bucket 2 (0.005), and anything over 5 reaches 12, the +Inf slot m_latency has beyond the
    // bounds.
    size_t bucket = 0;
    while (bucket < LatencyBounds.size() && seconds > LatencyBounds[bucket]) ++bucket;
    // Taken after the bucket search, so the lock covers only the four updates.
    std::lock_guard lock(m_mutex);
    ++m_requests[{label, status}];
    ++m_latency[bucket];
    m_latencySum += seconds;
    ++m_latencyCount;
}

std::string Metrics::render(const GroupCommit* group) const
{
    std::string out;
    out.reserve(4096);
    {
        std::lock_guard lock(m_mutex);
        out += "# HELP ambervale_requests_total Requests answered, by action and HTTP status.\n"
               "# TYPE ambervale_requests_total counter\n";
        for (const auto& [key, n] : m_requests)
            out += "ambervale_requests_total{action=\"" + std::string(key.first) + "\",status=\"" +
                   std::to_string(key.second) + "\"} " + std::to_string(n) + "\n";
        out += "# HELP ambervale_request_seconds Time from a whole request read to its answer handed to TLS.\n"
               "# TYPE ambervale_request_seconds histogram\n";
        // Prometheus buckets are cumulative, so each le line adds its bucket to all below it; the
        // last, +Inf, comes to m_latencyCount.
        std::uint64_t cumulative = 0;
        for (size_t i = 0; i < m_latency.size(); ++i) {
            cumulative += m_latency[i];
            const std::string le = i < LatencyBounds.size() ? Number(LatencyBounds[i]) : "+Inf";
            out += "ambervale_request_seconds_bucket{le=\"" + le + "\"} " + std::to_string(cumulative) + "\n";
        }
        out += "ambervale_request_seconds_sum " + Number(m_latencySum) + "\n";
        out += "ambervale_request_seconds_count " + std::to_string(m_latencyCount) + "\n";
    }
    // The atomics are read outside the lock, so they may come from a moment apart from the counts
    // above.
    out += "# HELP ambervale_open_connections Client connections open now.\n"
           "# TYPE ambervale_open_connections gauge\n"
           "ambervale_open_connections " +
           std::to_string(m_connections.load(std::memory_order_relaxed)) + "\n";
    out += "# HELP ambervale_io_thread_reads_total Account refreshes answered from a read sent on an I/O thread's "
           "own database connection, without a worker.\n"
           "# TYPE ambervale_io_thread_reads_total counter\n"
           "ambervale_io_thread_reads_total " +
           std::to_string(m_ioReads.load(std::memory_order_relaxed)) + "\n";
    if (group) {
        out += "# HELP ambervale_db_retries_total Write transactions lost as a whole (a serialization failure, a "
               "broken connection) whose writers ran again.\n"
               "# TYPE ambervale_db_retries_total counter\n"
               "ambervale_db_retries_total " +
               std::to_string(group->lostRounds()) + "\n";
        out += "# HELP ambervale_group_commit_writers Writers that shared one committed transaction.\n"
               "# TYPE ambervale_group_commit_writers histogram\n";
        std::uint64_t cumulative = 0;
        for (int b = 0; b < GroupCommit::SizeBuckets; ++b) {
            cumulative += group->batchesUpTo(b);
            out += "ambervale_group_commit_writers_bucket{le=\"" + std::to_string(GroupCommit::SizeBucketLimit(b)) +
                   "\"} " + std::to_string(cumulative) + "\n";
        }
        // +Inf repeats the running total of the SizeBuckets buckets, as no count beyond them is
        // added.
        out += "ambervale_group_commit_writers_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + "\n";
        out += "ambervale_group_commit_writers_sum " + std::to_string(group->committedMembers()) + "\n";
        out += "ambervale_group_commit_writers_count " + std::to_string(group->commits()) + "\n";
    }
    return out;
}

#include "GroupCommit.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iostream>

namespace {

WriterStateTake g_take = nullptr;
WriterStatePut g_put = nullptr;

// The queued work's writer state in place for the work's time, the leader's own back after.
class StateScope {
public:
    explicit StateScope(const WriterState& s)
    {
        if (!g_take || !g_put) return;
        m_own = g_take();
        m_set = true;
        g_put(s);
    }
    ~StateScope()
    {
        if (m_set) g_put(m_own);
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    WriterState m_own;
    bool m_set = false;
};

} // namespace

void CarryWriterState(WriterStateTake take, WriterStatePut put)
{
    g_take = take;
    g_put = put;
}

void GroupCommit::write(const std::function<void(StoreTx&)>& work)
{
    for (int round = 1;; ++round) {
        Entry e;
        e.work = &work;
        if (g_take) e.state = g_take();
        {
            std::unique_lock lock(m_mutex);
            m_queue.push_back(&e);
            e.inQueue = true;
            while (e.outcome == Entry::Outcome::Queued) {
                // Once in a batch, the entry waits for that batch's outcome (its sync may outlast the lead).
                if (!m_leading && e.inQueue)
                    lead(lock); // the front of the queue, this entry among them unless it is too far back
                else
                    e.wake.wait(lock);
            }
        }
        switch (e.outcome) {
        case Entry::Outcome::Committed:
            if (e.error) std::rethrow_exception(e.error);
            return;
        case Entry::Outcome::Failed:
            std::rethrow_exception(e.error);
        case Entry::Outcome::Lost:
        case Entry::Outcome::Queued:
            break;
        }
        if (round >= MaxRounds) throw std::runtime_error("the write transaction was lost too often");
        pauseBeforeRetry(round);
    }
}

void GroupCommit::lead(std::unique_lock<std::mutex>& lock)
{
    m_leading = true;
    std::vector<Entry*> batch;
    const auto n = std::min<std::size_t>(m_queue.size(), MaxMembers);
    batch.assign(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
    for (Entry* e : batch) e->inQueue = false;
    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<Entry::Outcome> settled(batch.size(), Entry::Outcome::Lost);
    lock.unlock();
    runBatch(batch, settled);
    lock.lock();
    // The lead goes on before this batch's sync: the next batch runs while the disk catches up.
    m_leading = false;
    if (!m_queue.empty()) m_queue.front()->wake.notify_one();
    if (std::find(settled.begin(), settled.end(), Entry::Outcome::Committed) != settled.end()) {
        lock.unlock();
        try {
            makeDurable();
        } catch (const std::exception& e) {
            // Later batches read this commit already and what reached the disk is unknown: no answer may go out.
            std::cerr << "ambervale-service: a commit could not be made durable: " << e.what() << std::endl;
            std::abort();
        }
        lock.lock();
    }
    // Each writer learns its outcome under the lock: once it is set the writer may return and its entry go.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i]->outcome = settled[i];
        batch[i]->wake.notify_one();
    }
}

void GroupCommit::runBatch(std::vector<Entry*> batch, std::vector<Entry::Outcome>& settled)
{
    // settled[i] belongs to batch[i]; entries leave the batch front as they are settled.
    std::size_t first = 0;
    while (first < batch.size()) {
        const auto settleRest = [&](Entry::Outcome o, const std::exception_ptr& error) {
            for (std::size_t i = first; i < batch.size(); ++i) {
                settled[i] = o;
                if (error) batch[i]->error = error;
            }
        };
        try {
            open();
        } catch (...) {
            settleRest(Entry::Outcome::Failed, std::current_exception());
            return;
        }
        std::size_t ran = first;
        bool lost = false;
        std::size_t spoiledAt = batch.size();
        while (ran < batch.size()) {
            Entry* e = batch[ran++];
            StateScope scope(e->state);
            try {
                member(*e->work);
            } catch (const GroupLost&) {
                lost = true;
            } catch (const GroupSpoiled& s) {
                lost = true;
                spoiledAt = ran - 1;
                e->error = s.error;
            } catch (...) {
                e->error = std::current_exception(); // its own: rolled back to its savepoint, the others stay
            }
            if (lost) break;
        }
        if (lost) {
            try {
                abandon();
            } catch (...) { // the next open() finds out what is left of the connection
            }
            m_lost.fetch_add(1, std::memory_order_relaxed);
            // Those that ran go back to their writers to run again (the one that spoiled it fails alone); those
            // not reached yet run in a new transaction.
            for (std::size_t i = first; i < ran; ++i) {
                settled[i] = i == spoiledAt ? Entry::Outcome::Failed : Entry::Outcome::Lost;
                if (i != spoiledAt) batch[i]->error = nullptr;
            }
            first = ran;
            continue;
        }
        Closed outcome = Closed::Lost;
        try {
            outcome = close();
        } catch (...) {
            settleRest(Entry::Outcome::Failed, std::current_exception());
            return;
        }
        if (outcome == Closed::Committed) {
            settleRest(Entry::Outcome::Committed, nullptr);
            committed(static_cast<int>(batch.size() - first));
        } else {
            m_lost.fetch_add(1, std::memory_order_relaxed);
            for (std::size_t i = first; i < batch.size(); ++i) {
                settled[i] = Entry::Outcome::Lost;
                batch[i]->error = nullptr;
            }
        }
        return;
    }
}

void GroupCommit::committed(int members)
{
    m_commits.fetch_add(1, std::memory_order_relaxed);
    m_members.fetch_add(static_cast<std::uint64_t>(members), std::memory_order_relaxed);
    const auto n = static_cast<unsigned>(members);
    const int bucket = n <= 1 ? 0 : std::bit_width(n - 1);
    m_sizes[std::min(bucket, SizeBuckets - 1)].fetch_add(1, std::memory_order_relaxed);
}

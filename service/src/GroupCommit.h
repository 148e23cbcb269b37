#pragma once
// Writers that arrive together share one transaction and one commit (one
// fsync), each still all or nothing. A writer queues its work; the first one
// that finds no leader becomes the leader: it takes every queued work, runs
// each inside a savepoint of one transaction on its own thread (a work that
// fails is rolled back to its savepoint alone), commits once, then hands each
// writer its own outcome and wakes it. Works queued meanwhile go to the next
// leader. No writer returns before the commit of its work is known, so no
// answer is given for work that might still be undone. A transaction lost as
// a whole (a serialization failure, a broken connection, a failed commit)
// makes every writer of it run again.
//
// An engine may leave the commit's sync to makeDurable(): the leader hands
// the lead on as soon as its commit is written, then waits for the disk and
// only then answers its writers, so one batch's sync overlaps the next one's
// work. A writer is still answered only once its commit is on the disk.
//
// The leader runs other writers' works on its own thread: thread-local state a
// work reads from its writer (the request it serves) is carried over with
// CarryWriterState.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class StoreTx;

// Thrown by an engine's member() when the shared transaction is lost, not just the member's work.
struct GroupLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by an engine's member() when the shared transaction is lost through the work's own failure (part of
// it ran outside a savepoint): the others run again, this writer fails with error.
struct GroupSpoiled {
    std::exception_ptr error;
};

// A writer's thread-local state a work may read: taken when the work is queued, put in place on the leader's
// thread while it runs (and the leader's own put back after).
struct WriterState {
    const void* slot[2] = {};
};
using WriterStateTake = WriterState (*)();
using WriterStatePut = void (*)(const WriterState&);
// Set once, before any write (the service sets it at start).
void CarryWriterState(WriterStateTake take, WriterStatePut put);

class GroupCommit {
public:
    enum class Closed { Committed, Lost };

    // Writers that ever joined one transaction: at most this many; the rest wait for the next one.
    static constexpr int MaxMembers = 128;
    // A transaction lost this often in a row for one writer fails it.
    static constexpr int MaxRounds = 200;

    virtual ~GroupCommit() = default;

    void write(const std::function<void(StoreTx&)>& work);

    // Committed transactions and the writers they held, for the operators' view.
    std::uint64_t commits() const { return m_commits.load(std::memory_order_relaxed); }
    std::uint64_t committedMembers() const { return m_members.load(std::memory_order_relaxed); }
    std::uint64_t lostRounds() const { return m_lost.load(std::memory_order_relaxed); }
    // How many transactions held n writers, by power-of-two bucket: [0] 1, [1] 2, [2] 3-4, ... [7] 65-128.
    static constexpr int SizeBuckets = 8;
    std::uint64_t batchesUpTo(int bucket) const { return m_sizes[bucket].load(std::memory_order_relaxed); }
    static int SizeBucketLimit(int bucket) { return 1 << bucket; }

protected:
    // The engine's side; open, member and close are never called at the same time (only the leader calls them).
    // Begins the shared transaction.
    virtual void open() = 0;
    // Runs work in a savepoint of it: on an exception of the work, rolls back to the savepoint and passes
    // the exception on; throws GroupLost when the whole transaction is gone.
    virtual void member(const std::function<void(StoreTx&)>& work) = 0;
    // Commits. Lost: nothing of it stays (the writers run again). An exception: outcome unknown, every
    // writer of it fails with it.
    virtual Closed close() = 0;
    // Undoes the transaction after GroupLost.
    virtual void abandon() = 0;
    // Makes every commit written so far durable; called after a commit, without the lead (the next leader may
    // be running its batch at the same time), possibly by several former leaders at once. Default: nothing,
    // close() waited for the disk. It must not fail: later transactions were built on the commit.
    virtual void makeDurable() {}
    // Before a writer runs again after a lost transaction (rounds so far).
    virtual void pauseBeforeRetry(int) {}
    // Writers queued and not yet taken into a batch.
    std::size_t waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }
    // Counts a committed transaction of n writers that an engine ran by other means (one call for a batch).
    void committed(int n);

private:
    // One queued work and, once its transaction is settled, its outcome.
    struct Entry {
        const std::function<void(StoreTx&)>* work;
        WriterState state;
        enum class Outcome { Queued, Committed, Lost, Failed } outcome = Outcome::Queued;
        bool inQueue = false; // not yet taken into a batch
        std::exception_ptr error; // its own (Committed: the work's exception; Failed: why)
        std::condition_variable wake;
    };
    // Runs the batch in shared transactions until each entry has an outcome (settled[i] for batch[i], its
    // error in the entry); called without the mutex.
    void runBatch(std::vector<Entry*> batch, std::vector<Entry::Outcome>& settled);
    // Runs one batch from the front of the queue (called with the lock held, and with it held on return).
    void lead(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    bool m_leading = false;     // a leader is running a batch
    std::deque<Entry*> m_queue; // waiting for the next leader
    std::atomic<std::uint64_t> m_commits{0}, m_members{0}, m_lost{0};
    std::atomic<std::uint64_t> m_sizes[SizeBuckets] = {};
};

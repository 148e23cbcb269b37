// Shared write transactions whose commit is synced after the lead has passed on: an engine that holds its syncs
// until the test lets them go shows that the next batch runs meanwhile, and that no writer returns before the
// sync of its own commit; a sync that fails ends the process before anyone is answered.
#include "GroupCommit.h"
#include "Store.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Commits at once and holds each sync until released. The works get a real (read) transaction to hold.
class HeldSyncs : public GroupCommit {
public:
    explicit HeldSyncs(Store& store) : m_store(store) {}

    bool waitForSyncs(int n)
    {
        return waitUntil([&] { return m_syncsStarted >= n; });
    }
    void releaseSyncs() { raise(m_released); }
    // The first work waits in its batch until letFirstWorkGo(), so that writers arriving meanwhile queue behind it.
    bool waitForFirstWork()
    {
        return waitUntil([&] { return m_worksStarted >= 1; });
    }
    void letFirstWorkGo() { raise(m_firstWorkGoes); }
    std::size_t queued() { return waiting(); }
    int commitsSoFar()
    {
        std::lock_guard lock(m_mutex);
        return m_commits;
    }
    bool failSync = false;

protected:
    void open() override {}
    void member(const std::function<void(StoreTx&)>& work) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_worksStarted++ == 0) m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_firstWorkGoes; });
        }
        m_store.read([&](StoreTx& tx) { work(tx); });
    }
    Closed close() override
    {
        std::lock_guard lock(m_mutex);
        ++m_commits;
        return Closed::Committed;
    }
    void abandon() override {}
    void makeDurable() override
    {
        if (failSync) throw std::runtime_error("the disk refused");
        std::unique_lock lock(m_mutex);
        ++m_syncsStarted;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_released; });
    }

private:
    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(20), condition);
    }
    void raise(bool& flag)
    {
        std::lock_guard lock(m_mutex);
        flag = true;
        m_cv.notify_all();
    }

    Store& m_store;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_commits = 0;
    int m_syncsStarted = 0;
    bool m_released = false;
    int m_worksStarted = 0;
    bool m_firstWorkGoes = false;
};

} // namespace

class ServiceGroupTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = OpenSqliteStore(m_dir.filePath(QStringLiteral("group.db")).toStdString(), true);
    }
    void cleanup() { m_store.reset(); }

    void nextBatchRunsWhileTheFormerOneSyncs()
    {
        HeldSyncs group(*m_store);
        std::atomic<int> ran{0}, returned{0}, refusals{0};
        std::jthread first, others[2];
        // Whatever fails below, the held syncs and the work go before the threads are joined.
        struct Release {
            HeldSyncs& group;
            ~Release()
            {
                group.letFirstWorkGo();
                group.releaseSyncs();
            }
        } release{group};
        first = std::jthread([&] {
            group.write([&](StoreTx&) { ++ran; });
            ++returned;
        });
        QVERIFY(group.waitForFirstWork());
        // Two writers queue behind the first batch; one of them will lead the next batch, the other ride in it.
        for (int i = 0; i < 2; ++i)
            others[i] = std::jthread([&, i] {
                try {
                    group.write([&, i](StoreTx&) {
                        ++ran;
                        if (i == 1) throw std::runtime_error("refused"); // its own outcome, answered after the sync
                    });
                } catch (const std::runtime_error&) {
                    ++refusals;
                }
                ++returned;
            });
        QTRY_COMPARE_WITH_TIMEOUT(group.queued(), std::size_t{2}, 20000);
        group.letFirstWorkGo();
        // The first commit waits for its sync while the next batch, both queued writers in it, commits.
        QVERIFY(group.waitForSyncs(2));
        QCOMPARE(ran.load(), 3);
        QCOMPARE(group.commitsSoFar(), 2);
        // No writer, leader or not, has its answer while its commit is not on the disk.
        QTest::qWait(100);
        QCOMPARE(returned.load(), 0);
        group.releaseSyncs();
        first.join();
        for (auto& t : others) t.join();
        QCOMPARE(returned.load(), 3);
        QCOMPARE(refusals.load(), 1);
        QCOMPARE(group.committedMembers(), 3u);
    }

    void manyWritersEachReturnOnce()
    {
        HeldSyncs group(*m_store);
        group.letFirstWorkGo();
        group.releaseSyncs();
        constexpr int Writers = 16, Each = 50;
        std::atomic<int> ran{0}, returned{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < Writers; ++w)
            threads.emplace_back([&] {
                for (int i = 0; i < Each; ++i) {
                    group.write([&](StoreTx&) { ++ran; });
                    ++returned;
                }
            });
        for (auto& t : threads) t.join();
        QCOMPARE(ran.load(), Writers * Each);
        QCOMPARE(returned.load(), Writers * Each);
        QCOMPARE(group.committedMembers(), std::uint64_t(Writers * Each));
        QVERIFY(group.commits() <= std::uint64_t(Writers * Each));
    }

    void failedSyncEndsTheProcessUnanswered()
    {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::signal(SIGABRT, SIG_DFL); // the test library's crash report is for the parent
            // A connection of its own: one made before the fork is not the child's to use.
            auto own = OpenSqliteStore(m_dir.filePath(QStringLiteral("child.db")).toStdString(), true);
            HeldSyncs group(*own);
            group.failSync = true;
            group.letFirstWorkGo();
            group.write([](StoreTx&) {});
            _exit(0); // answered: the fault this test is for
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
};

QTEST_GUILESS_MAIN(ServiceGroupTest)
#include "tst_service_group.moc"

// Locks, events, threads and their priorities, once, the monotonic clock.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "thread/qoxc_lock.h"
#include "thread/qoxc_thread.h"
#include "thread/qoxc_time.h"

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// ---- locks ------------------------------------------------------------------

struct Counter {
    QoxCLock *lock;
    long value; // guarded by lock; a plain long so that a missing lock shows as lost updates
};

void addMany(void *arg)
{
    auto *counter = static_cast<Counter *>(arg);
    for (int i = 0; i < 20000; ++i) {
        QoxCLock_lock(counter->lock);
        // The read and the write are separate steps, so two threads inside without the lock would
        // overwrite each other's increment.
        counter->value = counter->value + 1;
        QoxCLock_unlock(counter->lock);
    }
}

TEST(Lock, KeepsConcurrentIncrementsApart)
{
    Counter counter{QoxCLock_new(), 0};
    ASSERT_NE(counter.lock, nullptr);
    std::vector<QoxCThread *> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(QoxCThread_createDefault(addMany, &counter));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (QoxCThread *t : threads)
        EXPECT_EQ(QoxCThread_join(t), QOXC_STATUS_OK);
    // Four threads of 20000 increments each give 80000 only if no update was lost.
    EXPECT_EQ(counter.value, 4 * 20000);
    QoxCLock_free(counter.lock);
}

TEST(Lock, NullIsIgnored)
{
    QoxCLock_lock(nullptr);
    QoxCLock_unlock(nullptr);
    QoxCLock_free(nullptr);
    // A wait on a null event returns 0, the not-signalled answer.
    EXPECT_EQ(QoxCEvent_wait(nullptr, 0), 0);
}

// ---- events -----------------------------------------------------------------

TEST(Event, TimesOutWhenNotSignalled)
{
    QoxCEvent *event = QoxCEvent_new();
    ASSERT_NE(event, nullptr);
    // A zero wait only polls the event and answers 0 here.
    EXPECT_EQ(QoxCEvent_wait(event, 0), 0);
    // Below one second and past it: whole seconds count as well as the rest.
    for (uint32_t milliseconds : {50u, 1050u}) {
        SCOPED_TRACE(milliseconds);
        // The lower bound allows 10 ms of slack; for example, 1050 ms must take at least 1040000
        // µs. The 5 s ceiling only catches a wait that never ends.
        const uint64_t start = QoxCTime_monotonicMicros();
        EXPECT_EQ(QoxCEvent_wait(event, milliseconds), 0);
        const uint64_t spent = QoxCTime_elapsedMicros(start);
        EXPECT_GE(spent, (milliseconds - 10u) * 1000u);
        EXPECT_LT(spent, 5000000u);
    }
    QoxCEvent_free(event);
}

TEST(Event, SignalBeforeWaitIsKeptAndConsumedOnce)
{
    QoxCEvent *event = QoxCEvent_new();
    ASSERT_NE(event, nullptr);
    QoxCEvent_signal(event);
    QoxCEvent_signal(event); // an auto-reset event does not count signals
    // wait returns 1 when it took a signal and 0 on timeout. The second poll shows that both
    // signals merged into one.
    EXPECT_EQ(QoxCEvent_wait(event, 0), 1);
    EXPECT_EQ(QoxCEvent_wait(event, 0), 0);
    QoxCEvent_free(event);
}

struct Pinger {
    QoxCEvent *ping;
    QoxCEvent *pong;
    int rounds;
};

void answerPings(void *arg)
{
    auto *p = static_cast<Pinger *>(arg);
    for (int i = 0; i < p->rounds; ++i) {
        // A wait that returns 0 ends the loop early, which the caller sees as a short count.
        if (!QoxCEvent_wait(p->ping, QOXC_WAIT_FOREVER))
            return;
        QoxCEvent_signal(p->pong);
    }
}

TEST(Event, WakesAWaiterInAnotherThread)
{
    Pinger p{QoxCEvent_new(), QoxCEvent_new(), 200};
    ASSERT_NE(p.ping, nullptr);
    ASSERT_NE(p.pong, nullptr);
    QoxCThread *t = QoxCThread_createDefault(answerPings, &p);
    ASSERT_NE(t, nullptr);
    int answered = 0;
    // Each round signals ping and waits up to 10 s for pong, so the two threads move in lock step.
    // answered counts the successful wake-ups in the main thread.
    for (int i = 0; i < p.rounds; ++i) {
        QoxCEvent_signal(p.ping);
        answered += QoxCEvent_wait(p.pong, 10000);
    }
    QoxCThread_join(t);
    EXPECT_EQ(answered, p.rounds);
    QoxCEvent_free(p.ping);
    QoxCEvent_free(p.pong);
}

// ---- threads and priorities -------------------------------------------------

struct Observed {
    std::atomic<int> ran{0};
    // 1000 is outside Linux's nice range of -20 to 19, so a thread that never recorded its value
    // cannot match.
    std::atomic<long> nice{1000}; // the thread's own nice value, Linux only
};

void observe(void *arg)
{
    auto *o = static_cast<Observed *>(arg);
#if defined(__linux__)
    // getpriority can legitimately return -1, so errno is cleared first to tell that result apart
    // from an error.
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id reads that one thread's nice value.
    o->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
#endif
    o->ran++;
}

#if defined(__linux__)
long processNice()
{
    // Uses the process id as the baseline that the priority offsets are measured from.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
}
#endif

TEST(Thread, StartsAtTheAskedPriority)
{
    // Lowering a thread's priority is always allowed; raising it may not be
    // (no privilege), in which case the thread runs at normal and says 2.
    for (int priority = 0; priority <= 4; ++priority) {
        SCOPED_TRACE(priority);
        Observed o;
        QoxCThread *t = QoxCThread_createWithPriority(observe, &o, priority);
        ASSERT_NE(t, nullptr);
        // The priority is read before join, while the thread record still exists.
        const int recorded = QoxCThread_getPriority(t);
        QoxCThread_join(t);
        EXPECT_EQ(o.ran.load(), 1);
        if (priority <= 2)
            EXPECT_EQ(recorded, priority);
        else
            EXPECT_TRUE(recorded == priority || recorded == 2);
#if defined(__linux__)
        // Expected nice offsets by recorded priority: 0 adds 10 to the process's value, 2 adds
        // nothing and 4 subtracts 10.
        static const long kOffset[5] = {10, 5, 0, -5, -10};
        EXPECT_EQ(o.nice.load(), processNice() + kOffset[recorded]);
#endif
    }
}

TEST(Thread, OutOfRangePriorityMeansNormal)
{
    for (int priority : {5, 100, -1}) {
        Observed o;
        // The last argument is the stack size; 0 is passed here.
        QoxCThread *t = QoxCThread_create(observe, &o, priority, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(QoxCThread_getPriority(t), QOXC_THREAD_PRIORITY_NORMAL);
        QoxCThread_join(t);
    }
}

struct Parked {
    QoxCEvent *release;
    std::atomic<long> nice{1000};
};

void park(void *arg)
{
    auto *p = static_cast<Parked *>(arg);
    QoxCEvent_wait(p->release, QOXC_WAIT_FOREVER);
#if defined(__linux__)
    p->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
#endif
}

TEST(Thread, SetPriorityRoundTrips)
{
    Parked p{QoxCEvent_new()};
    ASSERT_NE(p.release, nullptr);
    QoxCThread *t = QoxCThread_createDefault(park, &p);
    ASSERT_NE(t, nullptr);
    // A default thread records priority 2, normal.
    EXPECT_EQ(QoxCThread_getPriority(t), 2);
    // Downwards only, so that the steps need no privilege.
    for (int priority : {4, 3, 2, 1, 0}) {
        const int answer = QoxCThread_setPriority(t, priority);
        // 0 means the change was applied and recorded. Any refusal must be -1 and leave the record
        // as it was.
        if (answer == 0)
            EXPECT_EQ(QoxCThread_getPriority(t), priority);
        else
            EXPECT_EQ(answer, -1);
    }
    // Lowering is expected to succeed, so the last step leaves the thread at 0 and its nice value
    // at the process's value plus 10.
    EXPECT_EQ(QoxCThread_getPriority(t), 0);
    QoxCEvent_signal(p.release);
    QoxCThread_join(t);
#if defined(__linux__)
    EXPECT_EQ(p.nice.load(), processNice() + 10);
#endif
    QoxCEvent_free(p.release);
}

std::atomic<int> gRefusals{0};
// A priority seam that refuses every change and counts the calls.
int refusePriority(QoxCThread *, int)
{
    gRefusals++;
    return -1;
}

// A priority seam that takes its time, so that a body that did not wait for
// it would run first.
std::atomic<bool> gPriorityApplied{false};
int slowlyAcceptPriority(QoxCThread *, int)
{
    QoxCThread_sleep(50);
    gPriorityApplied = true;
    return 0;
}

void noteWhetherPriorityWasSet(void *arg)
{
    *static_cast<std::atomic<bool> *>(arg) = gPriorityApplied.load();
}

TEST(Thread, TheBodyWaitsUntilItsPriorityIsSet)
{
    gPriorityApplied = false;
    // The seam replaces the real priority change for every thread made until it is set back to
    // nullptr.
    QoxCThread_setApplyPrioritySeam(slowlyAcceptPriority);
    std::atomic<bool> sawPriority{false};
    QoxCThread *t = QoxCThread_createWithPriority(noteWhetherPriorityWasSet, &sawPriority,
                                                  QOXC_THREAD_PRIORITY_BELOW_NORMAL);
    ASSERT_NE(t, nullptr);
    QoxCThread_join(t);
    QoxCThread_setApplyPrioritySeam(nullptr);
    // True only if creation applied the priority, including the seam's 50 ms sleep, before the
    // body ran.
    EXPECT_TRUE(sawPriority.load());
}

TEST(Thread, RefusedPriorityRecordsNormal)
{
    gRefusals = 0;
    QoxCThread_setApplyPrioritySeam(refusePriority);
    Parked p{QoxCEvent_new()};
    ASSERT_NE(p.release, nullptr);
    QoxCThread *t = QoxCThread_createWithPriority(park, &p, QOXC_THREAD_PRIORITY_LOWEST);
    ASSERT_NE(t, nullptr);
    // A refused start priority is recorded as normal, not as the asked lowest.
    EXPECT_EQ(QoxCThread_getPriority(t), QOXC_THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(QoxCThread_setPriority(t, QOXC_THREAD_PRIORITY_BELOW_NORMAL), -1);
    EXPECT_EQ(QoxCThread_getPriority(t), QOXC_THREAD_PRIORITY_NORMAL);
    // One refusal comes from creation and one from setPriority.
    EXPECT_EQ(gRefusals.load(), 2);
    QoxCThread_setApplyPrioritySeam(nullptr);
    // With the seam cleared the real change runs, and lowering needs no privilege.
    EXPECT_EQ(QoxCThread_setPriority(t, QOXC_THREAD_PRIORITY_BELOW_NORMAL), 0);
    EXPECT_EQ(QoxCThread_getPriority(t), QOXC_THREAD_PRIORITY_BELOW_NORMAL);
    QoxCEvent_signal(p.release);
    QoxCThread_join(t);
    QoxCEvent_free(p.release);
}

#if defined(__linux__)
void finishAtOnce(void *) {}

std::atomic<int> gAccepted{0};
int acceptPriority(QoxCThread *, int)
{
    gAccepted++;
    return 0;
}

TEST(Thread, SetPriorityOnAFinishedThreadIsRefused)
{
    QoxCThread *t = QoxCThread_createDefault(finishAtOnce, nullptr);
    ASSERT_NE(t, nullptr);
    QoxCThread_sleep(50); // long enough for the body to have returned
    // Its id may already belong to someone else: leave it alone, even where
    // the system would take the change.
    gAccepted = 0;
    QoxCThread_setApplyPrioritySeam(acceptPriority);
    // The seam is never reached, so the refusal comes from the thread being finished. The recorded
    // priority stays at 2.
    EXPECT_EQ(QoxCThread_setPriority(t, 1), -1);
    QoxCThread_setApplyPrioritySeam(nullptr);
    EXPECT_EQ(gAccepted.load(), 0);
    EXPECT_EQ(QoxCThread_getPriority(t), 2);
    QoxCThread_join(t);
}

struct StackSeen {
    size_t size = 0;
};

void measureStack(void *arg)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &static_cast<StackSeen *>(arg)->size);
        pthread_attr_destroy(&attr);
    }
}

TEST(Thread, HonoursTheStackSize)
{
    // A size below the system's minimum is raised to it.
    for (size_t asked : {size_t(1), size_t(256) * 1024, size_t(3) * 1024 * 1024 + 100}) {
        StackSeen seen;
        QoxCThread *t = QoxCThread_create(measureStack, &seen, 2, asked);
        ASSERT_NE(t, nullptr);
        // getStackSize returns the size asked, even 1, not the size the system raised it to.
        EXPECT_EQ(QoxCThread_getStackSize(t), asked);
        QoxCThread_join(t);
        // At least as asked: glibc may hand out a larger cached stack.
        EXPECT_GE(seen.size, asked);
    }
}
#endif

void useDeepStack(void *arg)
{
    // Touches most of a 2 MiB stack: crashes unless the size was honoured.
    volatile char block[1536 * 1024];
    // Writing one byte per 4096-byte page touches every page of the 1.5 MiB block. volatile keeps
    // the writes from being removed.
    for (size_t i = 0; i < sizeof block; i += 4096)
        block[i] = static_cast<char>(i);
    *static_cast<int *>(arg) = block[4096];
}

TEST(Thread, BigStackIsUsable)
{
    int seen = -1;
    // 2.5 MiB is asked, which leaves room above the 1.5 MiB block.
    QoxCThread *t = QoxCThread_create(useDeepStack, &seen, 2, 2 * 1024 * 1024 + 512 * 1024);
    ASSERT_NE(t, nullptr);
    QoxCThread_join(t);
    EXPECT_EQ(seen, 0); // 4096 as a char
}

TEST(Thread, OutOfMemoryMakesNoThread)
{
    for (unsigned long k = 1; k <= 2; ++k) {
        Observed o;
        // k of 1 and then 2 puts the failure on a different allocation each round. Either way the
        // result must be null and the body must never run.
        QoxCMem_failAfter(k);
        QoxCThread *t = QoxCThread_createDefault(observe, &o);
        QoxCMem_failAfter(0);
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(o.ran.load(), 0);
    }
    QoxCMem_failAfter(1);
    // Locks and events each fail on their first allocation.
    EXPECT_EQ(QoxCLock_new(), nullptr);
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCEvent_new(), nullptr);
    QoxCMem_failAfter(0);
}

TEST(Thread, NullArguments)
{
    // A null body is refused.
    EXPECT_EQ(QoxCThread_createDefault(nullptr, nullptr), nullptr);
    EXPECT_EQ(QoxCThread_join(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCThread_getPriority(nullptr), -1);
    EXPECT_EQ(QoxCThread_setPriority(nullptr, 2), -1);
    EXPECT_EQ(QoxCThread_getStackSize(nullptr), 0u);
}

// ---- once -------------------------------------------------------------------

QoxCOnce gOnce = QOXC_ONCE_INIT;
// gOnceRuns counts calls of initOnce. Racers read gOnceValue without a lock, so seeing 42 depends
// on QoxCOnce_run making the write visible.
std::atomic<int> gOnceRuns{0};
int gOnceValue = 0; // written only inside the once function

void initOnce()
{
    QoxCThread_sleep(20); // make the other callers really wait
    gOnceValue = 42;
    gOnceRuns++;
}

struct OnceRacer {
    QoxCEvent *go;
    int seen = 0;
};

void raceOnce(void *arg)
{
    auto *r = static_cast<OnceRacer *>(arg);
    // Every racer waits on its own event, and the main thread signals them one after another. The
    // calls to QoxCOnce_run therefore overlap while initOnce sleeps.
    QoxCEvent_wait(r->go, 10000);
    if (QoxCOnce_run(&gOnce, initOnce) == QOXC_STATUS_OK)
        r->seen = gOnceValue; // must see the finished initialisation
}

TEST(Once, RunsExactlyOnceAndOthersWait)
{
    constexpr int kRacers = 12;
    std::vector<OnceRacer> racers(kRacers);
    std::vector<QoxCThread *> threads;
    for (auto &r : racers) {
        r.go = QoxCEvent_new();
        ASSERT_NE(r.go, nullptr);
        threads.push_back(QoxCThread_createDefault(raceOnce, &r));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (auto &r : racers)
        QoxCEvent_signal(r.go);
    for (QoxCThread *t : threads)
        QoxCThread_join(t);
    EXPECT_EQ(gOnceRuns.load(), 1);
    for (auto &r : racers) {
        EXPECT_EQ(r.seen, 42);
        QoxCEvent_free(r.go);
    }
    // A later call returns OK without running initOnce again.
    EXPECT_EQ(QoxCOnce_run(&gOnce, initOnce), QOXC_STATUS_OK);
    EXPECT_EQ(gOnceRuns.load(), 1);
    // A null once or a null function gives INVALID_ARGUMENT.
    EXPECT_EQ(QoxCOnce_run(nullptr, initOnce), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCOnce_run(&gOnce, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
}

// ---- clock ------------------------------------------------------------------

TEST(Time, MonotonicAndMeasuresSleeps)
{
    uint64_t previous = QoxCTime_monotonicMicros();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = QoxCTime_monotonicMicros();
        // 10000 back-to-back reads must never go backwards.
        ASSERT_GE(now, previous);
        previous = now;
    }
    const uint64_t start = QoxCTime_monotonicMicros();
    QoxCThread_sleep(50);
    const uint64_t spent = QoxCTime_elapsedMicros(start);
    EXPECT_GE(spent, 40000u);
    EXPECT_LT(spent, 5000000u);
    // A start 60 s in the future gives 0 elapsed rather than a wrapped huge number.
    EXPECT_EQ(QoxCTime_elapsedMicros(QoxCTime_monotonicMicros() + 60000000u), 0u);
}

} // namespace

// QoxCSyncBufferQueue: both kinds, both policies, waiting on both ends,
// hand-off, close and free, and a many-producer many-consumer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "thread/qoxc_queue.h"
#include "thread/qoxc_thread.h"
#include "thread/qoxc_time.h"

namespace {

// Items are plain integers carried in the pointer, so the tests compare numbers without allocating
// anything; number() turns a popped pointer back into its integer.
void *item(uintptr_t n) { return reinterpret_cast<void *>(n); }
uintptr_t number(void *p) { return reinterpret_cast<uintptr_t>(p); }

// Records what the release callback was given, in order.
struct Released {
    std::vector<uintptr_t> items;
};

// Matches the release callback shape (item, user pointer). The user pointer must point at a
// Released, whose list then shows which items the queue gave up and in what order.
void recordRelease(void *it, void *user) { static_cast<Released *>(user)->items.push_back(number(it)); }

// ---- single-threaded behaviour ----------------------------------------------

TEST(Queue, UnboundedKeepsOrderAndFrontInsertion)
{
    // Expected sequence: 100 items are pushed at the back, then 1000 and 1001 go in at the front,
    // so the front reads 1001, 1000, 1, 2 ... 100. Item 101, pushed afterwards, still lands after
    // 100, which makes 103 items in all.
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(QoxCSyncBufferQueue_isEmpty(q));
    for (uintptr_t n = 1; n <= 100; ++n)
        ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(n)), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(q, item(1000)), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCSyncBufferQueue_tryPushFront(q, item(1001)), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(101)), QOXC_STATUS_OK); // still behind the old tail
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 103u);
    void *out = nullptr;
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 1001u);
    ASSERT_EQ(QoxCSyncBufferQueue_pop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 1000u);
    for (uintptr_t n = 1; n <= 101; ++n) {
        // Items are already waiting here, so each timed pop is expected to return at once with the
        // next number in push order.
        ASSERT_EQ(QoxCSyncBufferQueue_popTimeout(q, 10, &out), QOXC_STATUS_OK);
        ASSERT_EQ(number(out), n);
    }
    EXPECT_TRUE(QoxCSyncBufferQueue_isEmpty(q));
    // pushFront onto an emptied list, then a push behind it.
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(q, item(7)), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCSyncBufferQueue_push(q, item(8)), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 7u);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 8u);
    // free takes the address of the handle and is expected to set the handle to null.
    QoxCSyncBufferQueue_free(&q);
    EXPECT_EQ(q, nullptr);
}

TEST(Queue, TryPopOnEmptyAnswersAtOnce)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    // out is preset to 99 so the test can tell whether a failed tryPop wrote anything.
    void *out = item(99);
    const uint64_t start = QoxCTime_monotonicMicros();
    // An empty queue makes tryPop report TIMEOUT rather than block. The 5 s bound only catches a
    // call that waited; it is not a precise cost.
    EXPECT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_TIMEOUT);
    EXPECT_LT(QoxCTime_elapsedMicros(start), 5000000u);
    EXPECT_EQ(number(out), 99u); // untouched
    QoxCSyncBufferQueue_free(&q);
}

TEST(Queue, PopTimeoutGivesUpAfterTheTime)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    void *out = nullptr;
    const uint64_t start = QoxCTime_monotonicMicros();
    EXPECT_EQ(QoxCSyncBufferQueue_popTimeout(q, 50, &out), QOXC_STATUS_TIMEOUT);
    const uint64_t spent = QoxCTime_elapsedMicros(start);
    // Ten milliseconds of slack below the 50 ms asked allows for timer granularity. The 5 s
    // ceiling only catches a wait that never ends.
    EXPECT_GE(spent, 40000u);
    EXPECT_LT(spent, 5000000u);
    // The waiter left the list: a later push is kept, not handed to a ghost.
    EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(5)), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 1u);
    QoxCSyncBufferQueue_free(&q);
}

TEST(Queue, BoundedDropOldestReleasesTheOldest)
{
    Released released;
    // Capacity 2 with DROP_OLDEST: pushing A, B and C keeps B and C, and passes A to recordRelease
    // when C arrives. tryPush still reports OK for C.
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(2, QOXC_QUEUE_POLICY_DROP_OLDEST, recordRelease, &released);
    ASSERT_NE(q, nullptr);
    for (uintptr_t n : {0xA, 0xB, 0xC})
        EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(n)), QOXC_STATUS_OK);
    EXPECT_EQ(released.items, std::vector<uintptr_t>{0xA});
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 2u);
    void *out = nullptr;
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 0xBu);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 0xCu);
    QoxCSyncBufferQueue_free(&q);
    // B and C were popped before free, so free has nothing more to release and the list keeps only
    // A.
    EXPECT_EQ(released.items.size(), 1u);
}

TEST(Queue, RingWrapsAroundManyTimes)
{
    // Fullness is detected when tryPush stops returning OK. The value that failed is not advanced,
    // so it is retried at the start of the next round.
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(3, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr);
    ASSERT_NE(q, nullptr);
    uintptr_t next = 1, expect = 1;
    for (int round = 0; round < 50; ++round) {
        while (QoxCSyncBufferQueue_tryPush(q, item(next)) == QOXC_STATUS_OK)
            ++next;
        ASSERT_EQ(QoxCSyncBufferQueue_size(q), 3u);
        void *out = nullptr;
        // Each round pops 1, 2 or 3 items in turn, so the read and write indexes drift against
        // each other. Round 0 pushes 1 to 3 and pops 1; round 1 pushes 4 and pops 2 and 3; round 2
        // pushes 5 and 6 and pops 4 to 6. expect must follow next across every wrap.
        for (int k = 0; k < 1 + round % 3; ++k) {
            ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
            ASSERT_EQ(number(out), expect++);
        }
    }
    QoxCSyncBufferQueue_free(&q);
}

TEST(Queue, FreeReleasesWhatIsLeftOldestFirst)
{
    struct Case {
        bool bounded;
        uint32_t capacity;
    };
    // With the read index moved to 2, capacity 3 puts items 1, 2 and 3 into slots 2, 0 and 1.
    // Capacity 5 puts them into slots 2, 3 and 4 without wrapping.
    for (const Case c : {Case{true, 3}, Case{true, 5}}) {
        Released released;
        QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(c.capacity, QOXC_QUEUE_POLICY_WAIT, recordRelease, &released);
        ASSERT_NE(q, nullptr);
        // Move the read index off zero first so the release has to wrap.
        void *out = nullptr;
        QoxCSyncBufferQueue_tryPush(q, item(100));
        QoxCSyncBufferQueue_tryPush(q, item(101));
        QoxCSyncBufferQueue_tryPop(q, &out);
        QoxCSyncBufferQueue_tryPop(q, &out);
        for (uintptr_t n : {1, 2, 3})
            ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(n)), QOXC_STATUS_OK);
        QoxCSyncBufferQueue_free(&q);
        // Release must go from the read index forward, wrapping at capacity, to give 1, 2, 3 in
        // both cases.
        EXPECT_EQ(released.items, (std::vector<uintptr_t>{1, 2, 3}));
    }
}

TEST(Queue, RejectsBadArguments)
{
    // Each of these is refused with a null queue: a zero capacity, DROP_OLDEST without a release
    // callback, and a policy value that is neither named policy.
    EXPECT_EQ(QoxCSyncBufferQueue_newBounded(0, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr), nullptr);
    EXPECT_EQ(QoxCSyncBufferQueue_newBounded(4, QOXC_QUEUE_POLICY_DROP_OLDEST, nullptr, nullptr), nullptr);
    EXPECT_EQ(QoxCSyncBufferQueue_newBounded(4, 7, recordRelease, nullptr), nullptr);

    void *out = nullptr;
    // For a null queue, the status calls answer INVALID_ARGUMENT and the queries answer size 0 and
    // empty. free accepts both a null pointer and a pointer to a null handle.
    EXPECT_EQ(QoxCSyncBufferQueue_push(nullptr, item(1)), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_pop(nullptr, &out), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(nullptr, item(1)), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_close(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_size(nullptr), 0u);
    EXPECT_TRUE(QoxCSyncBufferQueue_isEmpty(nullptr));
    QoxCSyncBufferQueue_free(nullptr);
    QoxCSyncBufferQueue *none = nullptr;
    QoxCSyncBufferQueue_free(&none);

    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    // A null item is refused at either end, and so is a null out pointer for tryPop; nothing is
    // stored, so size stays 0.
    EXPECT_EQ(QoxCSyncBufferQueue_push(q, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(q, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_tryPop(q, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 0u);
    QoxCSyncBufferQueue_free(&q);

    Released released;
    // This bounded queue only checks that front insertion belongs to the list kind. Nothing is
    // ever stored, so free releases nothing.
    QoxCSyncBufferQueue *b = QoxCSyncBufferQueue_newBounded(2, QOXC_QUEUE_POLICY_DROP_OLDEST, recordRelease, &released);
    ASSERT_NE(b, nullptr);
    // The kind is checked first, even before the item.
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(b, item(1)), QOXC_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(QoxCSyncBufferQueue_tryPushFront(b, nullptr), QOXC_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(QoxCSyncBufferQueue_size(b), 0u);
    QoxCSyncBufferQueue_free(&b);
    EXPECT_TRUE(released.items.empty());
}

TEST(Queue, EverythingAfterCloseIsClosedAndItemsStay)
{
    Released released;
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(4, QOXC_QUEUE_POLICY_WAIT, recordRelease, &released);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(1)), QOXC_STATUS_OK);
    // Closing keeps the stored item. From now on push and pop both answer CLOSED, the timed pop
    // included, while size still reports 1. free then hands item 1 to the release callback.
    EXPECT_EQ(QoxCSyncBufferQueue_close(q), QOXC_STATUS_OK);
    void *out = nullptr;
    EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(2)), QOXC_STATUS_CLOSED);
    EXPECT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_CLOSED);
    EXPECT_EQ(QoxCSyncBufferQueue_popTimeout(q, 1000, &out), QOXC_STATUS_CLOSED);
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 1u);
    QoxCSyncBufferQueue_free(&q);
    EXPECT_EQ(released.items, std::vector<uintptr_t>{1});

    QoxCSyncBufferQueue *u = QoxCSyncBufferQueue_new();
    ASSERT_NE(u, nullptr);
    // Close on the unbounded kind refuses front insertion as well.
    QoxCSyncBufferQueue_close(u);
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(u, item(3)), QOXC_STATUS_CLOSED);
    QoxCSyncBufferQueue_free(&u);
}

TEST(Queue, OutOfMemory)
{
    // Making a queue fails cleanly at every allocation it makes.
    for (unsigned long k = 1; k <= 4; ++k) {
        // QoxCMem_failAfter(k) is set before each constructor, so the injected failure falls on a
        // different allocation each round. The results are not checked, only that freeing either
        // outcome, a null handle or a queue, goes through. failAfter(0) is restored before the
        // frees.
        QoxCMem_failAfter(k);
        QoxCSyncBufferQueue *u = QoxCSyncBufferQueue_new();
        QoxCMem_failAfter(k);
        QoxCSyncBufferQueue *b = QoxCSyncBufferQueue_newBounded(4, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr);
        QoxCMem_failAfter(0);
        QoxCSyncBufferQueue_free(&u);
        QoxCSyncBufferQueue_free(&b);
    }
    // A list node that cannot be made refuses the push and changes nothing.
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(1)), QOXC_STATUS_OK);
    QoxCMem_failAfter(1);
    // Item 1 already has its node. Both this push and the front push need a new one and fail with
    // NO_MEMORY, leaving size at 1 and item 1 still first.
    EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(2)), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCSyncBufferQueue_pushFront(q, item(3)), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 1u);
    void *out = nullptr;
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 1u);
    // The node of the popped item is reused: no allocation needed now.
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(4)), QOXC_STATUS_OK);
    QoxCMem_failAfter(0);
    QoxCSyncBufferQueue_free(&q);
}

// ---- waiting on both ends ------------------------------------------------------

struct PopResult {
    QoxCSyncBufferQueue *queue;
    uint32_t milliseconds;
    // status starts at -1 and is written last, after item, by the consumer thread.
    std::atomic<int> status{-1};
    void *item = nullptr; // read after join
};

void popInThread(void *arg)
{
    auto *r = static_cast<PopResult *>(arg);
    void *out = nullptr;
    // Pops with r->milliseconds as the limit. QOXC_WAIT_FOREVER makes the thread wait until an
    // item arrives or the queue is closed or freed.
    const QoxCStatus status = QoxCSyncBufferQueue_popTimeout(r->queue, r->milliseconds, &out);
    r->item = out;
    r->status = status;
}

TEST(Queue, WaitingConsumerGetsTheItemDirectly)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    PopResult r{q, QOXC_WAIT_FOREVER};
    QoxCThread *t = QoxCThread_createDefault(popInThread, &r);
    ASSERT_NE(t, nullptr);
    // Once the consumer waits, a push hands over without ever counting.
    // A tryPop racing with it must not steal the item either: hand-off wins.
    QoxCThread_sleep(200);
    EXPECT_EQ(QoxCSyncBufferQueue_push(q, item(42)), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 0u);
    void *stolen = nullptr;
    EXPECT_EQ(QoxCSyncBufferQueue_tryPop(q, &stolen), QOXC_STATUS_TIMEOUT);
    QoxCThread_join(t);
    EXPECT_EQ(r.status.load(), QOXC_STATUS_OK);
    EXPECT_EQ(number(r.item), 42u);
    QoxCSyncBufferQueue_free(&q);
}

TEST(Queue, WaitingConsumersAreServedInArrivalOrder)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    constexpr int kConsumers = 4;
    std::deque<PopResult> results; // stays in place while threads hold pointers
    std::vector<QoxCThread *> threads;
    for (int i = 0; i < kConsumers; ++i) {
        results.emplace_back(q, QOXC_WAIT_FOREVER);
        threads.push_back(QoxCThread_createDefault(popInThread, &results.back()));
        ASSERT_NE(threads.back(), nullptr);
        QoxCThread_sleep(100); // each is waiting before the next arrives
    }
    for (int i = 0; i < kConsumers; ++i)
        EXPECT_EQ(QoxCSyncBufferQueue_pushFront(q, item(static_cast<uintptr_t>(i + 1))), QOXC_STATUS_OK);
    for (QoxCThread *t : threads)
        QoxCThread_join(t);
    for (int i = 0; i < kConsumers; ++i)
        EXPECT_EQ(number(results[i].item), static_cast<uintptr_t>(i + 1)) << "consumer " << i;
    QoxCSyncBufferQueue_free(&q);
}

struct PushResult {
    QoxCSyncBufferQueue *queue;
    uint32_t milliseconds;
    void *item;
    std::atomic<int> status{-1};
    uint64_t spent = 0; // read after join
};

void pushInThread(void *arg)
{
    auto *r = static_cast<PushResult *>(arg);
    const uint64_t start = QoxCTime_monotonicMicros();
    // spent covers the whole timed push, so tests can tell a wake-up from a timeout.
    const QoxCStatus status = QoxCSyncBufferQueue_pushTimeout(r->queue, r->item, r->milliseconds);
    r->spent = QoxCTime_elapsedMicros(start);
    r->status = status;
}

TEST(Queue, FullRingWithWaitPolicy)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(1, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPush(q, item(1)), QOXC_STATUS_OK);
    // A full WAIT ring makes tryPush answer TIMEOUT instead of blocking, and the rejected item is
    // not stored.
    EXPECT_EQ(QoxCSyncBufferQueue_tryPush(q, item(2)), QOXC_STATUS_TIMEOUT);

    // Nobody makes room: gives up after about 50 ms.
    const uint64_t start = QoxCTime_monotonicMicros();
    EXPECT_EQ(QoxCSyncBufferQueue_pushTimeout(q, item(2), 50), QOXC_STATUS_TIMEOUT);
    const uint64_t spent = QoxCTime_elapsedMicros(start);
    EXPECT_GE(spent, 40000u);
    EXPECT_LT(spent, 5000000u);
    // The timed-out push left the ring as it was, holding only item 1.
    EXPECT_EQ(QoxCSyncBufferQueue_size(q), 1u);

    // A pop during the wait makes room, and the waiting item moves in.
    PushResult r{q, 5000, item(3)};
    // The producer may wait up to 5 s. It is expected to finish well under 4 s, because the pop
    // after 50 ms frees the only slot and item 3 takes it.
    QoxCThread *t = QoxCThread_createDefault(pushInThread, &r);
    ASSERT_NE(t, nullptr);
    QoxCThread_sleep(50);
    void *out = nullptr;
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 1u);
    QoxCThread_join(t);
    EXPECT_EQ(r.status.load(), QOXC_STATUS_OK);
    EXPECT_LT(r.spent, 4000000u);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPop(q, &out), QOXC_STATUS_OK);
    EXPECT_EQ(number(out), 3u);
    QoxCSyncBufferQueue_free(&q);
}

TEST(Queue, CloseWakesEveryWaiter)
{
    QoxCSyncBufferQueue *empty = QoxCSyncBufferQueue_new();
    QoxCSyncBufferQueue *full = QoxCSyncBufferQueue_newBounded(1, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(QoxCSyncBufferQueue_tryPush(full, item(1)), QOXC_STATUS_OK);

    // Each queue gets one waiter with no limit and one with 60 s. Both limits are far beyond the
    // 100 ms before close, so only close can end these waits.
    PopResult consumers[2] = {{empty, QOXC_WAIT_FOREVER}, {empty, 60000}};
    PushResult producers[2] = {{full, QOXC_WAIT_FOREVER, item(2)}, {full, 60000, item(3)}};
    std::vector<QoxCThread *> threads;
    for (auto &c : consumers)
        threads.push_back(QoxCThread_createDefault(popInThread, &c));
    for (auto &p : producers)
        threads.push_back(QoxCThread_createDefault(pushInThread, &p));
    for (QoxCThread *t : threads)
        ASSERT_NE(t, nullptr);
    QoxCThread_sleep(100);
    QoxCSyncBufferQueue_close(empty);
    QoxCSyncBufferQueue_close(full);
    for (QoxCThread *t : threads)
        QoxCThread_join(t);
    for (auto &c : consumers)
        EXPECT_EQ(c.status.load(), QOXC_STATUS_CLOSED);
    for (auto &p : producers) {
        EXPECT_EQ(p.status.load(), QOXC_STATUS_CLOSED);
        EXPECT_LT(p.spent, 5000000u); // woken, not timed out
    }
    QoxCSyncBufferQueue_free(&empty);
    QoxCSyncBufferQueue_free(&full);
}

TEST(Queue, FreeWakesAWaiterAndWaitsForIt)
{
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
    ASSERT_NE(q, nullptr);
    PopResult r{q, QOXC_WAIT_FOREVER};
    QoxCThread *t = QoxCThread_createDefault(popInThread, &r);
    ASSERT_NE(t, nullptr);
    QoxCThread_sleep(50);
    QoxCSyncBufferQueue_free(&q); // must not pull the queue from under the waiter
    EXPECT_EQ(q, nullptr);
    QoxCThread_join(t);
    // The waiter woken by free reports CLOSED, the same as after close.
    EXPECT_EQ(r.status.load(), QOXC_STATUS_CLOSED);
}

// ---- many producers, many consumers -------------------------------------------

constexpr uintptr_t kProducerShift = 24; // item = (producer + 1) << shift | sequence

// Shared by all threads of one run. producersLeft starts at the number of producers and drops as
// each one finishes all perProducer items. Consumers stop once it is zero and the queue is empty.
struct Stress {
    QoxCSyncBufferQueue *queue;
    int producers;
    uintptr_t perProducer;
    std::atomic<int> producersLeft;
};

struct ProducerArg {
    Stress *stress;
    uintptr_t id;
};

void produce(void *arg)
{
    auto *p = static_cast<ProducerArg *>(arg);
    for (uintptr_t seq = 1; seq <= p->stress->perProducer; ++seq) {
        // Producer 0's fifth item is 1 << 24 | 5 = 16777221. The producer number is offset by one
        // and seq starts at 1, so no item is null. perProducer must stay below 2^24 for seq to fit
        // in the low bits.
        void *it = item(((p->id + 1) << kProducerShift) | seq);
        QoxCStatus status;
        // Mix the forms: timed pushes retry, plain pushes wait.
        if (seq % 3 == 0) {
            // One-millisecond timed pushes return often on a full ring. On TIMEOUT the same item
            // is retried, so none is skipped.
            while ((status = QoxCSyncBufferQueue_pushTimeout(p->stress->queue, it, 1)) == QOXC_STATUS_TIMEOUT) {
            }
        } else {
            status = QoxCSyncBufferQueue_push(p->stress->queue, it);
        }
        // Any other failure, such as CLOSED, ends the producer without decrementing producersLeft.
        if (status != QOXC_STATUS_OK)
            return;
    }
    p->stress->producersLeft--;
}

struct ConsumerArg {
    Stress *stress;
    std::vector<uintptr_t> got; // in the order this consumer popped them
};

void consume(void *arg)
{
    auto *c = static_cast<ConsumerArg *>(arg);
    for (;;) {
        void *out = nullptr;
        // The 20 ms limit keeps the consumer checking whether the run is over. A timeout only ends
        // it once every producer has finished and the queue is empty.
        const QoxCStatus status = QoxCSyncBufferQueue_popTimeout(c->stress->queue, 20, &out);
        if (status == QOXC_STATUS_OK)
            c->got.push_back(number(out));
        else if (status == QOXC_STATUS_CLOSED)
            return;
        else if (c->stress->producersLeft.load() == 0 && QoxCSyncBufferQueue_isEmpty(c->stress->queue))
            return;
    }
}

void runStress(QoxCSyncBufferQueue *queue, int producers, int consumers, uintptr_t perProducer)
{
    Stress stress{queue, producers, perProducer, {producers}};
    std::vector<ProducerArg> pargs(producers);
    std::vector<ConsumerArg> cargs(consumers);
    std::vector<QoxCThread *> threads;
    // Consumers start before producers, so items can meet waiting consumers from the first push.
    for (int i = 0; i < consumers; ++i) {
        cargs[i].stress = &stress;
        threads.push_back(QoxCThread_createDefault(consume, &cargs[i]));
    }
    for (int i = 0; i < producers; ++i) {
        pargs[i] = ProducerArg{&stress, static_cast<uintptr_t>(i)};
        threads.push_back(QoxCThread_createDefault(produce, &pargs[i]));
    }
    for (QoxCThread *t : threads)
        ASSERT_NE(t, nullptr);
    for (QoxCThread *t : threads)
        QoxCThread_join(t);

    // Every item exactly once; per producer, each consumer sees increasing
    // sequence numbers (a consumer's pops are ordered, and so is the queue).
    std::vector<std::vector<int>> seen(producers, std::vector<int>(perProducer + 1, 0));
    // seen has perProducer + 1 slots per producer, so sequence numbers 1 to perProducer index it
    // directly; slot 0 stays unused.
    size_t total = 0;
    for (const ConsumerArg &c : cargs) {
        std::vector<uintptr_t> last(producers, 0);
        for (uintptr_t v : c.got) {
            // Decoding reverses the producer encoding: 16777221 >> 24 is 1, minus 1 gives producer
            // 0, and the low 24 bits give sequence 5.
            const uintptr_t producer = (v >> kProducerShift) - 1;
            const uintptr_t seq = v & ((uintptr_t(1) << kProducerShift) - 1);
            ASSERT_LT(producer, static_cast<uintptr_t>(producers));
            ASSERT_GE(seq, 1u);
            ASSERT_LE(seq, perProducer);
            seen[producer][seq]++;
            // Order is checked only inside one consumer's list. One producer's items may be split
            // among consumers in any way.
            EXPECT_GT(seq, last[producer]) << "producer " << producer << " out of order";
            last[producer] = seq;
            ++total;
        }
    }
    EXPECT_EQ(total, static_cast<size_t>(producers) * perProducer);
    // Each sequence number of each producer must be counted exactly once: zero means the item was
    // lost, two means it was delivered twice.
    for (int p = 0; p < producers; ++p)
        for (uintptr_t s = 1; s <= perProducer; ++s)
            ASSERT_EQ(seen[p][s], 1) << "producer " << p << " item " << s;
}

TEST(QueueStress, ManyProducersManyConsumers)
{
    struct Case {
        const char *name;
        bool bounded;
        uint32_t capacity;
        int producers, consumers;
    };
    // The unbounded case ignores capacity. A ring of one slot holds at most one item, so producers
    // depend on consumers for every further push.
    const Case cases[] = {
        {"unbounded 4x3", false, 0, 4, 3},
        {"ring of 1, 3x3", true, 1, 3, 3},
        {"ring of 16, 4x2", true, 16, 4, 2},
        {"ring of 64, 1x4", true, 64, 1, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QoxCSyncBufferQueue *q = c.bounded ? QoxCSyncBufferQueue_newBounded(c.capacity, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr)
                                           : QoxCSyncBufferQueue_new();
        ASSERT_NE(q, nullptr);
        runStress(q, c.producers, c.consumers, 5000);
        // Every item was popped, so the queue ends empty.
        EXPECT_EQ(QoxCSyncBufferQueue_size(q), 0u);
        QoxCSyncBufferQueue_free(&q);
    }
}

// A single consumer sees one global FIFO of each producer's items, and
// nothing is lost when a ring also drops: the dropped plus the popped are
// every item.
TEST(QueueStress, DropOldestAccountsForEveryItem)
{
    struct Counting {
        std::atomic<long> released{0};
    } counting;
    // A lambda without captures converts to the plain function pointer that newBounded expects. It
    // only counts releases.
    auto countRelease = [](void *, void *user) { static_cast<Counting *>(user)->released++; };
    // With capacity 8 and DROP_OLDEST, producers can run ahead of the consumer. Every dropped item
    // is counted rather than lost.
    QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_newBounded(8, QOXC_QUEUE_POLICY_DROP_OLDEST, countRelease, &counting);
    ASSERT_NE(q, nullptr);
    Stress stress{q, 2, 20000, {2}};
    ProducerArg pargs[2] = {{&stress, 0}, {&stress, 1}};
    ConsumerArg carg{&stress, {}};
    QoxCThread *threads[3] = {QoxCThread_createDefault(consume, &carg), QoxCThread_createDefault(produce, &pargs[0]),
                              QoxCThread_createDefault(produce, &pargs[1])};
    for (QoxCThread *t : threads)
        ASSERT_NE(t, nullptr);
    for (QoxCThread *t : threads)
        QoxCThread_join(t);
    const long left = QoxCSyncBufferQueue_size(q);
    QoxCSyncBufferQueue_free(&q);
    // Popped plus released must equal the 40000 items pushed, with nothing left after the consumer
    // exits.
    EXPECT_EQ(static_cast<long>(carg.got.size()) + counting.released.load(), 2 * 20000L);
    EXPECT_EQ(left, 0);
    uintptr_t last[2] = {0, 0};
    for (uintptr_t v : carg.got) {
        const uintptr_t producer = (v >> kProducerShift) - 1;
        const uintptr_t seq = v & ((uintptr_t(1) << kProducerShift) - 1);
        ASSERT_LT(producer, 2u);
        // With one consumer, the per-producer order holds across the whole list. Each producer's
        // sequence numbers must rise even where items were dropped in between.
        ASSERT_GT(seq, last[producer]);
        last[producer] = seq;
    }
}

} // namespace

/* Tests of the reference-counted header. */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/qoxc_refcounted.h"

namespace {

// Counted puts the QoxCRefCounted header first, so the object's address is also the header's
// address, and the tests pass &thing straight to the QoxCRefCounted_ calls.
struct Counted {
    QoxCRefCounted ref;
    int payload;
};

// g_destroyed and g_destroyed_object are shared by all tests, so each test that checks them resets
// g_destroyed first.
int g_destroyed = 0;
void *g_destroyed_object = nullptr;

// Destroy callback that records how many times destroy ran and which object it got.
void count_destroy(void *object)
{
    ++g_destroyed;
    g_destroyed_object = object;
}

TEST(RefCounted, LifeCycleCallsDestroyOnceWhenTheLastReferenceGoes)
{
    g_destroyed = 0;
    Counted thing = {};
    // init starts the count at 1, which stands for the caller's own reference.
    QoxCRefCounted_init(&thing, count_destroy);
    EXPECT_EQ(QoxCRefCounted_count(&thing), 1);
    EXPECT_EQ(QoxCRefCounted_retain(&thing), &thing);
    EXPECT_EQ(QoxCRefCounted_count(&thing), 2);
    QoxCRefCounted_release(&thing);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(QoxCRefCounted_count(&thing), 1);
    // This release takes the count from 1 to 0 and runs destroy with the object pointer; the stack
    // object stays readable, so the count can still be read as 0.
    QoxCRefCounted_release(&thing);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(g_destroyed_object, &thing);
    EXPECT_EQ(QoxCRefCounted_count(&thing), 0);
}

TEST(RefCounted, NullObjectsAndMissingDestroyAreHarmless)
{
    // Null objects report a count of 0, retain returns null, and release and init return without
    // any visible effect.
    EXPECT_EQ(QoxCRefCounted_count(nullptr), 0);
    EXPECT_EQ(QoxCRefCounted_retain(nullptr), nullptr);
    QoxCRefCounted_release(nullptr);
    QoxCRefCounted_init(nullptr, count_destroy);

    Counted thing = {};
    // With no destroy callback, the last release still drops the count to 0 and calls nothing.
    QoxCRefCounted_init(&thing, nullptr);
    QoxCRefCounted_release(&thing); /* last reference, nothing to call */
    EXPECT_EQ(QoxCRefCounted_count(&thing), 0);
}

TEST(RefCounted, ConcurrentRetainReleaseKeepsTheCountExact)
{
    g_destroyed = 0;
    // The object is on the heap because the destroy callback deletes it.
    Counted *thing = new Counted{};
    QoxCRefCounted_init(thing, [](void *object) {
        ++g_destroyed;
        delete static_cast<Counted *>(object);
    });
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    // Each round adds two references and then removes two, so the initial reference keeps the
    // count at 1 or more; a lost update would leave a final count other than 1 or run destroy too
    // early.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([thing] {
            for (int i = 0; i < kRounds; ++i) {
                QoxCRefCounted_retain(thing);
                QoxCRefCounted_retain(thing);
                QoxCRefCounted_release(thing);
                QoxCRefCounted_release(thing);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(QoxCRefCounted_count(thing), 1);
    EXPECT_EQ(g_destroyed, 0);
    // This release drops the count from 1 to 0 and the callback deletes the object, so thing must
    // not be used after it.
    QoxCRefCounted_release(thing);
    EXPECT_EQ(g_destroyed, 1);
}

} // namespace

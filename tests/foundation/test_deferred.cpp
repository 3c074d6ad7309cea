/* Tests of the deferred-call list. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/diag_capture.h"
#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"

namespace {

// Holds the `user` strings of the callbacks in the order the deferred list ran them; SetUp empties
// it so each test sees only its own calls.
std::vector<std::string> g_calls;

void note_call(void *user)
{
    // `user` is read as a C string. The tests pass writable char arrays, and their addresses are
    // also what QoxCDeferred_remove matches on.
    g_calls.push_back(static_cast<const char *>(user));
}

class DeferredTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        // The deferred list is process-wide, so it is emptied before and after every test;
        // otherwise entries left by one test could run in another.
        QoxCDeferred_clear();
    }
    void TearDown() override
    {
        QoxCDeferred_clear();
        // Undoes any allocation-failure injection a test set up, so later allocations succeed
        // again.
        QoxCMem_failAfter(0);
    }
    // While the fixture lives, messages and failed assertions go into this capture, and assertions
    // answer continue.
    DiagCapture diag;
};

TEST_F(DeferredTest, RunsOnlyWhatIsDueAndEachEntryOnce)
{
    char soon[] = "soon", later[] = "later", also_soon[] = "also soon";
    uint64_t now = QoxCDeferred_nowMs();
    // A delay of 0 makes the entry due at once. The 60000 ms entry between the two zero-delay ones
    // must survive the first pass.
    ASSERT_EQ(QoxCDeferred_add(note_call, soon, 0), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCDeferred_add(note_call, later, 60000), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCDeferred_add(note_call, also_soon, 0), QOXC_STATUS_OK);

    uint64_t wait = 0;
    // nextDueIn returns true while any entry is queued. The wait is 0 here because two entries are
    // already due at now + 1000.
    ASSERT_TRUE(QoxCDeferred_nextDueIn(now + 1000, &wait));
    EXPECT_EQ(wait, 0u);

    // Both zero-delay entries are due at now + 1000; the 60000 ms one is not, so the pass reports
    // 2.
    EXPECT_EQ(QoxCDeferred_runDue(now + 1000), 2u);
    /* New entries sit at the front, so the newer one runs first. */
    EXPECT_EQ(g_calls, (std::vector<std::string>{"also soon", "soon"}));
    EXPECT_EQ(QoxCDeferred_count(), 1u);
    ASSERT_TRUE(QoxCDeferred_nextDueIn(now + 1000, &wait));
    // The remaining entry falls due near now + 60000, so seen from now + 1000 the wait is about
    // 59000. The range allows for milliseconds passing between nowMs and add.
    EXPECT_GE(wait, 58000u);
    EXPECT_LE(wait, 60000u);

    EXPECT_EQ(QoxCDeferred_runDue(now + 1000), 0u);
    EXPECT_EQ(QoxCDeferred_runDue(now + 61000), 1u);
    EXPECT_EQ(g_calls.back(), "later");
    // With the list empty, nextDueIn returns false whatever time it is given.
    EXPECT_FALSE(QoxCDeferred_nextDueIn(now, &wait));
}

TEST_F(DeferredTest, RemoveTakesTheFirstMatchingEntryOnly)
{
    char a[] = "a", b[] = "b";
    QoxCDeferred_add(note_call, a, 0);
    QoxCDeferred_add(note_call, b, 0);
    QoxCDeferred_add(note_call, a, 0);
    // Matching uses callback and user together, and each call takes a single entry. The two `a`
    // entries therefore need two removes, and a third remove finds nothing.
    EXPECT_TRUE(QoxCDeferred_remove(note_call, a));
    EXPECT_EQ(QoxCDeferred_count(), 2u);
    EXPECT_TRUE(QoxCDeferred_remove(note_call, a));
    EXPECT_FALSE(QoxCDeferred_remove(note_call, a));
    // Only `b` is left, so one pass runs exactly one callback.
    EXPECT_EQ(QoxCDeferred_runDue(QoxCDeferred_nowMs()), 1u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"b"});
}

/* A callback that queues itself again and removes another entry. */
char g_victim[] = "victim";
void requeue_and_remove(void *user)
{
    // It removes the note_call/g_victim entry and then queues itself again with delay 0, changing
    // the list twice during one pass.
    g_calls.push_back("requeue");
    QoxCDeferred_remove(note_call, g_victim);
    QoxCDeferred_add(requeue_and_remove, user, 0);
}

TEST_F(DeferredTest, CallbacksMayChangeTheListWhileItRuns)
{
    QoxCDeferred_add(note_call, g_victim, 0);
    // This entry is added last, so it sits ahead of the victim and runs first, removing the victim
    // before its turn comes.
    QoxCDeferred_add(requeue_and_remove, nullptr, 0);
    /* A second ahead, so that the re-queued entry is due by then too. */
    uint64_t now = QoxCDeferred_nowMs() + 1000;
    /* The re-queued entry waits for the next pass even though it is due. */
    EXPECT_EQ(QoxCDeferred_runDue(now), 1u);
    // The victim never ran because the callback ahead of it had removed it.
    EXPECT_EQ(g_calls, std::vector<std::string>{"requeue"});
    EXPECT_EQ(QoxCDeferred_count(), 1u);
    // The second pass runs the re-queued entry, which queues yet another copy, so the count stays
    // at 1.
    EXPECT_EQ(QoxCDeferred_runDue(now), 1u);
    EXPECT_EQ(QoxCDeferred_count(), 1u);
}

TEST_F(DeferredTest, RefusesAMissingCallbackAndReportsOutOfMemory)
{
    // A null callback is refused whatever the user pointer.
    EXPECT_EQ(QoxCDeferred_add(nullptr, nullptr, 0), QOXC_STATUS_INVALID_ARGUMENT);
    // Makes the first allocation fail, so add reports NO_MEMORY and the list stays empty.
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCDeferred_add(note_call, nullptr, 0), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    EXPECT_EQ(QoxCDeferred_count(), 0u);
}

} // namespace

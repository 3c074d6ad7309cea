// Tests of the allocator front, the scratch pool, the argument-check hook
// and assertions.
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

// ---- Allocation front ------------------------------------------------------

TEST(Mem, ZeroSizeSentinelRules)
{
    void *zero = QoxCMem_alloc(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(QoxCMem_alloc(0), zero); // shared
    // A calloc with either factor zero counts as a zero-size request, so 0 x 8 and 8 x 0 both
    // answer the shared sentinel.
    EXPECT_EQ(QoxCMem_calloc(0, 8), zero);
    EXPECT_EQ(QoxCMem_calloc(8, 0), zero);
    // Freeing the sentinel leaves it in place, as the final alloc(0) below shows by answering the
    // same pointer.
    QoxCMem_free(zero); // ignored
    QoxCMem_free(nullptr);

    // Passing the sentinel to realloc acts like passing null: a real 16-byte block comes back, and
    // the memset shows that all 16 bytes can be written.
    char *fresh = static_cast<char *>(QoxCMem_realloc(zero, 16)); // allocates afresh
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(static_cast<void *>(fresh), zero);
    memset(fresh, 'a', 16);
    // After this call fresh is released and must not be touched again.
    EXPECT_EQ(QoxCMem_realloc(fresh, 0), zero); // frees, answers the sentinel

    // realloc of null with size 0 is a zero-size allocation, so it also yields the sentinel
    // instead of a heap block.
    void *from_null = QoxCMem_realloc(nullptr, 0);
    EXPECT_EQ(from_null, zero);
    EXPECT_EQ(QoxCMem_alloc(0), zero); // still usable after all that
}

// calloc of 100 x 3 must zero all 300 bytes. A product that overflows size_t must answer null
// instead of wrapping: (SIZE_MAX / 2) x 3 is greater than SIZE_MAX and would wrap to about
// SIZE_MAX / 2 if unchecked.
TEST(Mem, CallocStrdupAndOverflow)
{
    unsigned char *block = static_cast<unsigned char *>(QoxCMem_calloc(100, 3));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(block[i], 0);
    QoxCMem_free(block);
    EXPECT_EQ(QoxCMem_calloc(SIZE_MAX / 2, 3), nullptr);

    char *copy = QoxCMem_strdup("copy me");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "copy me");
    QoxCMem_free(copy);
    // strdup of null answers null. An empty string still gets its own copy, which holds only the
    // terminator.
    EXPECT_EQ(QoxCMem_strdup(nullptr), nullptr);
    char *empty = QoxCMem_strdup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    QoxCMem_free(empty);
}

// What the free observer saw of the block it was shown, and how often.
std::string g_seen_at_free;
// Counts observer calls, so the test can show that each free path reports its block exactly once.
int g_frees_seen = 0;
// Free observer. It copies the first 8 bytes of the block it is shown. It is only registered
// around frees of 8-byte blocks, so this read stays inside the block.
void lookAtFreedBlock(const void *block)
{
    g_seen_at_free.assign(static_cast<const char *>(block), 8);
    g_frees_seen++;
}

// A plain free shows the observer the block as written ("password"). freeSecret must zero all 8
// bytes before the block is released, so the observer sees eight NUL bytes.
TEST(Mem, FreeSecretWipesTheBlockBeforeItGoesBack)
{
    struct Case {
        bool secret;
        std::string seen;
    } cases[] = {{false, "password"}, {true, std::string(8, '\0')}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secret);
        char *block = static_cast<char *>(QoxCMem_alloc(8));
        ASSERT_NE(block, nullptr);
        memcpy(block, "password", 8);
        g_frees_seen = 0;
        // The observer is installed only around this one free and cleared right after, so frees
        // elsewhere never touch the globals.
        QoxCMem_setFreeObserver(lookAtFreedBlock);
        if (c.secret)
            QoxCMem_freeSecret(block, 8);
        else
            QoxCMem_free(block);
        QoxCMem_setFreeObserver(nullptr);
        EXPECT_EQ(g_frees_seen, 1);
        EXPECT_EQ(g_seen_at_free, c.seen);
    }
}

// failAfter(k) fails the k-th allocation from now and no other. With k = 3 the alloc and the
// strdup succeed, the calloc (the third) fails, and the fourth alloc succeeds again. strdup counts
// as a single allocation.
TEST(Mem, FailAfterFailsExactlyTheKthAllocation)
{
    QoxCMem_failAfter(3);
    void *first = QoxCMem_alloc(8);
    char *second = QoxCMem_strdup("two");
    void *third = QoxCMem_calloc(2, 2);
    void *fourth = QoxCMem_alloc(8);
    QoxCMem_failAfter(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    QoxCMem_free(first);
    QoxCMem_free(second);
    QoxCMem_free(fourth);

    // A failed reallocation leaves the old block as it was.
    char *block = static_cast<char *>(QoxCMem_alloc(4));
    // Four bytes copy "abc" together with its terminator, so the STREQ below reads a whole string.
    memcpy(block, "abc", 4);
    // The very next allocation is the realloc growth to 4096. It fails, so realloc must answer
    // null and keep the old block and its contents.
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCMem_realloc(block, 4096), nullptr);
    EXPECT_STREQ(block, "abc");
    QoxCMem_free(block);

    QoxCMem_failAfter(1); // zero-size requests allocate nothing and cannot fail
    // alloc(0) answers the sentinel without counting as an allocation. The armed failure is
    // therefore still pending and hits the alloc(1) below.
    EXPECT_NE(QoxCMem_alloc(0), nullptr);
    EXPECT_EQ(QoxCMem_alloc(1), nullptr);
}

// ---- Scratch pool (the only test in this program that uses it, so the
// pool starts empty here) ---------------------------------------------------

TEST(Scratch, ChoosesExactThenSmallestLargerThenRegrowsFirstFree)
{
    // A zero-size request answers null from the pool, unlike alloc(0) with its sentinel.
    EXPECT_EQ(QoxCMem_scratchGet(0), nullptr);

    // Slots fill in request order: a (100), b (300), c (200). All three are held at once, so each
    // gets its own buffer.
    void *a = QoxCMem_scratchGet(100);
    void *b = QoxCMem_scratchGet(300);
    void *c = QoxCMem_scratchGet(200);
    ASSERT_TRUE(a && b && c);
    // Writing all 300 bytes shows that the buffer holds at least the size asked for.
    memset(b, 1, 300);
    QoxCMem_scratchRelease(a);
    QoxCMem_scratchRelease(b);
    QoxCMem_scratchRelease(c);

    EXPECT_EQ(QoxCMem_scratchGet(200), c); // exact size
    EXPECT_EQ(QoxCMem_scratchGet(150), b); // smallest larger: 300, not 100
    EXPECT_EQ(QoxCMem_scratchGet(100), a); // exact again
    QoxCMem_scratchRelease(c);
    QoxCMem_scratchRelease(b);
    QoxCMem_scratchRelease(a);

    // Nothing large enough: the first free slot (a's) is regrown to 1000.
    void *grown = QoxCMem_scratchGet(1000);
    ASSERT_NE(grown, nullptr);
    // Writing 1000 bytes shows that the regrown buffer really has the new size.
    memset(grown, 2, 1000);
    // a's old address is not compared, because regrowing the slot may move its buffer.
    EXPECT_NE(grown, b);
    EXPECT_NE(grown, c);
    // Traced: after grown takes a's slot, the free slots are b (300) and c (200). 100 has no exact
    // match, and the smallest larger size is c's 200.
    EXPECT_EQ(QoxCMem_scratchGet(100), c); // 100 is gone: the smallest larger is 200
    QoxCMem_scratchRelease(c);
    QoxCMem_scratchRelease(grown);
    // 1000 exactly matches the regrown slot, which shows the slot recorded 1000 and not its old
    // 100.
    EXPECT_EQ(QoxCMem_scratchGet(1000), grown); // the regrown slot kept its size
    QoxCMem_scratchRelease(grown);
}

// The pool tracks 16 slots. Sixteen held requests get 16 distinct buffers, and the seventeenth
// gets a block that is not one of them.
TEST(Scratch, SeventeenthBufferIsUntrackedAndReleaseFreesForeignBlocks)
{
    std::vector<void *> held;
    for (int i = 0; i < 16; i++) {
        held.push_back(QoxCMem_scratchGet(64));
        ASSERT_NE(held.back(), nullptr);
    }
    std::set<void *> distinct(held.begin(), held.end());
    EXPECT_EQ(distinct.size(), 16u);
    // With every slot busy, the pool still answers a usable block instead of null.
    void *extra = QoxCMem_scratchGet(64);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(distinct.count(extra), 0u);
    memset(extra, 3, 64);
    QoxCMem_scratchRelease(extra); // freed (a sanitizer run would see a leak or double free)
    for (void *block : held)
        QoxCMem_scratchRelease(block);
    QoxCMem_scratchRelease(QoxCMem_alloc(10)); // not a pool buffer: freed
    QoxCMem_scratchRelease(nullptr);

    // The foreign releases above leave the slot table alone, so a 64-byte request reuses one of
    // the 16 original buffers.
    void *again = QoxCMem_scratchGet(64); // the pool still hands out its own
    EXPECT_EQ(distinct.count(again), 1u);
    QoxCMem_scratchRelease(again);
}

// Four threads each make 2000 rounds of get, fill, check and release. If two threads ever held the
// same buffer at once, one would see the other's fill byte.
TEST(Scratch, ThreadsNeverShareABuffer)
{
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, &clashes] {
            for (int i = 0; i < 2000; i++) {
                // Sizes cycle through 16..79 and differ per thread. For example, thread 1 at i = 3
                // asks for 16 + (21 + 13) % 64 = 50 bytes.
                size_t size = 16 + static_cast<size_t>((i * 7 + t * 13) % 64);
                unsigned char *block = static_cast<unsigned char *>(QoxCMem_scratchGet(size));
                memset(block, t + 1, size);
                // Yielding between fill and check widens the window in which another thread could
                // write into a shared buffer.
                std::this_thread::yield();
                for (size_t k = 0; k < size; k++)
                    if (block[k] != t + 1) {
                        clashes++;
                        break;
                    }
                QoxCMem_scratchRelease(block);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
}

// ---- Argument checks ----------------------------------------------------------

// One report of the argument-check hook.
struct Report {
    // Holds the values of the last hook call. count tallies every call, so the test can tell a new
    // report from a stale one.
    std::string condition, component, function;
    int line = 0;
    int count = 0;
};

// Check hook. It copies its arguments into the Report passed as user data. The condition arrives
// as the source text of the checked expression.
void recordCheck(const char *condition, const char *component, int line, const char *function, void *user)
{
    Report *report = static_cast<Report *>(user);
    report->condition = condition;
    report->component = component;
    report->function = function;
    report->line = line;
    report->count++;
}

// A failed check makes this return QOXC_STATUS_INVALID_ARGUMENT before reaching the OK line, and
// the report carries this function's name.
QoxCStatus needsText(const char *text)
{
    QOXC_CHECK_ARG(text != NULL);
    return QOXC_STATUS_OK;
}

TEST(Check, FailedCheckReportsToTheHookAndReturnsInvalidArgument)
{
    EXPECT_EQ(needsText(nullptr), QOXC_STATUS_INVALID_ARGUMENT); // no hook: just the status
    Report report;
    QoxCCheck_setHook(recordCheck, &report);
    // A passing check must not call the hook, so count stays at 0.
    EXPECT_EQ(needsText("fine"), QOXC_STATUS_OK);
    EXPECT_EQ(report.count, 0);
    EXPECT_EQ(needsText(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.condition, "text != NULL");
    // Even for a check in test code, the reported component is "QOXCCORE_LIB".
    EXPECT_EQ(report.component, "QOXCCORE_LIB");
    EXPECT_EQ(report.function, "needsText");
    EXPECT_GT(report.line, 0);

    int mode = 0;
    // A library function checks its out pointer the same way. A null out_mode fails, and the
    // report names that library function.
    EXPECT_EQ(QoxCConsole_parseColorMode("auto", nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(report.function, "QoxCConsole_parseColorMode");
    EXPECT_EQ(report.condition, "out_mode != NULL");
    EXPECT_EQ(QoxCConsole_parseColorMode("auto", &mode), QOXC_STATUS_OK);
    // The successful parse adds no report, so the total stays at the two failures.
    EXPECT_EQ(report.count, 2);
    QoxCCheck_setHook(nullptr, nullptr);
}

// ---- Assertions --------------------------------------------------------------

// What an assertion handler was told, and what it answers.
struct Handled {
    // answer is what the handler returns to the assertion code. The other fields record the last
    // call.
    int answer;
    int calls = 0;
    std::string condition, path, function, message;
    int line = 0;
};

int handle(const char *condition, const char *path, int line, const char *function, const char *message,
           void *user)
{
    Handled *h = static_cast<Handled *>(user);
    h->calls++;
    h->condition = condition;
    h->path = path;
    h->line = line;
    h->function = function;
    h->message = message ? message : "<none>";
    return h->answer;
}

// Message hook. It appends each (level, text) pair to the vector passed as user data.
void hearMessage(void *user, int level, const char *text)
{
    auto *heard = static_cast<std::vector<std::pair<int, std::string>> *>(user);
    heard->push_back({level, text});
}

TEST(Assert, ContinueAnswerReturnsAfterPrintingAtErrorLevel)
{
    std::vector<std::pair<int, std::string>> heard;
    // Both hooks are installed, so every failed assertion yields a printed line and a handler
    // call.
    QoxCMessage_setHook(hearMessage, &heard);
    Handled h;
    h.answer = QOXC_ASSERT_CONTINUE;
    QoxCAssert_setHandler(handle, &h);

    int reached = 0;
    int n = -1;
    // n is -1, so the assertion fails. With the CONTINUE answer control comes back here, and
    // reached counts it.
    QOXC_ASSERT(n >= 0);
    reached++;
    // Calling fail directly with fixed arguments lets the whole printed line be compared exactly.
    QoxCAssert_fail("p->count > 0", "src/list.c", 42, "QoxCList_get", "Out of memory");
    reached++;

    // The hooks are cleared before any ASSERT can return early, so a failing check never leaves a
    // hook pointing at these locals.
    QoxCAssert_setHandler(nullptr, nullptr);
    QoxCMessage_setHook(nullptr, nullptr);
    EXPECT_EQ(reached, 2);
    ASSERT_EQ(h.calls, 2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, QOXC_MSG_ERROR);
    // rfind at position 0 is a prefix test. The path and line vary, so only the start is matched.
    EXPECT_EQ(heard[0].second.rfind("Assertion 'n >= 0' failed at ", 0), 0u) << heard[0].second;
    // QOXC_ASSERT reports the enclosing function, which gtest names TestBody.
    EXPECT_NE(heard[0].second.find(", function TestBody()"), std::string::npos) << heard[0].second;
    // The format is condition, then path:line, then function(), then the message in parentheses.
    EXPECT_EQ(heard[1].second, "Assertion 'p->count > 0' failed at src/list.c:42, function QoxCList_get() (Out of memory)");
    EXPECT_EQ(h.condition, "p->count > 0");
    EXPECT_EQ(h.path, "src/list.c");
    EXPECT_EQ(h.line, 42);
    EXPECT_EQ(h.function, "QoxCList_get");
    EXPECT_EQ(h.message, "Out of memory");
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Runs in the death-test child. It installs the handler with the given answer (a negative answer
// installs none), then fails an assertion. If the assertion returns, the child exits with status
// 0, which EXPECT_DEATH counts as not dying.
void failWithAnswer(int answer)
{
    // Static, so the handler's user pointer stays valid for as long as the child process runs.
    static Handled h;
    h.answer = answer;
    if (answer >= 0)
        QoxCAssert_setHandler(handle, &h);
    QoxCAssert_fail("x == 1", "here.c", 7, "caller", nullptr);
    // Reached only if the assertion returned: make that visible.
    fprintf(stderr, "returned to the caller\n");
    exit(0);
}

TEST(AssertDeathTest, OtherAnswersAndNoHandlerEndTheProcess)
{
    // The threadsafe style runs the child as a fresh process instead of forking. This suits a test
    // binary that has already started threads, such as the scratch test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The colour mode is set in the parent so each child starts with it, and it is reset to 0
    // afterwards.
    QoxCConsole_setColorMode(2);
    // The empty pattern accepts any stderr output, so only the process ending matters. CONTINUE is
    // covered above; all four cases here must end the process.
    EXPECT_DEATH(failWithAnswer(-1), "");             // no handler
    EXPECT_DEATH(failWithAnswer(QOXC_ASSERT_ABORT), "");
    EXPECT_DEATH(failWithAnswer(0), "");
    EXPECT_DEATH(failWithAnswer(7), "");
    QoxCConsole_setColorMode(0);
}
#endif

} // namespace

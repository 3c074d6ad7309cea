/* The main loop: calls posted from other threads run on the GUI thread in
 * their posting order; wake and quit work from any thread. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/display/qox_loop.h"
#include "gui/display/qox_timer.h"
#include "headless_display.h"

namespace {

class Loop : public ::testing::Test {
protected:
    void SetUp() override { headless::start(); }
    void TearDown() override
    {
        qox_loop_cleanup();
        headless::stop();
    }
};

/* One posted call: who posted it and its number in that thread's series. */
struct Call {
    int producer; /* posting thread */
    int seq;      /* 0, 1, 2, ... per producer */
};

struct Sink {
    std::thread::id gui;          /* the GUI thread */
    std::vector<Call> ran;        /* touched on the GUI thread only */
    int wrong_thread = 0;         /* calls that ran elsewhere */
};
Sink g_sink;

void run_call(void *user)
{
    auto *c = static_cast<Call *>(user);
    if (std::this_thread::get_id() != g_sink.gui)
        g_sink.wrong_thread++;
    g_sink.ran.push_back(*c);
    delete c;
}

TEST_F(Loop, CallsFromOtherThreadsRunOnTheGuiThreadInOrder)
{
    constexpr int kProducers = 4;
    constexpr int kCalls = 500;
    g_sink = Sink{};
    g_sink.gui = std::this_thread::get_id();
    std::atomic<int> refused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++) {
        producers.emplace_back([p, &refused] {
            for (int i = 0; i < kCalls; i++) {
                auto *c = new Call{p, i};
                if (!qox_async_call(run_call, c)) {
                    delete c;
                    refused++;
                }
            }
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((int)g_sink.ran.size() < kProducers * kCalls && std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(qox_loop_step(50));
    for (std::thread &t : producers)
        t.join();
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ((int)g_sink.ran.size(), kProducers * kCalls);
    EXPECT_EQ(g_sink.wrong_thread, 0);
    std::vector<int> next(kProducers, 0);
    for (const Call &c : g_sink.ran) {
        EXPECT_EQ(c.seq, next[c.producer]);
        next[c.producer] = c.seq + 1;
    }
}

TEST_F(Loop, WakeFromAnotherThreadEndsALongWait)
{
    qox_loop_step(0); /* starts the clock */
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qox_loop_wake();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(qox_loop_step(60000)); /* no timer is due: only the wake ends it */
    auto waited = std::chrono::steady_clock::now() - t0;
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(5));
}

int g_posted_runs;
void posted(void *)
{
    g_posted_runs++;
}

TEST_F(Loop, QuitFromAnotherThreadEndsRunWithItsCode)
{
    g_posted_runs = 0;
    std::thread quitter([] {
        for (int i = 0; i < 10; i++)
            qox_async_call(posted, nullptr);
        qox_async_call([](void *) { qox_loop_quit(7); }, nullptr);
    });
    EXPECT_EQ(qox_loop_run(), 7);
    quitter.join();
    EXPECT_TRUE(qox_loop_is_quitting());
    EXPECT_EQ(g_posted_runs, 10);
    EXPECT_FALSE(qox_loop_step(0));

    /* Cleanup resets the quit state and drops what is still queued. */
    qox_async_call(posted, nullptr);
    qox_loop_cleanup();
    EXPECT_FALSE(qox_loop_is_quitting());
    EXPECT_TRUE(qox_loop_step(0));
    EXPECT_EQ(g_posted_runs, 10);
}

std::atomic<int> g_noop_runs{0};
void noop_call(void *)
{
    g_noop_runs++;
}

/* Workers keep posting and waking while the GUI ends and starts again: the
 * ending must not free what they are using (run under the thread and
 * address sanitizers), and each new session still runs its own calls. */
TEST_F(Loop, GuiEndsAndRestartsWhileOtherThreadsPost)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; w++) {
        workers.emplace_back([&stop] {
            while (!stop.load()) {
                qox_async_call(noop_call, nullptr);
                qox_loop_wake();
                std::this_thread::yield();
            }
        });
    }
    for (int cycle = 0; cycle < 30; cycle++) {
        SCOPED_TRACE(cycle);
        qox_loop_step(0);
        headless::stop();
        headless::start();
        g_posted_runs = 0;
        /* EXPECT only: the workers must be joined whatever happens. */
        EXPECT_TRUE(qox_async_call(posted, nullptr));
        /* The workers' calls come first; ours follows within a few steps. */
        for (int i = 0; i < 100 && g_posted_runs == 0; i++)
            EXPECT_TRUE(qox_loop_step(0));
        EXPECT_EQ(g_posted_runs, 1);
    }
    /* The workers' own calls reach the last session too (the cycles above
     * may all have been over before they first posted). */
    for (int i = 0; i < 2000 && g_noop_runs.load() == 0; i++) {
        qox_loop_step(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    for (std::thread &t : workers)
        t.join();
    EXPECT_GT(g_noop_runs.load(), 0);
}

void tick_timer(qox_timer *t)
{
    *static_cast<int *>(qox_timer_get_user_data(t)) += 1;
}

TEST_F(Loop, TheTickFollowsTheClockAndDrivesTimers)
{
    int runs = 0;
    qox_timer_create(tick_timer, 20, &runs);
    uint32_t start = qox_tick_get();
    auto t0 = std::chrono::steady_clock::now();
    qox_loop_step(0);
    while (runs < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
        qox_loop_step(100); /* sleeps until the timer is due */
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(runs, 3);
    uint32_t ticked = qox_tick_elaps(start);
    EXPECT_GE(ticked, 60u);
    EXPECT_LE(ticked, (uint32_t)wall.count() + 1);
}

} // namespace

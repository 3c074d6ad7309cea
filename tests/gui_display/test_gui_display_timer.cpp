/* Timers and the tick, animations and their paths, screen loading, and
 * deleting things from inside their own callbacks. The tick is advanced by
 * hand; the timer handler is called as the main loop would. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_anim.h"
#include "gui/display/qox_disp.h"
#include "headless_display.h"

namespace {

class Timers : public ::testing::Test {
protected:
    void SetUp() override { headless::start(); }
    void TearDown() override { headless::stop(); }

    // Advances the tick in `step`-sized increments and runs the handler after each one, as a main
    // loop would. Every timer therefore sees the tick in whole steps. The loop overshoots to the
    // next multiple of `step`: for example, ms 7 with step 5 advances 10 ms in all. A step of 0
    // never ends the loop, so callers pass a positive step.
    static void advance(uint32_t ms, uint32_t step = 5)
    {
        for (uint32_t done = 0; done < ms; done += step) {
            qox_tick_inc(step);
            qox_timer_handler();
        }
    }
};

// Records one callback run: the timer's name and the time it ran, relative to the test's start.
struct Fired {
    std::string name; /* which timer */
    uint32_t at;      /* ms after the test's start */
};
// Filled by record in the order the handler runs callbacks; each test that reads it clears it
// first.
std::vector<Fired> g_fired;
// The tick when the test started, so qox_tick_elaps gives each run's time relative to it.
uint32_t g_t0;

// The user data given to qox_timer_create is the timer's name string, so it is read back as a C
// string.
void record(qox_timer *t)
{
    g_fired.push_back({static_cast<const char *>(qox_timer_get_user_data(t)), qox_tick_elaps(g_t0)});
}

// A has period 10, B 25 and C 40. C is limited to two runs, so it fires at 40 and 80 only. At 40
// and 80, C comes before A because C was created later.
TEST_F(Timers, FireInOrderWithTheTickAndRepeatCountsEndThem)
{
    g_fired.clear();
    // Taken before creating the timers, so their periods and the recorded times share one origin.
    g_t0 = qox_tick_get();
    qox_timer *a = qox_timer_create(record, 10, (void *)"A");
    qox_timer_create(record, 25, (void *)"B");
    qox_timer *c = qox_timer_create(record, 40, (void *)"C");
    qox_timer_set_repeat_count(c, 2);
    ASSERT_NE(a, nullptr);
    // 20 handler calls, 5 ms apart; every period here is a multiple of 5, so each timer fires
    // exactly on its due time.
    advance(100);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const Fired &f : g_fired)
        got.push_back({f.name, f.at});
    /* Due timers run newest first within one pass. */
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"A", 10}, {"A", 20}, {"B", 25}, {"A", 30}, {"C", 40}, {"A", 40}, {"B", 50}, {"A", 50}, {"A", 60},
        {"A", 70}, {"B", 75}, {"C", 80}, {"A", 80}, {"A", 90}, {"B", 100}, {"A", 100}};
    EXPECT_EQ(got, want);
    /* C ran twice and is gone; A is next due in 10 ms. */
    for (qox_timer *t = qox_timer_get_next(nullptr); t; t = qox_timer_get_next(t))
        EXPECT_NE(t, c);
    // A last ran at 100, so it is due at 110, while B is due at 125. The handler's result is the
    // time until the nearest due timer: 10.
    EXPECT_EQ(qox_timer_handler(), 10u);
}

int g_runs;
void count_run(qox_timer *)
{
    g_runs++;
}

TEST_F(Timers, HandlerResultPauseReadyResetAndEnable)
{
    g_runs = 0;
    // QOX_NO_TIMER_READY is returned when no active timer exists at all.
    EXPECT_EQ(qox_timer_handler(), QOX_NO_TIMER_READY); /* only the paused animation timer exists */

    // Created at the current tick, so it is due 100 ms later.
    qox_timer *slow = qox_timer_create(count_run, 100, nullptr);
    qox_timer *paused = qox_timer_create(count_run, 5, nullptr);
    qox_timer_pause(paused);
    qox_tick_inc(30);
    // 30 ms have passed, so slow is 70 ms from due. The paused timer is already overdue but is
    // left out of the minimum.
    EXPECT_EQ(qox_timer_handler(), 70u); /* the paused one does not shorten it */
    EXPECT_EQ(g_runs, 0);

    // Marks slow to run at the next handler call. After it runs, its period restarts, so the
    // handler then reports a full 100.
    qox_timer_ready(slow);
    EXPECT_EQ(qox_timer_handler(), 100u);
    EXPECT_EQ(g_runs, 1);

    qox_tick_inc(40);
    // Restarts slow's period from now, so the earlier 40 ms no longer count. After another 90 ms
    // it is 10 ms from due, not already overdue.
    qox_timer_reset(slow);
    qox_tick_inc(90);
    EXPECT_EQ(qox_timer_handler(), 10u);
    EXPECT_EQ(g_runs, 1);

    qox_timer_resume(paused);
    // With period 0 the timer is due at every call, so the handler runs it and reports 0.
    qox_timer_set_period(paused, 0); /* always overdue */
    EXPECT_EQ(qox_timer_handler(), 0u);
    EXPECT_EQ(g_runs, 2);
    // Deleted so that it no longer forces the following handler results to 0.
    qox_timer_del(paused);

    // While timers are disabled, the handler runs nothing and returns 1, even though slow is 500
    // ms overdue.
    qox_timer_enable(false);
    qox_tick_inc(500);
    EXPECT_EQ(qox_timer_handler(), 1u);
    EXPECT_EQ(g_runs, 2);
    qox_timer_enable(true);
    // The first call after enabling runs the overdue slow.
    qox_timer_handler();
    EXPECT_EQ(g_runs, 3);

    qox_timer *once = qox_timer_create(count_run, 10, nullptr);
    // Runs once, 10 ms in, and then leaves the list. slow last ran at the handler call above and
    // is not due again within these 50 ms, so g_runs grows by one.
    qox_timer_set_repeat_count(once, 1);
    advance(50);
    EXPECT_EQ(g_runs, 4);
    for (qox_timer *t = qox_timer_get_next(nullptr); t; t = qox_timer_get_next(t))
        EXPECT_NE(t, once);
}

uint32_t g_nested_result;
void nested(qox_timer *)
{
    // Runs inside the outer handler call. The inner call runs nothing and returns 1.
    g_nested_result = qox_timer_handler();
}

TEST_F(Timers, NestedHandlerCallIsRefused)
{
    g_nested_result = 0;
    qox_timer *t = qox_timer_create(nested, 10, nullptr);
    // Made due at once, so the outer call runs it without moving the tick.
    qox_timer_ready(t);
    qox_timer_handler();
    EXPECT_EQ(g_nested_result, 1u);
}

/* A callback that deletes its own timer and one that would run later in
 * the same pass; a fresh timer made in a callback waits its period. */
struct Chain {
    qox_timer *victim = nullptr; /* deleted by the killer */
    int killer_runs = 0, victim_runs = 0, spawned_runs = 0, survivor_runs = 0;
};
Chain g_chain;

void victim_cb(qox_timer *)
{
    g_chain.victim_runs++;
}
void spawned_cb(qox_timer *)
{
    g_chain.spawned_runs++;
}
void survivor_cb(qox_timer *)
{
    g_chain.survivor_runs++;
}
// Deletes the victim before the victim's turn in this pass, starts a fresh timer and deletes its
// own timer, all from inside the running callback.
void killer_cb(qox_timer *self)
{
    g_chain.killer_runs++;
    qox_timer_del(g_chain.victim);
    qox_timer_create(spawned_cb, 10, nullptr);
    qox_timer_del(self);
}

TEST_F(Timers, CallbackDeletesItselfAndOthersAndCreatesTimers)
{
    g_chain = Chain{};
    qox_timer_create(survivor_cb, 10, nullptr);
    g_chain.victim = qox_timer_create(victim_cb, 10, nullptr);
    // All three have period 10 and are due at the same tick.
    qox_timer_create(killer_cb, 10, nullptr); /* newest: runs first */
    qox_tick_inc(10);
    qox_timer_handler();
    EXPECT_EQ(g_chain.killer_runs, 1);
    // The victim was due in this pass but had been deleted before its turn, so it never runs. The
    // survivor, also due, still runs.
    EXPECT_EQ(g_chain.victim_runs, 0);
    EXPECT_EQ(g_chain.survivor_runs, 1);
    // The spawned timer's period starts at its creation, so it is not due in the pass that created
    // it.
    EXPECT_EQ(g_chain.spawned_runs, 0);
    // 10 ms later the spawned timer is due. The killer deleted itself and does not run again.
    advance(10);
    EXPECT_EQ(g_chain.killer_runs, 1);
    EXPECT_EQ(g_chain.spawned_runs, 1);
    EXPECT_EQ(g_chain.survivor_runs, 2);
}

/* ---- Animations ---------------------------------------------------------------- */

struct Trace {
    // Every value the animation wrote, in order. The first entry shows whether the start value was
    // applied at once.
    std::vector<int32_t> values; /* every exec_cb value */
    int starts = 0, readies = 0; /* start_cb and ready_cb calls */
};
Trace g_trace;

void exec_record(void *, int32_t v)
{
    g_trace.values.push_back(v);
}
void start_record(qox_anim *)
{
    g_trace.starts++;
}
void ready_record(qox_anim *)
{
    g_trace.readies++;
}

// Builds an animation that reports every value, start and ready call into g_trace. The caller
// still has to start it.
qox_anim make_anim(qox_anim_path_cb_t path, int32_t from, int32_t to, uint32_t time)
{
    qox_anim a;
    qox_anim_init(&a);
    qox_anim_set_var(&a, &g_trace);
    qox_anim_set_exec_cb(&a, exec_record);
    qox_anim_set_start_cb(&a, start_record);
    qox_anim_set_ready_cb(&a, ready_record);
    qox_anim_set_values(&a, from, to);
    qox_anim_set_time(&a, time);
    qox_anim_set_path_cb(&a, path);
    return a;
}

TEST_F(Timers, EveryPathReachesItsEndValueWithItsShape)
{
    struct Case {
        const char *name;
        qox_anim_path_cb_t path;
    } cases[] = {
        {"linear", qox_anim_path_linear},     {"step", qox_anim_path_step},
        {"ease_in", qox_anim_path_ease_in},   {"ease_out", qox_anim_path_ease_out},
        {"ease_in_out", qox_anim_path_ease_in_out}, {"overshoot", qox_anim_path_overshoot},
        {"bounce", qox_anim_path_bounce},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_trace = Trace{};
        // 600 ms from 0 to 1000. The 900 ms advanced below leave room for the end and the ready
        // callback.
        qox_anim a = make_anim(c.path, 0, 1000, 600);
        ASSERT_NE(qox_anim_start(&a), nullptr);
        advance(900, 10);
        ASSERT_FALSE(g_trace.values.empty());
        EXPECT_EQ(g_trace.values.back(), 1000);
        EXPECT_EQ(g_trace.values.front(), 0); /* early apply */
        EXPECT_EQ(g_trace.starts, 1);
        EXPECT_EQ(g_trace.readies, 1);
        EXPECT_EQ(qox_anim_count_running(), 0);
        // Once no animation runs, the shared animation timer stays paused, so it costs the handler
        // nothing.
        EXPECT_TRUE(qox_anim_get_timer()->paused);

        /* The value at half time, and whether the way overshoots. */
        qox_anim probe = make_anim(c.path, 0, 1000, 1024);
        // With time 1024 and act_time 512 the path is asked for exactly half time. The path
        // callback is called directly, without starting the animation.
        probe.act_time = 512;
        int32_t half = c.path(&probe);
        // The largest value written during the real run; used for overshoot and bounce.
        int32_t max = *std::max_element(g_trace.values.begin(), g_trace.values.end());
        std::string shape = c.name;
        if (shape == "linear") {
            EXPECT_NEAR(half, 500, 1);
        } else if (shape == "step") {
            EXPECT_EQ(half, 0);
            // A step path holds the start value until the end and then jumps, so only 0 and 1000
            // are ever written.
            EXPECT_EQ(g_trace.values, (std::vector<int32_t>{0, 1000}));
        } else if (shape == "ease_in") {
            EXPECT_LT(half, 300);
        } else if (shape == "ease_out") {
            EXPECT_GT(half, 700);
        } else if (shape == "ease_in_out") {
            EXPECT_NEAR(half, 500, 30);
        } else if (shape == "overshoot") {
            EXPECT_GT(max, 1000);
        } else if (shape == "bounce") {
            /* Reaches the end early, falls back, and settles. */
            auto first_end = std::find(g_trace.values.begin(), g_trace.values.end(), 1000);
            // The value reaches 1000 before the last write, then dips below it and comes back.
            ASSERT_NE(first_end, g_trace.values.end() - 1);
            EXPECT_LT(*std::min_element(first_end, g_trace.values.end()), 1000);
            EXPECT_LE(max, 1000);
        }
    }
}

TEST_F(Timers, BezierAndMapHelpers)
{
    /* Evenly spaced control values make a straight line. */
    for (uint32_t t = 0; t <= 1024; t += 64)
        EXPECT_NEAR(qox_bezier3(t, 0, 341, 683, 1024), (int32_t)t, 2) << t;
    // At the ends the curve equals the first and last control values, whatever lies between.
    EXPECT_EQ(qox_bezier3(0, 7, 900, 950, 1024), 7);
    EXPECT_EQ(qox_bezier3(1024, 0, 900, 950, 1000), 1000);

    // The cases show clamping (-3 gives 0, 15 gives 100) and reversed ranges. With input 10..0,
    // the value 2 is 8 of the 10 steps from 10, so it maps to 80.
    struct MapCase {
        int32_t v, in_min, in_max, out_min, out_max, want;
    } maps[] = {
        {5, 0, 10, 0, 100, 50}, {-3, 0, 10, 0, 100, 0}, {15, 0, 10, 0, 100, 100},
        {5, 10, 0, 0, 100, 50}, {2, 10, 0, 0, 100, 80}, {5, 0, 10, 100, 0, 50},
    };
    for (const MapCase &m : maps)
        EXPECT_EQ(qox_map(m.v, m.in_min, m.in_max, m.out_min, m.out_max), m.want) << m.v << " " << m.in_min;

    // A distance of 50 at speed 100 gives 50 * 1000 / 100 = 500 ms. Swapping start and end gives
    // the same result.
    EXPECT_EQ(qox_anim_speed_to_time(100, 0, 50), 500u);
    EXPECT_EQ(qox_anim_speed_to_time(100, 50, 0), 500u);
    // 2 * 1000 = 2000 is less than 5000, so the division alone would give 0. The result is at
    // least 1.
    EXPECT_EQ(qox_anim_speed_to_time(5000, 0, 2), 1u); /* product smaller than the speed */
}

TEST_F(Timers, DelayedAnimationStartsOnlyAfterItsDelay)
{
    for (bool early : {false, true}) {
        SCOPED_TRACE(early);
        g_trace = Trace{};
        qox_anim a = make_anim(qox_anim_path_linear, 10, 20, 100);
        qox_anim_set_delay(&a, 100);
        // Early apply writes the start value at once, even during the delay. Without it, nothing
        // is written until the delay ends.
        qox_anim_set_early_apply(&a, early);
        qox_anim_start(&a);
        advance(90, 10);
        EXPECT_EQ(g_trace.starts, 0);
        EXPECT_EQ(g_trace.values, early ? std::vector<int32_t>{10} : std::vector<int32_t>{});
        // 150 ms in all is past the 100 ms delay. The first step after the delay lands up to tens
        // of ms into the run, hence a first value of 10 to 13.
        advance(60, 10);
        EXPECT_EQ(g_trace.starts, 1);
        ASSERT_FALSE(g_trace.values.empty());
        /* Late starters begin where the time already is, a little past the start. */
        EXPECT_GE(g_trace.values.front(), 10);
        EXPECT_LT(g_trace.values.front(), 14);
        advance(200, 10);
        EXPECT_EQ(g_trace.values.back(), 20);
        EXPECT_EQ(g_trace.readies, 1);
    }
}

TEST_F(Timers, PlaybackAndRepeatsRunTheWayBackAndForth)
{
    g_trace = Trace{};
    qox_anim a = make_anim(qox_anim_path_linear, 0, 90, 90);
    // 90 ms up and 90 ms back per run. With two repeats the values go up, down, up, down and
    // finish at the start value.
    qox_anim_set_playback_time(&a, 90);
    qox_anim_set_repeat_count(&a, 2);
    qox_anim_start(&a);
    advance(1000, 10);
    EXPECT_EQ(g_trace.readies, 1);
    /* Two round trips: up, down, up, down. */
    int turns = 0;
    // Counts sign changes between consecutive differences. Equal neighbouring values give a 0
    // difference and count as no turn.
    for (size_t i = 2; i < g_trace.values.size(); i++) {
        int32_t d1 = g_trace.values[i - 1] - g_trace.values[i - 2];
        int32_t d2 = g_trace.values[i] - g_trace.values[i - 1];
        turns += (d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0);
    }
    EXPECT_EQ(turns, 3);
    EXPECT_EQ(g_trace.values.back(), 0);
    EXPECT_EQ(*std::max_element(g_trace.values.begin(), g_trace.values.end()), 90);
}

TEST_F(Timers, StartingAgainReplacesAndDeleteStops)
{
    g_trace = Trace{};
    qox_anim a = make_anim(qox_anim_path_linear, 0, 100, 300);
    qox_anim_start(&a);
    qox_anim_set_values(&a, 500, 600);
    // The same var and exec_cb replace the running animation instead of adding a second one.
    qox_anim_start(&a); /* same var and exec_cb */
    EXPECT_EQ(qox_anim_count_running(), 1);
    EXPECT_EQ(qox_anim_get(&g_trace, exec_record)->start_value, 500);
    // A null exec_cb matches any animation on the var. The second call finds none left and returns
    // false.
    EXPECT_TRUE(qox_anim_del(&g_trace, nullptr));
    EXPECT_FALSE(qox_anim_del(&g_trace, nullptr));
    advance(400, 10);
    EXPECT_EQ(g_trace.readies, 0);
    // Each start wrote its start value at once. After the deletion nothing more is written and
    // ready never fires.
    EXPECT_EQ(g_trace.values, (std::vector<int32_t>{0, 500}));
}

/* ---- Deleting objects inside callbacks -------------------------------------------- */

void delete_obj_exec(void *var, int32_t v)
{
    // Deletes the object once the value reaches 50. The object's animations, this one included,
    // end with it.
    if (v >= 50)
        qox_obj_delete(static_cast<qox_obj *>(var)); /* takes its own animations along */
}

void delete_obj_timer(qox_timer *t)
{
    qox_obj_delete(static_cast<qox_obj *>(qox_timer_get_user_data(t)));
    // The object is deleted first, then the timer deletes itself from its own callback.
    qox_timer_del(t);
}

TEST_F(Timers, ObjectDeletedInsideItsOwnAnimationAndTimer)
{
    headless::Display *d = headless::create({.hor = 100, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *doomed = qox_obj_create(scr);
    qox_anim a;
    qox_anim_init(&a);
    qox_anim_set_var(&a, doomed);
    qox_anim_set_exec_cb(&a, delete_obj_exec);
    qox_anim_set_values(&a, 0, 100);
    qox_anim_set_time(&a, 100);
    qox_anim_start(&a);
    /* A second animation of the same object, deleted along with it. */
    qox_anim b = a;
    qox_anim_set_exec_cb(&b, [](void *, int32_t) {});
    qox_anim_start(&b);
    advance(200, 10);
    EXPECT_FALSE(qox_obj_is_valid(doomed));
    // Both animations of the deleted object are gone, not only the one that deleted it.
    EXPECT_EQ(qox_anim_count_running(), 0);

    qox_obj *other = qox_obj_create(scr);
    // The object travels as the timer's user data.
    qox_timer_create(delete_obj_timer, 10, other);
    advance(20);
    EXPECT_FALSE(qox_obj_is_valid(other));
    // Both created objects are gone, so the screen is left with no children.
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 0u);
}

/* ---- Screens ------------------------------------------------------------------------ */

TEST_F(Timers, AnimatedScreenLoadSwapsScreensAndDeletesTheOldOne)
{
    headless::Display *d = headless::create({.hor = 100, .ver = 80});
    ASSERT_NE(d, nullptr);
    qox_obj *old_scr = qox_disp_get_scr_act(d->disp);
    qox_obj *next = qox_obj_create(nullptr);
    qox_obj *child = qox_obj_create(next);
    qox_area_set(&child->coords, 10, 10, 19, 19);

    // A 300 ms move with a 60 ms delay. The final true asks for the old screen to be deleted when
    // the load ends.
    qox_scr_load_anim(next, QOX_SCR_LOAD_ANIM_MOVE_LEFT, 300, 60, true);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), old_scr);
    advance(50, 10);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), old_scr); /* still waiting for the delay */
    // 200 ms in all is 140 ms into the move. The new screen is active while the old one is still
    // kept as the previous screen.
    advance(150, 10);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), next);
    EXPECT_EQ(qox_disp_get_scr_prev(d->disp), old_scr);
    EXPECT_GT(next->coords.x1, 0);                /* entering from the right */
    EXPECT_LT(old_scr->coords.x1, 0);             /* leaving to the left */
    EXPECT_EQ(child->coords.x1 - next->coords.x1, 10); /* the tree moves along */
    qox_refr_now(d->disp);                        /* both screens are drawn meanwhile */
    // Well past delay plus time. The previous screen is cleared and deleted, and both positions
    // have settled.
    advance(400, 10);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), next);
    EXPECT_EQ(qox_disp_get_scr_prev(d->disp), nullptr);
    EXPECT_FALSE(qox_obj_is_valid(old_scr));
    EXPECT_EQ(next->coords.x1, 0);
    EXPECT_EQ(child->coords.x1, 10);

    /* A new load while one runs finishes the first at once. */
    qox_obj *third = qox_obj_create(nullptr);
    qox_obj *fourth = qox_obj_create(nullptr);
    qox_scr_load_anim(third, QOX_SCR_LOAD_ANIM_FADE_ON, 200, 0, true);
    advance(50, 10);
    // The second load first completes the running fade to third, deleting next as that load asked.
    qox_scr_load_anim(fourth, QOX_SCR_LOAD_ANIM_OVER_TOP, 200, 0, false);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), third);
    EXPECT_FALSE(qox_obj_is_valid(next)); /* the first load asked for deletion */
    qox_style_value opa;
    // The fade's opacity is not left behind as a local style on third.
    EXPECT_FALSE(qox_obj_get_local_style_prop(third, QOX_STYLE_OPA, &opa, QOX_PART_MAIN));
    advance(300, 10);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), fourth);
    // The second load was started with auto-delete false, so third survives it.
    EXPECT_TRUE(qox_obj_is_valid(third)); /* this load did not */

    // Switches at once, without an animation.
    qox_disp_load_scr(third);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), third);
}

} // namespace

namespace {

int g_spawns;
// The new timers have no callback, a 1000 ms period and one repeat, so they never fire here: the
// tick does not move.
void spawn_one_shot(qox_timer *)
{
    g_spawns++;
    qox_timer *t = qox_timer_create(nullptr, 1000, nullptr);
    qox_timer_set_repeat_count(t, 1);
}

TEST_F(Timers, PeriodZeroTimerThatCreatesTimersRunsOncePerCall)
{
    g_spawns = 0;
    qox_timer_create(spawn_one_shot, 0, nullptr);
    // Even though its callback adds timers, the period-0 timer runs exactly once per handler call,
    // so three calls give three spawns.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(qox_timer_handler(), 0u);
    EXPECT_EQ(g_spawns, 3);
}

} // namespace

namespace {

/* Ready means the next handler call, whatever the period and however far
 * the tick moved in between. */
TEST_F(Timers, ReadyRunsTheTimerAtTheNextCallWhateverItsPeriod)
{
    // Periods from 0 up to the largest uint32_t, including values on both sides of half the range.
    const uint32_t periods[] = {0, 1, 30, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t period : periods) {
        for (uint32_t gap : {0u, 7u}) {
            SCOPED_TRACE(::testing::Message() << "period " << period << " gap " << gap);
            g_runs = 0;
            qox_timer *t = qox_timer_create(count_run, period, nullptr);
            qox_timer_ready(t);
            qox_tick_inc(gap);
            // After running, the timer is next due one full period later, so the handler returns
            // the period. Period 0 gives 0.
            EXPECT_EQ(qox_timer_handler(), period == 0 ? 0u : period);
            EXPECT_EQ(g_runs, 1);
            // Deleted each round, so the next case starts with only this fixture's timers.
            qox_timer_del(t);
        }
    }
}

} // namespace

/* Style transitions, fades and animated scrolling on the real display layer.
 * The tick is advanced by hand and the timer handler run as the main loop
 * would, so the animation timer, the input devices' read timers and the
 * refresh timer all take their turns. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/core/qox_event.h"
#include "gui/core/qox_group.h"
#include "gui/core/qox_indev_scroll.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_anim.h"
#include "gui/display/qox_disp.h"
#include "headless_display.h"
#include "scripted_indev.h"

namespace {

/* One scroll-related event as the box saw it. */
struct Seen {
    uint32_t code;     /* QOX_EVENT_SCROLL... */
    qox_coord pos;     /* vertical scroll position at that moment */
    uint32_t at;       /* tick */
    bool from_indev;   /* the parameter was the input device */
};
std::vector<Seen> g_seen;

void record_scroll(qox_event *e)
{
    auto *obj = static_cast<qox_obj *>(qox_event_get_target(e));
    g_seen.push_back({qox_event_get_code(e), qox_obj_get_scroll_y(obj), qox_tick_get(),
                      qox_event_get_param(e) != nullptr});
}

class Motion : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        headless::start();
        d = headless::create({.hor = 400, .ver = 400});
        ASSERT_NE(d, nullptr);
        scr = qox_disp_get_scr_act(d->disp);
    }
    void TearDown() override
    {
        guitest::scripted_indev_delete(mouse);
        headless::stop();
    }

    /* Runs the main loop's timer work for ms of tick, in 5 ms steps. */
    static void run(uint32_t ms)
    {
        for (uint32_t done = 0; done < ms; done += 5) {
            qox_tick_inc(5);
            qox_timer_handler();
        }
    }

    /* An object with no theme styles at the given place. */
    qox_obj *plain(qox_obj *parent, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
    {
        qox_obj *o = qox_obj_create(parent);
        qox_obj_remove_style_all(o);
        qox_area_set(&o->coords, x1, y1, x2, y2);
        return o;
    }

    /* Five 60 px rows in the box from its top, each scrolled into view when
     * it takes the focus, in a new group (null when none can be made). */
    qox_group *focus_rows(qox_obj *box, qox_obj *items[5])
    {
        qox_group *g = qox_group_create();
        for (int i = 0; g && i < 5; ++i) {
            items[i] = plain(box, 100, static_cast<qox_coord>(100 + 60 * i), 299, static_cast<qox_coord>(159 + 60 * i));
            qox_obj_add_flag(items[i], QOX_OBJ_FLAG_SCROLL_ON_FOCUS);
            qox_group_add_obj(g, items[i]);
        }
        return g;
    }

    /* A scrollable 200 x 200 box at 100,100 that logs its scroll events. */
    qox_obj *scroll_box()
    {
        qox_obj *box = plain(scr, 100, 100, 299, 299);
        for (uint32_t code : {QOX_EVENT_SCROLL_BEGIN, QOX_EVENT_SCROLL, QOX_EVENT_SCROLL_END}) {
            qox_obj_add_event_cb(box, record_scroll, code, nullptr);
        }
        return box;
    }

    /* The events after the input device's SCROLL_END: the animated part. */
    static std::vector<Seen> after_indev_end()
    {
        std::vector<Seen> out;
        bool found = false;
        for (const Seen &s : g_seen) {
            if (found) {
                out.push_back(s);
            }
            found = found || (s.code == QOX_EVENT_SCROLL_END && s.from_indev);
        }
        return out;
    }

    /* Checks that `tail` is one animated scroll ending at `end`: a begin,
     * several moves one way, an end, spread over the animation's time. */
    static void expect_animated(const std::vector<Seen> &tail, qox_coord end)
    {
        ASSERT_GE(tail.size(), 5u);
        EXPECT_EQ(tail.front().code, QOX_EVENT_SCROLL_BEGIN);
        EXPECT_EQ(tail.back().code, QOX_EVENT_SCROLL_END);
        EXPECT_FALSE(tail.back().from_indev);
        int moves = 0;
        int dir = 0;
        qox_coord prev = tail.front().pos;
        for (size_t i = 1; i + 1 < tail.size(); i++) {
            ASSERT_EQ(tail[i].code, QOX_EVENT_SCROLL) << i;
            int step = tail[i].pos > prev ? 1 : -1;
            EXPECT_TRUE(dir == 0 || step == dir) << "moves back and forth at " << i;
            dir = step;
            prev = tail[i].pos;
            moves++;
        }
        EXPECT_GE(moves, 3); /* not one jump */
        EXPECT_EQ(tail.back().pos, end);
        uint32_t took = tail.back().at - tail.front().at;
        EXPECT_GE(took, 150u);
        EXPECT_LE(took, 450u);
    }

    headless::Display *d = nullptr;
    qox_obj *scr = nullptr;
    guitest::ScriptedIndev *mouse = nullptr;
};

/* ---- Transitions -------------------------------------------------------------------- */

/* Two styles of an object's background colour: `from` in the default state,
 * with a transition of `time` after `delay`, and `to` in `state`. The
 * object is made without the state. */
struct ColourTransition {
    qox_style_prop props[2] = {QOX_STYLE_BG_COLOR, 0};
    qox_style_transition_dsc dsc = {};
    qox_style base, other;
    qox_obj *obj = nullptr;
    ColourTransition(qox_obj *made, uint32_t time, uint32_t delay, qox_color from, qox_color to, qox_state state)
    {
        dsc.props = props;
        dsc.time = time;
        dsc.delay = delay;
        qox_style_init(&base);
        qox_style_init(&other);
        qox_style_set_bg_color(&base, from);
        qox_style_set_bg_opa(&base, QOX_OPA_COVER);
        qox_style_set_transition(&base, &dsc);
        qox_style_set_bg_color(&other, to);
        obj = made;
        qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
        qox_obj_add_style(obj, &other, state);
    }
    ~ColourTransition()
    {
        qox_obj_delete(obj);
        qox_style_reset(&base);
        qox_style_reset(&other);
    }
    qox_color shown() const { return qox_obj_get_style_bg_color(obj, QOX_PART_MAIN); }
    uint32_t red() const { return (shown() >> 16) & 0xFFu; }
};

TEST_F(Motion, StateTransitionRunsOnTheAnimationTimerToItsEndValue)
{
    struct Case {
        uint32_t delay;
    };
    for (Case c : {Case{0}, Case{70}}) {
        SCOPED_TRACE(c.delay);
        ColourTransition t(plain(scr, 10, 10, 59, 59), 80, c.delay, 0xFF0000FFu, 0xFFFF0000u, QOX_STATE_PRESSED);
        qox_obj *obj = t.obj;
        run(60);
        EXPECT_EQ(headless::pixel(d, 30, 30), 0xFF0000FFu);

        qox_obj_add_state(obj, QOX_STATE_PRESSED);
        EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFF0000FFu); /* not at once */
        EXPECT_EQ(qox_style_trans_count(), 1u);
        /* Sample the shown colour as the passes go by. */
        std::vector<qox_color> shown;
        for (int i = 0; i < 60; i++) {
            run(5);
            qox_color now = qox_obj_get_style_bg_color(obj, QOX_PART_MAIN);
            if (shown.empty() || shown.back() != now) {
                shown.push_back(now);
            }
        }
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown.back(), 0xFFFF0000u);
        bool between = false;
        for (qox_color col : shown) {
            uint32_t red = (col >> 16) & 0xFF;
            between = between || (red > 0 && red < 255);
        }
        EXPECT_TRUE(between) << "the colour jumped";
        EXPECT_EQ(qox_style_trans_count(), 0u);
        EXPECT_EQ(qox_anim_count_running(), 0u);
        EXPECT_EQ(headless::pixel(d, 30, 30), 0xFFFF0000u); /* the refresh drew the end value */
    }
}

TEST_F(Motion, DelayedTransitionHoldsTheStartValueUntilItsDelayIsOver)
{
    ColourTransition t(plain(scr, 10, 10, 59, 59), 80, 100, 0xFF000000u, 0xFFFFFFFFu, QOX_STATE_CHECKED);
    qox_obj_add_state(t.obj, QOX_STATE_CHECKED);
    run(90);
    EXPECT_EQ(t.shown(), 0xFF000000u);
    run(300);
    EXPECT_EQ(t.shown(), 0xFFFFFFFFu);
    EXPECT_EQ(qox_style_trans_count(), 0u);
}

/* Checked and unchecked again within the delay: the first transition must
 * not sweep the later one away when its own delay is over, or the colour
 * runs all the way to the checked value and then jumps back. */
TEST_F(Motion, OlderDelayedTransitionGivesWayToANewerOne)
{
    ColourTransition t(plain(scr, 10, 10, 59, 59), 80, 70, 0xFF0000FFu, 0xFFFF0000u, QOX_STATE_CHECKED);
    qox_obj_add_state(t.obj, QOX_STATE_CHECKED);
    run(40); /* a pass of the animation timer apart, both still waiting */
    qox_obj_clear_state(t.obj, QOX_STATE_CHECKED);
    uint32_t most_red = 0;
    for (int i = 0; i < 80; i++) {
        run(5);
        most_red = std::max(most_red, t.red());
    }
    EXPECT_LT(most_red, 128u) << "ran on to the state it had already left";
    EXPECT_EQ(t.shown(), 0xFF0000FFu);
    EXPECT_EQ(qox_style_trans_count(), 0u);
}

/* The values a transition shows on its way: its path shapes them, a colour
 * mixes its alpha too, and a circle radius runs to the object's real half
 * side rather than to the circle marker. */
int32_t hold_then_jump(int32_t progress)
{
    return progress < 255 ? 0 : 255;
}

TEST_F(Motion, TransitionValuesOnTheWayFollowPathAlphaAndRealRadius)
{
    struct Case {
        const char *name;
        qox_style_prop prop;
        qox_style_trans_path_cb path;
        int32_t start, end;
        int32_t lo, hi; /* bounds of every value shown on the way */
        bool between;   /* some value strictly between start and end is shown */
    };
    const Case cases[] = {
        {"path", QOX_STYLE_BG_COLOR, hold_then_jump, (int32_t)0xFF0000FFu, (int32_t)0xFFFF0000u, 0, 0, false},
        {"alpha", QOX_STYLE_BG_COLOR, nullptr, 0x000000FF, (int32_t)0xFF0000FFu, 0, 0, true},
        {"circle", QOX_STYLE_RADIUS, nullptr, 0, QOX_RADIUS_CIRCLE, 0, 26, true}, /* 50 x 50 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qox_style_prop props[] = {c.prop, 0};
        qox_style_transition_dsc dsc = {};
        dsc.props = props;
        dsc.time = 150;
        dsc.path = c.path;
        qox_style base;
        qox_style pressed;
        qox_style_init(&base);
        qox_style_init(&pressed);
        qox_style_set_prop(&base, c.prop,
                           c.prop == QOX_STYLE_RADIUS ? qox_style_value_num(c.start) : qox_style_value_color((qox_color)c.start));
        qox_style_set_prop(&pressed, c.prop,
                           c.prop == QOX_STYLE_RADIUS ? qox_style_value_num(c.end) : qox_style_value_color((qox_color)c.end));
        qox_style_set_transition(&base, &dsc);
        qox_obj *obj = plain(scr, 10, 10, 59, 59);
        qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
        qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
        qox_obj_add_state(obj, QOX_STATE_PRESSED);
        bool between = false;
        for (int i = 0; i < 50 && qox_style_trans_count() > 0; i++) {
            run(5);
            qox_style_value v = qox_obj_get_style_prop(obj, QOX_PART_MAIN, c.prop);
            int32_t now = c.prop == QOX_STYLE_RADIUS ? v.num : (int32_t)v.color;
            if (qox_style_trans_count() == 0) {
                break; /* ended: the state's own value shows */
            }
            bool mid = now != c.start && now != c.end;
            if (c.prop == QOX_STYLE_RADIUS) {
                EXPECT_GE(now, c.lo);
                EXPECT_LE(now, c.hi);
            } else if (c.between) {
                uint32_t alpha = (uint32_t)now >> 24;
                mid = mid && alpha > 0 && alpha < 255;
            }
            between = between || mid;
        }
        EXPECT_EQ(between, c.between);
        EXPECT_EQ(qox_style_trans_count(), 0u);
        qox_obj_delete(obj);
        qox_style_reset(&base);
        qox_style_reset(&pressed);
    }
}

/* A transition listed only by a style of a state the object is not in
 * does not run. */
TEST_F(Motion, TransitionOfAStyleForAnotherStateDoesNotRun)
{
    static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, 0};
    qox_style_transition_dsc dsc = {};
    dsc.props = props;
    dsc.time = 100;
    qox_style checked;
    qox_style pressed;
    qox_style_init(&checked);
    qox_style_init(&pressed);
    qox_style_set_transition(&checked, &dsc);
    qox_style_set_bg_color(&pressed, 0xFFFF0000u);
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_add_style(obj, &checked, QOX_STATE_CHECKED);
    qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFF0000u);
    qox_obj_delete(obj);
    qox_style_reset(&checked);
    qox_style_reset(&pressed);
}

/* Unchecked halfway through a delayed transition: the older one runs on to
 * its end during the newer one's delay, its value stays shown until the
 * newer one starts, and the newer one starts from what is shown then. No
 * jump on the way. */
TEST_F(Motion, DelayedTransitionStartsFromTheValueShownWhenItsDelayEnds)
{
    ColourTransition t(plain(scr, 10, 10, 59, 59), 100, 100, 0xFF0000FFu, 0xFFFF0000u, QOX_STATE_CHECKED);
    qox_obj_add_state(t.obj, QOX_STATE_CHECKED);
    std::vector<uint32_t> red;
    auto sample = [&](int steps) {
        for (int i = 0; i < steps; i++) {
            run(5);
            red.push_back(t.red());
        }
    };
    sample(30); /* 150 ms: about halfway to red */
    ASSERT_GT(red.back(), 0u);
    ASSERT_LT(red.back(), 255u);
    qox_obj_clear_state(t.obj, QOX_STATE_CHECKED);
    sample(80);
    EXPECT_EQ(*std::max_element(red.begin(), red.end()), 255u); /* the older one ran to its end */
    EXPECT_EQ(red.back(), 0u);
    uint32_t biggest = 0;
    for (size_t i = 1; i < red.size(); i++) {
        biggest = std::max(biggest, red[i] > red[i - 1] ? red[i] - red[i - 1] : red[i - 1] - red[i]);
    }
    EXPECT_LE(biggest, 100u) << "jumped"; /* one 30 ms pass moves 255 * 30 / 100 */
    EXPECT_EQ(qox_style_trans_count(), 0u);
}

/* The transition of the more specific state's style wins over the one of
 * the default style, whichever of the two was added first. */
TEST_F(Motion, TransitionOfTheMoreSpecificStateWins)
{
    static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, 0};
    qox_style_transition_dsc quick = {};
    quick.props = props;
    quick.time = 60;
    qox_style_transition_dsc slow = quick;
    slow.time = 300;
    for (bool pressed_first : {false, true}) {
        SCOPED_TRACE(pressed_first);
        qox_style base;
        qox_style pressed;
        qox_style_init(&base);
        qox_style_init(&pressed);
        qox_style_set_bg_color(&base, 0xFF0000FFu);
        qox_style_set_transition(&base, &quick);
        qox_style_set_bg_color(&pressed, 0xFFFF0000u);
        qox_style_set_transition(&pressed, &slow);
        qox_obj *obj = plain(scr, 10, 10, 59, 59);
        if (pressed_first) {
            qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
        }
        qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
        if (!pressed_first) {
            qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
        }
        qox_obj_add_state(obj, QOX_STATE_PRESSED);
        run(150);
        uint32_t red = (qox_obj_get_style_bg_color(obj, QOX_PART_MAIN) >> 16) & 0xFFu;
        EXPECT_GT(red, 0u);
        EXPECT_LT(red, 255u); /* still on the 300 ms way */
        run(300);
        EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFF0000u);
        qox_obj_delete(obj);
        qox_style_reset(&base);
        qox_style_reset(&pressed);
    }
}

TEST_F(Motion, DeletingAnObjectMidTransitionStopsItsAnimation)
{
    static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, QOX_STYLE_BG_OPA, 0};
    qox_style_transition_dsc dsc = {};
    dsc.props = props;
    dsc.time = 200;
    qox_style base;
    qox_style pressed;
    qox_style_init(&base);
    qox_style_init(&pressed);
    qox_style_set_transition(&base, &dsc);
    qox_style_set_bg_color(&pressed, 0xFF00FF00u);
    qox_style_set_bg_opa(&pressed, 200);
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
    qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    run(60);
    EXPECT_EQ(qox_style_trans_count(), 2u);
    EXPECT_EQ(qox_anim_count_running(), 2u);
    qox_obj_delete(obj);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    EXPECT_EQ(qox_anim_count_running(), 0u);
    run(300); /* nothing left that could touch the freed object */
    qox_style_reset(&base);
    qox_style_reset(&pressed);
}

/* ---- Animations ---------------------------------------------------------------------- */

/* Values an animation handed to its exec callback, with the tick of each. */
struct Step {
    uint32_t at;
    int32_t value;
};
std::vector<Step> g_steps;

void record_step(void *, int32_t value)
{
    g_steps.push_back({qox_tick_get(), value});
}

/* An animation of var from `from` to `to` in `time` whose steps are
 * recorded, the record emptied. */
void recorded(qox_anim *a, void *var, int32_t from, int32_t to, uint32_t time)
{
    g_steps.clear();
    qox_anim_init(a);
    qox_anim_set_var(a, var);
    qox_anim_set_exec_cb(a, record_step);
    qox_anim_set_values(a, from, to);
    qox_anim_set_time(a, time);
}

/* ms from the first step at `from` to the next one off it. */
uint32_t held_at(int32_t from, size_t *pos)
{
    size_t i = *pos;
    while (i < g_steps.size() && g_steps[i].value != from) {
        i++;
    }
    size_t j = i;
    while (j < g_steps.size() && g_steps[j].value == from) {
        j++;
    }
    *pos = j;
    return i < g_steps.size() && j < g_steps.size() ? g_steps[j].at - g_steps[i].at : 0;
}

TEST_F(Motion, PlaybackAndRepeatWaitOutTheirDelaysAtTheEnds)
{
    struct Case {
        uint32_t playback_delay;
        uint32_t repeat_delay;
    };
    for (Case c : {Case{0, 0}, Case{100, 0}, Case{0, 150}, Case{60, 120}}) {
        SCOPED_TRACE(std::to_string(c.playback_delay) + "/" + std::to_string(c.repeat_delay));
        int var = 0;
        qox_anim a;
        recorded(&a, &var, 0, 100, 100);
        qox_anim_set_playback_time(&a, 100);
        qox_anim_set_playback_delay(&a, c.playback_delay);
        qox_anim_set_repeat_count(&a, 2);
        qox_anim_set_repeat_delay(&a, c.repeat_delay);
        ASSERT_NE(qox_anim_start(&a), nullptr);
        run(1500);
        ASSERT_EQ(qox_anim_count_running(), 0u);
        /* Up, held at the top, down, held at the bottom, up again. The
         * timer runs every 30 ms, so a hold lasts the delay plus at most
         * one pass. */
        size_t pos = 1;
        uint32_t top = held_at(100, &pos);
        uint32_t bottom = held_at(0, &pos);
        EXPECT_GE(top, c.playback_delay);
        EXPECT_LE(top, c.playback_delay + 30);
        EXPECT_GE(bottom, c.repeat_delay);
        EXPECT_LE(bottom, c.repeat_delay + 30);
        ASSERT_FALSE(g_steps.empty());
        EXPECT_EQ(g_steps.back().value, 0);
    }
}

/* A relative animation adds the offset its get_value_cb gives; one that
 * does not apply early reads it when its delay is over. */
TEST_F(Motion, RelativeAnimationTakesItsOffsetWhenItApplies)
{
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        static int32_t base;
        base = 40;
        qox_anim a;
        recorded(&a, &base, 0, 10, 60);
        qox_anim_set_get_value_cb(&a, [](qox_anim *anim) { return *static_cast<int32_t *>(anim->var); });
        qox_anim_set_delay(&a, 60);
        qox_anim_set_early_apply(&a, early);
        ASSERT_NE(qox_anim_start(&a), nullptr);
        base = 70; /* moved during the delay */
        run(300);
        ASSERT_FALSE(g_steps.empty());
        int32_t from = early ? 40 : 70;
        EXPECT_EQ(g_steps.back().value, from + 10);
        for (const Step &s : g_steps) {
            EXPECT_GE(s.value, from);
            EXPECT_LE(s.value, from + 10);
        }
    }
}

/* An animation started between two passes of a running one is not
 * credited with the time that passed before it existed. */
TEST_F(Motion, AnimationJoiningARunningOneStartsOnItsOwnClock)
{
    int other = 0;
    qox_anim first;
    qox_anim_init(&first);
    qox_anim_set_var(&first, &other);
    qox_anim_set_exec_cb(&first, [](void *, int32_t) {});
    qox_anim_set_time(&first, 1000);
    ASSERT_NE(qox_anim_start(&first), nullptr);
    run(50); /* a pass at 30, the next one due at 60 */

    int var = 0;
    qox_anim a;
    recorded(&a, &var, 0, 1000, 100);
    uint32_t started = qox_tick_get();
    ASSERT_NE(qox_anim_start(&a), nullptr);
    run(200);
    ASSERT_GE(g_steps.size(), 3u);
    EXPECT_EQ(g_steps.back().value, 1000);
    for (const Step &s : g_steps) {
        EXPECT_LE(s.value, static_cast<int32_t>(s.at - started) * 10) << "ahead of its time at " << s.at - started;
    }
}

/* ---- Fades -------------------------------------------------------------------------- */

TEST_F(Motion, FadeInRisesFromZeroAndLeavesNoLocalOpacity)
{
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_fade_in(obj, 200, 50);
    EXPECT_EQ(qox_obj_get_style_opa(obj, QOX_PART_MAIN), 0);
    run(40);
    EXPECT_EQ(qox_obj_get_style_opa(obj, QOX_PART_MAIN), 0); /* still waiting */
    run(120);
    int32_t mid = qox_obj_get_style_opa(obj, QOX_PART_MAIN);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 255);
    run(200);
    qox_style_value v;
    EXPECT_FALSE(qox_obj_get_local_style_prop(obj, QOX_STYLE_OPA, &v, QOX_PART_MAIN));
    EXPECT_EQ(qox_obj_get_style_opa(obj, QOX_PART_MAIN), 255);
}

TEST_F(Motion, FadeOutFallsFromTheCurrentOpacityAndReplacesAFadeIn)
{
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_set_style_opa(obj, 200, QOX_PART_MAIN);
    qox_obj_fade_in(obj, 300, 0);
    run(60);
    qox_obj_fade_out(obj, 100, 0);
    EXPECT_EQ(qox_anim_count_running(), 1u); /* the fade-in gave way */
    int32_t from = qox_obj_get_style_opa(obj, QOX_PART_MAIN);
    run(50);
    int32_t mid = qox_obj_get_style_opa(obj, QOX_PART_MAIN);
    EXPECT_LT(mid, from);
    EXPECT_GT(mid, 0);
    run(200);
    qox_style_value v;
    ASSERT_TRUE(qox_obj_get_local_style_prop(obj, QOX_STYLE_OPA, &v, QOX_PART_MAIN));
    EXPECT_EQ(v.num, 0); /* it stays out */
}

/* ---- Animated scrolling --------------------------------------------------------------- */

TEST_F(Motion, ElasticPullSpringsBackAnimated)
{
    qox_obj *box = scroll_box();
    qox_obj *content = plain(box, 100, 100, 299, 699);
    qox_obj_clear_flag(content, QOX_OBJ_FLAG_SCROLLABLE);
    mouse = guitest::scripted_pointer_create(qox_tick_get);
    ASSERT_NE(mouse, nullptr);
    uint32_t t0 = qox_tick_get() + 10;
    /* Pull down at the top, hold still, let go. */
    guitest::script_drag(mouse, t0, t0 + 300, qox_point{200, 110}, qox_point{200, 290}, 10);
    guitest::script_press(mouse, t0 + 310, 200, 290);
    guitest::script_release(mouse, t0 + 400);
    run(420);
    EXPECT_LT(qox_obj_get_scroll_y(box), -20); /* past the top */
    run(800);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 0);
    EXPECT_EQ(content->coords.y1, 100);
    expect_animated(after_indev_end(), 0);
    EXPECT_FALSE(qox_obj_has_state(box, QOX_STATE_SCROLLED));
}

/* A pull past an end gives way only on an elastic object and comes back
 * to that end; the bottom end counts the padding and no hidden child. */
TEST_F(Motion, PullPastAnEndGivesWayOnlyWhenElasticAndReturnsToIt)
{
    struct Case {
        const char *name;
        bool elastic;
        qox_coord from;              /* scroll position before the pull */
        qox_coord y1, y2;            /* the pull */
        qox_coord held_lo, held_hi;  /* position while held still */
        qox_coord end;               /* position at the end */
    };
    const Case cases[] = {
        {"elastic top", true, 0, 110, 290, -100, -20, 0},
        {"elastic bottom", true, 420, 290, 110, 440, 520, 420},
        {"hard top", false, 50, 110, 290, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        qox_obj *box = scroll_box();
        qox_obj_set_style_pad_bottom(box, 20, QOX_PART_MAIN);
        if (!c.elastic) {
            qox_obj_clear_flag(box, QOX_OBJ_FLAG_SCROLL_ELASTIC);
        }
        qox_obj *content = plain(box, 100, 100, 299, 699); /* 400 below, 420 with the padding */
        qox_obj_clear_flag(content, QOX_OBJ_FLAG_SCROLLABLE);
        qox_obj *hidden = plain(box, 100, 100, 299, 1099);
        qox_obj_add_flag(hidden, QOX_OBJ_FLAG_HIDDEN);
        qox_obj_scroll_to(box, 0, c.from, false);
        mouse = guitest::scripted_pointer_create(qox_tick_get);
        ASSERT_NE(mouse, nullptr);
        uint32_t t0 = qox_tick_get() + 10;
        guitest::script_drag(mouse, t0, t0 + 300, qox_point{200, c.y1}, qox_point{200, c.y2}, 10);
        guitest::script_press(mouse, t0 + 310, 200, c.y2);
        guitest::script_release(mouse, t0 + 400);
        run(420);
        EXPECT_GE(qox_obj_get_scroll_y(box), c.held_lo);
        EXPECT_LE(qox_obj_get_scroll_y(box), c.held_hi);
        run(800);
        EXPECT_EQ(qox_obj_get_scroll_y(box), c.end);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_obj_delete(box);
    }
}

/* Where a snapping object puts a page: its start, its end or its centre
 * onto the object's, after a slow drag that leaves nothing to throw. */
TEST_F(Motion, DragEndsWithThePageSnappedAtTheChosenPlace)
{
    struct Case {
        uint8_t snap;     /* 1 start, 2 end, 3 centre */
        qox_coord pos;    /* scroll position it settles at */
    };
    /* The drag moves 130: pages of 150 then sit 20 above the start
     * (page 1), 30 below the end (page 1) and 5 off the centre (page 1). */
    for (Case c : {Case{1, 150}, Case{2, 100}, Case{3, 125}}) {
        SCOPED_TRACE(c.snap);
        qox_obj *box = scroll_box();
        qox_obj_set_scroll_snap_y(box, c.snap);
        qox_obj *pages[5];
        for (int i = 0; i < 5; ++i) {
            pages[i] = plain(box, 100, static_cast<qox_coord>(100 + 150 * i), 299, static_cast<qox_coord>(249 + 150 * i));
            qox_obj_clear_flag(pages[i], QOX_OBJ_FLAG_SCROLLABLE);
        }
        mouse = guitest::scripted_pointer_create(qox_tick_get);
        ASSERT_NE(mouse, nullptr);
        uint32_t t0 = qox_tick_get() + 10;
        guitest::script_drag(mouse, t0, t0 + 300, qox_point{200, 280}, qox_point{200, 150}, 10);
        guitest::script_press(mouse, t0 + 310, 200, 150);
        guitest::script_release(mouse, t0 + 400);
        run(1200);
        EXPECT_EQ(qox_obj_get_scroll_y(box), c.pos);
        const qox_area &p = pages[1]->coords;
        switch (c.snap) {
        case 1: EXPECT_EQ(p.y1, 100); break;
        case 2: EXPECT_EQ(p.y2, 299); break;
        default: EXPECT_EQ((p.y1 + p.y2) / 2, 199); break;
        }
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_obj_delete(box);
    }
}

/* Scrolling a child into view keeps it inside the padding. */
TEST_F(Motion, FocusScrollKeepsTheChildInsideThePadding)
{
    qox_obj *box = scroll_box();
    qox_obj_set_style_pad_bottom(box, 15, QOX_PART_MAIN);
    qox_group *g = qox_group_create();
    ASSERT_NE(g, nullptr);
    qox_obj *item = nullptr;
    for (int i = 0; i < 5; ++i) {
        item = plain(box, 100, static_cast<qox_coord>(100 + 60 * i), 299, static_cast<qox_coord>(159 + 60 * i));
        qox_obj_add_flag(item, QOX_OBJ_FLAG_SCROLL_ON_FOCUS);
        qox_group_add_obj(g, item);
    }
    qox_group_focus_obj(item); /* 340..399 */
    run(600);
    EXPECT_EQ(item->coords.y2, 299 - 15);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 115);
    qox_group_delete(g);
}

TEST_F(Motion, ThrowEndsWithAnAnimatedSnapOntoAChild)
{
    qox_obj *box = scroll_box();
    qox_obj_set_scroll_snap_y(box, 1); /* children snap to the top */
    for (int i = 0; i < 5; ++i) {
        qox_obj *page = plain(box, 100, static_cast<qox_coord>(100 + 150 * i), 299,
                              static_cast<qox_coord>(249 + 150 * i));
        qox_obj_clear_flag(page, QOX_OBJ_FLAG_SCROLLABLE);
    }
    mouse = guitest::scripted_pointer_create(qox_tick_get);
    ASSERT_NE(mouse, nullptr);
    uint32_t t0 = qox_tick_get() + 10;
    guitest::script_drag(mouse, t0, t0 + 90, qox_point{200, 280}, qox_point{200, 150}, 10);
    guitest::script_release(mouse, t0 + 100);
    run(1500);
    qox_coord pos = qox_obj_get_scroll_y(box);
    EXPECT_GT(pos, 0);
    EXPECT_EQ(pos % 150, 0) << pos; /* a page edge sits at the top */
    std::vector<Seen> tail = after_indev_end();
    expect_animated(tail, pos);
}

/* One page at a time holds both ways: a flick back stops at the page
 * before. */
TEST_F(Motion, ScrollOneStopsAtThePreviousPageWhenFlickedBack)
{
    qox_obj *box = scroll_box();
    qox_obj_add_flag(box, QOX_OBJ_FLAG_SCROLL_ONE);
    qox_obj_set_scroll_snap_y(box, 1);
    for (int i = 0; i < 5; ++i) {
        qox_obj *page = plain(box, 100, static_cast<qox_coord>(100 + 150 * i), 299, static_cast<qox_coord>(249 + 150 * i));
        qox_obj_clear_flag(page, QOX_OBJ_FLAG_SCROLLABLE);
    }
    qox_obj_scroll_to(box, 0, 300, false); /* page 2 at the top */
    mouse = guitest::scripted_pointer_create(qox_tick_get);
    ASSERT_NE(mouse, nullptr);
    uint32_t t0 = qox_tick_get() + 10;
    guitest::script_drag(mouse, t0, t0 + 100, qox_point{200, 110}, qox_point{200, 360}, 10);
    guitest::script_release(mouse, t0 + 110);
    run(1200);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 150);
}

/* A timer made ready and then reset waits its whole period again. */
TEST_F(Motion, ResetTimerForgetsThatItWasMadeReady)
{
    static int runs;
    runs = 0;
    qox_timer *t = qox_timer_create([](qox_timer *) { runs++; }, 100, nullptr);
    ASSERT_NE(t, nullptr);
    qox_timer_ready(t);
    qox_timer_reset(t);
    run(50);
    EXPECT_EQ(runs, 0);
    run(60);
    EXPECT_EQ(runs, 1);
    qox_timer_del(t);
}

TEST_F(Motion, FocusScrollsTheChildIntoViewAnimated)
{
    qox_obj *box = scroll_box();
    qox_obj *items[5];
    qox_group *g = focus_rows(box, items);
    ASSERT_NE(g, nullptr);
    qox_group_focus_obj(items[4]); /* 340..399: below the box's 299 */
    EXPECT_EQ(qox_obj_get_scroll_y(box), 0); /* not at once */
    run(600);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 100);
    EXPECT_EQ(items[4]->coords.y2, 299);
    ASSERT_GE(g_seen.size(), 5u);
    EXPECT_EQ(g_seen.front().code, QOX_EVENT_SCROLL_BEGIN);
    EXPECT_EQ(g_seen.back().code, QOX_EVENT_SCROLL_END);
    qox_group_delete(g);
}

/* A second animated scroll started while the first still runs ends where
 * it was asked to, not that far beyond the first one's end. */
TEST_F(Motion, AnimatedScrollWhileAnotherRunsEndsAtItsOwnTarget)
{
    {
        SCOPED_TRACE("scroll_to");
        qox_obj *box = scroll_box();
        plain(box, 100, 100, 299, 999); /* 700 of content below */
        qox_obj_scroll_to(box, 0, 300, true);
        run(40);
        qox_coord mid = qox_obj_get_scroll_y(box);
        EXPECT_GT(mid, 0);
        EXPECT_LT(mid, 300);
        qox_obj_scroll_to(box, 0, 100, true);
        run(600);
        EXPECT_EQ(qox_obj_get_scroll_y(box), 100);
        int begins = 0;
        int ends = 0;
        for (const Seen &s : g_seen) {
            begins += s.code == QOX_EVENT_SCROLL_BEGIN;
            ends += s.code == QOX_EVENT_SCROLL_END;
        }
        EXPECT_EQ(begins, 1); /* one scroll that changed its mind */
        EXPECT_EQ(ends, 1);
        qox_obj_delete(box);
    }
    {
        SCOPED_TRACE("focus into view");
        qox_obj *box = scroll_box();
        qox_obj *items[5];
        qox_group *g = focus_rows(box, items);
        ASSERT_NE(g, nullptr);
        /* Key repeat: the next item gets the focus before the first
         * scroll has arrived. */
        qox_group_focus_obj(items[3]); /* 280..339: 40 below the box */
        run(20);
        qox_group_focus_obj(items[4]); /* 340..399: 100 below */
        run(600);
        EXPECT_EQ(qox_obj_get_scroll_y(box), 100);
        EXPECT_EQ(items[4]->coords.y2, 299);
        qox_group_delete(g);
        qox_obj_delete(box);
    }
}

/* An animated scroll takes about a ms per pixel, but never under 200 ms
 * nor over 400 ms. */
TEST_F(Motion, AnimatedScrollTimeFollowsTheDistanceWithinBounds)
{
    struct Case {
        qox_coord to;
        uint32_t time;
    };
    for (Case c : {Case{30, 200}, Case{300, 300}, Case{700, 400}}) {
        SCOPED_TRACE(c.to);
        g_seen.clear();
        qox_obj *box = scroll_box();
        plain(box, 100, 100, 299, 999); /* 700 of content below */
        uint32_t started = qox_tick_get();
        qox_obj_scroll_to(box, 0, c.to, true);
        run(600);
        EXPECT_EQ(qox_obj_get_scroll_y(box), c.to);
        ASSERT_FALSE(g_seen.empty());
        ASSERT_EQ(g_seen.back().code, QOX_EVENT_SCROLL_END);
        uint32_t took = g_seen.back().at - started;
        EXPECT_GE(took, c.time);
        EXPECT_LE(took, c.time + 30); /* the animation timer's period */
        qox_obj_delete(box);
    }
}

TEST_F(Motion, DirectScrollTakesOverFromARunningAnimation)
{
    qox_obj *box = scroll_box();
    qox_obj *content = plain(box, 100, 100, 299, 699);
    qox_obj_clear_flag(content, QOX_OBJ_FLAG_SCROLLABLE);
    qox_obj_scroll_to(box, 0, 300, true);
    run(60);
    qox_coord mid = qox_obj_get_scroll_y(box);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 300);
    qox_obj_scroll_to(box, 0, 50, false);
    run(500);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 50); /* the animation did not carry on */
    EXPECT_EQ(content->coords.y1, 50);
    EXPECT_EQ(qox_anim_count_running(), 0u);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().code, QOX_EVENT_SCROLL); /* the end was announced before the jump */
    int begins = 0;
    int ends = 0;
    for (const Seen &s : g_seen) {
        begins += s.code == QOX_EVENT_SCROLL_BEGIN;
        ends += s.code == QOX_EVENT_SCROLL_END;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(qox_obj_has_state(box, QOX_STATE_SCROLLED));
}

TEST_F(Motion, DeletingAnObjectStopsItsScrollAnimation)
{
    qox_obj *box = scroll_box();
    plain(box, 100, 100, 299, 699); /* content to scroll over */
    qox_obj_scroll_to(box, 0, 300, true);
    qox_obj_fade_out(box, 300, 0);
    run(40);
    EXPECT_EQ(qox_anim_count_running(), 2u);
    qox_obj_delete(box);
    EXPECT_EQ(qox_anim_count_running(), 0u);
    run(400);
}

} // namespace

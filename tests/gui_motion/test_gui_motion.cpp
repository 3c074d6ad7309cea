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

TEST_F(Motion, StateTransitionRunsOnTheAnimationTimerToItsEndValue)
{
    struct Case {
        uint32_t delay;
    };
    for (Case c : {Case{0}, Case{70}}) {
        SCOPED_TRACE(c.delay);
        static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, 0};
        qox_style_transition_dsc dsc = {};
        dsc.props = props;
        dsc.time = 80;
        dsc.delay = c.delay;
        qox_style base;
        qox_style pressed;
        qox_style_init(&base);
        qox_style_init(&pressed);
        qox_style_set_bg_color(&base, 0xFF0000FFu);
        qox_style_set_bg_opa(&base, QOX_OPA_COVER);
        qox_style_set_transition(&base, &dsc);
        qox_style_set_bg_color(&pressed, 0xFFFF0000u);

        qox_obj *obj = plain(scr, 10, 10, 59, 59);
        qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
        qox_obj_add_style(obj, &pressed, QOX_STATE_PRESSED);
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
        qox_obj_delete(obj);
        qox_style_reset(&base);
        qox_style_reset(&pressed);
    }
}

TEST_F(Motion, DelayedTransitionHoldsTheStartValueUntilItsDelayIsOver)
{
    static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, 0};
    qox_style_transition_dsc dsc = {};
    dsc.props = props;
    dsc.time = 80;
    dsc.delay = 100;
    qox_style base;
    qox_style checked;
    qox_style_init(&base);
    qox_style_init(&checked);
    qox_style_set_bg_color(&base, 0xFF000000u);
    qox_style_set_transition(&base, &dsc);
    qox_style_set_bg_color(&checked, 0xFFFFFFFFu);
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
    qox_obj_add_style(obj, &checked, QOX_STATE_CHECKED);
    qox_obj_add_state(obj, QOX_STATE_CHECKED);
    run(90);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFF000000u);
    run(300);
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFFFFFFFFu);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    qox_obj_delete(obj);
    qox_style_reset(&base);
    qox_style_reset(&checked);
}

/* Checked and unchecked again within the delay: the first transition must
 * not sweep the later one away when its own delay is over, or the colour
 * runs all the way to the checked value and then jumps back. */
TEST_F(Motion, OlderDelayedTransitionGivesWayToANewerOne)
{
    static const qox_style_prop props[] = {QOX_STYLE_BG_COLOR, 0};
    qox_style_transition_dsc dsc = {};
    dsc.props = props;
    dsc.time = 80;
    dsc.delay = 70;
    qox_style base;
    qox_style checked;
    qox_style_init(&base);
    qox_style_init(&checked);
    qox_style_set_bg_color(&base, 0xFF0000FFu);
    qox_style_set_transition(&base, &dsc);
    qox_style_set_bg_color(&checked, 0xFFFF0000u);
    qox_obj *obj = plain(scr, 10, 10, 59, 59);
    qox_obj_add_style(obj, &base, QOX_STATE_DEFAULT);
    qox_obj_add_style(obj, &checked, QOX_STATE_CHECKED);
    qox_obj_add_state(obj, QOX_STATE_CHECKED);
    run(40); /* a pass of the animation timer apart, both still waiting */
    qox_obj_clear_state(obj, QOX_STATE_CHECKED);
    uint32_t most_red = 0;
    for (int i = 0; i < 80; i++) {
        run(5);
        most_red = std::max(most_red, (qox_obj_get_style_bg_color(obj, QOX_PART_MAIN) >> 16) & 0xFFu);
    }
    EXPECT_LT(most_red, 128u) << "ran on to the state it had already left";
    EXPECT_EQ(qox_obj_get_style_bg_color(obj, QOX_PART_MAIN), 0xFF0000FFu);
    EXPECT_EQ(qox_style_trans_count(), 0u);
    qox_obj_delete(obj);
    qox_style_reset(&base);
    qox_style_reset(&checked);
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

TEST_F(Motion, FocusScrollsTheChildIntoViewAnimated)
{
    qox_obj *box = scroll_box();
    qox_group *g = qox_group_create();
    ASSERT_NE(g, nullptr);
    qox_obj *items[5];
    for (int i = 0; i < 5; ++i) {
        items[i] = plain(box, 100, static_cast<qox_coord>(100 + 60 * i), 299, static_cast<qox_coord>(159 + 60 * i));
        qox_obj_add_flag(items[i], QOX_OBJ_FLAG_SCROLL_ON_FOCUS);
        qox_group_add_obj(g, items[i]);
    }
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
        qox_group *g = qox_group_create();
        ASSERT_NE(g, nullptr);
        qox_obj *items[5];
        for (int i = 0; i < 5; ++i) {
            items[i] = plain(box, 100, static_cast<qox_coord>(100 + 60 * i), 299, static_cast<qox_coord>(159 + 60 * i));
            qox_obj_add_flag(items[i], QOX_OBJ_FLAG_SCROLL_ON_FOCUS);
            qox_group_add_obj(g, items[i]);
        }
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

/* The toolkit's one start call: qox_init alone gives a program displays,
 * timers, event callbacks and input devices, and qox_deinit takes the
 * built-in layers out again. Also the input paths that need the whole
 * stack: key-up releases, feedback, the cursor, rotated pointers, and group
 * order and focus callbacks; and tree changes whose handlers delete objects. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/core/qox_event.h"
#include "gui/core/qox_group.h"
#include "gui/core/qox_indev.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_disp.h"
#include "headless_display.h"
#include "scripted_indev.h"

namespace {

std::vector<std::string> g_log;

void log_cb(qox_event *e)
{
    g_log.push_back(std::string(static_cast<const char *>(qox_event_get_user_data(e))) + ":" +
                    std::to_string(qox_event_get_code(e)));
}

void run(uint32_t ms)
{
    for (uint32_t done = 0; done < ms; done += 5) {
        qox_tick_inc(5);
        qox_timer_handler();
    }
}

int count(const std::string &entry)
{
    int n = 0;
    for (const std::string &s : g_log) {
        n += s == entry;
    }
    return n;
}

TEST(GuiStart, InitAloneInstallsTheLayersAndDeinitRemovesThem)
{
    ASSERT_EQ(qox_core_get_disp_ops(), nullptr);
    ASSERT_EQ(qox_core_get_indev_ops(), nullptr);
    qox_init(QOX_SETTINGS_KEY);
    EXPECT_NE(qox_core_get_disp_ops(), nullptr);
    EXPECT_NE(qox_core_get_indev_ops(), nullptr);

    /* A display and a pointer work with nothing else set up. */
    headless::Display *d = headless::create({.hor = 200, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *btn = qox_obj_create(qox_disp_get_scr_act(d->disp));
    qox_area_set(&btn->coords, 10, 10, 59, 39);
    g_log.clear();
    ASSERT_NE(qox_obj_add_event_cb(btn, log_cb, QOX_EVENT_CLICKED, (void *)"btn"), nullptr);
    guitest::ScriptedIndev *mouse = guitest::scripted_pointer_create(qox_tick_get);
    ASSERT_NE(mouse, nullptr);
    guitest::script_press(mouse, qox_tick_get() + 10, 20, 20);
    guitest::script_release(mouse, qox_tick_get() + 100);
    run(200);
    EXPECT_EQ(count("btn:" + std::to_string(QOX_EVENT_CLICKED)), 1);
    EXPECT_GT(mouse->reads, 3u); /* the read timer ran from the timer handler */
    guitest::scripted_indev_delete(mouse);

    headless::stop();
    EXPECT_FALSE(qox_is_initialized());
    EXPECT_EQ(qox_core_get_disp_ops(), nullptr);
    EXPECT_EQ(qox_core_get_indev_ops(), nullptr);
}

/* ---- Input paths on the whole stack ------------------------------------------------- */

std::vector<uint32_t> g_feedback;
std::vector<uint32_t> g_keys_released;
int g_focus_cb_calls;

class Stack : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_feedback.clear();
        g_keys_released.clear();
        g_focus_cb_calls = 0;
        headless::start();
    }
    void TearDown() override
    {
        guitest::scripted_indev_delete(mouse);
        guitest::scripted_indev_delete(keys);
        headless::stop();
    }
    /* A clickable object without theme styles. */
    static qox_obj *box(qox_obj *parent, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
    {
        qox_obj *o = qox_obj_create(parent);
        qox_obj_remove_style_all(o);
        qox_area_set(&o->coords, x1, y1, x2, y2);
        return o;
    }
    guitest::ScriptedIndev *mouse = nullptr;
    guitest::ScriptedIndev *keys = nullptr;
};

/* Where the panel shows a colour (the first such pixel, row by row). */
bool find_on_panel(const headless::Display *d, qox_color color, qox_point *out)
{
    int panel_h = static_cast<int>(d->frame.size() / static_cast<size_t>(d->frame_w));
    for (int y = 0; y < panel_h; y++) {
        for (int x = 0; x < d->frame_w; x++) {
            if (headless::pixel(d, x, y) == color) {
                *out = qox_point{static_cast<qox_coord>(x), static_cast<qox_coord>(y)};
                return true;
            }
        }
    }
    return false;
}

TEST_F(Stack, PointerOnATurnedPanelHitsWhatThePanelShowsThere)
{
    for (uint8_t rot : {QOX_DISP_ROT_NONE, QOX_DISP_ROT_90, QOX_DISP_ROT_180, QOX_DISP_ROT_270}) {
        SCOPED_TRACE(static_cast<int>(rot));
        g_log.clear();
        /* Not square, so that swapped sides would show. */
        headless::Display *d = headless::create({.hor = 240, .ver = 120, .sw_rotate = true, .rotated = rot});
        ASSERT_NE(d, nullptr);
        qox_obj *scr = qox_disp_get_scr_act(d->disp);
        qox_obj *target = box(scr, 200, 10, 219, 29); /* near the top-right corner */
        qox_obj_set_style_bg_color(target, 0xFF123456u, QOX_PART_MAIN);
        qox_obj_set_style_bg_opa(target, QOX_OPA_COVER, QOX_PART_MAIN);
        ASSERT_NE(qox_obj_add_event_cb(target, log_cb, QOX_EVENT_CLICKED, (void *)"target"), nullptr);
        qox_refr_now(d->disp);
        qox_point at;
        ASSERT_TRUE(find_on_panel(d, 0xFF123456u, &at));
        /* Press a few pixels inside the shown square, in panel coordinates. */
        mouse = guitest::scripted_pointer_create(qox_tick_get);
        ASSERT_NE(mouse, nullptr);
        mouse->drv.disp = d->disp;
        guitest::script_press(mouse, qox_tick_get() + 10, static_cast<qox_coord>(at.x + 5),
                              static_cast<qox_coord>(at.y + 5));
        guitest::script_release(mouse, qox_tick_get() + 100);
        run(200);
        EXPECT_EQ(count("target:" + std::to_string(QOX_EVENT_CLICKED)), 1);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_disp_remove(d->disp);
    }
}

TEST_F(Stack, CursorFollowsThePointerAndFeedbackHearsEveryEvent)
{
    headless::Display *d = headless::create({.hor = 200, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *target = box(scr, 10, 10, 59, 59);
    qox_obj *cursor = box(qox_disp_get_layer_top(d->disp), 0, 0, 4, 4);
    mouse = guitest::scripted_pointer_create(qox_tick_get);
    ASSERT_NE(mouse, nullptr);
    mouse->drv.feedback_cb = [](qox_indev_drv *, uint32_t code) { g_feedback.push_back(code); };
    qox_indev_set_cursor(mouse->indev, cursor);
    EXPECT_FALSE(qox_obj_has_flag(cursor, QOX_OBJ_FLAG_CLICKABLE)); /* never in the way */
    guitest::script_press(mouse, qox_tick_get() + 10, 20, 30);
    guitest::script_release(mouse, qox_tick_get() + 100);
    run(60);
    EXPECT_EQ(cursor->coords.x1, 20);
    EXPECT_EQ(cursor->coords.y1, 30);
    EXPECT_EQ(qox_area_get_width(&cursor->coords), 5); /* moved, not resized */
    run(150);
    std::vector<uint32_t> seen;
    for (uint32_t code : g_feedback) {
        if (code != QOX_EVENT_PRESSING && (seen.empty() || seen.back() != code)) {
            seen.push_back(code);
        }
    }
    /* The target is click-focusable: pressing it focuses it. */
    const std::vector<uint32_t> want = {QOX_EVENT_PRESSED, QOX_EVENT_FOCUSED, QOX_EVENT_RELEASED,
                                        QOX_EVENT_SHORT_CLICKED, QOX_EVENT_CLICKED};
    EXPECT_EQ(seen, want);
    EXPECT_GT(std::count(g_feedback.begin(), g_feedback.end(), QOX_EVENT_PRESSING), 0);
    (void)target;
}

TEST_F(Stack, KeyUpFromTheDriverSendsKeyReleased)
{
    headless::Display *d = headless::create({.hor = 200, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *field = box(qox_disp_get_scr_act(d->disp), 10, 10, 59, 59);
    qox_obj_add_event_cb(
        field,
        [](qox_event *e) { g_keys_released.push_back(*static_cast<uint32_t *>(qox_event_get_param(e))); },
        QOX_EVENT_KEY_RELEASED, nullptr);
    qox_obj_add_event_cb(
        field,
        [](qox_event *e) { g_log.push_back("key:" + std::to_string(*static_cast<uint32_t *>(qox_event_get_param(e)))); },
        QOX_EVENT_KEY, nullptr);
    qox_group *g = qox_group_create();
    ASSERT_NE(g, nullptr);
    qox_group_add_obj(g, field);
    keys = guitest::scripted_keypad_create(qox_tick_get);
    ASSERT_NE(keys, nullptr);
    qox_indev_set_group(keys->indev, g);
    uint32_t t0 = qox_tick_get() + 10;
    guitest::script_key(keys, t0, 'a', 60, true);        /* a real key-up */
    guitest::script_key(keys, t0 + 200, 'b', 60, false); /* a release without one */
    /* A typed letter: pressed and released at once, its key-up comes later. */
    guitest::script_key(keys, t0 + 400, 'c', 40, false);
    keys->script.push_back({t0 + 500, QOX_INDEV_STATE_RELEASED, qox_point{}, 'c', true});
    run(700);
    EXPECT_EQ(g_log, (std::vector<std::string>{"key:97", "key:98", "key:99"}));
    EXPECT_EQ(g_keys_released, (std::vector<uint32_t>{'a', 'c'}));
    EXPECT_EQ(qox_indev_get_key(keys->indev), static_cast<uint32_t>('c'));
    qox_group_delete(g);
}

TEST_F(Stack, SwappingGroupMembersKeepsTheFocusedPlaceAndCallsFocusCb)
{
    headless::Display *d = headless::create({.hor = 200, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *a = box(scr, 0, 0, 9, 9);
    qox_obj *b = box(scr, 20, 0, 29, 9);
    qox_obj *c = box(scr, 40, 0, 49, 9);
    qox_group *g = qox_group_create();
    ASSERT_NE(g, nullptr);
    for (qox_obj *o : {a, b, c}) {
        qox_group_add_obj(g, o);
    }
    qox_group_set_focus_cb(g, [](qox_group *) { g_focus_cb_calls++; });
    ASSERT_EQ(qox_group_get_focused(g), a);

    qox_obj_swap(a, c); /* tree and group order: c, b, a */
    EXPECT_EQ(qox_obj_get_index(c), 0u);
    EXPECT_EQ(qox_obj_get_index(a), 2u);
    EXPECT_EQ(qox_group_get_focused(g), c); /* the focused place keeps the focus */
    EXPECT_TRUE(qox_obj_has_state(c, QOX_STATE_FOCUSED));
    EXPECT_FALSE(qox_obj_has_state(a, QOX_STATE_FOCUSED));
    int calls = g_focus_cb_calls;
    EXPECT_GE(calls, 1);

    qox_group_focus_next(g);
    EXPECT_EQ(qox_group_get_focused(g), b);
    qox_group_focus_next(g);
    EXPECT_EQ(qox_group_get_focused(g), a); /* a now comes last */
    EXPECT_EQ(g_focus_cb_calls, calls + 2);
    qox_group_delete(g);
}

/* ---- Tree changes whose handlers delete objects ------------------------------------------- */

/* Deletes the object its slot names, once: the slot is emptied first. */
void delete_slot_cb(qox_event *e)
{
    auto **slot = static_cast<qox_obj **>(qox_event_get_user_data(e));
    qox_obj *victim = *slot;
    *slot = nullptr;
    qox_obj_delete(victim);
}

int count_below(qox_obj *root)
{
    int n = -1; /* the root itself is not counted */
    QoxCObject_walk(
        &root->base,
        [](QoxCObject *, void *user) -> int {
            ++*static_cast<int *>(user);
            return QOXC_OBJECT_WALK_CONTINUE;
        },
        &n);
    return n;
}

/* A handler may delete the object being moved or removed, or a parent,
 * while the change is still telling the others: what is gone is not
 * touched again, and no object hears its DELETE twice. */
TEST_F(Stack, TreeChangesSurviveHandlersThatDeleteObjects)
{
    /* scr: p1 (o1, s1), p2 (o2) */
    struct Tree {
        qox_obj *p1, *p2, *o1, *s1, *o2;
    };
    struct Case {
        const char *what;
        qox_obj *Tree::*owner;  /* carries the deleting handler */
        uint32_t code;          /* on which event */
        qox_obj *Tree::*victim; /* what it deletes */
        void (*change)(Tree &);
        uint32_t screen_children; /* afterwards */
        int objects_left;         /* below the screen */
    } cases[] = {
        {"child's DELETE deletes its parent", &Tree::o1, QOX_EVENT_DELETE, &Tree::p1,
         [](Tree &t) { qox_obj_delete(t.o1); }, 1, 2},
        {"parent deletes itself as a child goes", &Tree::p1, QOX_EVENT_CHILD_CHANGED, &Tree::p1,
         [](Tree &t) { qox_obj_delete(t.o1); }, 1, 2},
        {"old parent deletes the moved child", &Tree::p1, QOX_EVENT_CHILD_CHANGED, &Tree::o1,
         [](Tree &t) { qox_obj_set_parent(t.o1, t.p2); }, 2, 4},
        {"new parent deletes itself", &Tree::p2, QOX_EVENT_CHILD_CHANGED, &Tree::p2,
         [](Tree &t) { qox_obj_set_parent(t.o1, t.p2); }, 1, 2},
        {"parent deletes itself as a child moves", &Tree::p1, QOX_EVENT_CHILD_CHANGED, &Tree::p1,
         [](Tree &t) { qox_obj_move_to_index(t.o1, -1); }, 1, 2},
        {"swap: old parent deletes the outgoing child", &Tree::p1, QOX_EVENT_CHILD_DELETED, &Tree::o1,
         [](Tree &t) { qox_obj_swap(t.o1, t.o2); }, 2, 4},
        {"swap: new parent deletes itself", &Tree::p2, QOX_EVENT_CHILD_CREATED, &Tree::p2,
         [](Tree &t) { qox_obj_swap(t.o1, t.o2); }, 1, 3},
    };
    headless::Display *d = headless::create({.hor = 200, .ver = 100});
    ASSERT_NE(d, nullptr);
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        Tree t;
        t.p1 = box(scr, 0, 0, 99, 99);
        t.p2 = box(scr, 100, 0, 199, 99);
        t.o1 = box(t.p1, 10, 10, 19, 19);
        t.s1 = box(t.p1, 30, 10, 39, 19);
        t.o2 = box(t.p2, 110, 10, 119, 19);
        ASSERT_NE(qox_obj_add_event_cb(t.o1, log_cb, QOX_EVENT_DELETE, (void *)"o1"), nullptr);
        qox_obj *victim = t.*c.victim;
        ASSERT_NE(qox_obj_add_event_cb(t.*c.owner, delete_slot_cb, c.code, &victim), nullptr);
        c.change(t);
        EXPECT_EQ(victim, nullptr); /* the handler ran */
        EXPECT_EQ(qox_obj_get_child_cnt(scr), c.screen_children);
        EXPECT_EQ(count_below(scr), c.objects_left);
        EXPECT_EQ(count("o1:" + std::to_string(QOX_EVENT_DELETE)), 1);
        qox_obj_clean(scr);
    }
}

} // namespace

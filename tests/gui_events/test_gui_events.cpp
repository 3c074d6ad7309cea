/* Events: bubbling and stopping, the class chain, callbacks removed or
 * objects deleted during dispatch; pointer input (clicks, long press,
 * scrolling with momentum and elastic ends, gestures) and keypad focus,
 * also when a handler deletes the device or a group member, all on a
 * headless display with scripted devices. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "events_host.h"
#include "gui/core/qox_event.h"
#include "gui/core/qox_group.h"
#include "gui/core/qox_indev.h"
#include "gui/core/qox_indev_scroll.h"
#include "gui/core/qox_obj_style.h"
#include "scripted_indev.h"

namespace {

/* Every event a logging callback saw: "name:CODE". */
std::vector<std::string> g_log;

const char *code_name(uint32_t code)
{
    switch (code) {
    case QOX_EVENT_PRESSED: return "PRESSED";
    case QOX_EVENT_PRESSING: return "PRESSING";
    case QOX_EVENT_PRESS_LOST: return "PRESS_LOST";
    case QOX_EVENT_SHORT_CLICKED: return "SHORT_CLICKED";
    case QOX_EVENT_LONG_PRESSED: return "LONG_PRESSED";
    case QOX_EVENT_LONG_PRESSED_REPEAT: return "LONG_PRESSED_REPEAT";
    case QOX_EVENT_CLICKED: return "CLICKED";
    case QOX_EVENT_RELEASED: return "RELEASED";
    case QOX_EVENT_SCROLL_BEGIN: return "SCROLL_BEGIN";
    case QOX_EVENT_SCROLL_END: return "SCROLL_END";
    case QOX_EVENT_SCROLL: return "SCROLL";
    case QOX_EVENT_GESTURE: return "GESTURE";
    case QOX_EVENT_KEY: return "KEY";
    case QOX_EVENT_FOCUSED: return "FOCUSED";
    case QOX_EVENT_DEFOCUSED: return "DEFOCUSED";
    case QOX_EVENT_CANCEL: return "CANCEL";
    case QOX_EVENT_VALUE_CHANGED: return "VALUE_CHANGED";
    case QOX_EVENT_CHILD_CREATED: return "CHILD_CREATED";
    case QOX_EVENT_CHILD_CHANGED: return "CHILD_CHANGED";
    case QOX_EVENT_STYLE_CHANGED: return "STYLE_CHANGED";
    default: return "OTHER";
    }
}

/* Logs "user_data:CODE"; user_data is the name. */
void log_cb(qox_event *e)
{
    std::string entry = static_cast<const char *>(qox_event_get_user_data(e));
    entry += ":";
    entry += code_name(qox_event_get_code(e));
    if (qox_event_get_code(e) == QOX_EVENT_KEY) {
        entry += std::to_string(qox_event_get_key(e));
    }
    g_log.push_back(entry);
}

void log_on(qox_obj *obj, const char *name, uint32_t filter = QOX_EVENT_ALL)
{
    ASSERT_NE(qox_obj_add_event_cb(obj, log_cb, filter, const_cast<char *>(name)), nullptr);
}

int count(const std::string &entry)
{
    return static_cast<int>(std::count(g_log.begin(), g_log.end(), entry));
}

int index_of(const std::string &entry)
{
    auto it = std::find(g_log.begin(), g_log.end(), entry);
    return it == g_log.end() ? -1 : static_cast<int>(it - g_log.begin());
}

void place(qox_obj *obj, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
{
    qox_area_set(&obj->coords, x1, y1, x2, y2);
}

class GuiEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        scr = evhost::install();
        ASSERT_NE(scr, nullptr);
    }
    void TearDown() override
    {
        guitest::scripted_indev_delete(mouse);
        guitest::scripted_indev_delete(keys);
        evhost::uninstall();
    }
    /* A clickable object with a plain area and none of the default
     * scrolling, so that input goes where the test says. */
    qox_obj *make(qox_obj *parent, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
    {
        qox_obj *o = qox_obj_create(parent);
        place(o, x1, y1, x2, y2);
        qox_obj_clear_flag(o, QOX_OBJ_FLAG_SCROLLABLE | QOX_OBJ_FLAG_CLICK_FOCUSABLE);
        return o;
    }
    /* A new group of n members made 20 px apart down the screen. */
    qox_group *stacked_group(qox_obj **m, int n)
    {
        qox_group *g = qox_group_create();
        for (int i = 0; i < n; ++i) {
            m[i] = make(scr, 0, static_cast<qox_coord>(20 * i), 10, static_cast<qox_coord>(20 * i + 10));
            qox_group_add_obj(g, m[i]);
        }
        return g;
    }
    void make_mouse()
    {
        mouse = guitest::scripted_pointer_create(evhost::tick);
        ASSERT_NE(mouse, nullptr);
    }
    qox_obj *scr = nullptr;
    guitest::ScriptedIndev *mouse = nullptr;
    guitest::ScriptedIndev *keys = nullptr;
};

/* ---- Dispatch -------------------------------------------------------------------- */

TEST_F(GuiEvents, BubblingFollowsTheFlagAndStops)
{
    qox_obj *parent = make(scr, 0, 0, 99, 99);
    qox_obj *child = make(parent, 10, 10, 20, 20);
    log_on(parent, "parent");
    log_on(child, "child");

    /* Without EVENT_BUBBLE the parent hears nothing. */
    EXPECT_TRUE(qox_event_send(child, QOX_EVENT_CLICKED, nullptr));
    EXPECT_EQ(g_log, (std::vector<std::string>{"child:CLICKED"}));

    g_log.clear();
    qox_obj_add_flag(child, QOX_OBJ_FLAG_EVENT_BUBBLE);
    qox_event_send(child, QOX_EVENT_CLICKED, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"child:CLICKED", "parent:CLICKED"}));

    /* VALUE_CHANGED stays with its object even when bubbling is on. */
    g_log.clear();
    qox_event_send(child, QOX_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"child:VALUE_CHANGED"}));

    /* A callback that stops bubbling keeps the parent out. */
    g_log.clear();
    qox_obj_add_event_cb(child, [](qox_event *e) { qox_event_stop_bubbling(e); }, QOX_EVENT_CLICKED, nullptr);
    qox_event_send(child, QOX_EVENT_CLICKED, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"child:CLICKED"}));
}

TEST_F(GuiEvents, ChildCreatedReachesTheGrandparentWithoutTheFlag)
{
    qox_obj *grand = make(scr, 0, 0, 99, 99);
    qox_obj *parent = make(grand, 0, 0, 50, 50);
    log_on(grand, "grand", QOX_EVENT_CHILD_CREATED);
    qox_obj *child = qox_obj_create(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"grand:CHILD_CREATED"}));
}

TEST_F(GuiEvents, PreprocessAndStopProcessing)
{
    qox_obj *obj = make(scr, 0, 0, 10, 10);
    log_on(obj, "normal", QOX_EVENT_PRESSED);
    log_on(obj, "pre", QOX_EVENT_PRESSED | QOX_EVENT_PREPROCESS);
    qox_event_send(obj, QOX_EVENT_PRESSED, nullptr);
    /* Pre-process first, then the class (PRESSED state), then the normal one. */
    EXPECT_EQ(g_log, (std::vector<std::string>{"pre:PRESSED", "normal:PRESSED"}));
    EXPECT_TRUE(qox_obj_has_state(obj, QOX_STATE_PRESSED));

    /* Stopping in pre-process skips the class handler and the rest. */
    qox_obj_clear_state(obj, QOX_STATE_PRESSED);
    g_log.clear();
    qox_obj_add_event_cb(obj, [](qox_event *e) { qox_event_stop_processing(e); },
                         QOX_EVENT_PRESSED | QOX_EVENT_PREPROCESS, nullptr);
    EXPECT_TRUE(qox_event_send(obj, QOX_EVENT_PRESSED, nullptr));
    EXPECT_EQ(g_log, (std::vector<std::string>{"pre:PRESSED"}));
    EXPECT_FALSE(qox_obj_has_state(obj, QOX_STATE_PRESSED));
}

/* Three classes: leaf -> middle (no handler) -> widget -> base. */
void widget_event(const qox_obj_class *c, qox_event *e)
{
    if (qox_event_get_code(e) != QOX_EVENT_PRESSED) {
        qox_obj_event_base(c, e);
        return;
    }
    g_log.push_back("widget:before");
    if (!qox_obj_event_base(c, e)) {
        return;
    }
    bool pressed = qox_obj_has_state(qox_event_get_current_target(e), QOX_STATE_PRESSED);
    g_log.push_back(pressed ? "widget:after-base-pressed" : "widget:after-base-not-pressed");
}
const qox_obj_class kWidgetClass = {.base_class = &qox_obj_class_base,
                                    .type_record = nullptr,
                                    .constructor_cb = nullptr,
                                    .destructor_cb = nullptr,
                                    .event_cb = widget_event,
                                    .width_def = 0,
                                    .height_def = 0,
                                    .editable = 0,
                                    .group_def = 0,
                                    .instance_size = 0};
void leaf_event(const qox_obj_class *c, qox_event *e)
{
    if (qox_event_get_code(e) == QOX_EVENT_PRESSED) {
        g_log.push_back("leaf:before");
    }
    if (!qox_obj_event_base(c, e)) {
        return;
    }
    if (qox_event_get_code(e) == QOX_EVENT_PRESSED) {
        g_log.push_back("leaf:after");
    }
}
const qox_obj_class kMiddleClass = {.base_class = &kWidgetClass,
                                    .type_record = nullptr,
                                    .constructor_cb = nullptr,
                                    .destructor_cb = nullptr,
                                    .event_cb = nullptr,
                                    .width_def = 0,
                                    .height_def = 0,
                                    .editable = 0,
                                    .group_def = 0,
                                    .instance_size = 0};
const qox_obj_class kLeafClass = {.base_class = &kMiddleClass,
                                  .type_record = nullptr,
                                  .constructor_cb = nullptr,
                                  .destructor_cb = nullptr,
                                  .event_cb = leaf_event,
                                  .width_def = 0,
                                  .height_def = 0,
                                  .editable = 0,
                                  .group_def = 0,
                                  .instance_size = 0};

TEST_F(GuiEvents, ClassChainRunsNearestHandlerFirstThenTheBases)
{
    qox_obj *obj = qox_obj_class_create_obj(&kLeafClass, scr);
    qox_obj_class_init_obj(obj);
    log_on(obj, "cb", QOX_EVENT_PRESSED);
    log_on(obj, "pre", QOX_EVENT_PRESSED | QOX_EVENT_PREPROCESS);
    qox_event_send(obj, QOX_EVENT_PRESSED, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"pre:PRESSED", "leaf:before", "widget:before",
                                                "widget:after-base-pressed", "leaf:after", "cb:PRESSED"}));
}

TEST_F(GuiEvents, CallbackRemovedDuringDispatchStopsAtOnceAndIsCompacted)
{
    qox_obj *obj = make(scr, 0, 0, 10, 10);
    static qox_obj *s_obj;
    s_obj = obj;
    /* The first callback removes the later one and itself. */
    qox_obj_add_event_cb(obj, [](qox_event *) {
        qox_obj_remove_event_cb(s_obj, log_cb);
        qox_obj_remove_event_cb_with_user_data(s_obj, nullptr, const_cast<char *>("remover"));
        /* Still two live entries are gone, yet nothing is freed mid-dispatch. */
        g_log.push_back("remover ran");
    }, QOX_EVENT_ALL, const_cast<char *>("remover"));
    log_on(obj, "later");
    EXPECT_EQ(qox_obj_get_event_cb_count(obj), 2u);
    qox_event_send(obj, QOX_EVENT_CLICKED, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"remover ran"}));
    EXPECT_EQ(qox_obj_get_event_cb_count(obj), 0u);
    EXPECT_EQ(obj->spec_attr->event_dsc_cnt, 0u); /* compacted after the dispatch */
    EXPECT_EQ(obj->spec_attr->event_dsc, nullptr);
    EXPECT_FALSE(qox_obj_has_event_cb_in_range(obj, 0, 127));
}

TEST_F(GuiEvents, DeletingTheObjectInsideItsOwnCallback)
{
    qox_obj *parent = make(scr, 0, 0, 99, 99);
    qox_obj *obj = make(parent, 0, 0, 10, 10);
    qox_obj_add_flag(obj, QOX_OBJ_FLAG_EVENT_BUBBLE);
    log_on(parent, "parent");
    qox_obj_add_event_cb(obj, [](qox_event *e) { qox_obj_delete(qox_event_get_target(e)); }, QOX_EVENT_CLICKED,
                         nullptr);
    log_on(obj, "after-delete", QOX_EVENT_CLICKED);
    EXPECT_FALSE(qox_event_send(obj, QOX_EVENT_CLICKED, nullptr));
    /* Neither the later callback nor the bubbling touched the freed object;
     * the parent heard only of the child's removal. */
    EXPECT_EQ(count("after-delete:CLICKED"), 0);
    EXPECT_EQ(count("parent:CLICKED"), 0);
    EXPECT_EQ(count("parent:CHILD_CHANGED"), 1);
    EXPECT_EQ(qox_obj_get_child_cnt(parent), 0u);
    /* DELETE always reports true. */
    qox_obj *other = make(parent, 0, 0, 10, 10);
    EXPECT_TRUE(qox_event_send(other, QOX_EVENT_DELETE, nullptr));
}

// While a parent is deleted, its child's DELETE handler deletes that parent
// again, a grandchild's does too, and a second child's deletes the parent's
// parent.
TEST_F(GuiEvents, DeleteHandlersThatDeleteTheDyingParent)
{
    qox_obj *outer = make(scr, 0, 0, 99, 99);
    qox_obj *parent = make(outer, 0, 0, 50, 50);
    qox_obj *child = make(parent, 0, 0, 10, 10);
    qox_obj *later = make(parent, 20, 0, 30, 10);
    qox_obj *leaf = make(child, 0, 0, 5, 5);
    qox_obj_add_event_cb(child, [](qox_event *e) { qox_obj_delete(qox_obj_get_parent(qox_event_get_target(e))); },
                         QOX_EVENT_DELETE, nullptr);
    qox_obj_add_event_cb(leaf, [](qox_event *e) {
        qox_obj_delete(qox_obj_get_parent(qox_obj_get_parent(qox_event_get_target(e))));
    }, QOX_EVENT_DELETE, nullptr);
    qox_obj_add_event_cb(later, [](qox_event *e) {
        qox_obj_delete(qox_obj_get_parent(qox_obj_get_parent(qox_event_get_target(e))));
    }, QOX_EVENT_DELETE, nullptr);
    log_on(scr, "scr");
    qox_obj_delete(parent);
    for (qox_obj *gone : {outer, parent, child, later, leaf})
        EXPECT_FALSE(qox_obj_is_valid(gone));
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 0u);
    EXPECT_EQ(count("scr:CHILD_CHANGED"), 1); /* told once that outer went */
}

// Reporting a style change runs STYLE_CHANGED handlers across the tree;
// ones that delete their own object (with a child) or a later sibling leave
// the walk to go on over what is left.
TEST_F(GuiEvents, ReportedStyleChangeSurvivesHandlersThatDeleteObjects)
{
    qox_obj *self_deleting = make(scr, 0, 0, 10, 10);
    make(self_deleting, 0, 0, 5, 5);
    qox_obj *sibling_deleting = make(scr, 20, 0, 30, 10);
    qox_obj *doomed = make(scr, 40, 0, 50, 10);
    qox_obj *last = make(scr, 60, 0, 70, 10);
    static qox_style shared;
    qox_style_init(&shared);
    for (qox_obj *o : {self_deleting, sibling_deleting, doomed, last})
        qox_obj_add_style(o, &shared, QOX_PART_MAIN);
    const uint32_t before = qox_obj_get_child_cnt(scr);
    qox_obj_add_event_cb(self_deleting, [](qox_event *e) { qox_obj_delete(qox_event_get_target(e)); },
                         QOX_EVENT_STYLE_CHANGED, nullptr);
    qox_obj_add_event_cb(sibling_deleting, [](qox_event *e) {
        qox_obj *next = static_cast<qox_obj *>(qox_event_get_user_data(e));
        if (qox_obj_is_valid(next))
            qox_obj_delete(next);
    }, QOX_EVENT_STYLE_CHANGED, doomed);
    log_on(last, "last", QOX_EVENT_STYLE_CHANGED);
    qox_style_set_pad_top(&shared, 3);
    qox_obj_report_style_change(&shared);
    EXPECT_EQ(count("last:STYLE_CHANGED"), 1);
    EXPECT_FALSE(qox_obj_is_valid(self_deleting));
    EXPECT_FALSE(qox_obj_is_valid(doomed));
    EXPECT_EQ(qox_obj_get_child_cnt(scr), before - 2);
    qox_obj_report_style_change(nullptr); /* every object (a parent refreshes its children too) */
    EXPECT_GE(count("last:STYLE_CHANGED"), 2);
    qox_obj_delete(sibling_deleting);
    qox_obj_delete(last);
    qox_style_reset(&shared);
}

TEST_F(GuiEvents, CustomCodesCountUpAndStopAtTheSevenBitLimit)
{
    uint32_t first = qox_event_register_id();
    EXPECT_EQ(first, QOX_EVENT_LAST_BUILTIN + 1);
    EXPECT_EQ(qox_event_register_id(), first + 1);
    uint32_t last = first;
    for (int i = 0; i < 200; ++i) {
        uint32_t id = qox_event_register_id();
        if (id == 0) {
            break;
        }
        last = id;
    }
    EXPECT_EQ(last, 127u);
    EXPECT_EQ(qox_event_register_id(), 0u);
    EXPECT_EQ(qox_obj_add_event_cb(scr, log_cb, 0x100, nullptr), nullptr);
}

/* ---- Pointer ------------------------------------------------------------------------ */

TEST_F(GuiEvents, ShortClickGivesTheEventsInOrder)
{
    qox_obj *btn = make(scr, 100, 100, 199, 149);
    log_on(btn, "btn");
    make_mouse();
    guitest::script_press(mouse, evhost::tick() + 10, 150, 120);
    guitest::script_release(mouse, evhost::tick() + 210);
    evhost::run_reads(mouse->indev, 300);
    std::vector<std::string> expect_order = {"btn:PRESSED", "btn:PRESSING", "btn:RELEASED", "btn:SHORT_CLICKED",
                                             "btn:CLICKED"};
    int prev = -1;
    for (const auto &e : expect_order) {
        int at = index_of(e);
        EXPECT_GT(at, prev) << e;
        prev = at;
    }
    EXPECT_GE(count("btn:PRESSING"), 15); /* one per read while held */
    EXPECT_EQ(count("btn:LONG_PRESSED"), 0);
    EXPECT_EQ(count("btn:CLICKED"), 1);
}

TEST_F(GuiEvents, LongPressAndRepeatWithoutShortClick)
{
    qox_obj *btn = make(scr, 100, 100, 199, 149);
    log_on(btn, "btn");
    make_mouse();
    uint32_t t0 = evhost::tick() + 10;
    guitest::script_press(mouse, t0, 150, 120);
    guitest::script_release(mouse, t0 + 1000);
    evhost::run_reads(mouse->indev, 1100);
    EXPECT_EQ(count("btn:LONG_PRESSED"), 1);
    /* Repeats every 100 ms after the long press at about 400 ms. */
    EXPECT_GE(count("btn:LONG_PRESSED_REPEAT"), 4);
    EXPECT_LE(count("btn:LONG_PRESSED_REPEAT"), 6);
    EXPECT_LT(index_of("btn:LONG_PRESSED"), index_of("btn:LONG_PRESSED_REPEAT"));
    EXPECT_EQ(count("btn:SHORT_CLICKED"), 0);
    EXPECT_EQ(count("btn:CLICKED"), 1);
    EXPECT_FALSE(qox_obj_has_state(btn, QOX_STATE_PRESSED));
}

TEST_F(GuiEvents, ClickThatDeletesTheButtonLeavesTheDeviceUsable)
{
    qox_obj *btn = make(scr, 100, 100, 199, 149);
    qox_obj *other = make(scr, 300, 100, 399, 149);
    qox_obj_add_event_cb(btn, [](qox_event *e) { qox_obj_delete(qox_event_get_target(e)); }, QOX_EVENT_PRESSED,
                         nullptr);
    log_on(other, "other");
    make_mouse();
    uint32_t t0 = evhost::tick() + 10;
    guitest::script_press(mouse, t0, 150, 120);
    guitest::script_drag(mouse, t0 + 10, t0 + 100, qox_point{150, 120}, qox_point{350, 120}, 10);
    guitest::script_release(mouse, t0 + 110);
    guitest::script_press(mouse, t0 + 200, 350, 120);
    guitest::script_release(mouse, t0 + 250);
    evhost::run_reads(mouse->indev, 400);
    /* The rest of the first press was ignored; the second one works. */
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 1u);
    EXPECT_EQ(count("other:PRESSED"), 1);
    EXPECT_EQ(count("other:CLICKED"), 1);
}

/* A scrollable box whose content is three times its height. */
struct ScrollBox {
    qox_obj *box;
    qox_obj *content;
};

ScrollBox make_scroll_box(qox_obj *scr)
{
    ScrollBox s;
    s.box = qox_obj_create(scr);
    place(s.box, 100, 100, 299, 299);
    s.content = qox_obj_create(s.box);
    place(s.content, 100, 100, 299, 699);
    qox_obj_clear_flag(s.content, QOX_OBJ_FLAG_SCROLLABLE);
    return s;
}

TEST_F(GuiEvents, ScrollStartsAtTheScrollLimit)
{
    struct Case {
        qox_coord distance;
        bool scrolls;
    };
    for (Case c : {Case{9, false}, Case{10, true}, Case{40, true}}) {
        SCOPED_TRACE(c.distance);
        g_log.clear();
        ScrollBox s = make_scroll_box(scr);
        log_on(s.box, "box");
        log_on(s.content, "content");
        make_mouse();
        uint32_t t0 = evhost::tick() + 10;
        guitest::script_drag(mouse, t0, t0 + 90, qox_point{200, 250},
                             qox_point{200, static_cast<qox_coord>(250 - c.distance)}, 10);
        guitest::script_release(mouse, t0 + 100);
        evhost::run_reads(mouse->indev, 400);
        EXPECT_EQ(count("box:SCROLL_BEGIN"), c.scrolls ? 1 : 0);
        EXPECT_EQ(count("box:SCROLL_END"), c.scrolls ? 1 : 0);
        EXPECT_EQ(count("content:CLICKED"), c.scrolls ? 0 : 1);
        EXPECT_EQ(count("content:RELEASED"), 1);
        if (c.scrolls) {
            EXPECT_GT(qox_obj_get_scroll_y(s.box), 0);
            EXPECT_EQ(s.content->coords.y1, 100 - qox_obj_get_scroll_y(s.box));
        }
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_obj_delete(s.box);
    }
}

TEST_F(GuiEvents, ThrowKeepsScrollingAfterReleaseOnlyWithMomentum)
{
    for (bool momentum : {true, false}) {
        SCOPED_TRACE(momentum);
        g_log.clear();
        ScrollBox s = make_scroll_box(scr);
        if (!momentum) {
            qox_obj_clear_flag(s.box, QOX_OBJ_FLAG_SCROLL_MOMENTUM);
        }
        log_on(s.box, "box", QOX_EVENT_SCROLL_END);
        make_mouse();
        uint32_t t0 = evhost::tick() + 10;
        /* 20 px per read upwards: a fast flick. */
        guitest::script_drag(mouse, t0, t0 + 50, qox_point{200, 280}, qox_point{200, 180}, 10);
        guitest::script_release(mouse, t0 + 60);
        evhost::run_reads(mouse->indev, 70);
        qox_coord at_release = qox_obj_get_scroll_y(s.box);
        EXPECT_GT(at_release, 0);
        evhost::run_reads(mouse->indev, 1000);
        qox_coord after = qox_obj_get_scroll_y(s.box);
        if (momentum) {
            EXPECT_GT(after, at_release + 20); /* the throw carried it on */
            EXPECT_LE(after, 400);             /* but not past the content's end */
        } else {
            EXPECT_EQ(after, at_release);
        }
        EXPECT_EQ(count("box:SCROLL_END"), 1);
        EXPECT_EQ(qox_indev_get_scroll_obj(mouse->indev), nullptr);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_obj_delete(s.box);
    }
}

TEST_F(GuiEvents, ElasticEndGivesWayByAQuarterAndSpringsBack)
{
    for (bool elastic : {true, false}) {
        SCOPED_TRACE(elastic);
        ScrollBox s = make_scroll_box(scr);
        if (!elastic) {
            qox_obj_clear_flag(s.box, QOX_OBJ_FLAG_SCROLL_ELASTIC);
        }
        make_mouse();
        uint32_t t0 = evhost::tick() + 10;
        /* Pull down at the top: 20 reads of 8 px, 160 px in all (after the
         * 10 px that choose the scroll object). */
        guitest::script_drag(mouse, t0, t0 + 200, qox_point{200, 110}, qox_point{200, 270}, 10);
        evhost::run_reads(mouse->indev, 220);
        qox_coord pulled = qox_obj_get_scroll_y(s.box);
        if (elastic) {
            EXPECT_LT(pulled, -30); /* past the top ... */
            EXPECT_GT(pulled, -60); /* ... by about a quarter of the drag */
        } else {
            EXPECT_EQ(pulled, 0);
        }
        guitest::script_release(mouse, evhost::tick() + 10);
        evhost::run_reads(mouse->indev, 500);
        EXPECT_EQ(qox_obj_get_scroll_y(s.box), 0);
        EXPECT_EQ(s.content->coords.y1, 100);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
        qox_obj_delete(s.box);
    }
}

TEST_F(GuiEvents, SwipeOnAFixedObjectIsAGesture)
{
    qox_obj *panel = make(scr, 0, 0, 399, 399);
    qox_obj *btn = make(panel, 100, 100, 199, 149); /* default flags bubble gestures */
    qox_obj_clear_flag(panel, QOX_OBJ_FLAG_GESTURE_BUBBLE);
    log_on(panel, "panel", QOX_EVENT_GESTURE);
    make_mouse();
    uint32_t t0 = evhost::tick() + 10;
    guitest::script_drag(mouse, t0, t0 + 100, qox_point{110, 120}, qox_point{190, 125}, 10);
    guitest::script_release(mouse, t0 + 110);
    evhost::run_reads(mouse->indev, 200);
    EXPECT_EQ(count("panel:GESTURE"), 1);
    EXPECT_EQ(qox_indev_get_gesture_dir(mouse->indev), QOX_DIR_RIGHT);
    (void)btn;
}

/* Where a device-deleting handler finds the device (emptied once deleted),
 * and the tick from which it acts. */
struct DeviceKiller {
    qox_indev **indev;
    uint32_t from_tick;
};

void delete_device_cb(qox_event *e)
{
    auto *k = static_cast<DeviceKiller *>(qox_event_get_user_data(e));
    if (*k->indev != nullptr && qox_indev_get_act() == *k->indev && evhost::tick() >= k->from_tick) {
        qox_indev_delete(*k->indev);
        *k->indev = nullptr;
    }
}

/* A handler may delete the very device whose input it is handling; the
 * rest of that read leaves the freed device alone. */
TEST_F(GuiEvents, HandlerDeletesTheDeviceBeingRead)
{
    enum Gesture { click, flick, swipe };
    struct Case {
        uint32_t code;
        Gesture gesture;
        uint32_t after_ms; /* the handler acts from then on; 80 is after the release */
    } cases[] = {
        {QOX_EVENT_PRESSED, click, 0},      {QOX_EVENT_PRESSING, click, 0},
        {QOX_EVENT_RELEASED, click, 0},     {QOX_EVENT_SHORT_CLICKED, click, 0},
        {QOX_EVENT_CLICKED, click, 0},      {QOX_EVENT_SCROLL_BEGIN, flick, 0},
        {QOX_EVENT_SCROLL, flick, 0},       {QOX_EVENT_SCROLL, flick, 80},
        {QOX_EVENT_SCROLL_END, flick, 0},   {QOX_EVENT_GESTURE, swipe, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(code_name(c.code)) + " after " + std::to_string(c.after_ms));
        qox_obj_clean(scr);
        make_mouse();
        uint32_t t0 = evhost::tick() + 10;
        DeviceKiller killer = {&mouse->indev, t0 + c.after_ms};
        qox_obj *target = nullptr;
        if (c.gesture == click) {
            target = make(scr, 100, 100, 199, 149);
            guitest::script_press(mouse, t0, 150, 120);
            guitest::script_release(mouse, t0 + 50);
        } else if (c.gesture == flick) {
            target = make_scroll_box(scr).box;
            guitest::script_drag(mouse, t0, t0 + 50, qox_point{200, 280}, qox_point{200, 180}, 10);
            guitest::script_release(mouse, t0 + 60);
        } else {
            target = make(scr, 0, 0, 399, 399);
            qox_obj_clear_flag(target, QOX_OBJ_FLAG_GESTURE_BUBBLE); /* its child's swipe stops here */
            make(target, 100, 100, 199, 149);
            guitest::script_drag(mouse, t0, t0 + 100, qox_point{110, 120}, qox_point{190, 125}, 10);
            guitest::script_release(mouse, t0 + 110);
        }
        ASSERT_NE(qox_obj_add_event_cb(target, delete_device_cb, c.code, &killer), nullptr);
        qox_indev *dev = mouse->indev;
        for (int read = 0; read < 100 && mouse->indev != nullptr; ++read) {
            evhost::tick_add(10);
            qox_indev_read(dev);
        }
        EXPECT_EQ(mouse->indev, nullptr); /* the handler ran */
        EXPECT_EQ(qox_indev_get_next(nullptr), nullptr);
        EXPECT_EQ(qox_indev_get_act(), nullptr);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
    }
}

TEST_F(GuiEvents, ScrollOneStopsAtTheNextSnappableChild)
{
    qox_obj *box = qox_obj_create(scr);
    place(box, 100, 100, 299, 299);
    qox_obj_add_flag(box, QOX_OBJ_FLAG_SCROLL_ONE);
    qox_obj_set_scroll_snap_y(box, 1); /* children snap to the top */
    for (int i = 0; i < 5; ++i) {
        qox_obj *page = qox_obj_create(box);
        place(page, 100, static_cast<qox_coord>(100 + 200 * i), 299, static_cast<qox_coord>(299 + 200 * i));
        qox_obj_clear_flag(page, QOX_OBJ_FLAG_SCROLLABLE);
    }
    make_mouse();
    uint32_t t0 = evhost::tick() + 10;
    /* A long fast flick upwards: 40 px per read, 400 px in all. */
    guitest::script_drag(mouse, t0, t0 + 100, qox_point{200, 290}, qox_point{200, -110}, 10);
    guitest::script_release(mouse, t0 + 110);
    evhost::run_reads(mouse->indev, 1000);
    EXPECT_EQ(qox_obj_get_scroll_y(box), 200); /* exactly one page on */
    EXPECT_EQ(qox_obj_get_child(box, 1)->coords.y1, 100);
    EXPECT_EQ(qox_indev_get_scroll_obj(mouse->indev), nullptr);
}

/* ---- Keypad and focus groups ----------------------------------------------------------- */

TEST_F(GuiEvents, KeypadMovesTheFocusThroughTheGroup)
{
    qox_group *g = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 10, 10);
    qox_obj *b = make(scr, 0, 20, 10, 30);
    qox_obj *c = make(scr, 0, 40, 10, 50);
    qox_obj *d = make(scr, 0, 60, 10, 70);
    for (qox_obj *o : {a, b, c, d}) {
        qox_group_add_obj(g, o);
    }
    qox_obj_add_state(c, QOX_STATE_DISABLED);
    keys = guitest::scripted_keypad_create(evhost::tick);
    ASSERT_NE(keys, nullptr);
    qox_indev_set_group(keys->indev, g);
    EXPECT_EQ(qox_group_get_focused(g), a);

    struct Step {
        uint32_t key;
        bool wrap;
        qox_obj *expect;
    };
    const Step steps[] = {
        {QOX_KEY_NEXT, true, b},
        {QOX_KEY_NEXT, true, d},  /* c is disabled */
        {QOX_KEY_NEXT, false, d}, /* the last member keeps the focus without wrap */
        {QOX_KEY_NEXT, true, a},  /* and wraps to the first with it */
        {QOX_KEY_PREV, true, d},
        {QOX_KEY_PREV, true, b},
    };
    for (const Step &s : steps) {
        qox_group_set_wrap(g, s.wrap);
        guitest::script_key(keys, evhost::tick() + 10, s.key, 30);
        evhost::run_reads(keys->indev, 60);
        EXPECT_EQ(qox_group_get_focused(g), s.expect);
    }
    EXPECT_TRUE(qox_obj_has_state(b, QOX_STATE_FOCUSED));
    EXPECT_TRUE(qox_obj_has_state(b, QOX_STATE_FOCUS_KEY)); /* a keypad focused it */
    EXPECT_FALSE(qox_obj_has_state(a, QOX_STATE_FOCUSED));
    EXPECT_FALSE(qox_obj_has_state(d, QOX_STATE_FOCUSED));

    /* Removing the focused member moves the focus to the previous one. */
    qox_group_remove_obj(b);
    EXPECT_EQ(qox_group_get_focused(g), a);
    EXPECT_FALSE(qox_obj_has_state(b, QOX_STATE_FOCUSED));
    /* Deleting a member takes it out of the group. */
    qox_obj_delete(a);
    EXPECT_EQ(qox_group_get_obj_count(g), 2u);
    EXPECT_EQ(qox_group_get_focused(g), d);
    qox_group_delete(g);
    EXPECT_EQ(qox_obj_get_group(d), nullptr);
}

/* Deletes the object its slot names, once. */
void delete_slot_cb(qox_event *e)
{
    auto **slot = static_cast<qox_obj **>(qox_event_get_user_data(e));
    qox_obj *victim = *slot;
    *slot = nullptr;
    qox_obj_delete(victim);
}

/* The member losing the focus may delete the one about to get it: the
 * group then never points at the freed member. */
TEST_F(GuiEvents, DefocusedHandlerDeletesTheMemberPickedNext)
{
    struct Case {
        const char *what;
        int members;               /* a, b and maybe c; a is focused */
        void (*move)(qox_group *g, qox_obj *b);
        int focused_after;         /* index among the members */
    } cases[] = {
        {"next goes on past it", 3, [](qox_group *g, qox_obj *) { qox_group_focus_next(g); }, 2},
        {"next with nothing else left stays", 2, [](qox_group *g, qox_obj *) { qox_group_focus_next(g); }, 0},
        {"focusing it directly stays", 3, [](qox_group *, qox_obj *b) { qox_group_focus_obj(b); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qox_obj_clean(scr);
        qox_obj *m[3] = {};
        qox_group *g = stacked_group(m, c.members);
        qox_obj *victim = m[1];
        qox_obj_add_event_cb(m[0], delete_slot_cb, QOX_EVENT_DEFOCUSED, &victim);
        c.move(g, m[1]);
        EXPECT_EQ(victim, nullptr); /* the handler ran */
        EXPECT_EQ(qox_group_get_obj_count(g), static_cast<uint32_t>(c.members - 1));
        EXPECT_EQ(qox_group_get_focused(g), m[c.focused_after]);
        EXPECT_TRUE(qox_obj_has_state(m[c.focused_after], QOX_STATE_FOCUSED));
        qox_group_delete(g);
    }
}

TEST_F(GuiEvents, KeypadEnterClicksAndEscCancels)
{
    qox_group *g = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 10, 10);
    qox_group_add_obj(g, a);
    log_on(a, "a");
    keys = guitest::scripted_keypad_create(evhost::tick);
    qox_indev_set_group(keys->indev, g);
    g_log.clear();
    guitest::script_key(keys, evhost::tick() + 10, QOX_KEY_ENTER, 50);
    guitest::script_key(keys, evhost::tick() + 100, QOX_KEY_ESC, 30);
    evhost::run_reads(keys->indev, 200);
    std::vector<std::string> seen;
    for (const auto &e : g_log) {
        if (e != "a:PRESSING") {
            seen.push_back(e);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a:KEY10", "a:PRESSED", "a:RELEASED", "a:SHORT_CLICKED", "a:CLICKED",
                                              "a:KEY27", "a:CANCEL"}));
    qox_group_delete(g);
}

TEST_F(GuiEvents, ClickFocusesAClickFocusableMemberOfItsGroup)
{
    qox_group *g = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 99, 99);
    qox_obj *b = make(scr, 200, 0, 299, 99);
    qox_obj_add_flag(b, QOX_OBJ_FLAG_CLICK_FOCUSABLE);
    qox_group_add_obj(g, a);
    qox_group_add_obj(g, b);
    EXPECT_EQ(qox_group_get_focused(g), a);
    make_mouse();
    guitest::script_press(mouse, evhost::tick() + 10, 250, 50);
    guitest::script_release(mouse, evhost::tick() + 50);
    evhost::run_reads(mouse->indev, 100);
    EXPECT_EQ(qox_group_get_focused(g), b);
    EXPECT_TRUE(qox_obj_has_state(b, QOX_STATE_FOCUSED));
    EXPECT_FALSE(qox_obj_has_state(b, QOX_STATE_FOCUS_KEY)); /* a pointer focused it */
    qox_group_delete(g);
}

TEST_F(GuiEvents, JoiningAnotherGroupLeavesTheFirstOne)
{
    qox_group *g1 = qox_group_create();
    qox_group *g2 = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 10, 10);
    qox_obj *b = make(scr, 0, 20, 10, 30);
    qox_group_add_obj(g1, a);
    qox_group_add_obj(g1, b);
    qox_group_add_obj(g2, a); /* a was focused in g1 */
    EXPECT_EQ(qox_group_get_obj_count(g1), 1u);
    EXPECT_EQ(qox_group_get_focused(g1), b);
    EXPECT_EQ(qox_obj_get_group(a), g2);
    /* g1 must not keep a pointer to a once a is gone. */
    qox_obj_delete(a);
    qox_group_focus_next(g1);
    qox_group_focus_prev(g1);
    EXPECT_EQ(qox_group_get_focused(g1), b);
    EXPECT_EQ(qox_group_get_obj_count(g2), 0u);
    qox_group_delete(g1);
    qox_group_delete(g2);
}

TEST_F(GuiEvents, SlidingOffAnUnlockedObjectLosesThePress)
{
    qox_obj *left = make(scr, 0, 0, 99, 99);
    qox_obj *right = make(scr, 100, 0, 199, 99);
    qox_obj_clear_flag(left, QOX_OBJ_FLAG_PRESS_LOCK);
    log_on(left, "left");
    log_on(right, "right");
    make_mouse();
    uint32_t t0 = evhost::tick() + 10;
    guitest::script_drag(mouse, t0, t0 + 100, qox_point{50, 50}, qox_point{150, 50}, 10);
    guitest::script_release(mouse, t0 + 110);
    evhost::run_reads(mouse->indev, 200);
    EXPECT_EQ(count("left:PRESS_LOST"), 1);
    EXPECT_EQ(count("left:CLICKED"), 0);
    EXPECT_EQ(count("right:PRESSED"), 1);
    EXPECT_EQ(count("right:RELEASED"), 1);
    EXPECT_FALSE(qox_obj_has_state(left, QOX_STATE_PRESSED));
}

/* A button device: button 1 sits on a point of the screen. */
uint32_t g_btn_state;
void read_button(qox_indev_drv *, qox_indev_data *data)
{
    data->btn_id = 1;
    data->state = g_btn_state;
}

TEST_F(GuiEvents, ButtonDevicePressesAtItsPoint)
{
    qox_obj *target = make(scr, 100, 100, 199, 199);
    log_on(target, "target", QOX_EVENT_CLICKED);
    static const qox_point kPoints[] = {{0, 0}, {150, 150}};
    qox_indev_drv drv;
    qox_indev_drv_init(&drv);
    drv.type = QOX_INDEV_TYPE_BUTTON;
    drv.read_cb = read_button;
    qox_indev *btn = qox_indev_drv_register(&drv);
    ASSERT_NE(btn, nullptr);
    qox_indev_set_button_points(btn, kPoints, 2);
    g_btn_state = QOX_INDEV_STATE_PRESSED;
    evhost::run_reads(btn, 30);
    g_btn_state = QOX_INDEV_STATE_RELEASED;
    evhost::run_reads(btn, 30);
    EXPECT_EQ(count("target:CLICKED"), 1);
    qox_indev_delete(btn);
}

/* An encoder read from globals. */
int16_t g_enc_diff;
uint32_t g_enc_state;
void read_encoder(qox_indev_drv *, qox_indev_data *data)
{
    data->enc_diff = g_enc_diff;
    data->state = g_enc_state;
    g_enc_diff = 0;
}

/* Registers that encoder (released and unturned at first) on `drv`, which
 * the device keeps pointing at: it must outlive the device. */
qox_indev *register_encoder(qox_indev_drv *drv)
{
    qox_indev_drv_init(drv);
    drv->type = QOX_INDEV_TYPE_ENCODER;
    drv->read_cb = read_encoder;
    g_enc_diff = 0;
    g_enc_state = QOX_INDEV_STATE_RELEASED;
    return qox_indev_drv_register(drv);
}

/* The device of an ENTER test: the encoder on `drv`, or a scripted keypad
 * kept in *keys. */
qox_indev *make_enter_device(bool encoder, qox_indev_drv *drv, guitest::ScriptedIndev **keys)
{
    if (encoder)
        return register_encoder(drv);
    *keys = guitest::scripted_keypad_create(evhost::tick);
    return *keys != nullptr ? (*keys)->indev : nullptr;
}

/* A short ENTER press and release, read through. */
void tap_enter(qox_indev *dev, guitest::ScriptedIndev *keys)
{
    if (keys == nullptr) {
        g_enc_state = QOX_INDEV_STATE_PRESSED;
        evhost::run_reads(dev, 30);
        g_enc_state = QOX_INDEV_STATE_RELEASED;
    } else {
        guitest::script_key(keys, evhost::tick() + 10, QOX_KEY_ENTER, 30);
    }
    evhost::run_reads(dev, 60);
}

void drop_enter_device(qox_indev *dev, guitest::ScriptedIndev **keys)
{
    if (*keys == nullptr) {
        qox_indev_delete(dev);
    } else {
        guitest::scripted_indev_delete(*keys);
        *keys = nullptr;
    }
}

TEST_F(GuiEvents, EncoderTurnsTheFocusAndEditsEditableTargets)
{
    qox_group *g = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 10, 10);
    qox_obj *b = make(scr, 0, 20, 10, 30);
    qox_obj_add_flag(b, QOX_OBJ_FLAG_SCROLLABLE); /* takes editing like an editable widget */
    qox_group_add_obj(g, a);
    qox_group_add_obj(g, b);
    log_on(a, "a");
    log_on(b, "b");
    qox_indev_drv drv;
    qox_indev *enc = register_encoder(&drv);
    ASSERT_NE(enc, nullptr);
    qox_indev_set_group(enc, g);

    /* Clicking a plain target clicks it. */
    g_log.clear();
    g_enc_state = QOX_INDEV_STATE_PRESSED;
    evhost::run_reads(enc, 20);
    g_enc_state = QOX_INDEV_STATE_RELEASED;
    evhost::run_reads(enc, 20);
    EXPECT_EQ(count("a:PRESSED"), 1);
    EXPECT_EQ(count("a:CLICKED"), 1);

    /* One step forward focuses b. */
    g_enc_diff = 1;
    evhost::run_reads(enc, 10);
    EXPECT_EQ(qox_group_get_focused(g), b);

    /* A click on the scrollable b enters editing, and then turns are keys. */
    g_log.clear();
    g_enc_state = QOX_INDEV_STATE_PRESSED;
    evhost::run_reads(enc, 20);
    g_enc_state = QOX_INDEV_STATE_RELEASED;
    evhost::run_reads(enc, 20);
    EXPECT_EQ(count("b:PRESSED"), 0);
    EXPECT_TRUE(qox_group_get_editing(g));
    EXPECT_TRUE(qox_obj_has_state(b, QOX_STATE_EDITED));
    g_enc_diff = -2;
    evhost::run_reads(enc, 10);
    EXPECT_EQ(count("b:KEY20"), 2); /* LEFT twice */
    EXPECT_EQ(qox_group_get_focused(g), b);

    /* A long press leaves editing again and the release does not undo it. */
    g_enc_state = QOX_INDEV_STATE_PRESSED;
    evhost::run_reads(enc, 500);
    g_enc_state = QOX_INDEV_STATE_RELEASED;
    evhost::run_reads(enc, 20);
    EXPECT_FALSE(qox_group_get_editing(g));
    qox_indev_delete(enc);
    qox_group_delete(g);
}

/* A FOCUSED handler may delete the keypad or encoder whose key moved the
 * focus; the group carries on without it. */
TEST_F(GuiEvents, FocusHandlerDeletesTheKeyDevice)
{
    qox_group *g = qox_group_create();
    qox_obj *a = make(scr, 0, 0, 10, 10);
    qox_obj *b = make(scr, 0, 20, 10, 30);
    qox_obj_add_flag(b, QOX_OBJ_FLAG_SCROLLABLE); /* takes editing */
    qox_group_add_obj(g, a);
    qox_group_add_obj(g, b);

    /* Keypad: NEXT first leaves editing, which tells a again. */
    keys = guitest::scripted_keypad_create(evhost::tick);
    ASSERT_NE(keys, nullptr);
    qox_indev_set_group(keys->indev, g);
    qox_group_set_editing(g, true);
    DeviceKiller killer = {&keys->indev, 0};
    qox_obj_add_event_cb(a, delete_device_cb, QOX_EVENT_FOCUSED, &killer);
    guitest::script_key(keys, evhost::tick() + 10, QOX_KEY_NEXT, 30);
    qox_indev *dev = keys->indev;
    for (int read = 0; read < 10 && keys->indev != nullptr; ++read) {
        evhost::tick_add(10);
        qox_indev_read(dev);
    }
    EXPECT_EQ(keys->indev, nullptr);
    EXPECT_EQ(qox_group_get_focused(g), b);

    /* Encoder: a long press on b enters editing, which tells b again. */
    qox_indev_drv drv;
    qox_indev *enc = register_encoder(&drv);
    ASSERT_NE(enc, nullptr);
    qox_indev_set_group(enc, g);
    qox_group_set_editing(g, false);
    killer = {&enc, 0};
    qox_obj_add_event_cb(b, delete_device_cb, QOX_EVENT_FOCUSED, &killer);
    g_enc_diff = 0;
    g_enc_state = QOX_INDEV_STATE_PRESSED;
    dev = enc;
    for (int read = 0; read < 100 && enc != nullptr; ++read) {
        evhost::tick_add(10);
        qox_indev_read(dev);
    }
    g_enc_state = QOX_INDEV_STATE_RELEASED;
    EXPECT_EQ(enc, nullptr);
    EXPECT_TRUE(qox_group_get_editing(g));
    EXPECT_EQ(qox_indev_get_next(nullptr), nullptr);
    qox_group_delete(g);
}


/* ---- Presses that end early ------------------------------------------------------------ */

/* A press stays with a press-locked object only while the object could still
 * be pressed: disabled or hidden (itself or through its parent) while held,
 * or just before the release, it loses the press and is not clicked. */
TEST_F(GuiEvents, DisabledOrHiddenPressedObjectLosesThePressWithoutAClick)
{
    using Change = void (*)(qox_obj *panel, qox_obj *btn, bool on);
    const Change disable = [](qox_obj *, qox_obj *btn, bool on) {
        on ? qox_obj_add_state(btn, QOX_STATE_DISABLED) : qox_obj_clear_state(btn, QOX_STATE_DISABLED);
    };
    const Change hide = [](qox_obj *, qox_obj *btn, bool on) {
        on ? qox_obj_add_flag(btn, QOX_OBJ_FLAG_HIDDEN) : qox_obj_clear_flag(btn, QOX_OBJ_FLAG_HIDDEN);
    };
    const Change hide_parent = [](qox_obj *panel, qox_obj *, bool on) {
        on ? qox_obj_add_flag(panel, QOX_OBJ_FLAG_HIDDEN) : qox_obj_clear_flag(panel, QOX_OBJ_FLAG_HIDDEN);
    };
    struct Case {
        const char *what;
        Change change;
        bool at_release; /* between the last pressed read and the release */
    } const cases[] = {
        {"disabled", disable, false},          {"hidden", hide, false},
        {"parent hidden", hide_parent, false}, {"disabled at release", disable, true},
        {"hidden at release", hide, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qox_obj_clean(scr);
        g_log.clear();
        qox_obj *panel = make(scr, 0, 0, 399, 399);
        qox_obj_clear_flag(panel, QOX_OBJ_FLAG_CLICKABLE);
        qox_obj *btn = make(panel, 100, 100, 199, 149); /* press-locked by default */
        ASSERT_TRUE(qox_obj_has_flag(btn, QOX_OBJ_FLAG_PRESS_LOCK));
        log_on(btn, "btn");
        make_mouse();
        uint32_t t0 = evhost::tick() + 10;
        guitest::script_press(mouse, t0, 150, 120);
        guitest::script_release(mouse, t0 + 200);
        evhost::run_reads(mouse->indev, c.at_release ? 200 : 60);
        ASSERT_TRUE(qox_obj_has_state(btn, QOX_STATE_PRESSED));
        c.change(panel, btn, true);
        evhost::run_reads(mouse->indev, 300);
        EXPECT_EQ(count("btn:PRESS_LOST"), 1);
        EXPECT_EQ(count("btn:SHORT_CLICKED"), 0);
        EXPECT_EQ(count("btn:CLICKED"), 0);
        EXPECT_FALSE(qox_obj_has_state(btn, QOX_STATE_PRESSED));

        /* Usable again, it is clicked by the next press. */
        c.change(panel, btn, false);
        guitest::script_press(mouse, evhost::tick() + 10, 150, 120);
        guitest::script_release(mouse, evhost::tick() + 50);
        evhost::run_reads(mouse->indev, 100);
        EXPECT_EQ(count("btn:CLICKED"), 1);
        guitest::scripted_indev_delete(mouse);
        mouse = nullptr;
    }
}

/* Ending a press early, by waiting for the release or by disabling the
 * device while it is held, takes the pressed state back without a click,
 * also when the device is enabled again after the release; the next press
 * works. Pointer and keypad alike. */
TEST_F(GuiEvents, PressEndedEarlyIsNotClickedAndDoesNotStayPressed)
{
    for (bool keypad : {false, true}) {
        for (bool disable_device : {false, true}) {
            SCOPED_TRACE(std::string(keypad ? "keypad, " : "pointer, ") +
                         (disable_device ? "device disabled" : "wait for release"));
            qox_obj_clean(scr);
            g_log.clear();
            qox_obj *btn = make(scr, 100, 100, 199, 149);
            log_on(btn, "btn");
            qox_group *g = qox_group_create();
            qox_group_add_obj(g, btn);
            guitest::ScriptedIndev *dev = nullptr;
            /* Presses from 10 ms on and releases 100 ms later. */
            auto script_click = [&]() {
                if (keypad) {
                    guitest::script_key(dev, evhost::tick() + 10, QOX_KEY_ENTER, 100);
                } else {
                    guitest::script_press(dev, evhost::tick() + 10, 150, 120);
                    guitest::script_release(dev, evhost::tick() + 110);
                }
            };
            if (keypad) {
                dev = keys = guitest::scripted_keypad_create(evhost::tick);
            } else {
                make_mouse();
                dev = mouse;
            }
            ASSERT_NE(dev, nullptr);
            qox_indev_set_group(dev->indev, g);
            script_click();
            evhost::run_reads(dev->indev, 50);
            ASSERT_TRUE(qox_obj_has_state(btn, QOX_STATE_PRESSED));
            if (disable_device) {
                qox_indev_enable(dev->indev, false);
            } else {
                qox_indev_wait_release(dev->indev);
            }
            evhost::run_reads(dev->indev, 200);
            qox_indev_enable(dev->indev, true);
            evhost::run_reads(dev->indev, 50);
            EXPECT_EQ(count("btn:PRESS_LOST"), 1);
            EXPECT_EQ(count("btn:SHORT_CLICKED"), 0);
            EXPECT_EQ(count("btn:CLICKED"), 0);
            EXPECT_FALSE(qox_obj_has_state(btn, QOX_STATE_PRESSED));

            script_click();
            evhost::run_reads(dev->indev, 150);
            EXPECT_EQ(count("btn:CLICKED"), 1);
            guitest::scripted_indev_delete(dev);
            mouse = keys = nullptr;
            qox_group_delete(g);
        }
    }
}

/* An ENTER press belongs to the member focused when it began: when the focus
 * moves on while the key is held (the member deleted, or another focused),
 * the new member is neither long pressed nor clicked, and the old one does
 * not stay pressed. */
TEST_F(GuiEvents, EnterPressStaysWithTheMemberItBeganOn)
{
    struct Case {
        const char *what;
        bool encoder;
        bool delete_first;
    } const cases[] = {
        {"keypad, focus moved", false, false},
        {"keypad, member deleted", false, true},
        {"encoder, focus moved", true, false},
        {"encoder, member deleted", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qox_obj_clean(scr);
        g_log.clear();
        qox_obj *m[2] = {};
        qox_group *g = stacked_group(m, 2);
        qox_obj *a = m[0], *b = m[1];
        log_on(a, "a");
        log_on(b, "b");
        qox_indev_drv drv;
        qox_indev *dev = make_enter_device(c.encoder, &drv, &keys);
        ASSERT_NE(dev, nullptr);
        if (c.encoder)
            g_enc_state = QOX_INDEV_STATE_PRESSED;
        else
            guitest::script_key(keys, evhost::tick() + 10, QOX_KEY_ENTER, 700);
        qox_indev_set_group(dev, g);
        evhost::run_reads(dev, 100);
        EXPECT_EQ(count("a:PRESSED"), 1);
        if (c.delete_first) {
            qox_obj_delete(a);
        } else {
            qox_group_focus_obj(b);
        }
        ASSERT_EQ(qox_group_get_focused(g), b);
        evhost::run_reads(dev, 600); /* beyond the long-press time */
        g_enc_state = QOX_INDEV_STATE_RELEASED;
        evhost::run_reads(dev, 100);
        EXPECT_EQ(count("b:LONG_PRESSED"), 0);
        EXPECT_EQ(count("b:RELEASED"), 0);
        EXPECT_EQ(count("b:CLICKED"), 0);
        if (!c.delete_first) {
            EXPECT_EQ(count("a:PRESS_LOST"), 1);
            EXPECT_EQ(count("a:CLICKED"), 0);
            EXPECT_FALSE(qox_obj_has_state(a, QOX_STATE_PRESSED));
        }

        /* The next ENTER press clicks the member focused now. */
        tap_enter(dev, keys);
        EXPECT_EQ(count("b:PRESSED"), 1);
        EXPECT_EQ(count("b:SHORT_CLICKED"), 1);
        EXPECT_EQ(count("b:CLICKED"), 1);
        drop_enter_device(dev, &keys);
        qox_group_delete(g);
    }
}

/* ENTER on a focused member that was disabled or hidden after it took the
 * focus neither presses nor clicks it; once it is usable again it does. */
TEST_F(GuiEvents, EnterDoesNotPressADisabledOrHiddenFocusedMember)
{
    struct Case {
        const char *what;
        bool encoder;
        bool hide;
    } const cases[] = {
        {"keypad, disabled", false, false},
        {"keypad, hidden", false, true},
        {"encoder, disabled", true, false},
        {"encoder, hidden", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qox_obj_clean(scr);
        g_log.clear();
        qox_obj *a = nullptr;
        qox_group *g = stacked_group(&a, 1);
        log_on(a, "a");
        qox_indev_drv drv;
        qox_indev *dev = make_enter_device(c.encoder, &drv, &keys);
        ASSERT_NE(dev, nullptr);
        qox_indev_set_group(dev, g);
        ASSERT_EQ(qox_group_get_focused(g), a);
        if (c.hide) {
            qox_obj_add_flag(a, QOX_OBJ_FLAG_HIDDEN);
        } else {
            qox_obj_add_state(a, QOX_STATE_DISABLED);
        }
        for (int round = 0; round < 2; ++round) {
            tap_enter(dev, keys);
            const int expected = round; /* nothing while unusable, one click after */
            EXPECT_EQ(count("a:PRESSED"), expected);
            EXPECT_EQ(count("a:CLICKED"), expected);
            EXPECT_FALSE(qox_obj_has_state(a, QOX_STATE_PRESSED));
            qox_obj_clear_flag(a, QOX_OBJ_FLAG_HIDDEN);
            qox_obj_clear_state(a, QOX_STATE_DISABLED);
        }
        drop_enter_device(dev, &keys);
        qox_group_delete(g);
    }
}

/* Removing the focused member takes the focus from it even when no other
 * member can take it, and a DEFOCUSED handler may delete the member being
 * removed. Walks over members that cannot take the focus end. */
TEST_F(GuiEvents, RemovingTheFocusedMemberGivesUpItsFocus)
{
    qox_obj *m[3] = {};
    qox_group *g = stacked_group(m, 3);
    qox_obj_add_state(m[1], QOX_STATE_DISABLED);
    qox_obj_add_flag(m[2], QOX_OBJ_FLAG_HIDDEN);
    for (bool wrap : {true, false}) {
        qox_group_set_wrap(g, wrap);
        qox_group_focus_next(g);
        qox_group_focus_prev(g);
        EXPECT_EQ(qox_group_get_focused(g), m[0]);
    }
    qox_group_remove_obj(m[0]);
    EXPECT_EQ(qox_group_get_focused(g), nullptr);
    EXPECT_EQ(qox_group_get_obj_count(g), 2u);
    EXPECT_FALSE(qox_obj_has_state(m[0], QOX_STATE_FOCUSED));
    qox_group_delete(g);

    for (int members : {1, 2}) {
        SCOPED_TRACE(members);
        qox_obj_clean(scr);
        g = qox_group_create();
        qox_obj *a = make(scr, 0, 0, 10, 10);
        qox_obj *b = make(scr, 0, 20, 10, 30);
        qox_group_add_obj(g, a);
        if (members == 2) {
            qox_group_add_obj(g, b);
        }
        qox_obj *victim = a;
        qox_obj_add_event_cb(a, delete_slot_cb, QOX_EVENT_DEFOCUSED, &victim);
        qox_group_remove_obj(a);
        EXPECT_EQ(victim, nullptr); /* the handler ran */
        EXPECT_EQ(qox_group_get_obj_count(g), static_cast<uint32_t>(members - 1));
        EXPECT_EQ(qox_group_get_focused(g), members == 2 ? b : nullptr);
        qox_group_delete(g);
    }
}

} // namespace

/* Toolkit objects: creation, classes, flags, the tree, deletion and the
 * settings check, on the headless test display. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/qoxc_deferred.h"
#include "gui/core/qox_obj.h"
#include "gui/core/qox_obj_style.h"
#include "gui_test_display.h"

namespace {

/* What the recording class saw, in order: "DELETE:a", "dtor:a", ... */
std::vector<std::string> g_log;
/* Object that deletes itself when it gets DELETE (null: none). */
qox_obj *g_self_deleter = nullptr;

/* A name per object, kept in the widget's own field. */
struct NamedObj {
    // The base object must come first so that a qox_obj pointer of this class can be cast to
    // NamedObj.
    qox_obj obj;      /* base object */
    const char *name; /* label for the log */
};

// Valid only for objects created with kNamedClass or a class derived from it, whose instance size
// makes room for the name.
const char *name_of(qox_obj *obj)
{
    return reinterpret_cast<NamedObj *>(obj)->name;
}

void named_destructor(const qox_obj_class *, qox_obj *obj)
{
    g_log.push_back(std::string("dtor:") + name_of(obj));
}

// Logs the delete and child events under the current target's name; the chosen self-deleter
// deletes itself inside its own DELETE handler and skips the base handler, and every other event
// goes on to the base class.
void named_event(const qox_obj_class *, qox_event *event)
{
    auto *obj = reinterpret_cast<qox_obj *>(event->current_target);
    const char *code = nullptr;
    switch (event->code) {
    case QOX_EVENT_DELETE: code = "DELETE"; break;
    case QOX_EVENT_CHILD_CHANGED: code = "CHILD_CHANGED"; break;
    case QOX_EVENT_CHILD_CREATED: code = "CHILD_CREATED"; break;
    case QOX_EVENT_CHILD_DELETED: code = "CHILD_DELETED"; break;
    default: break;
    }
    if (code != nullptr) {
        g_log.push_back(std::string(code) + ":" + name_of(obj));
    }
    if (event->code == QOX_EVENT_DELETE && obj == g_self_deleter) {
        // Cleared before the nested delete so that this branch cannot run a second time for the
        // same object.
        g_self_deleter = nullptr;
        qox_obj_delete(obj);
        return;
    }
    qox_obj_class_base.event_cb(&qox_obj_class_base, event);
}

// instance_size reserves room for the name field; width_def 0 makes the width come from further up
// the chain (130 in the test below), while height_def sets 40.
const qox_obj_class kNamedClass = {
    .base_class = &qox_obj_class_base,
    .type_record = nullptr,
    .constructor_cb = nullptr,
    .destructor_cb = named_destructor,
    .event_cb = named_event,
    .width_def = 0,
    .height_def = 40,
    .editable = QOX_OBJ_CLASS_EDITABLE_TRUE,
    .group_def = QOX_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(NamedObj),
};

/* A class below kNamedClass that inherits everything. */
const qox_obj_class kDerivedClass = {
    .base_class = &kNamedClass,
    .type_record = nullptr,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .width_def = 0,
    .height_def = 0,
    .editable = QOX_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = QOX_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = 0,
};

// The name is set between create and init, so any callback during init can already read it; the
// null check covers a refused creation.
qox_obj *named(qox_obj *parent, const char *name, const qox_obj_class *cls = &kNamedClass)
{
    qox_obj *obj = qox_obj_class_create_obj(cls, parent);
    if (obj != nullptr) {
        reinterpret_cast<NamedObj *>(obj)->name = name;
        qox_obj_class_init_obj(obj);
    }
    return obj;
}

class GuiObj : public ::testing::Test {
protected:
    // Each test starts with a fresh 800x480 display, the core initialized with the matching
    // settings key, and an empty log.
    void SetUp() override
    {
        disp = guitest::install(800, 480);
        qox_init(QOX_SETTINGS_KEY);
        g_log.clear();
        g_self_deleter = nullptr;
    }
    // Screens are deleted while the core is still initialized, and pending deferred deletes are
    // cleared so that none runs in the next test.
    void TearDown() override
    {
        guitest::uninstall();
        qox_deinit();
        QoxCDeferred_clear();
    }
    guitest::Display *disp = nullptr;
};

// Names in child-index order; every child must be a named object.
std::vector<std::string> child_names(qox_obj *parent)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < qox_obj_get_child_cnt(parent); ++i) {
        names.push_back(name_of(qox_obj_get_child(parent, static_cast<int32_t>(i))));
    }
    return names;
}

TEST_F(GuiObj, ScreensAndChildrenGetTheirDefaults)
{
    qox_obj *scr = qox_obj_create(nullptr);
    ASSERT_NE(scr, nullptr);
    ASSERT_EQ(disp->screens.size(), 1u);
    EXPECT_EQ(disp->screens[0], scr);
    // A screen spans the display: 800 wide gives x2 = 799, and 480 high gives y2 = 479.
    EXPECT_EQ(scr->coords.x2, 799);
    EXPECT_EQ(scr->coords.y2, 479);
    EXPECT_EQ(scr->flags, QOX_OBJ_FLAGS_SCREEN_DEFAULT);
    EXPECT_EQ(qox_obj_get_parent(scr), nullptr);
    EXPECT_EQ(qox_obj_get_index(scr), 0u);
    EXPECT_EQ(qox_obj_get_disp(scr), guitest::as_disp(disp));

    qox_obj *panel = qox_obj_create(scr);
    EXPECT_EQ(panel->flags, QOX_OBJ_FLAGS_CHILD_DEFAULT);
    // The literal pins the numeric value of the default child flag set, so any change to that
    // constant fails here.
    EXPECT_EQ(panel->flags, 0xBB76u);
    EXPECT_EQ(qox_obj_get_style_width(panel, QOX_PART_MAIN), 130);
    EXPECT_EQ(qox_obj_get_screen(panel), scr);
}

TEST_F(GuiObj, NewChildSitsAtParentContentOriginMinusScroll)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *parent = qox_obj_create(scr);
    qox_area_set(&parent->coords, 100, 50, 299, 249);
    qox_obj_set_style_pad_left(parent, 10, QOX_PART_MAIN);
    qox_obj_set_style_pad_top(parent, 6, QOX_PART_MAIN);
    // The scroll record is allocated on demand; only its x offset is set here.
    qox_obj_allocate_spec_attr(parent)->scroll.x = -20; /* scrolled 20 to the right */
    qox_obj *child = qox_obj_create(parent);
    // x1 = 100 + pad 10 + scroll -20 = 90 and y1 = 50 + pad 6 = 56, and a new child has zero size,
    // so x2 = x1 - 1.
    EXPECT_EQ(child->coords.x1, 90);
    EXPECT_EQ(child->coords.y1, 56);
    EXPECT_EQ(child->coords.x2, child->coords.x1 - 1);
    EXPECT_EQ(child->coords.y2, child->coords.y1 - 1);
}

TEST_F(GuiObj, ScreenWithoutDisplayIsRefused)
{
    // With the hooks removed there is no default display, so a screen cannot be created; a display
    // is installed again so that disp stays usable.
    guitest::uninstall();
    EXPECT_EQ(qox_obj_create(nullptr), nullptr);
    disp = guitest::install();
}

TEST_F(GuiObj, ClassFieldsAreInheritedAlongTheChain)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *a = named(scr, "a");
    qox_obj *d = named(scr, "d", &kDerivedClass);
    // check_type matches only the exact class, while has_class walks up the base chain.
    EXPECT_TRUE(qox_obj_check_type(d, &kDerivedClass));
    EXPECT_FALSE(qox_obj_check_type(d, &kNamedClass));
    EXPECT_TRUE(qox_obj_has_class(d, &kNamedClass));
    EXPECT_TRUE(qox_obj_has_class(d, &qox_obj_class_base));
    EXPECT_FALSE(qox_obj_has_class(a, &kDerivedClass));
    EXPECT_FALSE(qox_obj_check_type(nullptr, &kNamedClass));
    // editable INHERIT resolves to kNamedClass's TRUE; group INHERIT is set in both classes and so
    // resolves further up, where it is false.
    EXPECT_TRUE(qox_obj_is_editable(d));      /* from kNamedClass */
    EXPECT_FALSE(qox_obj_is_group_def(d));    /* from the base class */
    EXPECT_FALSE(qox_obj_is_editable(scr));
    /* width: first non-zero along the chain is the base's 130; height 40 */
    EXPECT_EQ(qox_obj_get_style_width(d, QOX_PART_MAIN), 130);
    EXPECT_EQ(qox_obj_get_style_height(d, QOX_PART_MAIN), 40);
    /* the derived object is as large as the nearest instance size says */
    reinterpret_cast<NamedObj *>(d)->name = "d2";
    EXPECT_EQ(d->base.type, &QoxCObject_type);
}

TEST_F(GuiObj, FlagsAndStates)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *o = qox_obj_create(scr);
    qox_obj_add_flag(o, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_CHECKABLE);
    // has_flag needs every bit of the mask, while has_flag_any needs just one.
    EXPECT_TRUE(qox_obj_has_flag(o, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_CHECKABLE));
    qox_obj_clear_flag(o, QOX_OBJ_FLAG_HIDDEN);
    EXPECT_FALSE(qox_obj_has_flag(o, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_CHECKABLE));
    EXPECT_TRUE(qox_obj_has_flag_any(o, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_CHECKABLE));
    EXPECT_FALSE(qox_obj_has_flag(nullptr, 0x1));

    qox_obj_add_state(o, QOX_STATE_PRESSED | QOX_STATE_FOCUSED);
    qox_obj_clear_state(o, QOX_STATE_FOCUSED);
    EXPECT_EQ(qox_obj_get_state(o), QOX_STATE_PRESSED);
    // has_state is true when any bit of the mask is set: PRESSED alone satisfies PRESSED |
    // CHECKED.
    EXPECT_TRUE(qox_obj_has_state(o, QOX_STATE_PRESSED | QOX_STATE_CHECKED));
    EXPECT_FALSE(qox_obj_has_state(o, QOX_STATE_CHECKED));

    /* The base class: a checkable object toggles CHECKED on release. */
    qox_obj_send_event(o, QOX_EVENT_PRESSED, nullptr);
    qox_obj_send_event(o, QOX_EVENT_RELEASED, nullptr);
    EXPECT_TRUE(qox_obj_has_state(o, QOX_STATE_CHECKED));
    EXPECT_FALSE(qox_obj_has_state(o, QOX_STATE_PRESSED));
    uint32_t key = QOX_KEY_DOWN;
    qox_obj_send_event(o, QOX_EVENT_KEY, &key);
    EXPECT_FALSE(qox_obj_has_state(o, QOX_STATE_CHECKED));
}

TEST_F(GuiObj, HidingALaidOutChildMarksTheParentsLayout)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *parent = qox_obj_create(scr);
    qox_obj *child = qox_obj_create(parent);
    qox_obj_set_style_layout(parent, 1, QOX_PART_MAIN);
    // Reset after setting the layout, so only the flag changes below can mark it.
    parent->layout_inv = 0;
    // CHECKABLE does not change whether the child takes part in layout, so the parent stays
    // unmarked.
    qox_obj_add_flag(child, QOX_OBJ_FLAG_CHECKABLE); /* layout answer unchanged */
    EXPECT_EQ(parent->layout_inv, 0u);
    // Hiding, showing and LAYOUT_1 each change the child's layout answer, so each marks the parent
    // once.
    qox_obj_add_flag(child, QOX_OBJ_FLAG_HIDDEN);
    EXPECT_EQ(parent->layout_inv, 1u);
    parent->layout_inv = 0;
    qox_obj_clear_flag(child, QOX_OBJ_FLAG_HIDDEN);
    EXPECT_EQ(parent->layout_inv, 1u);
    parent->layout_inv = 0;
    qox_obj_add_flag(child, QOX_OBJ_FLAG_LAYOUT_1);
    EXPECT_EQ(parent->layout_inv, 1u);
}

/* What the stand-in input layer answers and saw. */
bool g_keypad_like = false;
bool g_editing = false;
std::vector<uint32_t> g_sent_codes;

// Stands in for the core's event dispatcher: it logs the code, pushes an event whose target is the
// object so a deletion during handling can flag it, runs only the base class handler, and returns
// false if the DELETED flag was set meanwhile.
bool recording_send(qox_obj *obj, uint32_t code, void *param)
{
    g_sent_codes.push_back(code);
    QoxCObjectEvent event = {};
    event.target = &obj->base;
    event.current_target = &obj->base;
    event.code = code;
    event.param = param;
    QoxCObject_pushEvent(&event);
    qox_obj_class_base.event_cb(&qox_obj_class_base, &event);
    QoxCObject_popEvent(&event);
    return (event.flags & QOXC_OBJECT_EVENT_FLAG_DELETED) == 0;
}

bool keypad_like(void *)
{
    return g_keypad_like;
}

bool group_is_editing(qox_obj *)
{
    return g_editing;
}

// Only the send, keypad and editing hooks are supplied; the rest are null.
const qox_core_indev_ops kIndevOps = {
    .init = nullptr,
    .deinit = nullptr,
    .event_send = recording_send,
    .obj_deleted = nullptr,
    .act_is_scrolling = nullptr,
    .is_keypad_like = keypad_like,
    .group_add_default = nullptr,
    .group_remove_obj = nullptr,
    .group_swap_obj = nullptr,
    .group_is_editing = group_is_editing,
    .scroll_readjust = nullptr,
    .scrollbar_invalidate = nullptr,
    .scroll_by_key = nullptr,
    .scroll_to_view = nullptr,
    .scroll_to_zero = nullptr,
};

// FOCUSED always sets FOCUSED, a keypad-like input adds FOCUS_KEY, and an editing group adds
// EDITED; DEFOCUSED returns each case to DEFAULT.
TEST_F(GuiObj, BaseClassFocusAndScrollStatesThroughTheInputLayer)
{
    qox_core_set_indev_ops(&kIndevOps);
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *o = qox_obj_create(scr);
    g_sent_codes.clear();
    struct Case {
        bool keypad, editing;
        qox_state expected;
    } cases[] = {
        {false, false, QOX_STATE_FOCUSED},
        {true, false, QOX_STATE_FOCUSED | QOX_STATE_FOCUS_KEY},
        {true, true, QOX_STATE_FOCUSED | QOX_STATE_FOCUS_KEY | QOX_STATE_EDITED},
    };
    for (const Case &c : cases) {
        g_keypad_like = c.keypad;
        g_editing = c.editing;
        qox_obj_send_event(o, QOX_EVENT_FOCUSED, nullptr);
        EXPECT_EQ(qox_obj_get_state(o), c.expected);
        qox_obj_send_event(o, QOX_EVENT_DEFOCUSED, nullptr);
        EXPECT_EQ(qox_obj_get_state(o), QOX_STATE_DEFAULT);
    }
    qox_obj_send_event(o, QOX_EVENT_SCROLL_BEGIN, nullptr);
    EXPECT_TRUE(qox_obj_has_state(o, QOX_STATE_SCROLLED));
    qox_obj_send_event(o, QOX_EVENT_SCROLL_END, nullptr);
    EXPECT_FALSE(qox_obj_has_state(o, QOX_STATE_SCROLLED));
    qox_obj_set_style_outline_width(o, 5, QOX_PART_MAIN);
    qox_coord ext = 2;
    // ext goes in as 2 and comes back as the outline width 5.
    qox_obj_send_event(o, QOX_EVENT_REFR_EXT_DRAW_SIZE, &ext);
    EXPECT_EQ(ext, 5);
    EXPECT_FALSE(g_sent_codes.empty()); /* every send went through the installed dispatcher */
    qox_obj_delete(o);
    // Deleting o notifies its parent with CHILD_DELETED through the installed dispatcher.
    EXPECT_NE(std::find(g_sent_codes.begin(), g_sent_codes.end(), QOX_EVENT_CHILD_DELETED), g_sent_codes.end());
    // Hooks removed so that later tests don't reach this recording dispatcher.
    qox_core_set_indev_ops(nullptr);
}

TEST_F(GuiObj, GetChildWithNegativeAndOutOfRangeIndexes)
{
    qox_obj *scr = qox_obj_create(nullptr);
    EXPECT_EQ(qox_obj_get_child(scr, -1), nullptr);
    EXPECT_EQ(qox_obj_get_child(scr, 0), nullptr);
    qox_obj *a = named(scr, "a");
    qox_obj *b = named(scr, "b");
    qox_obj *c = named(scr, "c");
    // Negative indexes count from the end: -1 is the last child and -3 the first of three, while
    // -4 is out of range and gives null.
    EXPECT_EQ(qox_obj_get_child(scr, -1), c);
    EXPECT_EQ(qox_obj_get_child(scr, -3), a);
    EXPECT_EQ(qox_obj_get_child(scr, -4), nullptr);
    EXPECT_EQ(qox_obj_get_child(scr, 1), b);
    EXPECT_EQ(qox_obj_get_child(scr, 3), nullptr);
    EXPECT_EQ(qox_obj_get_index(c), 2u);
    EXPECT_EQ(qox_obj_get_child(nullptr, 0), nullptr);
    EXPECT_EQ(qox_obj_get_child_cnt(nullptr), 0u);
}

TEST_F(GuiObj, DeletingAParentDeletesDeepestFirstAndKeepsSiblingOrder)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *root = named(scr, "root");
    qox_obj *p = named(root, "p");
    qox_obj *p1 = named(p, "p1");
    named(p1, "p1a");
    named(p, "p2");
    named(root, "q");
    named(root, "r");
    g_log.clear();
    qox_obj_delete(p);
    // Each object gets DELETE before its children do, children are destroyed before their parent,
    // and only root, the surviving parent, gets CHILD_CHANGED and then CHILD_DELETED, once for p.
    const std::vector<std::string> expected = {
        "DELETE:p", "DELETE:p1", "DELETE:p1a", "dtor:p1a", "dtor:p1", "DELETE:p2", "dtor:p2", "dtor:p",
        "CHILD_CHANGED:root", "CHILD_DELETED:root"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(child_names(root), (std::vector<std::string>{"q", "r"}));
    EXPECT_FALSE(qox_obj_is_valid(p1));
    EXPECT_TRUE(qox_obj_is_valid(root));
}

TEST_F(GuiObj, DeletingItselfInsideItsDeleteHandlerIsSafe)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *p = named(scr, "p");
    qox_obj *c = named(p, "c");
    named(c, "cc");
    named(p, "d");
    g_self_deleter = c;
    g_log.clear();
    // The subtree must be fully gone, and c's destructor must run exactly once even though c
    // deletes itself while p is deleting its children.
    qox_obj_delete(p); /* c deletes itself while p deletes its children */
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 0u);
    int dtors_c = 0;
    for (const std::string &line : g_log) {
        dtors_c += line == "dtor:c";
    }
    EXPECT_EQ(dtors_c, 1); /* destroyed once, not twice */
}

TEST_F(GuiObj, IsValidSearchesEveryDisplayAndTree)
{
    guitest::Display *second = guitest::add_display(320, 240);
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *deep = qox_obj_create(qox_obj_create(qox_obj_create(scr)));
    EXPECT_TRUE(qox_obj_is_valid(scr));
    EXPECT_TRUE(qox_obj_is_valid(deep));
    EXPECT_FALSE(qox_obj_is_valid(nullptr));
    /* a screen that lives on the second display */
    qox_obj *other = qox_obj_class_create_obj(&qox_obj_class_base, nullptr);
    disp->screens.pop_back();
    second->screens.push_back(other);
    qox_obj_class_init_obj(other);
    qox_obj *leaf = qox_obj_create(other);
    EXPECT_TRUE(qox_obj_is_valid(leaf));
    EXPECT_EQ(qox_obj_get_disp(leaf), guitest::as_disp(second));
    qox_obj_delete(deep);
    EXPECT_FALSE(qox_obj_is_valid(deep));
    qox_obj_delete(other);
    // Deleting a screen removes it from its own display's array.
    EXPECT_TRUE(second->screens.empty());
    EXPECT_FALSE(qox_obj_is_valid(leaf));
}

TEST_F(GuiObj, AsyncDeleteWaitsForTheNextPass)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *a = qox_obj_create(scr);
    qox_obj *b = qox_obj_create(scr);
    qox_obj_delete_async(a);
    qox_obj_delete_async(b);
    EXPECT_TRUE(qox_obj_is_valid(a));
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 2u);
    /* b goes away synchronously first: its pending delete must be dropped */
    qox_obj_delete(b);
    // The synchronous delete dropped b's queued entry, leaving only a's; running what is due now
    // deletes a.
    EXPECT_EQ(QoxCDeferred_count(), 1u);
    EXPECT_EQ(QoxCDeferred_runDue(QoxCDeferred_nowMs()), 1u);
    EXPECT_FALSE(qox_obj_is_valid(a));
    EXPECT_EQ(qox_obj_get_child_cnt(scr), 0u);
}

TEST_F(GuiObj, DelayedDeleteWaitsForItsTime)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *a = qox_obj_create(scr);
    qox_obj_delete_delayed(a, 500);
    uint64_t now = QoxCDeferred_nowMs();
    // At 100 ms the 500 ms delay has not passed, so nothing runs; at 10000 ms it has.
    EXPECT_EQ(QoxCDeferred_runDue(now + 100), 0u);
    EXPECT_TRUE(qox_obj_is_valid(a));
    EXPECT_EQ(QoxCDeferred_runDue(now + 10000), 1u);
    EXPECT_FALSE(qox_obj_is_valid(a));
}

TEST_F(GuiObj, DeletingTheActiveScreenClearsIt)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *other = qox_obj_create(nullptr);
    disp->act = scr;
    qox_obj_create(scr);
    qox_obj_delete(scr);
    // Deleting the active screen clears the display's active screen, and the other screen stays.
    EXPECT_EQ(disp->act, nullptr);
    ASSERT_EQ(disp->screens.size(), 1u);
    EXPECT_EQ(disp->screens[0], other);
}

TEST_F(GuiObj, MoveToIndex)
{
    struct Case {
        int32_t index;
        std::vector<std::string> order;
        bool event;
    } cases[] = {
        {0, {"b", "a", "c", "d"}, true},  {-1, {"a", "c", "d", "b"}, true}, {3, {"a", "c", "d", "b"}, true},
        {1, {"a", "b", "c", "d"}, false}, {4, {"a", "b", "c", "d"}, false}, {100, {"a", "b", "c", "d"}, false},
        {-3, {"a", "b", "c", "d"}, false}, {-4, {"b", "a", "c", "d"}, true}, {-5, {"a", "b", "c", "d"}, false},
    };
    for (const Case &c : cases) {
        qox_obj *scr = qox_obj_create(nullptr);
        qox_obj *parent = named(scr, "parent");
        named(parent, "a");
        qox_obj *b = named(parent, "b");
        named(parent, "c");
        named(parent, "d");
        g_log.clear();
        qox_obj_move_to_index(b, c.index);
        EXPECT_EQ(child_names(parent), c.order) << "index " << c.index;
        bool event = !g_log.empty() && g_log[0] == "CHILD_CHANGED:parent";
        EXPECT_EQ(event, c.event) << "index " << c.index;
        // Deleting the screen each round keeps the display's screen array from growing.
        qox_obj_delete(scr);
    }
}

TEST_F(GuiObj, SetParentAndSwapMoveObjectsBetweenParents)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *left = named(scr, "left");
    qox_obj *right = named(scr, "right");
    qox_obj *a = named(left, "a");
    qox_obj *b = named(left, "b");
    qox_obj *x = named(right, "x");
    g_log.clear();
    // set_parent appends the object to the new parent; the old parent gets CHILD_CHANGED then
    // CHILD_DELETED, and the new one gets CHILD_CHANGED then CHILD_CREATED.
    qox_obj_set_parent(a, right);
    EXPECT_EQ(child_names(left), (std::vector<std::string>{"b"}));
    EXPECT_EQ(child_names(right), (std::vector<std::string>{"x", "a"}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"CHILD_CHANGED:left", "CHILD_DELETED:left", "CHILD_CHANGED:right",
                                               "CHILD_CREATED:right"}));
    /* an object cannot move below its own descendant, and screens stay screens */
    qox_obj_set_parent(left, b);
    EXPECT_EQ(qox_obj_get_parent(left), scr);
    qox_obj_set_parent(scr, left);
    EXPECT_EQ(qox_obj_get_parent(scr), nullptr);

    // Swap trades places: b takes x's index 0 under right, and x takes b's place under left.
    qox_obj_swap(b, x);
    EXPECT_EQ(child_names(left), (std::vector<std::string>{"x"}));
    EXPECT_EQ(child_names(right), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(qox_obj_get_parent(b), right);
    qox_obj_swap(left, x); /* with its own child: refused */
    EXPECT_EQ(qox_obj_get_parent(x), left);
}

TEST_F(GuiObj, CleanDeletesAllChildren)
{
    qox_obj *scr = qox_obj_create(nullptr);
    qox_obj *p = qox_obj_create(scr);
    for (int i = 0; i < 9; ++i) {
        qox_obj_create(qox_obj_create(p));
    }
    qox_obj_allocate_spec_attr(p)->scroll.y = -40;
    // Nine children, each with a child of its own, are removed; clean also resets the vertical
    // scroll to 0 and leaves p itself valid.
    qox_obj_clean(p);
    EXPECT_EQ(qox_obj_get_child_cnt(p), 0u);
    EXPECT_EQ(p->spec_attr->scroll.y, 0);
    EXPECT_TRUE(qox_obj_is_valid(p));
}

TEST(GuiSettings, CheckNamesEveryDifference)
{
    constexpr uint32_t kLib = QOX_SETTINGS_KEY;
    // Only the first case should pass, with an empty message; each other key differs from the
    // library key, and the message names every differing setting with the program's value, then
    // the library's, joined by "; ".
    struct Case {
        uint32_t key;
        bool ok;
        const char *text;
    } cases[] = {
        {0x100CC20u, true, ""},
        {kLib | (1u << 12), false, "QOX_DITHER_GRADIENT program 1 library 0"},
        {(kLib & 0x00FFFFFFu) | 0x02000000u, false, "qoxCGui ABI version program 2 library 1"},
        {(kLib & ~0x3Fu) | 16u, false, "QOX_COLOR_DEPTH program 16 library 32"},
        {(kLib & ~0x3Fu & ~(1u << 14)) | 16u, false,
         "QOX_COLOR_DEPTH program 16 library 32; QOX_DRAW_COMPLEX program 0 library 1"},
        {kLib | 0x10000u, false, "qoxCGui ABI key program 16895008 library 16829472"},
        {kLib ^ 0xFFC0u, false,
         "QOX_COLOR_16_SWAP program 1 library 0; QOX_COLOR_SCREEN_TRANSP program 1 library 0; "
         "QOX_USE_LARGE_COORD program 1 library 0; QOX_USE_USER_DATA program 1 library 0; "
         "QOX_LABEL_TEXT_SELECTION program 0 library 1; QOX_LABEL_LONG_TXT_HINT program 0 library 1; "
         "QOX_DITHER_GRADIENT program 1 library 0; QOX_DITHER_ERROR_DIFFUSION program 1 library 0; "
         "QOX_DRAW_COMPLEX program 0 library 1; QOX_FILE_EXPLORER_QUICK_ACCESS program 0 library 1"},
    };
    for (const Case &c : cases) {
        char msg[QOX_SETTINGS_MSG_SIZE];
        EXPECT_EQ(qox_settings_check(c.key, msg, sizeof(msg)), c.ok) << std::hex << c.key;
        EXPECT_STREQ(msg, c.text) << std::hex << c.key;
    }
    // Twenty bytes hold the 19-character first name plus its terminator, so the message is cut
    // right after the name.
    char tiny[20];
    EXPECT_FALSE(qox_settings_check(kLib | (1u << 12), tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "QOX_DITHER_GRADIENT"); /* cut at the buffer's end */
}

#ifndef _WIN32
TEST(GuiSettingsDeathTest, MismatchAbortsWithTheReason)
{
    // The threadsafe style runs the death test in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abort message ends with the same difference text that qox_settings_check writes.
    EXPECT_DEATH(qox_init(QOX_SETTINGS_KEY | (1u << 12)),
                 "qoxCGui: this program was built with other qoxCGui settings than the library it runs with -- "
                 "rebuild it with the library's settings: QOX_DITHER_GRADIENT program 1 library 0");
}
#endif

TEST(GuiSettings, InitOnceAndDeinit)
{
    // This test has no fixture, so it initializes the core itself; the second call keeps it
    // initialized, and deinit clears it.
    qox_init(QOX_SETTINGS_KEY);
    EXPECT_TRUE(qox_is_initialized());
    qox_init(QOX_SETTINGS_KEY); /* a second call returns at once */
    EXPECT_TRUE(qox_is_initialized());
    qox_deinit();
    EXPECT_FALSE(qox_is_initialized());
}

} // namespace

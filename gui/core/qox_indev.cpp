/* qox_indev.cpp - input devices: registration, the read pass, and the
 * pointer, button, keypad and encoder processing.
 *
 * Index
 *   1. Host services and the device list
 *   2. Registration and settings
 *   3. The read pass
 *   4. Pointer and button processing
 *   5. Keypad processing
 *   6. Encoder processing
 *   7. Object search, resets and queries
 *
 * Every event sent while processing may delete objects (the pressed one
 * included): the deletion hook clears the device's references at once, so
 * after each send the code checks the reference again instead of trusting a
 * local copy.
 */
#include "gui/core/qox_indev.h"

#include <stdlib.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_group.h"
#include "gui/core/qox_indev_private.h"

/* ---- 1. Host services and the device list ------------------------------------------ */

namespace {

// Host operation table installed by qox_indev_set_host_ops. Every host call goes through HOST_OP,
// so with no table, or a null slot, the call is skipped or a fallback is used: tick 0, no timer,
// no rotation, no layers.
const qox_indev_host_ops *g_host = nullptr;
// Head of the singly linked list of registered devices, kept in registration order: register
// appends at the tail and delete unlinks in place.
qox_indev *g_indevs = nullptr;
// Set only while qox_indev_read runs and cleared when it ends. qox_indev_delete also clears it
// when the device deleted is the one being read. Every processing step compares it with its own
// indev after a send to learn whether that indev memory is still valid.
qox_indev *g_act = nullptr;     /* device being processed */
// The object most recently targeted by a send in this pass, exposed through qox_indev_get_obj_act.
// Resets and object deletion null it, so it never outlives its object.
qox_obj *g_obj_act = nullptr;   /* object being pressed by it */

// Yields the slot, or null when no table is installed; callers must null-check the result before
// calling it.
#define HOST_OP(slot) (g_host != nullptr ? g_host->slot : nullptr)

// Unsigned subtraction keeps the elapsed time right across a wrap: prev 0xFFFFFFF0 and now 0x10
// give 0x20, that is 32 ticks.
uint32_t tick_elaps(uint32_t prev)
{
    return qox_indev_tick_get_() - prev; /* unsigned wrap-around */
}

// Null when the core display table or its get_default slot is missing; registration then fails
// unless the driver names its own display.
qox_disp *default_disp()
{
    const qox_core_disp_ops *d = qox_core_get_disp_ops();
    return d != nullptr && d->get_default != nullptr ? d->get_default() : nullptr;
}

} // namespace

extern "C" void qox_indev_set_host_ops(const qox_indev_host_ops *ops)
{
    g_host = ops;
}

extern "C" const qox_indev_host_ops *qox_indev_get_host_ops(void)
{
    return g_host;
}

// Without a host tick every timestamp is 0, so tick_elaps returns 0 throughout.
uint32_t qox_indev_tick_get_(void)
{
    auto tick = HOST_OP(tick_get);
    return tick != nullptr ? tick() : 0;
}

// Only drops the references. Devices are neither freed nor their timers deleted here, so whoever
// calls this must have released them already.
void qox_indev_list_forget_()
{
    g_indevs = nullptr;
    g_act = nullptr;
    g_obj_act = nullptr;
}

/* ---- 2. Registration and settings ------------------------------------------------------ */

extern "C" void qox_indev_drv_init(qox_indev_drv *drv)
{
    // A null driver is ignored. Otherwise every field is zeroed first (read_cb, disp, type,
    // read_timer included) and then the timing and gesture defaults are set.
    if (drv == nullptr) {
        return;
    }
    *drv = qox_indev_drv{};
    drv->scroll_limit = 10;
    drv->scroll_throw = 10;
    // Movement per read (in points) that counts as fast enough to build up a gesture; gesture()
    // compares it with the absolute vector components.
    drv->gesture_min_velocity = 3;
    // A gesture fires once the built-up movement exceeds this on either axis, as traced in
    // gesture().
    drv->gesture_limit = 50;
    // Compared with tick_elaps of the press timestamp using a strict '>', so LONG_PRESSED comes at
    // the first read more than this many ticks after the press.
    drv->long_press_time = 400;
    drv->long_press_repeat_time = 100;
}

namespace {

// The timer receives the indev as its user data; qox_indev_read_timer_cb later gets it back
// through the host's timer_get_user_data. Without host timers read_timer stays null, and the
// device is read only through explicit qox_indev_read calls.
void create_timer(qox_indev *indev)
{
    auto create = HOST_OP(timer_create);
    indev->driver->read_timer =
        create != nullptr ? create(qox_indev_read_timer_cb, QOX_INDEV_READ_PERIOD, indev) : nullptr;
}

// The handle is nulled even when the host has no timer_del, so a later create or delete never sees
// a stale handle.
void delete_timer(qox_indev_drv *drv)
{
    auto del = HOST_OP(timer_del);
    if (drv != nullptr && drv->read_timer != nullptr && del != nullptr) {
        del(drv->read_timer);
    }
    if (drv != nullptr) {
        drv->read_timer = nullptr;
    }
}

} // namespace

// The device stores the caller's driver struct by pointer rather than copying it, so that struct
// must stay alive while the device is registered. Returns null for a null driver, when no display
// can be found, or when allocation fails.
extern "C" qox_indev *qox_indev_drv_register(qox_indev_drv *drv)
{
    if (drv == nullptr) {
        return nullptr;
    }
    if (drv->disp == nullptr) {
        drv->disp = default_disp();
    }
    if (drv->disp == nullptr) {
        return nullptr;
    }
    // calloc zeroes proc: flags start at 0 (enabled, no pending reset), and group, cursor and
    // button points start null.
    auto *indev = static_cast<qox_indev *>(QoxCMem_calloc(1, sizeof(qox_indev)));
    if (indev == nullptr) {
        return nullptr;
    }
    indev->driver = drv;
    // Walking to the tail keeps list order equal to registration order, which qox_indev_for_group_
    // relies on for its fallback to the first device.
    qox_indev **tail = &g_indevs;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = indev;
    create_timer(indev);
    return indev;
}

// The timer moves to the new driver. RESET_QUERY makes the next read start from a cleared proc, so
// no object, scroll or gesture state carries over from the old driver.
extern "C" void qox_indev_drv_update(qox_indev *indev, qox_indev_drv *new_drv)
{
    if (indev == nullptr || new_drv == nullptr) {
        return;
    }
    delete_timer(indev->driver);
    indev->driver = new_drv;
    create_timer(indev);
    indev->proc.flags |= QOX_INDEV_FLAG_RESET_QUERY;
}

extern "C" void qox_indev_delete(qox_indev *indev)
{
    if (indev == nullptr) {
        return;
    }
    // The timer goes first, so no further timer read can reach the device once it is freed.
    delete_timer(indev->driver);
    for (qox_indev **p = &g_indevs; *p != nullptr; p = &(*p)->next) {
        if (*p == indev) {
            *p = indev->next;
            break;
        }
    }
    // Deleting the device during its own read pass clears g_act; the read loop and every
    // processing step see this and stop touching the freed indev.
    if (g_act == indev) {
        g_act = nullptr;
        g_obj_act = nullptr;
    }
    // Only the device record is freed; the driver struct stays with the caller.
    QoxCMem_free(indev);
}

extern "C" qox_indev *qox_indev_get_next(qox_indev *indev)
{
    // Null starts the iteration at the first registered device; the last device returns null.
    return indev == nullptr ? g_indevs : indev->next;
}

extern "C" qox_indev *qox_indev_get_act(void)
{
    return g_act;
}

extern "C" uint32_t qox_indev_get_type(const qox_indev *indev)
{
    // A null device or driver reports NONE, so the type-gated setters below silently ignore null.
    return indev != nullptr && indev->driver != nullptr ? indev->driver->type : static_cast<uint32_t>(QOX_INDEV_TYPE_NONE);
}

extern "C" void qox_indev_set_cursor(qox_indev *indev, qox_obj *cursor)
{
    if (indev == nullptr || qox_indev_get_type(indev) != QOX_INDEV_TYPE_POINTER) {
        return;
    }
    // Pointer devices only. Making the cursor non-clickable keeps hit() from ever finding the
    // cursor under its own point.
    indev->cursor = cursor;
    if (cursor != nullptr) {
        qox_obj_clear_flag(cursor, QOX_OBJ_FLAG_CLICKABLE);
    }
}

extern "C" void qox_indev_set_group(qox_indev *indev, qox_group *group)
{
    uint32_t type = qox_indev_get_type(indev);
    if (type == QOX_INDEV_TYPE_KEYPAD || type == QOX_INDEV_TYPE_ENCODER) {
        // Only keypad and encoder devices take a group; other types, or a null device, leave it
        // unchanged.
        indev->group = group;
    }
}

extern "C" void qox_indev_set_button_points(qox_indev *indev, const qox_point *points, uint32_t count)
{
    if (qox_indev_get_type(indev) == QOX_INDEV_TYPE_BUTTON) {
        // The array is kept by pointer, not copied. A null array forces the count to 0, so
        // process_pointer then ignores every button.
        indev->btn_points = points;
        indev->btn_point_cnt = points != nullptr ? count : 0;
    }
}

/* ---- 3. The read pass ---------------------------------------------------------------------- */

namespace {

// Keeps only the DISABLED bit. RESET_QUERY, WAIT_UNTIL_RELEASE, LONG_PR_SENT and GESTURE_SENT are
// all dropped, along with every object reference and the scroll and gesture sums. state,
// prev_state, the points, last_key and the timestamps survive.
void clear_proc(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    uint8_t keep = p.flags & QOX_INDEV_FLAG_DISABLED;
    p.act_obj = nullptr;
    p.last_obj = nullptr;
    p.scroll_obj = nullptr;
    p.last_pressed = nullptr;
    p.scroll_dir = QOX_DIR_NONE;
    p.gesture_dir = QOX_DIR_NONE;
    p.scroll_sum = qox_point{};
    p.scroll_throw_vect = qox_point{};
    p.gesture_sum = qox_point{};
    p.vect = qox_point{};
    p.flags = keep;
}

void process_pointer(qox_indev *indev, const qox_indev_data *data);
void process_keypad(qox_indev *indev, const qox_indev_data *data);
void process_encoder(qox_indev *indev, const qox_indev_data *data);

void process(qox_indev *indev, const qox_indev_data *data)
{
    // Pointer and button devices share one path; any other type is read but its data is not
    // processed.
    switch (indev->driver->type) {
    case QOX_INDEV_TYPE_POINTER:
    case QOX_INDEV_TYPE_BUTTON:
        process_pointer(indev, data);
        break;
    case QOX_INDEV_TYPE_KEYPAD:
        process_keypad(indev, data);
        break;
    case QOX_INDEV_TYPE_ENCODER:
        process_encoder(indev, data);
        break;
    default:
        break;
    }
}

} // namespace

// Reads one device until its driver stops asking for more. Each sample is prefilled with the last
// point or key, so a driver that writes nothing repeats the previous reading. continue_reading
// lets a driver drain buffered samples within one pass.
extern "C" void qox_indev_read(qox_indev *indev)
{
    if (indev == nullptr || indev->driver == nullptr) {
        return;
    }
    // Set before anything else so that callbacks run during processing see this device as active
    // and can be detected deleting it.
    g_act = indev;
    qox_indev_drv *drv = indev->driver;
    // A reset requested by qox_indev_reset(…, null) or qox_indev_drv_update is applied before the
    // first sample.
    if (drv->disp != nullptr && (indev->proc.flags & QOX_INDEV_FLAG_RESET_QUERY) != 0) {
        clear_proc(indev);
    }
    // A disabled device, or one with no display or no read_cb, is not read at all; g_act is still
    // cleared at the end.
    if (drv->disp != nullptr && (indev->proc.flags & QOX_INDEV_FLAG_DISABLED) == 0) {
        bool again = drv->read_cb != nullptr;
        while (again && g_act == indev) {
            qox_indev_data data = {};
            uint32_t type = drv->type;
            if (type == QOX_INDEV_TYPE_POINTER) {
                data.point = indev->proc.last_point;
            } else if (type == QOX_INDEV_TYPE_KEYPAD) {
                data.key = indev->proc.last_key;
            } else if (type == QOX_INDEV_TYPE_ENCODER) {
                // Encoder data defaults to ENTER, so a driver that reports only state and enc_diff
                // makes a press mean ENTER.
                data.key = QOX_KEY_ENTER;
            }
            drv->read_cb(drv, &data);
            // prev_state and state feed the edge tests in keypad and encoder processing: pressed
            // with a released prev_state is a new press, and the reverse is a release.
            indev->proc.prev_state = indev->proc.state;
            indev->proc.state = data.state;
            if (auto activity = HOST_OP(trig_activity)) {
                activity(drv->disp);
            }
            process(indev, &data);
            /* The device may have been deleted by a callback. */
            if (g_act != indev) {
                break;
            }
            // A reset requested by a handler during this sample is applied before the next sample,
            // so that sample starts clean.
            if ((indev->proc.flags & QOX_INDEV_FLAG_RESET_QUERY) != 0) {
                clear_proc(indev);
            }
            again = data.continue_reading != 0;
        }
    }
    // Both are cleared after the pass, so qox_indev_get_act and qox_indev_get_obj_act return null
    // outside of reads.
    g_act = nullptr;
    g_obj_act = nullptr;
}

extern "C" void qox_indev_read_timer_cb(qox_timer *timer)
{
    auto user = HOST_OP(timer_get_user_data);
    if (timer != nullptr && user != nullptr) {
        // The user data is the indev that create_timer passed in.
        qox_indev_read(static_cast<qox_indev *>(user(timer)));
    }
}

/* ---- 4. Pointer and button processing ------------------------------------------------------------ */

namespace {

/* Sends to the device's pressed object; false when it is no longer the
 * pressed object afterwards (deleted, or the device reset). */
bool send_act(qox_indev *indev, uint32_t code)
{
    // Records the target in g_obj_act before sending. The result is false when the device was
    // deleted or its act_obj changed, for example when deleting the object made qox_indev_reset
    // null it.
    qox_obj *obj = indev->proc.act_obj;
    if (obj == nullptr) {
        return false;
    }
    g_obj_act = obj;
    qox_event_send(obj, code, indev);
    return g_act == indev && indev->proc.act_obj == obj; /* the device first: it may be gone */
}

/* A press may stay with an object only while it could still be pressed: a
 * disabled or hidden object (or one under a hidden parent) loses it even
 * with PRESS_LOCK, so that it is never clicked in that state. */
bool can_keep_press(const qox_obj *obj)
{
    // Disabled is checked on the object itself; hidden is checked on the object and every ancestor
    // up to the root.
    if (qox_obj_has_state(obj, QOX_STATE_DISABLED)) {
        return false;
    }
    for (; obj != nullptr; obj = qox_obj_get_parent(obj)) {
        if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_HIDDEN)) {
            return false;
        }
    }
    return true;
}

/* Ends the press of the pressed object without a click, so that it does
 * not keep its pressed state; false when the device went away meanwhile. */
bool lose_press(qox_indev *indev)
{
    // act_obj is cleared before the send, so the PRESS_LOST handler sees no press in progress. The
    // result reports only whether the device survived the send.
    qox_obj *old = indev->proc.act_obj;
    indev->proc.act_obj = nullptr;
    if (old != nullptr) {
        g_obj_act = old;
        qox_event_send(old, QOX_EVENT_PRESS_LOST, indev);
    }
    return g_act == indev;
}

// Returns without mapping when the host has no rotation query or the display sizes are
// unavailable. The rotation is masked to 0..3. With w=320, h=240 and raw point (10,20): turn 1
// gives (20,229), turn 2 gives (309,219), turn 3 gives (299,10).
void map_rotation(qox_indev *indev, qox_point *p)
{
    auto rot = HOST_OP(get_rotation);
    const qox_core_disp_ops *d = qox_core_get_disp_ops();
    if (rot == nullptr || d == nullptr || d->get_hor_res == nullptr || d->get_ver_res == nullptr) {
        return;
    }
    qox_disp *disp = indev->driver->disp;
    /* Raw points are panel coordinates; w and h are the screen's (as the
     * toolkit sees it, already swapped for quarter turns). This undoes the
     * turn the refresh applies to flushed pixels. */
    qox_coord w = d->get_hor_res(disp);
    qox_coord h = d->get_ver_res(disp);
    qox_point in = *p;
    switch (rot(disp) & 3u) {
    case 1: /* 90 degrees: the panel is h wide */
        p->x = in.y;
        p->y = static_cast<qox_coord>(h - in.x - 1);
        break;
    case 2:
        p->x = static_cast<qox_coord>(w - in.x - 1);
        p->y = static_cast<qox_coord>(h - in.y - 1);
        break;
    case 3: /* 270 degrees: the panel is w tall */
        p->x = static_cast<qox_coord>(w - in.y - 1);
        p->y = in.x;
        break;
    default:
        break;
    }
}

// Searches the system layer, then the top layer, then the active screen. The first hit wins, so
// objects on the upper layers catch a press before anything on the screen below them.
qox_obj *search_layers(qox_indev *indev, const qox_point *point)
{
    qox_disp *disp = indev->driver->disp;
    auto sys = HOST_OP(get_layer_sys);
    auto top = HOST_OP(get_layer_top);
    qox_obj *found = qox_indev_search_obj(sys != nullptr ? sys(disp) : nullptr, point);
    if (found == nullptr) {
        found = qox_indev_search_obj(top != nullptr ? top(disp) : nullptr, point);
    }
    if (found == nullptr) {
        const qox_core_disp_ops *d = qox_core_get_disp_ops();
        qox_obj *act = d != nullptr && d->get_act_screen != nullptr ? d->get_act_screen(disp) : nullptr;
        found = qox_indev_search_obj(act, point);
    }
    return found;
}

/* Focus moves to a click-focusable object that was pressed. */
void click_focus(qox_indev *indev, qox_obj *obj)
{
    // Returns early for an object that is not click-focusable, or one that already had the last
    // click focus.
    qox_indev_proc &p = indev->proc;
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_CLICK_FOCUSABLE) || p.last_pressed == obj) {
        return;
    }
    qox_obj *old = p.last_pressed;
    qox_group *g_new = qox_obj_get_group(obj);
    qox_group *g_old = qox_obj_get_group(old);
    // The previous object is told only when focus leaves its group, or when there is no group:
    // LEAVE if it had a group, DEFOCUSED otherwise. Within one non-null group, qox_group_focus_obj
    // handles the change itself.
    if (old != nullptr && (g_new != g_old || g_new == nullptr)) {
        qox_event_send(old, g_old != nullptr ? QOX_EVENT_LEAVE : QOX_EVENT_DEFOCUSED, indev);
        if (g_act != indev || p.act_obj != obj) {
            return; /* the handler deleted the device, or what was pressed */
        }
    }
    p.last_pressed = obj;
    // A grouped object is focused through its group; an ungrouped one only receives FOCUSED
    // directly.
    if (g_new != nullptr) {
        qox_group_focus_obj(obj);
    } else {
        qox_event_send(obj, QOX_EVENT_FOCUSED, indev);
    }
}

void gesture(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    // At most one gesture per press, and none while a scroll owns the press.
    if (p.scroll_obj != nullptr || (p.flags & QOX_INDEV_FLAG_GESTURE_SENT) != 0) {
        return;
    }
    qox_obj *obj = p.act_obj;
    // GESTURE_BUBBLE hands the gesture to the first ancestor without that flag; when every
    // ancestor has it, no gesture is sent.
    while (obj != nullptr && qox_obj_has_flag(obj, QOX_OBJ_FLAG_GESTURE_BUBBLE)) {
        obj = qox_obj_get_parent(obj);
    }
    if (obj == nullptr) {
        return;
    }
    uint8_t min_v = indev->driver->gesture_min_velocity;
    // Fast steps add up; a slow step restarts the sum from that step alone. With min_v 3 and limit
    // 50, six reads of (10,2) sum to (60,12) and fire RIGHT, while a step of (2,1) in between
    // resets the sum to (2,1).
    if (abs(p.vect.x) >= min_v || abs(p.vect.y) >= min_v) {
        p.gesture_sum.x = static_cast<qox_coord>(p.gesture_sum.x + p.vect.x);
        p.gesture_sum.y = static_cast<qox_coord>(p.gesture_sum.y + p.vect.y);
    } else {
        p.gesture_sum = p.vect;
    }
    int limit = indev->driver->gesture_limit;
    int sx = p.gesture_sum.x;
    int sy = p.gesture_sum.y;
    if (abs(sx) <= limit && abs(sy) <= limit) {
        return;
    }
    // The larger axis decides, and a tie goes vertical. Zero or negative values mean LEFT or TOP.
    if (abs(sy) < abs(sx)) {
        p.gesture_dir = sx <= 0 ? QOX_DIR_LEFT : QOX_DIR_RIGHT;
    } else {
        p.gesture_dir = sy <= 0 ? QOX_DIR_TOP : QOX_DIR_BOTTOM;
    }
    p.flags |= QOX_INDEV_FLAG_GESTURE_SENT;
    g_obj_act = obj;
    qox_event_send(obj, QOX_EVENT_GESTURE, indev);
}

void long_press(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    // No long press while scrolling or when nothing is pressed.
    if (p.scroll_obj != nullptr || p.act_obj == nullptr) {
        return;
    }
    if ((p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) == 0) {
        // With long_press_time 400 and a press at tick 1000, LONG_PRESSED comes at the first read
        // at tick 1401 or later. Repeats then come at reads more than long_press_repeat_time after
        // the previous one.
        if (tick_elaps(p.pr_timestamp) > indev->driver->long_press_time) {
            p.flags |= QOX_INDEV_FLAG_LONG_PR_SENT;
            p.longpr_rep_timestamp = qox_indev_tick_get_();
            send_act(indev, QOX_EVENT_LONG_PRESSED);
        }
    } else if (tick_elaps(p.longpr_rep_timestamp) > indev->driver->long_press_repeat_time) {
        p.longpr_rep_timestamp = qox_indev_tick_get_();
        send_act(indev, QOX_EVENT_LONG_PRESSED_REPEAT);
    }
}

void press(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    // A press that was given up (reset, disabled, deleted target) is ignored until a release
    // clears the flag.
    if ((p.flags & QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE) != 0) {
        return;
    }
    /* A press during a throw ends the throw. */
    if (p.scroll_obj != nullptr && p.act_obj == nullptr) {
        qox_indev_scroll_end_(indev);
        if (g_act != indev) {
            return;
        }
    }
    qox_obj *found = p.act_obj;
    // PRESS_LOCK keeps the pressed object even when the point leaves it, but only while
    // can_keep_press holds. A scroll in progress also skips the search, so the press stays with
    // its object.
    bool locked = p.act_obj != nullptr && qox_obj_has_flag(p.act_obj, QOX_OBJ_FLAG_PRESS_LOCK) &&
                  can_keep_press(p.act_obj);
    if (!locked && p.scroll_obj == nullptr) {
        found = search_layers(indev, &p.act_point);
    }
    // On a change of target, last_point is moved to the current point, so the first movement
    // vector on the new object is 0 rather than a jump.
    if (found != p.act_obj) {
        p.last_point = p.act_point;
        if (p.act_obj != nullptr) {
            qox_obj *old = p.act_obj;
            g_obj_act = old;
            qox_event_send(old, QOX_EVENT_PRESS_LOST, indev);
            // Also stops when the handler reset the device with the object still pressed, which
            // sets WAIT_UNTIL_RELEASE.
            if (g_act != indev || (p.flags & QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE) != 0) {
                return; /* deleted by its handler: the press is given up */
            }
            /* The handler may have deleted what lies under the point. */
            found = search_layers(indev, &p.act_point);
        }
        p.act_obj = found;
        p.last_obj = found;
        if (found != nullptr) {
            // Per-press state starts fresh for the new object; the timestamp starts the long-press
            // countdown.
            p.flags &= static_cast<uint8_t>(~(QOX_INDEV_FLAG_LONG_PR_SENT | QOX_INDEV_FLAG_GESTURE_SENT));
            p.scroll_dir = QOX_DIR_NONE;
            p.gesture_dir = QOX_DIR_NONE;
            p.scroll_sum = qox_point{};
            p.scroll_throw_vect = qox_point{};
            p.gesture_sum = qox_point{};
            p.pr_timestamp = qox_indev_tick_get_();
            if (!send_act(indev, QOX_EVENT_PRESSED)) {
                return;
            }
            click_focus(indev, found);
            if (g_act != indev || p.act_obj != found) {
                return;
            }
        }
    }
    // vect is this read's movement. The throw vector is a running half-and-half average: a
    // previous 8 with a new 4 gives 6, and integer division truncates toward zero.
    p.vect.x = static_cast<qox_coord>(p.act_point.x - p.last_point.x);
    p.vect.y = static_cast<qox_coord>(p.act_point.y - p.last_point.y);
    p.scroll_throw_vect.x = static_cast<qox_coord>((p.scroll_throw_vect.x + p.vect.x) / 2);
    p.scroll_throw_vect.y = static_cast<qox_coord>((p.scroll_throw_vect.y + p.vect.y) / 2);
    // With nothing pressed, the vectors are still updated for qox_indev_get_vect, but no events
    // follow.
    if (p.act_obj == nullptr) {
        return;
    }
    if (!send_act(indev, QOX_EVENT_PRESSING)) {
        return;
    }
    /* The device itself may be gone: ask that first. */
    qox_indev_scroll_handler_(indev);
    // The order PRESSING, scroll handler, gesture, long press is checked after each step, since
    // any of them can delete the device or end the press.
    if (g_act != indev || p.act_obj == nullptr) {
        return;
    }
    gesture(indev);
    if (g_act != indev || p.act_obj == nullptr) {
        return;
    }
    long_press(indev);
}

void release(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    // A press that was given up ends with PRESS_LOST to any remaining object and no click; the
    // flag is cleared so the next press counts.
    if ((p.flags & QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE) != 0) {
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE);
        lose_press(indev);
        return;
    }
    /* Disabled or hidden since the last read: no click. */
    if (p.act_obj != nullptr && p.scroll_obj == nullptr && !can_keep_press(p.act_obj)) {
        // Neither RELEASED nor any click reaches an object that became disabled or hidden; a
        // scroll in progress skips this check.
        lose_press(indev);
        return;
    }
    if (p.act_obj != nullptr) {
        // Taken before any send, because RELEASED handlers may change the scroll and long-press
        // state. A scrolled press gets RELEASED but no clicks, and a long-pressed one gets CLICKED
        // but no SHORT_CLICKED.
        bool scrolled = p.scroll_obj != nullptr;
        bool long_sent = (p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) != 0;
        /* A handler may delete the device itself: then nothing of it is left to clear. */
        if (!send_act(indev, QOX_EVENT_RELEASED)) {
            // With the device still alive, a false result means the object was reset away, so the
            // press is dropped here.
            if (g_act == indev) {
                p.act_obj = nullptr;
            }
            return;
        }
        if (!scrolled) {
            if (!long_sent && !send_act(indev, QOX_EVENT_SHORT_CLICKED)) {
                if (g_act == indev) {
                    p.act_obj = nullptr;
                }
                return;
            }
            // The result is not needed: the check below covers a deleted device, and act_obj is
            // cleared either way.
            send_act(indev, QOX_EVENT_CLICKED);
        }
        if (g_act != indev) {
            return;
        }
        p.act_obj = nullptr;
        p.pr_timestamp = 0;
        p.longpr_rep_timestamp = 0;
    }
    if (p.scroll_obj != nullptr) {
        // A scroll still owned after release continues as a throw. Because act_obj is now null,
        // the next press ends the throw first.
        qox_indev_scroll_throw_handler_(indev);
    }
}

void process_pointer(qox_indev *indev, const qox_indev_data *data)
{
    qox_indev_proc &p = indev->proc;
    qox_point point = data->point;
    // A button device presses at the point configured for its id; an id at or past the count, or
    // no points at all, is ignored.
    if (indev->driver->type == QOX_INDEV_TYPE_BUTTON) {
        if (indev->btn_points == nullptr || data->btn_id >= indev->btn_point_cnt) {
            return; /* a button without a point cannot press anything */
        }
        point = indev->btn_points[data->btn_id];
    } else {
        map_rotation(indev, &point);
    }
    if (indev->cursor != nullptr && (point.x != p.last_point.x || point.y != p.last_point.y)) {
        // The cursor keeps its size while its top-left corner moves to the point. Both the old and
        // the new area are invalidated so that both get redrawn.
        qox_coord w = static_cast<qox_coord>(indev->cursor->coords.x2 - indev->cursor->coords.x1);
        qox_coord h = static_cast<qox_coord>(indev->cursor->coords.y2 - indev->cursor->coords.y1);
        qox_obj_invalidate(indev->cursor);
        qox_area_set(&indev->cursor->coords, point.x, point.y, static_cast<qox_coord>(point.x + w),
                     static_cast<qox_coord>(point.y + h));
        qox_obj_invalidate(indev->cursor);
    }
    // The new point is stored before press and release, which use it together with last_point,
    // still from the previous read, to compute vect.
    p.act_point = point;
    if (data->state == QOX_INDEV_STATE_PRESSED) {
        press(indev);
    } else {
        release(indev);
    }
    // last_point is written only while the device exists, since press or release may have freed
    // it.
    if (g_act == indev) {
        p.last_point = p.act_point;
    }
}

/* ---- 5. Keypad processing ---------------------------------------------------------------------- */

/* The group's focused member, as the current target of a key read. */
qox_obj *key_target(qox_indev *indev)
{
    // Also records the focused member (possibly null) as the active object.
    qox_obj *obj = qox_group_get_focused(indev->group);
    g_obj_act = obj;
    return obj;
}

/* Sends to the group's focused member; false when the device or its
 * target vanished meanwhile. */
bool send_target(qox_indev *indev, uint32_t code, void *param)
{
    qox_obj *obj = key_target(indev);
    if (obj == nullptr) {
        return false;
    }
    // Events carry the device as their parameter, unless a parameter is given, as for
    // KEY_RELEASED.
    qox_event_send(obj, code, param != nullptr ? param : indev);
    // Only the device's survival is reported; a target deleted by its handler still yields true.
    return g_act == indev;
}

void key_to_group(qox_indev *indev, uint32_t key)
{
    key_target(indev);
    // The key is delivered through the group to its focused member; the device's survival is not
    // checked here.
    qox_group_send_data(indev->group, key);
}

void key_next_prev(qox_indev *indev, uint32_t key)
{
    qox_obj *target = key_target(indev);
    // A member with TAKES_NEXT_PREV receives NEXT and PREV as ordinary key data, and focus stays
    // where it is.
    if (target != nullptr && qox_obj_has_flag(target, QOX_OBJ_FLAG_TAKES_NEXT_PREV)) {
        key_to_group(indev, key);
        return;
    }
    /* Leaving editing mode sends FOCUSED, whose handler may delete the device. */
    qox_group *group = indev->group;
    // Editing is left before focus moves, so the newly focused member starts in navigation mode.
    qox_group_set_editing(group, false);
    if (key == QOX_KEY_NEXT) {
        qox_group_focus_next(group);
    } else {
        qox_group_focus_prev(group);
    }
}

/* A keypad or encoder ENTER press belongs to the member focused when it
 * began: when the focus moved on meanwhile (the member deleted, removed or
 * another one focused), the rest of the press is dropped instead of long
 * pressing and clicking the new member, and the old one hears PRESS_LOST.
 * False when the press was dropped. */
bool key_press_holds(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    // The press holds only while the object it started on is still the group's focused member.
    if (p.act_obj != nullptr && p.act_obj == qox_group_get_focused(indev->group)) {
        return true;
    }
    // The rest of a press that is still held is ignored until release. When this is called on the
    // release sample itself, state is already released and no wait is set.
    if (lose_press(indev) && p.state == QOX_INDEV_STATE_PRESSED) {
        p.flags |= QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE;
    }
    return false;
}

/* A focused member disabled or hidden since it took the focus cannot be
 * pressed with ENTER, as it cannot with a pointer: the press is ignored
 * until the key is released. */
bool focused_can_be_pressed(qox_indev *indev, const qox_obj *focused)
{
    // With no focused member the press is allowed: the key still goes to the group, with no target
    // for the events.
    if (focused == nullptr || can_keep_press(focused)) {
        return true;
    }
    indev->proc.flags |= QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE;
    return false;
}

void process_keypad(qox_indev *indev, const qox_indev_data *data)
{
    qox_indev_proc &p = indev->proc;
    // Without a group nothing is processed; only a release is handled, to clear a given-up press.
    if (indev->group == nullptr || (p.flags & QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE) != 0) {
        if (data->state == QOX_INDEV_STATE_RELEASED) {
            p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE);
            lose_press(indev); /* an ENTER press given up keeps no pressed state */
        }
        return;
    }
    uint32_t key = data->key;
    bool pressed = data->state == QOX_INDEV_STATE_PRESSED;
    bool was_pressed = p.prev_state == QOX_INDEV_STATE_PRESSED;
    if (pressed && !was_pressed) {
        p.pr_timestamp = qox_indev_tick_get_();
        p.last_key = key;
        /* A press dropped while held ended without a release of its own. */
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        // ENTER is first sent as key data, then act_obj is taken from the focus as it stands after
        // that send, and PRESSED goes to it.
        if (key == QOX_KEY_ENTER) {
            if (!focused_can_be_pressed(indev, qox_group_get_focused(indev->group))) {
                return;
            }
            key_to_group(indev, key);
            if (g_act == indev) {
                p.act_obj = qox_group_get_focused(indev->group);
                send_target(indev, QOX_EVENT_PRESSED, nullptr);
            }
        } else if (key == QOX_KEY_ESC) {
            key_to_group(indev, key);
            if (g_act == indev) {
                send_target(indev, QOX_EVENT_CANCEL, nullptr);
            }
        } else if (key == QOX_KEY_NEXT || key == QOX_KEY_PREV) {
            key_next_prev(indev, key);
        } else {
            key_to_group(indev, key);
        }
        return;
    }
    if (pressed && was_pressed) {
        // While ENTER is held, each read sends PRESSING, provided the press still holds and the
        // device survives.
        if (key == QOX_KEY_ENTER && (!key_press_holds(indev) || !send_target(indev, QOX_EVENT_PRESSING, nullptr))) {
            return;
        }
        if ((p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) == 0) {
            // Non-ENTER keys only mark the long press here; their auto-repeat starts afterwards.
            // With 400 and 100, a held NEXT moves focus on the press and again at each read more
            // than 100 ticks after the previous repeat, the first one past 500 ticks.
            if (tick_elaps(p.pr_timestamp) > indev->driver->long_press_time) {
                p.flags |= QOX_INDEV_FLAG_LONG_PR_SENT;
                p.longpr_rep_timestamp = qox_indev_tick_get_();
                if (key == QOX_KEY_ENTER && key_press_holds(indev)) {
                    send_target(indev, QOX_EVENT_LONG_PRESSED, nullptr);
                }
            }
        } else if (tick_elaps(p.longpr_rep_timestamp) > indev->driver->long_press_repeat_time) {
            p.longpr_rep_timestamp = qox_indev_tick_get_();
            if (key == QOX_KEY_ENTER) {
                if (key_press_holds(indev)) {
                    send_target(indev, QOX_EVENT_LONG_PRESSED_REPEAT, nullptr);
                }
            } else if (key == QOX_KEY_NEXT || key == QOX_KEY_PREV) {
                key_next_prev(indev, key);
            } else {
                key_to_group(indev, key);
            }
        }
        return;
    }
    if (!pressed && was_pressed) {
        bool long_sent = (p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) != 0;
        // Cleared before any send, so the next press starts without a long-press mark even if a
        // handler deletes things.
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        if (p.last_key == QOX_KEY_ENTER) {
            if (key_press_holds(indev)) {
                // Cleared before RELEASED so handlers see the press as ended. The clicks follow in
                // the same order as for a pointer, SHORT_CLICKED only when no long press was sent.
                p.act_obj = nullptr;
                if (!send_target(indev, QOX_EVENT_RELEASED, nullptr)) {
                    return;
                }
                if (!long_sent && !send_target(indev, QOX_EVENT_SHORT_CLICKED, nullptr)) {
                    return;
                }
                if (!send_target(indev, QOX_EVENT_CLICKED, nullptr)) {
                    return;
                }
            } else if (g_act != indev) {
                return;
            }
        }
    }
    // Drivers that report the key on release with key_up set get KEY_RELEASED, whose parameter
    // points to a copy of the key; a key of 0 is skipped.
    if (!pressed && data->key_up != 0 && key != 0) {
        p.last_key = key;
        uint32_t up = key;
        send_target(indev, QOX_EVENT_KEY_RELEASED, &up);
    }
}

/* ---- 6. Encoder processing --------------------------------------------------------------------- */

bool target_takes_edit(const qox_obj *obj)
{
    // Editable or scrollable members use ENTER to toggle editing mode instead of being clicked.
    return obj != nullptr && (qox_obj_is_editable(obj) || qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLLABLE));
}

void wheel(qox_indev *indev, int steps)
{
    qox_group *g = indev->group;
    // One focus move or arrow key per step, stopping when the device goes away: steps -3 while
    // navigating moves focus back three times, and steps 2 while editing sends RIGHT twice.
    for (int i = 0; i < abs(steps) && g_act == indev; ++i) {
        if (qox_group_get_editing(g)) {
            key_to_group(indev, steps < 0 ? QOX_KEY_LEFT : QOX_KEY_RIGHT);
        } else if (steps < 0) {
            qox_group_focus_prev(g);
        } else {
            qox_group_focus_next(g);
        }
    }
}

void process_encoder(qox_indev *indev, const qox_indev_data *data)
{
    qox_indev_proc &p = indev->proc;
    // As for the keypad: without a group, or while a press is given up, only a release is acted
    // on.
    if (indev->group == nullptr || (p.flags & QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE) != 0) {
        if (data->state == QOX_INDEV_STATE_RELEASED) {
            p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE);
            lose_press(indev); /* an ENTER press given up keeps no pressed state */
        }
        return;
    }
    qox_group *g = indev->group;
    uint32_t key = data->key;
    bool pressed = data->state == QOX_INDEV_STATE_PRESSED;
    bool was_pressed = p.prev_state == QOX_INDEV_STATE_PRESSED;
    int diff = data->enc_diff;
    // A pressed arrow key adds one wheel step on its press edge only and is then treated as not
    // pressed, so holding it yields one step plus whatever enc_diff the driver reports.
    if (pressed && (key == QOX_KEY_LEFT || key == QOX_KEY_RIGHT)) {
        if (!was_pressed) {
            diff += key == QOX_KEY_LEFT ? -1 : 1; /* one wheel step */
        }
        pressed = false; /* an arrow is a turn, not a press */
        was_pressed = false;
    }
    // The target is read before any event, so editable_target describes the member focused when
    // the sample arrived.
    qox_obj *target = key_target(indev);
    bool editable_target = target_takes_edit(target);
    if (pressed && !was_pressed) {
        p.pr_timestamp = qox_indev_tick_get_();
        p.last_key = key;
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        if (key == QOX_KEY_ENTER) {
            /* While editing, ENTER (held long) is also the way out of the
             * member, so it stays usable there. */
            if (!qox_group_get_editing(g) && !focused_can_be_pressed(indev, target)) {
                return;
            }
            p.act_obj = target;
            // An editable member outside editing mode gets no PRESSED, since its short ENTER only
            // switches editing on at release.
            if (!editable_target || qox_group_get_editing(g)) {
                send_target(indev, QOX_EVENT_PRESSED, nullptr);
            }
        } else if (key == QOX_KEY_ESC) {
            key_to_group(indev, key);
            if (g_act == indev) {
                send_target(indev, QOX_EVENT_CANCEL, nullptr);
            }
        } else {
            key_to_group(indev, key);
        }
        return;
    }
    if (pressed && was_pressed) {
        // A dropped press, for example after the focus moved, gives neither long press nor editing
        // toggle.
        if (key == QOX_KEY_ENTER && !key_press_holds(indev)) {
            return;
        }
        if (key == QOX_KEY_ENTER && (p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) == 0 &&
            tick_elaps(p.pr_timestamp) > indev->driver->long_press_time) {
            p.flags |= QOX_INDEV_FLAG_LONG_PR_SENT;
            // A non-editable target gets LONG_PRESSED. An editable one toggles editing, but only
            // when the group has another member to move to; with a single member only the mark is
            // set.
            if (!editable_target) {
                send_target(indev, QOX_EVENT_LONG_PRESSED, nullptr);
            } else if (qox_group_get_obj_count(g) > 1) {
                qox_group_set_editing(g, !qox_group_get_editing(g));
                if (g_act != indev) {
                    return; /* a FOCUSED handler deleted the device */
                }
                // The member focused after the toggle has its pressed state cleared, so the held
                // ENTER does not leave it drawn pressed.
                qox_obj *t = key_target(indev);
                if (t != nullptr) {
                    qox_obj_clear_state(t, QOX_STATE_PRESSED);
                }
            }
        }
        return; /* the wheel is ignored while pressed */
    }
    if (!pressed && was_pressed && p.last_key == QOX_KEY_ENTER) {
        bool long_sent = (p.flags & QOX_INDEV_FLAG_LONG_PR_SENT) != 0;
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        if (!key_press_holds(indev)) {
            return;
        }
        // Cleared before the sends, as for the keypad, so handlers see no press in progress.
        p.act_obj = nullptr;
        if (!editable_target) {
            if (!send_target(indev, QOX_EVENT_RELEASED, nullptr)) {
                return;
            }
            if (!long_sent && !send_target(indev, QOX_EVENT_SHORT_CLICKED, nullptr)) {
                return;
            }
            send_target(indev, QOX_EVENT_CLICKED, nullptr);
        } else if (qox_group_get_editing(g)) {
            // A long press that toggled editing (more than one member) ends without events.
            // Otherwise the member gets RELEASED, an optional SHORT_CLICKED and CLICKED, then
            // ENTER as key data.
            if (!(long_sent && qox_group_get_obj_count(g) > 1)) {
                uint32_t enter = QOX_KEY_ENTER;
                if (!send_target(indev, QOX_EVENT_RELEASED, nullptr) ||
                    (!long_sent && !send_target(indev, QOX_EVENT_SHORT_CLICKED, nullptr)) ||
                    !send_target(indev, QOX_EVENT_CLICKED, nullptr)) {
                    return;
                }
                key_to_group(indev, enter);
            }
        } else if (!long_sent) {
            // A short ENTER on an editable member switches editing on; a long one toggled editing
            // already.
            qox_group_set_editing(g, true);
        }
        return;
    }
    if (!pressed) {
        p.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        // An idle sample, or an arrow key turn, applies the wheel steps. enc_diff 0 does nothing.
        wheel(indev, diff);
    }
}

} // namespace

/* ---- 7. Object search, resets and queries ------------------------------------------------------ */

namespace {

bool hit(qox_obj *obj, const qox_point *point)
{
    // Only clickable, enabled objects can be hit.
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_CLICKABLE) || qox_obj_has_state(obj, QOX_STATE_DISABLED)) {
        return false;
    }
    qox_area a = obj->coords;
    // The click pad widens the area on every side: coords (10,10)-(50,30) with pad 5 become
    // (5,5)-(55,35), so the point (53,20) still hits.
    qox_coord pad = obj->spec_attr != nullptr ? obj->spec_attr->ext_click_pad : 0;
    a.x1 = static_cast<qox_coord>(a.x1 - pad);
    a.y1 = static_cast<qox_coord>(a.y1 - pad);
    a.x2 = static_cast<qox_coord>(a.x2 + pad);
    a.y2 = static_cast<qox_coord>(a.y2 + pad);
    if (!qox_area_is_point_on(&a, point, 0)) {
        return false;
    }
    if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_ADV_HITTEST)) {
        // The handler receives the point with res preset to true and may clear it to refuse the
        // hit.
        qox_hit_test_info info = {point, true};
        qox_event_send(obj, QOX_EVENT_HIT_TEST, &info);
        return info.res;
    }
    return true;
}

} // namespace

extern "C" qox_obj *qox_indev_search_obj(qox_obj *obj, const qox_point *point)
{
    // A hidden object hides its whole subtree; a null root or point finds nothing.
    if (obj == nullptr || point == nullptr || qox_obj_has_flag(obj, QOX_OBJ_FLAG_HIDDEN)) {
        return nullptr;
    }
    // Unless overflow is visible, the children are not searched for a point outside the parent,
    // since they are not drawn there.
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_OVERFLOW_VISIBLE) && !qox_area_is_point_on(&obj->coords, point, 0)) {
        /* Outside: only the extended click pad can still hit the object. */
        return hit(obj, point) ? obj : nullptr;
    }
    // Children are searched last to first and depth first, so a deeper or later child matched
    // first wins over its parent and earlier siblings.
    for (int32_t i = static_cast<int32_t>(qox_obj_get_child_cnt(obj)) - 1; i >= 0; --i) {
        qox_obj *found = qox_indev_search_obj(qox_obj_get_child(obj, i), point);
        if (found != nullptr) {
            return found;
        }
    }
    return hit(obj, point) ? obj : nullptr;
}

extern "C" void qox_indev_reset(qox_indev *indev, qox_obj *obj)
{
    // A null device means every device; otherwise the ternary ends the loop after that single
    // device.
    for (qox_indev *i = indev != nullptr ? indev : g_indevs; i != nullptr; i = indev != nullptr ? nullptr : i->next) {
        qox_indev_proc &p = i->proc;
        // A full reset is only requested here; it is applied by clear_proc at the next read, or
        // after the current sample when requested mid-pass.
        if (obj == nullptr) {
            p.flags |= QOX_INDEV_FLAG_RESET_QUERY;
            if (g_act == i) {
                g_obj_act = nullptr;
            }
            continue;
        }
        if (p.act_obj == obj) {
            p.act_obj = nullptr;
            /* The rest of this press belongs to nothing. */
            if (p.state == QOX_INDEV_STATE_PRESSED) {
                // Without this, moving on after the deletion could press or click whatever lies
                // under the finger.
                p.flags |= QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE;
            }
        }
        if (p.last_obj == obj) {
            p.last_obj = nullptr;
        }
        if (p.scroll_obj == obj) {
            p.scroll_obj = nullptr;
            p.scroll_dir = QOX_DIR_NONE;
            // Dropping the scroll object also stops any throw, since the throw handler runs only
            // while scroll_obj is set.
            p.scroll_throw_vect = qox_point{};
        }
        if (p.last_pressed == obj) {
            p.last_pressed = nullptr;
        }
        if (i->cursor == obj) {
            i->cursor = nullptr;
        }
        if (g_act == i && g_obj_act == obj) {
            g_obj_act = nullptr;
        }
    }
}

void qox_indev_obj_deleted_(qox_obj *obj)
{
    // Deletion hook: every device drops every reference to the object before its memory goes.
    qox_indev_reset(nullptr, obj);
}

bool qox_indev_act_is_scrolling_()
{
    uint32_t type = qox_indev_get_type(g_act);
    // Only pointer and button devices scroll; outside a read pass the type is NONE, so this is
    // false.
    return (type == QOX_INDEV_TYPE_POINTER || type == QOX_INDEV_TYPE_BUTTON) && g_act->proc.scroll_obj != nullptr;
}

bool qox_indev_is_keypad_like_(void *param)
{
    // The device being read takes precedence; the parameter is consulted only outside a read pass.
    qox_indev *indev = g_act != nullptr ? g_act : static_cast<qox_indev *>(param);
    uint32_t type = qox_indev_get_type(indev);
    return type == QOX_INDEV_TYPE_KEYPAD || type == QOX_INDEV_TYPE_ENCODER;
}

void qox_indev_group_deleted_(qox_group *group)
{
    for (qox_indev *i = g_indevs; i != nullptr; i = i->next) {
        // Devices of a deleted group are left with none, so keypad and encoder processing then
        // ignore everything but releases.
        if (i->group == group) {
            i->group = nullptr;
        }
    }
}

qox_indev *qox_indev_for_group_(const qox_group *group)
{
    qox_indev *encoder = nullptr;
    for (qox_indev *i = g_indevs; i != nullptr; i = i->next) {
        // A keypad on the group is preferred, then the first encoder on it. Otherwise, including
        // for a null group, the first registered device is returned, or null when none exists.
        if (i->group == group && group != nullptr) {
            if (qox_indev_get_type(i) == QOX_INDEV_TYPE_KEYPAD) {
                return i;
            }
            if (encoder == nullptr && qox_indev_get_type(i) == QOX_INDEV_TYPE_ENCODER) {
                encoder = i;
            }
        }
    }
    return encoder != nullptr ? encoder : g_indevs;
}

// Outside a read pass the point is (0,0).
void qox_indev_act_point_(qox_point *out_point)
{
    *out_point = g_act != nullptr ? g_act->proc.act_point : qox_point{};
}

extern "C" void qox_indev_reset_long_press(qox_indev *indev)
{
    if (indev != nullptr) {
        // Both timestamps restart from now, so the long-press countdown and the repeat interval
        // begin again while the press continues.
        indev->proc.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_LONG_PR_SENT);
        indev->proc.pr_timestamp = qox_indev_tick_get_();
        indev->proc.longpr_rep_timestamp = indev->proc.pr_timestamp;
    }
}

extern "C" void qox_indev_get_point(const qox_indev *indev, qox_point *out_point)
{
    if (out_point == nullptr) {
        return;
    }
    // Devices without a point, or a null device, report (-1,-1).
    uint32_t type = qox_indev_get_type(indev);
    bool has_point = type == QOX_INDEV_TYPE_POINTER || type == QOX_INDEV_TYPE_BUTTON;
    *out_point = has_point ? indev->proc.act_point : qox_point{-1, -1};
}

extern "C" uint32_t qox_indev_get_key(const qox_indev *indev)
{
    // Only keypads report a key; encoders and everything else report 0.
    return qox_indev_get_type(indev) == QOX_INDEV_TYPE_KEYPAD ? indev->proc.last_key : 0;
}

extern "C" uint8_t qox_indev_get_scroll_dir(const qox_indev *indev)
{
    // Meaningful for pointer and button devices, whose scroll handler sets it; a null device
    // reports none.
    return indev != nullptr ? indev->proc.scroll_dir : static_cast<uint8_t>(QOX_DIR_NONE);
}

extern "C" uint8_t qox_indev_get_gesture_dir(const qox_indev *indev)
{
    // Set by gesture() once per press and cleared at each new press or reset.
    return indev != nullptr ? indev->proc.gesture_dir : static_cast<uint8_t>(QOX_DIR_NONE);
}

extern "C" void qox_indev_get_vect(const qox_indev *indev, qox_point *out_point)
{
    if (out_point != nullptr) {
        *out_point = indev != nullptr ? indev->proc.vect : qox_point{};
    }
}

extern "C" qox_obj *qox_indev_get_scroll_obj(const qox_indev *indev)
{
    return indev != nullptr ? indev->proc.scroll_obj : nullptr;
}

extern "C" qox_obj *qox_indev_get_obj_act(void)
{
    // Set only during a read pass; null afterwards.
    return g_obj_act;
}

extern "C" void qox_indev_wait_release(qox_indev *indev)
{
    if (indev != nullptr) {
        // The rest of the current press is ignored until a released sample clears the flag.
        indev->proc.flags |= QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE;
    }
}

// Null applies to every device. DISABLED survives clear_proc, so a full reset keeps a device
// disabled.
extern "C" void qox_indev_enable(qox_indev *indev, bool on)
{
    for (qox_indev *i = indev != nullptr ? indev : g_indevs; i != nullptr; i = indev != nullptr ? nullptr : i->next) {
        if (on) {
            i->proc.flags &= static_cast<uint8_t>(~QOX_INDEV_FLAG_DISABLED);
        } else {
            i->proc.flags |= QOX_INDEV_FLAG_DISABLED;
            /* A press going on now must not end in a click once enabled. */
            if (i->proc.state == QOX_INDEV_STATE_PRESSED) {
                // A disabled device is not read, so its state stays pressed. The wait flag is then
                // cleared by the first released sample after it is enabled again.
                i->proc.flags |= QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE;
            }
        }
    }
}

extern "C" qox_timer *qox_indev_get_read_timer(const qox_indev *indev)
{
    // Null when the host provided no timers, or for a null device or driver.
    return indev != nullptr && indev->driver != nullptr ? indev->driver->read_timer : nullptr;
}

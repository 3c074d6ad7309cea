/* qox_indev_scroll.cpp - scroll positions, scrolling objects, and the drag
 * and throw scrolling of pointer devices.
 *
 * Index
 *   1. Positions and room
 *   2. Scrolling an object
 *   3. The object core's scroll hooks
 *   4. Dragging
 *   5. Throwing and the end of a scroll
 */
#include "gui/core/qox_indev_scroll.h"

#include <stdint.h>
#include <stdlib.h>

#include "gui/core/qox_core_private.h"
#include "gui/core/qox_indev_private.h"
#include "gui/core/qox_obj_style.h"

/* ---- 1. Positions and room ------------------------------------------------------------ */

namespace {

bool counts_for_content(const qox_obj *child)
{
    return !qox_obj_has_flag_any(child, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_FLOATING);
}

int pad_border(const qox_obj *obj, qox_coord pad)
{
    return pad + qox_obj_get_style_border_width(obj, QOX_PART_MAIN);
}

} // namespace

extern "C" qox_coord qox_obj_get_scroll_x(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? static_cast<qox_coord>(-obj->spec_attr->scroll.x) : 0;
}

extern "C" qox_coord qox_obj_get_scroll_y(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? static_cast<qox_coord>(-obj->spec_attr->scroll.y) : 0;
}

extern "C" qox_coord qox_obj_get_scroll_top(const qox_obj *obj)
{
    return qox_obj_get_scroll_y(obj);
}

extern "C" qox_coord qox_obj_get_scroll_left(const qox_obj *obj)
{
    return qox_obj_get_scroll_x(obj);
}

/* The content ends where the lowest child ends (plus padding and border),
 * but never above the viewport's own bottom as it stood at position 0. */
extern "C" qox_coord qox_obj_get_scroll_bottom(const qox_obj *obj)
{
    if (obj == nullptr) {
        return 0;
    }
    int extent = obj->coords.y2 - qox_obj_get_scroll_y(obj);
    int pad = pad_border(obj, qox_obj_get_style_pad_bottom(obj, QOX_PART_MAIN));
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        const qox_obj *c = qox_obj_child_at_(obj, i);
        if (counts_for_content(c) && c->coords.y2 + pad > extent) {
            extent = c->coords.y2 + pad;
        }
    }
    return static_cast<qox_coord>(extent - obj->coords.y2);
}

extern "C" qox_coord qox_obj_get_scroll_right(const qox_obj *obj)
{
    if (obj == nullptr) {
        return 0;
    }
    int extent = obj->coords.x2 - qox_obj_get_scroll_x(obj);
    int pad = pad_border(obj, qox_obj_get_style_pad_right(obj, QOX_PART_MAIN));
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        const qox_obj *c = qox_obj_child_at_(obj, i);
        if (counts_for_content(c) && c->coords.x2 + pad > extent) {
            extent = c->coords.x2 + pad;
        }
    }
    return static_cast<qox_coord>(extent - obj->coords.x2);
}

/* ---- 2. Scrolling an object ---------------------------------------------------------- */

namespace {

void move_subtree(qox_obj *obj, qox_coord dx, qox_coord dy)
{
    qox_area_move(&obj->coords, dx, dy);
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        move_subtree(qox_obj_child_at_(obj, i), dx, dy);
    }
}

/* Moves the content at once and sends SCROLL. */
void scroll_now(qox_obj *obj, qox_coord dx, qox_coord dy)
{
    if (obj == nullptr || (dx == 0 && dy == 0) || qox_obj_allocate_spec_attr(obj) == nullptr) {
        return;
    }
    obj->spec_attr->scroll.x = static_cast<qox_coord>(obj->spec_attr->scroll.x + dx);
    obj->spec_attr->scroll.y = static_cast<qox_coord>(obj->spec_attr->scroll.y + dy);
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        move_subtree(qox_obj_child_at_(obj, i), dx, dy);
    }
    qox_obj_invalidate(obj);
    qox_event_send(obj, QOX_EVENT_SCROLL, nullptr);
}

/* Animated scrolls: one animation per axis whose value is the scroll
 * position. The pair sends one SCROLL_BEGIN when the first starts and one
 * SCROLL_END when the last ends. Durations follow the distance at about a
 * pixel per ms, within these bounds. */
constexpr uint32_t kScrollAnimMinMs = 200;
constexpr uint32_t kScrollAnimMaxMs = 400;

void scroll_x_exec(void *var, int32_t value);
void scroll_y_exec(void *var, int32_t value);
void scroll_x_started(void *var);
void scroll_y_started(void *var);
void scroll_anim_ready(void *var);

const qox_core_anim_ops kScrollXOps = {
    .exec_cb = scroll_x_exec,
    .start_cb = scroll_x_started,
    .ready_cb = scroll_anim_ready,
};
const qox_core_anim_ops kScrollYOps = {
    .exec_cb = scroll_y_exec,
    .start_cb = scroll_y_started,
    .ready_cb = scroll_anim_ready,
};

const qox_core_disp_ops *anim_host()
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    return ops != nullptr && ops->anim_start != nullptr && ops->anim_del != nullptr && ops->anim_get_end != nullptr
               ? ops
               : nullptr;
}

bool axis_anim_running(qox_obj *obj, bool ver, int32_t *end)
{
    const qox_core_disp_ops *host = anim_host();
    int32_t unused = 0;
    return host != nullptr && host->anim_get_end(obj, ver ? scroll_y_exec : scroll_x_exec, end ? end : &unused);
}

void scroll_x_exec(void *var, int32_t value)
{
    auto *obj = static_cast<qox_obj *>(var);
    scroll_now(obj, static_cast<qox_coord>(qox_obj_get_scroll_x(obj) - value), 0);
}

void scroll_y_exec(void *var, int32_t value)
{
    auto *obj = static_cast<qox_obj *>(var);
    scroll_now(obj, 0, static_cast<qox_coord>(qox_obj_get_scroll_y(obj) - value));
}

/* An animation that takes over from one already announced (the object is
 * still SCROLLED) carries that scroll on: one SCROLL_END will close it. */
void announce_scroll(qox_obj *obj)
{
    if (!qox_obj_has_state(obj, QOX_STATE_SCROLLED)) {
        qox_event_send(obj, QOX_EVENT_SCROLL_BEGIN, nullptr);
    }
}

/* With both axes moving, the vertical animation announces the scroll. */
void scroll_x_started(void *var)
{
    auto *obj = static_cast<qox_obj *>(var);
    if (!axis_anim_running(obj, true, nullptr)) {
        announce_scroll(obj);
    }
}

void scroll_y_started(void *var)
{
    announce_scroll(static_cast<qox_obj *>(var));
}

/* A finished animation is already off the list: the other axis decides. */
void scroll_anim_ready(void *var)
{
    auto *obj = static_cast<qox_obj *>(var);
    if (!axis_anim_running(obj, false, nullptr) && !axis_anim_running(obj, true, nullptr)) {
        qox_event_send(obj, QOX_EVENT_SCROLL_END, nullptr);
    }
}

/* Stops the animations of the axes named; a scroll they announced ends. */
void stop_scroll_anims(qox_obj *obj, bool hor, bool ver)
{
    const qox_core_disp_ops *host = anim_host();
    if (host == nullptr) {
        return;
    }
    // Both axes are stopped, whichever of them was running.
    const bool hor_stopped = hor && host->anim_del(obj, scroll_x_exec);
    const bool ver_stopped = ver && host->anim_del(obj, scroll_y_exec);
    if ((hor_stopped || ver_stopped) && !axis_anim_running(obj, false, nullptr) &&
        !axis_anim_running(obj, true, nullptr)) {
        qox_event_send(obj, QOX_EVENT_SCROLL_END, nullptr);
    }
}

/* Animates one axis by d (content movement), continuing from where a
 * running animation of that axis would end. False when it cannot start. */
bool animate_axis(qox_obj *obj, bool ver, qox_coord d)
{
    const qox_core_disp_ops *host = anim_host();
    if (host == nullptr || d == 0) {
        return d == 0;
    }
    int32_t cur = ver ? qox_obj_get_scroll_y(obj) : qox_obj_get_scroll_x(obj);
    int32_t from = cur;
    axis_anim_running(obj, ver, &from);
    int32_t target = from - d;
    uint32_t dist = static_cast<uint32_t>(abs(target - cur));
    qox_core_anim anim = {};
    anim.ops = ver ? &kScrollYOps : &kScrollXOps;
    anim.var = obj;
    anim.start_value = cur;
    anim.end_value = target;
    anim.time_ms = dist < kScrollAnimMinMs ? kScrollAnimMinMs : dist > kScrollAnimMaxMs ? kScrollAnimMaxMs : dist;
    anim.path = QOX_CORE_ANIM_PATH_EASE_OUT;
    /* The replaced animation (if any) ends silently: the new one carries on. */
    return host->anim_start(&anim);
}

/* How far a running animation of the axis will still move the position. */
int32_t pending_move(qox_obj *obj, bool ver)
{
    int32_t end = 0;
    if (!axis_anim_running(obj, ver, &end)) {
        return 0;
    }
    return end - (ver ? qox_obj_get_scroll_y(obj) : qox_obj_get_scroll_x(obj));
}

} // namespace

extern "C" void qox_obj_scroll_by(qox_obj *obj, qox_coord dx, qox_coord dy, bool anim)
{
    if (obj == nullptr || (dx == 0 && dy == 0)) {
        return;
    }
    if (anim && anim_host() != nullptr) {
        bool x_ok = animate_axis(obj, false, dx);
        bool y_ok = animate_axis(obj, true, dy);
        /* An axis that could not animate moves at once. */
        scroll_now(obj, x_ok ? 0 : dx, y_ok ? 0 : dy);
        return;
    }
    /* A direct scroll takes over from an animation of the same axis. */
    stop_scroll_anims(obj, dx != 0, dy != 0);
    scroll_now(obj, dx, dy);
}

extern "C" void qox_obj_scroll_to(qox_obj *obj, qox_coord x, qox_coord y, bool anim)
{
    /* An animated scroll carries on from where a running one would end, so
     * the way to x, y is measured from there. */
    int32_t px = anim ? pending_move(obj, false) : 0;
    int32_t py = anim ? pending_move(obj, true) : 0;
    qox_obj_scroll_by(obj, static_cast<qox_coord>(qox_obj_get_scroll_x(obj) + px - x),
                      static_cast<qox_coord>(qox_obj_get_scroll_y(obj) + py - y), anim);
}

namespace {

/* How far to move the content to bring a pulled-past end back. */
qox_coord back_to_end(qox_coord start_room, qox_coord end_room)
{
    if (start_room < 0) {
        return start_room;
    }
    if (end_room < 0 && start_room > 0) {
        return static_cast<qox_coord>(-end_room < start_room ? -end_room : start_room);
    }
    return 0;
}

} // namespace

extern "C" void qox_obj_readjust_scroll(qox_obj *obj, bool anim)
{
    if (obj == nullptr || obj->spec_attr == nullptr) {
        return;
    }
    /* Judged where running animations will leave the content. */
    int32_t py = pending_move(obj, true);
    qox_coord dy = back_to_end(static_cast<qox_coord>(qox_obj_get_scroll_top(obj) + py),
                               static_cast<qox_coord>(qox_obj_get_scroll_bottom(obj) - py));
    qox_obj_scroll_by(obj, 0, dy, anim);
    int32_t px = pending_move(obj, false);
    qox_coord dx = back_to_end(static_cast<qox_coord>(qox_obj_get_scroll_left(obj) + px),
                               static_cast<qox_coord>(qox_obj_get_scroll_right(obj) - px));
    qox_obj_scroll_by(obj, dx, 0, anim);
}

extern "C" void qox_obj_set_scroll_dir(qox_obj *obj, uint8_t dir)
{
    if (obj != nullptr && qox_obj_allocate_spec_attr(obj) != nullptr) {
        obj->spec_attr->scroll_dir = dir & QOX_DIR_ALL;
    }
}

extern "C" uint8_t qox_obj_get_scroll_dir(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? obj->spec_attr->scroll_dir : static_cast<uint8_t>(QOX_DIR_ALL);
}

extern "C" void qox_obj_set_scroll_snap_x(qox_obj *obj, uint8_t snap)
{
    if (obj != nullptr && qox_obj_allocate_spec_attr(obj) != nullptr) {
        obj->spec_attr->scroll_snap_x = snap & 3u;
    }
}

extern "C" void qox_obj_set_scroll_snap_y(qox_obj *obj, uint8_t snap)
{
    if (obj != nullptr && qox_obj_allocate_spec_attr(obj) != nullptr) {
        obj->spec_attr->scroll_snap_y = snap & 3u;
    }
}

extern "C" uint8_t qox_obj_get_scroll_snap_x(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? obj->spec_attr->scroll_snap_x : 0;
}

extern "C" uint8_t qox_obj_get_scroll_snap_y(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? obj->spec_attr->scroll_snap_y : 0;
}

/* ---- 3. The object core's scroll hooks --------------------------------------------------- */

void qox_scroll_readjust_hook_(qox_obj *obj)
{
    qox_obj_readjust_scroll(obj, false);
}

void qox_scrollbar_invalidate_hook_(qox_obj *obj)
{
    /* The bars lie inside the object; redrawing it covers them. */
    qox_obj_invalidate(obj);
}

void qox_scroll_by_key_hook_(qox_obj *obj, uint32_t key)
{
    qox_coord quarter_h = static_cast<qox_coord>(qox_area_get_height(&obj->coords) / 4);
    qox_coord quarter_w = static_cast<qox_coord>(qox_area_get_width(&obj->coords) / 4);
    bool hor = (qox_obj_get_scroll_dir(obj) & QOX_DIR_HOR) != 0 &&
               (qox_obj_get_scroll_left(obj) > 0 || qox_obj_get_scroll_right(obj) > 0);
    qox_coord x = qox_obj_get_scroll_x(obj);
    qox_coord y = qox_obj_get_scroll_y(obj);
    if (!hor && key == QOX_KEY_RIGHT) {
        key = QOX_KEY_DOWN;
    } else if (!hor && key == QOX_KEY_LEFT) {
        key = QOX_KEY_UP;
    }
    switch (key) {
    case QOX_KEY_DOWN:
        qox_obj_scroll_to(obj, x, static_cast<qox_coord>(y + quarter_h), false);
        break;
    case QOX_KEY_UP:
        qox_obj_scroll_to(obj, x, static_cast<qox_coord>(y - quarter_h), false);
        break;
    case QOX_KEY_RIGHT:
        qox_obj_scroll_to(obj, static_cast<qox_coord>(x + quarter_w), y, false);
        break;
    case QOX_KEY_LEFT:
        qox_obj_scroll_to(obj, static_cast<qox_coord>(x - quarter_w), y, false);
        break;
    default:
        break;
    }
}

void qox_scroll_to_view_hook_(qox_obj *obj)
{
    for (qox_obj *child = obj, *parent = qox_obj_get_parent(obj); parent != nullptr;
         child = parent, parent = qox_obj_get_parent(parent)) {
        if (!qox_obj_has_flag(parent, QOX_OBJ_FLAG_SCROLLABLE)) {
            continue;
        }
        int top = parent->coords.y1 + qox_obj_get_style_pad_top(parent, QOX_PART_MAIN);
        int bottom = parent->coords.y2 - qox_obj_get_style_pad_bottom(parent, QOX_PART_MAIN);
        int left = parent->coords.x1 + qox_obj_get_style_pad_left(parent, QOX_PART_MAIN);
        int right = parent->coords.x2 - qox_obj_get_style_pad_right(parent, QOX_PART_MAIN);
        /* The animated scroll below carries on from where a running one
         * would end: judge the child where that leaves it. */
        int py = pending_move(parent, true);
        int px = pending_move(parent, false);
        int y1 = child->coords.y1 - py;
        int y2 = child->coords.y2 - py;
        int x1 = child->coords.x1 - px;
        int x2 = child->coords.x2 - px;
        int dy = y1 < top ? top - y1 : y2 > bottom ? bottom - y2 : 0;
        int dx = x1 < left ? left - x1 : x2 > right ? right - x2 : 0;
        qox_obj_scroll_by(parent, static_cast<qox_coord>(dx), static_cast<qox_coord>(dy), true);
    }
}

void qox_scroll_to_zero_hook_(qox_obj *obj)
{
    qox_obj_scroll_to(obj, 0, 0, false);
}

/* ---- 4. Dragging -------------------------------------------------------------------------- */

namespace {

/* Room at the end a step of this sign moves towards. */
qox_coord room_for(const qox_obj *obj, bool ver, int step)
{
    if (ver) {
        return step > 0 ? qox_obj_get_scroll_top(obj) : qox_obj_get_scroll_bottom(obj);
    }
    return step > 0 ? qox_obj_get_scroll_left(obj) : qox_obj_get_scroll_right(obj);
}

uint8_t dir_bit(bool ver, int step)
{
    if (ver) {
        return step > 0 ? QOX_DIR_TOP : QOX_DIR_BOTTOM;
    }
    return step > 0 ? QOX_DIR_LEFT : QOX_DIR_RIGHT;
}

/* A step clipped to the room left, or, on an elastic object, divided by 4
 * (away from zero) for the part beyond the end. */
int elastic_step(const qox_obj *obj, bool ver, int step)
{
    if (step == 0 || (qox_obj_get_scroll_dir(obj) & dir_bit(ver, step)) == 0) {
        return 0;
    }
    int room = room_for(obj, ver, step);
    int mag = abs(step);
    int sign = step > 0 ? 1 : -1;
    if (room >= mag) {
        return step;
    }
    int in_room = room > 0 ? room : 0;
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLL_ELASTIC)) {
        return sign * in_room;
    }
    return sign * (in_room + (mag - in_room + 3) / 4);
}

void scroll_axis(qox_obj *obj, bool ver, int step)
{
    if (ver) {
        qox_obj_scroll_by(obj, 0, static_cast<qox_coord>(step), false);
    } else {
        qox_obj_scroll_by(obj, static_cast<qox_coord>(step), 0, false);
    }
}

/* An object without content on an axis has no ends to pull past. */
qox_obj *find_scroll_obj(qox_indev *indev, bool *out_ver)
{
    qox_indev_proc &p = indev->proc;
    bool ver = abs(p.scroll_sum.y) >= abs(p.scroll_sum.x);
    int sum = ver ? p.scroll_sum.y : p.scroll_sum.x;
    *out_ver = ver;
    if (sum == 0) {
        return nullptr;
    }
    for (qox_obj *obj = p.act_obj; obj != nullptr; obj = qox_obj_get_parent(obj)) {
        int room = room_for(obj, ver, sum);
        int other = room_for(obj, ver, -sum);
        bool has_content = room > 0 || other > 0;
        bool can = qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLLABLE) &&
                   (qox_obj_get_scroll_dir(obj) & dir_bit(ver, sum)) != 0 &&
                   (room > 0 || (has_content && qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLL_ELASTIC)));
        if (can && abs(sum) >= indev->driver->scroll_limit) {
            return obj;
        }
        if (!qox_obj_has_flag(obj, ver ? QOX_OBJ_FLAG_SCROLL_CHAIN_VER : QOX_OBJ_FLAG_SCROLL_CHAIN_HOR)) {
            break;
        }
    }
    return nullptr;
}

/* Scroll position of the axis. */
int position(const qox_obj *obj, bool ver)
{
    return ver ? qox_obj_get_scroll_y(obj) : qox_obj_get_scroll_x(obj);
}

/* Distance that brings a child's snap point onto the object's (positive:
 * the content moves right/down). snap: 1 start, 2 end, 3 centre. */
int child_snap_distance(const qox_obj *obj, const qox_obj *c, bool ver, uint8_t snap)
{
    int start = ver ? obj->coords.y1 + qox_obj_get_style_pad_top(obj, QOX_PART_MAIN)
                    : obj->coords.x1 + qox_obj_get_style_pad_left(obj, QOX_PART_MAIN);
    int end = ver ? obj->coords.y2 - qox_obj_get_style_pad_bottom(obj, QOX_PART_MAIN)
                  : obj->coords.x2 - qox_obj_get_style_pad_right(obj, QOX_PART_MAIN);
    int c1 = ver ? c->coords.y1 : c->coords.x1;
    int c2 = ver ? c->coords.y2 : c->coords.x2;
    if (snap == 2) {
        return end - c2;
    }
    if (snap == 3) {
        return (start + end) / 2 - (c1 + c2) / 2;
    }
    return start - c1;
}

/* SCROLL_ONE: the positions where the neighbours of the child now at the
 * snap place would snap; without them the scroll is unbounded. */
void compute_bounds(qox_indev *indev, const qox_obj *obj, bool ver)
{
    qox_indev_proc &p = indev->proc;
    p.scroll_min = INT32_MIN;
    p.scroll_max = INT32_MAX;
    uint8_t snap = ver ? qox_obj_get_scroll_snap_y(obj) : qox_obj_get_scroll_snap_x(obj);
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLL_ONE)) {
        return;
    }
    int pos = position(obj, ver);
    bool any = false;
    int cur = 0;
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        const qox_obj *c = qox_obj_child_at_(obj, i);
        if (qox_obj_has_flag(c, QOX_OBJ_FLAG_SNAPPABLE) && counts_for_content(c)) {
            int at = pos - child_snap_distance(obj, c, ver, snap != 0 ? snap : 1);
            if (!any || abs(at - pos) < abs(cur - pos)) {
                cur = at;
                any = true;
            }
        }
    }
    if (!any) {
        return;
    }
    int lo = cur;
    int hi = cur;
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        const qox_obj *c = qox_obj_child_at_(obj, i);
        if (qox_obj_has_flag(c, QOX_OBJ_FLAG_SNAPPABLE) && counts_for_content(c)) {
            int at = pos - child_snap_distance(obj, c, ver, snap != 0 ? snap : 1);
            if (at < cur && (lo == cur || at > lo)) {
                lo = at;
            }
            if (at > cur && (hi == cur || at < hi)) {
                hi = at;
            }
        }
    }
    p.scroll_min = lo < pos ? lo : pos;
    p.scroll_max = hi > pos ? hi : pos;
}

/* A step (content movement) limited so that the position stays in bounds. */
int clamp_to_bounds(const qox_indev *indev, const qox_obj *obj, bool ver, int step)
{
    int pos = position(obj, ver);
    int64_t next = static_cast<int64_t>(pos) - step;
    if (next < indev->proc.scroll_min) {
        next = indev->proc.scroll_min;
    }
    if (next > indev->proc.scroll_max) {
        next = indev->proc.scroll_max;
    }
    return static_cast<int>(pos - next);
}

} // namespace

void qox_indev_scroll_handler_(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    if (p.scroll_obj == nullptr) {
        p.scroll_sum.x = static_cast<qox_coord>(p.scroll_sum.x + p.vect.x);
        p.scroll_sum.y = static_cast<qox_coord>(p.scroll_sum.y + p.vect.y);
        bool ver = false;
        qox_obj *obj = find_scroll_obj(indev, &ver);
        if (obj == nullptr) {
            return;
        }
        /* The finger takes over from a scroll still animating. */
        stop_scroll_anims(obj, true, true);
        if (qox_indev_get_act() != indev) {
            return;
        }
        p.scroll_obj = obj;
        p.scroll_dir = ver ? QOX_DIR_VER : QOX_DIR_HOR;
        p.scroll_sum = qox_point{};
        compute_bounds(indev, obj, ver);
        qox_event_send(obj, QOX_EVENT_SCROLL_BEGIN, nullptr);
        if (qox_indev_get_act() != indev || p.scroll_obj != obj) {
            return;
        }
    }
    bool ver = p.scroll_dir == QOX_DIR_VER;
    int step = elastic_step(p.scroll_obj, ver, ver ? p.vect.y : p.vect.x);
    scroll_axis(p.scroll_obj, ver, clamp_to_bounds(indev, p.scroll_obj, ver, step));
}

/* ---- 5. Throwing and the end of a scroll ------------------------------------------------------- */

namespace {

/* Distance still to go when every read keeps (100 - slow)% of the speed. */
int remaining_throw(int v, int slow)
{
    int d = 0;
    for (int guard = 0; v != 0 && guard < 1000; ++guard) {
        v = v * (100 - slow) / 100;
        d += v;
    }
    return d;
}

/* Distance that brings the nearest snappable child to its snap place once
 * the content has moved by `moved`. */
int snap_distance(const qox_obj *obj, bool ver, uint8_t snap, int moved)
{
    bool any = false;
    int best = 0;
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        const qox_obj *c = qox_obj_child_at_(obj, i);
        if (!qox_obj_has_flag(c, QOX_OBJ_FLAG_SNAPPABLE) || !counts_for_content(c)) {
            continue;
        }
        int d = child_snap_distance(obj, c, ver, snap) - moved;
        if (!any || abs(d) < abs(best)) {
            best = d;
            any = true;
        }
    }
    return best;
}

void finish_scroll(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    qox_obj *obj = p.scroll_obj;
    p.scroll_throw_vect = qox_point{};
    qox_obj_readjust_scroll(obj, true);
    if (qox_indev_get_act() != indev || p.scroll_obj != obj) {
        return;
    }
    qox_event_send(obj, QOX_EVENT_SCROLL_END, indev);
    if (qox_indev_get_act() == indev) {
        p.scroll_obj = nullptr;
        p.scroll_dir = QOX_DIR_NONE;
    }
}

} // namespace

void qox_indev_scroll_throw_handler_(qox_indev *indev)
{
    qox_indev_proc &p = indev->proc;
    qox_obj *obj = p.scroll_obj;
    if (obj == nullptr) {
        return;
    }
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLL_MOMENTUM)) {
        p.scroll_throw_vect = qox_point{};
    }
    bool ver = p.scroll_dir == QOX_DIR_VER;
    qox_coord *comp = ver ? &p.scroll_throw_vect.y : &p.scroll_throw_vect.x;
    if (ver) {
        p.scroll_throw_vect.x = 0;
    } else {
        p.scroll_throw_vect.y = 0;
    }
    uint8_t snap = ver ? qox_obj_get_scroll_snap_y(obj) : qox_obj_get_scroll_snap_x(obj);
    int slow = indev->driver->scroll_throw;
    if (snap != 0) {
        int d = remaining_throw(*comp, slow);
        int room = room_for(obj, ver, d);
        if (d != 0 && abs(d) > room) {
            d = d > 0 ? (room > 0 ? room : 0) : -(room > 0 ? room : 0);
        }
        /* The rest of the throw and the way to the snap place, as one
         * animated scroll. */
        int total = clamp_to_bounds(indev, obj, ver, d + snap_distance(obj, ver, snap, d));
        if (ver) {
            qox_obj_scroll_by(obj, 0, static_cast<qox_coord>(total), true);
        } else {
            qox_obj_scroll_by(obj, static_cast<qox_coord>(total), 0, true);
        }
        if (qox_indev_get_act() != indev || p.scroll_obj != obj) {
            return;
        }
        *comp = 0;
    } else if (*comp != 0) {
        *comp = static_cast<qox_coord>(*comp * (100 - slow) / 100);
        int step = clamp_to_bounds(indev, obj, ver, elastic_step(obj, ver, *comp));
        if (step == 0) {
            *comp = 0; /* against a hard end: nothing more to throw */
        }
        scroll_axis(obj, ver, step);
        if (qox_indev_get_act() != indev || p.scroll_obj != obj) {
            return;
        }
    }
    if (p.scroll_throw_vect.x == 0 && p.scroll_throw_vect.y == 0) {
        finish_scroll(indev);
    }
}

void qox_indev_scroll_end_(qox_indev *indev)
{
    if (indev->proc.scroll_obj != nullptr) {
        finish_scroll(indev);
    }
}

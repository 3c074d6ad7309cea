/* qox_event.cpp - the event dispatcher, event callbacks and the input
 * layer's hook table.
 *
 * Index
 *   1. Descriptor array
 *   2. Dispatch
 *   3. Callback registration
 *   4. Getters and custom codes
 *   5. Hook table
 */
#include "gui/core/qox_event.h"

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_gui_notification.h"
#include "gui/core/qox_indev_private.h"

/* ---- 1. Descriptor array ----------------------------------------------------------- */

namespace {

/* The array holds pointers so that a descriptor keeps its address while
 * callbacks are added during dispatch. */
qox_event_dsc **dsc_array(const qox_obj *obj)
{
    // No special attributes means no callbacks: a null array with a count of 0.
    return obj->spec_attr != nullptr ? static_cast<qox_event_dsc **>(obj->spec_attr->event_dsc) : nullptr;
}

uint32_t dsc_count(const qox_obj *obj)
{
    return obj->spec_attr != nullptr ? obj->spec_attr->event_dsc_cnt : 0;
}

/* Drops removed descriptors; frees the array when nothing is left. */
void compact(qox_obj *obj)
{
    // Removed descriptors are freed and the survivors keep their order, so callbacks still run in
    // registration order.
    qox_event_dsc **arr = dsc_array(obj);
    uint32_t cnt = dsc_count(obj);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < cnt; ++i) {
        if ((arr[i]->flags & QOX_EVENT_DSC_REMOVED) != 0) {
            QoxCMem_free(arr[i]);
        } else {
            arr[kept++] = arr[i];
        }
    }
    if (kept == cnt) {
        return;
    }
    obj->spec_attr->event_dsc_cnt = static_cast<uint8_t>(kept);
    if (kept == 0) {
        QoxCMem_free(arr);
        obj->spec_attr->event_dsc = nullptr;
        return;
    }
    // If shrinking fails, the larger array stays in use, which is harmless because the count is
    // already lowered.
    void *shrunk = QoxCMem_realloc(arr, kept * sizeof(*arr));
    if (shrunk != nullptr) {
        obj->spec_attr->event_dsc = shrunk;
    }
}

// A deleted object ends processing just as an explicit stop does.
bool is_stopped(const qox_event *e)
{
    return (e->flags & (QOXC_OBJECT_EVENT_FLAG_DELETED | QOXC_OBJECT_EVENT_FLAG_STOP_PROCESSING)) != 0;
}

bool is_deleted(const qox_event *e)
{
    return (e->flags & QOXC_OBJECT_EVENT_FLAG_DELETED) != 0;
}

/* ---- 2. Dispatch ---------------------------------------------------------------------- */

/* Runs the callbacks of one kind (pre-process or normal). Index-based: the
 * array may grow (and move) while a callback runs. */
void run_callbacks(qox_obj *obj, qox_event *e, bool preprocess)
{
    uint32_t code = e->code & QOX_EVENT_CODE_MASK;
    // Count and array are read again on every pass because a callback may add descriptors and move
    // the array; removals during dispatch only set a flag, so indices stay stable.
    for (uint32_t i = 0; i < dsc_count(obj); ++i) {
        qox_event_dsc *d = dsc_array(obj)[i];
        if ((d->flags & QOX_EVENT_DSC_REMOVED) != 0 || d->cb == nullptr) {
            continue;
        }
        bool pre = (d->filter & QOX_EVENT_PREPROCESS) != 0;
        uint32_t f = d->filter & QOX_EVENT_CODE_MASK;
        // The pre-process bit picks the pass; QOX_EVENT_ALL matches any code.
        if (pre != preprocess || (f != QOX_EVENT_ALL && f != code)) {
            continue;
        }
        // Each callback sees its own user data in the event.
        e->user_data = d->user_data;
        d->cb(e);
        if (is_stopped(e)) {
            return;
        }
    }
}

// Only the nearest class with a handler is called; it reaches its ancestors through
// qox_obj_event_base. Returns false once the object is deleted.
bool class_handler(const qox_obj_class *c, qox_event *e)
{
    for (; c != nullptr; c = c->base_class) {
        if (c->event_cb != nullptr) {
            e->user_data = nullptr;
            c->event_cb(c, e);
            return !is_deleted(e);
        }
    }
    return true;
}

/* Steps 1-5 for one object; false when the dispatch must end here. */
bool dispatch_one(qox_obj *obj, qox_event *e)
{
    // The active input device's feedback callback runs before any callback of the object and may
    // itself stop the event.
    qox_indev *act = qox_indev_get_act();
    if (act != nullptr && act->driver != nullptr && act->driver->feedback_cb != nullptr) {
        act->driver->feedback_cb(act->driver, e->code & QOX_EVENT_CODE_MASK);
        if (is_stopped(e)) {
            return false;
        }
    }
    /* The nesting count lives in the object; a guard tells whether the
     * object itself survived (the event may be marked for its target). */
    qox_obj_spec_attr *attr = obj->spec_attr; /* null: no callbacks yet */
    // The nesting count defers compaction while callbacks run, even when dispatches on the object
    // nest.
    if (attr != nullptr) {
        attr->event_nesting++;
    }
    QoxCObjectEvent guard;
    qox_obj_guard_push_(&guard, obj);
    run_callbacks(obj, e, true);
    // The order is pre-process callbacks, class handler, then normal callbacks, each stage skipped
    // once the event is stopped.
    bool go_on = !is_stopped(e) && class_handler(obj->class_p, e) && !is_stopped(e);
    if (go_on) {
        run_callbacks(obj, e, false);
        go_on = !is_stopped(e);
    }
    // The short-circuit keeps a deleted object's attributes untouched; only the outermost dispatch
    // on a surviving object compacts its array.
    if (qox_obj_guard_pop_(&guard) && attr != nullptr && --attr->event_nesting == 0) {
        compact(obj);
    }
    return go_on;
}

bool bubbles(const qox_obj *obj, uint32_t code)
{
    // Child creation and deletion always reach the parent, whether or not the bubble flag is set.
    if (code == QOX_EVENT_CHILD_CREATED || code == QOX_EVENT_CHILD_DELETED) {
        return true;
    }
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_EVENT_BUBBLE)) {
        return false;
    }
    bool local = (code >= QOX_EVENT_HIT_TEST && code <= QOX_EVENT_VALUE_CHANGED) ||
                 (code >= QOX_EVENT_DELETE && code <= QOX_EVENT_CHILD_DELETED) || code == QOX_EVENT_SIZE_CHANGED ||
                 code == QOX_EVENT_STYLE_CHANGED || code == QOX_EVENT_GET_SELF_SIZE;
    return !local;
}

} // namespace

// A null object counts as delivered.
extern "C" bool qox_event_send(qox_obj *obj, uint32_t code, void *param)
{
    if (obj == nullptr) {
        return true;
    }
    qox_event e = {};
    e.target = &obj->base;
    e.current_target = &obj->base;
    e.code = code;
    e.param = param;
    // Pushed on the running-event stack so that deleting an object while it runs marks this event.
    QoxCObject_pushEvent(&e);
    uint32_t plain = code & QOX_EVENT_CODE_MASK;
    qox_obj *cur = obj;
    while (cur != nullptr) {
        e.current_target = &cur->base;
        if (!dispatch_one(cur, &e)) {
            break;
        }
        if ((e.flags & QOXC_OBJECT_EVENT_FLAG_STOP_BUBBLING) != 0 || !bubbles(cur, plain)) {
            break;
        }
        // Walks up the parents until a stage stops the event, bubbling is stopped, or the code
        // does not bubble from the current object.
        cur = qox_obj_get_parent(cur);
    }
    QoxCObject_popEvent(&e);
    // A DELETE event reports true even though its target is gone; any other event reports false
    // when the target died during dispatch.
    bool alive = plain == QOX_EVENT_DELETE || !is_deleted(&e);
    /* A target that died meanwhile is not published: its DELETE was. */
    if (alive) {
        qox_gui_notify_event_sent(obj, plain, param);
    }
    return alive;
}

/* ---- 3. Callback registration ---------------------------------------------------------- */

extern "C" qox_event_dsc *qox_obj_add_event_cb(qox_obj *obj, qox_event_cb cb, uint32_t filter, void *user_data)
{
    // The filter is stored in 8 bits, so larger filters are refused; special attributes are
    // created on the first registration.
    if (obj == nullptr || cb == nullptr || filter > 0xFF || qox_obj_allocate_spec_attr(obj) == nullptr) {
        return nullptr;
    }
    uint32_t cnt = dsc_count(obj);
    // The count is stored in 8 bits, which caps an object at 255 descriptors.
    if (cnt >= 0xFF) {
        return nullptr;
    }
    // The descriptor is allocated before the array grows, so a failed grow frees only it and
    // leaves the existing array unchanged.
    auto *d = static_cast<qox_event_dsc *>(QoxCMem_calloc(1, sizeof(qox_event_dsc)));
    if (d == nullptr) {
        return nullptr;
    }
    void *grown = QoxCMem_realloc(obj->spec_attr->event_dsc, (cnt + 1) * sizeof(qox_event_dsc *));
    if (grown == nullptr) {
        QoxCMem_free(d);
        return nullptr;
    }
    d->cb = cb;
    d->user_data = user_data;
    d->filter = static_cast<uint8_t>(filter);
    obj->spec_attr->event_dsc = grown;
    // The returned pointer keeps its address until the descriptor is removed, because the array
    // holds only pointers.
    static_cast<qox_event_dsc **>(grown)[cnt] = d;
    obj->spec_attr->event_dsc_cnt = static_cast<uint8_t>(cnt + 1);
    return d;
}

namespace {

// During a running dispatch the descriptor is only flagged, and dispatch_one compacts once the
// outermost call ends; otherwise it is freed at once.
void remove_at(qox_obj *obj, uint32_t index)
{
    dsc_array(obj)[index]->flags |= QOX_EVENT_DSC_REMOVED;
    if (obj->spec_attr->event_nesting == 0) {
        compact(obj);
    }
}

// Removes only the first descriptor that is still live and matches; flagged ones are skipped so a
// callback cannot be removed twice.
template <typename Match> bool remove_first(qox_obj *obj, Match match)
{
    if (obj == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < dsc_count(obj); ++i) {
        qox_event_dsc *d = dsc_array(obj)[i];
        if ((d->flags & QOX_EVENT_DSC_REMOVED) == 0 && match(d)) {
            remove_at(obj, i);
            return true;
        }
    }
    return false;
}

} // namespace

// A null callback removes the first live callback, whatever it is.
extern "C" bool qox_obj_remove_event_cb(qox_obj *obj, qox_event_cb cb)
{
    return remove_first(obj, [&](const qox_event_dsc *d) { return cb == nullptr || d->cb == cb; });
}

// The user data must match exactly, even when the callback is null.
extern "C" bool qox_obj_remove_event_cb_with_user_data(qox_obj *obj, qox_event_cb cb, void *user_data)
{
    return remove_first(obj, [&](const qox_event_dsc *d) {
        return (cb == nullptr || d->cb == cb) && d->user_data == user_data;
    });
}

extern "C" bool qox_obj_remove_event_dsc(qox_obj *obj, qox_event_dsc *dsc)
{
    return dsc != nullptr && remove_first(obj, [&](const qox_event_dsc *d) { return d == dsc; });
}

// The pre-process bit is masked off, and a filter whose code is 0 matches any range.
extern "C" bool qox_obj_has_event_cb_in_range(const qox_obj *obj, uint32_t first, uint32_t last)
{
    if (obj == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < dsc_count(obj); ++i) {
        const qox_event_dsc *d = dsc_array(obj)[i];
        uint32_t f = d->filter & QOX_EVENT_CODE_MASK;
        if ((d->flags & QOX_EVENT_DSC_REMOVED) == 0 && (f == 0 || (f >= first && f <= last))) {
            return true;
        }
    }
    return false;
}

extern "C" uint32_t qox_obj_get_event_cb_count(const qox_obj *obj)
{
    uint32_t n = 0;
    for (uint32_t i = 0; obj != nullptr && i < dsc_count(obj); ++i) {
        n += (dsc_array(obj)[i]->flags & QOX_EVENT_DSC_REMOVED) == 0 ? 1u : 0u;
    }
    return n;
}

// Frees every descriptor, flagged or not, and leaves the object with an empty array.
void qox_event_free_dsc_(qox_obj *obj)
{
    if (obj == nullptr || obj->spec_attr == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < dsc_count(obj); ++i) {
        QoxCMem_free(dsc_array(obj)[i]);
    }
    QoxCMem_free(obj->spec_attr->event_dsc);
    obj->spec_attr->event_dsc = nullptr;
    obj->spec_attr->event_dsc_cnt = 0;
}

/* ---- 4. Getters and custom codes ---------------------------------------------------------- */

extern "C" qox_obj *qox_event_get_target(const qox_event *event)
{
    return event != nullptr ? reinterpret_cast<qox_obj *>(event->target) : nullptr;
}

extern "C" qox_obj *qox_event_get_current_target(const qox_event *event)
{
    return event != nullptr ? reinterpret_cast<qox_obj *>(event->current_target) : nullptr;
}

extern "C" uint32_t qox_event_get_code(const qox_event *event)
{
    return event != nullptr ? event->code & QOX_EVENT_CODE_MASK : 0;
}

extern "C" void *qox_event_get_param(const qox_event *event)
{
    return event != nullptr ? event->param : nullptr;
}

extern "C" void *qox_event_get_user_data(const qox_event *event)
{
    return event != nullptr ? event->user_data : nullptr;
}

extern "C" void qox_event_stop_bubbling(qox_event *event)
{
    if (event != nullptr) {
        event->flags |= QOXC_OBJECT_EVENT_FLAG_STOP_BUBBLING;
    }
}

extern "C" void qox_event_stop_processing(qox_event *event)
{
    if (event != nullptr) {
        event->flags |= QOXC_OBJECT_EVENT_FLAG_STOP_PROCESSING;
    }
}

// Reads a 32-bit key only for key events that carry a parameter; otherwise returns 0.
extern "C" uint32_t qox_event_get_key(const qox_event *event)
{
    uint32_t code = qox_event_get_code(event);
    if ((code != QOX_EVENT_KEY && code != QOX_EVENT_KEY_RELEASED) || event->param == nullptr) {
        return 0;
    }
    return *static_cast<const uint32_t *>(event->param);
}

// Starts at the class's base, so a class handler calls this to pass the event on to its ancestors;
// null arguments count as delivered.
extern "C" bool qox_obj_event_base(const qox_obj_class *class_p, qox_event *event)
{
    if (class_p == nullptr || event == nullptr) {
        return true;
    }
    return class_handler(class_p->base_class, event);
}

namespace {
// Custom codes are handed out above the built-in ones; layer_deinit resets the counter, so ids
// start over after the next init.
uint32_t g_last_id = QOX_EVENT_LAST_BUILTIN;
}

extern "C" uint32_t qox_event_register_id(void)
{
    /* Filters hold 7 bits of code: a code above 127 could never be matched. */
    if (g_last_id >= QOX_EVENT_CODE_MASK) {
        // Once the code mask is reached, 0 is returned and no further codes are handed out.
        return 0;
    }
    return ++g_last_id;
}

/* ---- 5. Hook table -------------------------------------------------------------------------- */

namespace {

void layer_init()
{
    qox_indev_list_forget_();
    qox_group_list_forget_();
}

void layer_deinit()
{
    // Besides forgetting the device and group lists, deinit shuts down event notifications and
    // resets custom ids, which init does not do.
    qox_indev_list_forget_();
    qox_group_list_forget_();
    qox_gui_notify_deinit();
    g_last_id = QOX_EVENT_LAST_BUILTIN;
}

void obj_deleted(qox_obj *obj)
{
    // The input layer forgets the object before its descriptors are freed.
    qox_indev_obj_deleted_(obj);
    qox_event_free_dsc_(obj);
}

void group_remove(qox_obj *obj)
{
    qox_group_remove_obj(obj);
}

void group_swap(qox_obj *a, qox_obj *b)
{
    qox_group_swap_obj(a, b);
}

// The event layer's functions as the object core calls them through its input hook table.
const qox_core_indev_ops kIndevOps = {
    .init = layer_init,
    .deinit = layer_deinit,
    .event_send = qox_event_send,
    .obj_deleted = obj_deleted,
    .act_is_scrolling = qox_indev_act_is_scrolling_,
    .is_keypad_like = qox_indev_is_keypad_like_,
    .group_add_default = qox_group_add_default_,
    .group_remove_obj = group_remove,
    .group_swap_obj = group_swap,
    .group_is_editing = qox_group_is_editing_,
    .scroll_readjust = qox_scroll_readjust_hook_,
    .scrollbar_invalidate = qox_scrollbar_invalidate_hook_,
    .scroll_by_key = qox_scroll_by_key_hook_,
    .scroll_to_view = qox_scroll_to_view_hook_,
    .scroll_to_zero = qox_scroll_to_zero_hook_,
};

} // namespace

extern "C" void qox_event_layer_install(void)
{
    qox_core_set_indev_ops(&kIndevOps);
}

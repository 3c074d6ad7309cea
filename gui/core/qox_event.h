/* qox_event.h - sending events, event callbacks on objects, and the input
 * layer's entry into the object core.
 *
 * An event goes first to the object's pre-process callbacks, then to the
 * nearest class handler along the class chain, then to its normal
 * callbacks, and may then bubble to the parent, where the same steps run
 * with current_target set to the parent:
 *
 *   static void on_click(qox_event *e) { ... qox_event_get_target(e) ... }
 *   qox_obj_add_event_cb(btn, on_click, QOX_EVENT_CLICKED, me);
 *   qox_obj_add_flag(btn, QOX_OBJ_FLAG_EVENT_BUBBLE);   // parents hear it too
 *   qox_event_send(btn, QOX_EVENT_CLICKED, NULL);
 *
 * A callback may delete the object the event runs on (or any other): the
 * sender notices through the deleted mark and stops touching it at once.
 * Removing a callback while its object's events are running only marks the
 * descriptor; the array is compacted when the last dispatch on it ends.
 *
 * qox_event_layer_install() puts the dispatcher, the devices, the groups and
 * the scrolling into the object core's hook table. qox_init does this itself
 * (with the display layer) when nothing is installed; call it before
 * qox_init only when combining it with a display layer of your own.
 *
 * All calls belong to the GUI thread.
 */
#ifndef QOX_EVENT_H
#define QOX_EVENT_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_event_code.h"
#include "gui/core/qox_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qox_event_cb)(qox_event *event);

/* Bits of qox_event_dsc.flags. */
enum {
    QOX_EVENT_DSC_REMOVED = 0x1 /* dropped at the next compaction */
};

/* One registered callback of an object. */
typedef struct qox_event_dsc {
    qox_event_cb cb;  /* the callback */
    void *user_data;  /* handed over in qox_event.user_data */
    uint8_t filter;   /* code or 0 for all; bit 7 pre-process */
    uint8_t flags;    /* QOX_EVENT_DSC_... */
} qox_event_dsc;

/* Record of QOX_EVENT_HIT_TEST: the object clears res when the point
 * misses it. */
typedef struct qox_hit_test_info {
    const qox_point *point; /* the point asked about */
    bool res;               /* true: hit (preset true) */
} qox_hit_test_info;

/* Record of QOX_EVENT_COVER_CHECK. */
typedef struct qox_cover_check_info {
    int res;               /* 0 covers, 1 does not, 2 masked */
    const qox_area *area;  /* the area asked about */
} qox_cover_check_info;

/* Dispatches the event; true when obj is still valid afterwards (always for
 * DELETE and for a null object). */
bool qox_event_send(qox_obj *obj, uint32_t code, void *param);

/* Registers a callback; filter is a code (0 all) with QOX_EVENT_PREPROCESS
 * or-ed in for a pre-process callback. The descriptor stays at its address
 * until removed. Null for a null object or callback, a filter above 0xFF,
 * 255 descriptors already, or when out of memory. */
qox_event_dsc *qox_obj_add_event_cb(qox_obj *obj, qox_event_cb cb, uint32_t filter, void *user_data);
/* Removes the first live descriptor with this callback (any for null). */
bool qox_obj_remove_event_cb(qox_obj *obj, qox_event_cb cb);
bool qox_obj_remove_event_cb_with_user_data(qox_obj *obj, qox_event_cb cb, void *user_data);
bool qox_obj_remove_event_dsc(qox_obj *obj, qox_event_dsc *dsc);
/* True when a live callback's filter is 0 or lies in first..last. */
bool qox_obj_has_event_cb_in_range(const qox_obj *obj, uint32_t first, uint32_t last);
uint32_t qox_obj_get_event_cb_count(const qox_obj *obj); /* live descriptors */

qox_obj *qox_event_get_target(const qox_event *event);
qox_obj *qox_event_get_current_target(const qox_event *event);
uint32_t qox_event_get_code(const qox_event *event); /* low 7 bits */
void *qox_event_get_param(const qox_event *event);
void *qox_event_get_user_data(const qox_event *event);
void qox_event_stop_bubbling(qox_event *event);
void qox_event_stop_processing(qox_event *event);
/* The key of a KEY or KEY_RELEASED event; 0 for others. */
uint32_t qox_event_get_key(const qox_event *event);

/* Runs the handler of the nearest class above class_p that has one (a
 * widget's handler calls this first). False when the object was deleted. */
bool qox_obj_event_base(const qox_obj_class *class_p, qox_event *event);

/* The next free custom code, counting up from QOX_EVENT_LAST_BUILTIN; 0 once
 * the 7-bit code space is used up. */
uint32_t qox_event_register_id(void);

/* Installs the input layer into the object core's hooks. */
void qox_event_layer_install(void);

#ifdef __cplusplus
}
#endif

#endif

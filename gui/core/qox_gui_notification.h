/* qox_gui_notification.h - watching events from outside the object tree,
 * and posting them from other threads.
 *
 * After every event send, events of interest are published as notifications
 * of type "QoxCGuiNotification" on the core library's default notification
 * centre, to subscribers of that kind (or of every kind, kind 0) for that
 * object (or for every object, obj null):
 *
 *   qox_gui_notify_sub *s = qox_gui_notify_subscribe(btn, QOX_GUI_NOTIFY_CLICKED, on_note, me);
 *   ...
 *   qox_gui_notify_unsubscribe(s);
 *
 * A worker thread reaches the GUI thread with qox_gui_notify_post: the
 * record is queued under a lock and delivered in order on the GUI thread
 * through an asynchronous call, provided its object still exists.
 */
#ifndef QOX_GUI_NOTIFICATION_H
#define QOX_GUI_NOTIFICATION_H

#include <stdbool.h>
#include <stdint.h>

#include "foundation/qoxc_object.h"
#include "gui/core/qox_obj.h"
#include "notification/qoxc_notification.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOX_GUI_NOTIFY_ALL = 0,
    QOX_GUI_NOTIFY_PRESSED = 1,
    QOX_GUI_NOTIFY_PRESS_LOST = 2,
    QOX_GUI_NOTIFY_SHORT_CLICKED = 3,
    QOX_GUI_NOTIFY_LONG_PRESSED = 4,
    QOX_GUI_NOTIFY_LONG_PRESSED_REPEAT = 5,
    QOX_GUI_NOTIFY_CLICKED = 6,
    QOX_GUI_NOTIFY_RELEASED = 7,
    QOX_GUI_NOTIFY_SCROLL_BEGIN = 8,
    QOX_GUI_NOTIFY_SCROLL_END = 9,
    QOX_GUI_NOTIFY_SCROLL = 10,
    QOX_GUI_NOTIFY_GESTURE = 11,
    QOX_GUI_NOTIFY_KEY = 12,
    QOX_GUI_NOTIFY_FOCUSED = 13,
    QOX_GUI_NOTIFY_DEFOCUSED = 14,
    QOX_GUI_NOTIFY_LEAVE = 15,
    QOX_GUI_NOTIFY_VALUE_CHANGED = 16,
    QOX_GUI_NOTIFY_INSERT = 17,
    QOX_GUI_NOTIFY_READY = 18,
    QOX_GUI_NOTIFY_CANCEL = 19,
    QOX_GUI_NOTIFY_SIZE_CHANGED = 20,
    QOX_GUI_NOTIFY_SCREEN_LOADED = 21,
    QOX_GUI_NOTIFY_SCREEN_UNLOADED = 22,
    QOX_GUI_NOTIFY_DELETE = 23,
    QOX_GUI_NOTIFY_KIND_LIMIT = 30 /* kinds are below this */
};

/* A published event. */
typedef struct QoxCGuiNotification {
    QoxCNotification header; /* type "QoxCGuiNotification" */
    uint32_t kind;           /* QOX_GUI_NOTIFY_... */
    qox_obj *obj;            /* the object or null */
    uint32_t value;          /* KEY: the key; posted: the poster's value */
    qox_point point;         /* kinds 1-7: the active device's point */
    void *param;             /* VALUE_CHANGED, INSERT: the event parameter */
} QoxCGuiNotification;

extern const QoxCObjectType QoxCGuiNotification_type;

typedef struct qox_gui_notify_sub qox_gui_notify_sub;
typedef void (*qox_gui_notify_cb)(const QoxCGuiNotification *note, void *user_data);

/* obj null: every object; kind 0: every kind. Null for a null callback, a
 * kind of 30 or more, or when out of memory. GUI thread. */
qox_gui_notify_sub *qox_gui_notify_subscribe(qox_obj *obj, uint32_t kind, qox_gui_notify_cb cb, void *user_data);
void qox_gui_notify_unsubscribe(qox_gui_notify_sub *sub);

/* Any thread. False for a kind outside 1..29 or when the record could not
 * be queued or the GUI thread not woken. */
bool qox_gui_notify_post(qox_obj *obj, uint32_t kind, uint32_t value);

/* The dispatcher's hook after every send (GUI thread). */
void qox_gui_notify_event_sent(qox_obj *obj, uint32_t code, void *param);
/* Drops every subscription and queued record (at deinit). */
void qox_gui_notify_deinit(void);

#ifdef __cplusplus
}
#endif

#endif

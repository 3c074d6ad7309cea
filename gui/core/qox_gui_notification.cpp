/* qox_gui_notification.cpp - publishing events as notifications and the
 * queue of notifications posted from other threads.
 *
 * Index
 *   1. Subscriptions
 *   2. Publishing after a send
 *   3. Posting from any thread
 */
#include "gui/core/qox_gui_notification.h"

#include <deque>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_event.h"
#include "gui/core/qox_indev_private.h"
#include "thread/qoxc_lock.h"

// Type descriptor of GUI notifications: it derives from the plain notification type, its instance
// size makes QoxCNotification_new allocate the whole QoxCGuiNotification record, and sub_filter
// compares a note's type pointer against it before casting.
extern "C" const QoxCObjectType QoxCGuiNotification_type = {
    .base = &QoxCNotification_type,
    .name = "QoxCGuiNotification",
    .constructor = nullptr,
    .destructor = nullptr,
    .reserved_op_1 = nullptr,
    .reserved_op_2 = nullptr,
    .event_handler = nullptr,
    .compare = nullptr,
    .clone = nullptr,
    .hash = nullptr,
    .describe = nullptr,
    .reserved_op_3 = nullptr,
    .instance_size = sizeof(QoxCGuiNotification),
};

/* One subscriber; lives on the GUI thread. */
struct qox_gui_notify_sub {
    // A live subscription is linked into g_subs; once cancelled, the same link chains it into
    // g_graveyard until it can be freed.
    qox_gui_notify_sub *next;           /* subscription list, or the graveyard */
    qox_obj *obj;                       /* null: every object */
    uint32_t kind;                      /* 0: every kind */
    qox_gui_notify_cb cb;               /* the subscriber */
    void *user_data;                    /* handed to cb */
    QoxCNotificationObserver *observer; /* on the default centre */
    // Set by cancel so that sub_filter and sub_callback ignore the subscriber even if the centre
    // still reaches it during the post that cancelled it.
    bool cancelled;                     /* unsubscribed; kept until no post runs */
};

/* ---- 1. Subscriptions -------------------------------------------------------------- */

namespace {

qox_gui_notify_sub *g_subs = nullptr;
qox_gui_notify_sub *g_graveyard = nullptr; /* cancelled while a post ran */
// Live subscriptions per kind; the all-kinds slot counts catch-all subscribers, so has_subscriber
// can answer without walking the list.
uint32_t g_kind_subs[QOX_GUI_NOTIFY_KIND_LIMIT] = {};
// How many publish calls are nested on the stack; while it is above zero, cancelled subscriptions
// are not freed.
int g_post_depth = 0;

// Called by the centre for each observer: a match needs the kind to equal the note's kind or be
// the all-kinds value, and the object to be null or equal the note's object.
bool sub_filter(const QoxCNotification *note, void *user)
{
    auto *sub = static_cast<const qox_gui_notify_sub *>(user);
    if (sub->cancelled || note->type != &QoxCGuiNotification_type) {
        return false;
    }
    auto *n = reinterpret_cast<const QoxCGuiNotification *>(note);
    return (sub->kind == QOX_GUI_NOTIFY_ALL || sub->kind == n->kind) && (sub->obj == nullptr || sub->obj == n->obj);
}

void sub_callback(QoxCNotification *note, void *user)
{
    auto *sub = static_cast<qox_gui_notify_sub *>(user);
    /* The centre may call an observer that was removed during this post. */
    if (!sub->cancelled) {
        sub->cb(reinterpret_cast<const QoxCGuiNotification *>(note), sub->user_data);
    }
}

// Frees the graveyard only when no post is running, because the centre may still hold a
// subscription cancelled by a callback of the current post; the outermost publish calls this again
// once its depth is back to zero.
void bury_dead()
{
    if (g_post_depth != 0) {
        return;
    }
    while (g_graveyard != nullptr) {
        qox_gui_notify_sub *next = g_graveyard->next;
        QoxCMem_free(g_graveyard);
        g_graveyard = next;
    }
}

// A pointer that is not in g_subs is ignored, so a second unsubscribe of the same record does
// nothing. The record is marked and uncounted before its observer is removed, then buried rather
// than freed.
void cancel(qox_gui_notify_sub *sub)
{
    for (qox_gui_notify_sub **p = &g_subs; *p != nullptr; p = &(*p)->next) {
        if (*p == sub) {
            *p = sub->next;
            sub->cancelled = true;
            g_kind_subs[sub->kind]--;
            QoxCNotificationCenter_removeObserver(QoxCNotificationCenter_default(), sub->observer);
            sub->next = g_graveyard;
            g_graveyard = sub;
            bury_dead();
            return;
        }
    }
}

// Lets callers skip building and posting a notification when nobody listens; out-of-range kinds
// never match.
bool has_subscriber(uint32_t kind)
{
    return kind < QOX_GUI_NOTIFY_KIND_LIMIT && (g_kind_subs[QOX_GUI_NOTIFY_ALL] > 0 || g_kind_subs[kind] > 0);
}

} // namespace

// Returns null for a null callback, an out-of-range kind, no default centre, or a failed
// allocation or observer registration. The record is linked and counted only after its observer
// exists, so a failure leaves no trace.
extern "C" qox_gui_notify_sub *qox_gui_notify_subscribe(qox_obj *obj, uint32_t kind, qox_gui_notify_cb cb,
                                                        void *user_data)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_default();
    if (cb == nullptr || kind >= QOX_GUI_NOTIFY_KIND_LIMIT || centre == nullptr) {
        return nullptr;
    }
    auto *sub = static_cast<qox_gui_notify_sub *>(QoxCMem_calloc(1, sizeof(qox_gui_notify_sub)));
    if (sub == nullptr) {
        return nullptr;
    }
    sub->obj = obj;
    sub->kind = kind;
    sub->cb = cb;
    sub->user_data = user_data;
    sub->observer = QoxCNotificationCenter_addObserver(centre, &QoxCGuiNotification_type, sub_filter, sub_callback, sub);
    if (sub->observer == nullptr) {
        QoxCMem_free(sub);
        return nullptr;
    }
    sub->next = g_subs;
    g_subs = sub;
    g_kind_subs[kind]++;
    return sub;
}

extern "C" void qox_gui_notify_unsubscribe(qox_gui_notify_sub *sub)
{
    if (sub != nullptr) {
        cancel(sub);
    }
}

/* ---- 2. Publishing after a send ---------------------------------------------------------- */

namespace {

/* Kind of an event code; 0 for codes that are not published. */
uint32_t kind_of_code(uint32_t code)
{
    switch (code) {
    case QOX_EVENT_PRESSED: return QOX_GUI_NOTIFY_PRESSED;
    case QOX_EVENT_PRESS_LOST: return QOX_GUI_NOTIFY_PRESS_LOST;
    case QOX_EVENT_SHORT_CLICKED: return QOX_GUI_NOTIFY_SHORT_CLICKED;
    case QOX_EVENT_LONG_PRESSED: return QOX_GUI_NOTIFY_LONG_PRESSED;
    case QOX_EVENT_LONG_PRESSED_REPEAT: return QOX_GUI_NOTIFY_LONG_PRESSED_REPEAT;
    case QOX_EVENT_CLICKED: return QOX_GUI_NOTIFY_CLICKED;
    case QOX_EVENT_RELEASED: return QOX_GUI_NOTIFY_RELEASED;
    case QOX_EVENT_SCROLL_BEGIN: return QOX_GUI_NOTIFY_SCROLL_BEGIN;
    case QOX_EVENT_SCROLL_END: return QOX_GUI_NOTIFY_SCROLL_END;
    case QOX_EVENT_SCROLL: return QOX_GUI_NOTIFY_SCROLL;
    case QOX_EVENT_GESTURE: return QOX_GUI_NOTIFY_GESTURE;
    case QOX_EVENT_KEY: return QOX_GUI_NOTIFY_KEY;
    case QOX_EVENT_FOCUSED: return QOX_GUI_NOTIFY_FOCUSED;
    case QOX_EVENT_DEFOCUSED: return QOX_GUI_NOTIFY_DEFOCUSED;
    case QOX_EVENT_LEAVE: return QOX_GUI_NOTIFY_LEAVE;
    case QOX_EVENT_VALUE_CHANGED: return QOX_GUI_NOTIFY_VALUE_CHANGED;
    case QOX_EVENT_INSERT: return QOX_GUI_NOTIFY_INSERT;
    case QOX_EVENT_READY: return QOX_GUI_NOTIFY_READY;
    case QOX_EVENT_CANCEL: return QOX_GUI_NOTIFY_CANCEL;
    case QOX_EVENT_SIZE_CHANGED: return QOX_GUI_NOTIFY_SIZE_CHANGED;
    case QOX_EVENT_SCREEN_LOADED: return QOX_GUI_NOTIFY_SCREEN_LOADED;
    case QOX_EVENT_SCREEN_UNLOADED: return QOX_GUI_NOTIFY_SCREEN_UNLOADED;
    case QOX_EVENT_DELETE: return QOX_GUI_NOTIFY_DELETE;
    default: return 0;
    }
}

// The depth counter brackets the post so that unsubscribing from inside a callback defers freeing;
// bury_dead afterwards frees anything cancelled during it.
void publish(qox_obj *obj, uint32_t kind, uint32_t value, const qox_point &point, void *param)
{
    if (!has_subscriber(kind)) {
        return;
    }
    auto *n = reinterpret_cast<QoxCGuiNotification *>(QoxCNotification_new(&QoxCGuiNotification_type));
    if (n == nullptr) {
        return;
    }
    n->kind = kind;
    n->obj = obj;
    n->value = value;
    n->point = point;
    n->param = param;
    g_post_depth++;
    QoxCNotificationCenter_post(QoxCNotificationCenter_default(), &n->header);
    g_post_depth--;
    bury_dead();
}

void drop_posted_for(const qox_obj *obj);

} // namespace

// Runs after each send. A KEY event's param is read as the key value; kinds numbered at or below
// RELEASED carry the input device's active point; VALUE_CHANGED and INSERT pass param through;
// every other kind publishes with a zero point and value and a null param.
extern "C" void qox_gui_notify_event_sent(qox_obj *obj, uint32_t code, void *param)
{
    uint32_t kind = kind_of_code(code);
    if (kind != 0 && has_subscriber(kind)) {
        qox_point point = {};
        uint32_t value = 0;
        void *note_param = nullptr;
        if (kind == QOX_GUI_NOTIFY_KEY && param != nullptr) {
            value = *static_cast<const uint32_t *>(param);
        } else if (kind <= QOX_GUI_NOTIFY_RELEASED) {
            qox_indev_act_point_(&point);
        } else if (kind == QOX_GUI_NOTIFY_VALUE_CHANGED || kind == QOX_GUI_NOTIFY_INSERT) {
            note_param = param;
        }
        publish(obj, kind, value, point, note_param);
    }
    // On DELETE the loop saves next before cancel, because cancel relinks the record into the
    // graveyard. Queued posts for the object are dropped so they are not delivered to a later
    // object at the same address.
    if (code == QOX_EVENT_DELETE && obj != nullptr) {
        qox_gui_notify_sub *next = nullptr;
        for (qox_gui_notify_sub *s = g_subs; s != nullptr; s = next) {
            next = s->next;
            if (s->obj == obj) {
                cancel(s);
            }
        }
        drop_posted_for(obj);
    }
}

/* ---- 3. Posting from any thread -------------------------------------------------------------- */

namespace {

/* A notification waiting for the GUI thread. */
struct Posted {
    // Unique per post and taken under the lock, so a poster can withdraw exactly its own record
    // even while drain pops others.
    uint64_t seq;   /* identifies it for taking it back */
    qox_obj *obj;   /* compared only; may be gone by delivery */
    uint32_t kind;  /* QOX_GUI_NOTIFY_... */
    uint32_t value; /* the poster's value */
};

std::deque<Posted> g_pending; /* guarded by pending_lock() */
uint64_t g_next_seq = 0;      /* guarded by pending_lock() */

QoxCLock *pending_lock()
{
    // A function-local static is initialised once even when several threads call this first.
    static QoxCLock *lock = QoxCLock_new(); /* made once, on first use */
    return lock;
}

void drop_posted_for(const qox_obj *obj)
{
    QoxCLock *lock = pending_lock();
    QoxCLock_lock(lock);
    for (auto it = g_pending.begin(); it != g_pending.end();) {
        it = it->obj == obj ? g_pending.erase(it) : it + 1;
    }
    QoxCLock_unlock(lock);
}

// Runs on the GUI thread through the host's async_call. It pops one record at a time and unlocks
// before publishing, so callbacks may post or delete objects without deadlock; the object is
// rechecked with qox_obj_is_valid since the record only compares it.
void drain(void *)
{
    QoxCLock *lock = pending_lock();
    for (;;) {
        QoxCLock_lock(lock);
        if (g_pending.empty()) {
            QoxCLock_unlock(lock);
            return;
        }
        Posted rec = g_pending.front();
        g_pending.pop_front();
        QoxCLock_unlock(lock);
        if ((rec.obj == nullptr || qox_obj_is_valid(rec.obj)) && has_subscriber(rec.kind)) {
            publish(rec.obj, rec.kind, rec.value, qox_point{}, nullptr);
        }
    }
}

} // namespace

// Returns false for kind 0 or one at or beyond the limit, for a missing lock, or when no host
// async_call accepts the drain; in that last case the record is removed again by its seq.
extern "C" bool qox_gui_notify_post(qox_obj *obj, uint32_t kind, uint32_t value)
{
    QoxCLock *lock = pending_lock();
    const qox_indev_host_ops *host = qox_indev_get_host_ops();
    if (kind < 1 || kind >= QOX_GUI_NOTIFY_KIND_LIMIT || lock == nullptr) {
        return false;
    }
    QoxCLock_lock(lock);
    uint64_t seq = g_next_seq++;
    g_pending.push_back(Posted{seq, obj, kind, value});
    QoxCLock_unlock(lock);
    if (host != nullptr && host->async_call != nullptr && host->async_call(drain, nullptr)) {
        return true;
    }
    /* Nobody will drain it: take it back out. */
    QoxCLock_lock(lock);
    for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
        if (it->seq == seq) {
            g_pending.erase(it);
            break;
        }
    }
    QoxCLock_unlock(lock);
    return false;
}

// Each cancel unlinks the current head of g_subs, so the loop ends once the list is empty;
// cancelled records are freed only if no post is running.
extern "C" void qox_gui_notify_deinit(void)
{
    while (g_subs != nullptr) {
        cancel(g_subs);
    }
    QoxCLock *lock = pending_lock();
    QoxCLock_lock(lock);
    g_pending.clear();
    QoxCLock_unlock(lock);
}

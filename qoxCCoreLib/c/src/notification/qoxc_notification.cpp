/* qoxc_notification.cpp - notifications and the notification centre.
 *
 * Index
 *   1. notifications and the root type
 *   2. centre records, creation, the default centre
 *   3. observers: add, remove, holder counts
 *   4. posting: copy under the lock, call without it
 */
#include "notification/qoxc_notification.h"

#include "foundation/qoxc_mem.h"
#include "thread/qoxc_lock.h"
#include "thread/qoxc_thread.h"

/* ---- 1. notifications ------------------------------------------------------- */

extern "C" const QoxCObjectType QoxCNotification_type = {
    .base = nullptr,
    .name = "QoxCNotification",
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
    .instance_size = sizeof(QoxCNotification),
};

static size_t notificationSize(const QoxCObjectType *type)
{
    for (const QoxCObjectType *t = type; t != nullptr; t = t->base) {
        if (t->instance_size != 0)
            return t->instance_size < sizeof(QoxCNotification) ? sizeof(QoxCNotification) : t->instance_size;
    }
    return sizeof(QoxCNotification);
}

static void destroyNotification(void *object) { QoxCMem_free(object); }

QoxCNotification *QoxCNotification_new(const QoxCObjectType *type)
{
    if (type == nullptr)
        return nullptr;
    auto *notification = static_cast<QoxCNotification *>(QoxCMem_calloc(1, notificationSize(type)));
    if (notification == nullptr)
        return nullptr;
    QoxCRefCounted_init(notification, destroyNotification);
    notification->type = type;
    return notification;
}

QoxCNotification *QoxCNotification_retain(QoxCNotification *notification)
{
    return static_cast<QoxCNotification *>(QoxCRefCounted_retain(notification));
}

void QoxCNotification_release(QoxCNotification *notification) { QoxCRefCounted_release(notification); }

int32_t QoxCNotification_count(const QoxCNotification *notification) { return QoxCRefCounted_count(notification); }

const char *QoxCNotification_typeName(const QoxCNotification *notification)
{
    if (notification == nullptr || notification->type == nullptr || notification->type->name == nullptr)
        return "";
    return notification->type->name;
}

/* ---- 2. centre records ------------------------------------------------------ */

/* One registration. Freed when neither the centre nor any post holds it. */
struct QoxCNotificationObserver {
    const QoxCObjectType *type;        /* observed type and its derived types; null = all */
    QoxCNotificationFilter filter;     /* may be null */
    QoxCNotificationCallback callback; /* required */
    void *user;                        /* passed to filter and callback */
    int holders;                       /* the centre + posts holding a copy; under the lock */
    bool removed;                      /* taken out of the centre; under the lock */
};

/* The centre: registered observers in no particular order. */
struct QoxCNotificationCenter {
    QoxCNotificationObserver **observers; /* array of `capacity` slots */
    uint32_t count;                       /* observers registered */
    uint32_t capacity;                    /* slots allocated */
    QoxCLock *lock;                       /* guards the array and every holder count */
};

QoxCNotificationCenter *QoxCNotificationCenter_new(void)
{
    auto *centre = static_cast<QoxCNotificationCenter *>(QoxCMem_calloc(1, sizeof(QoxCNotificationCenter)));
    if (centre == nullptr)
        return nullptr;
    centre->lock = QoxCLock_new();
    if (centre->lock == nullptr) {
        QoxCMem_free(centre);
        return nullptr;
    }
    return centre;
}

void QoxCNotificationCenter_free(QoxCNotificationCenter *centre)
{
    if (centre == nullptr)
        return;
    for (uint32_t i = 0; i < centre->count; ++i)
        QoxCMem_free(centre->observers[i]);
    QoxCMem_free(centre->observers);
    QoxCLock_free(centre->lock);
    QoxCMem_free(centre);
}

static QoxCNotificationCenter *gDefaultCentre = nullptr;

static void makeDefaultCentre(void) { gDefaultCentre = QoxCNotificationCenter_new(); }

QoxCNotificationCenter *QoxCNotificationCenter_default(void)
{
    static QoxCOnce once = QOXC_ONCE_INIT;
    if (QoxCOnce_run(&once, makeDefaultCentre) != QOXC_STATUS_OK)
        return nullptr;
    return gDefaultCentre; /* lives until the process ends */
}

/* ---- 3. observers ------------------------------------------------------------ */

QoxCNotificationObserver *QoxCNotificationCenter_addObserver(QoxCNotificationCenter *centre,
                                                             const QoxCObjectType *type,
                                                             QoxCNotificationFilter filter,
                                                             QoxCNotificationCallback callback, void *user)
{
    if (centre == nullptr || callback == nullptr)
        return nullptr;
    auto *observer = static_cast<QoxCNotificationObserver *>(QoxCMem_alloc(sizeof(QoxCNotificationObserver)));
    if (observer == nullptr)
        return nullptr;
    *observer = QoxCNotificationObserver{type, filter, callback, user, 1, false};

    QoxCLock_lock(centre->lock);
    bool added = true;
    if (centre->count == centre->capacity) {
        const uint32_t capacity = centre->capacity == 0 ? 4 : centre->count * 2;
        void *grown = QoxCMem_realloc(centre->observers, capacity * sizeof(QoxCNotificationObserver *));
        if (grown != nullptr) {
            centre->observers = static_cast<QoxCNotificationObserver **>(grown);
            centre->capacity = capacity;
        } else {
            added = false;
        }
    }
    if (added)
        centre->observers[centre->count++] = observer;
    QoxCLock_unlock(centre->lock);

    if (!added) {
        QoxCMem_free(observer);
        return nullptr;
    }
    return observer;
}

QoxCNotificationObserver *QoxCNotificationCenter_addObserverSimple(QoxCNotificationCenter *centre,
                                                                   const QoxCObjectType *type,
                                                                   QoxCNotificationCallback callback,
                                                                   void *user)
{
    return QoxCNotificationCenter_addObserver(centre, type, nullptr, callback, user);
}

/* Under the lock: drops one holder; true when the observer is to be freed. */
static bool dropHolder(QoxCNotificationObserver *observer)
{
    observer->holders--;
    return observer->holders == 0;
}

void QoxCNotificationCenter_removeObserver(QoxCNotificationCenter *centre, QoxCNotificationObserver *observer)
{
    if (centre == nullptr || observer == nullptr)
        return;
    bool release = false;
    QoxCLock_lock(centre->lock);
    for (uint32_t i = 0; i < centre->count; ++i) {
        if (centre->observers[i] != observer)
            continue;
        centre->observers[i] = centre->observers[centre->count - 1];
        centre->count--;
        observer->removed = true;
        /* Only the centre's own hold is dropped, and only when it had one:
         * removing twice must not take away a post's hold. */
        release = dropHolder(observer);
        break;
    }
    QoxCLock_unlock(centre->lock);
    if (release)
        QoxCMem_free(observer);
}

/* ---- 4. posting -------------------------------------------------------------- */

static bool observerMatches(const QoxCNotificationObserver *observer, const QoxCNotification *notification)
{
    if (observer->type != nullptr) {
        const QoxCObjectType *t = notification->type;
        while (t != nullptr && t != observer->type)
            t = t->base;
        if (t == nullptr)
            return false;
    }
    return observer->filter == nullptr || observer->filter(notification, observer->user);
}

void QoxCNotificationCenter_post(QoxCNotificationCenter *centre, QoxCNotification *notification)
{
    if (notification == nullptr)
        return;
    if (centre == nullptr) {
        QoxCNotification_release(notification);
        return;
    }

    /* A private copy, each entry held, so that callbacks may change the
     * registrations while we walk it. */
    QoxCLock_lock(centre->lock);
    const uint32_t count = centre->count;
    auto **copy = static_cast<QoxCNotificationObserver **>(
        count != 0 ? QoxCMem_alloc(count * sizeof(QoxCNotificationObserver *)) : nullptr);
    if (copy != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            copy[i] = centre->observers[i];
            copy[i]->holders++;
        }
    }
    QoxCLock_unlock(centre->lock);

    if (copy != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            QoxCNotificationObserver *observer = copy[i];
            /* An observer removed since the copy was made is skipped: once
             * removal has returned, its owner may have freed its user data. */
            QoxCLock_lock(centre->lock);
            const bool live = !observer->removed;
            QoxCLock_unlock(centre->lock);
            if (live && observerMatches(observer, notification)) {
                QoxCNotification_retain(notification);
                observer->callback(notification, observer->user);
                QoxCNotification_release(notification);
            }
            QoxCLock_lock(centre->lock);
            const bool release = dropHolder(observer);
            QoxCLock_unlock(centre->lock);
            if (release)
                QoxCMem_free(observer); /* it was removed during the post */
        }
        QoxCMem_free(copy);
    }
    QoxCNotification_release(notification);
}

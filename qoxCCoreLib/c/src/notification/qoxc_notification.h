/* qoxc_notification.h - notifications and the notification centre.
 *
 * A notification is a small reference-counted record of a notification
 * type. Observers register with a centre for one type (which includes the
 * types derived from it) or for every notification, optionally with a
 * filter; posting calls every matching observer on the posting thread.
 *
 * Types are constant object-model type records (QoxCObjectType), of which
 * only `base`, `name` and `instance_size` are used. The root type is
 * QoxCNotification_type ("QoxCNotification"); a derived type names it (or
 * another notification type) as its base and starts its instance with a
 * QoxCNotification:
 *
 *   typedef struct { QoxCNotification header; int code; } MyNote;
 *   static const QoxCObjectType MyNoteType = {
 *       .base = &QoxCNotification_type, .name = "MyNote",
 *       .instance_size = sizeof(MyNote),
 *   };
 *
 *   QoxCNotificationCenter *centre = QoxCNotificationCenter_default();
 *   QoxCNotificationObserver *obs =
 *       QoxCNotificationCenter_addObserverSimple(centre, &MyNoteType, onNote, me);
 *   MyNote *note = (MyNote *)QoxCNotification_new(&MyNoteType);   // count 1
 *   note->code = 7;
 *   QoxCNotificationCenter_post(centre, &note->header);          // takes the reference
 *   QoxCNotificationCenter_removeObserver(centre, obs);
 *
 * Threads: any thread may add, remove and post. The centre's lock is never
 * held while a filter or callback runs, so callbacks may add and remove
 * observers (themselves too) and post. An observer removed while a post is
 * under way is not called by that post once the removal has returned (a
 * removal on another thread may still meet a call already started), and is
 * freed when the last post is done with it. A centre must not be freed
 * while a post on it is under way.
 */
#ifndef QOXC_NOTIFICATION_H
#define QOXC_NOTIFICATION_H

#include <stdbool.h>
#include <stdint.h>

#include "foundation/qoxc_object.h"
#include "foundation/qoxc_refcounted.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Header at the start of every notification; the type's fields follow. */
typedef struct QoxCNotification {
    QoxCRefCounted ref;         /* count; destroy frees the record */
    const QoxCObjectType *type; /* the notification's type */
} QoxCNotification;

/* The root notification type, "QoxCNotification": header and type only. */
extern const QoxCObjectType QoxCNotification_type;

/* Allocates the type's instance size (the first non-zero one along its base
 * chain, at least the header), zero-filled, count 1. Null for a null type
 * or when out of memory. */
QoxCNotification *QoxCNotification_new(const QoxCObjectType *type);
QoxCNotification *QoxCNotification_retain(QoxCNotification *notification); /* null stays null */
void QoxCNotification_release(QoxCNotification *notification);             /* null is ignored */
int32_t QoxCNotification_count(const QoxCNotification *notification);     /* 0 for null */
const char *QoxCNotification_typeName(const QoxCNotification *notification); /* "" for null */

typedef struct QoxCNotificationCenter QoxCNotificationCenter;
typedef struct QoxCNotificationObserver QoxCNotificationObserver;

/* Answers whether the observer wants this notification. */
typedef bool (*QoxCNotificationFilter)(const QoxCNotification *notification, void *user);
/* Receives a matching notification; it holds a reference during the call. */
typedef void (*QoxCNotificationCallback)(QoxCNotification *notification, void *user);

QoxCNotificationCenter *QoxCNotificationCenter_new(void); /* null when out of memory */
/* Frees the centre and every observer still registered. Null is ignored. */
void QoxCNotificationCenter_free(QoxCNotificationCenter *centre);
/* The process-wide centre, made on first use; null when that failed. */
QoxCNotificationCenter *QoxCNotificationCenter_default(void);

/* `type` null observes every notification; `filter` may be null. Null for
 * a null centre or callback, or when out of memory. */
QoxCNotificationObserver *QoxCNotificationCenter_addObserver(QoxCNotificationCenter *centre,
                                                             const QoxCObjectType *type,
                                                             QoxCNotificationFilter filter,
                                                             QoxCNotificationCallback callback, void *user);
QoxCNotificationObserver *QoxCNotificationCenter_addObserverSimple(QoxCNotificationCenter *centre,
                                                                   const QoxCObjectType *type,
                                                                   QoxCNotificationCallback callback,
                                                                   void *user);
/* Unregisters the observer; the last observer takes its place (order is not
 * kept). An observer that is not registered with the centre is left alone. */
void QoxCNotificationCenter_removeObserver(QoxCNotificationCenter *centre, QoxCNotificationObserver *observer);

/* Calls every matching observer, then releases the caller's reference to
 * the notification (also with a null centre, which calls nobody). */
void QoxCNotificationCenter_post(QoxCNotificationCenter *centre, QoxCNotification *notification);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_queue.h - QoxCSyncBufferQueue, a thread-safe queue of pointers.
 *
 * Two kinds:
 *   - unbounded (QoxCSyncBufferQueue_new): a linked list; pushes never wait
 *     and pushFront puts an item at the head;
 *   - bounded (QoxCSyncBufferQueue_newBounded): a ring of `capacity` slots
 *     with an overflow policy: QOXC_QUEUE_POLICY_WAIT makes a push wait for
 *     room, QOXC_QUEUE_POLICY_DROP_OLDEST hands the oldest item to the
 *     release callback and stores the new one.
 *
 * Items are opaque, non-null pointers; ownership travels with them: a
 * successful push gives the item to the queue, a successful pop to the
 * caller, and the release callback receives whatever the queue discards
 * (dropped by the overflow policy, or still held when the queue is freed).
 *
 * Waiting: a pop on an empty queue (and a push on a full ring with the wait
 * policy) waits up to the given milliseconds; 0 means "do not wait" and
 * QOXC_WAIT_FOREVER (0xFFFFFFFF) waits about 49.7 days. A pushed item goes
 * straight to the oldest waiting consumer, so waiting consumers are served
 * in arrival order, before any later pop, and the item never shows up in
 * the queue's size. Close wakes every waiter.
 *
 * Statuses: 0 success; 1 timed out or would block; 2 out of memory; 8 a
 * missing queue, item or result pointer; 22 pushFront on a bounded queue;
 * 23 the queue is closed (every operation after close, and every waiter
 * that was not served before it).
 *
 *   QoxCSyncBufferQueue *q = QoxCSyncBufferQueue_new();
 *   QoxCSyncBufferQueue_push(q, job);                 // producer
 *   void *job;
 *   if (QoxCSyncBufferQueue_popTimeout(q, 100, &job) == QOXC_STATUS_OK) ...
 *   QoxCSyncBufferQueue_free(&q);                      // closes, waits, releases
 *
 * Free must not race with a new operation on the same queue (the caller
 * guarantees no operation starts once free has begun); operations already
 * in progress are woken and waited for.
 */
#ifndef QOXC_QUEUE_H
#define QOXC_QUEUE_H

#include <stdint.h>

#include "foundation/qoxc_status.h"
#include "thread/qoxc_lock.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_QUEUE_UNBOUNDED = 0, /* linked list */
    QOXC_QUEUE_BOUNDED = 1    /* ring */
};

enum {
    QOXC_QUEUE_POLICY_WAIT = 0,       /* a full ring makes pushes wait */
    QOXC_QUEUE_POLICY_DROP_OLDEST = 1 /* a full ring drops its oldest item */
};

typedef struct QoxCSyncBufferQueue QoxCSyncBufferQueue;

/* Told about every item the queue drops or still holds when freed. An item
 * dropped by a push runs it under the queue's lock: it must not call back
 * into the same queue. */
typedef void (*QoxCSyncBufferQueueRelease)(void *item, void *user);

QoxCSyncBufferQueue *QoxCSyncBufferQueue_new(void);
/* Null when capacity is 0, the policy is unknown, policy 1 comes without a
 * release callback, or memory runs out. */
QoxCSyncBufferQueue *QoxCSyncBufferQueue_newBounded(uint32_t capacity, uint32_t policy,
                                                    QoxCSyncBufferQueueRelease release, void *user);

QoxCStatus QoxCSyncBufferQueue_pushTimeout(QoxCSyncBufferQueue *queue, void *item, uint32_t milliseconds);
/* Unbounded queues only; never waits (the time-out has no effect). */
QoxCStatus QoxCSyncBufferQueue_pushFrontTimeout(QoxCSyncBufferQueue *queue, void *item, uint32_t milliseconds);
QoxCStatus QoxCSyncBufferQueue_popTimeout(QoxCSyncBufferQueue *queue, uint32_t milliseconds, void **out_item);

QoxCStatus QoxCSyncBufferQueue_push(QoxCSyncBufferQueue *queue, void *item);         /* waits forever */
QoxCStatus QoxCSyncBufferQueue_tryPush(QoxCSyncBufferQueue *queue, void *item);      /* never waits */
QoxCStatus QoxCSyncBufferQueue_pushFront(QoxCSyncBufferQueue *queue, void *item);
QoxCStatus QoxCSyncBufferQueue_tryPushFront(QoxCSyncBufferQueue *queue, void *item);
QoxCStatus QoxCSyncBufferQueue_pop(QoxCSyncBufferQueue *queue, void **out_item);     /* waits forever */
QoxCStatus QoxCSyncBufferQueue_tryPop(QoxCSyncBufferQueue *queue, void **out_item);  /* never waits */

uint32_t QoxCSyncBufferQueue_size(QoxCSyncBufferQueue *queue);  /* items held; 0 for null */
int QoxCSyncBufferQueue_isEmpty(QoxCSyncBufferQueue *queue);    /* 1 for null */
/* Refuses every further operation with 23 and wakes every waiter, who also
 * gets 23. Items already held stay in the queue; free releases them. */
QoxCStatus QoxCSyncBufferQueue_close(QoxCSyncBufferQueue *queue);
/* Closes, waits until no operation is in progress, hands the remaining
 * items (oldest first) to the release callback, frees the queue and sets
 * *queue to null. Null or *queue null: nothing. */
void QoxCSyncBufferQueue_free(QoxCSyncBufferQueue **queue);

#ifdef __cplusplus
}
#endif

#endif

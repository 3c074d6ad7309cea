/* qoxc_lock.h - locks and auto-reset events.
 *
 * QoxCLock is a plain mutual-exclusion lock (not recursive). On Windows it
 * is a critical section that spins 4000 times before it sleeps, which suits
 * the short sections the library guards; on POSIX it is a pthread mutex.
 *
 * QoxCEvent is an auto-reset event that starts non-signalled: a signal wakes
 * one waiter, or, when nobody waits, stays set until the next wait consumes
 * it. A signal is therefore never lost, even when it comes before the wait.
 *
 *   QoxCLock *lock = QoxCLock_new();
 *   QoxCLock_lock(lock); ... QoxCLock_unlock(lock);
 *   QoxCLock_free(lock);
 *
 *   QoxCEvent *ev = QoxCEvent_new();
 *   if (QoxCEvent_wait(ev, 50)) ...          // signalled within 50 ms
 *   QoxCEvent_free(ev);
 *
 * A wait of QOXC_WAIT_FOREVER (0xFFFFFFFF ms) has no limit. Both records are
 * opaque; behind each sits a constant operation table (lock: lock, unlock,
 * destroy; event: signal, wait, destroy) filled per platform.
 */
#ifndef QOXC_LOCK_H
#define QOXC_LOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOXC_WAIT_FOREVER 0xFFFFFFFFu

typedef struct QoxCLock QoxCLock;
typedef struct QoxCEvent QoxCEvent;

QoxCLock *QoxCLock_new(void);          /* null when out of memory or refused */
void QoxCLock_lock(QoxCLock *lock);    /* null is ignored */
void QoxCLock_unlock(QoxCLock *lock);  /* null is ignored */
void QoxCLock_free(QoxCLock *lock);    /* the lock must not be held; null is ignored */

QoxCEvent *QoxCEvent_new(void);        /* auto-reset, non-signalled; null on failure */
void QoxCEvent_signal(QoxCEvent *event);
/* 1 when the event was signalled within `milliseconds` (consuming the
 * signal), 0 on time-out or for a null event. */
int QoxCEvent_wait(QoxCEvent *event, uint32_t milliseconds);
void QoxCEvent_free(QoxCEvent *event);

#ifdef __cplusplus
}
#endif

#endif

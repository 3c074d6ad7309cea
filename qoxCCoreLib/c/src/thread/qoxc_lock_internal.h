/* qoxc_lock_internal.h - the lock and event records, for this module only.
 *
 * The queue keeps a waiter's event inside the waiter record on the waiting
 * thread's stack instead of allocating one for every wait; for that it needs
 * the record's size and an in-place set-up. Nothing outside thread/ includes
 * this header.
 */
#ifndef QOXC_LOCK_INTERNAL_H
#define QOXC_LOCK_INTERNAL_H

#include "thread/qoxc_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

/* ---- operation tables ----------------------------------------------------- */

/* Slot order: lock, unlock, destroy. */
struct QoxCLockOps {
    void (*lock)(QoxCLock *lock);
    void (*unlock)(QoxCLock *lock);
    void (*destroy)(QoxCLock *lock);
};

/* Slot order: signal, wait, destroy. */
struct QoxCEventOps {
    void (*signal)(QoxCEvent *event);
    int (*wait)(QoxCEvent *event, uint32_t milliseconds);
    void (*destroy)(QoxCEvent *event);
};

/* A lock: its table and the platform's mutual-exclusion object. */
struct QoxCLock {
    const QoxCLockOps *ops; /* platform table */
#ifdef _WIN32
    CRITICAL_SECTION section; /* spins 4000 times before sleeping */
#else
    pthread_mutex_t mutex; /* default (non-recursive) mutex */
#endif
};

/* An auto-reset event: its table and the platform's waitable state. */
struct QoxCEvent {
    const QoxCEventOps *ops; /* platform table */
#ifdef _WIN32
    HANDLE handle; /* auto-reset kernel event */
#else
    pthread_mutex_t mutex; /* guards `signalled` */
    pthread_cond_t cond;   /* waits measured on CLOCK_MONOTONIC */
    bool signalled;        /* set by signal, consumed by one wait */
#endif
};

/* Sets up an event in caller-provided storage (auto-reset, non-signalled);
 * false when the system refused. Undo with QoxCEvent_destroyInPlace. */
bool QoxCEvent_initInPlace(QoxCEvent *event);
void QoxCEvent_destroyInPlace(QoxCEvent *event);

#endif

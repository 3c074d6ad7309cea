/* qoxc_lock.cpp - QoxCLock and QoxCEvent on Win32 and POSIX.
 *
 * Each record starts with its constant operation table; the public functions
 * are the single dispatching wrappers that check the record and the slot. */
#include "thread/qoxc_lock.h"
#include "thread/qoxc_lock_internal.h"

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

#ifndef _WIN32
#include <errno.h>
#include <time.h>
#endif

/* ---- Win32 ------------------------------------------------------------------ */
#ifdef _WIN32

static void win_lock(QoxCLock *lock) { EnterCriticalSection(&lock->section); }
static void win_unlock(QoxCLock *lock) { LeaveCriticalSection(&lock->section); }
static void win_lockDestroy(QoxCLock *lock) { DeleteCriticalSection(&lock->section); }

// The wrappers dispatch through this table. QoxCLock_new points a record at it only after
// platformLockInit succeeds.
static const QoxCLockOps kLockOps = {
    .lock = win_lock,
    .unlock = win_unlock,
    .destroy = win_lockDestroy,
};

static bool platformLockInit(QoxCLock *lock)
{
    // The section spins up to 4000 times before it sleeps in the kernel. A zero result means
    // failure, and QoxCLock_new then frees the record.
    return InitializeCriticalSectionAndSpinCount(&lock->section, 4000) != 0;
}

static void win_signal(QoxCEvent *event) { SetEvent(event->handle); }

static int win_wait(QoxCEvent *event, uint32_t milliseconds)
{
    /* QOXC_WAIT_FOREVER equals INFINITE. */
    return WaitForSingleObject(event->handle, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

static void win_eventDestroy(QoxCEvent *event) { CloseHandle(event->handle); }

static const QoxCEventOps kEventOps = {
    .signal = win_signal,
    .wait = win_wait,
    .destroy = win_eventDestroy,
};

static bool platformEventInit(QoxCEvent *event)
{
    // The event is auto-reset (FALSE) and starts unsignalled (FALSE). A successful wait consumes
    // the signal and releases one waiter, as posix_wait does by clearing its flag.
    event->handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event->handle != nullptr;
}

/* ---- POSIX ------------------------------------------------------------------ */
#else

static void posix_lock(QoxCLock *lock) { pthread_mutex_lock(&lock->mutex); }
static void posix_unlock(QoxCLock *lock) { pthread_mutex_unlock(&lock->mutex); }
static void posix_lockDestroy(QoxCLock *lock) { pthread_mutex_destroy(&lock->mutex); }

static const QoxCLockOps kLockOps = {
    .lock = posix_lock,
    .unlock = posix_unlock,
    .destroy = posix_lockDestroy,
};

static bool platformLockInit(QoxCLock *lock)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
#if defined(__GLIBC__)
    /* glibc's adaptive mutex spins briefly before it sleeps, the nearest
     * thing to the critical section's spin count; elsewhere a plain mutex. */
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
    // The attributes are only a template for the init call, so destroying them here leaves the
    // initialised mutex untouched whether or not init succeeded.
    const bool ok = pthread_mutex_init(&lock->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

static void posix_signal(QoxCEvent *event)
{
    // The flag is set under the mutex, so a waiter cannot miss it between its check and
    // pthread_cond_wait. A signal with nobody waiting stays pending until the next wait.
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

static int posix_wait(QoxCEvent *event, uint32_t milliseconds)
{
    pthread_mutex_lock(&event->mutex);
    // The loop rechecks the flag, so a spurious wakeup just waits again.
    if (milliseconds == QOXC_WAIT_FOREVER) {
        while (!event->signalled)
            pthread_cond_wait(&event->cond, &event->mutex);
    } else if (!event->signalled && milliseconds > 0) {
        /* An absolute deadline on the monotonic clock, so that setting the
         * wall clock neither shortens nor stretches the wait. */
        struct timespec deadline;
        // For example, 2500 ms adds 2 s and 500000000 ns. If tv_nsec was 700000000 it becomes
        // 1200000000, which carries into one extra second and leaves 200000000. One carry always
        // suffices because both parts were below 10^9.
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        while (!event->signalled) {
            // After a timeout the result still comes from the flag, so a signal that lands right
            // at the deadline counts as success.
            if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    // With milliseconds 0 nothing waits: the call returns 1 only for a signal already pending, and
    // consumes it.
    const int result = event->signalled ? 1 : 0;
    event->signalled = false; /* auto-reset: this wait consumed the signal */
    pthread_mutex_unlock(&event->mutex);
    return result;
}

static void posix_eventDestroy(QoxCEvent *event)
{
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
}

static const QoxCEventOps kEventOps = {
    .signal = posix_signal,
    .wait = posix_wait,
    .destroy = posix_eventDestroy,
};

static bool platformEventInit(QoxCEvent *event)
{
    event->signalled = false;
    if (pthread_mutex_init(&event->mutex, nullptr) != 0)
        return false;
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    if (ok) {
        // The condition must time against CLOCK_MONOTONIC, because posix_wait builds its deadline
        // on that clock. On any failure the mutex is destroyed, so a failed init leaves nothing to
        // release.
        ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
             pthread_cond_init(&event->cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!ok)
        pthread_mutex_destroy(&event->mutex);
    return ok;
}

#endif

/* ---- dispatching wrappers ------------------------------------------------- */

QoxCLock *QoxCLock_new(void)
{
    // The record is zeroed, and ops is set only after the platform init succeeds. QoxCLock_new
    // therefore returns a record that is either fully usable or null.
    auto *lock = static_cast<QoxCLock *>(QoxCMem_calloc(1, sizeof(QoxCLock)));
    if (lock == nullptr)
        return nullptr;
    if (!platformLockInit(lock)) {
        QoxCMem_free(lock);
        return nullptr;
    }
    lock->ops = &kLockOps;
    return lock;
}

void QoxCLock_lock(QoxCLock *lock)
{
    // The check runs before dispatch and covers both a null record and an empty operation slot.
    QOXC_CHECK_ARG_RET(lock != nullptr && lock->ops->lock != nullptr, );
    lock->ops->lock(lock);
}

void QoxCLock_unlock(QoxCLock *lock)
{
    QOXC_CHECK_ARG_RET(lock != nullptr && lock->ops->unlock != nullptr, );
    lock->ops->unlock(lock);
}

void QoxCLock_free(QoxCLock *lock)
{
    if (lock == nullptr)
        return;
    // Platform teardown must come before the memory is released.
    if (lock->ops->destroy != nullptr)
        lock->ops->destroy(lock);
    QoxCMem_free(lock);
}

// The caller owns the memory here, for example an event embedded in another record. On failure ops
// stays untouched, so QoxCEvent_destroyInPlace may only follow a true return.
bool QoxCEvent_initInPlace(QoxCEvent *event)
{
    if (!platformEventInit(event))
        return false;
    event->ops = &kEventOps;
    return true;
}

// This releases the platform objects but not the memory; it reads ops, so the event must have been
// initialised.
void QoxCEvent_destroyInPlace(QoxCEvent *event)
{
    if (event->ops->destroy != nullptr)
        event->ops->destroy(event);
}

QoxCEvent *QoxCEvent_new(void)
{
    auto *event = static_cast<QoxCEvent *>(QoxCMem_calloc(1, sizeof(QoxCEvent)));
    if (event == nullptr)
        return nullptr;
    if (!QoxCEvent_initInPlace(event)) {
        QoxCMem_free(event);
        return nullptr;
    }
    return event;
}

void QoxCEvent_signal(QoxCEvent *event)
{
    QOXC_CHECK_ARG_RET(event != nullptr && event->ops->signal != nullptr, );
    event->ops->signal(event);
}

int QoxCEvent_wait(QoxCEvent *event, uint32_t milliseconds)
{
    QOXC_CHECK_ARG_RET(event != nullptr && event->ops->wait != nullptr, 0);
    return event->ops->wait(event, milliseconds);
}

void QoxCEvent_free(QoxCEvent *event)
{
    if (event == nullptr)
        return;
    // QoxCEvent_free pairs with QoxCEvent_new only. An in-place event needs
    // QoxCEvent_destroyInPlace alone, since its memory is not this module's to free.
    QoxCEvent_destroyInPlace(event);
    QoxCMem_free(event);
}

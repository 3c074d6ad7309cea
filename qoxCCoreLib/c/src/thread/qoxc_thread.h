/* qoxc_thread.h - threads with a small priority scale, sleeping, and
 * once-only initialisation.
 *
 * Priorities run from 0 to 4 (QOXC_THREAD_PRIORITY_LOWEST ... _HIGHEST);
 * 2 is normal and any value outside 0..4 means normal. On Windows they are
 * the thread priorities -2..+2. On Linux they are nice values of the thread
 * relative to the process's nice value at first use (+10, +5, 0, -5, -10,
 * kept within -20..19); raising a thread above the process needs the right
 * to lower nice values (CAP_SYS_NICE or RLIMIT_NICE), and without it the
 * change is refused. Elsewhere on POSIX only normal is available.
 *
 * A thread starts only once its priority is set. When that fails at start
 * the thread still runs, at normal priority, and records 2.
 *
 *   static void work(void *arg) { ... }
 *   QoxCThread *t = QoxCThread_createDefault(work, arg);
 *   ...
 *   QoxCThread_join(t);              // waits, then frees t
 *
 * Once-only initialisation: every caller of QoxCOnce_run on the same record
 * returns after the function has run, and the function runs exactly once.
 *
 *   static QoxCOnce once = QOXC_ONCE_INIT;
 *   QoxCOnce_run(&once, initTables);
 */
#ifndef QOXC_THREAD_H
#define QOXC_THREAD_H

#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_THREAD_PRIORITY_LOWEST = 0,
    QOXC_THREAD_PRIORITY_BELOW_NORMAL = 1,
    QOXC_THREAD_PRIORITY_NORMAL = 2,
    QOXC_THREAD_PRIORITY_ABOVE_NORMAL = 3,
    QOXC_THREAD_PRIORITY_HIGHEST = 4
};

typedef struct QoxCThread QoxCThread;
typedef void (*QoxCThreadFunction)(void *argument);

/* Null when the thread cannot be made. stackSize 0 is the system default;
 * on POSIX a smaller size than the system minimum is raised to it. */
QoxCThread *QoxCThread_create(QoxCThreadFunction function, void *argument, int priority,
                              size_t stackSize);
QoxCThread *QoxCThread_createWithPriority(QoxCThreadFunction function, void *argument, int priority);
QoxCThread *QoxCThread_createDefault(QoxCThreadFunction function, void *argument);

/* Waits without limit for the thread to end and frees the thread object. */
QoxCStatus QoxCThread_join(QoxCThread *thread);
int QoxCThread_getPriority(const QoxCThread *thread);         /* -1 for null */
/* 0 when applied (and recorded), -1 when refused or the thread has ended. */
int QoxCThread_setPriority(QoxCThread *thread, int priority);
size_t QoxCThread_getStackSize(const QoxCThread *thread);     /* as asked; 0 for null */
void QoxCThread_sleep(uint32_t milliseconds);

/* Fault seam: the platform call that applies a priority (0..4) to a thread
 * that exists. Answers 0 when applied. Tests install one that refuses;
 * null restores the platform's own. Returns the previous seam. */
typedef int (*QoxCThreadApplyPriority)(QoxCThread *thread, int priority);
QoxCThreadApplyPriority QoxCThread_setApplyPrioritySeam(QoxCThreadApplyPriority seam);

/* Once record: initialise with QOXC_ONCE_INIT, never copy. */
typedef struct QoxCOnce {
#ifdef _WIN32
    void *state; /* an INIT_ONCE */
#else
    pthread_once_t state; /* pthread_once control */
#endif
} QoxCOnce;

#ifdef _WIN32
#define QOXC_ONCE_INIT {0}
#else
#define QOXC_ONCE_INIT {PTHREAD_ONCE_INIT}
#endif

typedef void (*QoxCOnceFunction)(void);
/* 0 once the function has run; 8 for a null record or function; 11 when
 * the system refused. */
QoxCStatus QoxCOnce_run(QoxCOnce *once, QoxCOnceFunction function);

#ifdef __cplusplus
}
#endif

#endif

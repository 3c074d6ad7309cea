/* qoxc_thread.cpp - QoxCThread, sleeping and QoxCOnce on Win32 and POSIX.
 *
 * Index
 *   1. records and the operation table
 *   2. Win32: suspended start, priority, resume
 *   3. POSIX: start gate, nice values on Linux
 *   4. public wrappers
 *   5. once
 */
#include "thread/qoxc_thread.h"

#include <atomic>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#endif
#endif

/* ---- 1. records and the operation table ----------------------------------- */

/* Slot order: join, get priority, set priority, get stack size. */
struct QoxCThreadOps {
    QoxCStatus (*join)(QoxCThread *thread);
    int (*getPriority)(const QoxCThread *thread);
    int (*setPriority)(QoxCThread *thread, int priority);
    size_t (*getStackSize)(const QoxCThread *thread);
};

/* A running (or finished, not yet joined) thread. */
struct QoxCThread {
    const QoxCThreadOps *ops; /* platform table */
    int priority;             /* recorded priority 0..4 */
    size_t stackSize;         /* as asked; 0 = system default */
#ifdef _WIN32
    HANDLE handle; /* thread handle, closed by join */
#else
    pthread_t handle;          /* joined by join */
    pthread_mutex_t gateLock;  /* guards the fields below */
    pthread_cond_t gateCond;   /* start gate and "tid known" */
    long tid;                  /* kernel thread id, 0 until the thread runs */
    bool gateOpen;             /* set when setup is done; the body may go on */
    bool running;              /* false once the function has returned */
#endif
};

/* What the new thread needs to start; freed by the thread's body. */
struct QoxCThreadStart {
    QoxCThreadFunction function; /* the thread's work */
    void *argument;              /* passed to function */
    QoxCThread *thread;          /* the thread's own record */
};

static int normalizedPriority(int priority)
{
    return priority >= QOXC_THREAD_PRIORITY_LOWEST && priority <= QOXC_THREAD_PRIORITY_HIGHEST
               ? priority
               : QOXC_THREAD_PRIORITY_NORMAL;
}

static int platformApplyPriority(QoxCThread *thread, int priority);
static std::atomic<QoxCThreadApplyPriority> gApplyPriority{platformApplyPriority};

QoxCThreadApplyPriority QoxCThread_setApplyPrioritySeam(QoxCThreadApplyPriority seam)
{
    return gApplyPriority.exchange(seam != nullptr ? seam : platformApplyPriority);
}

static int commonGetPriority(const QoxCThread *thread) { return thread->priority; }
static size_t commonGetStackSize(const QoxCThread *thread) { return thread->stackSize; }

/* ---- 2. Win32 ----------------------------------------------------------------- */
#ifdef _WIN32

static int platformApplyPriority(QoxCThread *thread, int priority)
{
    /* 0..4 are THREAD_PRIORITY_LOWEST (-2) .. THREAD_PRIORITY_HIGHEST (+2). */
    return SetThreadPriority(thread->handle, priority - 2) ? 0 : -1;
}

static DWORD WINAPI threadBody(LPVOID parameter)
{
    auto *start = static_cast<QoxCThreadStart *>(parameter);
    const QoxCThreadFunction function = start->function;
    void *const argument = start->argument;
    QoxCMem_free(start);
    function(argument);
    return 0;
}

static QoxCStatus win_join(QoxCThread *thread)
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    QoxCMem_free(thread);
    return QOXC_STATUS_OK;
}

static int win_setPriority(QoxCThread *thread, int priority)
{
    priority = normalizedPriority(priority);
    if (gApplyPriority.load()(thread, priority) != 0)
        return -1;
    thread->priority = priority;
    return 0;
}

static const QoxCThreadOps kThreadOps = {
    .join = win_join,
    .getPriority = commonGetPriority,
    .setPriority = win_setPriority,
    .getStackSize = commonGetStackSize,
};

/* Create suspended, set the priority, resume: the function never runs at
 * the wrong priority. */
static bool platformStart(QoxCThread *thread, QoxCThreadStart *start, int priority)
{
    const DWORD flags = CREATE_SUSPENDED | (thread->stackSize != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0);
    thread->handle = CreateThread(nullptr, thread->stackSize, threadBody, start, flags, nullptr);
    if (thread->handle == nullptr)
        return false;
    thread->priority = gApplyPriority.load()(thread, priority) == 0 ? priority : QOXC_THREAD_PRIORITY_NORMAL;
    if (ResumeThread(thread->handle) == static_cast<DWORD>(-1)) {
        /* It never ran a single instruction of ours: ending it is safe. */
        TerminateThread(thread->handle, 0);
        WaitForSingleObject(thread->handle, INFINITE);
        CloseHandle(thread->handle);
        return false;
    }
    return true;
}

/* ---- 3. POSIX --------------------------------------------------------------- */
#else

#ifdef __linux__
static int gBaseNice = 0;

static void readBaseNice(void)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    gBaseNice = errno == 0 ? nice : 0;
}
#endif

/* Linux keeps a nice value per thread; setpriority() on a thread id changes
 * just that thread. Lowering the priority is always allowed, raising it
 * above the process needs privilege. */
static int platformApplyPriority(QoxCThread *thread, int priority)
{
#ifdef __linux__
    static QoxCOnce once = QOXC_ONCE_INIT;
    static const int kNiceOffset[5] = {10, 5, 0, -5, -10};
    QoxCOnce_run(&once, readBaseNice);
    int nice = gBaseNice + kNiceOffset[priority];
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), nice) == 0 ? 0 : -1;
#else
    (void)thread;
    return priority == QOXC_THREAD_PRIORITY_NORMAL ? 0 : -1;
#endif
}

static void *threadBody(void *parameter)
{
    auto *start = static_cast<QoxCThreadStart *>(parameter);
    QoxCThread *const thread = start->thread;
    const QoxCThreadFunction function = start->function;
    void *const argument = start->argument;
    QoxCMem_free(start);

    /* Tell the creator who we are, then wait until it has set us up. */
    pthread_mutex_lock(&thread->gateLock);
#ifdef __linux__
    thread->tid = static_cast<long>(syscall(SYS_gettid));
#else
    thread->tid = 1;
#endif
    pthread_cond_broadcast(&thread->gateCond);
    while (!thread->gateOpen)
        pthread_cond_wait(&thread->gateCond, &thread->gateLock);
    pthread_mutex_unlock(&thread->gateLock);

    function(argument);

    /* From here on the thread id may be reused by someone else. */
    pthread_mutex_lock(&thread->gateLock);
    thread->running = false;
    pthread_mutex_unlock(&thread->gateLock);
    return nullptr;
}

static QoxCStatus posix_join(QoxCThread *thread)
{
    pthread_join(thread->handle, nullptr);
    pthread_cond_destroy(&thread->gateCond);
    pthread_mutex_destroy(&thread->gateLock);
    QoxCMem_free(thread);
    return QOXC_STATUS_OK;
}

static int posix_setPriority(QoxCThread *thread, int priority)
{
    priority = normalizedPriority(priority);
    /* Holding the gate lock keeps the thread from finishing (and its id from
     * being reused) while the priority is applied. */
    pthread_mutex_lock(&thread->gateLock);
    const bool applied = thread->running && gApplyPriority.load()(thread, priority) == 0;
    if (applied)
        thread->priority = priority;
    pthread_mutex_unlock(&thread->gateLock);
    return applied ? 0 : -1;
}

static const QoxCThreadOps kThreadOps = {
    .join = posix_join,
    .getPriority = commonGetPriority,
    .setPriority = posix_setPriority,
    .getStackSize = commonGetStackSize,
};

/* POSIX has no suspended start: the thread waits at a gate until its
 * priority is set and recorded. */
static bool platformStart(QoxCThread *thread, QoxCThreadStart *start, int priority)
{
    if (pthread_mutex_init(&thread->gateLock, nullptr) != 0)
        return false;
    if (pthread_cond_init(&thread->gateCond, nullptr) != 0) {
        pthread_mutex_destroy(&thread->gateLock);
        return false;
    }
    thread->running = true;

    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok && thread->stackSize != 0) {
        size_t size = thread->stackSize;
        const long minimum = sysconf(_SC_THREAD_STACK_MIN);
        if (minimum > 0 && size < static_cast<size_t>(minimum))
            size = static_cast<size_t>(minimum);
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0)
            size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
        ok = pthread_attr_setstacksize(&attr, size) == 0;
    }
    if (ok)
        ok = pthread_create(&thread->handle, &attr, threadBody, start) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        pthread_cond_destroy(&thread->gateCond);
        pthread_mutex_destroy(&thread->gateLock);
        return false;
    }

    pthread_mutex_lock(&thread->gateLock);
    while (thread->tid == 0)
        pthread_cond_wait(&thread->gateCond, &thread->gateLock);
    thread->priority = gApplyPriority.load()(thread, priority) == 0 ? priority : QOXC_THREAD_PRIORITY_NORMAL;
    thread->gateOpen = true;
    pthread_cond_broadcast(&thread->gateCond);
    pthread_mutex_unlock(&thread->gateLock);
    return true;
}

#endif

/* ---- 4. public wrappers ------------------------------------------------------- */

QoxCThread *QoxCThread_create(QoxCThreadFunction function, void *argument, int priority, size_t stackSize)
{
    QOXC_CHECK_ARG_RET(function != nullptr, nullptr);
    auto *thread = static_cast<QoxCThread *>(QoxCMem_calloc(1, sizeof(QoxCThread)));
    auto *start = static_cast<QoxCThreadStart *>(QoxCMem_alloc(sizeof(QoxCThreadStart)));
    if (thread == nullptr || start == nullptr) {
        QoxCMem_free(thread);
        QoxCMem_free(start);
        return nullptr;
    }
    thread->ops = &kThreadOps;
    thread->stackSize = stackSize;
    *start = QoxCThreadStart{function, argument, thread};
    if (!platformStart(thread, start, normalizedPriority(priority))) {
        QoxCMem_free(start);
        QoxCMem_free(thread);
        return nullptr;
    }
    return thread;
}

QoxCThread *QoxCThread_createWithPriority(QoxCThreadFunction function, void *argument, int priority)
{
    return QoxCThread_create(function, argument, priority, 0);
}

QoxCThread *QoxCThread_createDefault(QoxCThreadFunction function, void *argument)
{
    return QoxCThread_create(function, argument, QOXC_THREAD_PRIORITY_NORMAL, 0);
}

QoxCStatus QoxCThread_join(QoxCThread *thread)
{
    QOXC_CHECK_ARG(thread != nullptr && thread->ops->join != nullptr);
    return thread->ops->join(thread);
}

int QoxCThread_getPriority(const QoxCThread *thread)
{
    QOXC_CHECK_ARG_RET(thread != nullptr && thread->ops->getPriority != nullptr, -1);
    return thread->ops->getPriority(thread);
}

int QoxCThread_setPriority(QoxCThread *thread, int priority)
{
    QOXC_CHECK_ARG_RET(thread != nullptr && thread->ops->setPriority != nullptr, -1);
    return thread->ops->setPriority(thread, priority);
}

size_t QoxCThread_getStackSize(const QoxCThread *thread)
{
    QOXC_CHECK_ARG_RET(thread != nullptr && thread->ops->getStackSize != nullptr, 0);
    return thread->ops->getStackSize(thread);
}

void QoxCThread_sleep(uint32_t milliseconds)
{
#ifdef _WIN32
    Sleep(milliseconds);
#else
    struct timespec rest;
    rest.tv_sec = static_cast<time_t>(milliseconds / 1000);
    rest.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
#endif
}

/* ---- 5. once ---------------------------------------------------------------- */

#ifdef _WIN32
static BOOL CALLBACK onceTrampoline(PINIT_ONCE, PVOID parameter, PVOID *)
{
    (*static_cast<QoxCOnceFunction *>(parameter))();
    return TRUE;
}
#endif

QoxCStatus QoxCOnce_run(QoxCOnce *once, QoxCOnceFunction function)
{
    QOXC_CHECK_ARG(once != nullptr && function != nullptr);
#ifdef _WIN32
    static_assert(sizeof(INIT_ONCE) == sizeof(once->state), "INIT_ONCE is one pointer");
    QoxCOnceFunction call = function;
    const BOOL ok = InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(&once->state), onceTrampoline, &call, nullptr);
    return ok ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
#else
    return pthread_once(&once->state, function) == 0 ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
#endif
}

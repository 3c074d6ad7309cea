/* qoxc_queue.cpp - QoxCSyncBufferQueue.
 *
 * Index
 *   1. records: item nodes, waiter records, the queue
 *   2. lists: item list, waiter lists
 *   3. waiting (timed, in slices of at most one second)
 *   4. creation
 *   5. push, push to the front, pop
 *   6. size, close, free, convenience forms
 *
 * Everything except the waiting itself runs under the queue's lock. A
 * waiter record lives on the waiting thread's stack; whoever serves or
 * closes it unlinks it, sets its flag and signals its event while still
 * holding the lock, so the waiter may destroy the event as soon as it has
 * taken and released the lock itself.
 */
#include "thread/qoxc_queue.h"

#include <atomic>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "thread/qoxc_lock_internal.h"
#include "thread/qoxc_thread.h"
#include "thread/qoxc_time.h"

/* ---- 1. records ------------------------------------------------------------- */

/* One item of the unbounded kind. */
struct QoxCQueueNode {
    void *item;          /* the queued pointer */
    QoxCQueueNode *next; /* towards the tail */
};

/* A thread waiting in pop (for an item) or in push (for room). */
struct QoxCQueueWaiter {
    void *item;                 /* handed to a consumer / offered by a producer */
    QoxCQueueWaiter *next;      /* next younger waiter */
    QoxCEvent event;            /* own event, signalled when served or closed */
    std::atomic<bool> served;   /* the item was handed over / taken */
    std::atomic<bool> closed;   /* the queue closed while waiting */
};

/* Waiters of one side, oldest first. */
struct QoxCWaiterList {
    QoxCQueueWaiter *head; /* oldest */
    QoxCQueueWaiter *tail; /* youngest */
};

/* Spare nodes kept for reuse, so a steady stream of pushes and pops does
 * not go to the allocator for every item. */
enum { kSpareNodesMax = 64 };

struct QoxCSyncBufferQueue {
    uint32_t kind;                      /* QOXC_QUEUE_UNBOUNDED or QOXC_QUEUE_BOUNDED */
    uint32_t policy;                    /* bounded: QOXC_QUEUE_POLICY_... */
    QoxCQueueNode *head;                /* unbounded: oldest item */
    QoxCQueueNode *tail;                /* unbounded: youngest item */
    QoxCQueueNode *spare;               /* unbounded: reusable nodes */
    uint32_t spareCount;                /* nodes in `spare` */
    void **ring;                        /* bounded: `capacity` slots */
    uint32_t readIndex;                 /* bounded: oldest item */
    uint32_t writeIndex;                /* bounded: next free slot */
    uint32_t capacity;                  /* bounded: ring slots */
    uint32_t count;                     /* items held */
    QoxCWaiterList consumers;           /* poppers waiting for an item */
    QoxCWaiterList producers;           /* pushers waiting for room */
    QoxCLock *lock;                     /* guards everything above */
    bool closed;                        /* set by close */
    std::atomic<int32_t> users;         /* operations in progress */
    QoxCSyncBufferQueueRelease release; /* told about discarded items */
    void *releaseUser;                  /* passed to release */
};

/* Counts the caller as a user for the length of an operation, so that free
 * can wait until nobody is inside the queue any more. */
struct QueueUse {
    QoxCSyncBufferQueue *queue;
    explicit QueueUse(QoxCSyncBufferQueue *q) : queue(q) { queue->users.fetch_add(1, std::memory_order_acq_rel); }
    ~QueueUse() { queue->users.fetch_sub(1, std::memory_order_acq_rel); }
    QueueUse(const QueueUse &) = delete;
    QueueUse &operator=(const QueueUse &) = delete;
};

/* ---- 2. lists --------------------------------------------------------------- */

static QoxCQueueNode *takeNode(QoxCSyncBufferQueue *queue)
{
    QoxCQueueNode *node = queue->spare;
    if (node != nullptr) {
        queue->spare = node->next;
        queue->spareCount--;
        return node;
    }
    return static_cast<QoxCQueueNode *>(QoxCMem_alloc(sizeof(QoxCQueueNode)));
}

static void giveBackNode(QoxCSyncBufferQueue *queue, QoxCQueueNode *node)
{
    if (queue->spareCount >= kSpareNodesMax) {
        QoxCMem_free(node);
        return;
    }
    node->next = queue->spare;
    queue->spare = node;
    queue->spareCount++;
}

static QoxCStatus listAppend(QoxCSyncBufferQueue *queue, void *item)
{
    QoxCQueueNode *node = takeNode(queue);
    if (node == nullptr)
        return QOXC_STATUS_NO_MEMORY;
    node->item = item;
    node->next = nullptr;
    if (queue->tail != nullptr)
        queue->tail->next = node;
    else
        queue->head = node;
    queue->tail = node;
    queue->count++;
    return QOXC_STATUS_OK;
}

static QoxCStatus listPrepend(QoxCSyncBufferQueue *queue, void *item)
{
    QoxCQueueNode *node = takeNode(queue);
    if (node == nullptr)
        return QOXC_STATUS_NO_MEMORY;
    node->item = item;
    node->next = queue->head;
    queue->head = node;
    if (queue->tail == nullptr)
        queue->tail = node;
    queue->count++;
    return QOXC_STATUS_OK;
}

static void *listTakeHead(QoxCSyncBufferQueue *queue)
{
    QoxCQueueNode *node = queue->head;
    queue->head = node->next;
    if (queue->head == nullptr)
        queue->tail = nullptr;
    queue->count--;
    void *item = node->item;
    giveBackNode(queue, node);
    return item;
}

static void ringStore(QoxCSyncBufferQueue *queue, void *item)
{
    queue->ring[queue->writeIndex] = item;
    queue->writeIndex = (queue->writeIndex + 1) % queue->capacity;
    queue->count++;
}

static void *ringTake(QoxCSyncBufferQueue *queue)
{
    void *item = queue->ring[queue->readIndex];
    queue->ring[queue->readIndex] = nullptr;
    queue->readIndex = (queue->readIndex + 1) % queue->capacity;
    queue->count--;
    return item;
}

static void waiterAppend(QoxCWaiterList *list, QoxCQueueWaiter *waiter)
{
    waiter->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = waiter;
    else
        list->head = waiter;
    list->tail = waiter;
}

static QoxCQueueWaiter *waiterTakeOldest(QoxCWaiterList *list)
{
    QoxCQueueWaiter *waiter = list->head;
    if (waiter == nullptr)
        return nullptr;
    list->head = waiter->next;
    if (list->head == nullptr)
        list->tail = nullptr;
    waiter->next = nullptr;
    return waiter;
}

/* Unlinks `waiter` wherever it is; nothing when it is not in the list. */
static void waiterRemove(QoxCWaiterList *list, QoxCQueueWaiter *waiter)
{
    QoxCQueueWaiter *previous = nullptr;
    for (QoxCQueueWaiter *w = list->head; w != nullptr; previous = w, w = w->next) {
        if (w != waiter)
            continue;
        if (previous != nullptr)
            previous->next = w->next;
        else
            list->head = w->next;
        if (list->tail == w)
            list->tail = previous;
        w->next = nullptr;
        return;
    }
}

/* Under the lock: unlinks every waiter of the list, marks it closed and
 * wakes it. */
static void waitersCloseAll(QoxCWaiterList *list)
{
    while (QoxCQueueWaiter *waiter = waiterTakeOldest(list)) {
        waiter->closed.store(true, std::memory_order_release);
        QoxCEvent_signal(&waiter->event);
    }
}

/* ---- 3. waiting -------------------------------------------------------------- */

/* Called without the lock. Waits until the waiter is served or closed or
 * the time is up. The wait goes in slices of at most one second that each
 * recheck the flags, so nothing hangs on a signal that went astray. */
static void waitForService(QoxCQueueWaiter *waiter, uint32_t milliseconds)
{
    const uint64_t limit = static_cast<uint64_t>(milliseconds) * 1000u;
    const uint64_t start = QoxCTime_monotonicMicros();
    for (;;) {
        if (waiter->served.load(std::memory_order_acquire) || waiter->closed.load(std::memory_order_acquire))
            return;
        const uint64_t elapsed = QoxCTime_elapsedMicros(start);
        if (elapsed >= limit)
            return;
        uint64_t slice = (limit - elapsed + 999u) / 1000u;
        if (slice > 1000u)
            slice = 1000u;
        QoxCEvent_wait(&waiter->event, static_cast<uint32_t>(slice));
    }
}

/* Enters `waiter` into `list` (lock held), waits, and leaves the list again.
 * Returns with the lock held; the verdict is read from the flags under it,
 * so a waiter served just as its time ran out still gets its item. */
static QoxCStatus waitInList(QoxCSyncBufferQueue *queue, QoxCWaiterList *list, QoxCQueueWaiter *waiter,
                             uint32_t milliseconds)
{
    if (!QoxCEvent_initInPlace(&waiter->event))
        return QOXC_STATUS_NO_MEMORY; /* the system had no event for us */
    waiterAppend(list, waiter);
    QoxCLock_unlock(queue->lock);

    waitForService(waiter, milliseconds);

    QoxCLock_lock(queue->lock);
    const bool served = waiter->served.load(std::memory_order_relaxed);
    const bool closed = waiter->closed.load(std::memory_order_relaxed);
    if (!served && !closed)
        waiterRemove(list, waiter);
    QoxCEvent_destroyInPlace(&waiter->event);
    if (served)
        return QOXC_STATUS_OK;
    return closed ? QOXC_STATUS_CLOSED : QOXC_STATUS_TIMEOUT;
}

/* Under the lock: gives `item` to the oldest waiting consumer, if any. */
static bool handToConsumer(QoxCSyncBufferQueue *queue, void *item)
{
    QoxCQueueWaiter *consumer = waiterTakeOldest(&queue->consumers);
    if (consumer == nullptr)
        return false;
    consumer->item = item;
    consumer->served.store(true, std::memory_order_release);
    QoxCEvent_signal(&consumer->event);
    return true;
}

/* ---- 4. creation ------------------------------------------------------------- */

static QoxCSyncBufferQueue *queueAlloc(void)
{
    auto *queue = static_cast<QoxCSyncBufferQueue *>(QoxCMem_calloc(1, sizeof(QoxCSyncBufferQueue)));
    if (queue == nullptr)
        return nullptr;
    queue->lock = QoxCLock_new();
    if (queue->lock == nullptr) {
        QoxCMem_free(queue);
        return nullptr;
    }
    queue->users.store(0, std::memory_order_relaxed);
    return queue;
}

QoxCSyncBufferQueue *QoxCSyncBufferQueue_new(void)
{
    QoxCSyncBufferQueue *queue = queueAlloc();
    if (queue != nullptr)
        queue->kind = QOXC_QUEUE_UNBOUNDED;
    return queue;
}

QoxCSyncBufferQueue *QoxCSyncBufferQueue_newBounded(uint32_t capacity, uint32_t policy,
                                                    QoxCSyncBufferQueueRelease release, void *user)
{
    QOXC_CHECK_ARG_RET(capacity > 0, nullptr);
    QOXC_CHECK_ARG_RET(policy == QOXC_QUEUE_POLICY_WAIT || policy == QOXC_QUEUE_POLICY_DROP_OLDEST, nullptr);
    QOXC_CHECK_ARG_RET(policy != QOXC_QUEUE_POLICY_DROP_OLDEST || release != nullptr, nullptr);
    void **ring = static_cast<void **>(QoxCMem_calloc(capacity, sizeof(void *)));
    if (ring == nullptr)
        return nullptr;
    QoxCSyncBufferQueue *queue = queueAlloc();
    if (queue == nullptr) {
        QoxCMem_free(ring);
        return nullptr;
    }
    queue->kind = QOXC_QUEUE_BOUNDED;
    queue->policy = policy;
    queue->ring = ring;
    queue->capacity = capacity;
    queue->release = release;
    queue->releaseUser = user;
    return queue;
}

/* ---- 5. push, push to the front, pop ---------------------------------------- */

/* Under the lock, bounded kind with the wait policy and a full ring. */
static QoxCStatus waitForRoom(QoxCSyncBufferQueue *queue, void *item, uint32_t milliseconds)
{
    if (milliseconds == 0)
        return QOXC_STATUS_TIMEOUT;
    QoxCQueueWaiter waiter{};
    waiter.item = item;
    /* A consumer that pops moves our item into the ring and marks us served. */
    return waitInList(queue, &queue->producers, &waiter, milliseconds);
}

QoxCStatus QoxCSyncBufferQueue_pushTimeout(QoxCSyncBufferQueue *queue, void *item, uint32_t milliseconds)
{
    QOXC_CHECK_ARG(queue != nullptr);
    QOXC_CHECK_ARG(item != nullptr);
    QueueUse use(queue);
    QoxCLock_lock(queue->lock);
    QoxCStatus status = QOXC_STATUS_OK;
    if (queue->closed) {
        status = QOXC_STATUS_CLOSED;
    } else if (handToConsumer(queue, item)) {
        status = QOXC_STATUS_OK;
    } else if (queue->kind == QOXC_QUEUE_UNBOUNDED) {
        status = listAppend(queue, item);
    } else if (queue->count < queue->capacity) {
        ringStore(queue, item);
    } else if (queue->policy == QOXC_QUEUE_POLICY_DROP_OLDEST) {
        void *oldest = ringTake(queue);
        /* Called under the lock: the callback must not use this queue. */
        queue->release(oldest, queue->releaseUser);
        ringStore(queue, item);
    } else {
        status = waitForRoom(queue, item, milliseconds);
    }
    QoxCLock_unlock(queue->lock);
    return status;
}

QoxCStatus QoxCSyncBufferQueue_pushFrontTimeout(QoxCSyncBufferQueue *queue, void *item, uint32_t milliseconds)
{
    (void)milliseconds; /* a push to the front never waits */
    QOXC_CHECK_ARG(queue != nullptr);
    if (queue->kind != QOXC_QUEUE_UNBOUNDED)
        return QOXC_STATUS_NOT_SUPPORTED;
    QOXC_CHECK_ARG(item != nullptr);
    QueueUse use(queue);
    QoxCLock_lock(queue->lock);
    QoxCStatus status = QOXC_STATUS_OK;
    if (queue->closed)
        status = QOXC_STATUS_CLOSED;
    else if (!handToConsumer(queue, item))
        status = listPrepend(queue, item);
    QoxCLock_unlock(queue->lock);
    return status;
}

QoxCStatus QoxCSyncBufferQueue_popTimeout(QoxCSyncBufferQueue *queue, uint32_t milliseconds, void **out_item)
{
    QOXC_CHECK_ARG(queue != nullptr);
    QOXC_CHECK_ARG(out_item != nullptr);
    QueueUse use(queue);
    QoxCLock_lock(queue->lock);
    QoxCStatus status = QOXC_STATUS_OK;
    if (queue->closed) {
        status = QOXC_STATUS_CLOSED;
    } else if (queue->count > 0) {
        if (queue->kind == QOXC_QUEUE_UNBOUNDED) {
            *out_item = listTakeHead(queue);
        } else {
            *out_item = ringTake(queue);
            /* The slot just freed goes to the oldest producer waiting for room. */
            QoxCQueueWaiter *producer = waiterTakeOldest(&queue->producers);
            if (producer != nullptr) {
                ringStore(queue, producer->item);
                producer->served.store(true, std::memory_order_release);
                QoxCEvent_signal(&producer->event);
            }
        }
    } else if (milliseconds == 0) {
        status = QOXC_STATUS_TIMEOUT;
    } else {
        QoxCQueueWaiter waiter{};
        status = waitInList(queue, &queue->consumers, &waiter, milliseconds);
        if (status == QOXC_STATUS_OK)
            *out_item = waiter.item;
    }
    QoxCLock_unlock(queue->lock);
    return status;
}

/* ---- 6. size, close, free, convenience forms -------------------------------- */

uint32_t QoxCSyncBufferQueue_size(QoxCSyncBufferQueue *queue)
{
    if (queue == nullptr)
        return 0;
    QueueUse use(queue);
    QoxCLock_lock(queue->lock);
    const uint32_t count = queue->count;
    QoxCLock_unlock(queue->lock);
    return count;
}

int QoxCSyncBufferQueue_isEmpty(QoxCSyncBufferQueue *queue)
{
    return QoxCSyncBufferQueue_size(queue) == 0 ? 1 : 0;
}

QoxCStatus QoxCSyncBufferQueue_close(QoxCSyncBufferQueue *queue)
{
    QOXC_CHECK_ARG(queue != nullptr);
    QueueUse use(queue);
    QoxCLock_lock(queue->lock);
    queue->closed = true;
    waitersCloseAll(&queue->consumers);
    waitersCloseAll(&queue->producers);
    QoxCLock_unlock(queue->lock);
    return QOXC_STATUS_OK;
}

static void releaseItem(QoxCSyncBufferQueue *queue, void *item)
{
    if (queue->release != nullptr)
        queue->release(item, queue->releaseUser);
}

void QoxCSyncBufferQueue_free(QoxCSyncBufferQueue **queue_ptr)
{
    if (queue_ptr == nullptr || *queue_ptr == nullptr)
        return;
    QoxCSyncBufferQueue *queue = *queue_ptr;
    QoxCSyncBufferQueue_close(queue);
    /* Woken waiters still have to take the lock once to leave. */
    while (queue->users.load(std::memory_order_acquire) != 0)
        QoxCThread_sleep(1);

    if (queue->kind == QOXC_QUEUE_UNBOUNDED) {
        while (queue->head != nullptr)
            releaseItem(queue, listTakeHead(queue));
        while (QoxCQueueNode *node = queue->spare) {
            queue->spare = node->next;
            QoxCMem_free(node);
        }
    } else {
        while (queue->count > 0)
            releaseItem(queue, ringTake(queue));
        QoxCMem_free(queue->ring);
    }
    QoxCLock_free(queue->lock);
    QoxCMem_free(queue);
    *queue_ptr = nullptr;
}

QoxCStatus QoxCSyncBufferQueue_push(QoxCSyncBufferQueue *queue, void *item)
{
    return QoxCSyncBufferQueue_pushTimeout(queue, item, QOXC_WAIT_FOREVER);
}

QoxCStatus QoxCSyncBufferQueue_tryPush(QoxCSyncBufferQueue *queue, void *item)
{
    return QoxCSyncBufferQueue_pushTimeout(queue, item, 0);
}

QoxCStatus QoxCSyncBufferQueue_pushFront(QoxCSyncBufferQueue *queue, void *item)
{
    return QoxCSyncBufferQueue_pushFrontTimeout(queue, item, QOXC_WAIT_FOREVER);
}

QoxCStatus QoxCSyncBufferQueue_tryPushFront(QoxCSyncBufferQueue *queue, void *item)
{
    return QoxCSyncBufferQueue_pushFrontTimeout(queue, item, 0);
}

QoxCStatus QoxCSyncBufferQueue_pop(QoxCSyncBufferQueue *queue, void **out_item)
{
    return QoxCSyncBufferQueue_popTimeout(queue, QOXC_WAIT_FOREVER, out_item);
}

QoxCStatus QoxCSyncBufferQueue_tryPop(QoxCSyncBufferQueue *queue, void **out_item)
{
    return QoxCSyncBufferQueue_popTimeout(queue, 0, out_item);
}

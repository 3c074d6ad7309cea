/* qox_loop.cpp - the main-loop step, posted calls and the wake-up.
 *
 * The queue and the wake-up event are created on first use by whichever
 * thread gets there first (an atomic exchange decides), so a worker may post
 * before the GUI thread has stepped once; they are never freed, so a worker
 * may also post while the GUI ends.
 */
#include "gui/display/qox_loop.h"

#include <algorithm>
#include <atomic>

#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"
#include "gui/display/qox_display_private.h"
#include "thread/qoxc_lock.h"
#include "thread/qoxc_queue.h"
#include "thread/qoxc_time.h"

namespace {

constexpr uint64_t kMaxTickGapUs = 60000000; /* a longer gap (sleep, debugger) counts as 60 s */

/* A queued call. */
struct AsyncNode {
    qox_async_cb_t cb; /* what to run */
    void *user;        /* its argument */
    uint32_t session;  /* the GUI session it was posted to */
};

/* The loop's state. */
struct LoopState {
    std::atomic<QoxCSyncBufferQueue *> queue{nullptr}; /* posted calls */
    std::atomic<QoxCEvent *> wake_event{nullptr};      /* built-in wake-up */
    std::atomic<bool> quitting{false};                 /* qox_loop_quit was called */
    std::atomic<int> quit_code{0};                     /* its code */
    std::atomic<uint32_t> session{0};                  /* bumped when the GUI ends */
    std::atomic<const qox_loop_driver_ops *> drv{nullptr}; /* window driver */
    void *drv_ctx = nullptr;                           /* its context */
    bool clock_started = false;                        /* first step seen */
    uint64_t last_us = 0;                              /* clock at the last step */
    uint64_t remainder_us = 0;                         /* not yet a whole ms */
};

LoopState g;

void release_node(void *item, void *)
{
    QoxCMem_free(item);
}

QoxCSyncBufferQueue *queue()
{
    QoxCSyncBufferQueue *q = g.queue.load(std::memory_order_acquire);
    if (q)
        return q;
    QoxCSyncBufferQueue *fresh = QoxCSyncBufferQueue_new();
    if (!fresh)
        return nullptr;
    if (g.queue.compare_exchange_strong(q, fresh, std::memory_order_acq_rel))
        return fresh;
    QoxCSyncBufferQueue_free(&fresh);
    return q;
}

QoxCEvent *wake_event()
{
    QoxCEvent *ev = g.wake_event.load(std::memory_order_acquire);
    if (ev)
        return ev;
    QoxCEvent *fresh = QoxCEvent_new();
    if (!fresh)
        return nullptr;
    if (g.wake_event.compare_exchange_strong(ev, fresh, std::memory_order_acq_rel))
        return fresh;
    QoxCEvent_free(fresh);
    return ev;
}

void run_posted_calls(QoxCSyncBufferQueue *q)
{
    /* Only what was queued when the step began: a call that posts another
     * does not keep this step going. */
    uint32_t n = QoxCSyncBufferQueue_size(q);
    for (uint32_t i = 0; i < n; i++) {
        void *item = nullptr;
        if (QoxCSyncBufferQueue_tryPop(q, &item) != QOXC_STATUS_OK)
            break;
        AsyncNode node = *static_cast<AsyncNode *>(item);
        QoxCMem_free(item);
        /* Posted to a GUI that has ended since: its objects are gone. */
        if (node.session != g.session.load(std::memory_order_acquire))
            continue;
        node.cb(node.user);
    }
}

void advance_tick()
{
    uint64_t now = QoxCTime_monotonicMicros();
    if (!g.clock_started) {
        g.clock_started = true;
        g.last_us = now;
        return;
    }
    uint64_t gap = now >= g.last_us ? now - g.last_us : 0;
    g.last_us = now;
    g.remainder_us = std::min(g.remainder_us + gap, kMaxTickGapUs);
    if (g.remainder_us >= 1000) {
        uint64_t ms = g.remainder_us / 1000;
        qox_tick_inc((uint32_t)ms);
        g.remainder_us -= ms * 1000;
    }
}

} // namespace

void qox_loop_set_driver(const qox_loop_driver_ops *ops, void *ctx)
{
    g.drv_ctx = ctx;
    g.drv.store(ops, std::memory_order_release);
}

bool qox_loop_step(uint32_t max_wait_ms)
{
    QoxCSyncBufferQueue *q = queue();
    const qox_loop_driver_ops *drv = g.drv.load(std::memory_order_acquire);
    if (drv && drv->process_events)
        drv->process_events(g.drv_ctx);
    if (q)
        run_posted_calls(q);
    advance_tick();
    uint32_t delay = qox_timer_handler();

    if (g.quitting.load())
        return false;
    if (drv && drv->should_quit && drv->should_quit(g.drv_ctx))
        return false;
    if (q && !QoxCSyncBufferQueue_isEmpty(q))
        return true;

    /* Deferred deletions are due on their own clock. */
    uint64_t deferred_ms = 0;
    if (QoxCDeferred_nextDueIn(QoxCDeferred_nowMs(), &deferred_ms))
        delay = (uint32_t)std::min<uint64_t>(delay, std::max<uint64_t>(deferred_ms, 1));
    uint32_t wait = std::min(delay, max_wait_ms);
    if (wait > 0) {
        if (drv && drv->wait) {
            drv->wait(g.drv_ctx, wait);
        } else if (QoxCEvent *ev = wake_event()) {
            QoxCEvent_wait(ev, wait);
        }
    }
    return !g.quitting.load();
}

int qox_loop_run(void)
{
    while (qox_loop_step(QOX_LOOP_WAIT_FOREVER)) {
    }
    return g.quitting.load() ? g.quit_code.load() : 0;
}

void qox_loop_quit(int code)
{
    g.quit_code.store(code);
    g.quitting.store(true);
    qox_loop_wake();
}

bool qox_loop_is_quitting(void)
{
    return g.quitting.load();
}

void qox_loop_wake(void)
{
    const qox_loop_driver_ops *drv = g.drv.load(std::memory_order_acquire);
    if (drv && drv->wake) {
        drv->wake(g.drv_ctx);
        return;
    }
    if (QoxCEvent *ev = wake_event())
        QoxCEvent_signal(ev);
}

bool qox_async_call(qox_async_cb_t cb, void *user_data)
{
    if (!cb)
        return false;
    QoxCSyncBufferQueue *q = queue();
    auto *node = static_cast<AsyncNode *>(QoxCMem_alloc(sizeof(AsyncNode)));
    if (!q || !node) {
        QoxCMem_free(node);
        return false;
    }
    node->cb = cb;
    node->user = user_data;
    node->session = g.session.load(std::memory_order_acquire);
    if (QoxCSyncBufferQueue_tryPush(q, node) != QOXC_STATUS_OK) {
        QoxCMem_free(node);
        return false;
    }
    qox_loop_wake();
    return true;
}

void qox_loop_cleanup(void)
{
    if (QoxCSyncBufferQueue *q = g.queue.load(std::memory_order_acquire)) {
        /* What is queued now: a thread that keeps posting must not keep
         * this drain from ending. */
        uint32_t n = QoxCSyncBufferQueue_size(q);
        void *item = nullptr;
        for (uint32_t i = 0; i < n && QoxCSyncBufferQueue_tryPop(q, &item) == QOXC_STATUS_OK; i++)
            release_node(item, nullptr);
    }
    g.quitting.store(false);
    g.quit_code.store(0);
    g.clock_started = false;
    g.remainder_us = 0;
}

void qox_loop_deinit_(void)
{
    /* Other threads may be posting or waking right now: the queue and the
     * wake-up event stay for the rest of the process rather than be freed
     * under them. A call that slips in after this drain belongs to the
     * ended session and is dropped unrun by the next one. */
    qox_loop_cleanup();
    g.session.fetch_add(1, std::memory_order_acq_rel);
    g.drv.store(nullptr);
    g.drv_ctx = nullptr;
}

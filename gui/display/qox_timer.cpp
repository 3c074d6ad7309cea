/* qox_timer.cpp - the tick and the timer list.
 *
 * The list is singly linked, new timers at the head. The handler walks it
 * from the head and starts over whenever a callback created or deleted a
 * timer (tracked by two flags), so a callback may delete any timer,
 * including the one running, without the walk touching freed memory.
 */
#include "gui/display/qox_timer.h"

#include <atomic>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"

namespace {

/* The tick may be advanced from an interrupt-like context (another thread in
 * some ports), so it is atomic; everything else belongs to the GUI thread. */
std::atomic<uint32_t> g_tick{0};

/* The timer module's state. */
struct TimerState {
    qox_timer *head = nullptr;     /* list of timers, newest first */
    bool running = false;          /* the handler is on the stack */
    bool enabled = true;           /* qox_timer_enable */
    bool deleted = false;          /* a timer was deleted during the walk */
    bool created = false;          /* a timer was created during the walk */
    uint32_t zero_tick_calls = 0;  /* handler calls in a row with tick 0 */
    uint32_t idle_last = 0;        /* tick of the last idle computation */
    uint32_t busy_time = 0;        /* ms spent in the handler since then */
    uint8_t idle = 100;            /* last idle percentage */
    uint32_t pass = 0;             /* handler calls so far */
};

TimerState g;

constexpr uint32_t kIdlePeriodMs = 500;
constexpr uint32_t kZeroTickWarnCalls = 100;

void unlink_timer(qox_timer *timer)
{
    for (qox_timer **p = &g.head; *p; p = &(*p)->next) {
        if (*p == timer) {
            *p = timer->next;
            return;
        }
    }
}

/* Runs the timer if due; returns true when the walk must restart. */
bool exec_timer(qox_timer *timer)
{
    if (timer->paused)
        return false;
    /* The walk restarts after every creation or deletion: without this a
     * period-0 timer that creates a timer would run forever. */
    if (timer->handler_pass != g.pass && (timer->ready || qox_tick_elaps(timer->last_run) >= timer->period)) {
        timer->handler_pass = g.pass;
        timer->ready = 0;
        /* The count before this run decides: a count of 1 still runs once. */
        int32_t count_before = timer->repeat_count;
        if (timer->repeat_count > 0)
            timer->repeat_count--;
        timer->last_run = qox_tick_get();
        if (timer->timer_cb && count_before != 0)
            timer->timer_cb(timer);
    }
    /* The callback may have deleted the timer; then it is gone and the walk
     * restarts without looking at it again. */
    if (g.deleted)
        return true;
    if (timer->repeat_count == 0) {
        qox_timer_del(timer);
        return true;
    }
    return g.created;
}

} // namespace

/* ---- Tick ------------------------------------------------------------------ */

void qox_tick_inc(uint32_t tick_period_ms)
{
    g_tick.fetch_add(tick_period_ms, std::memory_order_relaxed);
}

uint32_t qox_tick_get(void)
{
    return g_tick.load(std::memory_order_relaxed);
}

uint32_t qox_tick_elaps(uint32_t prev_tick)
{
    return qox_tick_get() - prev_tick; /* unsigned arithmetic wraps correctly */
}

/* ---- Handler ----------------------------------------------------------------- */

uint32_t qox_timer_handler(void)
{
    if (g.running) {
        QoxCMessage_print(1, "qox_timer_handler already running, concurrent calls are not allowed, returning\n");
        return 1;
    }
    if (!g.enabled)
        return 1;
    g.running = true;
    g.pass++;
    uint32_t handler_start = qox_tick_get();

    QoxCDeferred_runDue(QoxCDeferred_nowMs());

    if (handler_start == 0) {
        if (++g.zero_tick_calls > kZeroTickWarnCalls) {
            QoxCMessage_print(0, "qox_timer_handler: it seems qox_tick_inc() is not called.\n");
            g.zero_tick_calls = 0;
        }
    } else {
        g.zero_tick_calls = 0;
    }

    bool restart;
    do {
        restart = false;
        g.deleted = false;
        g.created = false;
        for (qox_timer *t = g.head; t;) {
            qox_timer *next = t->next;
            if (exec_timer(t)) {
                restart = true;
                break;
            }
            t = next;
        }
    } while (restart);

    uint32_t next_due = QOX_NO_TIMER_READY;
    for (qox_timer *t = g.head; t; t = t->next) {
        if (t->paused)
            continue;
        uint32_t elapsed = qox_tick_elaps(t->last_run);
        uint32_t left = (t->ready || elapsed >= t->period) ? 0 : t->period - elapsed;
        if (left < next_due)
            next_due = left;
    }

    g.busy_time += qox_tick_elaps(handler_start);
    uint32_t idle_elapsed = qox_tick_elaps(g.idle_last);
    if (idle_elapsed >= kIdlePeriodMs) {
        int64_t idle = 100 - (int64_t)g.busy_time * 100 / idle_elapsed;
        g.idle = (uint8_t)(idle < 0 ? 0 : idle);
        g.busy_time = 0;
        g.idle_last = qox_tick_get();
    }

    g.running = false;
    return next_due;
}

/* ---- Timers ------------------------------------------------------------------- */

qox_timer *qox_timer_create(qox_timer_cb_t timer_cb, uint32_t period, void *user_data)
{
    qox_timer *timer = (qox_timer *)QoxCMem_calloc(1, sizeof(qox_timer));
    if (!timer)
        return nullptr;
    timer->period = period;
    timer->timer_cb = timer_cb;
    timer->user_data = user_data;
    timer->repeat_count = -1;
    timer->last_run = qox_tick_get();
    timer->handler_pass = g.pass - 1; /* may run in the current pass when due */
    timer->next = g.head;
    g.head = timer;
    g.created = true;
    return timer;
}

qox_timer *qox_timer_create_basic(void)
{
    return qox_timer_create(nullptr, 500, nullptr);
}

void qox_timer_del(qox_timer *timer)
{
    if (!timer)
        return;
    unlink_timer(timer);
    QoxCMem_free(timer);
    g.deleted = true;
}

void qox_timer_pause(qox_timer *timer)
{
    if (timer)
        timer->paused = 1;
}

void qox_timer_resume(qox_timer *timer)
{
    if (timer)
        timer->paused = 0;
}

void qox_timer_set_cb(qox_timer *timer, qox_timer_cb_t timer_cb)
{
    if (timer)
        timer->timer_cb = timer_cb;
}

void qox_timer_set_period(qox_timer *timer, uint32_t period)
{
    if (timer)
        timer->period = period;
}

void qox_timer_ready(qox_timer *timer)
{
    /* A back-dated last run alone fails for periods near 2^32, where the
     * elapsed time wraps round to almost nothing: the flag decides. */
    if (timer) {
        timer->last_run = qox_tick_get() - timer->period - 1;
        timer->ready = 1;
    }
}

void qox_timer_set_repeat_count(qox_timer *timer, int32_t repeat_count)
{
    if (timer)
        timer->repeat_count = repeat_count;
}

void qox_timer_reset(qox_timer *timer)
{
    if (timer) {
        timer->last_run = qox_tick_get();
        timer->ready = 0;
    }
}

void qox_timer_enable(bool enable)
{
    g.enabled = enable;
}

uint8_t qox_timer_get_idle(void)
{
    return g.idle;
}

qox_timer *qox_timer_get_next(qox_timer *timer)
{
    return timer ? timer->next : g.head;
}

void *qox_timer_get_user_data(const qox_timer *timer)
{
    return timer ? timer->user_data : nullptr;
}

void qox_timer_deinit(void)
{
    while (g.head)
        qox_timer_del(g.head);
    g = TimerState{};
}

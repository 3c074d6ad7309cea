/* qox_timer.h - the toolkit's clock and its only scheduler.
 *
 * The tick is a u32 millisecond counter that the main loop advances from the
 * monotonic clock (tests advance it by hand with qox_tick_inc). Timers run
 * from qox_timer_handler on the GUI thread: input reading, animations, the
 * refresh and the screen's own timers all live here.
 *
 *   static void blink(qox_timer *t) { toggle(qox_timer_get_user_data(t)); }
 *   qox_timer *t = qox_timer_create(blink, 250, led);   // every 250 ms
 *   qox_timer_set_repeat_count(t, 6);                   // then deleted
 *
 * A timer is due when qox_tick_elaps(last_run) >= period. A repeat count of
 * -1 runs forever; a positive count is decremented on every run and the
 * timer is freed once it reaches 0. A callback may create or delete timers,
 * including its own. A timer runs at most once per handler call, even with
 * period 0.
 */
#ifndef QOX_TIMER_H
#define QOX_TIMER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOX_NO_TIMER_READY 0xFFFFFFFFu /* handler result: no timer is running */

/* ---- Tick ------------------------------------------------------------------ */

void qox_tick_inc(uint32_t tick_period_ms);  /* advance the tick */
uint32_t qox_tick_get(void);                 /* milliseconds since start (wraps) */
uint32_t qox_tick_elaps(uint32_t prev_tick); /* now - prev, unsigned wrap-around */

/* ---- Timers ------------------------------------------------------------------ */

typedef struct qox_timer qox_timer;
typedef void (*qox_timer_cb_t)(qox_timer *timer);

/* A periodic callback, a node of the timer list. */
struct qox_timer {
    qox_timer *next;         /* list link (the list owns the node) */
    uint32_t period;         /* ms between runs */
    uint32_t last_run;       /* tick of the last run (or of creation/reset) */
    qox_timer_cb_t timer_cb; /* called on every run; may be null */
    void *user_data;         /* the creator's value */
    int32_t repeat_count;    /* runs left; -1 forever */
    uint32_t paused : 1;     /* skipped by the handler while set */
    uint32_t ready : 1;      /* due at the next run whatever the period (internal) */
    uint32_t handler_pass;   /* handler call that last ran it (internal) */
};

/* Runs every due timer; returns the ms until the next one is due (0 when one
 * is overdue, QOX_NO_TIMER_READY when none is running). A nested call, or a
 * call while the module is disabled, returns 1. */
uint32_t qox_timer_handler(void);

qox_timer *qox_timer_create(qox_timer_cb_t timer_cb, uint32_t period, void *user_data);
qox_timer *qox_timer_create_basic(void); /* period 500, no callback */
void qox_timer_del(qox_timer *timer);
void qox_timer_pause(qox_timer *timer);
void qox_timer_resume(qox_timer *timer);
void qox_timer_set_cb(qox_timer *timer, qox_timer_cb_t timer_cb);
void qox_timer_set_period(qox_timer *timer, uint32_t period);
void qox_timer_ready(qox_timer *timer);   /* run at the next handler call */
void qox_timer_set_repeat_count(qox_timer *timer, int32_t repeat_count);
void qox_timer_reset(qox_timer *timer);   /* the period restarts now */
void qox_timer_enable(bool enable);       /* on/off for the whole module */
uint8_t qox_timer_get_idle(void);         /* percent of time outside the handler */
qox_timer *qox_timer_get_next(qox_timer *timer); /* null: the first */
void *qox_timer_get_user_data(const qox_timer *timer);

/* Deletes every timer and resets the module (toolkit deinit and tests). */
void qox_timer_deinit(void);

#ifdef __cplusplus
}
#endif

#endif

/* qox_loop.h - the main loop: one step runs the calls posted from other
 * threads, advances the tick from the monotonic clock, runs the timers and
 * sleeps until the next timer is due or the loop is woken.
 *
 *   while (qox_loop_step(QOX_LOOP_WAIT_FOREVER)) {}   // what qox_loop_run does
 *
 *   // on a worker thread:
 *   qox_async_call(show_result, job);   // show_result(job) runs on the GUI thread
 *
 * The window driver plugs in through qox_loop_driver_ops: it pumps its
 * messages at the start of a step, says when the application should end,
 * and does the sleeping (so that window messages end it too). Without a
 * driver the loop sleeps on an event of its own that qox_loop_wake signals.
 *
 * qox_async_call, qox_loop_wake and qox_loop_quit may be called from any
 * thread; everything else belongs to the GUI thread.
 */
#ifndef QOX_LOOP_H
#define QOX_LOOP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QOX_LOOP_WAIT_FOREVER 0xFFFFFFFFu

/* What the window driver does for the loop; null slots are skipped (a null
 * wait uses the loop's own event). */
typedef struct qox_loop_driver_ops {
    void (*process_events)(void *ctx);       /* handle pending window messages */
    bool (*should_quit)(void *ctx);          /* the application should end */
    void (*wait)(void *ctx, uint32_t ms);    /* sleep up to ms, or until woken */
    void (*wake)(void *ctx);                 /* end a wait early; any thread */
} qox_loop_driver_ops;

/* Kept by pointer; null goes back to the built-in event. GUI thread, before
 * other threads post calls. */
void qox_loop_set_driver(const qox_loop_driver_ops *ops, void *ctx);

typedef void (*qox_async_cb_t)(void *user_data);

/* One pass; false when the loop should end. */
bool qox_loop_step(uint32_t max_wait_ms);
/* Steps until one returns false; the quit code (0 when not quitting). */
int qox_loop_run(void);
void qox_loop_quit(int code);
bool qox_loop_is_quitting(void);
void qox_loop_wake(void);
/* Queues cb(user_data) for the GUI thread and wakes it; false when it could
 * not be queued. */
bool qox_async_call(qox_async_cb_t cb, void *user_data);
/* Drops queued calls and resets the quit state and the clock. */
void qox_loop_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif

/* qox_anim.h - animations: a value moved from start to end over time along
 * a path, driven by one animation timer (30 ms, paused while none runs).
 *
 *   qox_anim a;
 *   qox_anim_init(&a);
 *   qox_anim_set_var(&a, obj);
 *   qox_anim_set_exec_cb(&a, set_x);           // set_x(obj, value)
 *   qox_anim_set_values(&a, 0, 200);
 *   qox_anim_set_time(&a, 300);
 *   qox_anim_set_path_cb(&a, qox_anim_path_ease_out);
 *   qox_anim_start(&a);                        // the record is copied
 *
 * Times are in ms of the toolkit tick. act_time is negative while the
 * animation waits for its delay. A path maps the elapsed part of the time
 * (0..1024) to the part of the way (1024 = the end; overshoot goes beyond).
 * Starting an animation replaces a running one with the same var and
 * exec_cb. Callbacks may start and delete animations, their own included.
 */
#ifndef QOX_ANIM_H
#define QOX_ANIM_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/display/qox_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOX_ANIM_REPEAT_INFINITE 0xFFFFu
#define QOX_ANIM_RESOLUTION 1024 /* the path's unit: 1024 = the whole way */

typedef struct qox_anim qox_anim;
typedef void (*qox_anim_exec_cb_t)(void *var, int32_t value);
typedef void (*qox_anim_cb_t)(qox_anim *anim);
typedef int32_t (*qox_anim_get_value_cb_t)(qox_anim *anim);
typedef int32_t (*qox_anim_path_cb_t)(const qox_anim *anim);

/* An animation record; running ones are nodes of the animation list. */
struct qox_anim {
    qox_anim *next;                       /* list link (running copies only) */
    void *var;                            /* what is animated, handed to exec_cb */
    qox_anim_exec_cb_t exec_cb;           /* applies a value; may be null */
    qox_anim_cb_t start_cb;               /* when the delay is over */
    qox_anim_cb_t ready_cb;               /* when it ended, just before it is freed */
    qox_anim_get_value_cb_t get_value_cb; /* offset added to start and end */
    qox_anim_path_cb_t path_cb;           /* null means linear */
    int32_t start_value;                  /* value at act_time 0 */
    int32_t current_value;                /* last value applied */
    int32_t end_value;                    /* value at act_time == time */
    int32_t time;                         /* ms of one run */
    int32_t act_time;                     /* ms elapsed; negative during a delay */
    uint32_t playback_delay;              /* ms before running back */
    uint32_t playback_time;               /* ms of the run back; 0 none */
    uint32_t repeat_delay;                /* ms between repeats */
    uint16_t repeat_cnt;                  /* runs; QOX_ANIM_REPEAT_INFINITE forever */
    uint8_t early_apply : 1;              /* apply the start value at start, not after the delay */
    uint8_t playback_now : 1;             /* running back */
    uint8_t pass_marker : 1;              /* timer pass that last advanced it */
    uint8_t start_cb_called : 1;          /* the delay is over */
    void *user_data;                      /* the starter's own */
};

/* End value 100, time 500, one run, early apply, linear path. */
void qox_anim_init(qox_anim *anim);

static inline void qox_anim_set_var(qox_anim *a, void *var) { a->var = var; }
static inline void qox_anim_set_exec_cb(qox_anim *a, qox_anim_exec_cb_t cb) { a->exec_cb = cb; }
static inline void qox_anim_set_values(qox_anim *a, int32_t start, int32_t end)
{
    a->start_value = start;
    a->current_value = start;
    a->end_value = end;
}
static inline void qox_anim_set_time(qox_anim *a, uint32_t ms) { a->time = (int32_t)ms; }
static inline void qox_anim_set_delay(qox_anim *a, uint32_t ms) { a->act_time = -(int32_t)ms; }
static inline void qox_anim_set_path_cb(qox_anim *a, qox_anim_path_cb_t cb) { a->path_cb = cb; }
static inline void qox_anim_set_start_cb(qox_anim *a, qox_anim_cb_t cb) { a->start_cb = cb; }
static inline void qox_anim_set_ready_cb(qox_anim *a, qox_anim_cb_t cb) { a->ready_cb = cb; }
static inline void qox_anim_set_get_value_cb(qox_anim *a, qox_anim_get_value_cb_t cb) { a->get_value_cb = cb; }
static inline void qox_anim_set_playback_time(qox_anim *a, uint32_t ms) { a->playback_time = ms; }
static inline void qox_anim_set_playback_delay(qox_anim *a, uint32_t ms) { a->playback_delay = ms; }
static inline void qox_anim_set_repeat_count(qox_anim *a, uint16_t cnt) { a->repeat_cnt = cnt; }
static inline void qox_anim_set_repeat_delay(qox_anim *a, uint32_t ms) { a->repeat_delay = ms; }
static inline void qox_anim_set_early_apply(qox_anim *a, bool on) { a->early_apply = on ? 1 : 0; }
static inline void qox_anim_set_user_data(qox_anim *a, void *user_data) { a->user_data = user_data; }

/* Copies the record into the running list; returns the running copy (null
 * when out of memory). */
qox_anim *qox_anim_start(const qox_anim *anim);
/* Deletes every running animation matching var and exec_cb (null matches
 * any) without calling ready_cb; true when one was deleted. */
bool qox_anim_del(void *var, qox_anim_exec_cb_t exec_cb);
void qox_anim_del_all(void);
qox_anim *qox_anim_get(void *var, qox_anim_exec_cb_t exec_cb);
uint16_t qox_anim_count_running(void);
qox_timer *qox_anim_get_timer(void);
/* ms to cover start..end at speed units per second (at least 1 when moving). */
uint32_t qox_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end);

/* Paths. */
int32_t qox_anim_path_linear(const qox_anim *anim);
int32_t qox_anim_path_step(const qox_anim *anim);
int32_t qox_anim_path_ease_in(const qox_anim *anim);
int32_t qox_anim_path_ease_out(const qox_anim *anim);
int32_t qox_anim_path_ease_in_out(const qox_anim *anim);
int32_t qox_anim_path_overshoot(const qox_anim *anim);
int32_t qox_anim_path_bounce(const qox_anim *anim);

/* Cubic Bezier over t with control values u0..u3, everything in 1/1024. */
int32_t qox_bezier3(uint32_t t, int32_t u0, uint32_t u1, uint32_t u2, int32_t u3);
/* value clamped to in_min..in_max (either order) mapped linearly to out. */
int32_t qox_map(int32_t value, int32_t in_min, int32_t in_max, int32_t out_min, int32_t out_max);

/* Module start and end (the display layer's init/deinit). */
void qox_anim_core_init(void);
void qox_anim_core_deinit(void);

#ifdef __cplusplus
}
#endif

#endif

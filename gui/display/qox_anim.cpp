/* qox_anim.cpp - the running-animation list, its timer, and the paths.
 *
 * Sections: 1. timer pass  2. start/delete/query  3. paths and helpers.
 *
 * The list is singly linked (newest first). The timer flips a pass marker on
 * every run; only animations whose marker differs are advanced, so one that
 * a callback starts during a pass waits for the next one, and a walk that
 * restarts after a deletion does not advance anything twice.
 */
#include "gui/display/qox_anim.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/qoxc_mem.h"

namespace {

constexpr uint32_t kAnimPeriodMs = 30;

/* The animation module's state. */
struct AnimState {
    qox_anim *head = nullptr;     /* running animations */
    qox_timer *timer = nullptr;   /* the animation timer */
    uint32_t last_run = 0;        /* tick of the timer's last pass */
    uint8_t pass_marker = 0;      /* flipped on every pass */
    bool list_changed = false;    /* an animation was deleted during a pass */
};

AnimState g;

void unlink_anim(qox_anim *anim)
{
    for (qox_anim **p = &g.head; *p; p = &(*p)->next) {
        if (*p == anim) {
            *p = anim->next;
            return;
        }
    }
}

void free_anim(qox_anim *anim)
{
    unlink_anim(anim);
    QoxCMem_free(anim);
    g.list_changed = true;
    if (!g.head && g.timer)
        qox_timer_pause(g.timer);
}

int32_t path_value(const qox_anim *a)
{
    return a->path_cb ? a->path_cb(a) : qox_anim_path_linear(a);
}

void swap_values(qox_anim *a)
{
    std::swap(a->start_value, a->end_value);
}

/* The run ended: play back, repeat, or finish. Returns true when freed. */
bool anim_ready(qox_anim *a)
{
    if (!a->playback_now && a->playback_time != 0) {
        /* The forward time is parked in playback_time and comes back with
         * the next repeat. */
        uint32_t fwd = (uint32_t)a->time;
        a->playback_now = 1;
        a->act_time = -(int32_t)a->playback_delay;
        swap_values(a);
        a->time = (int32_t)a->playback_time;
        a->playback_time = fwd;
        return false;
    }
    if (a->repeat_cnt != QOX_ANIM_REPEAT_INFINITE && a->repeat_cnt > 0)
        a->repeat_cnt--;
    if (a->repeat_cnt == 0) {
        /* Unlink before the callback so that it sees the list without us
         * and may start a follow-up on the same var. */
        unlink_anim(a);
        g.list_changed = true;
        if (a->ready_cb)
            a->ready_cb(a);
        QoxCMem_free(a);
        if (!g.head && g.timer)
            qox_timer_pause(g.timer);
        return true;
    }
    a->act_time = -(int32_t)a->repeat_delay;
    if (a->playback_now) {
        uint32_t back = (uint32_t)a->time;
        a->playback_now = 0;
        swap_values(a);
        a->time = (int32_t)a->playback_time;
        a->playback_time = back;
    }
    return false;
}

/* Advances one animation; true when the walk must restart. */
bool advance(qox_anim *a, uint32_t elapsed)
{
    a->pass_marker = g.pass_marker;
    a->act_time += (int32_t)elapsed;
    if (a->act_time < 0)
        return false;
    if (!a->start_cb_called) {
        a->start_cb_called = 1;
        if (!a->early_apply && a->get_value_cb) {
            int32_t offset = a->get_value_cb(a);
            a->start_value += offset;
            a->end_value += offset;
        }
        if (a->start_cb)
            a->start_cb(a);
        if (g.list_changed)
            return true; /* a may be gone */
    }
    a->act_time = std::min(a->act_time, a->time);
    int32_t value = path_value(a);
    if (value != a->current_value) {
        a->current_value = value;
        if (a->exec_cb)
            a->exec_cb(a->var, value);
        if (g.list_changed)
            return true;
    }
    if (a->act_time >= a->time) {
        anim_ready(a);
        return g.list_changed;
    }
    return false;
}

/* Step-only animations need no 30 ms pass: wake at the nearest end. */
void adjust_period()
{
    uint32_t nearest = UINT32_MAX;
    for (qox_anim *a = g.head; a; a = a->next) {
        if (a->path_cb != qox_anim_path_step) {
            qox_timer_set_period(g.timer, kAnimPeriodMs);
            return;
        }
        int32_t left = a->time - a->act_time;
        nearest = std::min(nearest, (uint32_t)std::max(left, 1));
    }
    if (g.head)
        qox_timer_set_period(g.timer, nearest);
}

void anim_timer_cb(qox_timer *)
{
    uint32_t elapsed = qox_tick_elaps(g.last_run);
    g.last_run = qox_tick_get();
    g.pass_marker ^= 1u;
    bool restart;
    do {
        restart = false;
        g.list_changed = false;
        for (qox_anim *a = g.head; a;) {
            qox_anim *next = a->next;
            if (a->pass_marker != g.pass_marker && advance(a, elapsed)) {
                restart = true;
                break;
            }
            a = next;
        }
    } while (restart);
    adjust_period();
}

} // namespace

/* ---- 2. Start, delete, query ------------------------------------------------ */

void qox_anim_core_init(void)
{
    if (g.timer)
        return;
    g.timer = qox_timer_create(anim_timer_cb, kAnimPeriodMs, nullptr);
    if (g.timer)
        qox_timer_pause(g.timer);
    g.last_run = qox_tick_get();
}

void qox_anim_core_deinit(void)
{
    while (g.head) {
        qox_anim *a = g.head;
        g.head = a->next;
        QoxCMem_free(a);
    }
    qox_timer_del(g.timer);
    g = AnimState{};
}

void qox_anim_init(qox_anim *anim)
{
    if (!anim)
        return;
    *anim = qox_anim{};
    anim->end_value = 100;
    anim->time = 500;
    anim->repeat_cnt = 1;
    anim->early_apply = 1;
    anim->path_cb = qox_anim_path_linear;
}

qox_anim *qox_anim_start(const qox_anim *anim)
{
    if (!anim)
        return nullptr;
    if (!g.timer)
        qox_anim_core_init();
    if (anim->exec_cb)
        qox_anim_del(anim->var, anim->exec_cb);
    qox_anim *a = (qox_anim *)QoxCMem_alloc(sizeof(qox_anim));
    if (!a)
        return nullptr;
    *a = *anim;
    a->playback_now = 0;
    a->start_cb_called = 0;
    a->pass_marker = g.pass_marker;
    if (g.head) {
        /* The next pass adds the time since the last pass: take back what
         * passed before this animation existed. */
        a->act_time -= (int32_t)qox_tick_elaps(g.last_run);
    } else {
        g.last_run = qox_tick_get();
        qox_timer_reset(g.timer);
    }
    if (a->early_apply) {
        if (a->get_value_cb) {
            int32_t offset = a->get_value_cb(a);
            a->start_value += offset;
            a->end_value += offset;
        }
        a->current_value = a->start_value;
        if (a->exec_cb)
            a->exec_cb(a->var, a->start_value);
    } else {
        /* Nothing applied yet: the first computed value must reach exec_cb. */
        a->current_value = a->start_value == INT32_MIN ? INT32_MAX : INT32_MIN;
    }
    a->next = g.head;
    g.head = a;
    qox_timer_set_period(g.timer, kAnimPeriodMs);
    qox_timer_resume(g.timer);
    return a;
}

bool qox_anim_del(void *var, qox_anim_exec_cb_t exec_cb)
{
    bool deleted = false;
    for (qox_anim *a = g.head; a;) {
        qox_anim *next = a->next;
        if ((!var || a->var == var) && (!exec_cb || a->exec_cb == exec_cb)) {
            free_anim(a);
            deleted = true;
        }
        a = next;
    }
    return deleted;
}

void qox_anim_del_all(void)
{
    qox_anim_del(nullptr, nullptr);
}

qox_anim *qox_anim_get(void *var, qox_anim_exec_cb_t exec_cb)
{
    for (qox_anim *a = g.head; a; a = a->next) {
        if (a->var == var && (!exec_cb || a->exec_cb == exec_cb))
            return a;
    }
    return nullptr;
}

uint16_t qox_anim_count_running(void)
{
    uint16_t n = 0;
    for (qox_anim *a = g.head; a; a = a->next)
        n++;
    return n;
}

qox_timer *qox_anim_get_timer(void)
{
    return g.timer;
}

uint32_t qox_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end)
{
    if (speed == 0)
        return 0;
    uint64_t d = (uint64_t)std::llabs((int64_t)end - start) * 1000u;
    uint64_t t = d / speed;
    if (d < speed)
        t += 1;
    return (uint32_t)std::min<uint64_t>(t, UINT32_MAX);
}

/* ---- 3. Paths and helpers ---------------------------------------------------- */

int32_t qox_map(int32_t value, int32_t in_min, int32_t in_max, int32_t out_min, int32_t out_max)
{
    int32_t lo = std::min(in_min, in_max);
    int32_t hi = std::max(in_min, in_max);
    value = std::clamp(value, lo, hi);
    if (in_max == in_min)
        return out_max;
    int64_t num = ((int64_t)value - in_min) * ((int64_t)out_max - out_min);
    return (int32_t)(num / ((int64_t)in_max - in_min) + out_min);
}

int32_t qox_bezier3(uint32_t t, int32_t u0, uint32_t u1, uint32_t u2, int32_t u3)
{
    int64_t tt = t;
    int64_t r = 1024 - tt;
    int64_t r2 = (r * r) >> 10;
    int64_t t2 = (tt * tt) >> 10;
    int64_t v1 = (int64_t)u0 * ((r * r2) >> 10) >> 10;
    int64_t v2 = (3 * (int64_t)u1 * tt * r2) >> 20;
    int64_t v3 = (3 * (int64_t)u2 * r * t2) >> 20;
    int64_t v4 = (int64_t)u3 * ((tt * t2) >> 10) >> 10;
    return (int32_t)(v1 + v2 + v3 + v4);
}

namespace {

int32_t path_t(const qox_anim *a)
{
    return qox_map(a->act_time, 0, a->time, 0, QOX_ANIM_RESOLUTION);
}

int32_t along(const qox_anim *a, int32_t p)
{
    int64_t d = (int64_t)a->end_value - a->start_value;
    return (int32_t)(a->start_value + ((d * p) >> 10));
}

int32_t bezier_path(const qox_anim *a, uint32_t u1, uint32_t u2)
{
    return along(a, qox_bezier3((uint32_t)path_t(a), 0, u1, u2, QOX_ANIM_RESOLUTION));
}

} // namespace

int32_t qox_anim_path_linear(const qox_anim *anim)
{
    return along(anim, path_t(anim));
}

int32_t qox_anim_path_step(const qox_anim *anim)
{
    return anim->act_time >= anim->time ? anim->end_value : anim->start_value;
}

int32_t qox_anim_path_ease_in(const qox_anim *anim)
{
    return bezier_path(anim, 50, 100);
}

int32_t qox_anim_path_ease_out(const qox_anim *anim)
{
    return bezier_path(anim, 900, 950);
}

int32_t qox_anim_path_ease_in_out(const qox_anim *anim)
{
    return bezier_path(anim, 50, 952);
}

int32_t qox_anim_path_overshoot(const qox_anim *anim)
{
    return bezier_path(anim, 1000, 1300);
}

int32_t qox_anim_path_bounce(const qox_anim *anim)
{
    int64_t t = path_t(anim);
    int64_t d = (int64_t)anim->end_value - anim->start_value;
    if (t <= 407) {
        t = (t * 2500) >> 10;
    } else if (t <= 613) {
        t = 3064 - 5 * t;
        d /= 20;
    } else if (t <= 818) {
        t = 5 * t - 3070;
        d /= 20;
    } else if (t <= 920) {
        t = 9214 - 10 * t;
        d /= 40;
    } else {
        t = 10 * t - 9210;
        d /= 40;
    }
    t = std::clamp<int64_t>(t, 0, QOX_ANIM_RESOLUTION);
    int64_t b = qox_bezier3((uint32_t)t, QOX_ANIM_RESOLUTION, 800, 500, 0);
    return (int32_t)(anim->end_value - ((d * b) >> 10));
}

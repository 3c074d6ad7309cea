/* events_host.cpp - the headless display, tick and async queue of the event tests. */
#include "events_host.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "gui/core/qox_event.h"

namespace evhost {

namespace {

/* The one fake display. */
struct Display {
    std::vector<qox_obj *> screens; /* creation order */
    qox_obj *act = nullptr;         /* active screen */
    qox_obj *top = nullptr;         /* top layer */
    qox_obj *sys = nullptr;         /* system layer */
};

// The one display instance. Its address, cast by as_disp, is the only qox_disp handle the ops hand
// out, and every op ignores the handle it is given.
Display g_disp;
bool g_installed = false;
uint32_t g_tick = 0;
std::mutex g_async_mutex;
std::vector<std::pair<void (*)(void *), void *>> g_async; /* guarded by g_async_mutex */
// Atomic because async_call reads it before taking g_async_mutex.
std::atomic<bool> g_async_fails{false};

qox_disp *as_disp()
{
    return reinterpret_cast<qox_disp *>(&g_disp);
}

qox_disp *get_default()
{
    return g_installed ? as_disp() : nullptr;
}

qox_disp *get_next(qox_disp *disp)
{
    // Iteration sees at most one display: a null start gives the default (null while uninstalled),
    // and any display gives null as its successor.
    return disp == nullptr ? get_default() : nullptr;
}

bool add_screen(qox_disp *, qox_obj *scr)
{
    g_disp.screens.push_back(scr);
    return true;
}

void remove_screen(qox_disp *, qox_obj *scr)
{
    auto &v = g_disp.screens;
    // Erases every copy of scr; a screen not in the list leaves it unchanged.
    v.erase(std::remove(v.begin(), v.end(), scr), v.end());
}

uint32_t get_screen_cnt(qox_disp *)
{
    return static_cast<uint32_t>(g_disp.screens.size());
}

qox_obj *get_screen(qox_disp *, uint32_t index)
{
    // An index past the end gives nullptr rather than reading out of range.
    return index < g_disp.screens.size() ? g_disp.screens[index] : nullptr;
}

qox_obj *get_act_screen(qox_disp *)
{
    return g_disp.act;
}

void clear_act_screen(qox_disp *)
{
    g_disp.act = nullptr;
}

qox_coord get_hor_res(qox_disp *)
{
    return 800;
}

qox_coord get_ver_res(qox_disp *)
{
    return 480;
}

qox_coord get_dpi(qox_disp *)
{
    return 130;
}

const qox_core_disp_ops kDispOps = {
    .init = nullptr,
    .deinit = nullptr,
    .get_default = get_default,
    .get_next = get_next,
    .add_screen = add_screen,
    .remove_screen = remove_screen,
    .get_screen_cnt = get_screen_cnt,
    .get_screen = get_screen,
    .get_act_screen = get_act_screen,
    .clear_act_screen = clear_act_screen,
    .get_hor_res = get_hor_res,
    .get_ver_res = get_ver_res,
    .get_dpi = get_dpi,
    .get_theme = nullptr,
    .invalidate_area = nullptr,
    .refr_timer_resume = nullptr,
    .anim_delete_obj = nullptr,
    .cache_drop = nullptr,
    .anim_start = nullptr,
    .anim_del = nullptr,
    .anim_get_end = nullptr,
};

qox_obj *layer_top_of(qox_disp *)
{
    return g_disp.top;
}

qox_obj *layer_sys_of(qox_disp *)
{
    return g_disp.sys;
}

// While the fail flag is set, nothing is queued and the caller sees false; otherwise the call
// waits in g_async until run_async drains it.
bool async_call(void (*cb)(void *), void *user)
{
    if (g_async_fails.load()) {
        return false;
    }
    std::lock_guard<std::mutex> hold(g_async_mutex);
    g_async.emplace_back(cb, user);
    return true;
}

const qox_indev_host_ops kHostOps = {
    .tick_get = tick,
    .timer_create = nullptr,
    .timer_del = nullptr,
    .timer_get_user_data = nullptr,
    .get_layer_top = layer_top_of,
    .get_layer_sys = layer_sys_of,
    .get_rotation = nullptr,
    .trig_activity = nullptr,
    .async_call = async_call,
};

} // namespace

qox_obj *install()
{
    g_installed = true;
    g_tick = 1000; /* not 0: a zero press time must not look special */
    qox_core_set_disp_ops(&kDispOps);
    qox_event_layer_install();
    qox_indev_set_host_ops(&kHostOps);
    qox_core_get_indev_ops()->init();
    // The three objects are made only after every hook above is set. The active screen is
    // returned, and top and sys are reached through layer_top and the host ops.
    g_disp.act = qox_obj_create(nullptr);
    g_disp.top = qox_obj_create(nullptr);
    g_disp.sys = qox_obj_create(nullptr);
    /* The layers let clicks through, as a display's own layers do. */
    qox_obj_clear_flag(g_disp.top, QOX_OBJ_FLAG_CLICKABLE);
    qox_obj_clear_flag(g_disp.sys, QOX_OBJ_FLAG_CLICKABLE);
    return g_disp.act;
}

void uninstall()
{
    // The loop ends only if each qox_obj_delete takes its screen out of g_disp.screens through
    // remove_screen.
    while (!g_disp.screens.empty()) {
        qox_obj_delete(g_disp.screens.back());
    }
    // Drops the pointers to the now deleted screens and layers.
    g_disp = Display{};
    qox_core_get_indev_ops()->deinit();
    {
        std::lock_guard<std::mutex> hold(g_async_mutex);
        g_async.clear();
    }
    // Later tests start with async calls working again.
    g_async_fails = false;
    qox_indev_set_host_ops(nullptr);
    qox_core_set_indev_ops(nullptr);
    qox_core_set_disp_ops(nullptr);
    g_installed = false;
}

qox_obj *layer_top()
{
    return g_disp.top;
}

uint32_t tick()
{
    return g_tick;
}

void tick_add(uint32_t ms)
{
    g_tick += ms;
}

void run_reads(qox_indev *indev, uint32_t total_ms, uint32_t step_ms)
{
    // step_ms must be nonzero. With total 300 and step 10 there are 30 reads and the tick moves by
    // 300; with total 25 there are 3 reads and it moves by 30.
    for (uint32_t t = 0; t < total_ms; t += step_ms) {
        tick_add(step_ms);
        qox_indev_read(indev);
    }
}

int run_async()
{
    std::vector<std::pair<void (*)(void *), void *>> calls;
    {
        std::lock_guard<std::mutex> hold(g_async_mutex);
        // Swapping under the lock and running outside it lets a callback queue new calls without
        // deadlock; those wait for the next run_async.
        calls.swap(g_async);
    }
    for (auto &c : calls) {
        c.first(c.second);
    }
    return static_cast<int>(calls.size());
}

void set_async_fails(bool fail)
{
    g_async_fails = fail;
}

} // namespace evhost

/* qox_disp_indev.cpp - the input layer's host table filled from the display
 * layer. */
#include "gui/display/qox_disp_indev.h"
#include "gui/display/qox_display_private.h"

#include "gui/display/qox_disp.h"
#include "gui/display/qox_loop.h"

namespace {

// A null display is resolved to the default one; with no display at all the rotation reported is
// 0, otherwise it is the driver's rotated value.
uint32_t get_rotation(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->driver->rotated : 0;
}

// The host table the input layer receives. timer_get_user_data goes through a lambda; every other
// slot takes a display-layer function directly.
const qox_indev_host_ops kHostOps = {
    .tick_get = qox_tick_get,
    .timer_create = qox_timer_create,
    .timer_del = qox_timer_del,
    .timer_get_user_data = [](qox_timer *t) { return qox_timer_get_user_data(t); },
    .get_layer_top = qox_disp_get_layer_top,
    .get_layer_sys = qox_disp_get_layer_sys,
    .get_rotation = get_rotation,
    .trig_activity = qox_disp_trig_activity,
    .async_call = qox_async_call,
};

} // namespace

const qox_indev_host_ops *qox_disp_indev_host_ops(void)
{
    return &kHostOps;
}

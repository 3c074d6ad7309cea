/* events_host.h - a headless stand-in for the display layer as the event
 * tests need it: one display with an active screen and two layers, a
 * manual tick, and an asynchronous-call queue the test drains itself. */
#ifndef EVENTS_HOST_H
#define EVENTS_HOST_H

#include <stdint.h>

#include "gui/core/qox_indev.h"
#include "gui/core/qox_obj.h"

namespace evhost {

/* Installs the layer hooks and a 800 x 480 display; returns the active screen. */
qox_obj *install();
/* Deletes the screens and removes the hooks. */
void uninstall();

qox_obj *layer_top();
uint32_t tick();            /* the manual tick */
void tick_add(uint32_t ms); /* advance it */

/* Advances the tick by step_ms and reads the device, until the tick has
 * moved by total_ms. */
void run_reads(qox_indev *indev, uint32_t total_ms, uint32_t step_ms = 10);

/* Runs the queued asynchronous calls (GUI thread); returns how many ran. */
int run_async();
/* Makes the next asynchronous-call requests fail. */
void set_async_fails(bool fail);

} // namespace evhost

#endif

/* scripted_indev.h - pointer and keypad devices fed from a script of timed
 * events, for driving the toolkit's input processing without a window.
 *
 * A script is a list of changes, each holding from its time on: the device
 * reads the last change whose time has come. A key-up mark is read once, as
 * a driver's event queue would deliver it. The caller owns the clock
 * (a function returning the tick in ms) and decides when reads happen:
 *
 *   guitest::ScriptedIndev *mouse = guitest::scripted_pointer_create(my_tick);
 *   guitest::script_press(mouse, 0, 50, 50);
 *   guitest::script_drag(mouse, 0, 100, {50, 50}, {50, 10}, 10);
 *   guitest::script_release(mouse, 100);
 *   for (...) { advance my_tick by 10; qox_indev_read(mouse->indev); }
 */
#ifndef SCRIPTED_INDEV_H
#define SCRIPTED_INDEV_H

#include <stdint.h>

#include <vector>

#include "gui/core/qox_indev.h"

namespace guitest {

/* One change of a scripted device, holding from at_ms on. */
struct ScriptEvent {
    uint32_t at_ms;  /* tick from which it holds */
    uint32_t state;  /* QOX_INDEV_STATE_... */
    qox_point point; /* pointer position */
    uint32_t key;    /* keypad key */
    bool key_up;     /* keypad: the release is a real key-up */
};

/* A registered device and its script. */
struct ScriptedIndev {
    qox_indev_drv drv;               /* the driver record; user_data points back here */
    qox_indev *indev;                /* the registered device */
    std::vector<ScriptEvent> script; /* in time order */
    uint32_t (*clock)(void);         /* the tick the script is read against */
    uint32_t reads;                  /* read callbacks so far */
    size_t key_up_sent;              /* script events whose key-up was read, +1 */
};

/* Null when registration failed (no display). */
ScriptedIndev *scripted_pointer_create(uint32_t (*clock)(void));
ScriptedIndev *scripted_keypad_create(uint32_t (*clock)(void));
void scripted_indev_delete(ScriptedIndev *dev);

/* Pointer: pressed at x, y from at_ms. */
void script_press(ScriptedIndev *dev, uint32_t at_ms, qox_coord x, qox_coord y);
/* Pointer: pressed, moving in a straight line, one change per step_ms. */
void script_drag(ScriptedIndev *dev, uint32_t from_ms, uint32_t to_ms, qox_point from, qox_point to, uint32_t step_ms);
/* Released at the last scripted point (pointer) or key (keypad). */
void script_release(ScriptedIndev *dev, uint32_t at_ms, bool key_up = false);
/* Keypad: key pressed at at_ms and released hold_ms later. */
void script_key(ScriptedIndev *dev, uint32_t at_ms, uint32_t key, uint32_t hold_ms, bool key_up = false);

} // namespace guitest

#endif

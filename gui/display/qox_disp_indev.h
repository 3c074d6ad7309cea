/* qox_disp_indev.h - what the display layer lends the input devices: the
 * tick, timers for their reads, the layers, rotation, activity and the
 * asynchronous call, as the input layer's host table.
 *
 *   qox_indev_set_host_ops(qox_disp_indev_host_ops());   // once, at start-up
 */
#ifndef QOX_DISP_INDEV_H
#define QOX_DISP_INDEV_H

#include "gui/core/qox_indev.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A constant table that lives as long as the program. */
const qox_indev_host_ops *qox_disp_indev_host_ops(void);

#ifdef __cplusplus
}
#endif

#endif

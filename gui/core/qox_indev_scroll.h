/* qox_indev_scroll.h - scroll positions of objects and the scrolling that
 * dragging and throwing do.
 *
 * The scroll offset is kept in the special attributes as the amount the
 * content was moved (positive: moved right/down); the getters return the
 * position, its negation. The room left at each end is measured from the
 * children's extent (hidden and floating children do not count):
 *
 *   top    = scroll position y            (negative: pulled past the top)
 *   bottom = lowest child bottom + bottom padding + border - object bottom
 *
 * Animated scrolls run on the display layer's animations (through the
 * core's hook table), ease-out, 200-400 ms by distance; each animated scroll
 * sends SCROLL_BEGIN when it starts and SCROLL_END when it ends. A direct
 * scroll stops an animation of the same axis. Without that layer animated
 * scrolls are applied at once.
 */
#ifndef QOX_INDEV_SCROLL_H
#define QOX_INDEV_SCROLL_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

qox_coord qox_obj_get_scroll_x(const qox_obj *obj);
qox_coord qox_obj_get_scroll_y(const qox_obj *obj);
qox_coord qox_obj_get_scroll_top(const qox_obj *obj);
qox_coord qox_obj_get_scroll_bottom(const qox_obj *obj);
qox_coord qox_obj_get_scroll_left(const qox_obj *obj);
qox_coord qox_obj_get_scroll_right(const qox_obj *obj);

/* Moves the content by dx, dy (positive: content moves right/down, towards
 * the top-left end) and sends SCROLL. */
void qox_obj_scroll_by(qox_obj *obj, qox_coord dx, qox_coord dy, bool anim);
/* Scrolls to the position x, y. */
void qox_obj_scroll_to(qox_obj *obj, qox_coord x, qox_coord y, bool anim);
/* Brings a position beyond an end back to that end. */
void qox_obj_readjust_scroll(qox_obj *obj, bool anim);

void qox_obj_set_scroll_dir(qox_obj *obj, uint8_t dir); /* QOX_DIR_... bits */
uint8_t qox_obj_get_scroll_dir(const qox_obj *obj);     /* QOX_DIR_ALL without attributes */
void qox_obj_set_scroll_snap_x(qox_obj *obj, uint8_t snap); /* 0 none, 1 start, 2 end, 3 centre */
void qox_obj_set_scroll_snap_y(qox_obj *obj, uint8_t snap);
uint8_t qox_obj_get_scroll_snap_x(const qox_obj *obj);
uint8_t qox_obj_get_scroll_snap_y(const qox_obj *obj);

#ifdef __cplusplus
}
#endif

#endif

/* qox_display_private.h - what the display layer's files share among
 * themselves. Not for use outside gui/display. */
#ifndef QOX_DISPLAY_PRIVATE_H
#define QOX_DISPLAY_PRIVATE_H

#include "gui/display/qox_cache.h"
#include "gui/display/qox_disp.h"

/* The display a call names, or the default one when it names none. */
inline qox_disp *qox_disp_or_default_(qox_disp *disp)
{
    return disp ? disp : qox_disp_get_default();
}

/* The refresh timer's callback; the timer's user data is the display. */
void qox_refr_timer_cb_(qox_timer *timer);
/* Clears the statistics ring (deinit). */
void qox_refr_reset_(void);
/* The object core's invalidation hook: clip to what is visible, tell the
 * caches, record. */
void qox_refr_obj_invalidated_(qox_disp *disp, const qox_obj *obj, const qox_area *area, bool moving);

/* Bitmap cache: an invalidated area inside cached ancestors (moving: obj's
 * own entry keeps its pixels). */
void qox_cache_invalidate_(const qox_obj *obj, const qox_area *area, bool moving);
/* Frees the object's entry (flag cleared or object deleted). */
void qox_cache_drop_(qox_obj *obj);
/* Draws a cached object from its bitmap, re-rendering the dirty part with
 * draw_subtree; false when the object has no usable entry (draw normally). */
bool qox_cache_draw_(qox_obj *obj, qox_draw_ctx_head *ctx, void (*draw_subtree)(qox_draw_ctx_head *ctx, qox_obj *obj));
void qox_cache_deinit_(void);

/* Loop: forget queued calls and the clock (deinit). */
void qox_loop_deinit_(void);

/* Blends color at opa over the pixels of area (clipped to clip) in a buffer
 * of stride pixels whose first pixel is at buf_area's corner. */
void qox_refr_fill_(qox_color *buf, const qox_area *buf_area, const qox_area *clip, const qox_area *area,
                    qox_color color, qox_opa opa);

#endif

/* qox_obj_draw.h - draw descriptors filled from an object's styles, and the
 * object's draw cache.
 *
 * A widget's draw handler starts from a default descriptor, switches off
 * what it does not want, and lets the object's styles fill the rest:
 *
 *   qox_draw_rect_dsc dsc;
 *   qox_draw_rect_dsc_init(&dsc);
 *   dsc.bg_opa = QOX_OPA_TRANSP;                       // no background, please
 *   qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &dsc);
 *   qox_draw_rect(ctx, &dsc, &obj->coords);
 *
 * Rules shared by all five initialisers:
 * - Opacity. The part's QOX_STYLE_OPA (times the main part's for another
 *   part, unless that one covers) is the combined opacity. Below 3 nothing
 *   of the part is drawn: every opacity of the descriptor becomes 0. At 252
 *   or less each element's opacity becomes element * combined / 256.
 * - Colour filter. Every colour taken from a style passes through the part's
 *   colour filter (QOX_STYLE_COLOR_FILTER_DSC with a non-zero
 *   QOX_STYLE_COLOR_FILTER_OPA).
 * - Fields of an element that is not drawn (zero width, opacity 2 or less)
 *   are left as the caller had them.
 * - Rectangle: a background opacity of 0 on entry means the caller does not
 *   want the background; it is left off.
 *
 * Draw cache. The rectangle descriptor of the main part is kept per object in
 * two slots, keyed by the style-cache generation, the object's state and the
 * descriptor the caller passed in; a third slot keeps the main-part summary
 * below. Any style or tree change bumps the generation and so retires every
 * slot; a state change misses by the state. The cache is allocated on first
 * use and freed with the object. The extended draw size of a part is
 * qox_obj_calculate_ext_draw_size (qox_obj_style.h).
 */
#ifndef QOX_OBJ_DRAW_H
#define QOX_OBJ_DRAW_H

#include <stdint.h>

#include "gui/core/qox_obj.h"
#include "gui/core/qox_style.h"
#include "gui/draw/qox_draw_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What refresh and clipping ask about the main part most often. */
typedef struct qox_obj_draw_summary {
    qox_coord radius;           /* QOX_STYLE_RADIUS */
    qox_coord transform_width;  /* QOX_STYLE_TRANSFORM_WIDTH */
    qox_coord transform_height; /* QOX_STYLE_TRANSFORM_HEIGHT */
    qox_opa bg_opa;             /* QOX_STYLE_BG_OPA */
    qox_opa opa;                /* QOX_STYLE_OPA */
    uint8_t blend_mode;         /* QOX_STYLE_BLEND_MODE */
    uint8_t clip_corner;        /* QOX_STYLE_CLIP_CORNER */
    uint8_t border_post;        /* QOX_STYLE_BORDER_POST */
} qox_obj_draw_summary;

/* Background, gradient, border, outline, background image and shadow. */
void qox_obj_init_draw_rect_dsc(qox_obj *obj, qox_part part, qox_draw_rect_dsc *draw_dsc);
/* Text opacity, colour, spacing, decoration, font, direction and alignment. */
void qox_obj_init_draw_label_dsc(qox_obj *obj, qox_part part, qox_draw_label_dsc *draw_dsc);
/* Image opacity and recolour; no rotation, zoom 1.0, pivot at the centre. */
void qox_obj_init_draw_img_dsc(qox_obj *obj, qox_part part, qox_draw_img_dsc *draw_dsc);
/* Line width, opacity, colour, dashes, round ends. */
void qox_obj_init_draw_line_dsc(qox_obj *obj, qox_part part, qox_draw_line_dsc *draw_dsc);
/* Arc width, opacity, colour, image, round ends. */
void qox_obj_init_draw_arc_dsc(qox_obj *obj, qox_part part, qox_draw_arc_dsc *draw_dsc);

/* The main part's summary (cached like the rectangle descriptor). */
void qox_obj_get_draw_summary(qox_obj *obj, qox_obj_draw_summary *out_summary);

#ifdef __cplusplus
}
#endif

#endif

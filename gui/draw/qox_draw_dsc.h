/* qox_draw_dsc.h - what the drawing operations are asked to draw: the
 * rectangle, label, image, line and arc descriptors and their defaults.
 *
 * Objects fill these from their styles (qox_obj_draw.h) and hand them to the
 * drawing operations; a widget may also fill one by hand:
 *
 *   qox_draw_rect_dsc dsc;
 *   qox_draw_rect_dsc_init(&dsc);        // white background, black border...
 *   dsc.bg_color = qox_color_hex(0x2196F3);
 *   dsc.radius = 4;
 *
 * Every init zeroes the whole record first (padding included), so two
 * descriptors set up the same way compare equal byte for byte; the object
 * draw cache relies on that. An opacity of 2 or less means "not drawn".
 */
#ifndef QOX_DRAW_DSC_H
#define QOX_DRAW_DSC_H

#include <stdint.h>

#include "gui/core/qox_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_font qox_font;

/* Opacities at or below MIN draw nothing; at or above MAX they cover. */
#define QOX_OPA_MIN 2
#define QOX_OPA_MAX 253

/* No selection in a label descriptor. */
#define QOX_DRAW_LABEL_NO_TXT_SEL 0xFFFFu

/* Label descriptor flag bits. */
enum {
    QOX_TEXT_FLAG_NONE = 0,
    QOX_TEXT_FLAG_RECOLOR = 0x1, /* '#RRGGBB text#' commands are honoured */
    QOX_TEXT_FLAG_EXPAND = 0x2   /* measure with unlimited width */
};

#define QOX_GRAD_MAX_STOPS 2

/* One colour stop of a gradient. */
typedef struct qox_gradient_stop {
    qox_color color; /* colour at the stop */
    uint8_t frac;    /* position, 0 start .. 255 end of the area */
} qox_gradient_stop;

/* A two-stop gradient (QOX_GRAD_DIR_... of qox_style.h). */
typedef struct qox_grad_dsc {
    qox_gradient_stop stops[QOX_GRAD_MAX_STOPS]; /* in position order */
    uint8_t stops_count;                         /* stops in use */
    uint8_t dir : 3;                             /* 0 none, 1 vertical, 2 horizontal */
    uint8_t dither : 3;                          /* dither mode (compiled out in this build) */
} qox_grad_dsc;

/* A rectangle: background, background image, border, outline and shadow. */
typedef struct qox_draw_rect_dsc {
    qox_coord radius;              /* corner radius; QOX_RADIUS_CIRCLE for half the smaller side */
    uint8_t blend_mode;            /* QOX_BLEND_MODE_... */
    qox_opa bg_opa;                /* background opacity */
    qox_color bg_color;            /* background colour */
    qox_grad_dsc bg_grad;          /* background gradient (dir 0: none) */
    const void *bg_img_src;        /* background image or symbol text; null for none */
    const qox_font *bg_img_symbol_font; /* font a symbol source is drawn with */
    qox_color bg_img_recolor;      /* recolour (for a symbol: its text colour) */
    qox_opa bg_img_opa;            /* background image opacity */
    qox_opa bg_img_recolor_opa;    /* strength of the recolour */
    uint8_t bg_img_tiled;          /* repeat the image over the area */
    qox_color border_color;        /* border colour */
    qox_coord border_width;        /* border width, pixels */
    qox_opa border_opa;            /* border opacity */
    uint8_t border_side : 5;       /* QOX_BORDER_SIDE_... bits */
    uint8_t border_post : 1;       /* drawn after the children */
    qox_color outline_color;       /* outline colour */
    qox_coord outline_width;       /* outline width, pixels */
    qox_coord outline_pad;         /* gap between the area and the outline */
    qox_opa outline_opa;           /* outline opacity */
    qox_color shadow_color;        /* shadow colour */
    qox_coord shadow_width;        /* blur width */
    qox_coord shadow_ofs_x;        /* shadow offset to the right */
    qox_coord shadow_ofs_y;        /* shadow offset downwards */
    qox_coord shadow_spread;       /* growth of the shadow shape */
    qox_opa shadow_opa;            /* shadow opacity */
} qox_draw_rect_dsc;

/* A text: font, colours, spacing, selection and alignment. */
typedef struct qox_draw_label_dsc {
    const qox_font *font;     /* font of the text */
    uint32_t selection_start; /* first selected letter; QOX_DRAW_LABEL_NO_TXT_SEL for none */
    uint32_t selection_end;   /* last selected letter; QOX_DRAW_LABEL_NO_TXT_SEL for none */
    qox_color color;          /* letter colour */
    qox_color sel_color;      /* colour of selected letters */
    qox_color sel_bg_color;   /* background of selected letters */
    qox_coord line_space;     /* extra space between lines */
    qox_coord letter_space;   /* extra space between letters */
    qox_coord ofs_x;          /* horizontal shift of the text */
    qox_coord ofs_y;          /* vertical shift of the text */
    qox_opa opa;              /* text opacity */
    uint8_t bidi_dir;         /* QOX_BASE_DIR_... */
    uint8_t align;            /* QOX_TEXT_ALIGN_... */
    uint8_t flag;             /* QOX_TEXT_FLAG_... */
    uint8_t decor : 3;        /* QOX_TEXT_DECOR_... bits */
    uint8_t blend_mode : 3;   /* QOX_BLEND_MODE_... */
} qox_draw_label_dsc;

/* An image: transformation, recolour and opacity. */
typedef struct qox_draw_img_dsc {
    int16_t angle;         /* rotation, 0.1 degree */
    uint16_t zoom;         /* 256 = 1.0 */
    qox_point pivot;       /* rotation and zoom centre, relative to the image */
    qox_color recolor;     /* colour mixed into the pixels */
    qox_opa recolor_opa;   /* strength of the recolour */
    qox_opa opa;           /* image opacity */
    uint8_t blend_mode;    /* QOX_BLEND_MODE_... */
    int32_t frame_id;      /* frame of a multi-frame source */
    uint8_t antialias : 1; /* smooth a transformed image */
} qox_draw_img_dsc;

/* A straight line. */
typedef struct qox_draw_line_dsc {
    qox_color color;         /* line colour */
    qox_coord width;         /* thickness, pixels */
    qox_coord dash_width;    /* drawn run of a dashed line; 0 solid */
    qox_coord dash_gap;      /* skipped run of a dashed line */
    qox_opa opa;             /* line opacity */
    uint8_t blend_mode : 2;  /* QOX_BLEND_MODE_... */
    uint8_t round_start : 1; /* round cap at the first point */
    uint8_t round_end : 1;   /* round cap at the second point */
    uint8_t raw_end : 1;     /* ends cut square without adjusting */
} qox_draw_line_dsc;

/* An arc of a ring. */
typedef struct qox_draw_arc_dsc {
    qox_color color;        /* arc colour */
    qox_coord width;        /* ring width, pixels */
    uint16_t start_angle;   /* degrees, clockwise from the right */
    uint16_t end_angle;     /* degrees */
    const void *img_src;    /* image filling the ring instead of the colour; null for none */
    qox_opa opa;            /* arc opacity */
    uint8_t blend_mode : 3; /* QOX_BLEND_MODE_... */
    uint8_t rounded : 1;    /* round ends */
} qox_draw_arc_dsc;

/* Background white at full opacity; border, outline and shadow black at
 * full opacity; all border sides; background image opacity full; two
 * gradient stops; the default font for symbols; everything else 0. */
void qox_draw_rect_dsc_init(qox_draw_rect_dsc *dsc);
/* Default font, no selection, black text and selection colour, selection
 * background the palette's blue, full opacity; everything else 0. */
void qox_draw_label_dsc_init(qox_draw_label_dsc *dsc);
/* Zoom 1.0, full opacity, antialiased; everything else 0. */
void qox_draw_img_dsc_init(qox_draw_img_dsc *dsc);
/* One pixel wide, black, full opacity; everything else 0. */
void qox_draw_line_dsc_init(qox_draw_line_dsc *dsc);
/* Black, full opacity; everything else 0 (a zero width draws nothing). */
void qox_draw_arc_dsc_init(qox_draw_arc_dsc *dsc);

#ifdef __cplusplus
}
#endif

#endif

/* qox_style.h - style records, the property set and selectors.
 *
 * A style record holds any number of (property, value) pairs. One property
 * is stored inline; two or more live in a heap block of values followed by
 * their ids. A constant style points at a read-only array instead and is
 * never modified or freed.
 *
 *   static qox_style card;
 *   qox_style_init(&card);
 *   qox_style_set_bg_color(&card, qox_color_hex(0x2196F3));
 *   qox_style_set_radius(&card, 8);
 *   qox_obj_add_style(obj, &card, QOX_PART_MAIN | QOX_STATE_PRESSED);
 *
 * A selector is a part (bits 16-23) or-ed with a state mask (bits 0-15).
 * Every change to a style bumps the style-cache generation, so cached
 * lookups never see stale values.
 */
#ifndef QOX_STYLE_H
#define QOX_STYLE_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_font qox_font;

/* One property value: 8 bytes holding a number, a colour or a pointer. */
typedef union qox_style_value {
    uint64_t raw;      /* the whole 8 bytes; constructors zero it first */
    int32_t num;       /* coordinates, opacities, enumerations, times */
    qox_color color;   /* colours */
    const void *ptr;   /* fonts, descriptors, image sources */
} qox_style_value;

static inline qox_style_value qox_style_value_num(int32_t num)
{
    qox_style_value v;
    v.raw = 0;
    v.num = num;
    return v;
}

static inline qox_style_value qox_style_value_color(qox_color color)
{
    qox_style_value v;
    v.raw = 0;
    v.color = color;
    return v;
}

static inline qox_style_value qox_style_value_ptr(const void *ptr)
{
    qox_style_value v;
    v.raw = 0;
    v.ptr = ptr;
    return v;
}

/* ---- Properties ------------------------------------------------------------- */

/* The built-in properties: ENTRY_(id, NAME, name, C type, value kind NUM/COLOR/PTR). */
#define QOX_STYLE_PROP_LIST(ENTRY_)                                                   \
    ENTRY_(1, WIDTH, width, qox_coord, NUM)                                           \
    ENTRY_(2, MIN_WIDTH, min_width, qox_coord, NUM)                                   \
    ENTRY_(3, MAX_WIDTH, max_width, qox_coord, NUM)                                   \
    ENTRY_(4, HEIGHT, height, qox_coord, NUM)                                         \
    ENTRY_(5, MIN_HEIGHT, min_height, qox_coord, NUM)                                 \
    ENTRY_(6, MAX_HEIGHT, max_height, qox_coord, NUM)                                 \
    ENTRY_(7, X, x, qox_coord, NUM)                                                   \
    ENTRY_(8, Y, y, qox_coord, NUM)                                                   \
    ENTRY_(9, ALIGN, align, uint8_t, NUM)                                             \
    ENTRY_(10, LAYOUT, layout, uint16_t, NUM)                                         \
    ENTRY_(11, RADIUS, radius, qox_coord, NUM)                                        \
    ENTRY_(16, PAD_TOP, pad_top, qox_coord, NUM)                                      \
    ENTRY_(17, PAD_BOTTOM, pad_bottom, qox_coord, NUM)                                \
    ENTRY_(18, PAD_LEFT, pad_left, qox_coord, NUM)                                    \
    ENTRY_(19, PAD_RIGHT, pad_right, qox_coord, NUM)                                  \
    ENTRY_(20, PAD_ROW, pad_row, qox_coord, NUM)                                      \
    ENTRY_(21, PAD_COLUMN, pad_column, qox_coord, NUM)                                \
    ENTRY_(22, BASE_DIR, base_dir, uint8_t, NUM)                                      \
    ENTRY_(23, CLIP_CORNER, clip_corner, uint8_t, NUM)                                \
    ENTRY_(32, BG_COLOR, bg_color, qox_color, COLOR)                                  \
    ENTRY_(33, BG_OPA, bg_opa, qox_opa, NUM)                                          \
    ENTRY_(34, BG_GRAD_COLOR, bg_grad_color, qox_color, COLOR)                        \
    ENTRY_(35, BG_GRAD_DIR, bg_grad_dir, uint8_t, NUM)                                \
    ENTRY_(36, BG_MAIN_STOP, bg_main_stop, qox_coord, NUM)                            \
    ENTRY_(37, BG_GRAD_STOP, bg_grad_stop, qox_coord, NUM)                            \
    ENTRY_(38, BG_GRAD, bg_grad, const void *, PTR)                                   \
    ENTRY_(39, BG_DITHER_MODE, bg_dither_mode, uint8_t, NUM)                          \
    ENTRY_(40, BG_IMG_SRC, bg_img_src, const void *, PTR)                             \
    ENTRY_(41, BG_IMG_OPA, bg_img_opa, qox_opa, NUM)                                  \
    ENTRY_(42, BG_IMG_RECOLOR, bg_img_recolor, qox_color, COLOR)                      \
    ENTRY_(43, BG_IMG_RECOLOR_OPA, bg_img_recolor_opa, qox_opa, NUM)                  \
    ENTRY_(44, BG_IMG_TILED, bg_img_tiled, uint8_t, NUM)                              \
    ENTRY_(48, BORDER_COLOR, border_color, qox_color, COLOR)                          \
    ENTRY_(49, BORDER_OPA, border_opa, qox_opa, NUM)                                  \
    ENTRY_(50, BORDER_WIDTH, border_width, qox_coord, NUM)                            \
    ENTRY_(51, BORDER_SIDE, border_side, uint8_t, NUM)                                \
    ENTRY_(52, BORDER_POST, border_post, uint8_t, NUM)                                \
    ENTRY_(53, OUTLINE_WIDTH, outline_width, qox_coord, NUM)                          \
    ENTRY_(54, OUTLINE_COLOR, outline_color, qox_color, COLOR)                        \
    ENTRY_(55, OUTLINE_OPA, outline_opa, qox_opa, NUM)                                \
    ENTRY_(56, OUTLINE_PAD, outline_pad, qox_coord, NUM)                              \
    ENTRY_(64, SHADOW_WIDTH, shadow_width, qox_coord, NUM)                            \
    ENTRY_(65, SHADOW_OFS_X, shadow_ofs_x, qox_coord, NUM)                            \
    ENTRY_(66, SHADOW_OFS_Y, shadow_ofs_y, qox_coord, NUM)                            \
    ENTRY_(67, SHADOW_SPREAD, shadow_spread, qox_coord, NUM)                          \
    ENTRY_(68, SHADOW_COLOR, shadow_color, qox_color, COLOR)                          \
    ENTRY_(69, SHADOW_OPA, shadow_opa, qox_opa, NUM)                                  \
    ENTRY_(70, IMG_OPA, img_opa, qox_opa, NUM)                                        \
    ENTRY_(71, IMG_RECOLOR, img_recolor, qox_color, COLOR)                            \
    ENTRY_(72, IMG_RECOLOR_OPA, img_recolor_opa, qox_opa, NUM)                        \
    ENTRY_(73, LINE_WIDTH, line_width, qox_coord, NUM)                                \
    ENTRY_(74, LINE_DASH_WIDTH, line_dash_width, qox_coord, NUM)                      \
    ENTRY_(75, LINE_DASH_GAP, line_dash_gap, qox_coord, NUM)                          \
    ENTRY_(76, LINE_ROUNDED, line_rounded, uint8_t, NUM)                              \
    ENTRY_(77, LINE_COLOR, line_color, qox_color, COLOR)                              \
    ENTRY_(78, LINE_OPA, line_opa, qox_opa, NUM)                                      \
    ENTRY_(80, ARC_WIDTH, arc_width, qox_coord, NUM)                                  \
    ENTRY_(81, ARC_ROUNDED, arc_rounded, uint8_t, NUM)                                \
    ENTRY_(82, ARC_COLOR, arc_color, qox_color, COLOR)                                \
    ENTRY_(83, ARC_OPA, arc_opa, qox_opa, NUM)                                        \
    ENTRY_(84, ARC_IMG_SRC, arc_img_src, const void *, PTR)                           \
    ENTRY_(85, TEXT_COLOR, text_color, qox_color, COLOR)                              \
    ENTRY_(86, TEXT_OPA, text_opa, qox_opa, NUM)                                      \
    ENTRY_(87, TEXT_FONT, text_font, const qox_font *, PTR)                           \
    ENTRY_(88, TEXT_LETTER_SPACE, text_letter_space, qox_coord, NUM)                  \
    ENTRY_(89, TEXT_LINE_SPACE, text_line_space, qox_coord, NUM)                      \
    ENTRY_(90, TEXT_DECOR, text_decor, uint8_t, NUM)                                  \
    ENTRY_(91, TEXT_ALIGN, text_align, uint8_t, NUM)                                  \
    ENTRY_(96, OPA, opa, qox_opa, NUM)                                                \
    ENTRY_(97, COLOR_FILTER_DSC, color_filter_dsc, const qox_color_filter_dsc *, PTR) \
    ENTRY_(98, COLOR_FILTER_OPA, color_filter_opa, qox_opa, NUM)                      \
    ENTRY_(99, ANIM, anim, const void *, PTR)                                         \
    ENTRY_(100, ANIM_TIME, anim_time, uint32_t, NUM)                                  \
    ENTRY_(101, ANIM_SPEED, anim_speed, uint32_t, NUM)                                \
    ENTRY_(102, TRANSITION, transition, const qox_style_transition_dsc *, PTR)        \
    ENTRY_(103, BLEND_MODE, blend_mode, uint8_t, NUM)                                 \
    ENTRY_(104, TRANSFORM_WIDTH, transform_width, qox_coord, NUM)                     \
    ENTRY_(105, TRANSFORM_HEIGHT, transform_height, qox_coord, NUM)                   \
    ENTRY_(106, TRANSLATE_X, translate_x, qox_coord, NUM)                             \
    ENTRY_(107, TRANSLATE_Y, translate_y, qox_coord, NUM)                             \
    ENTRY_(108, TRANSFORM_ZOOM, transform_zoom, qox_coord, NUM)                       \
    ENTRY_(109, TRANSFORM_ANGLE, transform_angle, qox_coord, NUM)                     \
    ENTRY_(110, TRANSFORM_PIVOT_X, transform_pivot_x, qox_coord, NUM)                 \
    ENTRY_(111, TRANSFORM_PIVOT_Y, transform_pivot_y, qox_coord, NUM)

typedef uint16_t qox_style_prop;

#define QOX_STYLE_PROP_ENUM_(id, NAME, name, type, kind) QOX_STYLE_##NAME = id,
enum {
    QOX_STYLE_PROP_INV = 0,
    QOX_STYLE_PROP_LIST(QOX_STYLE_PROP_ENUM_)
    QOX_STYLE_LAST_BUILT_IN_PROP = 111,
    QOX_STYLE_PROP_ANY = 0xFFFF
};
#undef QOX_STYLE_PROP_ENUM_

/* Property flags. */
enum {
    QOX_STYLE_PROP_FLAG_INHERITABLE = 0x1,
    QOX_STYLE_PROP_FLAG_EXT_DRAW = 0x2,
    QOX_STYLE_PROP_FLAG_LAYOUT = 0x4,
    QOX_STYLE_PROP_FLAG_PARENT_LAYOUT = 0x8
};

/* Flags of a property (0 for ids without any, PROP_ANY and unknown ids). */
uint8_t qox_style_prop_get_flags(qox_style_prop prop);
/* The group bit index of a property (id / 16, at most 7). */
uint8_t qox_style_prop_group(qox_style_prop prop);
/* Registers a new property (ids 112, 113, ...); 0 when out of memory. */
qox_style_prop qox_style_register_prop(uint8_t flags);
/* Built-in default of a property (width and height excluded: class defaults). */
qox_style_value qox_style_prop_get_default(qox_style_prop prop);
/* Whether the property holds a colour (transitions mix those per channel). */
bool qox_style_prop_is_color(qox_style_prop prop);
/* Whether the property holds a pointer (fonts, descriptors, sources). */
bool qox_style_prop_is_ptr(qox_style_prop prop);
/* Whether two values of the property are the same. */
bool qox_style_value_equal(qox_style_prop prop, qox_style_value a, qox_style_value b);

/* Values used by the properties. */
enum { QOX_BORDER_SIDE_NONE = 0, QOX_BORDER_SIDE_BOTTOM = 1, QOX_BORDER_SIDE_TOP = 2,
       QOX_BORDER_SIDE_LEFT = 4, QOX_BORDER_SIDE_RIGHT = 8, QOX_BORDER_SIDE_FULL = 15 };
enum { QOX_GRAD_DIR_NONE = 0, QOX_GRAD_DIR_VER = 1, QOX_GRAD_DIR_HOR = 2 };
enum { QOX_TEXT_DECOR_NONE = 0, QOX_TEXT_DECOR_UNDERLINE = 1, QOX_TEXT_DECOR_STRIKETHROUGH = 2 };
enum { QOX_TEXT_ALIGN_AUTO = 0, QOX_TEXT_ALIGN_LEFT = 1, QOX_TEXT_ALIGN_CENTER = 2, QOX_TEXT_ALIGN_RIGHT = 3 };
enum { QOX_BASE_DIR_LTR = 0, QOX_BASE_DIR_RTL = 1, QOX_BASE_DIR_AUTO = 2 };
enum { QOX_BLEND_MODE_NORMAL = 0, QOX_BLEND_MODE_ADDITIVE = 1, QOX_BLEND_MODE_SUBTRACTIVE = 2,
       QOX_BLEND_MODE_MULTIPLY = 3 };

/* ---- Selectors ------------------------------------------------------------------ */

typedef uint32_t qox_style_selector; /* part | state mask */
typedef uint32_t qox_part;

/* Parts are plain numbers so that "part | state" mixes with the state enum. */
#define QOX_PART_MAIN 0x00000u
#define QOX_PART_SCROLLBAR 0x10000u
#define QOX_PART_INDICATOR 0x20000u
#define QOX_PART_KNOB 0x30000u
#define QOX_PART_SELECTED 0x40000u
#define QOX_PART_ITEMS 0x50000u
#define QOX_PART_TICKS 0x60000u
#define QOX_PART_CURSOR 0x70000u
#define QOX_PART_CUSTOM_FIRST 0x80000u
#define QOX_PART_ANY 0xF0000u

#define QOX_SELECTOR_STATE(sel) ((uint16_t)((sel) & 0xFFFFu))
#define QOX_SELECTOR_PART(sel) ((qox_part)((sel) & 0xFF0000u))
#define QOX_SELECTOR_ANY 0xFFFFFu /* any part, any state (in remove calls) */

/* ---- Descriptors referenced by properties --------------------------------------- */

typedef struct qox_color_filter_dsc qox_color_filter_dsc;
typedef qox_color (*qox_color_filter_cb)(const qox_color_filter_dsc *dsc, qox_color color, qox_opa opa);

/* A colour filter: the callback decides what a colour becomes. */
struct qox_color_filter_dsc {
    qox_color_filter_cb filter_cb; /* (descriptor, colour, opa) -> colour */
    void *user_data;               /* free for the filter */
};

/* Animation path of a transition; null means linear. The progress runs
 * from 0 to 255 and the path maps it (0..255 in, 0..255 out). */
typedef int32_t (*qox_style_trans_path_cb)(int32_t progress);

/* Which properties animate when the state changes, and how. */
typedef struct qox_style_transition_dsc {
    const qox_style_prop *props;  /* property ids, ended by 0 */
    qox_style_trans_path_cb path; /* null: linear */
    uint32_t time;                /* duration, ms */
    uint32_t delay;               /* wait before starting, ms */
    void *user_data;              /* free for the caller */
} qox_style_transition_dsc;

void qox_style_transition_dsc_init(qox_style_transition_dsc *dsc, const qox_style_prop *props,
                                   qox_style_trans_path_cb path, uint32_t time, uint32_t delay,
                                   void *user_data);

/* ---- Style records ----------------------------------------------------------------- */

/* One entry of a constant style's array; the array ends with prop 0. */
typedef struct qox_style_const_prop {
    uint32_t prop;         /* property id; 0 ends the array */
    qox_style_value value; /* its value */
} qox_style_const_prop;

#define QOX_STYLE_CONST_FLAG 0x8000u

/* A set of style properties. */
typedef struct qox_style {
    union {
        qox_style_value value1;                 /* the one property's value */
        uint8_t *values_and_props;              /* prop_cnt values, then prop_cnt u16 ids */
        const qox_style_const_prop *const_props; /* constant style's entries */
    } v_p;
    uint16_t prop1;    /* id when prop_cnt is 1; bit 15: constant style */
    uint8_t has_group; /* bit g: a property of group g is present */
    uint8_t prop_cnt;  /* number of properties */
} qox_style;

void qox_style_init(qox_style *style);
/* Makes a constant style over a read-only entry array (never freed). */
void qox_style_init_const(qox_style *style, const qox_style_const_prop *props);
void qox_style_reset(qox_style *style);
void qox_style_set_prop(qox_style *style, qox_style_prop prop, qox_style_value value);
/* True when the property was present. */
bool qox_style_remove_prop(qox_style *style, qox_style_prop prop);
/* True when found; the value lands in out_value. */
bool qox_style_get_prop(const qox_style *style, qox_style_prop prop, qox_style_value *out_value);
bool qox_style_is_const(const qox_style *style);
bool qox_style_is_empty(const qox_style *style);
/* The i-th property id (0..prop_cnt-1 for ordinary styles); 0 outside. */
qox_style_prop qox_style_get_prop_id(const qox_style *style, uint32_t index);

/* One setter per built-in property: qox_style_set_bg_color(style, value). */
#define QOX_STYLE_VALUE_NUM_(v) qox_style_value_num((int32_t)(v))
#define QOX_STYLE_VALUE_COLOR_(v) qox_style_value_color(v)
#define QOX_STYLE_VALUE_PTR_(v) qox_style_value_ptr((const void *)(v))
#define QOX_STYLE_SETTER_(id, NAME, name, type, kind)                              \
    static inline void qox_style_set_##name(qox_style *style, type value)          \
    {                                                                              \
        qox_style_set_prop(style, QOX_STYLE_##NAME, QOX_STYLE_VALUE_##kind##_(value)); \
    }
QOX_STYLE_PROP_LIST(QOX_STYLE_SETTER_)
#undef QOX_STYLE_SETTER_

/* ---- Style-cache generation --------------------------------------------------------- */

/* The 24-bit counter every style or tree change bumps (1..0xFFFFFF). */
uint32_t qox_style_cache_generation(void);
void qox_style_cache_bump(void);

#ifdef __cplusplus
}
#endif

#endif

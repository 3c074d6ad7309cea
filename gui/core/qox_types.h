/* qox_types.h - the toolkit's base types: coordinates, areas, colours, opacity.
 *
 * Coordinates. A qox_coord is a signed 16-bit number. Ordinary values run
 * from -8191 to 8191 (QOX_COORD_MAX). A value whose bits 13 and 14 read 01 is
 * special: its payload (sign bit and low 13 bits) is either a percentage of a
 * reference length or QOX_SIZE_CONTENT:
 *
 *   QOX_PCT(100)   == 0x2064   resolves to the whole reference
 *   QOX_PCT(-50)   == 0x241A   resolves to minus half the reference
 *   QOX_SIZE_CONTENT == 0x27D1 the size follows the content (layout decides)
 *
 *   qox_coord w = qox_coord_resolve(QOX_PCT(25), 400);   // 100
 *
 * Areas are inclusive on all four sides: width = x2 - x1 + 1. An area with
 * x2 < x1 is empty (a freshly created object has one until layout runs).
 *
 * Colours are 0xAARRGGBB in a 32-bit word (bytes B, G, R, A in memory on a
 * little-endian machine). Opacity: 0 transparent, 255 cover.
 */
#ifndef QOX_TYPES_H
#define QOX_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Coordinates ---------------------------------------------------------- */

typedef int16_t qox_coord;

#define QOX_COORD_MAX ((qox_coord)0x1FFF)   /* largest ordinary value */
#define QOX_COORD_MIN ((qox_coord)-0x1FFF)  /* smallest ordinary value */
#define QOX_COORD_NONE ((qox_coord)-0x1FFF) /* "absent" inside layout computations */

#define QOX_COORD_SPEC_TAG 0x2000      /* bits 13-14 = 01 mark a special value */
#define QOX_COORD_SPEC_PAYLOAD 0x9FFF  /* sign bit and low 13 bits */
#define QOX_COORD_PCT_NEG_BASE 1000    /* payloads 1001..2000 are -1..-1000 % */
#define QOX_COORD_CONTENT_PAYLOAD 2001 /* payload of QOX_SIZE_CONTENT */

#define QOX_SIZE_CONTENT ((qox_coord)(QOX_COORD_SPEC_TAG | QOX_COORD_CONTENT_PAYLOAD))

/* The encoded percentage p (-1000..1000). */
static inline qox_coord QOX_PCT(int p)
{
    int payload = p < 0 ? QOX_COORD_PCT_NEG_BASE - p : p;
    return (qox_coord)(QOX_COORD_SPEC_TAG | payload);
}

static inline bool qox_coord_is_spec(qox_coord v)
{
    return (v & 0x6000) == QOX_COORD_SPEC_TAG;
}

static inline int qox_coord_payload(qox_coord v)
{
    return (int)((uint16_t)v & QOX_COORD_SPEC_PAYLOAD);
}

/* True for an encoded percentage (payload 0..2000, the sign bit clear). */
static inline bool qox_coord_is_pct(qox_coord v)
{
    return qox_coord_is_spec(v) && qox_coord_payload(v) <= 2 * QOX_COORD_PCT_NEG_BASE;
}

/* The percentage an encoded value stands for (-1000..1000); 0 for others. */
int qox_coord_get_pct(qox_coord v);

/* A percentage resolved against the reference (reference * p / 100, integer
 * division); an ordinary value is returned as it is. */
int32_t qox_coord_resolve(qox_coord v, int32_t reference);

/* max(min(value, max resolved), min resolved); min and max may be
 * percentages of the reference. */
int32_t qox_coord_clamp(int32_t value, qox_coord min, qox_coord max, int32_t reference);

/* ---- Points and areas ------------------------------------------------------- */

/* A point on the screen. */
typedef struct qox_point {
    qox_coord x; /* horizontal position */
    qox_coord y; /* vertical position */
} qox_point;

/* A rectangle, every side inclusive. */
typedef struct qox_area {
    qox_coord x1; /* left column */
    qox_coord y1; /* top row */
    qox_coord x2; /* right column (inclusive) */
    qox_coord y2; /* bottom row (inclusive) */
} qox_area;

#define QOX_RADIUS_CIRCLE ((qox_coord)0x7FFF) /* half the smaller side */

void qox_area_set(qox_area *area, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2);
qox_coord qox_area_get_width(const qox_area *area);
qox_coord qox_area_get_height(const qox_area *area);
void qox_area_set_width(qox_area *area, qox_coord width);   /* moves x2 */
void qox_area_set_height(qox_area *area, qox_coord height); /* moves y2 */
void qox_area_move(qox_area *area, qox_coord dx, qox_coord dy);
uint32_t qox_area_get_size(const qox_area *area); /* width * height; 0 when empty */

/* The common part of a and b into out_res; false when they do not overlap
 * (out_res then holds the empty overlap). out_res may be a or b. */
bool qox_area_intersect(qox_area *out_res, const qox_area *a, const qox_area *b);

/* The bounding box of a and b. out_res may be a or b. */
void qox_area_join(qox_area *out_res, const qox_area *a, const qox_area *b);

/* Whether the point lies in the area whose corners are rounded by radius
 * (0 for square corners, QOX_RADIUS_CIRCLE for half the smaller side). */
bool qox_area_is_point_on(const qox_area *area, const qox_point *point, qox_coord radius);

/* Whether the two areas share at least one pixel. */
bool qox_area_is_on(const qox_area *a, const qox_area *b);

/* Whether ain lies wholly inside aholder with its corners rounded by radius. */
bool qox_area_is_in(const qox_area *ain, const qox_area *aholder, qox_coord radius);

/* ---- Colours ------------------------------------------------------------------ */

#define QOX_COLOR_DEPTH 32

typedef uint32_t qox_color; /* 0xAARRGGBB */
typedef uint8_t qox_opa;    /* 0 transparent .. 255 cover */

enum {
    QOX_OPA_TRANSP = 0,
    QOX_OPA_COVER = 255
};

/* Palette indexes; QOX_PALETTE_LAST is the first index past the palette. */
typedef enum qox_palette {
    QOX_PALETTE_RED,
    QOX_PALETTE_PINK,
    QOX_PALETTE_PURPLE,
    QOX_PALETTE_DEEP_PURPLE,
    QOX_PALETTE_INDIGO,
    QOX_PALETTE_BLUE,
    QOX_PALETTE_LIGHT_BLUE,
    QOX_PALETTE_CYAN,
    QOX_PALETTE_TEAL,
    QOX_PALETTE_GREEN,
    QOX_PALETTE_LIGHT_GREEN,
    QOX_PALETTE_LIME,
    QOX_PALETTE_YELLOW,
    QOX_PALETTE_AMBER,
    QOX_PALETTE_ORANGE,
    QOX_PALETTE_DEEP_ORANGE,
    QOX_PALETTE_BROWN,
    QOX_PALETTE_BLUE_GREY,
    QOX_PALETTE_GREY,
    QOX_PALETTE_LAST
} qox_palette;

static inline qox_color qox_color_make(uint8_t r, uint8_t g, uint8_t b)
{
    return 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

static inline qox_color qox_color_hex(uint32_t rgb)
{
    return 0xFF000000u | (rgb & 0xFFFFFFu);
}

static inline qox_color qox_color_white(void) { return 0xFFFFFFFFu; }
static inline qox_color qox_color_black(void) { return 0xFF000000u; }

/* Mixes every channel, alpha included, towards 255 by level/255. */
qox_color qox_color_lighten(qox_color c, qox_opa level);
/* Mixes red, green and blue towards 0 and alpha towards 255 by level/255. */
qox_color qox_color_darken(qox_color c, qox_opa level);

/* The palette entry with alpha 0xFF; 0xFF000000 past the palette. */
qox_color qox_palette_main(qox_palette p);
/* The entry lightened (darkened) by one of five steps: level 0 acts as 1,
 * levels above 5 as 5 (pure white or black). */
qox_color qox_palette_lighten(qox_palette p, uint8_t level);
qox_color qox_palette_darken(qox_palette p, uint8_t level);

/* h in degrees (taken modulo 360), s and v in percent (clamped to 100). */
qox_color qox_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v);
/* Packed as h in bits 0-15, s in 16-23, v in 24-31. */
uint32_t qox_color_to_hsv(qox_color c);

#ifdef __cplusplus
}
#endif

#endif

/* qox_font.h - the toolkit's fonts: the font object, glyph information, the
 * fallback walk and the choice of a font for a request.
 *
 * A font is a plain record read through two callbacks; every kind of font
 * (the built-in bitmap fonts here, generated and installed fonts elsewhere)
 * begins with the same fields, so text layout and letter drawing never ask
 * which kind they hold.
 *
 *   qox_glyph_info g;
 *   const qox_font *f = qox_font_get(NULL, 14);          // built-in text font
 *   if (qox_font_get_glyph_info(f, &g, 'A', 'T')) {
 *       const uint8_t *px = qox_font_get_glyph_pixels(g.font, 'A');
 *       ... g.width x g.height values of g.bpp bits, one bit stream ...
 *   } else {
 *       ... g.font is null: draw a frame of g.width x g.height ...
 *   }
 *
 * The walk asks the font and then its fallbacks; a letter nobody has ends in
 * the missing-glyph box (half the first font's line height wide, advancing
 * two pixels more; zero wide for U+200C, U+F8FF and control letters).
 *
 * Everything here runs on the GUI thread: the built-in fonts' lookup caches
 * are written during lookups, so a font is not shared between threads.
 */
#ifndef QOX_FONT_H
#define QOX_FONT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_font qox_font;
typedef struct qox_glyph_info qox_glyph_info;

/* Fills a glyph's metrics; false when the font has no glyph for the letter. */
typedef bool (*qox_font_glyph_info_cb)(const qox_font *font, qox_glyph_info *out_info, uint32_t letter,
                                       uint32_t next_letter);
/* The glyph's pixels, or null. */
typedef const uint8_t *(*qox_font_glyph_pixels_cb)(const qox_font *font, uint32_t letter);

/* A font of any kind; each kind's record begins with these fields. */
struct qox_font {
    qox_font_glyph_info_cb get_glyph_info;     /* metrics of a letter */
    qox_font_glyph_pixels_cb get_glyph_pixels; /* pixels of a letter */
    int16_t line_height;                       /* top of a line to top of the next, pixels */
    int16_t baseline;                          /* bottom of the line up to the baseline */
    uint8_t subpixel : 2;                      /* 0: whole pixels (letter drawing skips others) */
    uint8_t spare : 6;                         /* unused */
    int8_t underline_offset;                   /* relative to the baseline, negative below */
    int8_t underline_weight;                   /* underline thickness, pixels */
    const void *source;                        /* the kind's descriptor (bitmap: qox_bitmap_font) */
    const qox_font *fallback;                  /* asked next when this font lacks a glyph */
};

/* What the walk found for a letter. */
struct qox_glyph_info {
    const qox_font *font;   /* the font that answered; null for the missing-glyph box */
    uint16_t advance;       /* pen advance in whole pixels, kerning included */
    uint16_t width;         /* pixel box width */
    uint16_t height;        /* pixel box height */
    int16_t offset_x;       /* box left edge from the pen position */
    int16_t offset_y;       /* box bottom edge from the baseline, up positive */
    uint8_t bpp : 4;        /* 1, 2, 3, 4, 8, or 9 (8-bit signed distance) */
    uint8_t missing : 1;    /* the missing-glyph box or a placeholder glyph */
    uint8_t spare : 3;      /* left as the caller set them */
    uint8_t distance_range; /* spread of a distance-field glyph; 0 otherwise */
};

/* Weights of a font request (indices, standing for 400, 600, 700, 300). */
enum {
    QOX_FONT_WEIGHT_REGULAR = 0,
    QOX_FONT_WEIGHT_SEMIBOLD = 1,
    QOX_FONT_WEIGHT_BOLD = 2,
    QOX_FONT_WEIGHT_LIGHT = 3
};

/* Families of a font request (indices; above 5 means Sans). */
enum {
    QOX_FONT_FAMILY_SANS = 0,
    QOX_FONT_FAMILY_COMPACT = 1,
    QOX_FONT_FAMILY_ORBIT = 2,
    QOX_FONT_FAMILY_ARCADE = 3,
    QOX_FONT_FAMILY_FUSION = 4,
    QOX_FONT_FAMILY_SERIF = 5,
    QOX_FONT_FAMILY_COUNT = 6
};

/* What a caller asks of a font besides its size; a null request is all 0. */
typedef struct qox_font_request {
    uint32_t weight;  /* QOX_FONT_WEIGHT_... */
    uint8_t italic;   /* 1: italic */
    uint8_t mono;     /* 1: monospace ("wisp Mono"; keyed as family 0) */
    uint32_t family;  /* QOX_FONT_FAMILY_...; above 5 treated as 0 */
    uint32_t variant; /* style variant for the outline generator; 0 standard */
} qox_font_request;

/* The request with a null request read as all zero, a mono request keyed as
 * family 0 and an unknown family as 0: the form every key is built from. */
qox_font_request qox_font_request_normalize(const qox_font_request *request);
/* "wisp Sans" ... "wisp Serif", or "wisp Mono" for a mono request. */
const char *qox_font_request_family_name(const qox_font_request *request);
/* The family's letter in cache file names: one of "scoafr" (mono: 's'). */
char qox_font_request_family_letter(const qox_font_request *request);

/* ---- The eight built-in fonts (4 bpp, constant but for their caches) ---- */

extern const qox_font qox_font_text_16;    /* line 16, falls back to symbols 16 */
extern const qox_font qox_font_text_20;    /* line 20, falls back to symbols 20 */
extern const qox_font qox_font_text_25;    /* line 25, falls back to symbols 25 */
extern const qox_font qox_font_text_31;    /* line 31, falls back to symbols 31 */
extern const qox_font qox_font_symbols_16; /* the 60 private-use symbols */
extern const qox_font qox_font_symbols_20;
extern const qox_font qox_font_symbols_25;
extern const qox_font qox_font_symbols_31;

/* ---- Operations ---------------------------------------------------------- */

/* A font for the request and pixel size, never null: a run-time source's
 * answer when one is installed and answers, else the built-in text font for
 * the size (below 16: text 16, below 20: text 20, below 25: text 25, else
 * text 31; the size is not clamped). */
const qox_font *qox_font_get(const qox_font_request *request, int32_t size);
/* The built-in part of that choice alone. */
const qox_font *qox_font_get_builtin(int32_t size);

/* The fallback walk: the info of the first font along the chain that has a
 * real glyph (else of the first that offered a placeholder), else the
 * missing-glyph box and false. Null font or info: false. */
bool qox_font_get_glyph_info(const qox_font *font, qox_glyph_info *out_info, uint32_t letter,
                             uint32_t next_letter);
/* The font's own pixels of a letter; pass the font the walk named. */
const uint8_t *qox_font_get_glyph_pixels(const qox_font *font, uint32_t letter);
/* The walk's advance (of the missing box when nothing has the letter). */
uint16_t qox_font_get_glyph_width(const qox_font *font, uint32_t letter, uint32_t next_letter);

/* ---- Run-time font sources ------------------------------------------------
 * Generated and installed fonts live in another layer; it plugs in here so
 * that qox_font_get and qox_font_release_all reach it. */

/* The run-time source's operations, in this slot order; null slots are
 * skipped. */
typedef struct qox_font_source_ops {
    const qox_font *(*get)(const qox_font_request *request, int32_t size); /* null: use built-in */
    void (*release_all)(void); /* free every font made at run time */
} qox_font_source_ops;

/* Installs (or, with null, removes) the run-time source; kept by pointer. */
void qox_font_set_source_ops(const qox_font_source_ops *ops);
/* Frees every font made at run time; the built-in fonts stay. Fonts handed
 * out before must not be used afterwards. */
void qox_font_release_all(void);

/* Registers the built-in 16-pixel text font as the toolkit's default font
 * (what themes and style defaults use when given none). */
void qox_font_init(void);

/* ---- Glyph cache folder ----------------------------------------------------
 * A process-wide setting read by the generated fonts. */

enum { QOX_FONT_CACHE_DIR_MAX = 1022 }; /* longest path accepted, bytes */

/* Sets the folder: null, empty or longer than 1022 bytes turns the disk cache
 * off; a "/" is appended unless the path ends in "/" or a backslash. */
void qox_font_set_cache_dir(const char *path);
/* The folder, ending in a separator, or "" when the disk cache is off. */
const char *qox_font_get_cache_dir(void);
/* The program's own glyph cache folder, with a trailing separator:
 * "<root>\Lumenwick\riVuvoDerezo\" with the root from LOCALAPPDATA on
 * Windows; "<root>/Lumenwick/riVuvoDerezo/" with the root from
 * XDG_CACHE_HOME, else "$HOME/.cache", elsewhere. False (and "") when the
 * root is unknown or empty or the result does not fit. */
bool qox_font_default_cache_dir(char *out, size_t capacity);
/* Makes the default folder (and its parents below the root) when missing and
 * sets it; when there is none the disk cache stays off. */
bool qox_font_use_default_cache_dir(void);

#ifdef __cplusplus
}
#endif

#endif

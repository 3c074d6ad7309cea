/* qoxc_wisp.h - the wisp type: procedural glyphs stroked from skeletons.
 *
 * Every wisp glyph is a centre line (qoxc_wisp_glyph.h) stroked with a pen
 * whose width is the weight. A family is a way of rewriting the skeleton
 * before it is stroked (arcs bulged toward their corners, arcs turned into
 * octagon corners, serifs added) plus its caps and joins and a width factor.
 * A variant number shakes a family's parameters by a seeded hash, so that
 * every variant is a slightly different, but repeatable, type.
 *
 *   QoxCTypeRasterFontRequest req = {.weight = 0, .italic = 0, .mono = 0, .family = 0, .variant = 0};
 *   uint32_t pos = QoxCWisp_findGlyph('g');
 *   QoxCTypeRasterGlyphImage img;
 *   if (pos && QoxCTypeRasterGlyph_render(&QoxCWisp_glyphs[pos - 1], 14.0f, &req, &img)) {
 *       ... img.coverage: img.width × img.height bytes, top row first ...
 *       QoxCMem_free(img.coverage);
 *   }
 *
 * At sizes below 31 px the reference heights (baseline, x-height, caps,
 * ascender, descender, crossbars) are snapped to the pixel grid and the
 * leftmost upright stem is centred on a pixel column; the process-wide
 * hinting switch turns both off (for comparisons and tests).
 *
 * Everything here is a pure function of constant tables and its arguments,
 * except the hinting switch, which is an atomic flag.
 *
 * Sections: metrics and tables, styles, glyph resolution, styling passes,
 * rendering.
 */
#ifndef QOXC_WISP_H
#define QOXC_WISP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"
#include "wisp/qoxc_wisp_glyph.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Metrics and tables --------------------------------------------------
 * Font units: 1000 per em, y up. Skeleton reference heights below; with the
 * regular pen the stroke edges land at 0, 520, 700, 744 and -210. */

enum {
    QOXC_WISP_UNITS_PER_EM = 1000,
    QOXC_WISP_DESCENDER = -166,
    QOXC_WISP_BASELINE = 44,
    QOXC_WISP_CROSSBAR_LOW = 260,
    QOXC_WISP_CROSSBAR_HIGH = 350,
    QOXC_WISP_X_HEIGHT = 476,
    QOXC_WISP_CAP_HEIGHT = 656,
    QOXC_WISP_ASCENDER = 700,
    QOXC_WISP_ACCENT_LINE = 744,
    QOXC_WISP_SPACE_ADVANCE = 280,
    QOXC_WISP_REGULAR_PEN = 88,
    QOXC_WISP_MONO_ADVANCE = 600,
    QOXC_WISP_FAMILY_COUNT = 6
};

/* One pair of the kerning table. Its memory layout is also its stamp
 * layout: 12 bytes, every field little-endian (the stamp writes the bytes
 * explicitly, so big-endian hosts agree). */
typedef struct QoxCWispKerning {
    uint32_t first;  /* left code point */
    uint32_t second; /* right code point */
    int16_t value;   /* font units added between them (negative: closer) */
    uint16_t unused; /* always 0 */
} QoxCWispKerning;

/* The tables an outline stamp covers (so a test can stamp a modified copy). */
typedef struct QoxCWispTables {
    const QoxCWispGlyph *glyphs; /* main table */
    uint32_t glyph_count;        /* records in it */
    const QoxCWispGlyph *mono;   /* monospace alternates */
    uint32_t mono_count;         /* records in it */
    const QoxCWispGlyph *italic; /* italic alternates */
    uint32_t italic_count;       /* records in it */
    const QoxCWispKerning *kerning; /* kerning pairs */
    uint32_t kerning_count;         /* pairs in it */
    const uint32_t *header;         /* the six header values */
} QoxCWispTables;

/* Alternate tables (same record layout, sorted by code point). */
extern const QoxCWispGlyph QoxCWisp_italicGlyphs[];
extern const uint32_t QoxCWisp_italicCount;
extern const QoxCWispGlyph QoxCWisp_monoGlyphs[];
extern const uint32_t QoxCWisp_monoCount;
/* The Serif family's own skeletons (a..z, comma, semicolon, single and
 * double quotation marks); their advances are the Serif advances. */
extern const QoxCWispGlyph QoxCWisp_serifGlyphs[];
extern const uint32_t QoxCWisp_serifCount;

extern const QoxCWispKerning QoxCWisp_kerningPairs[];
extern const uint32_t QoxCWisp_kerningCount;
/* 1000, 1000, 280, 88, 600, 6: units per em, em height, space advance,
 * regular pen, monospace advance, family count. */
extern const uint32_t QoxCWisp_header[6];

/* 1-based position of the code point in the glyph table, 0 when absent. */
uint32_t QoxCWisp_findGlyph(uint32_t code_point);
/* The record in a sorted table, or null. */
const QoxCWispGlyph *QoxCWisp_findIn(const QoxCWispGlyph *table, uint32_t count, uint32_t code_point);
/* Kerning of the pair in font units, 0 when it has none. */
int16_t QoxCWisp_kerning(uint32_t first, uint32_t second);

/* FNV-1a over the glyph, monospace and italic tables, the kerning table and
 * the header; it names glyph cache files, so it changes whenever any
 * outline could. The Of form stamps the tables given; both always succeed
 * for the built-in tables. */
uint32_t QoxCWisp_outlineStamp(void);
uint32_t QoxCWisp_outlineStampOf(const QoxCWispTables *tables);
QoxCWispTables QoxCWisp_builtinTables(void);

/* Line height floor(1.18 × size + 0.5) and baseline (pixels from the
 * bottom of the line) floor(0.24 × size + 0.5) for a pixel size, held at
 * the int's limits (NaN gives 0). Either output may be null. */
void QoxCWisp_metrics(float size, int32_t *out_line_height, int32_t *out_baseline);

/* ---- Styles ----------------------------------------------------------- */

/* Weights: 0 Regular 88, 1 SemiBold 124, 2 Bold 150, 3 Light 60 units of
 * pen; any other index is Regular. */
uint32_t QoxCWisp_weightPen(uint32_t weight);
const char *QoxCWisp_weightName(uint32_t weight);  /* "Regular" for unknown */
const char *QoxCWisp_familyName(uint32_t family);  /* "wisp Sans" above 5 */

/* A family's parameters, possibly varied by a seed. */
typedef struct QoxCTypeRasterStyle {
    const char *name;    /* "wisp Sans" ... */
    double width;        /* advance and x scale factor */
    double second;       /* arc bulge factor (1 = circular) */
    int flag;            /* 1: arcs become octagon corners */
    const char *cap;     /* "round" or "square" */
    const char *join;    /* "round" or "miter" */
    double factor;       /* serif push factor (Serif), miter-ish factor others */
    double serif_length; /* half length of a horizontal serif; 0: no serifs */
    double serif_depth;  /* how far a serif sits inside its stroke end */
    uint32_t variant;    /* seed kept for the serif pass (0: none) */
    double x_height;     /* x-height factor l of the serif pass (1 unless varied) */
    double extra;        /* factor o (1 unless varied); not used for glyphs */
    double tracking;     /* font units added to every advance (0 unless varied) */
} QoxCTypeRasterStyle;

/* The style of a family (above 5: Sans) and variant (0: as tabled). The
 * outputs, either may be null, repeat the record's extra factor and
 * tracking. */
QoxCTypeRasterStyle QoxCTypeRasterStyle_get(uint32_t family, uint32_t variant, double *out_extra,
                                            double *out_tracking);

/* The seeded uniform number in [0, 1) of a variant for a key. */
double QoxCTypeRasterStyle_uniform(uint32_t variant, uint32_t key);

/* ---- Glyph resolution ---------------------------------------------------- */

/* What a font asks of its glyphs. */
typedef struct QoxCTypeRasterFontRequest {
    uint32_t weight;  /* weight index (0 Regular, 1 SemiBold, 2 Bold, 3 Light) */
    uint8_t italic;   /* 1: italic alternates and a 0.19 shear */
    uint8_t mono;     /* 1: monospace alternates, every advance 600 */
    uint32_t family;  /* family index 0..5 */
    uint32_t variant; /* seed, 0 for the tabled family */
} QoxCTypeRasterFontRequest;

/* A glyph record resolved for a request (all in font units). */
typedef struct QoxCWispResolved {
    uint32_t code_point;  /* as asked */
    const char *skeleton; /* null for an empty glyph */
    const char *mark;     /* or null */
    double mark_x;        /* mark origin, before the x scale and offset */
    double mark_y;        /* before the y scale and offset */
    double x_scale;       /* x' = x × x_scale + x_offset */
    double x_offset;
    double y_scale;       /* y' = y × y_scale + y_offset */
    double y_offset;
    double advance;       /* font units */
    int symbol;           /* 1: never snapped */
    uint32_t family;      /* family used (symbols: Sans) */
    uint32_t variant;     /* variant used (symbols: 0) */
} QoxCWispResolved;

/* Resolves a table record (any record with a code point will do) for a
 * request: alternates, monospace fitting, symbols, small capitals, Serif
 * skeletons and advances, width factor and tracking. */
QoxCWispResolved QoxCWisp_resolve(const QoxCWispGlyph *glyph, const QoxCTypeRasterFontRequest *request);

/* ---- Styling passes --------------------------------------------------------
 * Both write path text with every number as "%.2f" and a space into out
 * (capacity bytes including the terminator). QOXC_STATUS_INVALID_DATA: the
 * input is refused (lower-case or unknown command, stray text, too many
 * segments); QOXC_STATUS_BUFFER_TOO_SMALL: the output did not fit. */

/* Family rewrite: collinear lines merged, zero-length lines dropped, arcs
 * turned into cubics bulged by second (flag 0) or into octagon-corner
 * polylines (flag 1), and loops drawn back to their start closed. */
QoxCStatus QoxCWisp_rewrite(const char *skeleton, double second, int flag, char *out, size_t capacity);

/* Serif pass: varies the points by the style's seed and adds serifs at the
 * free stroke ends the code point's serif mode allows. Horizontal serifs
 * stop a half pen inside the origin and, when advance (skeleton units) is
 * positive, inside the advance. */
QoxCStatus QoxCWisp_serifPass(const char *skeleton, uint32_t code_point, const QoxCTypeRasterStyle *style,
                              double advance, char *out, size_t capacity);

/* ---- Rendering -------------------------------------------------------- */

/* A rendered glyph: coverage cropped to its ink. */
typedef struct QoxCTypeRasterGlyphImage {
    int32_t advance;   /* sixteenths of a pixel */
    uint32_t width;    /* coverage columns (0 for an empty glyph) */
    uint32_t height;   /* coverage rows */
    int32_t left;      /* pixels from the pen to the first column */
    int32_t bottom;    /* pixels from the baseline up to the bottom row's bottom edge */
    uint8_t *coverage; /* width × height bytes, top row first; caller frees with QoxCMem_free */
} QoxCTypeRasterGlyphImage;

/* Renders a glyph record at a pixel size (above 0, at most 4000) for a
 * request. False (and no pixels) on a bad argument or a failed allocation
 * or stroke. A skeleton a styling pass refuses is drawn as stored. */
bool QoxCTypeRasterGlyph_render(const QoxCWispGlyph *glyph, float size, const QoxCTypeRasterFontRequest *request,
                                QoxCTypeRasterGlyphImage *out);

/* The snapping switch, on at start; process-wide. */
void QoxCTypeRasterGlyph_setHinting(bool on);
bool QoxCTypeRasterGlyph_hinting(void);

/* The vertical snapping map of a size and pen (what the renderer uses):
 * up to seven (height, target) pairs kept, the slope outside them. */
typedef struct QoxCWispSnap {
    double from[7];   /* reference heights kept, rising */
    double to[7];     /* their snapped heights */
    uint32_t count;   /* pairs kept (0: no snapping) */
    double slope;     /* outside the first and last pair */
} QoxCWispSnap;

QoxCWispSnap QoxCWisp_snapMap(float size, double pen);
double QoxCWisp_snapY(const QoxCWispSnap *snap, double y); /* identity when count is 0 */

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_typeraster_qoxf.h - ".qoxf" glyph atlases: loading, measuring, drawing.
 *
 * A ".qoxf" file comes with a maker-made TrueType font and carries its
 * glyphs as a three-channel distance-field atlas. Layout (little-endian):
 *
 *   0  "QOXF"   4 version 1   6 (not read)   8 units per em   10 ascender
 *   12 descender (negative)   14 line gap   16 atlas pixels per em
 *   18 distance range (atlas pixels)   20 atlas width   22 atlas height
 *   24 glyph count n (<= 0x100000)   28 kerning count k (<= 0x1000000)
 *   32 n × 24-byte glyph records, sorted by code point
 *      then k × 10-byte kerning records, sorted by (first, second)
 *      then width × height × 3 atlas bytes, rows top-down
 *      then the FNV-1a hash of every byte before it
 *
 *   QoxCTypeRasterQoxfFont font;
 *   if (QoxCTypeRasterQoxf_load(bytes, size, &font) == QOXC_STATUS_OK) {
 *       QoxCTypeRasterQoxf_render(&font, "Hello", 5, 18.0f, coverage, w, h, w, 0.0f, 14.0f);
 *       QoxCTypeRasterQoxf_free(&font);
 *   }
 *
 * A file is accepted whole or not at all: a wrong size, count, magic,
 * version or hash is QOXC_STATUS_INVALID_DATA.
 */
#ifndef QOXC_TYPERASTER_QOXF_H
#define QOXC_TYPERASTER_QOXF_H

#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOXC_QOXF_HEADER_SIZE 32u
#define QOXC_QOXF_GLYPH_RECORD_SIZE 24u
#define QOXC_QOXF_KERNING_RECORD_SIZE 10u
#define QOXC_QOXF_MAX_GLYPHS 0x100000u
#define QOXC_QOXF_MAX_KERNING 0x1000000u

/* One glyph: its advance and where its box sits in the atlas and on the baseline. */
typedef struct QoxCTypeRasterQoxfGlyph {
    uint32_t code_point;   /* Unicode */
    uint16_t advance;      /* font units */
    uint16_t atlas_x;      /* box in the atlas, atlas pixels */
    uint16_t atlas_y;      /* top row of the box */
    uint16_t atlas_width;  /* 0: nothing to draw */
    uint16_t atlas_height; /* 0: nothing to draw */
    int16_t plane_left;    /* box's left edge from the pen, font units */
    int16_t plane_bottom;  /* box's bottom edge above the baseline, font units */
} QoxCTypeRasterQoxfGlyph;

/* The pen adjustment between two letters. */
typedef struct QoxCTypeRasterQoxfKerning {
    uint32_t first;  /* left letter */
    uint32_t second; /* right letter */
    int16_t value;   /* font units, negative pulls together */
} QoxCTypeRasterQoxfKerning;

/* A loaded atlas font; owns its arrays until QoxCTypeRasterQoxf_free. */
typedef struct QoxCTypeRasterQoxfFont {
    uint16_t units_per_em;           /* font units per em, never 0 */
    int16_t ascender;                /* font units above the baseline */
    int16_t descender;               /* font units, negative below the baseline */
    int16_t line_gap;                /* font units between lines */
    uint16_t atlas_pixels_per_em;    /* the atlas's rendering size, never 0 */
    uint16_t distance_range;         /* distance field range in atlas pixels */
    uint16_t atlas_width;            /* pixels */
    uint16_t atlas_height;           /* pixels */
    QoxCTypeRasterQoxfGlyph *glyphs; /* glyph_count records, by code point */
    uint32_t glyph_count;            /* records */
    QoxCTypeRasterQoxfKerning *kerning; /* kerning_count records, by pair */
    uint32_t kerning_count;          /* records */
    uint8_t *atlas;                  /* width × height × 3 bytes; null when empty */
} QoxCTypeRasterQoxfFont;

/* 0; 2 memory; 8 null arguments; 9 not a valid file. *out_font is zeroed
 * first and stays zeroed on failure. */
QoxCStatus QoxCTypeRasterQoxf_load(const uint8_t *bytes, size_t size, QoxCTypeRasterQoxfFont *out_font);
void QoxCTypeRasterQoxf_free(QoxCTypeRasterQoxfFont *font); /* releases the arrays, leaves it zeroed */

const QoxCTypeRasterQoxfGlyph *QoxCTypeRasterQoxf_findGlyph(const QoxCTypeRasterQoxfFont *font, uint32_t code_point);
int16_t QoxCTypeRasterQoxf_kerning(const QoxCTypeRasterQoxfFont *font, uint32_t first, uint32_t second);

/* Coverage 0..255 at atlas pixel coordinates (u, v) for a text drawn at
 * `scale` screen pixels per atlas pixel: the median of the three bilinear
 * channels turned into a signed distance and clamped. */
uint8_t QoxCTypeRasterQoxf_sample(const QoxCTypeRasterQoxfFont *font, float u, float v, float scale);

/* Width of a UTF-8 line at `size` pixels per em, with the line height and
 * the baseline's distance from the bottom of the line. Null outputs are
 * skipped. 8 for a null font or text (with a non-zero length) or a size
 * that is not positive. */
QoxCStatus QoxCTypeRasterQoxf_measure(const QoxCTypeRasterQoxfFont *font, const char *utf8, size_t length,
                                      float size, int32_t *out_width, int32_t *out_line_height,
                                      int32_t *out_baseline);
/* Draws the line into an 8-bit coverage target, starting at pen_x on the
 * baseline row baseline_y; each pixel keeps the larger of its value and the
 * glyph's. 8 when an argument is missing or zero, the size is not positive
 * or the stride is below the width. */
QoxCStatus QoxCTypeRasterQoxf_render(const QoxCTypeRasterQoxfFont *font, const char *utf8, size_t length,
                                     float size, uint8_t *target, uint32_t width, uint32_t height,
                                     uint32_t stride, float pen_x, float baseline_y);

#ifdef __cplusplus
}
#endif

#endif

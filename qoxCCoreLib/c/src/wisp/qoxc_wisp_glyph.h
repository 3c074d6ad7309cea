/* qoxc_wisp_glyph.h - the wisp type's glyph records.
 *
 * Every wisp glyph is a skeleton: the centre line of its strokes, written as
 * path text in a 1000-unit em (y up) with only the absolute commands M, L,
 * Q, C, A and Z. A pen of the weight's width strokes it; the family's caps,
 * joins and rewriting give the family its look. A dot is a one-unit line
 * ("M95 640 L95 641"), which round caps turn into a round dot.
 *
 * Reference heights of skeleton lines: descender -166, baseline 44,
 * crossbars 260 and 350, x-height 476, cap height 656, ascender 700,
 * accent line 744. With the regular pen (88 units) the stroke edges lie at
 * 0, 520, 700, 744 and -210.
 *
 * A glyph whose letter is a base letter plus a separate diacritic (acute,
 * grave, circumflex, tilde, macron, breve, dot, diaeresis, ring, caron,
 * double acute, dot below, hook above, tonos, ...) carries the diacritic as
 * its mark: a skeleton drawn in its own frame, placed with its origin at the
 * mark position. Attached diacritics (cedilla, ogonek, horn, comma below)
 * are part of the letter's own skeleton instead.
 */
#ifndef QOXC_WISP_GLYPH_H
#define QOXC_WISP_GLYPH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One glyph of the wisp type (also the layout of the alternate tables). */
typedef struct QoxCWispGlyph {
    uint32_t code_point;  /* Unicode scalar value */
    uint16_t advance;     /* font units */
    const char *skeleton; /* centre-line path text, null for an empty glyph */
    const char *mark;     /* diacritic in its own frame, or null */
    uint16_t mark_x;      /* where the mark's origin goes, font units */
    uint16_t mark_y;
} QoxCWispGlyph;

/* The glyph table: sorted by code point. */
extern const QoxCWispGlyph QoxCWisp_glyphs[];
extern const uint32_t QoxCWisp_glyphCount;

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_wisp_glyphs_data.cpp - the wisp glyph table.
 *
 * The artwork lives in the .inc files under glyphs/, one per script or block, each in
 * code-point order; they are included here in ascending order of their
 * ranges so that the table as a whole stays sorted (a test checks it).
 */
#include "wisp/qoxc_wisp_glyph.h"

#include <stddef.h>

const QoxCWispGlyph QoxCWisp_glyphs[] = {
#include "wisp/glyphs/latin_a.inc"       /* 0020-0328 */
#include "wisp/glyphs/greek.inc"         /* 037E-03CE */
#include "wisp/glyphs/cyrillic.inc"      /* 0400-0491 */
#include "wisp/glyphs/hebrew.inc"        /* 05BE-05F4 */
#include "wisp/glyphs/arabic.inc"        /* 060C-06CC */
#include "wisp/glyphs/latin_b.inc"       /* 1EA0-1EF9 */
#include "wisp/glyphs/punctuation.inc"   /* 2010-2764 */
#include "wisp/glyphs/symbols_pua.inc"   /* F001-F8A2 */
#include "wisp/glyphs/arabic_forms.inc"  /* FB56-FEFC */
#include "wisp/glyphs/emoji.inc"         /* 1F44D-1F64F */
};

const uint32_t QoxCWisp_glyphCount = (uint32_t)(sizeof QoxCWisp_glyphs / sizeof QoxCWisp_glyphs[0]);

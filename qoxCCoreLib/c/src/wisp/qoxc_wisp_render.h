/* qoxc_wisp_render.h - the glyph renderer's two routes (module-internal).
 *
 * The renderer builds the placed skeleton straight into a path. The other
 * route writes it as "%.2f" path text and strokes that text, as the public
 * text functions would; it stays for arcs and extreme numbers, and lets a
 * test hold the two side by side: they give the same image, byte for byte.
 */
#ifndef QOXC_WISP_RENDER_H
#define QOXC_WISP_RENDER_H

#include "wisp/qoxc_wisp.h"

/* QoxCTypeRasterGlyph_render, through path text when through_text is set. */
bool QoxCWisp_renderRoute(const QoxCWispGlyph *glyph, float size, const QoxCTypeRasterFontRequest *request,
                          QoxCTypeRasterGlyphImage *out, bool through_text);

#endif

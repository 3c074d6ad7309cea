/* wisp_preview - draws glyph skeletons of the wisp table straight through the
 * stroker (no family styling, no snapping) into a PGM sheet, each cell
 * labelled with its code point in hexadecimal, so the artwork can be looked
 * at while it is drawn:
 *
 *   wisp_preview OUT.pgm FIRST LAST [SIZE_PX [PEN_UNITS]]
 *   convert OUT.pgm OUT.png
 *
 * FIRST and LAST are hexadecimal code points; SIZE_PX defaults to 48 and
 * PEN_UNITS to 88 (Regular). Marks are drawn at their mark positions.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../sheet_label.h"
#include "typeraster/qoxc_typeraster.h"
#include "wisp/qoxc_wisp_glyph.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: wisp_preview OUT.pgm FIRST LAST [SIZE_PX [PEN_UNITS]]\n");
        return 2;
    }
    unsigned first = (unsigned)std::strtoul(argv[2], nullptr, 16);
    unsigned last = (unsigned)std::strtoul(argv[3], nullptr, 16);
    int size = argc > 4 ? std::atoi(argv[4]) : 48;
    float pen = argc > 5 ? (float)std::atof(argv[5]) : 88.0f;
    if (size < 6 || size > 400)
        size = 48;

    std::vector<const QoxCWispGlyph *> glyphs;
    for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++)
        if (QoxCWisp_glyphs[i].code_point >= first && QoxCWisp_glyphs[i].code_point <= last)
            glyphs.push_back(&QoxCWisp_glyphs[i]);
    if (glyphs.empty()) {
        std::fprintf(stderr, "no glyphs in that range\n");
        return 1;
    }

    const double s = size / 1000.0;
    const int cell_w = (int)(1.6 * size) + 8, cell_h = (int)(1.3 * size) + 14, columns = 16;
    const int rows = (int)((glyphs.size() + columns - 1) / columns);
    const int sheet_w = cell_w * columns, sheet_h = cell_h * rows;
    std::vector<unsigned char> sheet((size_t)sheet_w * sheet_h, 255);

    for (size_t n = 0; n < glyphs.size(); n++) {
        const QoxCWispGlyph *g = glyphs[n];
        int cx = (int)(n % columns) * cell_w, cy = (int)(n / columns) * cell_h;
        QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new((uint32_t)cell_w, (uint32_t)(cell_h - 8));
        if (!buf)
            return 1;
        /* Baseline 0.28 em above the cell bottom; a faint advance box. */
        int base = (cell_h - 8) - (int)(0.28 * size);
        char transform[128];
        std::snprintf(transform, sizeof transform, "matrix(%.6f 0 0 %.6f 4 %d)", s, -s, base);
        if (g->skeleton)
            QoxCTypeRaster_strokePath(buf, transform, g->skeleton, pen, 1, 1, 1.5f);
        if (g->mark) {
            std::snprintf(transform, sizeof transform, "matrix(%.6f 0 0 %.6f %.4f %.4f)", s, -s, 4 + g->mark_x * s,
                          base - g->mark_y * s);
            QoxCTypeRaster_strokePath(buf, transform, g->mark, pen, 1, 1, 1.5f);
        }
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(buf);
        for (int y = 0; y < cell_h - 8; y++)
            for (int x = 0; x < cell_w; x++) {
                int a = px[((size_t)y * cell_w + x) * 4 + 3];
                int v = 255 - a;
                bool guide = (y == base || y == base - (int)(0.52 * size) || y == base - (int)(0.7 * size)) &&
                             x >= 4 && x <= 4 + (int)(g->advance * s);
                if (guide && v > 200)
                    v = 200;
                if (x == 4 + (int)(g->advance * s) && v > 150)
                    v = 150;
                sheet[(size_t)(cy + y) * sheet_w + cx + x] = (unsigned char)v;
            }
        QoxCTypeRasterBuffer_free(&buf);
        sheet_label(sheet.data(), sheet_w, sheet_h, cx + 4, cy + cell_h - 7, g->code_point, 0);
    }

    FILE *out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    std::fprintf(out, "P5\n%d %d\n255\n", sheet_w, sheet_h);
    std::fwrite(sheet.data(), 1, sheet.size(), out);
    std::fclose(out);
    return 0;
}

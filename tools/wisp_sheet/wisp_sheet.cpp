/* wisp_sheet - renders wisp glyphs through the glyph renderer (family
 * styling, snapping, marks) into one PGM sheet: a grid of every glyph in a
 * code-point range with its code point under each cell, then sample lines
 * laid out with advances and kerning.
 *
 *   wisp_sheet OUT.pgm FAMILY WEIGHT SIZE_PX [OPTIONS]
 *     -i italic   -m monospace   -v N variant   -r FIRST LAST (hexadecimal)
 *     -t text only (no grid)     -c COLUMNS
 *   convert OUT.pgm OUT.png
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../sheet_label.h"
#include "foundation/qoxc_mem.h"
#include "wisp/qoxc_wisp.h"

namespace {

// Sample lines for the lower part of the sheet, UTF-8 encoded and read back one code point at a
// time by next_utf8; characters with no glyph are drawn as '?'.
const char *const k_samples[] = {
    "The quick brown fox jumps over the lazy dog",
    "Lumenwick Disk Imager",
    "Everything on PhysicalDrive1 is destroyed",
    "\xC3\x87" "a d\xC3\xA9j\xC3\xA0 \xC3\xA9t\xC3\xA9, \xC3\x85ngstr\xC3\xB6m, \xC5\x81\xC3\xB3" "d\xC5\xBA, Vi\xE1\xBB\x87t Nam",
    "\xCE\x9E\xCE\xB5\xCF\x83\xCE\xBA\xCE\xB5\xCF\x80\xCE\xAC\xCE\xB6\xCF\x89 \xCF\x84\xCE\xB7\xCE\xBD \xCF\x88\xCF\x85\xCF\x87\xCE\xBF\xCF\x86\xCE\xB8\xCF\x8C\xCF\x81\xCE\xB1 \xCE\xB2\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x85\xCE\xB3\xCE\xBC\xCE\xAF\xCE\xB1",
    "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 \xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85 \xD1\x84\xD1\x80\xD0\xB0\xD0\xBD\xD1\x86\xD1\x83\xD0\xB7\xD1\x81\xD0\xBA\xD0\xB8\xD1\x85 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA",
    "0123456789 (\"'*\") & @ # % ! ? AV To Wa Yo ff r. y,",
};

/* A grey sheet, white background; ink is darker. */
struct Sheet {
    int w, h;                    /* pixels */
    // Row-major: pixel (x, y) is at y * w + x.
    std::vector<unsigned char> px; /* w × h, 255 white */
};

/* Draws a rendered glyph with its pen at x and its baseline at y. */
void blit(Sheet &s, const QoxCTypeRasterGlyphImage &img, int pen_x, int base_y)
{
    // The image's top row lies img.bottom + height pixels above the baseline, so with height 10
    // and bottom -2 the rows run from base_y - 8 down to base_y + 1.
    int x0 = pen_x + img.left, y0 = base_y - img.bottom - (int)img.height;
    for (uint32_t y = 0; y < img.height; y++)
        for (uint32_t x = 0; x < img.width; x++) {
            int X = x0 + (int)x, Y = y0 + (int)y;
            // Pixels falling outside the sheet are dropped, so glyphs near an edge are clipped
            // rather than written out of bounds.
            if (X < 0 || Y < 0 || X >= s.w || Y >= s.h)
                continue;
            unsigned char &p = s.px[(size_t)Y * s.w + X];
            int v = 255 - img.coverage[y * img.width + x];
            // Keeping the darker value lets overlapping glyphs and the grey guide lines show
            // through instead of being painted over by white background.
            if (v < p)
                p = (unsigned char)v;
        }
}

// Decodes one UTF-8 sequence and moves p past it; the byte count comes from the lead byte only,
// and invalid leads are not rejected.
uint32_t next_utf8(const char *&p)
{
    unsigned char c = (unsigned char)*p++;
    if (c < 0x80)
        return c;
    // n is the number of continuation bytes expected; for a lead byte of 0xE2, n is 2 and the mask
    // 0x3F >> 2 keeps the low four bits.
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t v = c & (0x3F >> n);
    // Stops at the first byte that is not a continuation byte, so a truncated sequence never reads
    // past the terminating NUL and yields the bits gathered so far.
    for (int i = 0; i < n && (*p & 0xC0) == 0x80; i++)
        v = (v << 6) | ((unsigned char)*p++ & 0x3F);
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: wisp_sheet OUT.pgm FAMILY WEIGHT SIZE_PX [-i] [-m] [-v N] [-r FIRST LAST] [-t] [-c COLUMNS]\n");
        return 2;
    }
    QoxCTypeRasterFontRequest req = {};
    req.family = (uint32_t)std::atoi(argv[2]);
    req.weight = (uint32_t)std::atoi(argv[3]);
    float size = (float)std::atof(argv[4]);
    // Without -r the grid covers every glyph in the table.
    unsigned first = 0, last = 0x10FFFF;
    bool text_only = false;
    int columns = 32;
    for (int i = 5; i < argc; i++) {
        if (!std::strcmp(argv[i], "-i"))
            req.italic = 1;
        else if (!std::strcmp(argv[i], "-m"))
            req.mono = 1;
        else if (!std::strcmp(argv[i], "-t"))
            text_only = true;
        else if (!std::strcmp(argv[i], "-v") && i + 1 < argc)
            req.variant = (uint32_t)std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "-c") && i + 1 < argc)
            columns = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-r") && i + 2 < argc) {
            first = (unsigned)std::strtoul(argv[++i], nullptr, 16);
            last = (unsigned)std::strtoul(argv[++i], nullptr, 16);
        }
    }
    // The negated test also rejects a NaN size; atof gives 0 for a non-number, which fails here
    // too.
    if (!(size >= 4 && size <= 400) || columns < 1)
        return 2;

    std::vector<const QoxCWispGlyph *> glyphs;
    if (!text_only)
        for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++)
            if (QoxCWisp_glyphs[i].code_point >= first && QoxCWisp_glyphs[i].code_point <= last)
                glyphs.push_back(&QoxCWisp_glyphs[i]);

    int32_t line_h = 0, baseline = 0;
    QoxCWisp_metrics(size, &line_h, &baseline);
    const int cell_w = (int)(1.5 * size) + 8, cell_h = line_h + 10;
    const int rows = (int)((glyphs.size() + columns - 1) / columns);
    const int nsamples = (int)(sizeof k_samples / sizeof k_samples[0]);
    Sheet s;
    // The sheet is at least 26 em wide so the sample lines fit, and widens when the grid needs
    // more.
    s.w = columns * cell_w > (int)(26 * size) ? columns * cell_w : (int)(26 * size);
    if (text_only)
        s.w = (int)(26 * size);
    // The 20 extra rows are a 10-pixel gap above the samples plus the same below.
    s.h = rows * cell_h + nsamples * line_h + 20;
    s.px.assign((size_t)s.w * s.h, 255);

    for (size_t n = 0; n < glyphs.size(); n++) {
        int cx = (int)(n % columns) * cell_w, cy = (int)(n / columns) * cell_h;
        // baseline is measured up from the bottom of the line box.
        int base_y = cy + line_h - baseline;
        for (int x = cx + 2; x < cx + cell_w - 2; x++)
            s.px[(size_t)base_y * s.w + x] = 230; /* faint baseline */
        QoxCTypeRasterGlyphImage img;
        if (!QoxCTypeRasterGlyph_render(glyphs[n], size, &req, &img)) {
            std::fprintf(stderr, "U+%04X failed\n", glyphs[n]->code_point);
            // A failed glyph leaves its cell with only the baseline and no label.
            continue;
        }
        int pen = cx + 4;
        // Advances are in sixteenths of a pixel; adding 8 rounds, so 200 becomes 13.
        int adv = (img.advance + 8) / 16;
        for (int y = cy + 2; y < cy + line_h; y++)
            s.px[(size_t)y * s.w + pen + adv] = 200; /* advance mark */
        blit(s, img, pen, base_y);
        QoxCMem_free(img.coverage);
        sheet_label(s.px.data(), s.w, s.h, cx + 4, cy + line_h + 2, glyphs[n]->code_point, 100);
    }

    int y = rows * cell_h + 10;
    for (int l = 0; l < nsamples; l++, y += line_h) {
        int base_y = y + line_h - baseline;
        // The pen is kept in sixteenths of a pixel and rounded only when blitting, so fractional
        // advances add up without drift.
        int32_t pen16 = 4 * 16;
        uint32_t prev = 0;
        for (const char *p = k_samples[l]; *p;) {
            uint32_t cp = next_utf8(p);
            // findGlyph returns a 1-based index with 0 for not found, hence pos - 1 below.
            uint32_t pos = QoxCWisp_findGlyph(cp);
            if (!pos)
                pos = QoxCWisp_findGlyph('?');
            // Skipping here leaves prev unchanged, so the next pair is kerned against the last
            // drawn glyph.
            if (!pos)
                continue;
            if (prev)
                pen16 += (int32_t)(QoxCWisp_kerning(prev, cp) * size / 1000.0f * 16 + (QoxCWisp_kerning(prev, cp) < 0 ? -0.5f : 0.5f));
            prev = cp;
            QoxCTypeRasterGlyphImage img;
            if (!QoxCTypeRasterGlyph_render(&QoxCWisp_glyphs[pos - 1], size, &req, &img))
                continue;
            blit(s, img, (pen16 + 8) / 16, base_y);
            pen16 += img.advance;
            QoxCMem_free(img.coverage);
        }
    }

    FILE *out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    std::fprintf(out, "P5\n%d %d\n255\n", s.w, s.h);
    std::fwrite(s.px.data(), 1, s.px.size(), out);
    std::fclose(out);
    return 0;
}

/* qoxc_typeraster_qoxf.cpp - ".qoxf" atlas fonts: loading, lookup, measuring
 * and drawing with the multi-channel distance-field sample.
 *
 * Sections: reading the file, lookup, the distance-field sample, laying out
 * a line, measuring and drawing.
 */
#include "typeraster/qoxc_typeraster_qoxf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

/* ---- Reading the file ------------------------------------------------------ */

namespace {

// Reads a 16-bit little-endian value, low byte first; p must point at two readable bytes.
uint16_t u16At(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t u32At(const uint8_t *p)
{
    // Builds the value least significant byte first, so the bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// This is 32-bit FNV-1a with the standard offset basis and prime. Each byte is XORed in before the
// multiply, so the byte order changes the result.
uint32_t fnv1a(const uint8_t *p, size_t n)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

} // namespace

// After the arrays are released the font is zeroed, so both counts read 0. A freed font then looks
// empty to findGlyph and kerning.
void QoxCTypeRasterQoxf_free(QoxCTypeRasterQoxfFont *font)
{
    if (!font)
        return;
    QoxCMem_free(font->glyphs);
    QoxCMem_free(font->kerning);
    QoxCMem_free(font->atlas);
    std::memset(font, 0, sizeof *font);
}

QoxCStatus QoxCTypeRasterQoxf_load(const uint8_t *bytes, size_t size, QoxCTypeRasterQoxfFont *out_font)
{
    QOXC_CHECK_ARG(bytes != NULL);
    QOXC_CHECK_ARG(out_font != NULL);
    // The output is zeroed before any check, so every failure return below leaves it zeroed.
    std::memset(out_font, 0, sizeof *out_font);
    // The buffer must hold at least the 32-byte header and the 4-byte trailing hash, the magic
    // must match and the version must be 1.
    if (size < QOXC_QOXF_HEADER_SIZE + 4 || std::memcmp(bytes, "QOXF", 4) != 0 || u16At(bytes + 4) != 1)
        return QOXC_STATUS_INVALID_DATA;
    // The counts and atlas size are read first so the exact file size can be worked out before
    // anything is allocated.
    uint32_t n = u32At(bytes + 24), k = u32At(bytes + 28);
    uint16_t aw = u16At(bytes + 20), ah = u16At(bytes + 22);
    if (n > QOXC_QOXF_MAX_GLYPHS || k > QOXC_QOXF_MAX_KERNING)
        return QOXC_STATUS_INVALID_DATA;
    // Every term is bounded by the limits above, so 64 bits cannot overflow.
    uint64_t want = uint64_t{QOXC_QOXF_HEADER_SIZE} + 4 + uint64_t{QOXC_QOXF_GLYPH_RECORD_SIZE} * n +
                    uint64_t{QOXC_QOXF_KERNING_RECORD_SIZE} * k + uint64_t{3} * aw * ah;
    // Extra trailing bytes are rejected as well as short files. For example, n=2, k=1 and a 4×3
    // atlas need 32+4+48+10+36 = 130 bytes, and the hash covers the first 126 of them.
    if (want != size || fnv1a(bytes, size - 4) != u32At(bytes + size - 4))
        return QOXC_STATUS_INVALID_DATA;
    // Both are divisors when laying out text; a file without them cannot be drawn.
    uint16_t upem = u16At(bytes + 8), ppem = u16At(bytes + 16);
    if (upem == 0 || ppem == 0)
        return QOXC_STATUS_INVALID_DATA;

    QoxCTypeRasterQoxfFont f = {};
    f.units_per_em = upem;
    // Signed header fields are stored as raw 16-bit patterns and reinterpreted, so 0xFFF0 becomes
    // -16.
    f.ascender = static_cast<int16_t>(u16At(bytes + 10));
    f.descender = static_cast<int16_t>(u16At(bytes + 12));
    f.line_gap = static_cast<int16_t>(u16At(bytes + 14));
    f.atlas_pixels_per_em = ppem;
    f.distance_range = u16At(bytes + 18);
    f.atlas_width = aw;
    f.atlas_height = ah;
    f.glyphs = static_cast<QoxCTypeRasterQoxfGlyph *>(QoxCMem_alloc(size_t{n} * sizeof(QoxCTypeRasterQoxfGlyph)));
    f.kerning = static_cast<QoxCTypeRasterQoxfKerning *>(QoxCMem_alloc(size_t{k} * sizeof(QoxCTypeRasterQoxfKerning)));
    // This cannot wrap, because want includes this term and want equalled a size_t value.
    size_t atlas_bytes = size_t{3} * aw * ah;
    // An empty atlas keeps a null pointer, and sample and render treat that as nothing to draw.
    f.atlas = atlas_bytes ? static_cast<uint8_t *>(QoxCMem_alloc(atlas_bytes)) : nullptr;
    // f was zero-initialised, so any array that was not allocated is still null when f is freed.
    if (!f.glyphs || !f.kerning || (atlas_bytes && !f.atlas)) {
        QoxCTypeRasterQoxf_free(&f);
        return QOXC_STATUS_NO_MEMORY;
    }
    // The glyph records, then the kerning records, then the atlas follow the header back to back,
    // and p walks through all three in that order.
    const uint8_t *p = bytes + QOXC_QOXF_HEADER_SIZE;
    // Each 24-byte record is read at offsets 0, 4, 6, 8, 10, 12, 14 and 16; its last six bytes are
    // not read.
    for (uint32_t i = 0; i < n; ++i, p += QOXC_QOXF_GLYPH_RECORD_SIZE)
        f.glyphs[i] = QoxCTypeRasterQoxfGlyph{u32At(p),
                                              u16At(p + 4),
                                              u16At(p + 6),
                                              u16At(p + 8),
                                              u16At(p + 10),
                                              u16At(p + 12),
                                              static_cast<int16_t>(u16At(p + 14)),
                                              static_cast<int16_t>(u16At(p + 16))};
    // Each 10-byte kerning record holds first at 0, second at 4 and the signed value at 8.
    for (uint32_t i = 0; i < k; ++i, p += QOXC_QOXF_KERNING_RECORD_SIZE)
        f.kerning[i] = QoxCTypeRasterQoxfKerning{u32At(p), u32At(p + 4), static_cast<int16_t>(u16At(p + 8))};
    if (atlas_bytes)
        std::memcpy(f.atlas, p, atlas_bytes);
    // The counts and the output are set only here, so a caller never sees a half-loaded font.
    f.glyph_count = n;
    f.kerning_count = k;
    *out_font = f;
    return QOXC_STATUS_OK;
}

/* ---- Lookup ------------------------------------------------------------------ */

const QoxCTypeRasterQoxfGlyph *QoxCTypeRasterQoxf_findGlyph(const QoxCTypeRasterQoxfFont *font, uint32_t code_point)
{
    QOXC_CHECK_ARG_RET(font != NULL, nullptr);
    // The binary search depends on the records keeping the file's ascending code-point order,
    // since they were copied unchanged.
    const QoxCTypeRasterQoxfGlyph *begin = font->glyphs, *end = begin + font->glyph_count;
    const QoxCTypeRasterQoxfGlyph *it = std::lower_bound(
        begin, end, code_point,
        [](const QoxCTypeRasterQoxfGlyph &g, uint32_t c) { return g.code_point < c; });
    // lower_bound gives the first record not below code_point; it is a hit only if it matches
    // exactly.
    return it != end && it->code_point == code_point ? it : nullptr;
}

int16_t QoxCTypeRasterQoxf_kerning(const QoxCTypeRasterQoxfFont *font, uint32_t first, uint32_t second)
{
    QOXC_CHECK_ARG_RET(font != NULL, 0);
    const QoxCTypeRasterQoxfKerning *begin = font->kerning, *end = begin + font->kerning_count;
    const QoxCTypeRasterQoxfKerning *it =
        std::lower_bound(begin, end, std::make_pair(first, second),
                         [](const QoxCTypeRasterQoxfKerning &r, const std::pair<uint32_t, uint32_t> &key) {
                             // Pairs are ordered by first and then by second, so (65,86) comes
                             // before (65,87), and both come after (64,90).
                             return r.first < key.first || (r.first == key.first && r.second < key.second);
                         });
    // A pair with no record gets no adjustment.
    return it != end && it->first == first && it->second == second ? it->value : 0;
}

/* ---- The distance-field sample ------------------------------------------------ */

uint8_t QoxCTypeRasterQoxf_sample(const QoxCTypeRasterQoxfFont *font, float u, float v, float scale)
{
    QOXC_CHECK_ARG_RET(font != NULL, 0);
    // With no atlas the coverage is 0 everywhere.
    if (!font->atlas || font->atlas_width == 0 || font->atlas_height == 0)
        return 0;
    const int w = font->atlas_width, h = font->atlas_height;
    // Texel i has its centre at i+0.5, so subtracting 0.5 puts that centre at i. Clamping then
    // repeats the edge texels beyond the atlas. For example, u=10.5 gives x=10 with fx=0, which is
    // exactly texel 10.
    double x = std::clamp(static_cast<double>(u) - 0.5, 0.0, static_cast<double>(w - 1));
    double y = std::clamp(static_cast<double>(v) - 0.5, 0.0, static_cast<double>(h - 1));
    // std::clamp passes NaN through unchanged, and casting NaN to int below would be undefined.
    if (std::isnan(x) || std::isnan(y))
        return 0;
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // At the last column or row the second neighbour is the same texel, so the reads stay inside
    // the atlas.
    int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    double fx = x - x0, fy = y - y0;
    double ch[3];
    for (int c = 0; c < 3; ++c) {
        // The atlas is interleaved RGB, row-major, with 3 bytes per pixel.
        auto at = [&](int px, int py) { return static_cast<double>(font->atlas[(size_t(py) * w + px) * 3 + c]); };
        double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        ch[c] = top + (bottom - top) * fy;
    }
    // This takes the median of the three channels. For example, 200, 100 and 150 give max(100,
    // min(200,150)) = 150.
    double median = std::max(std::min(ch[0], ch[1]), std::min(std::max(ch[0], ch[1]), ch[2]));
    // A median of half of 255 is the edge. The offset from it is scaled by distance_range to atlas
    // pixels and then by scale to screen pixels. For example, a median of 153 with range 4 and
    // scale 1 gives (0.6-0.5)·4+0.5 = 0.9, which returns 230.
    double coverage = (median / 255.0 - 0.5) * font->distance_range * scale + 0.5;
    // The test is negated so that NaN also gives 0.
    if (!(coverage > 0.0))
        return 0;
    if (coverage >= 1.0)
        return 255;
    return static_cast<uint8_t>(std::floor(coverage * 255.0 + 0.5));
}

/* ---- Laying out a line ---------------------------------------------------------- */

namespace {

// Decodes one UTF-8 letter at text[*pos]; an invalid byte is consumed alone
// and reads as "?".
uint32_t nextLetter(const char *text, size_t length, size_t *pos)
{
    // This table is indexed by the count of continuation bytes and rejects overlong forms.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000}; // shortest value for each length
    const auto *s = reinterpret_cast<const uint8_t *>(text) + *pos;
    // The caller keeps *pos below length, so at least one byte remains.
    size_t left = length - *pos;
    uint8_t b = s[0];
    size_t need = 0;
    uint32_t c = b;
    if ((b & 0xE0) == 0xC0)
        need = 1, c = b & 0x1Fu;
    else if ((b & 0xF0) == 0xE0)
        need = 2, c = b & 0x0Fu;
    else if ((b & 0xF8) == 0xF0)
        need = 3, c = b & 0x07u;
    else if (b >= 0x80)
        need = 4; // a continuation byte or 0xF8..0xFF cannot start a letter
    // need < left keeps every continuation byte inside the text. For example, E2 82 at the end has
    // left=2 and need=2, so it fails and only E2 is consumed.
    bool ok = need < 4 && need < left;
    for (size_t i = 1; ok && i <= need; ++i) {
        ok = (s[i] & 0xC0) == 0x80;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    // This rejects overlong forms (C0 80 decodes to 0, which is below 0x80), values above 0x10FFFF
    // and UTF-16 surrogates.
    if (ok && need > 0 && (c < kMin[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        ok = false;
    if (!ok) {
        // Only the lead byte is skipped, so a valid letter that follows is still read.
        ++*pos;
        return '?';
    }
    *pos += need + 1;
    return c;
}

// Walks the letters of a line, calling draw(glyph, pen) for each with the
// pen in pixels; returns the pen after the last letter.
template <typename Draw>
double layoutLine(const QoxCTypeRasterQoxfFont *font, const char *text, size_t length, double size, double pen,
                  Draw draw)
{
    // k converts font units to pixels. For example, size 16 with 2048 units per em turns an
    // advance of 1024 into 8 px.
    const double k = size / font->units_per_em;
    const QoxCTypeRasterQoxfGlyph *question = QoxCTypeRasterQoxf_findGlyph(font, '?');
    uint32_t prev = 0;
    bool have_prev = false;
    for (size_t pos = 0; pos < length;) {
        uint32_t c = nextLetter(text, length, &pos);
        // Line breaks add no advance, and prev is kept, so kerning pairs the letters on either
        // side of a break.
        if (c == '\r' || c == '\n')
            continue;
        const QoxCTypeRasterQoxfGlyph *g = QoxCTypeRasterQoxf_findGlyph(font, c);
        // A missing letter becomes '?'. If the font has no '?' either, the letter is dropped
        // without any advance.
        if (!g)
            g = question;
        if (!g)
            continue;
        // Kerning uses the code points actually drawn, so a substituted glyph kerns as '?'.
        if (have_prev)
            pen += QoxCTypeRasterQoxf_kerning(font, prev, g->code_point) * k;
        // draw sees the pen after kerning and before the advance.
        draw(g, pen);
        pen += g->advance * k;
        prev = g->code_point;
        have_prev = true;
    }
    return pen;
}

int32_t ceilPixels(double v)
{
    if (std::isnan(v)) // an infinite size meets opposite infinities in the pen
        return 0;
    // The small epsilon keeps float noise such as 12.0000000001 at 12 instead of 13.
    double c = std::ceil(v - 1e-9);
    // The value is clamped before the cast because converting an out-of-range double to int32 is
    // undefined; infinities become ±2147483647.
    return static_cast<int32_t>(std::clamp(c, -2147483647.0, 2147483647.0));
}

} // namespace

/* ---- Measuring and drawing ------------------------------------------------------ */

QoxCStatus QoxCTypeRasterQoxf_measure(const QoxCTypeRasterQoxfFont *font, const char *utf8, size_t length,
                                      float size, int32_t *out_width, int32_t *out_line_height,
                                      int32_t *out_baseline)
{
    QOXC_CHECK_ARG(font != NULL);
    QOXC_CHECK_ARG(utf8 != NULL || length == 0);
    QOXC_CHECK_ARG(size > 0.0f);
    QOXC_CHECK_ARG(font->units_per_em != 0);
    // The draw callback does nothing, so only the advances and kerning are totalled.
    double pen = layoutLine(font, utf8, length, size, 0.0, [](const QoxCTypeRasterQoxfGlyph *, double) {});
    double k = static_cast<double>(size) / font->units_per_em;
    if (out_width)
        *out_width = ceilPixels(pen);
    if (out_line_height)
        *out_line_height = ceilPixels((double(font->ascender) + font->line_gap - font->descender) * k);
    if (out_baseline)
        *out_baseline = ceilPixels(-double(font->descender) * k);
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCTypeRasterQoxf_render(const QoxCTypeRasterQoxfFont *font, const char *utf8, size_t length,
                                     float size, uint8_t *target, uint32_t width, uint32_t height,
                                     uint32_t stride, float pen_x, float baseline_y)
{
    QOXC_CHECK_ARG(font != NULL);
    // Unlike measure, this rejects null text even when length is 0.
    QOXC_CHECK_ARG(utf8 != NULL);
    QOXC_CHECK_ARG(target != NULL);
    QOXC_CHECK_ARG(width != 0);
    QOXC_CHECK_ARG(height != 0);
    QOXC_CHECK_ARG(size > 0.0f);
    QOXC_CHECK_ARG(stride >= width);
    QOXC_CHECK_ARG(font->units_per_em != 0 && font->atlas_pixels_per_em != 0);
    const double k = static_cast<double>(size) / font->units_per_em;
    // For example, size 32 with an atlas of 16 pixels per em gives scale 2, so each atlas pixel
    // covers 2×2 target pixels.
    const double scale = static_cast<double>(size) / font->atlas_pixels_per_em; // screen pixels per atlas pixel
    auto draw = [&](const QoxCTypeRasterQoxfGlyph *g, double pen) {
        if (g->atlas_width == 0 || g->atlas_height == 0 || !font->atlas)
            return;
        // The target's y grows downward, so the box's bottom sits plane_bottom·k above the
        // baseline row, and its top is higher still.
        double x0 = g->plane_left * k + pen, x1 = x0 + g->atlas_width * scale;
        double bottom = baseline_y - g->plane_bottom * k, top = bottom - g->atlas_height * scale;
        // Pixels whose centres lie in the box, clipped to the target.
        double cx0 = std::clamp(std::ceil(x0 - 0.5), 0.0, double(width));
        double cx1 = std::clamp(std::ceil(x1 - 0.5), 0.0, double(width));
        double cy0 = std::clamp(std::ceil(top - 0.5), 0.0, double(height));
        double cy1 = std::clamp(std::ceil(bottom - 0.5), 0.0, double(height));
        // The test is negated so that a NaN bound also skips the glyph.
        if (!(cx0 < cx1) || !(cy0 < cy1))
            return;
        for (uint32_t y = uint32_t(cy0); y < uint32_t(cy1); ++y) {
            uint8_t *row = target + size_t(y) * stride;
            // Each target pixel centre is mapped back into the glyph's atlas box, measured from
            // its top row atlas_y.
            double v = g->atlas_y + (y + 0.5 - top) / scale;
            for (uint32_t x = uint32_t(cx0); x < uint32_t(cx1); ++x) {
                double u = g->atlas_x + (x + 0.5 - x0) / scale;
                uint8_t a = QoxCTypeRasterQoxf_sample(font, float(u), float(v), float(scale));
                // Keeping the larger value lets overlapping glyphs and existing target content
                // both survive.
                if (a > row[x])
                    row[x] = a;
            }
        }
    };
    // The final pen is not needed when drawing.
    layoutLine(font, utf8, length, size, pen_x, draw);
    return QOXC_STATUS_OK;
}

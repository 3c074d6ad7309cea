/* gen_builtin_fonts - renders the toolkit's eight built-in bitmap fonts from
 * wisp Sans and writes them as C++ source.
 *
 *   gen_builtin_fonts OUT.cpp
 *
 * Four text fonts (U+0020..U+007E, U+00B0, U+2022 with the wisp kerning
 * pairs) and four symbol fonts (60 private-use symbols), Regular weight,
 * rendered at 14, 18, 22 and 28 px for the lines of 16, 20, 25 and 31 px.
 * Coverage is quantised to 4 bits and cropped to its ink. A glyph whose ink
 * would leave the size's box (or the line) is rendered a little smaller,
 * centred on its own advance, until it fits: a pixel font cannot grow its
 * boxes, and shrinking keeps a glyph whole where cropping would cut it.
 *
 * The output depends only on the wisp tables and the renderer; it is written
 * to a temporary file and moved into place, so a failed run leaves no half
 * source behind.
 *
 * Sections: font table, rendering, packing, kerning, writing, main.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "wisp/qoxc_wisp.h"

namespace {

/* ---- Font table -------------------------------------------------------------- */

/* One built-in size: the text font and the symbol font of one line height. */
struct SizeSpec {
    int line;         /* line height and the name's number */
    float render_px;  /* wisp pixel size the glyphs are rendered at */
    int baseline;     /* pixels from the line's bottom up to the baseline */
    int box_w;        /* widest glyph box allowed */
    int box_h;        /* tallest glyph box allowed */
    int text_ul_off;  /* text font's underline offset */
    int text_ul_w;    /* text font's underline weight */
};

constexpr SizeSpec kSizes[] = {
    {16, 14.0f, 3, 13, 14, -1, 1},
    {20, 18.0f, 4, 17, 18, -1, 1},
    {25, 22.0f, 5, 20, 22, -1, 1},
    {31, 28.0f, 6, 26, 28, -2, 2},
};

constexpr uint32_t kSymbols[] = {
    0xF001, 0xF008, 0xF00B, 0xF00C, 0xF00D, 0xF011, 0xF013, 0xF015, 0xF019, 0xF01C, 0xF021, 0xF026,
    0xF027, 0xF028, 0xF03E, 0xF043, 0xF048, 0xF04B, 0xF04C, 0xF04D, 0xF051, 0xF052, 0xF053, 0xF054,
    0xF067, 0xF068, 0xF06E, 0xF070, 0xF071, 0xF074, 0xF077, 0xF078, 0xF079, 0xF07B, 0xF093, 0xF095,
    0xF0C4, 0xF0C5, 0xF0C7, 0xF0C9, 0xF0E0, 0xF0E7, 0xF0EA, 0xF0F3, 0xF11C, 0xF124, 0xF15B, 0xF1EB,
    0xF240, 0xF241, 0xF242, 0xF243, 0xF244, 0xF287, 0xF293, 0xF2ED, 0xF304, 0xF55A, 0xF7C2, 0xF8A2,
};
constexpr size_t kSymbolCount = sizeof kSymbols / sizeof kSymbols[0];
static_assert(kSymbolCount == 60);

constexpr uint32_t kTextFirst = 0x20;
constexpr uint32_t kTextRun = 95;                 /* U+0020..U+007E */
constexpr uint32_t kTextExtra[] = {0xB0, 0x2022}; /* degree sign, bullet */
constexpr size_t kKerningPairs = 57;

std::vector<uint32_t> text_set()
{
    std::vector<uint32_t> set;
    for (uint32_t c = kTextFirst; c < kTextFirst + kTextRun; c++) {
        set.push_back(c);
    }
    set.insert(set.end(), std::begin(kTextExtra), std::end(kTextExtra));
    return set;
}

/* ---- Rendering --------------------------------------------------------------------- */

/* A glyph as it goes into the font. */
struct Glyph {
    uint32_t code_point;       /* letter */
    int advance16;             /* advance in sixteenths at the nominal size */
    int width, height;         /* box */
    int left, bottom;          /* box offsets from pen and baseline */
    std::vector<uint8_t> px4;  /* width x height values 0..15, top row first */
};

/* Quantises to 4 bits and crops rows and columns that became empty. */
void quantise_and_crop(const QoxCTypeRasterGlyphImage &img, Glyph &g)
{
    const int w = static_cast<int>(img.width);
    const int h = static_cast<int>(img.height);
    std::vector<uint8_t> q(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < q.size(); i++) {
        q[i] = static_cast<uint8_t>((img.coverage[i] * 15 + 127) / 255);
    }
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (q[static_cast<size_t>(y) * w + x] != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        g.width = g.height = g.left = g.bottom = 0;
        g.px4.clear();
        return;
    }
    g.width = x1 - x0 + 1;
    g.height = y1 - y0 + 1;
    g.left = img.left + x0;
    g.bottom = img.bottom + (h - 1 - y1); /* rows below the box were dropped */
    g.px4.clear();
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            g.px4.push_back(q[static_cast<size_t>(y) * w + x]);
        }
    }
}

bool fits(const Glyph &g, const SizeSpec &spec)
{
    if (g.width == 0) {
        return true;
    }
    const int top = g.bottom + g.height;
    return g.width <= spec.box_w && g.height <= spec.box_h && g.bottom >= -spec.baseline &&
           top <= spec.line - spec.baseline;
}

/* Renders one letter at a pixel size; false when the renderer fails. */
bool render_at(uint32_t code_point, float px, Glyph &out, int *out_advance16)
{
    const uint32_t pos = QoxCWisp_findGlyph(code_point);
    if (pos == 0) {
        std::fprintf(stderr, "gen_builtin_fonts: U+%04X is not a wisp glyph\n", static_cast<unsigned>(code_point));
        return false;
    }
    const QoxCTypeRasterFontRequest request = {.weight = 0, .italic = 0, .mono = 0, .family = 0, .variant = 0};
    QoxCTypeRasterGlyphImage img = {};
    if (!QoxCTypeRasterGlyph_render(&QoxCWisp_glyphs[pos - 1], px, &request, &img)) {
        std::fprintf(stderr, "gen_builtin_fonts: U+%04X failed to render at %.2f px\n",
                     static_cast<unsigned>(code_point), static_cast<double>(px));
        return false;
    }
    out.code_point = code_point;
    *out_advance16 = img.advance;
    if (img.coverage != nullptr && img.width > 0 && img.height > 0) {
        quantise_and_crop(img, out);
    } else {
        out.width = out.height = out.left = out.bottom = 0;
        out.px4.clear();
    }
    QoxCMem_free(img.coverage);
    return true;
}

/* The letter at the size's render size, shrunk by quarter pixels until it
 * fits the box and the line. */
bool render_fitted(uint32_t code_point, const SizeSpec &spec, Glyph &out)
{
    int nominal16 = 0;
    if (!render_at(code_point, spec.render_px, out, &nominal16)) {
        return false;
    }
    out.advance16 = nominal16;
    for (float px = spec.render_px - 0.25f; !fits(out, spec); px -= 0.25f) {
        if (px < spec.render_px / 2) {
            std::fprintf(stderr, "gen_builtin_fonts: U+%04X does not fit %dx%d\n", static_cast<unsigned>(code_point),
                         spec.box_w, spec.box_h);
            return false;
        }
        int small16 = 0;
        if (!render_at(code_point, px, out, &small16)) {
            return false;
        }
        out.advance16 = nominal16;
        out.left += static_cast<int>(std::lround((nominal16 - small16) / 32.0)); /* centre on the advance */
    }
    return true;
}

/* ---- Packing ------------------------------------------------------------------------- */

/* Glyph records and the 4-bit pixel stream (each glyph starts on a byte). */
struct Packed {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> offsets;
};

bool pack(const std::vector<Glyph> &glyphs, Packed &out)
{
    for (const Glyph &g : glyphs) {
        out.offsets.push_back(static_cast<uint32_t>(out.pixels.size()));
        for (size_t i = 0; i < g.px4.size(); i += 2) {
            const uint8_t hi = g.px4[i];
            const uint8_t lo = i + 1 < g.px4.size() ? g.px4[i + 1] : 0;
            out.pixels.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        if (g.advance16 < 0 || g.advance16 > 0xFFF || g.width > 255 || g.height > 255 || g.left < -128 ||
            g.left > 127 || g.bottom < -128 || g.bottom > 127) {
            std::fprintf(stderr, "gen_builtin_fonts: U+%04X does not fit a glyph record\n",
                         static_cast<unsigned>(g.code_point));
            return false;
        }
    }
    if (out.pixels.size() >= (1u << 20)) {
        std::fprintf(stderr, "gen_builtin_fonts: pixels exceed 20-bit offsets\n");
        return false;
    }
    if (out.pixels.empty()) {
        out.pixels.push_back(0); /* C++ has no empty arrays */
    }
    return true;
}

/* ---- Kerning ---------------------------------------------------------------------------- */

/* Left id, right id and value in sixteenths of a pixel at the render size. */
struct KernPair {
    uint8_t left, right;
    int value;
};

bool text_kerning(const SizeSpec &spec, std::vector<KernPair> &out)
{
    for (uint32_t i = 0; i < QoxCWisp_kerningCount; i++) {
        const QoxCWispKerning &k = QoxCWisp_kerningPairs[i];
        if (k.first < kTextFirst || k.first >= kTextFirst + kTextRun || k.second < kTextFirst ||
            k.second >= kTextFirst + kTextRun) {
            std::fprintf(stderr, "gen_builtin_fonts: kerning pair outside the text set\n");
            return false;
        }
        const double sixteenths = k.value * static_cast<double>(spec.render_px) * 16.0 / static_cast<double>(QOXC_WISP_UNITS_PER_EM);
        const int value = static_cast<int>(std::floor(sixteenths + 0.5));
        if (value < -128 || value > 127) {
            std::fprintf(stderr, "gen_builtin_fonts: kerning value out of range\n");
            return false;
        }
        out.push_back({static_cast<uint8_t>(k.first - kTextFirst + 1), static_cast<uint8_t>(k.second - kTextFirst + 1),
                       value});
    }
    std::sort(out.begin(), out.end(), [](const KernPair &a, const KernPair &b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    if (out.size() != kKerningPairs) {
        std::fprintf(stderr, "gen_builtin_fonts: expected %zu kerning pairs, found %zu\n", kKerningPairs,
                     out.size());
        return false;
    }
    return true;
}

/* ---- Writing ----------------------------------------------------------------------------- */

void write_bytes(std::string &s, const char *type, const std::string &name, const std::vector<uint8_t> &bytes)
{
    s += "const " + std::string(type) + " " + name + "[] = {";
    for (size_t i = 0; i < bytes.size(); i++) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
        s += buf;
    }
    s += "\n};\n";
}

void write_glyphs(std::string &s, const std::string &name, const std::vector<Glyph> &glyphs, const Packed &packed)
{
    s += "const qox_bitmap_glyph " + name + "[] = {\n    {0, 0, 0, 0, 0, 0}, /* reserved */\n";
    for (size_t i = 0; i < glyphs.size(); i++) {
        const Glyph &g = glyphs[i];
        char buf[128];
        std::snprintf(buf, sizeof buf, "    {%u, %d, %d, %d, %d, %d}, /* U+%04X */\n", packed.offsets[i], g.advance16,
                      g.width, g.height, g.left, g.bottom, static_cast<unsigned>(g.code_point));
        s += buf;
    }
    s += "};\n";
}

/* Renders and writes one font's tables and its qox_font; false on failure. */
bool write_font(std::string &s, const SizeSpec &spec, bool symbols)
{
    const std::string base = std::string(symbols ? "symbols_" : "text_") + std::to_string(spec.line);
    std::vector<uint32_t> letters = symbols ? std::vector<uint32_t>(std::begin(kSymbols), std::end(kSymbols))
                                            : text_set();
    std::vector<Glyph> glyphs(letters.size());
    for (size_t i = 0; i < letters.size(); i++) {
        if (!render_fitted(letters[i], spec, glyphs[i])) {
            return false;
        }
    }
    Packed packed;
    if (!pack(glyphs, packed)) {
        return false;
    }
    s += "\n/* ---- qox_font_" + base + " ---- */\n\n";
    write_bytes(s, "uint8_t", base + "_pixels", packed.pixels);
    write_glyphs(s, base + "_glyphs", glyphs, packed);
    char buf[512];
    if (symbols) {
        std::snprintf(buf, sizeof buf,
                      "const qox_char_map %s_maps[] = {\n"
                      "    {.first = 0x%X, .span = %u, .first_glyph = 1, .code_offsets = symbol_offsets,\n"
                      "     .glyph_offsets = nullptr, .list_size = %zu, .kind = QOX_CHAR_MAP_SPARSE_RUN},\n};\n",
                      base.c_str(), static_cast<unsigned>(kSymbols[0]),
                      static_cast<unsigned>(kSymbols[kSymbolCount - 1] - kSymbols[0] + 1), kSymbolCount);
        s += buf;
    } else {
        std::snprintf(buf, sizeof buf,
                      "const qox_char_map %s_maps[] = {\n"
                      "    {.first = 0x%X, .span = %u, .first_glyph = 1, .code_offsets = nullptr,\n"
                      "     .glyph_offsets = nullptr, .list_size = 0, .kind = QOX_CHAR_MAP_DENSE_RUN},\n"
                      "    {.first = 0x%X, .span = %u, .first_glyph = %u, .code_offsets = text_extra_offsets,\n"
                      "     .glyph_offsets = nullptr, .list_size = 2, .kind = QOX_CHAR_MAP_SPARSE_RUN},\n};\n",
                      base.c_str(), static_cast<unsigned>(kTextFirst), static_cast<unsigned>(kTextRun),
                      static_cast<unsigned>(kTextExtra[0]), static_cast<unsigned>(kTextExtra[1] - kTextExtra[0] + 1),
                      static_cast<unsigned>(kTextRun + 1));
        s += buf;
        std::vector<KernPair> pairs;
        if (!text_kerning(spec, pairs)) {
            return false;
        }
        std::vector<uint8_t> ids;
        std::string values = "const int8_t " + base + "_kern_values[] = {";
        for (size_t i = 0; i < pairs.size(); i++) {
            ids.push_back(pairs[i].left);
            ids.push_back(pairs[i].right);
            values += (i % 16 == 0 ? "\n    " : " ") + std::to_string(pairs[i].value) + ",";
        }
        write_bytes(s, "uint8_t", base + "_kern_ids", ids);
        s += values + "\n};\n";
        std::snprintf(buf, sizeof buf,
                      "const qox_kern_pairs %s_kerning = {.pairs = %s_kern_ids, .values = %s_kern_values,\n"
                      "    .pair_count = %zu, .id_width = QOX_KERN_IDS_8};\n",
                      base.c_str(), base.c_str(), base.c_str(), pairs.size());
        s += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "qox_font_lookup_cache %s_cache; /* written during lookups */\n"
                  "const qox_bitmap_font %s_bitmap = {\n"
                  "    .pixels = %s_pixels, .glyphs = %s_glyphs, .char_maps = %s_maps,\n"
                  "    .kerning = %s, .kerning_scale = %d,\n"
                  "    .char_map_count = %d, .bpp = 4, .class_kerning = 0, .pixel_format = 0,\n"
                  "    .lookup_cache = &%s_cache, .distance_range = 0};\n",
                  base.c_str(), base.c_str(), base.c_str(), base.c_str(), base.c_str(),
                  symbols ? "nullptr" : (base + "_kerning").insert(0, "&").c_str(), symbols ? 0 : 16,
                  symbols ? 1 : 2, base.c_str());
    s += buf;
    std::snprintf(buf, sizeof buf,
                  "} // namespace\n"
                  "const qox_font qox_font_%s = {\n"
                  "    .get_glyph_info = qox_bitmap_font_get_glyph_info,\n"
                  "    .get_glyph_pixels = qox_bitmap_font_get_glyph_pixels,\n"
                  "    .line_height = %d, .baseline = %d, .subpixel = 0, .spare = 0,\n"
                  "    .underline_offset = %d, .underline_weight = %d,\n"
                  "    .source = &%s_bitmap, .fallback = %s};\n"
                  "namespace {\n",
                  base.c_str(), spec.line, spec.baseline, symbols ? -1 : spec.text_ul_off,
                  symbols ? 1 : spec.text_ul_w, base.c_str(),
                  symbols ? "nullptr" : ("&qox_font_symbols_" + std::to_string(spec.line)).c_str());
    s += buf;
    return true;
}

std::string render_all(bool *ok)
{
    std::string s =
        "/* Generated by tools/gen_builtin_fonts from the wisp Sans outlines: the\n"
        " * toolkit's eight built-in 4-bpp bitmap fonts. Do not edit. */\n"
        "#include \"gui/font/qox_font_bitmap.h\"\n\n"
        "namespace {\n\n";
    s += "/* Offsets of U+00B0 and U+2022 from U+00B0. */\n";
    s += "const uint16_t text_extra_offsets[] = {0, " + std::to_string(kTextExtra[1] - kTextExtra[0]) + "};\n";
    s += "/* Offsets of the symbols from U+F001. */\nconst uint16_t symbol_offsets[] = {";
    for (size_t i = 0; i < kSymbolCount; i++) {
        s += (i % 12 == 0 ? "\n    " : " ") + std::to_string(kSymbols[i] - kSymbols[0]) + ",";
    }
    s += "\n};\n";
    *ok = true;
    for (const SizeSpec &spec : kSizes) {
        for (bool symbols : {false, true}) {
            if (!write_font(s, spec, symbols)) {
                *ok = false;
                return {};
            }
        }
    }
    s += "\n} // namespace\n";
    return s;
}

/* ---- Main ------------------------------------------------------------------------------- */

bool write_file(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(tmp.c_str());
        return false;
    }
    std::remove(path.c_str()); /* rename does not replace on Windows */
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_builtin_fonts OUT.cpp\n");
        return 2;
    }
    bool ok = false;
    const std::string text = render_all(&ok);
    if (!ok) {
        return 1;
    }
    if (!write_file(argv[1], text)) {
        std::fprintf(stderr, "gen_builtin_fonts: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

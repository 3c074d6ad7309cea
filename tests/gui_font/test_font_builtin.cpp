/* The eight built-in fonts as generated at build time: metrics and tables,
 * kerning, glyph boxes, the walk to the symbol fonts and the missing box,
 * the choice by size, the run-time source hook and the default font. */
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/qox_obj.h"
#include "gui/font/qox_font_bitmap.h"

namespace {

/* What each size promises. */
struct Builtin {
    const qox_font *text;
    const qox_font *symbols;
    int line, baseline, ul_offset, ul_weight; /* text font's metrics */
    int box_w, box_h;                         /* largest glyph box */
    // This is the kerning for the pair in sixteenths, and the same value holds for 'T' then 'A'.
    int kern_at;                              /* 'A' then 'T', sixteenths */
};

// The rows run from the smallest to the largest size, and each pairs a text font with the symbol
// font it falls back to.
const Builtin kBuiltins[] = {
    {&qox_font_text_16, &qox_font_symbols_16, 16, 3, -1, 1, 13, 14, -13},
    {&qox_font_text_20, &qox_font_symbols_20, 20, 4, -1, 1, 17, 18, -17},
    {&qox_font_text_25, &qox_font_symbols_25, 25, 5, -1, 1, 20, 22, -21},
    {&qox_font_text_31, &qox_font_symbols_31, 31, 6, -2, 2, 26, 28, -27},
};

// These are the 60 codes of each symbol font, which map to glyph ids 1..60 in this order.
const uint32_t kSymbols[] = {
    0xF001, 0xF008, 0xF00B, 0xF00C, 0xF00D, 0xF011, 0xF013, 0xF015, 0xF019, 0xF01C, 0xF021, 0xF026,
    0xF027, 0xF028, 0xF03E, 0xF043, 0xF048, 0xF04B, 0xF04C, 0xF04D, 0xF051, 0xF052, 0xF053, 0xF054,
    0xF067, 0xF068, 0xF06E, 0xF070, 0xF071, 0xF074, 0xF077, 0xF078, 0xF079, 0xF07B, 0xF093, 0xF095,
    0xF0C4, 0xF0C5, 0xF0C7, 0xF0C9, 0xF0E0, 0xF0E7, 0xF0EA, 0xF0F3, 0xF11C, 0xF124, 0xF15B, 0xF1EB,
    0xF240, 0xF241, 0xF242, 0xF243, 0xF244, 0xF287, 0xF293, 0xF2ED, 0xF304, 0xF55A, 0xF7C2, 0xF8A2,
};

// This gives the printable ASCII range 0x20..0x7E plus U+00B0 and U+2022: 97 letters, one for each
// text glyph.
std::vector<uint32_t> text_letters()
{
    std::vector<uint32_t> v;
    for (uint32_t c = 0x20; c <= 0x7E; c++) {
        v.push_back(c);
    }
    v.push_back(0xB0);
    v.push_back(0x2022);
    return v;
}

// This assumes that the font's source is a qox_bitmap_font, as it is for the built-in fonts tested
// here.
const qox_bitmap_font *bitmap(const qox_font *f)
{
    return static_cast<const qox_bitmap_font *>(f->source);
}

/* Value of the 4-bit pixel i of a glyph's bit stream. */
unsigned pixel4(const uint8_t *px, size_t i)
{
    // Two pixels share a byte, with the even index in the high nibble: pixel 3 is the low nibble
    // of px[1].
    return (px[i / 2] >> (i % 2 ? 0 : 4)) & 0xF;
}

TEST(FontBuiltin, MetricsTablesAndChains)
{
    for (const Builtin &b : kBuiltins) {
        SCOPED_TRACE(b.line);
        EXPECT_EQ(b.text->line_height, b.line);
        EXPECT_EQ(b.text->baseline, b.baseline);
        EXPECT_EQ(b.text->underline_offset, b.ul_offset);
        EXPECT_EQ(b.text->underline_weight, b.ul_weight);
        // Each text font falls back to its symbol font, and the symbol font ends the chain.
        EXPECT_EQ(b.text->fallback, b.symbols);
        EXPECT_EQ(b.symbols->line_height, b.line);
        EXPECT_EQ(b.symbols->baseline, b.baseline);
        EXPECT_EQ(b.symbols->underline_offset, -1);
        EXPECT_EQ(b.symbols->underline_weight, 1);
        EXPECT_EQ(b.symbols->fallback, nullptr);
        for (const qox_font *f : {b.text, b.symbols}) {
            EXPECT_EQ(f->subpixel, 0);
            EXPECT_EQ(bitmap(f)->bpp, 4);
            EXPECT_EQ(bitmap(f)->pixel_format, 0);
            EXPECT_NE(bitmap(f)->lookup_cache, nullptr);
        }
        EXPECT_EQ(bitmap(b.symbols)->kerning, nullptr);
        /* Text: 97 glyphs, the run ending at U+007E, then U+00B0 and U+2022. */
        const qox_bitmap_font *t = bitmap(b.text);
        // 0x20..0x7E take ids 1..95 in one run, with gaps after it before U+00B0 (96) and U+2022
        // (97).
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0x20), 1u);
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0x7E), 95u);
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0x7F), 0u);
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0xB0), 96u);
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0xB1), 0u);
        EXPECT_EQ(qox_bitmap_font_glyph_id(t, 0x2022), 97u);
        for (uint32_t i = 0; i < 60; i++) {
            EXPECT_EQ(qox_bitmap_font_glyph_id(bitmap(b.symbols), kSymbols[i]), i + 1);
        }
        // A code lying between listed symbols resolves to nothing.
        EXPECT_EQ(qox_bitmap_font_glyph_id(bitmap(b.symbols), 0xF002), 0u);
    }
}

TEST(FontBuiltin, KerningPairsAndATAtEachSize)
{
    for (const Builtin &b : kBuiltins) {
        SCOPED_TRACE(b.line);
        const qox_bitmap_font *t = bitmap(b.text);
        ASSERT_NE(t->kerning, nullptr);
        ASSERT_EQ(t->class_kerning, 0);
        EXPECT_EQ(t->kerning_scale, 16);
        const auto *kp = static_cast<const qox_kern_pairs *>(t->kerning);
        EXPECT_EQ(kp->pair_count, 57u);
        EXPECT_EQ(kp->id_width, QOX_KERN_IDS_8);
        const auto *ids = static_cast<const uint8_t *>(kp->pairs);
        for (uint32_t i = 1; i < kp->pair_count; i++) { /* strictly ascending, or the search misses */
            // The key is left << 8 | right, so strict order means sorted by left and then by
            // right.
            const unsigned prev = ids[2 * i - 2] << 8 | ids[2 * i - 1];
            EXPECT_LT(prev, static_cast<unsigned>(ids[2 * i] << 8 | ids[2 * i + 1]));
        }
        const uint32_t a = qox_bitmap_font_glyph_id(t, 'A');
        const uint32_t tt = qox_bitmap_font_glyph_id(t, 'T');
        EXPECT_EQ(qox_bitmap_font_kerning(t, a, tt), b.kern_at);
        EXPECT_EQ(qox_bitmap_font_kerning(t, tt, a), b.kern_at); /* TA is -60 units too */
        EXPECT_EQ(qox_bitmap_font_kerning(t, a, a), 0);

        qox_glyph_info alone{};
        qox_glyph_info kerned{};
        ASSERT_TRUE(qox_font_get_glyph_info(b.text, &alone, 'A', 0));
        ASSERT_TRUE(qox_font_get_glyph_info(b.text, &kerned, 'A', 'T'));
        const int32_t a16 = t->glyphs[a].advance;
        // The advance is rounded to the nearest pixel; with kerning the sixteenths are added
        // before the single rounding.
        EXPECT_EQ(alone.advance, (a16 + 8) >> 4);
        EXPECT_EQ(kerned.advance, (a16 + b.kern_at + 8) >> 4);
        EXPECT_LT(kerned.advance, alone.advance);
    }
}

TEST(FontBuiltin, GlyphBoxesStayInsideTheSizeAndTheLine)
{
    for (const Builtin &b : kBuiltins) {
        SCOPED_TRACE(b.line);
        std::vector<uint32_t> letters = text_letters();
        letters.insert(letters.end(), std::begin(kSymbols), std::end(kSymbols));
        unsigned darkest = 0;
        for (uint32_t letter : letters) {
            qox_glyph_info g{};
            // Symbols are asked of the text font too and are found through its fallback.
            ASSERT_TRUE(qox_font_get_glyph_info(b.text, &g, letter, 0)) << std::hex << letter;
            EXPECT_LE(g.width, b.box_w) << std::hex << letter;
            EXPECT_LE(g.height, b.box_h) << std::hex << letter;
            EXPECT_GT(g.advance, 0) << std::hex << letter;
            // The space has no ink: its width is 0, and the pixel checks are skipped.
            if (letter == ' ') {
                EXPECT_EQ(g.width, 0);
                continue;
            }
            ASSERT_GT(g.width * g.height, 0) << std::hex << letter;
            // Every glyph fits the line: at 16 px, offset_y ≥ −3 and offset_y + height ≤ 13.
            EXPECT_GE(g.offset_y, -b.baseline) << std::hex << letter;
            EXPECT_LE(g.offset_y + g.height, b.line - b.baseline) << std::hex << letter;
            // g.font is used because a symbol's pixels belong to the symbol font, not to b.text.
            const uint8_t *px = qox_font_get_glyph_pixels(g.font, letter);
            ASSERT_NE(px, nullptr);
            /* Cropped to the ink: the first and last rows and columns are used. */
            unsigned top = 0, bottom = 0, left = 0, right = 0;
            for (unsigned x = 0; x < g.width; x++) {
                top |= pixel4(px, x);
                // Rows are packed with no padding, so the last row starts at pixel (height − 1) ×
                // width.
                bottom |= pixel4(px, static_cast<size_t>(g.height - 1) * g.width + x);
            }
            for (unsigned y = 0; y < g.height; y++) {
                left |= pixel4(px, static_cast<size_t>(y) * g.width);
                right |= pixel4(px, static_cast<size_t>(y) * g.width + g.width - 1);
                for (unsigned x = 0; x < g.width; x++) {
                    darkest = std::max(darkest, pixel4(px, static_cast<size_t>(y) * g.width + x));
                }
            }
            EXPECT_TRUE(top && bottom && left && right) << std::hex << letter;
        }
        // At each size, the darkest pixel across all its glyphs must reach 15.
        EXPECT_EQ(darkest, 15u); /* full coverage reaches the top value */
    }
}

TEST(FontBuiltin, TabAndLetterZero)
{
    for (const Builtin &b : kBuiltins) {
        SCOPED_TRACE(b.line);
        const qox_bitmap_font *t = bitmap(b.text);
        // This is the space's advance in sixteenths, before rounding.
        const int32_t space16 = t->glyphs[qox_bitmap_font_glyph_id(t, ' ')].advance;
        qox_glyph_info g{};
        ASSERT_TRUE(qox_font_get_glyph_info(b.text, &g, '\t', 'A'));
        EXPECT_EQ(g.font, b.text);
        EXPECT_EQ(g.advance, (2 * space16 + 8) >> 4);
        EXPECT_GE(g.advance, 2 * qox_font_get_glyph_width(b.text, ' ', 0) - 1);

        // Letter 0 gives false with font nullptr and zero width and advance: no missing box is
        // drawn.
        EXPECT_FALSE(qox_font_get_glyph_info(b.text, &g, 0, 0));
        EXPECT_EQ(g.font, nullptr);
        EXPECT_EQ(g.width, 0);
        EXPECT_EQ(g.advance, 0);
    }
}

TEST(FontBuiltin, WalkReachesTheSymbolFontOrEndsInTheMissingBox)
{
    struct Missing {
        uint32_t letter;
        // Letters marked true still report missing with the full height, but with zero width and
        // zero advance.
        bool zero_width;
    } const missing[] = {{0x7F, false}, {0xE9, false}, {0xF002, false}, {0x1F600, false},
                         {0x200C, true}, {0xF8FF, true}, {0x1F, true}, {0x0A, true}};
    for (const Builtin &b : kBuiltins) {
        SCOPED_TRACE(b.line);
        qox_glyph_info g{};
        // These come from the symbol font through the fallback, while asking the text font alone
        // for their pixels gives nullptr.
        for (uint32_t sym : {0xF00Cu, 0xF001u, 0xF8A2u}) {
            ASSERT_TRUE(qox_font_get_glyph_info(b.text, &g, sym, 'A'));
            EXPECT_EQ(g.font, b.symbols);
            EXPECT_EQ(g.missing, 0);
            EXPECT_NE(qox_font_get_glyph_pixels(g.font, sym), nullptr);
            EXPECT_EQ(qox_font_get_glyph_pixels(b.text, sym), nullptr);
        }
        for (const Missing &m : missing) {
            SCOPED_TRACE(m.letter);
            // font is preset to check that a failed lookup overwrites it with nullptr.
            g.font = b.text;
            EXPECT_FALSE(qox_font_get_glyph_info(b.text, &g, m.letter, 0));
            EXPECT_EQ(g.font, nullptr);
            EXPECT_EQ(g.missing, 1);
            EXPECT_EQ(g.bpp, 1);
            // The box follows the line height: at 25 px, height 25, width 12 and advance 14.
            EXPECT_EQ(g.height, b.line);
            EXPECT_EQ(g.width, m.zero_width ? 0 : b.line / 2);
            EXPECT_EQ(g.advance, m.zero_width ? 0 : b.line / 2 + 2);
            EXPECT_EQ(g.offset_x, 0);
            EXPECT_EQ(g.offset_y, 0);
        }
        /* Starting at the symbol font, the box takes its line height too. */
        EXPECT_FALSE(qox_font_get_glyph_info(b.symbols, &g, 'A', 0));
        // Starting at the symbol font gives the same box width, since the sizes share a line
        // height.
        EXPECT_EQ(g.width, b.line / 2);
    }
}

TEST(FontBuiltin, ChoiceBySize)
{
    struct {
        int32_t size;
        const qox_font *font;
    } const cases[] = {{3, &qox_font_text_16},   {-5, &qox_font_text_16},  {15, &qox_font_text_16},
                       {16, &qox_font_text_20},  {19, &qox_font_text_20},  {20, &qox_font_text_25},
                       {22, &qox_font_text_25},  {24, &qox_font_text_25},  {25, &qox_font_text_31},
                       {200, &qox_font_text_31}};
    const qox_font_request semibold = {.weight = QOX_FONT_WEIGHT_SEMIBOLD, .italic = 1, .mono = 0,
                                       .family = QOX_FONT_FAMILY_SERIF, .variant = 3};
    for (const auto &c : cases) {
        // The thresholds expected are: below 16 gives text_16, 16..19 gives text_20, 20..24 gives
        // text_25, and 25 or more gives text_31; the request makes no difference.
        EXPECT_EQ(qox_font_get(nullptr, c.size), c.font) << c.size;
        EXPECT_EQ(qox_font_get(&semibold, c.size), c.font) << c.size;
    }
}

/* A run-time source that only knows 14 px. */
int g_released = 0;
// Only size 14 gets an answer, and symbols_31 would never come from the built-in choice for 14, so
// its source is unmistakable.
const qox_font *source_get(const qox_font_request *, int32_t size)
{
    return size == 14 ? &qox_font_symbols_31 : nullptr;
}
void source_release()
{
    g_released++;
}

TEST(FontBuiltin, RunTimeSourceAnswersFirstAndIsReleased)
{
    // This is static so that the registered pointer stays valid after the test returns.
    static const qox_font_source_ops ops = {.get = source_get, .release_all = source_release};
    qox_font_set_source_ops(&ops);
    // A registered source is asked before the built-in choice.
    EXPECT_EQ(qox_font_get(nullptr, 14), &qox_font_symbols_31);
    EXPECT_EQ(qox_font_get(nullptr, 22), &qox_font_text_25); /* source declined: built-in */
    qox_font_release_all();
    EXPECT_EQ(g_released, 1);
    // After clearing the ops, release_all calls nothing and size 14 falls back to text_16.
    qox_font_set_source_ops(nullptr);
    qox_font_release_all();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(qox_font_get(nullptr, 14), &qox_font_text_16);
}

TEST(FontBuiltin, InitMakesText16TheDefault)
{
    qox_font_init();
    EXPECT_EQ(qox_font_default(), &qox_font_text_16);
}

TEST(FontRequest, FamilyNamesLettersAndNormalising)
{
    struct {
        uint32_t family;
        uint8_t mono;
        const char *name;
        char letter;
    } const cases[] = {{0, 0, "wisp Sans", 's'},  {1, 0, "wisp Compact", 'c'}, {2, 0, "wisp Orbit", 'o'},
                       {3, 0, "wisp Arcade", 'a'}, {4, 0, "wisp Fusion", 'f'}, {5, 0, "wisp Serif", 'r'},
                       {6, 0, "wisp Sans", 's'},   {99, 0, "wisp Sans", 's'},  {5, 1, "wisp Mono", 's'}};
    // Families 0..5 each have a name and letter, while 6 and 99 fall back to Sans; mono turns
    // family 5's name into Mono but keeps the letter 's'. Normalising always yields a family below
    // 6.
    for (const auto &c : cases) {
        const qox_font_request r = {.weight = 0, .italic = 0, .mono = c.mono, .family = c.family, .variant = 0};
        EXPECT_STREQ(qox_font_request_family_name(&r), c.name);
        EXPECT_EQ(qox_font_request_family_letter(&r), c.letter);
        EXPECT_LT(qox_font_request_normalize(&r).family, 6u);
    }
    EXPECT_STREQ(qox_font_request_family_name(nullptr), "wisp Sans");
    const qox_font_request z = qox_font_request_normalize(nullptr);
    // Normalising a null request gives an all-zero request.
    EXPECT_EQ(z.weight | z.italic | z.mono | z.family | z.variant, 0u);
}

TEST(FontBuiltin, CachedLookupsMatchAnUncachedCopy)
{
    for (const Builtin &b : kBuiltins) {
        for (const qox_font *f : {b.text, b.symbols}) {
            // The copy shares every table with the original and lacks only the cache, so any
            // difference in a lookup would come from the cache.
            qox_bitmap_font plain = *bitmap(f);
            plain.lookup_cache = nullptr;
            for (int pass = 0; pass < 2; pass++) {
                // These ranges cover every text and symbol code, plus all kerning pairs among ids
                // below 100.
                for (uint32_t letter = 0; letter < 0x2100; letter++) {
                    ASSERT_EQ(qox_bitmap_font_glyph_id(bitmap(f), letter), qox_bitmap_font_glyph_id(&plain, letter));
                }
                for (uint32_t letter = 0xF000; letter < 0xF900; letter++) {
                    ASSERT_EQ(qox_bitmap_font_glyph_id(bitmap(f), letter), qox_bitmap_font_glyph_id(&plain, letter));
                }
                for (uint32_t l = 0; l < 100; l++) {
                    for (uint32_t r = 0; r < 100; r++) {
                        ASSERT_EQ(qox_bitmap_font_kerning(bitmap(f), l, r), qox_bitmap_font_kerning(&plain, l, r));
                    }
                }
            }
        }
    }
}

} // namespace

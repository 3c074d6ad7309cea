/* The bitmap-font format on a small hand-made font: the four kinds of
 * character map, pair and class kerning, the lookup cache against uncached
 * lookups, glyph information and pixels, and the fallback walk. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gui/font/qox_font_bitmap.h"

namespace {

/* ---- A hand-made font ---------------------------------------------------------- */

/* Glyph id i: advance i pixels (16 i sixteenths), box (i % 5 + 1) x 2,
 * offsets (i % 3 - 1, -i % 4), pixels at byte offset 3 i. */
std::vector<qox_bitmap_glyph> make_glyphs(uint32_t count)
{
    // The vector holds count + 1 entries so that ids 1..count index it directly; entry 0 is all
    // zero and stands for no glyph.
    std::vector<qox_bitmap_glyph> g(count + 1);
    g[0] = {0, 0, 0, 0, 0, 0};
    for (uint32_t i = 1; i <= count; i++) {
        // For example, id 20 gives pixel offset 60, advance 320 sixteenths (20 px), width 1,
        // offset_x 1 and offset_y 0, which are the values the glyph-info test expects for U+0107.
        g[i].pixel_offset = 3 * i;
        g[i].advance = 16 * i;
        g[i].width = static_cast<uint8_t>(i % 5 + 1);
        g[i].height = 2;
        g[i].offset_x = static_cast<int8_t>(static_cast<int>(i % 3) - 1);
        g[i].offset_y = static_cast<int8_t>(-static_cast<int>(i % 4));
    }
    return g;
}

// 'b' is 'a' + 1, so it maps to 10 + kDenseOffsets[1] = 13.
const uint8_t kDenseOffsets[] = {0, 3, 1, 2};
// These are offsets from the map's first code: 0x100 + {0, 7, 0x1FF} gives U+0100, U+0107 and
// U+02FF.
const uint16_t kSparseCodes[] = {0, 7, 0x1FF};
// These are parallel to kSparseCodes and added to first_glyph 20, giving ids 22, 20 and 21.
const uint16_t kSparseGlyphs[] = {2, 0, 1};
// These are offsets from 0x1F600 with no glyph table, so the n-th listed code takes first_glyph +
// n, giving ids 30, 31 and 32.
const uint16_t kRunCodes[] = {0, 2, 99};

const qox_char_map kMaps[] = {
    /* 'A'..'E' -> 1..5 */
    {.first = 0x41, .span = 5, .first_glyph = 1, .code_offsets = nullptr, .glyph_offsets = nullptr,
     .list_size = 0, .kind = QOX_CHAR_MAP_DENSE_RUN},
    /* 'a'..'d' -> 10 + {0, 3, 1, 2} */
    {.first = 0x61, .span = 4, .first_glyph = 10, .code_offsets = nullptr, .glyph_offsets = kDenseOffsets,
     .list_size = 4, .kind = QOX_CHAR_MAP_DENSE_OFFSETS},
    /* U+0100, U+0107, U+02FF -> 22, 20, 21; the rest of U+0100..U+02FF none */
    {.first = 0x100, .span = 0x200, .first_glyph = 20, .code_offsets = kSparseCodes, .glyph_offsets = kSparseGlyphs,
     .list_size = 3, .kind = QOX_CHAR_MAP_SPARSE_OFFSETS},
    /* U+1F600, U+1F602, U+1F663 -> 30, 31, 32 */
    {.first = 0x1F600, .span = 100, .first_glyph = 30, .code_offsets = kRunCodes, .glyph_offsets = nullptr,
     .list_size = 3, .kind = QOX_CHAR_MAP_SPARSE_RUN},
    /* Shadowed by the sparse map above: must never answer. */
    {.first = 0x101, .span = 2, .first_glyph = 38, .code_offsets = nullptr, .glyph_offsets = nullptr,
     .list_size = 0, .kind = QOX_CHAR_MAP_DENSE_RUN},
    /* An unknown kind decides "none" for what it covers ... */
    {.first = 0x5000, .span = 10, .first_glyph = 1, .code_offsets = nullptr, .glyph_offsets = nullptr,
     .list_size = 0, .kind = 7},
    /* ... so this one is shadowed as well. */
    {.first = 0x5000, .span = 10, .first_glyph = 39, .code_offsets = nullptr, .glyph_offsets = nullptr,
     .list_size = 0, .kind = QOX_CHAR_MAP_DENSE_RUN},
    /* The space, for tabs. */
    {.first = 0x20, .span = 1, .first_glyph = 6, .code_offsets = nullptr, .glyph_offsets = nullptr,
     .list_size = 0, .kind = QOX_CHAR_MAP_DENSE_RUN},
};
// The count is derived from the array, so adding a map keeps char_map_count right.
constexpr uint16_t kMapCount = sizeof kMaps / sizeof kMaps[0];

// The glyph, pixel and cache members are initialised before the constructor body runs, so the
// data() pointers and &cache stored in bitmap refer to this object's own storage.
struct TestFont {
    std::vector<qox_bitmap_glyph> glyphs = make_glyphs(40);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(200, 0);
    qox_font_lookup_cache cache{};
    qox_bitmap_font bitmap{};
    qox_font font{};

    explicit TestFont(bool cached, const void *kerning = nullptr, bool classes = false)
    {
        for (size_t i = 0; i < pixels.size(); i++) {
            // Byte i holds the value i, so any returned pixel pointer can be checked by its
            // distance from pixels.data() (3 × glyph id).
            pixels[i] = static_cast<uint8_t>(i);
        }
        bitmap.pixels = pixels.data();
        bitmap.glyphs = glyphs.data();
        bitmap.char_maps = kMaps;
        bitmap.kerning = kerning;
        // A scale of 16 applies kerning values unchanged in sixteenths, as the advance formula in
        // the class-matrix test shows: (k × scale) >> 4.
        bitmap.kerning_scale = 16;
        bitmap.char_map_count = kMapCount;
        bitmap.bpp = 4;
        bitmap.class_kerning = classes ? 1 : 0;
        bitmap.pixel_format = 0;
        // Cached and plain fonts share the same kMaps, glyphs and kerning layout, so the cache is
        // the only difference between them.
        bitmap.lookup_cache = cached ? &cache : nullptr;
        bitmap.distance_range = 0;
        font.get_glyph_info = qox_bitmap_font_get_glyph_info;
        font.get_glyph_pixels = qox_bitmap_font_get_glyph_pixels;
        font.line_height = 18;
        font.baseline = 4;
        font.source = &bitmap;
    }
};

/* ---- Character maps ------------------------------------------------------------------ */

struct MapCase {
    uint32_t letter;
    uint32_t id;
};

const MapCase kMapCases[] = {
    {0x40, 0},  {0x41, 1},  {0x45, 5},  {0x46, 0},             /* dense run and its ends */
    {0x61, 10}, {0x62, 13}, {0x63, 11}, {0x64, 12}, {0x65, 0}, /* dense with offsets */
    {0x100, 22}, {0x107, 20}, {0x2FF, 21},                     /* sparse with offsets */
    {0x101, 0},  {0x102, 0},  {0x106, 0}, {0x300, 0},          /* deciding misses */
    {0x1F600, 30}, {0x1F601, 0}, {0x1F602, 31}, {0x1F663, 32}, {0x1F664, 0}, /* sparse run */
    {0x5000, 0}, {0x5009, 0}, {0x500A, 0},                     /* unknown kind decides none */
    {0x20, 6},  {0, 0},     {0xFFFFFFFFu, 0},
};

TEST(FontBitmap, CharacterMapKindsResolveTheirLetters)
{
    TestFont f(false);
    for (const MapCase &c : kMapCases) {
        // The letter is printed in hex so that a failure names the code point.
        EXPECT_EQ(qox_bitmap_font_glyph_id(&f.bitmap, c.letter), c.id) << std::hex << "U+" << c.letter;
    }
}

TEST(FontBitmap, LookupCacheAnswersLikeAnUncachedLookup)
{
    TestFont plain(false);
    TestFont cached(true);
    std::vector<uint32_t> letters;
    for (const MapCase &c : kMapCases) {
        letters.push_back(c.letter);
        letters.push_back(c.letter + 0x100); /* same cache slot, other letter */
        letters.push_back(c.letter + 0x10000);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; i++) {
        // The fixed seed keeps the run repeatable; letters come half from 0..0x3FF and half from
        // the 512 codes starting at U+1F600, where all the sparse maps lie.
        letters.push_back(rng() % 2 ? rng() % 0x400 : 0x1F600 + rng() % 0x200);
    }
    for (int pass = 0; pass < 2; pass++) { /* the second pass hits the cache */
        for (uint32_t letter : letters) {
            // ASSERT stops at the first mismatch instead of logging thousands of failures.
            ASSERT_EQ(qox_bitmap_font_glyph_id(&cached.bitmap, letter), qox_bitmap_font_glyph_id(&plain.bitmap, letter))
                << std::hex << "U+" << letter;
        }
    }
    // A nonzero last_letter shows that the cached font really went through its cache.
    EXPECT_NE(cached.cache.last_letter, 0u);
}

/* ---- Kerning ------------------------------------------------------------------------------- */

TEST(FontBitmap, PairListWith16BitIdsAndItsCache)
{
    // These are left,right pairs, sorted by left and then by right: (1,2), (1,300), (2,1),
    // (300,1); id 300 needs the 16-bit width, and values[n] belongs to pair n.
    const uint16_t ids[] = {1, 2, 1, 300, 2, 1, 300, 1};
    const int8_t values[] = {-5, -6, -7, -8};
    const qox_kern_pairs kp = {.pairs = ids, .values = values, .pair_count = 4, .id_width = QOX_KERN_IDS_16};
    TestFont plain(false, &kp);
    TestFont cached(true, &kp);
    struct {
        uint32_t l, r;
        int32_t v;
    } const cases[] = {{1, 2, -5}, {1, 300, -6}, {2, 1, -7}, {300, 1, -8}, {1, 3, 0}, {300, 2, 0}, {2, 300, 0}, {0, 0, 0}};
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &c : cases) {
            EXPECT_EQ(qox_bitmap_font_kerning(&plain.bitmap, c.l, c.r), c.v) << c.l << "," << c.r;
            EXPECT_EQ(qox_bitmap_font_kerning(&cached.bitmap, c.l, c.r), c.v) << c.l << "," << c.r;
        }
    }
    /* Every pair of small ids, twice, cached and not: slots collide and
     * must still answer right. */
    for (int pass = 0; pass < 2; pass++) {
        // Ids up to 319 include 300, so the 16-bit entries are hit: 102,400 pairs per pass.
        for (uint32_t l = 0; l < 320; l++) {
            for (uint32_t r = 0; r < 320; r++) {
                ASSERT_EQ(qox_bitmap_font_kerning(&cached.bitmap, l, r), qox_bitmap_font_kerning(&plain.bitmap, l, r));
            }
        }
    }
}

TEST(FontBitmap, ClassMatrixKerningScalesIntoTheAdvance)
{
    /* Glyph ids 1..5 are 'A'..'E': left classes 1 2 0 1 0, right 0 1 2 2 0. */
    const uint8_t left[] = {0, 1, 2, 0, 1, 0};
    // These are indexed by glyph id, with entry 0 for id 0; class 0 means no kerning. A nonzero
    // pair indexes the matrix at (left − 1) × 2 + (right − 1): 'B' then 'C' is left 2, right 2,
    // which gives matrix[3] = 6.
    const uint8_t right[] = {0, 0, 1, 2, 2, 0};
    const int8_t matrix[] = {-3, -4, 5, 6};
    const qox_kern_classes kc = {.class_values = matrix, .left_classes = left, .right_classes = right,
                                 .left_class_count = 2, .right_class_count = 2};
    TestFont f(true, &kc, true);
    // Changing the scale after construction works because kerning reads the field at each call.
    f.bitmap.kerning_scale = 32; /* values count double */
    struct {
        uint32_t l, r;
        int32_t k;
    } const cases[] = {{'A', 'B', -3}, {'A', 'C', -4}, {'B', 'B', 5}, {'B', 'C', 6}, {'D', 'D', -4}, {'C', 'B', 0},
                       {'A', 'E', 0},  {'A', 'A', 0}};
    for (const auto &c : cases) {
        const uint32_t lid = qox_bitmap_font_glyph_id(&f.bitmap, c.l);
        const uint32_t rid = qox_bitmap_font_glyph_id(&f.bitmap, c.r);
        EXPECT_EQ(qox_bitmap_font_kerning(&f.bitmap, lid, rid), c.k);
        qox_glyph_info info{};
        ASSERT_TRUE(qox_bitmap_font_get_glyph_info(&f.font, &info, c.l, c.r));
        // Each case rounds to the nearest pixel with +8: 'B','C' gives (32 + (6 × 32 >> 4 = 12) +
        // 8) >> 4 = 3, and 'A','B' gives (16 − 6 + 8) >> 4 = 1.
        EXPECT_EQ(info.advance, (16 * static_cast<int32_t>(lid) + ((c.k * 32) >> 4) + 8) >> 4);
    }
}

TEST(FontBitmap, StrongKerningNeverWrapsTheAdvance)
{
    const uint8_t ids[] = {1, 2};
    const int8_t values[] = {-100};
    // These 8-bit ids make the single pair (1,2), which is 'A' then 'B'.
    const qox_kern_pairs kp = {.pairs = ids, .values = values, .pair_count = 1, .id_width = QOX_KERN_IDS_8};
    TestFont f(true, &kp);
    qox_glyph_info info{};
    ASSERT_TRUE(qox_bitmap_font_get_glyph_info(&f.font, &info, 'A', 'B')); /* 16 - 100 sixteenths */
    // 16 − 100 = −84 sixteenths, and the test expects the advance to stop at 0 instead of going
    // negative or wrapping.
    EXPECT_EQ(info.advance, 0);
}

/* ---- Glyph information and pixels ------------------------------------------------------------ */

TEST(FontBitmap, GlyphInfoCopiesTheRecordAndDoublesTabs)
{
    TestFont f(true);
    qox_glyph_info info{};
    // spare is preset and must survive the call, while missing is preset to 1 and must be cleared
    // for a real glyph.
    info.spare = 5;
    info.missing = 1;
    // U+0107 resolves to glyph 20 through the sparse map, so the expectations follow make_glyphs
    // for i = 20.
    ASSERT_TRUE(qox_bitmap_font_get_glyph_info(&f.font, &info, 0x107, 0));
    EXPECT_EQ(info.advance, 20);
    EXPECT_EQ(info.width, 20 % 5 + 1);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.offset_x, 20 % 3 - 1);
    EXPECT_EQ(info.offset_y, -(20 % 4));
    EXPECT_EQ(info.bpp, 4);
    EXPECT_EQ(info.missing, 0);
    EXPECT_EQ(info.spare, 5);

    ASSERT_TRUE(qox_bitmap_font_get_glyph_info(&f.font, &info, '\t', 0));
    // The space is id 6 with 96 sixteenths (6 px), doubled to 12; the width is doubled too, to 2 ×
    // 2 = 4, and the pixels are the space's, at 3 × 6 = 18.
    EXPECT_EQ(info.advance, 12); /* space (id 6) doubled */
    EXPECT_EQ(info.width, 2 * (6 % 5 + 1));
    EXPECT_EQ(qox_bitmap_font_get_glyph_pixels(&f.font, '\t'), f.pixels.data() + 18);

    // Letter 0 and the shadowed U+0101 have no glyph, so info reports false and pixels return
    // nullptr.
    EXPECT_FALSE(qox_bitmap_font_get_glyph_info(&f.font, &info, 0, 0));
    EXPECT_FALSE(qox_bitmap_font_get_glyph_info(&f.font, &info, 0x101, 0));
    EXPECT_EQ(qox_bitmap_font_get_glyph_pixels(&f.font, 0), nullptr);
    EXPECT_EQ(qox_bitmap_font_get_glyph_pixels(&f.font, 0x101), nullptr);
    // 'C' is id 3, so its pixels start at byte 9.
    EXPECT_EQ(qox_bitmap_font_get_glyph_pixels(&f.font, 'C'), f.pixels.data() + 9);
    // pixel_format 1 makes the pixel getter return nullptr even for a glyph it returned under
    // format 0.
    f.bitmap.pixel_format = 1;
    EXPECT_EQ(qox_bitmap_font_get_glyph_pixels(&f.font, 'C'), nullptr);
}

/* ---- The fallback walk ------------------------------------------------------------------------- */

/* A font that offers a placeholder for every letter. */
bool placeholder_info(const qox_font *, qox_glyph_info *info, uint32_t letter, uint32_t)
{
    // Only letter 0 is refused; any other letter gets a glyph marked missing, with a width of 99
    // that makes it recognisable.
    if (letter == 0) {
        return false;
    }
    info->advance = 7;
    info->width = 99;
    info->height = 3;
    info->offset_x = 0;
    info->offset_y = 0;
    info->bpp = 8;
    info->missing = 1;
    info->distance_range = 0;
    return true;
}

TEST(FontWalk, RealGlyphsBeatPlaceholdersAndNothingEndsInTheBox)
{
    TestFont real(true);
    qox_font placeholder{};
    placeholder.get_glyph_info = placeholder_info;
    placeholder.line_height = 10;
    qox_font second{}; /* a later placeholder gives way to the first */
    second.get_glyph_info = placeholder_info;
    second.line_height = 10;
    second.fallback = &real.font;
    placeholder.fallback = &second;

    qox_glyph_info info{};
    info.spare = 3;
    // The chain is placeholder → second → real; 'B' comes from the real font even though two
    // placeholders come first, and its advance is 32 sixteenths, rounded to 2.
    ASSERT_TRUE(qox_font_get_glyph_info(&placeholder, &info, 'B', 0)); /* the real font down the chain */
    EXPECT_EQ(info.font, &real.font);
    EXPECT_EQ(info.missing, 0);
    EXPECT_EQ(info.advance, 2);

    // 'Z' exists nowhere, so the first placeholder in the walk answers, not the second.
    ASSERT_TRUE(qox_font_get_glyph_info(&placeholder, &info, 'Z', 0)); /* only the placeholder */
    EXPECT_EQ(info.font, &placeholder);
    EXPECT_EQ(info.missing, 1);
    EXPECT_EQ(info.width, 99);

    /* Nobody: the box of the first font's line height (18 / 2 wide). */
    EXPECT_FALSE(qox_font_get_glyph_info(&real.font, &info, 'Z', 0));
    // The box uses the starting font's line height 18: width 9, advance 9 + 2 = 11, height 18 and
    // 1 bpp, with font nullptr, and spare is left untouched.
    EXPECT_EQ(info.font, nullptr);
    EXPECT_EQ(info.missing, 1);
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.advance, 11);
    EXPECT_EQ(info.height, 18);
    EXPECT_EQ(info.bpp, 1);
    EXPECT_EQ(info.spare, 3);
    // The glyph width reports the advance, both for the box and for a real glyph.
    EXPECT_EQ(qox_font_get_glyph_width(&real.font, 'Z', 0), 11);
    EXPECT_EQ(qox_font_get_glyph_width(&placeholder, 'B', 0), 2);

    // A null font or null info gives false.
    EXPECT_FALSE(qox_font_get_glyph_info(nullptr, &info, 'B', 0));
    EXPECT_FALSE(qox_font_get_glyph_info(&real.font, nullptr, 'B', 0));
}

} // namespace

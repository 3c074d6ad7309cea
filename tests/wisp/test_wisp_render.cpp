/* Wisp glyph rendering: advances, empty glyphs, separate strokes, the
 * monospace fit, symbols, snapping and the hinting switch. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "wisp/qoxc_wisp.h"

namespace {

const QoxCWispGlyph *glyph(uint32_t cp)
{
    uint32_t pos = QoxCWisp_findGlyph(cp);
    return pos ? &QoxCWisp_glyphs[pos - 1] : nullptr;
}

/* A rendered glyph that frees itself. */
struct Rendered {
    QoxCTypeRasterGlyphImage img = {};
    bool ok = false;
    Rendered(const QoxCWispGlyph *g, float size, const QoxCTypeRasterFontRequest &req)
    {
        ok = QoxCTypeRasterGlyph_render(g, size, &req, &img);
    }
    ~Rendered() { QoxCMem_free(img.coverage); }
    int at(uint32_t x, uint32_t y) const { return img.coverage[y * img.width + x]; }
    bool row_empty(uint32_t y) const
    {
        for (uint32_t x = 0; x < img.width; x++)
            if (at(x, y))
                return false;
        return true;
    }
    bool same_as(const Rendered &o) const
    {
        return img.advance == o.img.advance && img.width == o.img.width && img.height == o.img.height &&
               img.left == o.img.left && img.bottom == o.img.bottom &&
               (img.width == 0 || std::memcmp(img.coverage, o.img.coverage, img.width * img.height) == 0);
    }
};

/* Turns hinting back on whatever a test does. */
struct HintingGuard {
    ~HintingGuard() { QoxCTypeRasterGlyph_setHinting(true); }
};

} // namespace

TEST(WispRender, SpaceAdvancesWithoutPixels)
{
    QoxCTypeRasterFontRequest req = {};
    Rendered space(glyph(' '), 14, req);
    ASSERT_TRUE(space.ok);
    EXPECT_EQ(space.img.advance, 63); /* floor(280 × 0.014 × 16 + 0.5) */
    EXPECT_EQ(space.img.width, 0u);
    EXPECT_EQ(space.img.height, 0u);
    EXPECT_EQ(space.img.coverage, nullptr);
}

TEST(WispRender, RejectsBadArgumentsWithoutPixels)
{
    QoxCTypeRasterFontRequest req = {};
    QoxCTypeRasterGlyphImage img;
    img.coverage = (uint8_t *)&img; /* must be cleared, not freed */
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(nullptr, 14, &req, &img));
    EXPECT_EQ(img.coverage, nullptr);
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(glyph('A'), 0, &req, &img));
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(glyph('A'), -3, &req, &img));
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(glyph('A'), NAN, &req, &img));
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(glyph('A'), 14, nullptr, &img));
    EXPECT_FALSE(QoxCTypeRasterGlyph_render(glyph('A'), 14, &req, nullptr));
}

TEST(WispRender, DotOfIIsSeparateFromItsStem)
{
    QoxCTypeRasterFontRequest req = {};
    for (uint8_t italic : {0, 1}) {
        req.italic = italic;
        Rendered i(glyph('i'), 14, req);
        ASSERT_TRUE(i.ok);
        ASSERT_GT(i.img.height, 3u);
        EXPECT_FALSE(i.row_empty(0));
        EXPECT_FALSE(i.row_empty(i.img.height - 1));
        bool gap = false;
        for (uint32_t y = 1; y + 1 < i.img.height; y++)
            gap = gap || i.row_empty(y);
        EXPECT_TRUE(gap) << "italic " << (int)italic;
        EXPECT_EQ(i.img.bottom, 0); /* stands on the baseline */
    }
}

TEST(WispRender, MonospaceMIsNarrowedToItsCell)
{
    QoxCTypeRasterFontRequest req = {};
    Rendered wide(glyph('m'), 14, req);
    req.mono = 1;
    Rendered mono(glyph('m'), 14, req);
    ASSERT_TRUE(wide.ok && mono.ok);
    EXPECT_EQ(mono.img.advance, 134); /* floor(600 × 0.014 × 16 + 0.5) */
    EXPECT_LT(mono.img.width, wide.img.width);
    EXPECT_LE(mono.img.left + (int32_t)mono.img.width, 9); /* inside 8.4 px (+ antialiasing) */
    EXPECT_GE(mono.img.left, 0);
}

TEST(WispRender, CheckMarkIsSansAtOnePointThreeWithoutSnapping)
{
    const QoxCWispGlyph *check = glyph(0xF00C);
    if (!check || !check->skeleton)
        GTEST_SKIP() << "the check mark's artwork is not in the table yet";
    HintingGuard guard;
    QoxCTypeRasterFontRequest sans = {}, serif = {};
    serif.family = 5;
    serif.variant = 31;
    serif.weight = 0;
    Rendered a(check, 14, sans), b(check, 14, serif);
    QoxCTypeRasterGlyph_setHinting(false);
    Rendered c(check, 14, sans);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_TRUE(a.same_as(b)) << "symbols ignore the family and variant";
    EXPECT_TRUE(a.same_as(c)) << "symbols are never snapped";
    EXPECT_EQ(a.img.advance, (int32_t)std::floor(std::floor(check->advance * 1.3 + 0.5) * 0.014 * 16 + 0.5));
}

TEST(WispRender, VerticalSnappingMapAtFourteenPixels)
{
    QoxCWispSnap m = QoxCWisp_snapMap(14, 88);
    const double s = 0.014;
    /* 700 → floor(10.416 + 0.5) = 10 px, no higher than 656's 10 px: dropped. */
    ASSERT_EQ(m.count, 6u);
    const double from[6] = {-166, 44, 260, 350, 476, 656};
    const double to[6] = {-3 / s + 44, 44, (4 - 0.616) / s, (6 - 0.616) / s, 7 / s - 44, 10 / s - 44};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(m.from[i], from[i]);
        EXPECT_NEAR(m.to[i], to[i], 1e-9) << from[i];
    }
    const double slope = (to[4] - to[1]) / 432;
    EXPECT_NEAR(m.slope, slope, 1e-12);
    EXPECT_NEAR(QoxCWisp_snapY(&m, 150), 44 + (106.0 / 216) * (to[2] - 44), 1e-9);
    EXPECT_NEAR(QoxCWisp_snapY(&m, 700), to[5] + 44 * slope, 1e-9);
    EXPECT_NEAR(QoxCWisp_snapY(&m, -200), to[0] - 34 * slope, 1e-9);
    EXPECT_NEAR(QoxCWisp_snapY(&m, 476), to[4], 1e-9);
    QoxCWispSnap none = {};
    EXPECT_EQ(QoxCWisp_snapY(&none, 123.25), 123.25);
    EXPECT_EQ(QoxCWisp_snapY(nullptr, 7), 7);

    /* Stroke edges land on pixel rows: x-height top at 7 px, caps at 10 px. */
    for (int i = 1; i < 6; i++) {
        double edge = (m.to[i] + (i == 1 ? -44 : 44)) * s;
        if (from[i] == 260 || from[i] == 350)
            continue; /* crossbars are centred on rows instead */
        EXPECT_NEAR(edge, std::floor(edge + 0.5), 1e-9) << from[i];
    }
}

TEST(WispRender, SnappedStemIsCentredOnAPixelAndTheSwitchTurnsItOff)
{
    HintingGuard guard;
    QoxCTypeRasterFontRequest req = {};
    const QoxCWispGlyph *I = glyph('I');
    ASSERT_NE(I, nullptr);
    Rendered snapped(I, 14, req);
    ASSERT_TRUE(snapped.ok);
    EXPECT_TRUE(QoxCTypeRasterGlyph_hinting());
    EXPECT_EQ(snapped.img.bottom, 0);
    EXPECT_EQ(snapped.img.height, 10u); /* cap top edge snapped to 10 px */
    /* The pen is 1.23 px: one full column and two equal slivers. */
    uint32_t mid = snapped.img.height / 2;
    ASSERT_EQ(snapped.img.width, 3u);
    EXPECT_EQ(snapped.at(1, mid), 255);
    EXPECT_NEAR(snapped.at(0, mid), snapped.at(2, mid), 1);

    QoxCTypeRasterGlyph_setHinting(false);
    EXPECT_FALSE(QoxCTypeRasterGlyph_hinting());
    Rendered plain(I, 14, req);
    ASSERT_TRUE(plain.ok);
    EXPECT_FALSE(plain.same_as(snapped));
    QoxCTypeRasterGlyph_setHinting(true);
    Rendered again(I, 14, req);
    EXPECT_TRUE(again.same_as(snapped));

    /* From 31 px up nothing is snapped. */
    Rendered big(I, 40, req);
    QoxCTypeRasterGlyph_setHinting(false);
    Rendered big_plain(I, 40, req);
    EXPECT_TRUE(big.same_as(big_plain));
}

TEST(WispRender, EveryTableSkeletonStylesInEveryFamily)
{
    /* A refusal would silently draw the unstyled skeleton; none may. */
    std::vector<char> out, mid;
    for (uint32_t f = 0; f < QOXC_WISP_FAMILY_COUNT; f++) {
        QoxCTypeRasterStyle st = QoxCTypeRasterStyle_get(f, 0, nullptr, nullptr);
        for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++) {
            const QoxCWispGlyph &g = QoxCWisp_glyphs[i];
            for (const char *text : {g.skeleton, g.mark}) {
                if (!text)
                    continue;
                const char *in = text;
                if (st.serif_length > 0 && text == g.skeleton) {
                    mid.assign(14 * std::strlen(text) + 2048, 0);
                    ASSERT_EQ(QoxCWisp_serifPass(text, g.code_point, &st, 0, mid.data(), mid.size()), QOXC_STATUS_OK)
                        << "U+" << std::hex << g.code_point;
                    in = mid.data();
                }
                out.assign(14 * std::strlen(in) + 2048, 0);
                ASSERT_EQ(QoxCWisp_rewrite(in, st.second, st.flag, out.data(), out.size()), QOXC_STATUS_OK)
                    << "family " << f << " U+" << std::hex << g.code_point;
            }
        }
    }
}

// The crop is the box of the ink: its outer rows and columns all hold some.
// Doubling the size doubles the box (within the pen's rounding), also when
// the buffer is too wide to be searched in one band of columns.
TEST(WispRender, CropIsTheInkBoxAtEverySize)
{
    QoxCTypeRasterFontRequest req = {};
    req.weight = 1;
    for (uint32_t cp : {uint32_t{'W'}, uint32_t{'i'}, uint32_t{0x2014}}) {
        Rendered small(glyph(cp), 700, req), large(glyph(cp), 1400, req);
        ASSERT_TRUE(small.ok && large.ok);
        for (const Rendered *r : {&small, &large}) {
            ASSERT_GT(r->img.width, 0u);
            EXPECT_FALSE(r->row_empty(0)) << cp;
            EXPECT_FALSE(r->row_empty(r->img.height - 1)) << cp;
            bool left = false, right = false;
            for (uint32_t y = 0; y < r->img.height; y++) {
                left = left || r->at(0, y);
                right = right || r->at(r->img.width - 1, y);
            }
            EXPECT_TRUE(left && right) << cp;
        }
        EXPECT_NEAR(large.img.left, 2 * small.img.left, 3) << cp;
        EXPECT_NEAR(large.img.bottom, 2 * small.img.bottom, 3) << cp;
        EXPECT_NEAR(double(large.img.width), 2.0 * small.img.width, 4) << cp;
        EXPECT_NEAR(double(large.img.height), 2.0 * small.img.height, 4) << cp;
    }
}

TEST(WispRender, EveryGlyphRendersForTheScreenFonts)
{
    struct Font {
        float size;
        uint32_t weight;
    } fonts[] = {{14, 0}, {18, 1}, {22, 1}};
    for (const Font &f : fonts) {
        QoxCTypeRasterFontRequest req = {};
        req.weight = f.weight;
        for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++) {
            const QoxCWispGlyph &g = QoxCWisp_glyphs[i];
            Rendered r(&g, f.size, req);
            ASSERT_TRUE(r.ok) << "U+" << std::hex << g.code_point;
            double advance = QoxCWisp_resolve(&g, &req).advance;
            EXPECT_EQ(r.img.advance, (int32_t)std::floor(advance * f.size / 1000.0 * 16 + 0.5))
                << "U+" << std::hex << g.code_point;
            if (g.skeleton) {
                EXPECT_GT(r.img.width, 0u) << "U+" << std::hex << g.code_point << " drew nothing";
            }
            /* Inside the line: nothing far above the ascender or below the descender. */
            if (r.img.height) {
                EXPECT_LE(r.img.bottom + (int32_t)r.img.height, (int32_t)std::ceil(f.size * 1.05) + 2)
                    << "U+" << std::hex << g.code_point;
                EXPECT_GE(r.img.bottom, -(int32_t)std::ceil(f.size * 0.3) - 1) << "U+" << std::hex << g.code_point;
            }
        }
    }
}

TEST(WispRender, RefusedSkeletonIsDrawnAsStored)
{
    /* Relative commands refuse the family rewrite; the glyph is then drawn
     * from its stored text, which here means the same stem. */
    const QoxCWispGlyph styled = {'I', 200, "M100 44 L100 656", nullptr, 0, 0};
    const QoxCWispGlyph stored = {'I', 200, "M100 44 l0 612", nullptr, 0, 0};
    char out[256];
    ASSERT_EQ(QoxCWisp_rewrite(stored.skeleton, 1.0, 0, out, sizeof out), QOXC_STATUS_INVALID_DATA);
    for (uint32_t family : {0u, 5u}) {
        QoxCTypeRasterFontRequest req = {};
        req.family = family;
        Rendered a(&styled, 48, req), b(&stored, 48, req);
        ASSERT_TRUE(a.ok && b.ok);
        if (family == 0)
            EXPECT_TRUE(a.same_as(b));
        else
            EXPECT_GT(a.img.width, b.img.width) << "the refused one has no serifs";
    }
    /* Stored arcs are placed too (radii scaled, flags kept as digits). */
    const QoxCWispGlyph ring = {'0', 600, "M90 350 A210 306 0 1 0 510 350 A210 306 0 1 0 90 350", nullptr, 0, 0};
    const QoxCWispGlyph ring_rel = {'0', 600, "M90 350 a210 306 0 1 0 420 0 a210 306 0 1 0 -420 0", nullptr, 0, 0};
    QoxCTypeRasterFontRequest plain = {};
    HintingGuard guard; /* the snap map bends curves, not arc radii: compare unsnapped */
    QoxCTypeRasterGlyph_setHinting(false);
    Rendered r1(&ring, 22, plain), r2(&ring_rel, 22, plain);
    ASSERT_TRUE(r1.ok && r2.ok);
    EXPECT_EQ(r1.img.width, r2.img.width);
    EXPECT_EQ(r1.img.height, r2.img.height);

    /* Text that is no path at all fails the glyph rather than drawing junk. */
    const QoxCWispGlyph junk = {'I', 200, "M100 44 L100 #", nullptr, 0, 0};
    QoxCTypeRasterFontRequest req = {};
    Rendered c(&junk, 14, req);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.img.coverage, nullptr);
}

TEST(WispRender, EveryFailedAllocationFailsTheGlyphCleanly)
{
    /* A serif glyph with a mark takes every allocation path: serif pass,
     * rewrite, placing, buffer, stroke, mark, crop. */
    const QoxCWispGlyph *e_acute = glyph(0xE9);
    ASSERT_TRUE(e_acute && e_acute->mark);
    QoxCTypeRasterFontRequest req = {};
    req.family = 5;
    Rendered reference(e_acute, 14, req);
    ASSERT_TRUE(reference.ok);
    /* A failed shrink keeps the larger block, so a success does not mean
     * the allocations are over: every k is tried, up to well past the last
     * allocation, and each either fails cleanly or gives the same bytes. */
    bool succeeded = false;
    unsigned long failures = 0;
    for (unsigned long k = 1; k < 400; k++) {
        QoxCMem_failAfter(k);
        QoxCTypeRasterGlyphImage img;
        bool ok = QoxCTypeRasterGlyph_render(e_acute, 14, &req, &img);
        QoxCMem_failAfter(0);
        succeeded = ok;
        if (ok) {
            EXPECT_EQ(img.width, reference.img.width) << k;
            EXPECT_EQ(img.height, reference.img.height) << k;
            if (img.width == reference.img.width && img.height == reference.img.height) {
                EXPECT_EQ(std::memcmp(img.coverage, reference.img.coverage, img.width * img.height), 0) << k;
            }
            QoxCMem_free(img.coverage);
        } else {
            failures++;
            EXPECT_EQ(img.coverage, nullptr) << k;
            EXPECT_EQ(img.width, 0u) << k;
        }
    }
    EXPECT_TRUE(succeeded); /* the last k lies past every allocation */
    EXPECT_GE(failures, 6u); /* at least the six allocations of our own */
}

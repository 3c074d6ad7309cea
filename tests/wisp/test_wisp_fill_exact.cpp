// The polygon fill must give the very bytes of its first, plain form (kept
// below as the reference: per-pixel paint calls and the full blend for every
// pixel, crossings re-sorted on every line) over random polygons and over
// the strokes of every real glyph; the quick number reading must give
// strtod's and strtof's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster.h"
#include "typeraster/qoxc_typeraster_build.h"
#include "typeraster/qoxc_typeraster_number.h"
#include "wisp/qoxc_wisp.h"
#include "wisp/qoxc_wisp_text.h"

namespace {

using Pt = QoxCTypeRasterPoint;

// ---- The reference fill --------------------------------------------------------

struct RefCrossing {
    float x;
    int32_t dir;
};

void refAddSpan(std::vector<float> &cells, uint32_t width, float x0, float x1)
{
    x0 = std::max(x0, 0.0f);
    x1 = std::min(x1, static_cast<float>(width));
    if (!(x1 > x0))
        return;
    uint32_t c0 = static_cast<uint32_t>(x0), c1 = static_cast<uint32_t>(x1);
    if (c0 == c1) {
        cells[c0] += (x1 - x0) * 0.25f;
        return;
    }
    cells[c0] += (static_cast<float>(c0) + 1.0f - x0) * 0.25f;
    for (uint32_t c = c0 + 1; c < c1; ++c)
        cells[c] += 0.25f;
    if (c1 < width)
        cells[c1] += (x1 - static_cast<float>(c1)) * 0.25f;
}

// Every edge against every sample line; the spans are the stretches where
// the winding (or the crossing count's parity) says inside.
void referenceFill(QoxCTypeRasterBuffer *buf, const std::vector<QoxCTypeRasterPolygon> &polys, int even_odd,
                   const uint8_t color[4])
{
    struct RefEdge {
        Pt a, b;
        float top, bottom;
    };
    std::vector<RefEdge> edges;
    float min_y = INFINITY, max_y = -INFINITY;
    for (const auto &p : polys) {
        if (p.count < 2)
            continue;
        for (uint32_t j = 0; j < p.count; ++j) {
            min_y = std::min(min_y, p.points[j].y);
            max_y = std::max(max_y, p.points[j].y);
        }
    }
    const uint32_t width = QoxCTypeRasterBuffer_getWidth(buf), height = QoxCTypeRasterBuffer_getHeight(buf);
    if (!(min_y <= max_y))
        return;
    float first = std::max(std::floor(min_y), 0.0f), last = std::min(std::ceil(max_y), float(height));
    if (!(first < last))
        return;
    for (const auto &p : polys)
        for (uint32_t j = 0; p.count >= 2 && j < p.count; ++j) {
            Pt a = p.points[j], b = p.points[(j + 1) % p.count];
            float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
            if (top < bottom)
                edges.push_back({a, b, top, bottom});
        }
    std::vector<float> cells(width);
    for (uint32_t y = uint32_t(first); y < uint32_t(last); ++y) {
        std::fill(cells.begin(), cells.end(), 0.0f);
        for (int i = 0; i < 4; ++i) {
            float sy = static_cast<float>(y) + (static_cast<float>(i) + 0.5f) * 0.25f;
            std::vector<RefCrossing> xs;
            for (const RefEdge &e : edges) {
                if (!(sy >= e.top && sy < e.bottom))
                    continue;
                float x = (sy - e.a.y) / (e.b.y - e.a.y) * (e.b.x - e.a.x) + e.a.x;
                if (std::isnan(x))
                    continue;
                if (std::isinf(x))
                    x = x < 0.0f ? -1.0f : float(width) + 1.0f;
                xs.push_back({x, e.a.y < e.b.y ? 1 : -1});
            }
            std::sort(xs.begin(), xs.end(), [](const RefCrossing &l, const RefCrossing &r) { return l.x < r.x; });
            if (even_odd) {
                for (size_t k = 1; k < xs.size(); k += 2)
                    refAddSpan(cells, width, xs[k - 1].x, xs[k].x);
                continue;
            }
            // Crossings at one position change the winding together.
            int32_t winding = 0;
            float start = 0.0f;
            for (size_t k = 0; k < xs.size();) {
                const float x = xs[k].x;
                const int32_t before = winding;
                for (; k < xs.size() && xs[k].x == x; ++k)
                    winding += xs[k].dir;
                if (before == 0 && winding != 0)
                    start = x;
                else if (before != 0 && winding == 0)
                    refAddSpan(cells, width, start, x);
            }
        }
        for (uint32_t x = 0; x < width; ++x) {
            if (!(cells[x] > 0.0f))
                continue;
            float a = std::floor(color[3] * std::min(cells[x], 1.0f) + 0.5f);
            if (a > 0.0f)
                QoxCTypeRasterBuffer_blendPixel(buf, int32_t(x), int32_t(y), color[0], color[1], color[2],
                                                uint8_t(std::min(a, 255.0f)));
        }
    }
}

// A buffer for each side, freed at the end of the scope.
struct Pair {
    QoxCTypeRasterBuffer *ours, *ref;
    Pair(uint32_t w, uint32_t h) : ours(QoxCTypeRasterBuffer_new(w, h)), ref(QoxCTypeRasterBuffer_new(w, h)) {}
    ~Pair()
    {
        QoxCTypeRasterBuffer_free(&ours);
        QoxCTypeRasterBuffer_free(&ref);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    // Both sides fill the same polygons in the same colour.
    void fill(const std::vector<QoxCTypeRasterPolygon> &polys, int even_odd, const uint8_t c[4])
    {
        ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(ours, polys.data(), uint32_t(polys.size()), even_odd, c[0], c[1],
                                                  c[2], c[3]),
                  QOXC_STATUS_OK);
        if (c[3] != 0)
            referenceFill(ref, polys, even_odd, c);
    }
    size_t differing() const
    {
        size_t n = size_t(QoxCTypeRasterBuffer_getWidth(ours)) * QoxCTypeRasterBuffer_getHeight(ours) * 4, d = 0;
        const uint8_t *a = QoxCTypeRasterBuffer_getDataConst(ours), *b = QoxCTypeRasterBuffer_getDataConst(ref);
        for (size_t i = 0; i < n; ++i)
            d += a[i] != b[i];
        return d;
    }
};

struct Random {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float real(float lo, float hi) { return lo + (hi - lo) * float(next() % 1000000) / 1000000.0f; }
};

// ---- Random polygons -------------------------------------------------------------

TEST(FillExact, RandomPolygonsGiveTheReferenceBytes)
{
    Random rnd{2024};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<Pt>> shapes(1 + round % 9);
        for (auto &s : shapes) {
            int corners = round % 4 == 0 ? 24 : 3 + int(rnd.next() % 6);
            for (int i = 0; i < corners; ++i) {
                // Every third round on quarter steps, so vertices sit on sample lines.
                if (round % 3 == 0)
                    s.push_back(Pt{float(rnd.next() % 400) / 8.0f - 5, float(rnd.next() % 300) / 8.0f - 5});
                else
                    s.push_back(Pt{rnd.real(-5, 45), rnd.real(-5, 35)});
            }
        }
        std::vector<QoxCTypeRasterPolygon> polys;
        for (auto &s : shapes)
            polys.push_back({s.data(), uint32_t(s.size()), 1});
        Pair pair(40, 30);
        // Two layers: the second blends over what the first left.
        for (int layer = 0; layer < 2; ++layer) {
            const uint8_t c[4] = {uint8_t(rnd.next()), uint8_t(rnd.next()), uint8_t(rnd.next()),
                                  uint8_t(layer == 0 && round % 2 ? 255 : rnd.next() % 256)};
            pair.fill(polys, (round + layer) % 2, c);
        }
        EXPECT_EQ(pair.differing(), 0u) << "round " << round;
    }
}

// Shapes at the edges of the two-chain sweep and the union of pieces: each
// alone and over a stroke-like set of pieces, both rules, against the
// reference.
TEST(FillExact, AwkwardShapesGiveTheReferenceBytes)
{
    const float inf = INFINITY, nan = NAN;
    const std::vector<std::vector<Pt>> shapes = {
        {{2, 2}, {30, 20}, {2, 20}, {30, 2}},                      // two chains that cross each other
        {{5, 5.125f}, {25, 12.375f}},                              // two points: a line, no area
        {{3, 4}, {20, 4}, {35, 4}},                                // every edge level
        {{4, 3}, {14, 3}, {14, 3}, {14, 18}, {4, 18}, {4, 18}},    // repeated corners, level top and bottom
        {{-1e30f, 6}, {1e30f, 6.5f}, {0, 25}},                     // crossings far outside the buffer
        {{10, 2}, {1e38f, 10}, {-1e38f, 12}},                      // spans reaching the float limit
        {{inf, 3}, {20, 20}, {5, 20}},                             // an infinite corner
        {{nan, 3}, {20, 20}, {5, 20}},                             // a NaN corner
        {{6, 2.125f}, {6, 10.375f}, {6, 22.625f}},                 // collinear, no area
        {{20, 1}, {32, 9}, {20, 28}, {8, 9}},                      // a diamond with corners on sample lines
        {{20, 1}, {8, 9}, {20, 28}, {32, 9}},                      // the same, wound the other way
    };
    // Pieces of a stroke meeting edge to edge, and one wound against them.
    const std::vector<std::vector<Pt>> pieces = {
        {{4, 6}, {18, 6}, {18, 10}, {4, 10}},
        {{18, 6}, {30, 6}, {30, 10}, {18, 10}},
        {{12, 4}, {16, 8}, {12, 12}, {8, 8}},
        {{26, 14}, {26, 2}, {22, 2}, {22, 14}},
    };
    const uint8_t c[4] = {200, 10, 90, 170};
    for (size_t k = 0; k < shapes.size(); ++k)
        for (int even_odd = 0; even_odd < 2; ++even_odd)
            for (int with_pieces = 0; with_pieces < 2; ++with_pieces) {
                std::vector<QoxCTypeRasterPolygon> polys;
                polys.push_back({const_cast<Pt *>(shapes[k].data()), uint32_t(shapes[k].size()), 1});
                for (size_t i = 0; with_pieces && i < pieces.size(); ++i)
                    polys.push_back({const_cast<Pt *>(pieces[i].data()), uint32_t(pieces[i].size()), 1});
                Pair pair(40, 30);
                pair.fill(polys, even_odd, c);
                EXPECT_EQ(pair.differing(), 0u) << "shape " << k << " even_odd " << even_odd << " pieces "
                                                << with_pieces;
            }
}

// A path stroked with round caps and joins, with further polygons, filled
// under both rules in a w x h buffer: the same bytes as the reference.
void expectRoundStrokeLikeTheReference(std::vector<Pt> path, float width, const std::vector<std::vector<Pt>> &more,
                                       uint32_t w, uint32_t h, const uint8_t c[4])
{
    QoxCTypeRasterSubpath sub = {path.data(), uint32_t(path.size()), 0};
    QoxCTypeRasterPolygon *stroke = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(QoxCTypeRasterStroke_build(&sub, 1, width, QOXC_TYPERASTER_CAP_ROUND, QOXC_TYPERASTER_JOIN_ROUND, 1.5f,
                                         &stroke, &n),
              QOXC_STATUS_OK);
    ASSERT_GT(n, path.size()); // segments and joins: many pieces
    std::vector<QoxCTypeRasterPolygon> polys(stroke, stroke + n);
    for (auto &m : more)
        polys.push_back({const_cast<Pt *>(m.data()), uint32_t(m.size()), 1});
    for (int even_odd = 0; even_odd < 2; ++even_odd) {
        Pair pair(w, h);
        pair.fill(polys, even_odd, c);
        EXPECT_EQ(pair.differing(), 0u) << "even_odd " << even_odd;
    }
    QoxCTypeRasterStroke_free(stroke, n);
}

// So many pieces that the rows are filled a few at a time: a long random
// stroke, bars running through every band, and a general polygon crossing
// them, under both rules, against the reference.
TEST(FillExact, ManyPiecesAreFilledBandByBandLikeTheReference)
{
    Random rnd{77};
    std::vector<Pt> walk;
    for (int i = 0; i < 1500; ++i)
        walk.push_back(Pt{rnd.real(2, 118), rnd.real(-3, 203)});
    const std::vector<std::vector<Pt>> bars = {
        {{10, -5}, {14, -5}, {14, 205}, {10, 205}},
        {{60.3f, 0.2f}, {75.1f, 100}, {61, 199.9f}},
        {{100, 1}, {130, 1}, {130, 198.5f}, {100, 198.5f}},
        {{5, 20}, {115, 20}, {5, 180}, {115, 180}}, // crosses itself: not two chains
    };
    const uint8_t c[4] = {30, 160, 220, 255};
    expectRoundStrokeLikeTheReference(walk, 2.5f, bars, 120, 200, c);
}

// Long slanted strokes whose tops move right while their bottoms move left:
// on most lines the pieces lie in nearly the reverse of their leftmost-x
// order, so their stretches come far out of order and overlapping. With
// butt caps and bevels, or round ones, under both rules, against the
// reference.
TEST(FillExact, CrossedSlantedStrokesGiveTheReferenceBytes)
{
    std::vector<Pt> zigzag = {{24, -5}};
    for (int k = 0; k < 150; ++k) {
        zigzag.push_back(Pt{24.0f - float(k) * 0.1f, 53});
        zigzag.push_back(Pt{24.0f + float(k) * 0.1f, -5});
    }
    QoxCTypeRasterSubpath sub = {zigzag.data(), uint32_t(zigzag.size()), 0};
    const uint8_t c[4] = {250, 40, 5, 200};
    for (int round_pen = 0; round_pen < 2; ++round_pen) {
        QoxCTypeRasterPolygon *stroke = nullptr;
        uint32_t n = 0;
        const int cap = round_pen ? QOXC_TYPERASTER_CAP_ROUND : QOXC_TYPERASTER_CAP_BUTT,
                  join = round_pen ? QOXC_TYPERASTER_JOIN_ROUND : QOXC_TYPERASTER_JOIN_BEVEL;
        ASSERT_EQ(QoxCTypeRasterStroke_build(&sub, 1, 0.6f, cap, join, 4.0f, &stroke, &n), QOXC_STATUS_OK);
        ASSERT_GT(n, 500u);
        std::vector<QoxCTypeRasterPolygon> polys(stroke, stroke + n);
        for (int even_odd = 0; even_odd < 2; ++even_odd) {
            Pair pair(48, 48);
            pair.fill(polys, even_odd, c);
            pair.fill(polys, even_odd, c); // and over its own ink
            EXPECT_EQ(pair.differing(), 0u) << "round " << round_pen << " even_odd " << even_odd;
        }
        QoxCTypeRasterStroke_free(stroke, n);
    }
}

// Parallel bars slanting down to the left, each starting further right and
// reaching further down than the one before: the further right a bar lies
// on a line, the further left its lowest point, so the stretches of a line
// come right to left, most of them apart and some overlapping. Building
// their union as they come would take ever longer searches back, which
// past a budget hand the rest to a sort. Both orientations (so both
// windings), both rules, against the reference.
TEST(FillExact, BarsComingRightToLeftGiveTheReferenceBytes)
{
    std::vector<std::vector<Pt>> bars;
    for (int i = 0; i < 150; ++i) {
        const float left = 10.0f + 0.4f * float(i), width = 0.2f + 0.15f * float(i % 3),
                    bottom = 2.0f + 0.3f * float(i), shift = 2.0f * (bottom - 1.0f);
        bars.push_back({{left, 1.0f}, {left + width, 1.0f}, {left + width - shift, bottom}, {left - shift, bottom}});
    }
    const uint8_t c[4] = {20, 90, 230, 180};
    for (int reversed = 0; reversed < 2; ++reversed) {
        std::vector<QoxCTypeRasterPolygon> polys;
        for (auto &bar : bars) {
            if (reversed)
                std::reverse(bar.begin(), bar.end());
            polys.push_back(QoxCTypeRasterPolygon{bar.data(), uint32_t(bar.size()), 1});
        }
        for (int even_odd = 0; even_odd < 2; ++even_odd) {
            Pair pair(80, 50);
            pair.fill(polys, even_odd, c);
            pair.fill(polys, even_odd, c); // and over its own ink
            EXPECT_EQ(pair.differing(), 0u) << "reversed " << reversed << " even_odd " << even_odd;
        }
    }
}

// A buffer too wide for the pieces to be put in order by counting: a long
// wavy stroke across it, filled band by band, under both rules, against the
// reference.
TEST(FillExact, WideBuffersGiveTheReferenceBytes)
{
    std::vector<Pt> wave;
    for (int i = 0; i <= 700; ++i)
        wave.push_back(Pt{-5.0f + 1.6f * float(i), 15.0f + 12.0f * std::sin(0.09f * float(i))});
    const uint8_t c[4] = {200, 120, 10, 255};
    expectRoundStrokeLikeTheReference(wave, 1.7f, {}, 1100, 30, c);
}

// ---- Real glyph strokes --------------------------------------------------------

// Every skeleton stroked with round joins and caps at screen sizes and a
// large one, as the glyph renderer places them (y up, origin shifted).
TEST(FillExact, EveryGlyphStrokeGivesTheReferenceBytes)
{
    const uint8_t black[4] = {0, 0, 0, 255}, grey[4] = {40, 90, 200, 128};
    int compared = 0;
    for (float size : {14.0f, 22.0f, 48.0f}) {
        const float s = size / 1000.0f, pen = float(QoxCWisp_weightPen(size > 20 ? 1 : 0));
        for (uint32_t g = 0; g < QoxCWisp_glyphCount; ++g) {
            const char *d = QoxCWisp_glyphs[g].skeleton;
            if (!d)
                continue;
            char transform[96];
            std::snprintf(transform, sizeof transform, "matrix(%.6f 0 %.6f %.6f 3.3 %.3f)", s, g % 3 ? 0.19 * s : 0.0,
                          -s, 0.8 * size + 2.0);
            QoxCTypeRasterMatrix m;
            ASSERT_TRUE(QoxCTypeRasterTransform_parse(transform, std::strlen(transform), &m));
            QoxCTypeRasterPath path;
            ASSERT_EQ(QoxCTypeRasterPath_parse(d, std::strlen(d), 0.25f / s, &path), QOXC_STATUS_OK) << g;
            for (uint32_t i = 0; i < path.count; ++i)
                for (uint32_t j = 0; j < path.subpaths[i].count; ++j)
                    path.subpaths[i].points[j] = QoxCTypeRasterTransform_apply(m, path.subpaths[i].points[j]);
            QoxCTypeRasterPolygon *polys = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(QoxCTypeRasterStroke_build(path.subpaths, path.count, pen * s, QOXC_TYPERASTER_CAP_ROUND,
                                                 QOXC_TYPERASTER_JOIN_ROUND, 1.5f, &polys, &n),
                      QOXC_STATUS_OK);
            std::vector<QoxCTypeRasterPolygon> list(polys, polys + n);
            Pair pair(uint32_t(size * 1.6f), uint32_t(size * 1.4f));
            pair.fill(list, 0, black);
            // A second, translucent pass over the same ink takes the full blend.
            for (auto &p : list)
                for (uint32_t j = 0; j < p.count; ++j)
                    p.points[j].x += 0.37f;
            pair.fill(list, 0, grey);
            EXPECT_EQ(pair.differing(), 0u) << "glyph U+" << std::hex << QoxCWisp_glyphs[g].code_point << " at "
                                             << std::dec << size;
            QoxCTypeRasterStroke_free(polys, n);
            QoxCTypeRasterPath_free(&path);
            ++compared;
        }
    }
    EXPECT_GT(compared, 2500);
}

// QoxCTypeRaster_strokePath keeps its pieces in one pooled block; the pixels
// are those of building the stroke with the public builder and filling it.
TEST(FillExact, StrokePathMatchesBuildingThenFilling)
{
    const char transform[] = "matrix(0.022 0 0.00418 -0.022 3 20)";
    QoxCTypeRasterMatrix m;
    ASSERT_TRUE(QoxCTypeRasterTransform_parse(transform, std::strlen(transform), &m));
    const float s = QoxCTypeRasterTransform_scaleMeasure(m), pen = float(QoxCWisp_weightPen(1));
    size_t inked = 0;
    for (uint32_t g = 0; g < QoxCWisp_glyphCount; ++g) {
        const char *d = QoxCWisp_glyphs[g].skeleton;
        if (!d)
            continue;
        const int cap = g % 2 ? QOXC_TYPERASTER_CAP_ROUND : QOXC_TYPERASTER_CAP_SQUARE,
                  join = g % 3 == 0 ? QOXC_TYPERASTER_JOIN_MITER : QOXC_TYPERASTER_JOIN_ROUND;
        Pair pair(34, 30);
        ASSERT_EQ(QoxCTypeRaster_strokePath(pair.ours, transform, d, pen, cap, join, 1.5f), QOXC_STATUS_OK);
        QoxCTypeRasterPath path;
        ASSERT_EQ(QoxCTypeRasterPath_parse(d, std::strlen(d), std::fmax(1e-4f, 0.25f / s), &path), QOXC_STATUS_OK);
        for (uint32_t i = 0; i < path.count; ++i)
            for (uint32_t j = 0; j < path.subpaths[i].count; ++j)
                path.subpaths[i].points[j] = QoxCTypeRasterTransform_apply(m, path.subpaths[i].points[j]);
        QoxCTypeRasterPolygon *polys = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(QoxCTypeRasterStroke_build(path.subpaths, path.count, pen * s, cap, join, 1.5f, &polys, &n),
                  QOXC_STATUS_OK);
        ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(pair.ref, polys, n, 0, 0, 0, 0, 255), QOXC_STATUS_OK);
        EXPECT_EQ(pair.differing(), 0u) << "glyph U+" << std::hex << QoxCWisp_glyphs[g].code_point;
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(pair.ours);
        for (size_t i = 3; i < size_t(34) * 30 * 4; i += 4)
            inked += px[i] != 0;
        QoxCTypeRasterStroke_free(polys, n);
        QoxCTypeRasterPath_free(&path);
    }
    EXPECT_GT(inked, 50000u); // the glyphs really were drawn
}

// The glyph renderer strokes into a plane of alpha alone: every skeleton,
// stroked twice over itself (the second time a little to the right, so ink
// goes over partial ink), leaves there the alpha bytes it leaves in a
// buffer's pixels.
TEST(FillExact, APlaneHoldsTheAlphaOfTheBuffer)
{
    const char transform[] = "matrix(0.022 0 0.00418 -0.022 3 20)";
    QoxCTypeRasterMatrix m;
    ASSERT_TRUE(QoxCTypeRasterTransform_parse(transform, std::strlen(transform), &m));
    const float pen = float(QoxCWisp_weightPen(1)), tolerance = 0.25f / QoxCTypeRasterTransform_scaleMeasure(m);
    const uint32_t w = 34, h = 30;
    size_t blended = 0;
    for (uint32_t g = 0; g < QoxCWisp_glyphCount; ++g) {
        const char *d = QoxCWisp_glyphs[g].skeleton;
        if (!d)
            continue;
        QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(w, h);
        std::vector<uint8_t> alpha(size_t(w) * h, 0);
        QoxCTypeRasterPlane plane = {alpha.data(), w, h};
        for (int pass = 0; pass < 2; ++pass) {
            QoxCTypeRasterMatrix shifted = m;
            shifted.e += 0.37f * float(pass);
            QoxCTypeRasterPath a, b;
            ASSERT_EQ(QoxCTypeRasterPath_parse(d, std::strlen(d), tolerance, &a), QOXC_STATUS_OK);
            ASSERT_EQ(QoxCTypeRasterPath_parse(d, std::strlen(d), tolerance, &b), QOXC_STATUS_OK);
            EXPECT_EQ(QoxCTypeRaster_strokeBuilt(buf, shifted, &a, pen, QOXC_TYPERASTER_CAP_ROUND,
                                                 QOXC_TYPERASTER_JOIN_ROUND, 1.5f, nullptr),
                      QOXC_STATUS_OK);
            EXPECT_EQ(QoxCTypeRaster_strokeBuiltPlane(&plane, shifted, &b, pen, QOXC_TYPERASTER_CAP_ROUND,
                                                      QOXC_TYPERASTER_JOIN_ROUND, 1.5f, nullptr),
                      QOXC_STATUS_OK);
            QoxCTypeRasterPath_free(&a);
            QoxCTypeRasterPath_free(&b);
        }
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(buf);
        size_t differing = 0;
        for (size_t i = 0; i < alpha.size(); ++i) {
            differing += px[i * 4 + 3] != alpha[i];
            blended += alpha[i] != 0 && alpha[i] != 255;
        }
        EXPECT_EQ(differing, 0u) << "glyph U+" << std::hex << QoxCWisp_glyphs[g].code_point;
        QoxCTypeRasterBuffer_free(&buf);
    }
    EXPECT_GT(blended, 50000u); // plenty of partial ink, much of it over ink
}

// Failing each allocation of a stroke in turn: status 2, nothing drawn, and
// (under the sanitizers) nothing leaked, until the first full success.
TEST(FillExact, StrokePathSurvivesEveryAllocationFailure)
{
    const char *d = QoxCWisp_glyphs[QoxCWisp_findGlyph('g') - 1].skeleton;
    int failures = 0;
    for (unsigned long k = 1; k < 10000; ++k) {
        QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(30, 30);
        ASSERT_NE(buf, nullptr);
        QoxCMem_failAfter(k);
        QoxCStatus st = QoxCTypeRaster_strokePath(buf, "matrix(0.03 0 0 -0.03 2 25)", d, 80, 1, 1, 1.5f);
        QoxCMem_failAfter(0);
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(buf);
        size_t ink = 0;
        for (size_t i = 3; i < 30 * 30 * 4; i += 4)
            ink += px[i] != 0;
        QoxCTypeRasterBuffer_free(&buf);
        if (st == QOXC_STATUS_OK) {
            EXPECT_GT(ink, 20u);
            break;
        }
        ++failures;
        EXPECT_EQ(st, QOXC_STATUS_NO_MEMORY) << k;
        EXPECT_EQ(ink, 0u) << k;
    }
    EXPECT_GT(failures, 3);
}

// ---- Number reading ------------------------------------------------------------

// Tokens of every shape the readers accept, and random ones.
std::vector<std::string> numberTokens()
{
    std::vector<std::string> t = {"0",       "-0",     "+0.00",   "0.5",        "-.25",      "1.",      "12345.67",
                                  "-999.99", "0.1",    "0.3",     "16777216",   "16777217",  "1e10",    "1.5e-7",
                                  "2E+3",    "7e22",   "9e23",    "1e-22",      "123456789012345",      "1234567890123456",
                                  "3.4028235e38",      "1e-45",   "0.000000000000000000000000001",     "00012.5000",
                                  "4.35",    "-1.15",  "2.675",   "0.1e1",      "5e-324",    "1e99999", "8.589973e9"};
    Random rnd{7};
    for (int i = 0; i < 20000; ++i) {
        char s[64];
        uint32_t kind = rnd.next() % 4;
        long whole = long(rnd.next() % (kind == 0 ? 100000u : 3000u)) - (kind == 0 ? 50000 : 1500);
        if (kind == 3)
            std::snprintf(s, sizeof s, "%lde%d", whole, int(rnd.next() % 30) - 15);
        else
            std::snprintf(s, sizeof s, "%ld.%0*u", whole, int(1 + kind * 2), rnd.next() % (kind == 0 ? 10u : kind == 1 ? 1000u : 100000u));
        t.push_back(s);
    }
    return t;
}

TEST(NumberReading, QuickConversionsMatchTheLibrary)
{
    for (const std::string &tok : numberTokens()) {
        double dv = 0;
        float fv = 0;
        if (QoxCTypeRasterNumber_quickDouble(tok.c_str(), tok.size(), &dv)) {
            double want = std::strtod(tok.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&dv, &want, sizeof dv), 0) << tok << " " << dv << " " << want;
        }
        if (QoxCTypeRasterNumber_quickFloat(tok.c_str(), tok.size(), &fv)) {
            float want = std::strtof(tok.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&fv, &want, sizeof fv), 0) << tok << " " << fv << " " << want;
        }
        // Whichever way the readers go, they give the library's value.
        QoxCWispReader rd = {tok.c_str(), 0};
        char letter = 0;
        double value = 0;
        ASSERT_EQ(QoxCWispReader_next(&rd, &letter, &value), QOXC_WISP_TOKEN_NUMBER) << tok;
        double want = std::strtod(tok.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&value, &want, sizeof value), 0) << tok;
        size_t pos = 0;
        float f = 0;
        ASSERT_TRUE(QoxCTypeRasterNumber_scan(tok.c_str(), tok.size(), &pos, &f)) << tok;
        float wantf = std::strtof(tok.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&f, &wantf, sizeof f), 0) << tok;
        EXPECT_EQ(pos, tok.size());
    }
    // The quick paths take the usual hundredths and leave the long tokens.
    double dv;
    float fv;
    EXPECT_TRUE(QoxCTypeRasterNumber_quickDouble("-123.45", 7, &dv));
    EXPECT_TRUE(QoxCTypeRasterNumber_quickFloat("-123.45", 7, &fv));
    EXPECT_FALSE(QoxCTypeRasterNumber_quickDouble("1234567890123456", 16, &dv));
    EXPECT_FALSE(QoxCTypeRasterNumber_quickFloat("16777217", 8, &fv));
    EXPECT_FALSE(QoxCTypeRasterNumber_quickFloat("1e11", 4, &fv));
}

// The "%.2f " writer against the formatter it stands in for, and the text
// length the styling counts without writing it.
TEST(NumberWriting, HundredthsMatchPrintf)
{
    Random rnd{99};
    std::vector<double> values = {0.0, -0.0, 0.005, -0.005, 0.015, 1.005, 2.675, 999.995, -1e-9, 123456.785,
                                  1e12, -3.999999, 0.125, 1e15 + 0.3};
    for (int i = 0; i < 50000; ++i)
        values.push_back((double(rnd.next()) - 8388608.0) / (1 << (rnd.next() % 20)));
    for (double v : values) {
        char ours[64], want[64];
        QoxCWispWriter w;
        QoxCWispWriter_init(&w, ours, sizeof ours);
        QoxCWispWriter_number(&w, v);
        std::snprintf(want, sizeof want, "%.2f ", v);
        EXPECT_STREQ(ours, want) << v;
        double read = 0;
        size_t length = 0;
        bool readable = false;
        ASSERT_TRUE(QoxCWisp_hundredthsDouble(v, &read, &length, &readable)) << v;
        EXPECT_EQ(length, std::strlen(want)) << v;
    }
}

} // namespace

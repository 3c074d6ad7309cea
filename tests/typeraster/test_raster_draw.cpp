// Buffers, blending, polygon fill, strokes, QoxCTypeRaster_strokePath, the
// argument checks and the out-of-memory paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "raster_helpers.h"

namespace {

// An owned buffer for one test.
struct Canvas {
    // Owned pointer to the buffer. It is null when QoxCTypeRasterBuffer_new rejects the size, so
    // each test checks it before drawing. The destructor passes its address so that the free can
    // null it.
    QoxCTypeRasterBuffer *buf;
    Canvas(uint32_t w, uint32_t h) : buf(QoxCTypeRasterBuffer_new(w, h)) {}
    ~Canvas() { QoxCTypeRasterBuffer_free(&buf); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    uint32_t width() const { return QoxCTypeRasterBuffer_getWidth(buf); }
    // Pixels are 4 bytes each, in row order with a stride of width × 4. For example, (3, 2) on a
    // 20-wide canvas starts at byte (2 × 20 + 3) × 4 = 172. Nothing checks the range, so callers
    // keep x below the width and y below the height.
    const uint8_t *px(uint32_t x, uint32_t y) const { return QoxCTypeRasterBuffer_getDataConst(buf) + (y * width() + x) * 4; }
    // Byte 3 of each pixel is alpha: 0 means untouched, and 255 means fully covered by an opaque
    // fill.
    int alpha(uint32_t x, uint32_t y) const { return px(x, y)[3]; }
    // Covered area in pixels: the alpha channel summed.
    double area() const
    {
        // Each fully covered pixel adds 1 and a half-covered one about 0.5, so an opaque 10 × 5
        // rectangle gives 50.
        double sum = 0;
        for (uint32_t y = 0; y < QoxCTypeRasterBuffer_getHeight(buf); ++y)
            for (uint32_t x = 0; x < width(); ++x)
                sum += alpha(x, y) / 255.0;
        return sum;
    }
};

// Wraps the vector's own storage and sets the third member to 1. The polygon points into pts, so
// the vector must outlive it and must not grow while the polygon is in use.
QoxCTypeRasterPolygon poly(std::vector<Pt> &pts)
{
    return QoxCTypeRasterPolygon{pts.data(), static_cast<uint32_t>(pts.size()), 1};
}

// For rect(0, 0, 1, 1), the default order gives a shoelace sum of +2 (area +1); the other order
// gives −1. The winding tests build their opposite orientations from this sign.
std::vector<Pt> rect(float x0, float y0, float x1, float y1, bool clockwise = true)
{
    if (clockwise)
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// ---- Buffers and blending ----------------------------------------------------

TEST(RasterBuffer, SizeLimitsAndDetach)
{
    // Zero sides, sides of 65536 and two products are rejected. The products are 10001 × 10000 =
    // 100,010,000 and 65535 × 1526 = 100,006,410 pixels, and each has both sides under 65536.
    const struct {
        uint32_t w, h;
    } bad[] = {{0, 1}, {1, 0}, {65536, 1}, {1, 65536}, {10001, 10000}, {65535, 1526}};
    for (const auto &b : bad)
        EXPECT_EQ(QoxCTypeRasterBuffer_new(b.w, b.h), nullptr) << b.w << "x" << b.h;

    // A side of 65535 is accepted when the total stays small: 65535 × 2 is 131,070 pixels.
    QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(65535, 2);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(QoxCTypeRasterBuffer_getWidth(buf), 65535u);
    EXPECT_EQ(QoxCTypeRasterBuffer_getHeight(buf), 2u);
    // A new buffer starts zeroed. The second check reads the last byte, index 65535 × 2 × 4 − 1 =
    // 524,279.
    const uint8_t *data = QoxCTypeRasterBuffer_getDataConst(buf);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[65535 * 2 * 4 - 1], 0);
    uint32_t w = 0, h = 0;
    // Detaching hands the pixel array and its size to the caller, who must release it with
    // QoxCMem_free. The buffer object stays alive, with width 0 and null data.
    uint8_t *pixels = QoxCTypeRasterBuffer_detachData(buf, &w, &h);
    EXPECT_EQ(pixels, data);
    EXPECT_EQ(w, 65535u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(QoxCTypeRasterBuffer_getWidth(buf), 0u);
    EXPECT_EQ(QoxCTypeRasterBuffer_getData(buf), nullptr);
    // A detached buffer draws nothing and does not crash.
    std::vector<Pt> r = rect(0, 0, 4, 4);
    QoxCTypeRasterPolygon p = poly(r);
    // Drawing into a detached buffer returns OK rather than an error.
    EXPECT_EQ(QoxCTypeRasterFill_fillPolygons(buf, &p, 1, 0, 1, 2, 3, 255), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCTypeRasterBuffer_blendPixel(buf, 0, 0, 1, 2, 3, 255), QOXC_STATUS_OK);
    QoxCMem_free(pixels);
    // Free takes the pointer's address and sets it to null, which makes the second free below a
    // no-op.
    QoxCTypeRasterBuffer_free(&buf);
    EXPECT_EQ(buf, nullptr);
    QoxCTypeRasterBuffer_free(&buf); // freeing a nulled pointer is harmless
}

TEST(RasterBuffer, BlendSourceOver)
{
    // One row of four pixels, one per blend case, so the cases cannot disturb each other.
    Canvas c(4, 1);
    ASSERT_NE(c.buf, nullptr);
    const struct {
        int x;
        uint8_t dst[4], src[4], want[4];
    } cases[] = {
        {0, {9, 9, 9, 9}, {10, 20, 30, 255}, {10, 20, 30, 255}},       // opaque replaces
        {1, {9, 9, 9, 9}, {10, 20, 30, 0}, {9, 9, 9, 9}},               // transparent leaves alone
        {2, {0, 0, 0, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},    // over nothing: colour kept
        {3, {255, 255, 255, 255}, {0, 0, 0, 128}, {127, 127, 127, 255}}, // half black over white
    };
    // Writable access lets each case seed the destination bytes directly before blending.
    uint8_t *data = QoxCTypeRasterBuffer_getData(c.buf);
    for (const auto &t : cases) {
        // Case t works on bytes t.x × 4 to t.x × 4 + 3.
        std::memcpy(data + t.x * 4, t.dst, 4);
        ASSERT_EQ(QoxCTypeRasterBuffer_blendPixel(c.buf, t.x, 0, t.src[0], t.src[1], t.src[2], t.src[3]),
                  QOXC_STATUS_OK);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(data[t.x * 4 + i], t.want[i]) << "pixel " << t.x << " component " << i;
    }
    // Half over half: alpha 128 + 128 × (1 - 128/255) = 191.75 → 192.
    ASSERT_EQ(QoxCTypeRasterBuffer_blendPixel(c.buf, 2, 0, 200, 100, 50, 128), QOXC_STATUS_OK);
    EXPECT_EQ(data[2 * 4 + 3], 192);
    // Pixel 2 already holds (200, 100, 50, 128). Any weighting of 200 with 200 stays 200, so only
    // alpha shows the second blend.
    EXPECT_EQ(data[2 * 4 + 0], 200);
    // Outside the buffer: nothing, no complaint.
    for (int xy : {-1, 4})
        EXPECT_EQ(QoxCTypeRasterBuffer_blendPixel(c.buf, xy, 0, 1, 1, 1, 255), QOXC_STATUS_OK);
    // Row 1 is past the single row, like x = −1 and x = 4 above.
    EXPECT_EQ(QoxCTypeRasterBuffer_blendPixel(c.buf, 0, 1, 1, 1, 1, 255), QOXC_STATUS_OK);
    // Pixel 0 still holds case 0's red of 10, so none of the out-of-range blends wrapped into it.
    EXPECT_EQ(data[0], 10);
}

// ---- Fill --------------------------------------------------------------------

// Coverage equals the area measured on the four sample lines per row, which
// is exact horizontally; each pixel's alpha is rounded to 1/255.
TEST(RasterFill, CoverageSumsEqualAreas)
{
    // An area of 0 means "compute it": the shoelace formula below then supplies the expected
    // value. The right triangle's legs of 10 and 8 give 40. The clipped rectangle covers the whole
    // 20 × 16 canvas, giving 320.
    const struct {
        const char *what;
        std::vector<Pt> pts;
        double area;      // of the shape on the sample lines
        double tolerance; // alpha rounding, plus the sampling of slanted edges
    } cases[] = {
        {"pixel-aligned rectangle", rect(2, 3, 12, 8), 50.0, 0.01},
        // Sample lines inside [1.1, 5.6): 1.125 .. 5.375, 18 lines = 4.5 rows.
        {"unaligned rectangle", rect(2.3f, 1.1f, 7.8f, 5.6f), 5.5 * 4.5, 0.05},
        {"anticlockwise rectangle", rect(2.3f, 1.1f, 7.8f, 5.6f, false), 5.5 * 4.5, 0.05},
        {"right triangle", {{0.5f, 0.5f}, {10.5f, 0.5f}, {0.5f, 8.5f}}, 40.0, 0.05},
        {"unaligned triangle", {{3.3f, 1.2f}, {17.9f, 6.1f}, {5.4f, 13.7f}}, 0, 10 * 0.25 * 0.5},
        {"clipped by the edges", rect(-5, -5, 25, 30), 20.0 * 16.0, 0.01},
    };
    // Each case gets a fresh canvas, so coverage from one case never adds to the next.
    for (const auto &c : cases) {
        Canvas canvas(20, 16);
        // poly needs a mutable vector, so the const case data is copied.
        std::vector<Pt> pts = c.pts;
        QoxCTypeRasterPolygon p = poly(pts);
        ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, &p, 1, 0, 0, 0, 0, 255), QOXC_STATUS_OK);
        double want = c.area;
        // Shoelace sum over the closed loop, halved and made positive so that either orientation
        // works.
        if (want == 0) { // shoelace area of the polygon
            for (size_t i = 0; i < pts.size(); ++i) {
                const Pt &a = pts[i], &b = pts[(i + 1) % pts.size()];
                want += (a.x * b.y - b.x * a.y) / 2.0;
            }
            want = std::fabs(want);
        }
        // The extra allowance is 20 × 16 × 0.5 / 255 × 0.1 ≈ 0.063 pixels. That is a tenth of a
        // half alpha step summed over all 320 pixels.
        EXPECT_NEAR(canvas.area(), want, c.tolerance + 20 * 16 * 0.5 / 255 * 0.1) << c.what;
    }
    // Interior pixels of the aligned rectangle are fully opaque, outside untouched.
    Canvas canvas(20, 16);
    std::vector<Pt> r = rect(2, 3, 12, 8);
    QoxCTypeRasterPolygon p = poly(r);
    // Colour (7, 8, 9) lets the red channel be checked below as well as alpha.
    ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, &p, 1, 0, 7, 8, 9, 255), QOXC_STATUS_OK);
    // The rectangle covers pixels 2–11 across and 3–7 down. (12, 7), (1, 3) and (2, 8) are the
    // first pixels just outside its right, left and bottom edges.
    EXPECT_EQ(canvas.alpha(2, 3), 255);
    EXPECT_EQ(canvas.alpha(11, 7), 255);
    EXPECT_EQ(canvas.px(11, 7)[0], 7);
    EXPECT_EQ(canvas.alpha(12, 7), 0);
    EXPECT_EQ(canvas.alpha(1, 3), 0);
    EXPECT_EQ(canvas.alpha(2, 8), 0);
}

TEST(RasterFill, WindingRules)
{
    // The outer square is 10 × 10 = 100 and the inner one 4 × 4 = 16. A hole leaves 100 − 16 = 84.
    // Under non-zero, same-orientation squares give winding 2 inside the inner one, which still
    // fills.
    const struct {
        const char *what;
        bool inner_clockwise;
        int even_odd;
        double area;
        int centre_alpha;
    } cases[] = {
        {"same orientation, non-zero", true, 0, 100, 255},
        {"same orientation, even-odd", true, 1, 84, 0},
        {"opposite orientation, non-zero", false, 0, 84, 0},
        {"opposite orientation, even-odd", false, 1, 84, 0},
    };
    for (const auto &c : cases) {
        Canvas canvas(12, 12);
        // Only the inner square's orientation varies; the outer one always uses the default order.
        std::vector<Pt> outer = rect(1, 1, 11, 11), inner = rect(4, 4, 8, 8, c.inner_clockwise);
        QoxCTypeRasterPolygon p[2] = {poly(outer), poly(inner)};
        ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, p, 2, c.even_odd, 0, 0, 0, 255), QOXC_STATUS_OK);
        EXPECT_NEAR(canvas.area(), c.area, 0.01) << c.what;
        EXPECT_EQ(canvas.alpha(6, 6), c.centre_alpha) << c.what;
        // (2, 2) lies in the outer ring, which has winding ±1 in every case and so is always
        // filled.
        EXPECT_EQ(canvas.alpha(2, 2), 255) << c.what;
    }
}

// Identical squares of opposite orientation give winding 0 under non-zero, and zero-width span
// pairs under even-odd. The exact 0.0 also rules out stray partial coverage along the unaligned
// edges at 1.5, 9.75 and 2.25.
TEST(RasterFill, OppositeOrientationsCancelWhereTheyOverlapExactly)
{
    for (int even_odd : {0, 1}) {
        Canvas canvas(12, 12);
        std::vector<Pt> cw = rect(1.5f, 2.25f, 9.75f, 10), ccw = rect(1.5f, 2.25f, 9.75f, 10, false);
        QoxCTypeRasterPolygon p[2] = {poly(cw), poly(ccw)};
        ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, p, 2, even_odd, 0, 0, 0, 255), QOXC_STATUS_OK);
        EXPECT_EQ(canvas.area(), 0.0) << "even_odd " << even_odd;
    }
}

struct PaintLog {
    int calls = 0;
    // It starts true and is cleared by the first sample whose fractional part is not exactly 0.5.
    bool centres = true; // every call was at a pixel centre
};

// Encodes the sample position in the colour, red = x and green = y, with alpha 128, so the test
// can tell where and how often it was called.
void gradientPaint(void *data, float x, float y, uint8_t out[4])
{
    auto *log = static_cast<PaintLog *>(data);
    ++log->calls;
    // Pixel centres are exactly n + 0.5, which is representable in float, so the check compares
    // exactly.
    log->centres = log->centres && x - std::floor(x) == 0.5f && y - std::floor(y) == 0.5f;
    out[0] = static_cast<uint8_t>(x);
    out[1] = static_cast<uint8_t>(y);
    out[2] = 0;
    out[3] = 128;
}

TEST(RasterFill, PaintCallbackColoursEachCoveredPixelOnce)
{
    // Square a covers 8 × 4 = 32 pixels and square b 8 × 5 = 40. They overlap in columns 5–8 and
    // rows 2–4, 4 × 3 = 12 pixels, so there are 60 distinct pixels.
    Canvas canvas(16, 8);
    // Two overlapping squares: each pixel is painted once per row pass,
    // however many polygons cover it.
    std::vector<Pt> a = rect(1, 1, 9, 5), b = rect(5, 2, 13, 7);
    QoxCTypeRasterPolygon p[2] = {poly(a), poly(b)};
    PaintLog log;
    ASSERT_EQ(QoxCTypeRasterFill_fillPolygonsPaint(canvas.buf, p, 2, 0, gradientPaint, &log), QOXC_STATUS_OK);
    EXPECT_TRUE(log.centres);
    EXPECT_EQ(log.calls, 32 + 40 - 12);
    EXPECT_EQ(canvas.px(7, 3)[0], 7);
    EXPECT_EQ(canvas.px(7, 3)[1], 3);
    // A single blend of alpha 128 over an empty pixel leaves 128. A second blend would give 192,
    // as in the blend test.
    EXPECT_EQ(canvas.alpha(7, 3), 128); // the paint's alpha at full coverage, blended once
    // Nothing to fill: no calls.
    std::vector<Pt> lone = {{3, 3}};
    QoxCTypeRasterPolygon q = poly(lone);
    log.calls = 0;
    EXPECT_EQ(QoxCTypeRasterFill_fillPolygonsPaint(canvas.buf, &q, 1, 0, gradientPaint, &log), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCTypeRasterFill_fillPolygonsPaint(canvas.buf, nullptr, 0, 0, gradientPaint, &log), QOXC_STATUS_OK);
    EXPECT_EQ(log.calls, 0);
}

// Infinite and NaN coordinates, including a polygon spanning every row, must only return OK
// without crashing; the pixels are not checked.
TEST(RasterFill, NonFiniteCoordinatesAreSurvived)
{
    Canvas canvas(8, 8);
    std::vector<Pt> pts = {{1, 1}, {INFINITY, 2}, {4, 6}, {NAN, 3}, {-INFINITY, 5}};
    std::vector<Pt> tall = {{2, -INFINITY}, {5, -INFINITY}, {5, INFINITY}};
    QoxCTypeRasterPolygon p[2] = {poly(pts), poly(tall)};
    for (int even_odd : {0, 1})
        EXPECT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, p, 2, even_odd, 0, 0, 0, 255), QOXC_STATUS_OK);
}

// The straightforward fill, every edge tested on every sample line: the
// library's sweep over bucketed edges must give the same alpha everywhere.
std::vector<uint8_t> referenceAlpha(const std::vector<std::vector<Pt>> &polys, int w, int h, int even_odd)
{
    // Reference alpha, one byte per pixel in row order, compared with the library's result.
    std::vector<uint8_t> out(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        std::vector<float> cells(w, 0.0f);
        for (int i = 0; i < 4; ++i) {
            // Sample lines sit at y + 0.125, 0.375, 0.625 and 0.875, one per quarter of the row.
            float s = float(y) + (float(i) + 0.5f) * 0.25f;
            std::vector<std::pair<float, int>> xs;
            for (const auto &p : polys)
                for (size_t j = 0; p.size() >= 2 && j < p.size(); ++j) {
                    Pt a = p[j], b = p[(j + 1) % p.size()];
                    // The half-open interval counts a vertex lying on a sample line once, and
                    // skips horizontal edges entirely since their min equals their max.
                    if (s >= std::fmin(a.y, b.y) && s < std::fmax(a.y, b.y))
                        xs.push_back({(s - a.y) / (b.y - a.y) * (b.x - a.x) + a.x, a.y < b.y ? 1 : -1});
                }
            // Sorting by x lets the spans be formed by walking the crossings left to right.
            std::sort(xs.begin(), xs.end(), [](auto &l, auto &r) { return l.first < r.first; });
            // Clips the span to [0, w] and adds each column's overlap times 0.25, since one sample
            // line stands for a quarter of the row's height.
            auto span = [&](float x0, float x1) {
                x0 = std::fmax(x0, 0.0f);
                x1 = std::fmin(x1, float(w));
                // x1 > x0 ends the loop at once for empty or fully clipped spans.
                for (int c = 0; c < w && x1 > x0; ++c)
                    cells[c] += std::fmax(0.0f, std::fmin(x1, float(c + 1)) - std::fmax(x0, float(c))) * 0.25f;
            };
            int wind = 0;
            float start = 0;
            for (size_t k = 0; k < xs.size(); ++k) {
                // Even-odd fills between crossings 0–1, 2–3 and so on, whatever their directions.
                if (even_odd) {
                    if (k % 2 == 1)
                        span(xs[k - 1].first, xs[k].first);
                    continue;
                }
                // Non-zero opens a span when the running winding leaves 0 and closes it when the
                // winding returns to 0.
                int before = wind;
                wind += xs[k].second;
                if (before == 0 && wind != 0)
                    start = xs[k].first;
                else if (before != 0 && wind == 0)
                    span(start, xs[k].first);
            }
        }
        for (int x = 0; x < w; ++x)
            out[size_t(y) * w + x] = uint8_t(std::floor(255.0f * std::fmin(cells[x], 1.0f) + 0.5f));
    }
    return out;
}

TEST(RasterFill, SweepMatchesTestingEveryEdgeOnEveryLine)
{
    // A fixed seed makes every run draw the same polygons, so a failing round can be replayed.
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        // Quarter-pixel steps put many vertices exactly on sample lines and rows.
        return lo + float((seed >> 8) % uint32_t((hi - lo) * 8)) / 8.0f;
    };
    for (int round = 0; round < 40; ++round) {
        // Rounds use 1 to 7 polygons, cycling with the round number.
        std::vector<std::vector<Pt>> polys(1 + round % 7);
        for (auto &p : polys) {
            // Every third round uses 24 corners. Otherwise int(next(0, 4)) truncates to 0–3,
            // giving 3–6 corners.
            int corners = round % 3 == 0 ? 24 : 3 + int(next(0, 4));
            for (int i = 0; i < corners; ++i)
                p.push_back(Pt{next(-6, 46), next(-6, 36)});
        }
        std::vector<QoxCTypeRasterPolygon> ps;
        for (auto &p : polys)
            ps.push_back(poly(p));
        for (int even_odd : {0, 1}) {
            Canvas canvas(40, 30);
            ASSERT_EQ(QoxCTypeRasterFill_fillPolygons(canvas.buf, ps.data(), uint32_t(ps.size()), even_odd, 0, 0, 0,
                                                      255),
                      QOXC_STATUS_OK);
            std::vector<uint8_t> want = referenceAlpha(polys, 40, 30, even_odd);
            int differing = 0;
            for (uint32_t y = 0; y < 30; ++y)
                for (uint32_t x = 0; x < 40; ++x)
                    differing += std::abs(canvas.alpha(x, y) - want[y * 40 + x]) > 1;
            EXPECT_EQ(differing, 0) << "round " << round << " even_odd " << even_odd;
        }
    }
}

// ---- Strokes -------------------------------------------------------------------

double signedArea(const QoxCTypeRasterPolygon &p)
{
    // Shoelace sum over the polygon as a closed loop. Its sign separates the two orientations, and
    // a rect in its default order is positive.
    double s = 0;
    for (uint32_t i = 0; i < p.count; ++i) {
        const Pt &a = p.points[i], &b = p.points[(i + 1) % p.count];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

// The butt-capped line covers exactly the band; square caps add one unit at each end.
TEST(RasterStroke, CapsOnAStraightLine)
{
    // The line runs from (5, 5) to (15, 5), 2 wide, so the butt band covers x 5–15 and y 4–6: 10 ×
    // 2 = 20. Square caps add 1 at each end, giving 12 × 2 = 24 and columns 4–15.
    const struct {
        int cap;
        double area;
        int first_col, last_col; // fully covered columns of rows 4 and 5
        double tolerance;
    } cases[] = {
        {QOXC_TYPERASTER_CAP_BUTT, 20, 5, 14, 0.01},
        {QOXC_TYPERASTER_CAP_SQUARE, 24, 4, 15, 0.01},
        {QOXC_TYPERASTER_CAP_ROUND, 20 + 3.1058, 5, 14, 0.15}, // two halves of a 24-gon of radius 1
    };
    for (const auto &c : cases) {
        Canvas canvas(24, 12);
        ASSERT_EQ(QoxCTypeRaster_strokePath(canvas.buf, "translate(5 5)", "M 0 0 L 10 0", 2, c.cap,
                                            QOXC_TYPERASTER_JOIN_MITER, 4),
                  QOXC_STATUS_OK);
        EXPECT_NEAR(canvas.area(), c.area, c.tolerance) << "cap " << c.cap;
        for (int y : {4, 5}) {
            EXPECT_EQ(canvas.alpha(c.first_col, y), 255) << "cap " << c.cap;
            EXPECT_EQ(canvas.alpha(c.last_col, y), 255) << "cap " << c.cap;
        }
        // Rows 3 and 6 lie just outside the band y 4–6 for every cap.
        EXPECT_EQ(canvas.alpha(10, 3), 0);
        EXPECT_EQ(canvas.alpha(10, 6), 0);
        EXPECT_EQ(canvas.px(10, 4)[0], 0); // opaque black
    }
}

TEST(RasterStroke, LonePointsAndWidths)
{
    // Subpath fields are points, count and closed; the points pointer is filled in below.
    const QoxCTypeRasterSubpath dot = {nullptr, 1, 0};
    Pt p = {3, 3};
    QoxCTypeRasterSubpath open = dot, closed = dot;
    open.points = closed.points = &p;
    closed.closed = 1;
    const struct {
        const QoxCTypeRasterSubpath *sp;
        int cap;
        float width;
        uint32_t polys, points;
    } cases[] = {
        {&open, QOXC_TYPERASTER_CAP_ROUND, 2, 1, 24},  // a full dot
        {&open, QOXC_TYPERASTER_CAP_SQUARE, 2, 1, 4},  // the half-box to the right
        {&open, QOXC_TYPERASTER_CAP_BUTT, 2, 0, 0},
        {&closed, QOXC_TYPERASTER_CAP_ROUND, 2, 0, 0},
        {&open, QOXC_TYPERASTER_CAP_ROUND, 0, 0, 0},   // no width, no stroke
        {&open, QOXC_TYPERASTER_CAP_ROUND, -1, 0, 0},
    };
    for (const auto &c : cases) {
        QoxCTypeRasterPolygon *polys = nullptr;
        // Starting n at 99 shows that the build overwrites the count even when it produces
        // nothing.
        uint32_t n = 99;
        ASSERT_EQ(QoxCTypeRasterStroke_build(c.sp, 1, c.width, c.cap, 0, 4, &polys, &n), QOXC_STATUS_OK);
        ASSERT_EQ(n, c.polys);
        if (n) {
            EXPECT_EQ(polys[0].count, c.points);
            EXPECT_EQ(polys[0].closed, 1u);
        }
        // In the table only the square case has a polygon, so polys[0] exists whenever this branch
        // runs.
        if (c.cap == QOXC_TYPERASTER_CAP_SQUARE) {
            for (uint32_t i = 0; i < polys[0].count; ++i)
                EXPECT_GE(polys[0].points[i].x, 3.0f);
        }
        QoxCTypeRasterStroke_free(polys, n);
    }
}

// Two segments meeting at `turn` degrees: the join's point count tells the
// miter (4) from the bevel (3).
TEST(RasterStroke, MiterFallsBackToBevelPastTheLimit)
{
    const struct {
        float turn;
        int join;
        float limit;
        uint32_t join_points;
    } cases[] = {
        {90, QOXC_TYPERASTER_JOIN_MITER, 4, 4},   // 1 / cos 45° ≈ 1.41
        {-90, QOXC_TYPERASTER_JOIN_MITER, 4, 4},
        {170, QOXC_TYPERASTER_JOIN_MITER, 4, 3},  // 1 / cos 85° ≈ 11.5
        {-170, QOXC_TYPERASTER_JOIN_MITER, 4, 3},
        {170, QOXC_TYPERASTER_JOIN_MITER, 12, 4},
        {90, QOXC_TYPERASTER_JOIN_BEVEL, 4, 3},
        {90, QOXC_TYPERASTER_JOIN_ROUND, 4, 24},
    };
    for (const auto &c : cases) {
        // Degrees to radians. The third point lies 10 units from (10, 0) in direction `turn`.
        float a = c.turn * 3.14159265f / 180;
        Pt pts[3] = {{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}};
        QoxCTypeRasterSubpath sp = {pts, 3, 0};
        QoxCTypeRasterPolygon *polys = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(QoxCTypeRasterStroke_build(&sp, 1, 2, QOXC_TYPERASTER_CAP_BUTT, c.join, c.limit, &polys, &n),
                  QOXC_STATUS_OK);
        // Three pieces come out: the two segment quads, then the join at index 2. With butt caps,
        // no cap pieces are added.
        ASSERT_EQ(n, 3u) << c.turn;
        EXPECT_EQ(polys[2].count, c.join_points) << "turn " << c.turn << " limit " << c.limit;
        if (c.join_points == 4 && c.join == QOXC_TYPERASTER_JOIN_MITER) {
            // The miter tip lies h / cos(φ/2) from the vertex.
            float half = (180 - std::fabs(c.turn)) / 2 * 3.14159265f / 180;
            float far = 0;
            for (uint32_t i = 0; i < 4; ++i)
                far = std::fmax(far, std::hypot(polys[2].points[i].x - 10, polys[2].points[i].y));
            EXPECT_NEAR(far, 1 / std::sin(half), 1e-3f) << c.turn;
        }
        QoxCTypeRasterStroke_free(polys, n);
    }
}

// Every piece of a stroke turning both ways, with every join and cap, has
// the orientation of the segment quads, so that non-zero filling unites them.
TEST(RasterStroke, AllPiecesShareOneOrientation)
{
    // The points turn both left and right, and one backtracks, so every join direction is
    // produced.
    Pt zig[] = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 0}, {14, 3}, {30, -4}};
    for (uint8_t closed : {0, 1})
        for (int join : {0, 1, 2})
            for (int cap : {0, 1, 2}) {
                QoxCTypeRasterSubpath sp = {zig, 7, closed};
                QoxCTypeRasterPolygon *polys = nullptr;
                uint32_t n = 0;
                ASSERT_EQ(QoxCTypeRasterStroke_build(&sp, 1, 3, cap, join, 10, &polys, &n), QOXC_STATUS_OK);
                // Open, there are 6 segments and 5 inner joins. Closed, 7 segments and 7 joins.
                // Either way there are at least 11 pieces.
                EXPECT_GE(n, 6u + 5u); // segments and inner joins at least
                for (uint32_t i = 0; i < n; ++i)
                    EXPECT_LT(signedArea(polys[i]), 0.0) << "join " << join << " cap " << cap << " piece " << i;
                QoxCTypeRasterStroke_free(polys, n);
            }
}

// A point repeated (a segment of no length) is passed over: the joins on
// either side of it take the nearest distinct points, so the stroke is that
// of the path without the repeat plus one more copy of a join. The joins
// next to the repeat are worked out from the points again; the others reuse
// their segments' directions, and both must agree to the bit.
TEST(RasterStroke, RepeatedPointsRepeatAJoinExactly)
{
    const struct {
        std::vector<Pt> pts;
        uint8_t closed;
        uint32_t repeat;  // index of the point that copies another
        uint32_t copy_of; // the join of the path without it that comes twice
        uint32_t copy_at; // where among the joins the second copy comes
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 0}, {13, 7}, {30, 4}}, 0, 2, 0, 1},
        {{{0, 0}, {10, 0}, {13, 7}, {13, 7}, {30, 4}}, 0, 3, 1, 2},
        {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, 2, 1, 2},
        {{{0, 0}, {10, 1}, {10, 10}, {0, 10}, {0, 0}}, 1, 4, 0, 4}, // drawn back to its start, then closed
    };
    for (const auto &c : cases)
        for (int join : {QOXC_TYPERASTER_JOIN_MITER, QOXC_TYPERASTER_JOIN_ROUND, QOXC_TYPERASTER_JOIN_BEVEL}) {
            std::vector<Pt> with = c.pts, without = c.pts;
            // `without` is the same path minus the repeated point, so its pieces are the
            // reference.
            without.erase(without.begin() + c.repeat);
            QoxCTypeRasterSubpath a = {with.data(), static_cast<uint32_t>(with.size()), c.closed};
            QoxCTypeRasterSubpath b = {without.data(), static_cast<uint32_t>(without.size()), c.closed};
            QoxCTypeRasterPolygon *pa = nullptr, *pb = nullptr;
            uint32_t na = 0, nb = 0;
            ASSERT_EQ(QoxCTypeRasterStroke_build(&a, 1, 2, QOXC_TYPERASTER_CAP_SQUARE, join, 4, &pa, &na),
                      QOXC_STATUS_OK);
            ASSERT_EQ(QoxCTypeRasterStroke_build(&b, 1, 2, QOXC_TYPERASTER_CAP_SQUARE, join, 4, &pb, &nb),
                      QOXC_STATUS_OK);
            // The repeat adds exactly one piece, the duplicated join.
            ASSERT_EQ(na, nb + 1) << "repeat " << c.repeat << " join " << join;
            // b's pieces in a's order: the segment quads, the joins with the
            // copy inserted, the caps.
            const uint32_t segments = static_cast<uint32_t>(without.size()) - (c.closed ? 0 : 1);
            // Example, first case: 4 points open gives 3 segments, joins 3–4 and caps 5–6, so nb =
            // 7. With copy_at 1, join 3 is inserted before index 4, giving 0, 1, 2, 3, 3, 4, 5, 6:
            // eight entries, matching na.
            std::vector<uint32_t> order;
            for (uint32_t i = 0; i < nb; ++i) {
                if (i == segments + c.copy_at)
                    order.push_back(segments + c.copy_of);
                order.push_back(i);
            }
            // When segments + copy_at equals nb, the loop never reaches it. In the last case that
            // is 4 + 4 = 8, so the copy is appended.
            if (order.size() == nb)
                order.push_back(segments + c.copy_of); // the copy comes after the last join (closed: no caps)
            for (uint32_t i = 0; i < na; ++i) {
                const QoxCTypeRasterPolygon &x = pa[i], &y = pb[order[i]];
                ASSERT_EQ(x.count, y.count) << "piece " << i << " join " << join << " repeat " << c.repeat;
                for (uint32_t k = 0; k < x.count; ++k) {
                    // Float equality is exact on purpose: the joins recomputed beside the repeat
                    // must match the reused directions to the bit.
                    EXPECT_EQ(x.points[k].x, y.points[k].x) << "piece " << i << " point " << k << " join " << join;
                    EXPECT_EQ(x.points[k].y, y.points[k].y) << "piece " << i << " point " << k << " join " << join;
                }
            }
            QoxCTypeRasterStroke_free(pa, na);
            QoxCTypeRasterStroke_free(pb, nb);
        }
}

// A miter corner crossed by another stroke: were the join wound the other
// way, the overlap would cancel and leave a hole in the crossing stroke.
TEST(RasterStroke, JoinOverlappingAnotherStrokeLeavesNoHole)
{
    Canvas canvas(40, 30);
    // A null transform draws in path units. The first subpath turns a right-angle miter at (20,
    // 10), and the diagonal x + y = 30 passes over that corner.
    ASSERT_EQ(QoxCTypeRaster_strokePath(canvas.buf, nullptr, "M 0 10 L 20 10 L 20 20 M 30 0 L 10 20", 2,
                                        QOXC_TYPERASTER_CAP_BUTT, QOXC_TYPERASTER_JOIN_MITER, 4),
              QOXC_STATUS_OK);
    // The miter's outer corner is (21, 9). Pixel (20, 9) has its centre (20.5, 9.5) on the
    // diagonal, so both strokes cover it and it would cancel if wound oppositely.
    EXPECT_EQ(canvas.alpha(20, 9), 255); // the miter's corner pixel, inside the diagonal too
    // These two pixels lie on the horizontal and vertical strokes away from the diagonal, and must
    // stay fully covered.
    EXPECT_EQ(canvas.alpha(15, 10), 255);
    EXPECT_EQ(canvas.alpha(20, 15), 255);
}

TEST(RasterStroke, StrokePathScalesWidthWithTheTransform)
{
    const struct {
        const char *transform, *d;
        float width;
        double area;
        int status;
    } cases[] = {
        {"scale(2)", "M 1 1 L 6 1", 1, 20, QOXC_STATUS_OK},
        {"translate(3 3) rotate(90)", "M 0 -2 L 0 -8", 2, 12, QOXC_STATUS_OK},
        {"scale(0)", "M 1 1 L 6 1", 1, 0, QOXC_STATUS_OK},
        {"scale(2) bogus", "M 1 1 L 6 1", 1, 20, QOXC_STATUS_OK}, // keeps what parsed
        {nullptr, "M 2 2 L 8 2", 0, 0, QOXC_STATUS_OK},
        {nullptr, "M 0 0 X 1", 2, 0, QOXC_STATUS_INVALID_DATA},
        {nullptr, "M 3 3 A 5 5 0 0 1 3 3", 2, 0, QOXC_STATUS_OK}, // nothing to draw
        {nullptr, "M 3 3 A 5 5 0 0 1 3 3", 2, 0, QOXC_STATUS_OK},
    };
    for (const auto &c : cases) {
        Canvas canvas(16, 16);
        // Cap 0, join 0 and miter limit 4 throughout. A parse error must leave the canvas
        // untouched.
        EXPECT_EQ(QoxCTypeRaster_strokePath(canvas.buf, c.transform, c.d, c.width, 0, 0, 4), c.status) << c.d;
        EXPECT_NEAR(canvas.area(), c.area, 0.01) << (c.transform ? c.transform : "(none)") << " " << c.d;
    }
    // A curve in a scaled frame is flattened finely enough to look round:
    // a circle of radius 40 px stroked 2 px wide covers 2π·40·2 pixels.
    Canvas canvas(100, 100);
    // The circle centred at (5, 5) with radius 4 becomes centre (50, 50) and radius 40 under
    // scale(10). The 0.2 width becomes 2, giving about 502.65 pixels.
    ASSERT_EQ(QoxCTypeRaster_strokePath(canvas.buf, "scale(10)", "M 1 5 A 4 4 0 0 1 9 5 A 4 4 0 0 1 1 5 Z", 0.2f,
                                        1, 1, 4),
              QOXC_STATUS_OK);
    EXPECT_NEAR(canvas.area(), 2 * 3.14159265 * 40 * 2, 2.0);
    EXPECT_EQ(canvas.alpha(50, 50), 0);
    // The circle's top is at y = 10, so the band covers y 9–11 and pixel row 10 is fully inside
    // it.
    EXPECT_EQ(canvas.alpha(50, 10), 255);
}

// ---- Argument checks ---------------------------------------------------------

TEST(RasterChecks, FailedChecksReportTheirConditions)
{
    Canvas canvas(4, 4);
    // Scratch outputs; each case passes only the ones its call needs.
    Pt pts[4];
    uint32_t n = 0;
    QoxCTypeRasterPath path;
    QoxCTypeRasterPolygon *polys = nullptr;
    QoxCTypeRasterSubpath sp = {pts, 1, 0};
    // A lambda with no captures converts to the plain function pointer the paint argument needs.
    auto paint = [](void *, float, float, uint8_t out[4]) { out[3] = 255; };
    const struct {
        const char *condition;
        const char *function;
        // All cases share one signature, so each generic lambda ignores the arguments it does not
        // use. Because they have no captures, they convert to this pointer type.
        QoxCStatus (*call)(QoxCTypeRasterBuffer *, Pt *, uint32_t *, QoxCTypeRasterPath *,
                           QoxCTypeRasterPolygon **, QoxCTypeRasterSubpath *, QoxCTypeRasterPaintFn);
    } cases[] = {
        {"buf != NULL", "QoxCTypeRasterBuffer_blendPixel",
         [](auto, auto, auto, auto, auto, auto, auto) { return QoxCTypeRasterBuffer_blendPixel(nullptr, 0, 0, 1, 1, 1, 1); }},
        {"buf != NULL", "QoxCTypeRasterFill_fillPolygonsPaint",
         [](auto, auto, auto, auto, auto, auto, auto f) { return QoxCTypeRasterFill_fillPolygonsPaint(nullptr, nullptr, 0, 0, f, nullptr); }},
        {"paint != NULL", "QoxCTypeRasterFill_fillPolygonsPaint",
         [](auto b, auto, auto, auto, auto, auto, auto) { return QoxCTypeRasterFill_fillPolygonsPaint(b, nullptr, 0, 0, nullptr, nullptr); }},
        {"polygons != NULL", "QoxCTypeRasterFill_fillPolygonsPaint",
         [](auto b, auto, auto, auto, auto, auto, auto f) { return QoxCTypeRasterFill_fillPolygonsPaint(b, nullptr, 1, 0, f, nullptr); }},
        {"buf != NULL", "QoxCTypeRasterFill_fillPolygons",
         [](auto, auto, auto, auto, auto, auto, auto) { return QoxCTypeRasterFill_fillPolygons(nullptr, nullptr, 0, 0, 0, 0, 0, 255); }},
        {"d != NULL", "QoxCTypeRasterPath_parse",
         [](auto, auto, auto, auto p, auto, auto, auto) { return QoxCTypeRasterPath_parse(nullptr, 0, 1, p); }},
        {"out_path != NULL", "QoxCTypeRasterPath_parse",
         [](auto, auto, auto, auto, auto, auto, auto) { return QoxCTypeRasterPath_parse("M0 0", 4, 1, nullptr); }},
        {"flatten_tolerance > 0.0f", "QoxCTypeRasterPath_parse",
         [](auto, auto, auto, auto p, auto, auto, auto) { return QoxCTypeRasterPath_parse("M0 0", 4, 0, p); }},
        {"flatten_tolerance > 0.0f", "QoxCTypeRasterPath_parse",
         [](auto, auto, auto, auto p, auto, auto, auto) { return QoxCTypeRasterPath_parse("M0 0", 4, NAN, p); }},
        {"out_curves != NULL", "QoxCTypeRasterArc_ellipticalToBezier",
         [](auto, auto, auto c, auto, auto, auto, auto) { return QoxCTypeRasterArc_ellipticalToBezier(Pt{0, 0}, 1, 1, 0, 0, 0, Pt{1, 1}, nullptr, 1, c); }},
        {"out_curve_count != NULL", "QoxCTypeRasterArc_ellipticalToBezier",
         [](auto, auto o, auto, auto, auto, auto, auto) { return QoxCTypeRasterArc_ellipticalToBezier(Pt{0, 0}, 1, 1, 0, 0, 0, Pt{1, 1}, o, 1, nullptr); }},
        {"out_points != NULL", "QoxCTypeRasterBezier_flattenCubic",
         [](auto, auto, auto c, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenCubic(Pt{}, Pt{}, Pt{}, Pt{1, 1}, 1, nullptr, 1, c); }},
        {"out_count != NULL", "QoxCTypeRasterBezier_flattenCubic",
         [](auto, auto o, auto, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenCubic(Pt{}, Pt{}, Pt{}, Pt{1, 1}, 1, o, 1, nullptr); }},
        {"tolerance > 0.0f", "QoxCTypeRasterBezier_flattenCubic",
         [](auto, auto o, auto c, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenCubic(Pt{}, Pt{}, Pt{}, Pt{1, 1}, -1, o, 1, c); }},
        {"out_points != NULL", "QoxCTypeRasterBezier_flattenQuadratic",
         [](auto, auto, auto c, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenQuadratic(Pt{}, Pt{}, Pt{1, 1}, 1, nullptr, 1, c); }},
        {"out_count != NULL", "QoxCTypeRasterBezier_flattenQuadratic",
         [](auto, auto o, auto, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenQuadratic(Pt{}, Pt{}, Pt{1, 1}, 1, o, 1, nullptr); }},
        {"tolerance > 0.0f", "QoxCTypeRasterBezier_flattenQuadratic",
         [](auto, auto o, auto c, auto, auto, auto, auto) { return QoxCTypeRasterBezier_flattenQuadratic(Pt{}, Pt{}, Pt{1, 1}, 0, o, 1, c); }},
        {"out_polys != NULL", "QoxCTypeRasterStroke_build",
         [](auto, auto, auto c, auto, auto, auto s, auto) { return QoxCTypeRasterStroke_build(s, 1, 1, 0, 0, 4, nullptr, c); }},
        {"out_count != NULL", "QoxCTypeRasterStroke_build",
         [](auto, auto, auto, auto, auto p, auto s, auto) { return QoxCTypeRasterStroke_build(s, 1, 1, 0, 0, 4, p, nullptr); }},
        {"subpaths != NULL || subpath_count == 0", "QoxCTypeRasterStroke_build",
         [](auto, auto, auto c, auto, auto p, auto, auto) { return QoxCTypeRasterStroke_build(nullptr, 1, 1, 0, 0, 4, p, c); }},
        {"buf != NULL", "QoxCTypeRaster_strokePath",
         [](auto, auto, auto, auto, auto, auto, auto) { return QoxCTypeRaster_strokePath(nullptr, nullptr, "M0 0", 1, 0, 0, 4); }},
        {"d != NULL", "QoxCTypeRaster_strokePath",
         [](auto b, auto, auto, auto, auto, auto, auto) { return QoxCTypeRaster_strokePath(b, nullptr, nullptr, 1, 0, 0, 4); }},
    };
    for (const auto &c : cases) {
        // A fresh capture per case, so each call's reports are counted alone and the hook is
        // removed before the next case.
        CheckCapture capture;
        EXPECT_EQ(c.call(canvas.buf, pts, &n, &path, &polys, &sp, paint), QOXC_STATUS_INVALID_ARGUMENT)
            << c.condition;
        // Exactly one report: a failed check must stop the call before any second check can fire.
        ASSERT_EQ(capture.reports.size(), 1u) << c.function << " " << c.condition;
        EXPECT_EQ(capture.reports[0].condition, c.condition);
        EXPECT_EQ(capture.reports[0].component, "QOXCCORE_LIB");
        EXPECT_EQ(capture.reports[0].function, c.function);
    }
    CheckCapture capture;
    // Null-buffer getters report a failed check but still return zero or null, giving five reports
    // in all.
    EXPECT_EQ(QoxCTypeRasterBuffer_getWidth(nullptr), 0u);
    EXPECT_EQ(QoxCTypeRasterBuffer_getHeight(nullptr), 0u);
    EXPECT_EQ(QoxCTypeRasterBuffer_getData(nullptr), nullptr);
    EXPECT_EQ(QoxCTypeRasterBuffer_getDataConst(nullptr), nullptr);
    EXPECT_EQ(QoxCTypeRasterBuffer_detachData(nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(capture.reports.size(), 5u);
    for (const auto &r : capture.reports)
        EXPECT_EQ(r.condition, "buf != NULL");
    // Nothing to fill needs no polygon array and reports nothing.
    EXPECT_EQ(QoxCTypeRasterFill_fillPolygonsPaint(canvas.buf, nullptr, 0, 0, paint, nullptr), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCTypeRasterStroke_build(nullptr, 0, 1, 0, 0, 4, &polys, &n), QOXC_STATUS_OK);
    EXPECT_EQ(capture.reports.size(), 5u);
}

// ---- Out of memory -------------------------------------------------------------

// Fails each allocation in turn: every failure is status 2 with an empty
// output (and an untouched buffer); the loop ends at the first full success.
TEST(RasterMemory, EveryAllocationFailureIsReportedAndCleanedUp)
{
    // The path uses cubic, arc, quadratic and smooth-quadratic curves, a long polyline closed with
    // Z and four lone moves. Each move starts a subpath, so there are 1 + 1 + 4 = 6.
    const char *d = "M 0 0 C 5 20 15 -20 20 0 A 6 4 10 1 1 30 10 Q 20 20 10 30 T 0 10 M 1 1 L 2 2 3 3 4 4 5 5 6 6 7 7 "
                    "8 8 9 9 10 10 11 11 12 12 13 13 14 14 15 15 16 16 17 17 18 18 Z M 5 5 M 6 6 M 7 7 M 8 8";
    int failures = 0;
    for (unsigned long k = 1; k < 10000; ++k) {
        QoxCTypeRasterPath path;
        // The failure point is cleared with 0 right after the call, so only the library call under
        // test meets a failure.
        QoxCMem_failAfter(k);
        QoxCStatus st = parsePath(d, 0.05f, &path);
        QoxCMem_failAfter(0);
        if (st == QOXC_STATUS_OK) {
            EXPECT_EQ(path.count, 6u);
            QoxCTypeRasterPath_free(&path);
            break;
        }
        ++failures;
        EXPECT_EQ(st, QOXC_STATUS_NO_MEMORY) << k;
        // A failed parse must leave the path empty, with no subpaths array for the caller to free.
        EXPECT_EQ(path.count, 0u);
        EXPECT_EQ(path.subpaths, nullptr);
    }
    EXPECT_GT(failures, 5);

    QoxCTypeRasterPath path;
    ASSERT_EQ(parsePath(d, 0.05f, &path), QOXC_STATUS_OK);
    failures = 0;
    for (unsigned long k = 1; k < 10000; ++k) {
        // Both outputs are preset to non-null and non-zero values, so the checks below show that a
        // failed build resets them to null and 0.
        QoxCTypeRasterPolygon *polys = reinterpret_cast<QoxCTypeRasterPolygon *>(&path);
        uint32_t n = 7;
        QoxCMem_failAfter(k);
        // Width 2, cap 1, join 1, miter limit 4, over all six subpaths.
        QoxCStatus st = QoxCTypeRasterStroke_build(path.subpaths, path.count, 2, 1, 1, 4, &polys, &n);
        QoxCMem_failAfter(0);
        if (st == QOXC_STATUS_OK) {
            EXPECT_GT(n, 20u);
            QoxCTypeRasterStroke_free(polys, n);
            break;
        }
        ++failures;
        EXPECT_EQ(st, QOXC_STATUS_NO_MEMORY) << k;
        EXPECT_EQ(polys, nullptr);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_GT(failures, 20);
    QoxCTypeRasterPath_free(&path);

    for (unsigned long k = 1; k < 10000; ++k) {
        // A fresh canvas per attempt, created before failures are enabled, so a partial draw from
        // an earlier failure cannot carry over.
        Canvas canvas(40, 40);
        QoxCMem_failAfter(k);
        QoxCStatus st = QoxCTypeRaster_strokePath(canvas.buf, "translate(4 4)", d, 1, 2, 0, 4);
        QoxCMem_failAfter(0);
        if (st == QOXC_STATUS_OK) {
            EXPECT_GT(canvas.area(), 50.0);
            break;
        }
        EXPECT_EQ(st, QOXC_STATUS_NO_MEMORY) << k;
        // A failed stroke must not have drawn anything into the buffer.
        EXPECT_EQ(canvas.area(), 0.0) << k;
    }
}

} // namespace

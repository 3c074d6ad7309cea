// Transforms, curve flattening, arcs and path text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "raster_helpers.h"

namespace {

// Parses with the length of `text` found by `strlen` and returns the matrix even when parsing
// fails, so callers can check what a failing parse left behind. `ok` is optional. `m` is not set
// here: the parser fills it, and the failing cases below show it holds the product of the items
// read before the fault.
QoxCTypeRasterMatrix parseTransform(const char *text, bool *ok = nullptr)
{
    QoxCTypeRasterMatrix m;
    bool r = QoxCTypeRasterTransform_parse(text, std::strlen(text), &m);
    if (ok)
        *ok = r;
    return m;
}

// Compares `want` in the order a, b, c, d, e, f. The index in the message is `i - 1` because `i`
// has already moved past the component being reported.
void expectMatrix(const QoxCTypeRasterMatrix &m, std::initializer_list<float> want, const char *what)
{
    const float got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    int i = 0;
    for (float w : want)
        EXPECT_NEAR(got[i++], w, 1e-5f) << what << " component " << i - 1;
}

// ---- Transforms ------------------------------------------------------------

TEST(RasterTransform, ItemsParseToTheirMatrices)
{
    // Expected matrices are {a, b, c, d, e, f}. In the whitespace case, `scale` wraps `translate`,
    // so the origin goes to (1, 1) and then to (2, 2), which gives e = f = 2. For `rotate(90)`,
    // cos = 0 and sin = 1, so a = 0, b = 1, c = -1. For `skewX(45)`, c = tan 45° = 1.
    const struct {
        const char *text;
        std::initializer_list<float> want;
    } cases[] = {
        {"", {1, 0, 0, 1, 0, 0}},
        {"scale(2)", {2, 0, 0, 2, 0, 0}},
        {"scale(2 2)", {2, 0, 0, 2, 0, 0}},
        {"scale(2,3)", {2, 0, 0, 3, 0, 0}},
        {"translate(3)", {1, 0, 0, 1, 3, 0}},
        {"translate(3,-4.5)", {1, 0, 0, 1, 3, -4.5f}},
        {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}},
        {"rotate(90)", {0, 1, -1, 0, 0, 0}},
        {"skewX(45)", {1, 0, 1, 1, 0, 0}},
        {"skewY(45)", {1, 1, 0, 1, 0, 0}},
        {"scale(.5e1)", {5, 0, 0, 5, 0, 0}},
        {"scale(-2.5E-1)", {-0.25f, 0, 0, -0.25f, 0, 0}},
        {" \t scale ( 2 ) ,\n translate(1 1) ", {2, 0, 0, 2, 2, 2}},
    };
    // Each case must parse successfully, including the empty text, which gives the identity.
    for (const auto &c : cases) {
        bool ok = false;
        QoxCTypeRasterMatrix m = parseTransform(c.text, &ok);
        EXPECT_TRUE(ok) << c.text;
        expectMatrix(m, c.want, c.text);
    }
}

// A rotation about (5, 5): (5, 0) is (0, -5) from the centre. Turned by a = 0, b = 1, c = -1, d =
// 0, it becomes (5, 0), and adding the centre back gives (10, 5).
TEST(RasterTransform, RotateAboutACentreAndProductOrder)
{
    Pt p = QoxCTypeRasterTransform_apply(parseTransform("rotate(90 5 5)"), Pt{5, 0});
    EXPECT_NEAR(p.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p.y, 5.0f, 1e-5f);
    // Items compose to the right: the last item applies first.
    EXPECT_NEAR(QoxCTypeRasterTransform_apply(parseTransform("translate(10 0) scale(2)"), Pt{1, 0}).x, 12.0f, 1e-5f);
    // With `translate` applied last, (1, 0) is scaled to (2, 0) and then shifted to 12. With
    // `scale` applied last, it goes to (11, 0) and then to 22.
    EXPECT_NEAR(QoxCTypeRasterTransform_apply(parseTransform("scale(2) translate(10 0)"), Pt{1, 0}).x, 22.0f, 1e-5f);
    // `multiply(t, s)` means `t` applied after `s`, so the translation stays 10. In `s x t`, the
    // translation is scaled by `s` to 20.
    QoxCTypeRasterMatrix t = {1, 0, 0, 1, 10, 0}, s = {2, 0, 0, 2, 0, 0};
    expectMatrix(QoxCTypeRasterTransform_multiply(t, s), {2, 0, 0, 2, 10, 0}, "T x S");
    expectMatrix(QoxCTypeRasterTransform_multiply(s, t), {2, 0, 0, 2, 20, 0}, "S x T");
}

// Every case fails. The matrix keeps only the items before the bad one. An unknown name, the wrong
// argument count (two for `rotate`, three for `matrix`, three for `translate`), a missing `)`, a
// capital letter and missing parentheses all stop the parse.
TEST(RasterTransform, MalformedListKeepsTheItemsBeforeIt)
{
    const struct {
        const char *text;
        std::initializer_list<float> want;
    } cases[] = {
        {"scale(2) bogus(1)", {2, 0, 0, 2, 0, 0}},
        {"scale(2) translate(1 2 3)", {2, 0, 0, 2, 0, 0}},
        {"scale()", {1, 0, 0, 1, 0, 0}},
        {"rotate(1 2)", {1, 0, 0, 1, 0, 0}},
        {"matrix(1 2 3)", {1, 0, 0, 1, 0, 0}},
        {"translate(1 2) scale(2", {1, 0, 0, 1, 1, 2}},
        {"translate(1e 2)", {1, 0, 0, 1, 0, 0}}, // an "e" without a digit ends the number
        {"Scale(2)", {1, 0, 0, 1, 0, 0}},
        {"scale 2", {1, 0, 0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        // `ok` starts true, so `EXPECT_FALSE` proves the parser really wrote false rather than
        // leaving the value as it was.
        bool ok = true;
        QoxCTypeRasterMatrix m = parseTransform(c.text, &ok);
        EXPECT_FALSE(ok) << c.text;
        expectMatrix(m, c.want, c.text);
    }
}

TEST(RasterTransform, InversionScaleMeasureAndTextLength)
{
    // This matrix has determinant 2·3 − 1·(−1) = 7, so it is invertible. The product with its
    // inverse must come back to the identity within 1e-5.
    QoxCTypeRasterMatrix m = {2, 1, -1, 3, 4, 5};
    QoxCTypeRasterMatrix inv = QoxCTypeRasterTransform_invert(m);
    expectMatrix(QoxCTypeRasterTransform_multiply(m, inv), {1, 0, 0, 1, 0, 0}, "m x inverse");
    // The determinant here is 1·4 − 2·2 = 0, and inverting this singular matrix yields the
    // identity.
    expectMatrix(QoxCTypeRasterTransform_invert(QoxCTypeRasterMatrix{1, 2, 2, 4, 7, 8}), {1, 0, 0, 1, 0, 0},
                 "singular");
    // The expected 3.5 matches the mean of the lengths of the columns (3, 4) and (0, 2), which are
    // 5 and 2.
    EXPECT_FLOAT_EQ(QoxCTypeRasterTransform_scaleMeasure(QoxCTypeRasterMatrix{3, 4, 0, 2, 9, 9}), 3.5f);
    // Only `length` characters count: the text need not be terminated.
    QoxCTypeRasterMatrix cut;
    // A length of 8 covers exactly "scale(2)", so the second item is never read.
    EXPECT_TRUE(QoxCTypeRasterTransform_parse("scale(2)scale(3)", 8, &cut));
    expectMatrix(cut, {2, 0, 0, 2, 0, 0}, "cut text");
}

// ---- Curves ----------------------------------------------------------------

TEST(RasterBezier, StraightCubicEmitsOnlyItsEnd)
{
    // Collinear controls count as flat. Only the end point is appended, because the start is the
    // caller's current point.
    Pt out[8];
    uint32_t n = 0;
    ASSERT_EQ(QoxCTypeRasterBezier_flattenCubic(Pt{0, 0}, Pt{1, 0}, Pt{2, 0}, Pt{3, 0}, 0.01f, out, 8, &n),
              QOXC_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].x, 3.0f);
    EXPECT_EQ(out[0].y, 0.0f);
}

// The quarter circle of radius 100 as a cubic: every chord of the polyline
// must stay within the tolerance (plus the cubic's own 0.03 deviation).
TEST(RasterBezier, CubicChordsStayWithinTolerance)
{
    // 55.22847 is 100 × 0.5522847, the usual control length for a quarter circle drawn as a cubic.
    const float k = 55.22847f;
    for (float tol : {2.0f, 0.25f, 0.01f}) {
        Pt out[512];
        // Seeding `out[0]` with the start and `n` with 1 makes the flattener append after it, so
        // every chord, including the first, can be checked.
        out[0] = Pt{100, 0};
        uint32_t n = 1;
        ASSERT_EQ(QoxCTypeRasterBezier_flattenCubic(out[0], Pt{100, k}, Pt{k, 100}, Pt{0, 100}, tol, out, 512, &n),
                  QOXC_STATUS_OK);
        EXPECT_GT(n, 2u) << tol;
        EXPECT_EQ(out[n - 1].x, 0.0f);
        EXPECT_EQ(out[n - 1].y, 100.0f);
        // A chord's midpoint lies farthest inside the circle, so 100 minus its distance from the
        // centre is the chord's sag.
        for (uint32_t i = 0; i + 1 < n; ++i) {
            float mx = (out[i].x + out[i + 1].x) / 2, my = (out[i].y + out[i + 1].y) / 2;
            EXPECT_LE(100.0f - std::hypot(mx, my), tol + 0.05f) << "tolerance " << tol << " chord " << i;
        }
    }
}

TEST(RasterBezier, LoopWithMeetingEndsIsNotFlattenedAway)
{
    Pt out[256];
    uint32_t n = 0;
    // The start and end coincide, so the span between the ends is a single point. The curve must
    // still be split into more than four points that reach the loop's tip.
    ASSERT_EQ(QoxCTypeRasterBezier_flattenCubic(Pt{0, 0}, Pt{10, -10}, Pt{10, 10}, Pt{0, 0}, 0.1f, out, 256, &n),
              QOXC_STATUS_OK);
    float far = 0;
    for (uint32_t i = 0; i < n; ++i)
        far = std::fmax(far, out[i].x);
    EXPECT_GT(n, 4u);
    EXPECT_NEAR(far, 7.5f, 0.1f); // the loop's tip: x(1/2) = 3/4 × 10
}

TEST(RasterBezier, QuadraticAndCapacity)
{
    Pt out[64];
    uint32_t n = 0;
    // The apex is at t = 1/2: ¼·0 + ½·10 + ¼·0 = 5.
    ASSERT_EQ(QoxCTypeRasterBezier_flattenQuadratic(Pt{0, 0}, Pt{5, 10}, Pt{10, 0}, 0.01f, out, 64, &n),
              QOXC_STATUS_OK);
    float top = 0;
    for (uint32_t i = 0; i < n; ++i)
        top = std::fmax(top, out[i].y);
    EXPECT_NEAR(top, 5.0f, 0.02f); // the quadratic's apex is half the control's height
    // Appends after what is already there; a full array keeps what fitted.
    uint32_t m = 3;
    // Three points are already there and the capacity is 5, so only two fit. `m` ends at 5 and the
    // status reports the shortage. The same curve at the same tolerance starts with the same
    // point, so `out[3]` equals `out[0]`.
    EXPECT_EQ(QoxCTypeRasterBezier_flattenQuadratic(Pt{0, 0}, Pt{5, 10}, Pt{10, 0}, 0.01f, out, 5, &m),
              QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(m, 5u);
    EXPECT_EQ(out[3].x, out[0].x);
}

// ---- Arcs ------------------------------------------------------------------

Pt cubicAt(Pt p0, const Pt *c, float t)
{
    // `c` holds the two controls and then the end, the same three-point layout that the arc
    // conversion writes for each curve.
    float u = 1 - t;
    return Pt{u * u * u * p0.x + 3 * u * u * t * c[0].x + 3 * u * t * t * c[1].x + t * t * t * c[2].x,
              u * u * u * p0.y + 3 * u * u * t * c[0].y + 3 * u * t * t * c[1].y + t * t * t * c[2].y};
}

TEST(RasterArc, PiecesFollowTheCircle)
{
    // The radii are equal, so the rotation of 0.3π leaves each circle unchanged. The expected
    // curve counts fit pieces of at most a quarter turn: 90° → 1, 270° → 3, 180° → 2, 60° → 1,
    // 300° → 4.
    const float pi = 3.14159265f;
    const struct {
        Pt start, end;
        float r;
        int large, sweep;
        Pt centre;
        uint32_t curves;
    } cases[] = {
        {{10, 0}, {0, 10}, 10, 0, 1, {0, 0}, 1},       // quarter turn
        {{10, 0}, {0, 10}, 10, 1, 1, {10, 10}, 3},     // the other three quarters
        {{0, 0}, {10, 0}, 1, 0, 1, {5, 0}, 2},         // radius too small: scaled up to 5
        {{0, 0}, {10, 0}, 10, 0, 0, {5, -8.660254f}, 1}, // 60 degrees
        {{0, 0}, {10, 0}, 10, 1, 1, {5, -8.660254f}, 4}, // 300 degrees
    };
    for (const auto &c : cases) {
        Pt out[8 * 3];
        uint32_t n = 0;
        // The capacity 8 counts curves, not points, and `n` returns the number of curves. Each
        // curve takes three slots in `out`.
        ASSERT_EQ(QoxCTypeRasterArc_ellipticalToBezier(c.start, c.r, c.r, 0.3f * pi, c.large, c.sweep, c.end, out, 8,
                                                       &n),
                  QOXC_STATUS_OK);
        EXPECT_EQ(n, c.curves);
        // The radius is measured from the start, so the case with a radius that was too small is
        // checked against the scaled radius of 5.
        float radius = std::hypot(c.start.x - c.centre.x, c.start.y - c.centre.y);
        Pt from = c.start;
        for (uint32_t i = 0; i < n; ++i) {
            for (float t : {0.25f, 0.5f, 0.75f}) { // the tangent-length rule is within 0.2% on a quarter turn
                Pt p = cubicAt(from, out + i * 3, t);
                EXPECT_NEAR(std::hypot(p.x - c.centre.x, p.y - c.centre.y), radius, radius * 0.0025f);
            }
            // Each piece begins where the previous one ended, and the last end must equal the
            // requested end exactly.
            from = out[i * 3 + 2];
        }
        EXPECT_EQ(from.x, c.end.x);
        EXPECT_EQ(from.y, c.end.y);
    }
}

TEST(RasterArc, DegenerateArcs)
{
    Pt out[8 * 3];
    uint32_t n = 0;
    // Equal ends: nothing.
    EXPECT_EQ(QoxCTypeRasterArc_ellipticalToBezier(Pt{3, 3}, 5, 5, 0, 0, 1, Pt{3, 3}, out, 8, &n), QOXC_STATUS_OK);
    EXPECT_EQ(n, 0u);
    // A radius of zero: one straight cubic with controls at the thirds.
    ASSERT_EQ(QoxCTypeRasterArc_ellipticalToBezier(Pt{0, 0}, 0, 5, 0, 0, 1, Pt{9, 3}, out, 8, &n), QOXC_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_FLOAT_EQ(out[0].x, 3);
    EXPECT_FLOAT_EQ(out[0].y, 1);
    EXPECT_FLOAT_EQ(out[1].x, 6);
    EXPECT_FLOAT_EQ(out[1].y, 2);
    EXPECT_EQ(out[2].x, 9);
    // A half circle needs two pieces; one slot left is not enough.
    n = 7;
    // Seven curves are already counted and there is room for 8. Unlike the Bezier flattener, this
    // call writes nothing on failure and leaves `n` at 7.
    EXPECT_EQ(QoxCTypeRasterArc_ellipticalToBezier(Pt{0, 0}, 5, 5, 0, 0, 1, Pt{10, 0}, out, 8, &n),
              QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 7u);
}

// ---- Path text -------------------------------------------------------------

void expectPoints(const QoxCTypeRasterPath &path, uint32_t i, std::initializer_list<Pt> want, const char *what)
{
    // An `ASSERT` inside a helper returns only from the helper, not from the test that called it.
    ASSERT_LT(i, path.count) << what;
    std::vector<Pt> got = subpathPoints(path, i);
    ASSERT_EQ(got.size(), want.size()) << what << " subpath " << i;
    size_t k = 0;
    for (Pt w : want) {
        EXPECT_NEAR(got[k].x, w.x, 1e-5f) << what << " subpath " << i << " point " << k;
        EXPECT_NEAR(got[k].y, w.y, 1e-5f) << what << " subpath " << i << " point " << k;
        ++k;
    }
}

TEST(RasterPath, LinesRelativeCommandsAndRepeats)
{
    QoxCTypeRasterPath p;
    // After `L`, each further pair is another line. Commas and spaces both separate numbers.
    ASSERT_EQ(parsePath("M1 2L3 4 5,6", 0.1f, &p), QOXC_STATUS_OK);
    ASSERT_EQ(p.count, 1u);
    EXPECT_EQ(p.subpaths[0].closed, 0);
    expectPoints(p, 0, {{1, 2}, {3, 4}, {5, 6}}, "absolute");
    // Freeing resets the count and the pointer, so `p` can be parsed into again.
    QoxCTypeRasterPath_free(&p);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.subpaths, nullptr);

    // m repeats as l; z returns to the start; m after z is relative to it.
    ASSERT_EQ(parsePath("m 1 1 2 0 0 2 z m 1 0 l 1 1", 0.1f, &p), QOXC_STATUS_OK);
    ASSERT_EQ(p.count, 2u);
    EXPECT_EQ(p.subpaths[0].closed, 1);
    expectPoints(p, 0, {{1, 1}, {3, 1}, {3, 3}}, "relative");
    expectPoints(p, 1, {{2, 1}, {3, 2}}, "relative");
    QoxCTypeRasterPath_free(&p);

    // `H`/`V` change one coordinate and `h`/`v` move it, tracing (1,1) → (5,1) → (5,4) → (4,4) →
    // (4,3).
    ASSERT_EQ(parsePath("M 1 1 H 5 V 4 h -1 v -1", 0.1f, &p), QOXC_STATUS_OK);
    expectPoints(p, 0, {{1, 1}, {5, 1}, {5, 4}, {4, 4}, {4, 3}}, "H and V");
    QoxCTypeRasterPath_free(&p);

    // Drawing after Z starts at the closed subpath's start; Z on nothing is nothing.
    ASSERT_EQ(parsePath("Z M0 0 L 10 0 L 10 10 Z L 5 5 M 7 7 Z Z", 0.1f, &p), QOXC_STATUS_OK);
    ASSERT_EQ(p.count, 3u);
    expectPoints(p, 1, {{0, 0}, {5, 5}}, "after Z");
    expectPoints(p, 2, {{7, 7}}, "lone point");
    EXPECT_EQ(p.subpaths[1].closed, 0);
    EXPECT_EQ(p.subpaths[2].closed, 1);
    QoxCTypeRasterPath_free(&p);
}

// Shorthand curves reflect the previous control point of the same family and
// otherwise start at the current point: each pair must give the same points.
TEST(RasterPath, ShorthandCurvesMatchTheirLongForms)
{
    // `S` reflects (10, 10) about (10, 0) to (10, −10). `T` reflects (5, 10) to (15, −10). After
    // `L` or `C`, a shorthand of the other family takes the current point (10, 0) as its control.
    // Requiring more than four points ensures the curves were really flattened.
    const struct {
        const char *shorthand, *longhand;
    } cases[] = {
        {"M0 0 C 0 10 10 10 10 0 S 20 -10 20 0", "M0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0"},
        {"M0 0 c 0 10 10 10 10 0 s 10 -10 10 0", "M0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0"},
        {"M0 0 L 10 0 S 20 10 20 0", "M0 0 L 10 0 C 10 0 20 10 20 0"},
        {"M0 0 Q 5 10 10 0 T 20 0", "M0 0 Q 5 10 10 0 Q 15 -10 20 0"},
        {"M0 0 q 5 10 10 0 t 10 0", "M0 0 Q 5 10 10 0 Q 15 -10 20 0"},
        {"M0 0 C 0 10 10 10 10 0 T 20 0", "M0 0 C 0 10 10 10 10 0 Q 10 0 20 0"},
    };
    for (const auto &c : cases) {
        QoxCTypeRasterPath a, b;
        ASSERT_EQ(parsePath(c.shorthand, 0.05f, &a), QOXC_STATUS_OK) << c.shorthand;
        ASSERT_EQ(parsePath(c.longhand, 0.05f, &b), QOXC_STATUS_OK) << c.longhand;
        ASSERT_EQ(a.count, 1u);
        ASSERT_EQ(b.count, 1u);
        std::vector<Pt> pa = subpathPoints(a, 0), pb = subpathPoints(b, 0);
        ASSERT_EQ(pa.size(), pb.size()) << c.shorthand;
        EXPECT_GT(pa.size(), 4u);
        for (size_t i = 0; i < pa.size(); ++i) {
            EXPECT_NEAR(pa[i].x, pb[i].x, 1e-4f) << c.shorthand << " point " << i;
            EXPECT_NEAR(pa[i].y, pb[i].y, 1e-4f) << c.shorthand << " point " << i;
        }
        QoxCTypeRasterPath_free(&a);
        QoxCTypeRasterPath_free(&b);
    }
}

TEST(RasterPath, ArcsWithCompactFlagsAndDegenerateArcs)
{
    // "1010 0": large-arc 1, sweep 0, then x = 10, y = 0.
    const struct {
        const char *d;
        float sign;
    } halves[] = {{"M0 0a5 5 0 1010 0", 1.0f}, {"M0 0A5 5 0 1 1 10 0", -1.0f}}; // sweep 0 bulges down, 1 up
    for (const auto &h : halves) {
        const char *d = h.d;
        const float sign = h.sign;
        QoxCTypeRasterPath p;
        ASSERT_EQ(parsePath(d, 0.01f, &p), QOXC_STATUS_OK) << d;
        std::vector<Pt> pts = subpathPoints(p, 0);
        EXPECT_GT(pts.size(), 8u);
        for (Pt q : pts) {
            EXPECT_NEAR(std::hypot(q.x - 5, q.y), 5.0f, 0.02f) << d;
            EXPECT_GE(q.y * sign, -1e-4f) << d;
        }
        EXPECT_EQ(pts.back().x, 10.0f);
        QoxCTypeRasterPath_free(&p);
    }
    QoxCTypeRasterPath p;
    // A zero radius gives a straight cubic, which flattens to its end only, so the subpath is the
    // move point plus (10, 0).
    ASSERT_EQ(parsePath("M0,0 A 0 5 0 0 1 10 0", 0.01f, &p), QOXC_STATUS_OK);
    std::vector<Pt> line = subpathPoints(p, 0);
    ASSERT_EQ(line.size(), 2u); // the straight cubic flattens to its end point
    EXPECT_EQ(line[1].x, 10.0f);
    EXPECT_EQ(line[1].y, 0.0f);
    QoxCTypeRasterPath_free(&p);
    // An arc back to its own start adds nothing, so the subpath holds only the move point.
    ASSERT_EQ(parsePath("M 3 3 A 5 5 0 0 1 3 3", 0.01f, &p), QOXC_STATUS_OK);
    expectPoints(p, 0, {{3, 3}}, "arc to its own start");
    QoxCTypeRasterPath_free(&p);
}

TEST(RasterPath, SyntaxErrorsLeaveAnEmptyOutput)
{
    const char *cases[] = {
        "M 0 0 X 1",              // a letter that is no command
        "M 0",                    // missing number
        "M 0 0 L 1",              // missing number
        "M 1 1 L 2 2 3",          // incomplete repeat
        "5 5",                    // numbers before any command
        "M 0 0 Z 5 5",            // numbers after Z
        "M 0 0 L . 1",            // a point without digits
        "M0 0 A 5 5 0 2 1 10 0",  // bad flag
        "M0 0 A 5 5 0 1",         // missing flag
        "M 0 0 L 1 1 C 1 2 3 4 5", // missing number after curves were made
    };
    for (const char *d : cases) {
        // `p` starts with a non-null pointer (its own address) and a count of 99. Seeing zero and
        // null afterwards proves the parser wrote them, including after curves had been built.
        QoxCTypeRasterPath p = {reinterpret_cast<QoxCTypeRasterSubpath *>(&p), 99};
        EXPECT_EQ(parsePath(d, 0.1f, &p), QOXC_STATUS_INVALID_DATA) << d;
        EXPECT_EQ(p.count, 0u) << d;
        EXPECT_EQ(p.subpaths, nullptr) << d;
    }
}

// Exponents too long to be exact go to the full conversion; reading their
// digits must not overflow on the way.
TEST(RasterPath, LongExponentsReadAsTheirValues)
{
    const struct {
        const char *d;
        float x;
    } cases[] = {
        {"M 0 0 L 1e99999999999 2", INFINITY},
        {"M 0 0 L 1e-99999999999 2", 0.0f},
        {"M 0 0 L 2.5e+000000000000000000001 2", 25.0f},
    };
    for (const auto &c : cases) {
        QoxCTypeRasterPath p;
        ASSERT_EQ(parsePath(c.d, 0.1f, &p), QOXC_STATUS_OK) << c.d;
        ASSERT_EQ(p.count, 1u) << c.d;
        ASSERT_EQ(p.subpaths[0].count, 2u) << c.d;
        EXPECT_EQ(p.subpaths[0].points[1].x, c.x) << c.d;
        EXPECT_EQ(p.subpaths[0].points[1].y, 2.0f) << c.d;
        QoxCTypeRasterPath_free(&p);
    }
}

TEST(RasterPath, CurveOverflowingTheScratchArrayFails)
{
    // A huge curve at a tiny tolerance needs more than the 256 scratch points.
    QoxCTypeRasterPath p = {nullptr, 0};
    // On failure, the output is left empty, with nothing kept from the move or the line.
    EXPECT_EQ(parsePath("M0 0 L 1 1 C 0 100000 100000 100000 100000 0", 0.001f, &p), QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.subpaths, nullptr);
    ASSERT_EQ(parsePath("M0 0 L 1 1 C 0 100000 100000 100000 100000 0", 100.0f, &p), QOXC_STATUS_OK);
    // The subpath holds (0, 0), (1, 1) and the curve's points. A total below 258 means the curve
    // used fewer than the 256 scratch points.
    EXPECT_LT(p.subpaths[0].count, 258u);
    QoxCTypeRasterPath_free(&p);
}

TEST(RasterPath, CapAndJoinNames)
{
    // Names are case-sensitive and each list has its own names. "square" is only a cap, so the
    // join falls back to miter. "bevel" and "miter" are only joins, so the cap falls back to butt.
    // Null gives both defaults.
    const struct {
        const char *name;
        int cap, join;
    } cases[] = {
        {"round", QOXC_TYPERASTER_CAP_ROUND, QOXC_TYPERASTER_JOIN_ROUND},
        {"square", QOXC_TYPERASTER_CAP_SQUARE, QOXC_TYPERASTER_JOIN_MITER},
        {"bevel", QOXC_TYPERASTER_CAP_BUTT, QOXC_TYPERASTER_JOIN_BEVEL},
        {"miter", QOXC_TYPERASTER_CAP_BUTT, QOXC_TYPERASTER_JOIN_MITER},
        {"Round", QOXC_TYPERASTER_CAP_BUTT, QOXC_TYPERASTER_JOIN_MITER},
        {nullptr, QOXC_TYPERASTER_CAP_BUTT, QOXC_TYPERASTER_JOIN_MITER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QoxCTypeRaster_capFromName(c.name), c.cap) << (c.name ? c.name : "(null)");
        EXPECT_EQ(QoxCTypeRaster_joinFromName(c.name), c.join) << (c.name ? c.name : "(null)");
    }
}

TEST(RasterPath, ManySubpathsAndPointsGrowTheArrays)
{
    std::string d;
    // This builds 40 subpaths, each a move followed by 16 line points, forcing both the subpath
    // array and the point arrays to grow.
    for (int i = 0; i < 40; ++i)
        d += "M " + std::to_string(i) + " 0 L 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 11 11 12 12 13 13 14 14 15 15 16 16 ";
    QoxCTypeRasterPath p;
    ASSERT_EQ(parsePath(d.c_str(), 0.1f, &p), QOXC_STATUS_OK);
    ASSERT_EQ(p.count, 40u);
    // Seventeen points: the move to (39, 0) and then the lines up to (16, 16).
    EXPECT_EQ(p.subpaths[39].count, 17u);
    EXPECT_EQ(p.subpaths[39].points[0].x, 39.0f);
    EXPECT_EQ(p.subpaths[39].points[16].x, 16.0f);
    QoxCTypeRasterPath_free(&p);
}

} // namespace

/* Wisp styles and styling: seeded variation, glyph resolution, the family
 * rewrite and the serif pass. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wisp/qoxc_wisp.h"

namespace {

// Sizes the buffer at 14 bytes per skeleton character plus 2048 and turns any status other than OK
// into the string "<refused>", so tests can compare text directly; the status itself is copied out
// only when out_status is given.
std::string rewrite(const char *skeleton, double second = 1.0, int flag = 0, QoxCStatus *out_status = nullptr)
{
    std::vector<char> out(14 * std::strlen(skeleton) + 2048);
    QoxCStatus st = QoxCWisp_rewrite(skeleton, second, flag, out.data(), out.size());
    if (out_status)
        *out_status = st;
    return st == QOXC_STATUS_OK ? std::string(out.data()) : std::string("<refused>");
}

// Splits on single spaces and expects the text to end with a space, as rewrite output does; the
// last token's trailing space is then found, p lands exactly on text.size() and the loop stops. An
// empty string gives an empty list.
std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t q = text.find(' ', p);
        out.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

// QoxCWisp_findGlyph returns a 1-based position with 0 for a missing code point, so 0 maps to
// nullptr and any other position is shifted down by one.
const QoxCWispGlyph *glyph(uint32_t cp)
{
    uint32_t pos = QoxCWisp_findGlyph(cp);
    return pos ? &QoxCWisp_glyphs[pos - 1] : nullptr;
}

} // namespace

/* ---- Styles ---------------------------------------------------------------- */

TEST(WispStyle, TabledFamiliesAndNames)
{
    // One row per family: expected name, width factor, second factor, flag, cap and join. Families
    // 6 and 999 lie past the table and expect family 0's values.
    struct Case {
        uint32_t family;
        const char *name;
        double width, second;
        int flag;
        const char *cap, *join;
    } cases[] = {{0, "wisp Sans", 1.0, 1.0, 0, "round", "round"},      {1, "wisp Compact", 0.8, 1.0, 0, "square", "round"},
                 {2, "wisp Orbit", 1.0, 1.58, 0, "round", "round"},    {3, "wisp Arcade", 0.9, 1.3, 1, "square", "miter"},
                 {4, "wisp Fusion", 1.1, 1.74, 0, "square", "round"},  {5, "wisp Serif", 0.9, 1.0, 0, "square", "miter"},
                 {6, "wisp Sans", 1.0, 1.0, 0, "round", "round"},      {999, "wisp Sans", 1.0, 1.0, 0, "round", "round"}};
    for (const Case &c : cases) {
        // Both out-parameters start at -1, so the checks below prove that the call wrote 1.0 and
        // 0.0 into them for the unvaried style.
        double extra = -1, tracking = -1;
        QoxCTypeRasterStyle s = QoxCTypeRasterStyle_get(c.family, 0, &extra, &tracking);
        EXPECT_STREQ(s.name, c.name);
        EXPECT_STREQ(QoxCWisp_familyName(c.family), c.name);
        EXPECT_DOUBLE_EQ(s.width, c.width) << c.family;
        EXPECT_DOUBLE_EQ(s.second, c.second) << c.family;
        EXPECT_EQ(s.flag, c.flag);
        EXPECT_STREQ(s.cap, c.cap);
        EXPECT_STREQ(s.join, c.join);
        EXPECT_EQ(extra, 1.0);
        EXPECT_EQ(tracking, 0.0);
        EXPECT_EQ(s.x_height, 1.0);
        EXPECT_EQ(s.variant, 0u);
    }
    // Null out-parameters are accepted here; the serif family at variant 0 carries a factor of
    // 2.5, a serif length of 95 and a depth of 10, which the serif tests below use.
    QoxCTypeRasterStyle serif = QoxCTypeRasterStyle_get(5, 0, nullptr, nullptr);
    EXPECT_EQ(serif.factor, 2.5);
    EXPECT_EQ(serif.serif_length, 95.0);
    EXPECT_EQ(serif.serif_depth, 10.0);

    // Weight index maps to pen width and name; index 4 is past the four listed weights and expects
    // Regular with a pen of 88.
    struct W {
        uint32_t index, pen;
        const char *name;
    } weights[] = {{0, 88, "Regular"}, {1, 124, "SemiBold"}, {2, 150, "Bold"}, {3, 60, "Light"}, {4, 88, "Regular"}};
    for (const W &w : weights) {
        EXPECT_EQ(QoxCWisp_weightPen(w.index), w.pen);
        EXPECT_STREQ(QoxCWisp_weightName(w.index), w.name);
    }
}

TEST(WispStyle, SeededVariationMatchesHandComputedValues)
{
    /* R = v × 0x9E3779B9; H(R + K) / 2^32 with the two-multiply mixer,
     * worked out independently for these keys and variants. */
    EXPECT_NEAR(QoxCTypeRasterStyle_uniform(1, 0), 0.007765133399516344, 1e-15);

    // Columns are the expected varied values, with l as the x-height stretch. Within each variant,
    // tracking and extra come out the same for families 0 and 5; family 0 keeps serif length 0 and
    // second 1.0 and drops the variant to 0, while family 5 varies both and keeps the variant.
    struct Case {
        uint32_t family, variant;
        double width, tracking, extra, depth, l, factor, serif_length, second;
        uint32_t kept_variant;
    } cases[] = {
        {0, 1, 1.014453751, -16.206288831, 1.114274823, 4.653016152, 1.0, 1.037925383, 0.0, 1.0, 0},
        {0, 12345, 1.014121552, -21.056971697, 0.866707209, 3.054412245, 1.0, 1.336900153, 0.0, 1.0, 0},
        {5, 1, 0.913008376, -16.206288831, 1.114274823, 1.979524228, 0.924057496, 1.726417942, 123.800561287,
         1.071154431, 1},
        {5, 12345, 0.912709397, -21.056971697, 0.866707209, -0.418381633, 1.049692771, 2.723000511, 98.216332898,
         1.018049366, 12345},
    };
    for (const Case &c : cases) {
        // Tracking and extra are checked twice, in the returned style and in the out-parameters,
        // and must agree to 1e-8.
        double extra = 0, tracking = 0;
        QoxCTypeRasterStyle s = QoxCTypeRasterStyle_get(c.family, c.variant, &extra, &tracking);
        EXPECT_NEAR(s.width, c.width, 1e-8) << c.family << "/" << c.variant;
        EXPECT_NEAR(s.tracking, c.tracking, 1e-8);
        EXPECT_NEAR(tracking, c.tracking, 1e-8);
        EXPECT_NEAR(s.extra, c.extra, 1e-8);
        EXPECT_NEAR(extra, c.extra, 1e-8);
        EXPECT_NEAR(s.serif_depth, c.depth, 1e-8);
        EXPECT_NEAR(s.x_height, c.l, 1e-8);
        EXPECT_NEAR(s.factor, c.factor, 1e-8);
        EXPECT_NEAR(s.serif_length, c.serif_length, 1e-8);
        EXPECT_NEAR(s.second, c.second, 1e-8);
        EXPECT_EQ(s.variant, c.kept_variant);
    }
    /* The same seed gives the same type. */
    QoxCTypeRasterStyle a = QoxCTypeRasterStyle_get(3, 77, nullptr, nullptr);
    QoxCTypeRasterStyle b = QoxCTypeRasterStyle_get(3, 77, nullptr, nullptr);
    // Exact equality, not a tolerance: two calls with family 3 and seed 77 must give bit-identical
    // width and tracking.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.tracking, b.tracking);
}

/* ---- Resolution ---------------------------------------------------------------- */

TEST(WispResolve, MonospaceFitsAndNarrowsWithWeight)
{
    const QoxCWispGlyph *m = glyph('m');
    ASSERT_NE(m, nullptr);
    // 'm' must be wider than the 600-unit cell so that the squeeze path is exercised rather than
    // the centring path.
    ASSERT_GT(m->advance, 600);
    QoxCTypeRasterFontRequest req = {};
    req.mono = 1;
    QoxCWispResolved r = QoxCWisp_resolve(m, &req);
    EXPECT_EQ(r.advance, 600.0);
    // The ink between 50-unit side bearings is scaled into 500 units. With the advance of 936 that
    // the serif case below assumes, mm = 836, x_scale is about 0.598 and x_offset is about 50 -
    // 29.9 = 20.1.
    double mm = m->advance - 100.0;
    EXPECT_NEAR(r.x_scale, 500.0 / mm, 1e-12);
    EXPECT_NEAR(r.x_offset, 50.0 - 50.0 * 500.0 / mm, 1e-12);
    EXPECT_EQ(r.skeleton, m->skeleton);

    // SemiBold's pen is 124 against Regular's 88, 36 units more, so the ink shrinks by f = 0.928
    // about x = 300, the cell centre. Continuing the example, the offset becomes 0.072 × 300 +
    // 20.1 × 0.928, about 40.3.
    req.weight = 1; /* SemiBold: 36 units heavier, f = 464 / 500 */
    QoxCWispResolved b = QoxCWisp_resolve(m, &req);
    double f = 464.0 / 500.0;
    EXPECT_NEAR(b.x_scale, 500.0 / mm * f, 1e-12);
    EXPECT_NEAR(b.x_offset, (1 - f) * 300 + (50.0 - 50.0 * 500.0 / mm) * f, 1e-12);
    EXPECT_EQ(b.advance, 600.0);

    /* A monospace alternate is used as drawn. */
    req.weight = 0;
    // Monospace 'I' resolves to its own serifed skeleton, so it gets no squeeze: scale 1 and
    // offset 0.
    QoxCWispResolved i = QoxCWisp_resolve(glyph('I'), &req);
    EXPECT_STREQ(i.skeleton, "M150 656 L450 656 M300 656 L300 44 M150 44 L450 44");
    EXPECT_EQ(i.x_scale, 1.0);
    EXPECT_EQ(i.x_offset, 0.0);

    /* A narrow glyph is centred in the 600-unit cell. */
    const QoxCWispGlyph *dot = glyph('.');
    ASSERT_NE(dot, nullptr);
    // A narrow glyph keeps scale 1 and is shifted so that its inked width (advance less 100) sits
    // centred in 600 units. The guard skips that check when the advance leaves no ink width.
    QoxCWispResolved d = QoxCWisp_resolve(dot, &req);
    if (dot->advance > 100) {
        EXPECT_EQ(d.x_scale, 1.0);
        EXPECT_NEAR(d.x_offset, (600.0 - (dot->advance - 100)) / 2 - 50, 1e-12);
    }
    EXPECT_EQ(d.advance, 600.0);
}

TEST(WispResolve, ItalicSymbolsSmallCapitalsSerifAndWidth)
{
    QoxCTypeRasterFontRequest req = {};
    req.italic = 1;
    // Italic 'i' resolves to a separate skeleton; adding mono afterwards must give a different
    // one, because monospace takes precedence over italic.
    QoxCWispResolved i = QoxCWisp_resolve(glyph('i'), &req);
    EXPECT_STREQ(i.skeleton, "M95 476 L95 125 A85 81 0 0 1 180 44 M95 640 L95 641");
    req.mono = 1; /* monospace wins over italic */
    EXPECT_STRNE(QoxCWisp_resolve(glyph('i'), &req).skeleton, i.skeleton);

    const QoxCWispGlyph *check = glyph(0xF00C);
    // Only checked when the table holds 0xF00C. A symbol drops a serif request back to family 0
    // and variant 0 and is scaled by 1.3 both ways, moved down by 105, with the advance rounded
    // from advance × 1.3.
    if (check) {
        QoxCTypeRasterFontRequest serif = {};
        serif.family = 5;
        serif.variant = 9;
        QoxCWispResolved s = QoxCWisp_resolve(check, &serif);
        EXPECT_EQ(s.symbol, 1);
        EXPECT_EQ(s.family, 0u);
        EXPECT_EQ(s.variant, 0u);
        EXPECT_DOUBLE_EQ(s.x_scale, 1.3);
        EXPECT_DOUBLE_EQ(s.y_scale, 1.3);
        EXPECT_DOUBLE_EQ(s.y_offset, -105.0);
        EXPECT_EQ(s.advance, std::floor(check->advance * 1.3 + 0.5));
    }

    QoxCTypeRasterFontRequest fusion = {};
    fusion.family = 4;
    const QoxCWispGlyph *b = glyph('b'), *B = glyph('B');
    ASSERT_TRUE(b && B);
    // Fusion draws lower-case 'b' as capital B's skeleton at 0.84 × the family width 1.1 across
    // and 0.76 high. The 10.56 lift equals 44 × (1 − 0.76), so the baseline at y = 44 maps to 44 ×
    // 0.76 + 10.56 = 44.
    QoxCWispResolved sc = QoxCWisp_resolve(b, &fusion);
    EXPECT_EQ(sc.skeleton, B->skeleton);
    EXPECT_NEAR(sc.x_scale, 0.84 * 1.1, 1e-12);
    EXPECT_EQ(sc.y_scale, 0.76);
    EXPECT_EQ(sc.y_offset, 10.56);
    EXPECT_EQ(sc.advance, std::floor(B->advance * 0.84 * 1.1 + 0.5));
    // Fusion also swaps in squared skeletons for 'e' and 'H', compared here as exact text.
    EXPECT_STREQ(QoxCWisp_resolve(glyph('e'), &fusion).skeleton,
                 "M516 656 L100 656 M100 350 L456 350 M100 44 L516 44");
    EXPECT_STREQ(QoxCWisp_resolve(glyph('H'), &fusion).skeleton,
                 "M100 44 L100 656 M590 44 L590 656 M250 350 L590 350");

    QoxCTypeRasterFontRequest serif = {};
    serif.family = 5;
    // Serif family width 0.9: 'm' at 936 gives floor(842.4 + 0.5) = 842, and 'l' at 333 gives
    // floor(299.7 + 0.5) = 300, with 'l' drawn as a single stem.
    QoxCWispResolved m = QoxCWisp_resolve(glyph('m'), &serif);
    EXPECT_EQ(m.advance, std::floor(936 * 0.9 + 0.5));
    EXPECT_STREQ(QoxCWisp_resolve(glyph('l'), &serif).skeleton, "M172 700 L172 44");
    EXPECT_EQ(QoxCWisp_resolve(glyph('l'), &serif).advance, std::floor(333 * 0.9 + 0.5));

    QoxCTypeRasterFontRequest compact = {};
    compact.family = 1;
    const QoxCWispGlyph *A = glyph('A');
    ASSERT_NE(A, nullptr);
    // Compact only scales across by 0.8, with the advance rounded to the nearest unit.
    QoxCWispResolved c = QoxCWisp_resolve(A, &compact);
    EXPECT_DOUBLE_EQ(c.x_scale, 0.8);
    EXPECT_EQ(c.advance, std::floor(A->advance * 0.8 + 0.5));

    /* A varied family tracks: the advance grows by t (rounded) and the
     * glyph moves right by t / 2. */
    compact.variant = 12345;
    // The varied style is fetched separately so that the expected advance can be built as two
    // roundings: first advance × width, then that plus tracking.
    QoxCTypeRasterStyle st = QoxCTypeRasterStyle_get(1, 12345, nullptr, nullptr);
    QoxCWispResolved v = QoxCWisp_resolve(A, &compact);
    double adv = std::floor(A->advance * st.width + 0.5);
    EXPECT_EQ(v.advance, std::floor(adv + st.tracking + 0.5));
    EXPECT_NEAR(v.x_offset, st.tracking / 2, 1e-12);
    /* ... but a space stays a space, and nothing goes below one unit. */
    EXPECT_GT(QoxCWisp_resolve(glyph(' '), &compact).advance, 0.0);
}

/* ---- Family rewrite --------------------------------------------------------------- */

TEST(WispRewrite, CollinearLinesMergeAndNumbersHaveTwoDecimals)
{
    // Three collinear points merge into one line, and every number is printed with two decimals
    // followed by a space.
    EXPECT_EQ(rewrite("M100 44 L100 300 L100 656"), "M 100.00 44.00 L 100.00 656.00 ");
    /* Zero-length lines vanish; a one-unit dot stays; implicit lines after M. */
    EXPECT_EQ(rewrite("M10 10 L10 10 L20 10 20 10.004"), "M 10.00 10.00 L 20.00 10.00 ");
    EXPECT_EQ(rewrite("M95 640 L95 641"), "M 95.00 640.00 L 95.00 641.00 ");
    /* A turn writes the corner; a reversal is not a merge. */
    EXPECT_EQ(rewrite("M0 0 L10 0 L10 10"), "M 0.00 0.00 L 10.00 0.00 L 10.00 10.00 ");
    EXPECT_EQ(rewrite("M0 0 L10 0 L5 0"), "M 0.00 0.00 L 10.00 0.00 L 5.00 0.00 ");
    /* Curves are copied; a line drawn back to the start closes the loop. */
    EXPECT_EQ(rewrite("M0 0,L100 0 L100 100 L0 0"), "M 0.00 0.00 L 100.00 0.00 L 100.00 100.00 Z ");
    EXPECT_EQ(rewrite("M0 0 C1 2 3 4 5 6 Q7 8 9 10"),
              "M 0.00 0.00 C 1.00 2.00 3.00 4.00 5.00 6.00 Q 7.00 8.00 9.00 10.00 ");
    // An explicit Z is copied through even after a single line.
    EXPECT_EQ(rewrite("M0 0 L10 0 Z"), "M 0.00 0.00 L 10.00 0.00 Z ");
    /* A single line back and forth is not a loop (one segment). */
    EXPECT_EQ(rewrite("M0 0 L0 0"), "M 0.00 0.00 ");
}

TEST(WispRewrite, ArcsBecomeCubicsAndALoopCloses)
{
    // Two half-ellipse arcs centred at (300, 350) with radii 210 and 306, from (90, 350) to (510,
    // 350) and back.
    const char *zero = "M90 350 A210 306 0 1 0 510 350 A210 306 0 1 0 90 350";
    std::string text = rewrite(zero);
    std::vector<std::string> w = words(text);
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(text.substr(0, 15), "M 90.00 350.00 ");
    EXPECT_EQ(text.substr(text.size() - 2), "Z ");
    int curves = 0;
    for (size_t i = 0; i < w.size(); i++)
        if (w[i] == "C") {
            curves++;
            ASSERT_LT(i + 6, w.size());
            // Tokens i+5 and i+6 are the cubic's end point. For the end (510, 350), e = 210²/210²
            // + 0 = 1, and the 0.002 tolerance allows for the two-decimal printing.
            double x = std::stod(w[i + 5]), y = std::stod(w[i + 6]);
            double e = (x - 300) * (x - 300) / (210.0 * 210) + (y - 350) * (y - 350) / (306.0 * 306);
            EXPECT_NEAR(e, 1.0, 0.002) << "curve end off the ellipse";
        } else {
            // Every other token must be a command letter or a number whose dot is followed by
            // exactly two digits.
            EXPECT_TRUE(w[i] == "M" || w[i] == "Z" || w[i].find('.') == w[i].size() - 3) << w[i];
        }
    EXPECT_EQ(curves, 4);
    EXPECT_NE(text.find("510.00 350.00 C"), std::string::npos);
    EXPECT_NE(text.find(" 90.00 350.00 Z "), std::string::npos);

    /* A bigger second factor pushes the controls outward. */
    std::string orbit = rewrite(zero, 1.58);
    EXPECT_NE(orbit, text);
    EXPECT_EQ(orbit.substr(orbit.size() - 2), "Z ");

    /* A zero radius or equal ends make a line. */
    EXPECT_EQ(rewrite("M0 0 A0 5 0 0 1 10 0"), "M 0.00 0.00 L 10.00 0.00 ");
    EXPECT_EQ(rewrite("M0 0 A5 5 0 0 1 0 0 L10 0"), "M 0.00 0.00 L 10.00 0.00 ");
}

TEST(WispRewrite, OctagonArcsPassThroughTheCutCorners)
{
    // The cubic circle constant 4/3 × tan(π/8), about 0.5523, times 1.3 gives about 0.718. Flag 1
    // replaces arcs with straight lines, so no C may appear.
    const double k = 4.0 / 3.0 * std::tan(3.14159265358979323846 / 8) * 1.3;
    ASSERT_NEAR(k, 0.718, 0.0005);
    std::string text = rewrite("M90 350 A210 306 0 1 0 510 350 A210 306 0 1 0 90 350", 1.3, 1);
    EXPECT_EQ(text.find('C'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "Z ");
    /* (1, k) and (k, 1) of the radii in every quadrant, about (300, 350). */
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int q = 0; q < 4; q++)
        for (int j = 0; j < 2; j++) {
            // Each quadrant must contain the corners at (1, k) and (k, 1) of the radii. For q = 0
            // and j = 0 that is x = 510 and y = 350 + 306 × 0.718, about 569.7.
            double u = j ? k : 1, v = j ? 1 : k;
            char want[64];
            std::snprintf(want, sizeof want, "L %.2f %.2f ", 300 + sx[q] * 210 * u, 350 + sy[q] * 306 * v);
            EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
        }
    /* Exactly the eight corners: the arc ends lie on the straight sides
     * between two corners and merge away, and Z draws the last side. */
    std::vector<std::string> w = words(text);
    // With eight corners written as L and the closing side drawn by Z, exactly eight L tokens are
    // expected.
    int lines = 0;
    for (const std::string &s : w)
        lines += s == "L";
    EXPECT_EQ(lines, 8) << text;
}

TEST(WispRewrite, RefusesWhatItCannotReadAndOverflows)
{
    // In order: lower-case commands, a non-number, a missing coordinate, an unknown letter, Z
    // followed by a number, trailing junk, and an exponent with no digits. Each must give
    // INVALID_DATA.
    const char *bad[] = {"m10 10 l20 20", "M10 10 L20 x", "M10 10 L20", "M10 10 X 5 5", "M10 10 Z 5",
                         "M10 10 L20 20 #", "M1e 2"};
    for (const char *b : bad) {
        QoxCStatus st = 0;
        EXPECT_EQ(rewrite(b, 1.0, 0, &st), "<refused>") << b;
        EXPECT_EQ(st, QOXC_STATUS_INVALID_DATA) << b;
    }
    char small[16];
    // The output "M 100.00 44.00 L 100.00 656.00 " needs 31 characters, more than the 16-byte
    // buffer. A null skeleton or null output buffer is reported as INVALID_ARGUMENT instead.
    EXPECT_EQ(QoxCWisp_rewrite("M100 44 L100 656", 1.0, 0, small, sizeof small), QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(QoxCWisp_rewrite(nullptr, 1.0, 0, small, sizeof small), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCWisp_rewrite("M0 0", 1.0, 0, nullptr, 10), QOXC_STATUS_INVALID_ARGUMENT);
    /* Exponents and signs are numbers. */
    EXPECT_EQ(rewrite("M1e2 -5 L+2.5E1 -5"), "M 100.00 -5.00 L 25.00 -5.00 ");
}

/* ---- Serif pass ----------------------------------------------------------------- */

TEST(WispSerif, StemEndsGetSerifsAndJunctionsDoNot)
{
    QoxCTypeRasterStyle st = QoxCTypeRasterStyle_get(5, 0, nullptr, nullptr);
    std::vector<char> out(4096);
    /* "l": one-sided at the top (lower case), two-sided at the foot. */
    ASSERT_EQ(QoxCWisp_serifPass("M172 700 L172 44", 'l', &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    std::string l = out.data();
    EXPECT_EQ(l.find("M 172.00 700.00 L 172.00 44.00 "), 0u) << l;
    // 44 × (1 − 1/2.5) − 10 = 26.4 − 10 = 16.4, so the top serif sits at y = 716.4 and the foot
    // serif at y = 27.6. The top serif reaches 95 left but only 95/3 right, while the foot reaches
    // 95 both ways.
    const double push = 44 * (1 - 1 / 2.5) - 10; /* outward, less the depth */
    char top[96], foot[96];
    std::snprintf(top, sizeof top, "M %.2f %.2f L %.2f %.2f ", 172 - 95.0, 700 + push, 172 + 95.0 / 3, 700 + push);
    std::snprintf(foot, sizeof foot, "M %.2f %.2f L %.2f %.2f ", 172 - 95.0, 44 - push, 172 + 95.0, 44 - push);
    EXPECT_NE(l.find(top), std::string::npos) << l;
    EXPECT_NE(l.find(foot), std::string::npos) << l;

    /* "T": the stem's top meets the bar (no serif); the stem's foot gets a
     * horizontal serif; the bar (400 long) gets vertical serifs hanging down. */
    ASSERT_EQ(QoxCWisp_serifPass("M300 656 L300 44 M60 656 L540 656", 'T', &st, 0, out.data(), out.size()),
              QOXC_STATUS_OK);
    std::string t = out.data();
    // The bar's vertical serifs drop 190 units, from 656 to 466, at both ends, while the stem's
    // top produces none.
    EXPECT_NE(t.find("M 205.00 "), std::string::npos) << t;  /* foot: 300 - 95 */
    EXPECT_NE(t.find("M 60.00 656.00 L 60.00 466.00 "), std::string::npos) << t;
    EXPECT_NE(t.find("M 540.00 656.00 L 540.00 466.00 "), std::string::npos) << t;

    /* The bar of "é" starts on its own bowl: as long as the bar of "T", but
     * no vertical serif, which would square off the bowl. */
    const char *e_acute = "M92 260 L460 260 C460 390 388 476 280 476 C165 476 90 385 90 260 C90 135 170 44 288 44";
    // The bar starts at (92, 260), two units from where the bowl's last curve ends at (90, 260).
    // No vertical serif may appear there, and nothing may be drawn after the last C.
    ASSERT_EQ(QoxCWisp_serifPass(e_acute, 0xE9, &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    std::string e = out.data();
    EXPECT_EQ(e.find("M 92.00 260.00 L 92.00 450.00 "), std::string::npos) << e;
    EXPECT_EQ(e.find(" L ", e.rfind(" C ")), std::string::npos) << e; /* nothing after the bowl */
    /* The same bar standing free keeps its serif. */
    ASSERT_EQ(QoxCWisp_serifPass("M92 260 L460 260", 0xE9, &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    EXPECT_NE(std::string(out.data()).find("M 92.00 260.00 L 92.00 450.00 "), std::string::npos) << out.data();

    /* Serifs stop half a pen inside the origin and the advance. */
    ASSERT_EQ(QoxCWisp_serifPass("M100 44 L100 656", 'I', &st, 200, out.data(), out.size()), QOXC_STATUS_OK);
    std::string I = out.data();
    EXPECT_NE(I.find("M 44.00 27.60 L 156.00 27.60 "), std::string::npos) << I;
    EXPECT_NE(I.find("M 44.00 672.40 L 156.00 672.40 "), std::string::npos) << I;

    /* Digits: only upright ends; "t" and punctuation: none; closed loops: none. */
    ASSERT_EQ(QoxCWisp_serifPass("M100 44 L500 44", '1', &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    EXPECT_STREQ(out.data(), "M 100.00 44.00 L 500.00 44.00 ");
    ASSERT_EQ(QoxCWisp_serifPass("M145 570 L145 120", 't', &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    EXPECT_STREQ(out.data(), "M 145.00 570.00 L 145.00 120.00 ");
    ASSERT_EQ(QoxCWisp_serifPass("M100 44 L100 600 L300 600 Z", 'D', &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    EXPECT_STREQ(out.data(), "M 100.00 44.00 L 100.00 600.00 L 300.00 600.00 Z ");
    /* Too short for a serif. */
    ASSERT_EQ(QoxCWisp_serifPass("M100 44 L100 90", 'i', &st, 0, out.data(), out.size()), QOXC_STATUS_OK);
    EXPECT_STREQ(out.data(), "M 100.00 44.00 L 100.00 90.00 ");
}

TEST(WispSerif, RefusalsAndVariation)
{
    QoxCTypeRasterStyle st = QoxCTypeRasterStyle_get(5, 0, nullptr, nullptr);
    std::vector<char> out(8192);
    // The serif pass refuses lower-case commands and S, and it refuses 65 points (64 lines) with
    // INVALID_DATA. A 20-byte buffer is too small for the 'l' output.
    EXPECT_EQ(QoxCWisp_serifPass("m10 10 l5 5", 'a', &st, 0, out.data(), out.size()), QOXC_STATUS_INVALID_DATA);
    EXPECT_EQ(QoxCWisp_serifPass("M10 10 S1 2 3 4", 'a', &st, 0, out.data(), out.size()), QOXC_STATUS_INVALID_DATA);
    std::string many = "M0 0";
    for (int i = 1; i <= 64; i++)
        many += " L" + std::to_string(i) + " 0";
    EXPECT_EQ(QoxCWisp_serifPass(many.c_str(), 'a', &st, 0, out.data(), out.size()), QOXC_STATUS_INVALID_DATA);
    char small[20];
    EXPECT_EQ(QoxCWisp_serifPass("M172 700 L172 44", 'l', &st, 0, small, sizeof small), QOXC_STATUS_BUFFER_TOO_SMALL);

    /* A seed moves points: the baseline stays, x wobbles, the stem top goes
     * through the x-height stretch. */
    QoxCTypeRasterStyle v = QoxCTypeRasterStyle_get(5, 12345, nullptr, nullptr);
    ASSERT_EQ(QoxCWisp_serifPass("M300 44 L300 744", 'I', &v, 0, out.data(), out.size()), QOXC_STATUS_OK);
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(out.data(), "M %lf %lf L %lf %lf", &x0, &y0, &x1, &y1), 4) << out.data();
    // Keys are written as signed numbers and cast to unsigned before seeding. The wobble is 18 × u
    // in amplitude, with a wavelength of 350 + 400 × u and a phase of 2π × u, evaluated at x =
    // 300.
    auto u = [](int32_t key) { return QoxCTypeRasterStyle_uniform(12345, (uint32_t)key); };
    const double pi = 3.14159265358979323846;
    double wob = 18 * u(326922068) * std::sin(2 * pi * 300 / (350 + 400 * u(-1721222721)) + 2 * pi * u(525599786));
    // The 0.006 tolerance covers the ±0.005 of two-decimal printing. The baseline 44 and the top
    // 744 must come back unchanged.
    EXPECT_NEAR(x0, 300 + wob, 0.006);
    EXPECT_NEAR(y0, 44, 0.006);
    EXPECT_NEAR(y1, 744, 0.006); /* the accent line is a fixed point of the stretch */
}

/* The glyph renderer's builder route against its text route: placed
 * numbers turned straight into the floats that "%.2f" (and the transform's
 * "%.4f" and "%.6f") text reads back as, and whole glyphs drawn both ways
 * to the same bytes. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_number.h"
#include "wisp/qoxc_wisp.h"
#include "wisp/qoxc_wisp_render.h"
#include "wisp/qoxc_wisp_text.h"

namespace {

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Values where rounding to `places` decimals or to a float is decided by
// a hair, and random ones, all with |v| × 10^places below 1e9.
std::vector<double> decimalCases(int places)
{
    const double limit = 1e9 / std::pow(10.0, places);
    const std::vector<double> hard = {
        0.0,        -0.0,       0.001,      -0.001,     0.004999,   0.005,      -0.005,     0.015,
        0.125,      0.375,      -0.625,     0.875,      1.005,      2.675,      -1.115,     999.995,
        0.0000005,  0.0078125,  0.03125,    -0.00048828125, 1234.5678, 99999.99995, 167772.16, 167772.165,
        -167772.18, 4194304.25, 4194304.75, 4194305.25, 8388609.5, -8388611.5, 9999999.995, 5e-324,
        1e-300,     -3.999999,  0.014,      0.022,      -0.004180,  0.00266,
    };
    std::vector<double> values;
    for (double v : hard)
        for (double w : {v, std::nextafter(v, HUGE_VAL), std::nextafter(v, -HUGE_VAL)})
            if (std::fabs(w) < limit)
                values.push_back(w);
    std::mt19937_64 rnd(2024 + places);
    std::uniform_real_distribution<double> uniform(-limit, limit), exponent(-places - 2.0, std::log10(limit));
    const double tie_unit = std::ldexp(1.0, -(places + 1)); // odd multiples are exact decimal ties
    for (int i = 0; i < 60000; i++) {
        const double sign = rnd() & 1 ? -1.0 : 1.0;
        double v = 0;
        switch (i % 5) {
        case 0: v = uniform(rnd); break;
        case 1: v = sign * std::pow(10.0, exponent(rnd)); break;
        case 2: v = sign * double(2 * (rnd() % 4000000) + 1) * tie_unit; break;
        // Decimals that fall exactly halfway between two floats (hundredths only).
        case 3: v = sign * (double(4194304 + rnd() % 4194304) + (rnd() & 1 ? 0.25 : 0.75)); break;
        default: {
            uint64_t b = rnd();
            std::memcpy(&v, &b, sizeof v);
        }
        }
        if (std::isfinite(v) && std::fabs(v) < limit)
            values.push_back(v);
    }
    return values;
}

// The float read back from "%.<places>f" text: the library's conversion,
// and for hundredths the styling writer's text as the path reader reads it.
TEST(DecimalFloat, MatchesWritingThenReading)
{
    for (int places : {2, 4, 6}) {
        for (double v : decimalCases(places)) {
            float got = 12345.0f;
            ASSERT_TRUE(QoxCWisp_decimalFloat(v, places, &got)) << v << " to " << places;
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", places, v);
            EXPECT_EQ(bits(got), bits(std::strtof(text, nullptr))) << text << " from " << v;
            if (places != 2)
                continue;
            float hundredths = 0;
            ASSERT_TRUE(QoxCWisp_hundredthsFloat(v, &hundredths));
            QoxCWispWriter w;
            QoxCWispWriter_init(&w, text, sizeof text);
            QoxCWispWriter_number(&w, v);
            size_t pos = 0;
            float read = 0;
            ASSERT_TRUE(QoxCTypeRasterNumber_scan(text, std::strlen(text), &pos, &read)) << text;
            EXPECT_EQ(bits(hundredths), bits(read)) << text << " from " << v;
        }
    }
}

TEST(DecimalFloat, LeavesExtremesToTheText)
{
    struct Case {
        double v;
        int places;
    };
    const Case cases[] = {{1e7, 2},     {-1e7, 2}, {1e5, 4},      {1e3, 6},    {1e12, 2},
                          {HUGE_VAL, 2}, {-HUGE_VAL, 6}, {std::nan(""), 2}, {1.5, 0}, {1.5, 7}};
    for (const Case &c : cases) {
        float got = 5.0f;
        EXPECT_FALSE(QoxCWisp_decimalFloat(c.v, c.places, &got)) << c.v << " to " << c.places;
        EXPECT_EQ(got, 5.0f);
    }
}

// Skeleton numbers read as the full number reading gives them, bit for bit,
// whole numbers (read by a shorter way) and the rest alike, and the reader
// stops where that reading ends.
TEST(WispReader, NumbersReadAsTheFullConversion)
{
    const char *texts[] = {"12",     "0",     "-0",     "007",   "-12 4", "656,44", "95L",  "123456789012345",
                           "-999999999999999",  "1234567890123456",  "99999999999999999999", "0000000000000000012",
                           "12.5",   "12.",   "-0.25",  "12e3",  "12e",   "12E-2x", "1e400", "-",    "+5",
                           "-x",     ".5",    "5-3"};
    for (const char *t : texts) {
        QoxCWispReader r = {t, 0};
        char letter = 0;
        double got = 1234.5;
        QoxCWispToken token = QoxCWispReader_next(&r, &letter, &got);
        QoxCTypeRasterDecimal d;
        size_t end = 0;
        if (!QoxCTypeRasterNumber_token(t, SIZE_MAX, 0, &end, &d)) {
            EXPECT_EQ(token, QOXC_WISP_TOKEN_BAD) << t;
            continue;
        }
        const double want = QoxCTypeRasterNumber_convertDouble(t, end, &d);
        ASSERT_EQ(token, QOXC_WISP_TOKEN_NUMBER) << t;
        uint64_t got_bits, want_bits;
        std::memcpy(&got_bits, &got, sizeof got);
        std::memcpy(&want_bits, &want, sizeof want);
        EXPECT_EQ(got_bits, want_bits) << t << ": " << got << " against " << want;
        EXPECT_EQ(r.pos, end) << t;
    }
}

// The rewrite handing over commands gives what reading its text back
// gives, with the same status at every capacity around the text's length.
TEST(WispRoute, RewriteCommandsAreItsTextReadBack)
{
    std::vector<const char *> skeletons = {
        "M 0 0 L 1e20 5 L 3 -0.004",       // beyond the quick hundredths, and a negative zero
        "M 0 0 L 1e300 0",                 // a number too long for the writer
        "M 0 0 l 5 5",                     // refused: lower case
        "M 10 10 A 50 30 0 1 1 80 40 Z",   // an arc
        "M 0 0 L 100 0 L 100 100 L 0 100 L 0 0", // a loop that closes
    };
    for (uint32_t g = 0; g < QoxCWisp_glyphCount; g++)
        if (QoxCWisp_glyphs[g].skeleton)
            skeletons.push_back(QoxCWisp_glyphs[g].skeleton);
    std::vector<char> text(1 << 16);
    for (const char *skeleton : skeletons)
        for (int flag : {0, 1}) {
            const double second = flag ? 0.83 : 1.07;
            (void)QoxCWisp_rewrite(skeleton, second, flag, text.data(), text.size());
            const size_t length = std::strlen(text.data());
            for (size_t cap : {length, length + 1, text.size()}) {
                QoxCWispCommands got, want;
                QoxCWispCommands_init(&got);
                QoxCWispCommands_init(&want);
                QoxCStatus st = QoxCWisp_rewriteCommands(skeleton, second, flag, cap, &got);
                QoxCStatus text_st = QoxCWisp_rewrite(skeleton, second, flag, text.data(), cap);
                EXPECT_EQ(st, text_st) << skeleton << " at " << cap;
                if (st == QOXC_STATUS_OK && text_st == QOXC_STATUS_OK) {
                    ASSERT_TRUE(QoxCWisp_readCommands(text.data(), &want)) << skeleton;
                    ASSERT_EQ(got.count, want.count) << skeleton;
                    for (uint32_t i = 0; i < got.count; i++) {
                        ASSERT_EQ(got.items[i].op, want.items[i].op) << skeleton << " #" << i;
                        for (int j = 0; j < QoxCWisp_commandArity(got.items[i].op); j++)
                            EXPECT_EQ(std::memcmp(&got.items[i].v[j], &want.items[i].v[j], sizeof(double)), 0)
                                << skeleton << " #" << i << " " << got.items[i].v[j] << " " << want.items[i].v[j];
                    }
                }
                QoxCWispCommands_free(&got);
                QoxCWispCommands_free(&want);
            }
        }
}

/* A glyph drawn both ways: true when the images agree byte for byte. */
::testing::AssertionResult sameBothWays(const QoxCWispGlyph *g, float size, const QoxCTypeRasterFontRequest &req)
{
    QoxCTypeRasterGlyphImage built = {}, text = {};
    const bool ok_built = QoxCWisp_renderRoute(g, size, &req, &built, false);
    const bool ok_text = QoxCWisp_renderRoute(g, size, &req, &text, true);
    const bool same = ok_built == ok_text && built.advance == text.advance && built.width == text.width &&
                      built.height == text.height && built.left == text.left && built.bottom == text.bottom &&
                      (built.width == 0 ||
                       std::memcmp(built.coverage, text.coverage, size_t(built.width) * built.height) == 0);
    QoxCMem_free(built.coverage);
    QoxCMem_free(text.coverage);
    if (same && ok_built)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "U+" << std::hex << g->code_point << std::dec << " at " << size
                                         << (ok_built ? "" : " (no image)");
}

/* Sets the hinting switch for a scope. */
struct Hinting {
    explicit Hinting(bool on) { QoxCTypeRasterGlyph_setHinting(on); }
    ~Hinting() { QoxCTypeRasterGlyph_setHinting(true); }
};

TEST(WispRoute, EveryGlyphIsTheSameBothWays)
{
    struct Case {
        uint32_t family, weight;
        uint8_t italic, mono;
        uint32_t variant;
        float size;
        bool hinting;
        uint32_t stride; /* every glyph, or a sample */
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 14, true, 1},  {0, 1, 0, 0, 0, 18, true, 1},  {1, 2, 1, 0, 1, 11, true, 3},
        {2, 3, 0, 1, 77, 23, true, 3}, {3, 1, 1, 1, 0, 9, true, 3},   {4, 0, 0, 0, 1, 30, false, 3},
        {5, 2, 0, 0, 0, 36, true, 3},  {5, 0, 1, 0, 77, 48, false, 5}, {1, 0, 0, 1, 0, 17.5f, true, 3},
    };
    for (const Case &c : cases) {
        Hinting hinting(c.hinting);
        QoxCTypeRasterFontRequest req = {c.weight, c.italic, c.mono, c.family, c.variant};
        for (uint32_t g = 0; g < QoxCWisp_glyphCount; g += c.stride)
            EXPECT_TRUE(sameBothWays(&QoxCWisp_glyphs[g], c.size, req)) << "family " << c.family;
    }
}

// Skeletons the styling passes refuse (lower-case commands) are drawn as
// stored: relative and smooth commands through the builder, arcs through
// the text.
TEST(WispRoute, UnstyledSkeletonsAreTheSameBothWays)
{
    const QoxCWispGlyph glyphs[] = {
        {0x4E00, 600, "M100 80 l 200 0 h 60 v 300 s 40 80 -100 60 t -80 -40 q -20 60 -60 0 z m 30 500 l 0 1", nullptr,
         0, 0},
        {0x4E01, 700, "M100 100 l 200 0 a 120 90 20 0 1 100 150 A 80 80 0 1 0 150 500 c 0 40 60 40 60 0 Z", nullptr,
         0, 0},
    };
    for (bool on : {true, false}) {
        Hinting hinting(on);
        for (const QoxCWispGlyph &g : glyphs)
            for (float size : {10.0f, 16.0f, 40.0f})
                for (uint8_t italic : {0, 1}) {
                    QoxCTypeRasterFontRequest req = {1, italic, 0, 0, 0};
                    EXPECT_TRUE(sameBothWays(&g, size, req));
                    QoxCTypeRasterGlyphImage img = {};
                    ASSERT_TRUE(QoxCTypeRasterGlyph_render(&g, size, &req, &img));
                    // About half an em each way: the glyph really was drawn.
                    EXPECT_GT(img.width * img.height, size * size / 4) << "U+" << std::hex << g.code_point;
                    QoxCMem_free(img.coverage);
                }
    }
}

} // namespace

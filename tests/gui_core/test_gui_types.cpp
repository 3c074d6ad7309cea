/* Coordinates, areas and colours of the GUI toolkit. */
#include <gtest/gtest.h>

#include "gui/core/qox_types.h"

namespace {

// Special coordinates set bit 13. Percentages store their magnitude in the low bits, with
// negatives as 1000 + |p|, so -50 becomes 1050. SIZE_CONTENT also sets bit 13 but lies outside the
// percentage range, so it counts as special and not as a percentage.
TEST(GuiCoord, SpecialValuesAreEncodedInBits13And14)
{
    EXPECT_EQ(QOX_PCT(100), 0x2064);
    EXPECT_EQ(QOX_SIZE_CONTENT, 0x27D1);
    EXPECT_EQ(QOX_PCT(-50), 0x2000 | 1050);
    EXPECT_TRUE(qox_coord_is_pct(QOX_PCT(0)));
    EXPECT_TRUE(qox_coord_is_pct(QOX_PCT(-1000)));
    EXPECT_FALSE(qox_coord_is_pct(QOX_SIZE_CONTENT));
    EXPECT_TRUE(qox_coord_is_spec(QOX_SIZE_CONTENT));
    EXPECT_FALSE(qox_coord_is_pct(QOX_COORD_MAX));
    // An ordinary negative coordinate has its upper sign bits set and is not read as a special
    // value.
    EXPECT_FALSE(qox_coord_is_pct(-100)); /* an ordinary negative value */
    EXPECT_EQ(qox_coord_get_pct(QOX_PCT(-50)), -50);
}

// A percentage resolves to value * reference / 100, with C integer division. Plain coordinates and
// non-percentage special values come back unchanged.
TEST(GuiCoord, ResolveAgainstReference)
{
    struct Case {
        qox_coord value;
        int32_t reference;
        int32_t expected;
    } cases[] = {
        {QOX_PCT(100), 640, 640},
        {QOX_PCT(25), 400, 100},
        {QOX_PCT(33), 100, 33},
        {QOX_PCT(-50), 200, -100},
        {QOX_PCT(-33), 10, -3}, /* integer division truncates towards zero */
        {QOX_PCT(1000), 7, 70},
        {50, 1000, 50},
        {-20, 1000, -20},
        {QOX_SIZE_CONTENT, 100, QOX_SIZE_CONTENT}, /* not a percentage: unchanged */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qox_coord_resolve(c.value, c.reference), c.expected) << "value 0x" << std::hex << c.value;
    }
}

// Both bounds may be percentages and are resolved against the reference before clamping.
TEST(GuiCoord, ClampWithPercentageBounds)
{
    struct Case {
        int32_t value;
        qox_coord min, max;
        int32_t reference;
        int32_t expected;
    } cases[] = {
        {500, 0, QOX_PCT(50), 800, 400},
        {10, QOX_PCT(10), QOX_COORD_MAX, 800, 80},
        {100, QOX_PCT(10), QOX_PCT(50), 800, 100},
        {-30, QOX_PCT(-10), 0, 200, -20},
        /* min above max: the minimum wins, as max(min(v, hi), lo) says */
        {50, 100, 20, 0, 100},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qox_coord_clamp(c.value, c.min, c.max, c.reference), c.expected) << c.value;
    }
}

// Areas include both edges: x from 10 to 19 is 10 pixels wide and y from 20 to 24 is 5 tall, for a
// size of 50.
TEST(GuiArea, SizesAreInclusive)
{
    qox_area a;
    qox_area_set(&a, 10, 20, 19, 24);
    EXPECT_EQ(qox_area_get_width(&a), 10);
    EXPECT_EQ(qox_area_get_height(&a), 5);
    EXPECT_EQ(qox_area_get_size(&a), 50u);
    // Setting a size moves only x2 and y2: a width of 3 gives x2 = 10 + 2 = 12, and a height of 1
    // gives y2 = y1 = 20.
    qox_area_set_width(&a, 3);
    qox_area_set_height(&a, 1);
    EXPECT_EQ(a.x2, 12);
    EXPECT_EQ(a.y2, 20);
    // Moving shifts both corners by the same amount.
    qox_area_move(&a, -15, 5);
    EXPECT_EQ(a.x1, -5);
    EXPECT_EQ(a.x2, -3);
    EXPECT_EQ(a.y1, 25);
    qox_area empty;
    // x2 = x1 - 1 is how a zero width is written, so the size is 0.
    qox_area_set(&empty, 10, 10, 9, 9); /* a new object's zero size */
    EXPECT_EQ(qox_area_get_size(&empty), 0u);
}

TEST(GuiArea, IntersectJoinAndOverlap)
{
    qox_area a, b, c, res;
    qox_area_set(&a, 0, 0, 99, 49);
    qox_area_set(&b, 50, 40, 149, 89);
    qox_area_set(&c, 100, 0, 120, 10); /* touches a's right edge + 1: no overlap */
    // The overlap of (0,0)-(99,49) and (50,40)-(149,89) is (50,40)-(99,49).
    ASSERT_TRUE(qox_area_intersect(&res, &a, &b));
    EXPECT_EQ(res.x1, 50);
    EXPECT_EQ(res.y1, 40);
    EXPECT_EQ(res.x2, 99);
    EXPECT_EQ(res.y2, 49);
    EXPECT_FALSE(qox_area_intersect(&res, &a, &c));
    EXPECT_TRUE(qox_area_is_on(&a, &b));
    EXPECT_FALSE(qox_area_is_on(&a, &c));
    qox_area_set(&c, 99, 49, 120, 60); /* shares exactly one pixel */
    EXPECT_TRUE(qox_area_is_on(&a, &c));
    // Join gives the bounding box of both areas.
    qox_area_join(&res, &a, &b);
    EXPECT_EQ(res.x1, 0);
    EXPECT_EQ(res.y1, 0);
    EXPECT_EQ(res.x2, 149);
    EXPECT_EQ(res.y2, 89);
    qox_area_intersect(&a, &a, &b); /* the result may alias an input */
    EXPECT_EQ(a.x1, 50);
}

// With a radius, points in the rounded-off corners are outside: (0,0) and (1,1) at radius 10, and
// (99,99). Edge midpoints stay inside. QOX_RADIUS_CIRCLE rounds as a circle, so (10,2) falls
// outside while the centre is inside.
TEST(GuiArea, PointAndAreaInsideWithRadius)
{
    qox_area a;
    qox_area_set(&a, 0, 0, 99, 99);
    struct Case {
        qox_coord x, y, radius;
        bool on;
    } cases[] = {
        {0, 0, 0, true},    {0, 0, 10, false}, {1, 1, 10, false}, {5, 5, 10, true},
        {99, 99, 10, false}, {50, 0, 10, true}, {0, 50, 10, true}, {100, 50, 0, false},
        {10, 2, QOX_RADIUS_CIRCLE, false}, {50, 50, QOX_RADIUS_CIRCLE, true},
    };
    for (const Case &c : cases) {
        qox_point p = {c.x, c.y};
        EXPECT_EQ(qox_area_is_point_on(&a, &p, c.radius), c.on) << c.x << "," << c.y << " r" << c.radius;
    }
    qox_area in;
    qox_area_set(&in, 0, 0, 20, 20);
    // A radius of 0 accepts anything within the bounds.
    EXPECT_TRUE(qox_area_is_in(&in, &a, 0));
    EXPECT_FALSE(qox_area_is_in(&in, &a, 10)); /* its corner sticks out of the rounding */
    qox_area_set(&in, 5, 5, 94, 94);
    EXPECT_TRUE(qox_area_is_in(&in, &a, 10));
    // x2 = 100 is one past a's last column, 99.
    qox_area_set(&in, 5, 5, 100, 94);
    EXPECT_FALSE(qox_area_is_in(&in, &a, 0));

    /* Wider or taller than a coordinate can count (scrolled content): the
     * corners are still rounded, the middle still inside. */
    const qox_area wide[] = {{-20000, 0, 20000, 99}, {0, -20000, 99, 20000}, {-32768, -32768, 32767, 32767}};
    for (const qox_area &w : wide) {
        SCOPED_TRACE(::testing::Message() << w.x1 << "," << w.y1 << " " << w.x2 << "," << w.y2);
        const qox_point corner = {w.x1, w.y1};
        const qox_point far_corner = {w.x2, w.y2};
        // The sum is taken in int and only the midpoint is narrowed back to qox_coord.
        const qox_point edge_mid = {(qox_coord)((w.x1 + w.x2) / 2), w.y1};
        EXPECT_FALSE(qox_area_is_point_on(&w, &corner, 10));
        EXPECT_FALSE(qox_area_is_point_on(&w, &far_corner, QOX_RADIUS_CIRCLE));
        EXPECT_TRUE(qox_area_is_point_on(&w, &edge_mid, 10));
    }
}

// Lightening mixes each channel, alpha included, towards 0xFF by amount/255. With 51, a fifth,
// 0x21 = 33 moves about 222/5 = 44 up to 77 = 0x4D. Darkening moves the colour channels towards 0
// and alpha towards 0xFF: 0x80 darkened by 128 gives 0x40.
TEST(GuiColor, LightenAndDarken)
{
    EXPECT_EQ(qox_color_lighten(0xFF2196F3u, 51), 0xFF4DABF5u);
    EXPECT_EQ(qox_color_lighten(0x00000000u, 255), 0xFFFFFFFFu); /* alpha moves too */
    EXPECT_EQ(qox_color_lighten(0x80102030u, 0), 0x80102030u);
    EXPECT_EQ(qox_color_darken(0x00FFFFFFu, 255), 0xFF000000u);
    EXPECT_EQ(qox_color_darken(0xFF808080u, 128), 0xFF404040u);
}

// An out-of-range palette such as QOX_PALETTE_LAST gives opaque black. Level 0 is treated as level
// 1, and level 1 is the main colour lightened by 51.
TEST(GuiColor, PaletteAndLevels)
{
    EXPECT_EQ(qox_palette_main(QOX_PALETTE_BLUE), 0xFF2196F3u);
    EXPECT_EQ(qox_palette_main(QOX_PALETTE_RED), 0xFFF44336u);
    EXPECT_EQ(qox_palette_main(QOX_PALETTE_GREY), 0xFF9E9E9Eu);
    EXPECT_EQ(qox_palette_main(QOX_PALETTE_LAST), 0xFF000000u);
    for (int p = 0; p < QOX_PALETTE_LAST; ++p) {
        auto pal = static_cast<qox_palette>(p);
        EXPECT_EQ(qox_palette_lighten(pal, 0), qox_palette_lighten(pal, 1));
        EXPECT_EQ(qox_palette_lighten(pal, 9), 0xFFFFFFFFu);
        EXPECT_EQ(qox_palette_lighten(pal, 1), qox_color_lighten(qox_palette_main(pal), 51));
        // Darken level 5 reaches black, while level 3 keeps alpha at 0xFF.
        EXPECT_EQ(qox_palette_darken(pal, 5), 0xFF000000u);
        EXPECT_EQ(qox_palette_darken(pal, 3) >> 24, 0xFFu);
    }
}

// Hue is in degrees, with 360 equal to 0. Saturation and value are percentages.
TEST(GuiColor, HsvRoundTrips)
{
    struct Case {
        uint16_t h;
        uint8_t s, v;
        qox_color rgb;
    } cases[] = {
        {0, 100, 100, 0xFFFF0000u},   {120, 100, 100, 0xFF00FF00u}, {240, 100, 100, 0xFF0000FFu},
        {360, 100, 100, 0xFFFF0000u}, {60, 100, 100, 0xFFFFFF00u},  {0, 0, 100, 0xFFFFFFFFu},
        {0, 200, 200, 0xFFFF0000u}, /* s and v clamp to 100 */
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qox_color_hsv_to_rgb(c.h, c.s, c.v), c.rgb) << c.h;
    }
    // qox_color_to_hsv packs two percentages into bits 24..31 and 16..23 and the hue into the low
    // 16 bits. Pure colours fill both percentage bytes with 100, and black gives 0.
    EXPECT_EQ(qox_color_to_hsv(0xFFFF0000u), (100u << 24) | (100u << 16) | 0u);
    EXPECT_EQ(qox_color_to_hsv(0xFF00FF00u), (100u << 24) | (100u << 16) | 120u);
    EXPECT_EQ(qox_color_to_hsv(0xFF0000FFu), (100u << 24) | (100u << 16) | 240u);
    EXPECT_EQ(qox_color_to_hsv(0xFF000000u), 0u);
    EXPECT_EQ(qox_color_to_hsv(0xFFFF00FFu) & 0xFFFF, 300u); /* magenta: a negative sector wraps */
}

} // namespace

/* qox_color.cpp - colour mixing, the palette and HSV conversion. */
#include "gui/core/qox_types.h"

#include <algorithm>

namespace {

// Plain RGB values; qox_palette_main supplies the opaque alpha byte.
constexpr uint32_t kPalette[QOX_PALETTE_LAST] = {
    0xF44336, 0xE91E63, 0x9C27B0, 0x673AB7, 0x3F51B5, 0x2196F3, 0x03A9F4,
    0x00BCD4, 0x009688, 0x4CAF50, 0x8BC34A, 0xCDDC39, 0xFFEB3B, 0xFFC107,
    0xFF9800, 0xFF5722, 0x795548, 0x607D8B, 0x9E9E9E};

/* Mix ratios of the five palette steps. */
constexpr uint8_t kPaletteStep[5] = {51, 102, 153, 204, 255};

uint32_t channel(qox_color c, int shift)
{
    return (c >> shift) & 0xFFu;
}

// Levels outside 1..5 are clamped, so level 0 gives 51 and level 9 gives 255.
uint8_t palette_step(uint8_t level)
{
    level = std::clamp<uint8_t>(level, 1, 5);
    return kPaletteStep[level - 1];
}

} // namespace

// All four channels, alpha included, move toward 255 with rounding: channel 0 at level 51 gives
// (13005 + 127) / 255 = 51.
extern "C" qox_color qox_color_lighten(qox_color c, qox_opa level)
{
    qox_color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t ch = (level * 255u + channel(c, shift) * (255u - level) + 127u) / 255u;
        out |= ch << shift;
    }
    return out;
}

// RGB is scaled toward 0 while alpha is moved toward 255: channel 255 at level 51 gives (52020 +
// 127) / 255 = 204.
extern "C" qox_color qox_color_darken(qox_color c, qox_opa level)
{
    qox_color out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t ch = (channel(c, shift) * (255u - level) + 127u) / 255u;
        out |= ch << shift;
    }
    uint32_t alpha = (channel(c, 24) * (255u - level) + 255u * level + 127u) / 255u;
    return out | (alpha << 24);
}

extern "C" qox_color qox_palette_main(qox_palette p)
{
    // An index past the table yields opaque black instead of reading outside it.
    if (static_cast<unsigned>(p) >= QOX_PALETTE_LAST) {
        return 0xFF000000u;
    }
    return 0xFF000000u | kPalette[p];
}

extern "C" qox_color qox_palette_lighten(qox_palette p, uint8_t level)
{
    return qox_color_lighten(qox_palette_main(p), palette_step(level));
}

extern "C" qox_color qox_palette_darken(qox_palette p, uint8_t level)
{
    return qox_color_darken(qox_palette_main(p), palette_step(level));
}

// Hue wraps modulo 360, while saturation and value are capped at 100 and then scaled to 0..255.
extern "C" qox_color qox_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v)
{
    h = static_cast<uint16_t>(h % 360);
    s = std::min<uint8_t>(s, 100);
    v = std::min<uint8_t>(v, 100);
    uint32_t vs = v * 255u / 100u;
    uint32_t ss = s * 255u / 100u;
    // With no saturation every channel equals the value: a grey.
    if (ss == 0) {
        return qox_color_make(static_cast<uint8_t>(vs), static_cast<uint8_t>(vs), static_cast<uint8_t>(vs));
    }
    // Each 60 degrees is one sector; in sector 2, h = 120, s = v = 100 gives rest 0, p 0 and t 0,
    // so the result is pure green.
    uint32_t sector = h / 60u;
    uint32_t rest = (h - sector * 60u) * 255u / 60u; /* position inside the sector, 0..255 */
    uint32_t p = vs * (255u - ss) / 255u;
    uint32_t q = vs * (255u - ss * rest / 255u) / 255u;
    uint32_t t = vs * (255u - ss * (255u - rest) / 255u) / 255u;
    uint32_t r, g, b;
    switch (sector) {
    case 0: r = vs; g = t; b = p; break;
    case 1: r = q; g = vs; b = p; break;
    case 2: r = p; g = vs; b = t; break;
    case 3: r = p; g = q; b = vs; break;
    case 4: r = t; g = p; b = vs; break;
    default: r = vs; g = p; b = q; break;
    }
    return qox_color_make(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

// Alpha is ignored. The result packs hue in bits 0..15, saturation in 16..23 and value in 24..31,
// the last two on a 0..100 scale.
extern "C" uint32_t qox_color_to_hsv(qox_color c)
{
    int32_t r = static_cast<int32_t>(channel(c, 16));
    int32_t g = static_cast<int32_t>(channel(c, 8));
    int32_t b = static_cast<int32_t>(channel(c, 0));
    int32_t max = std::max({r, g, b});
    int32_t min = std::min({r, g, b});
    int32_t delta = max - min;
    uint32_t v = static_cast<uint32_t>(max) * 100u / 255u;
    uint32_t s = max == 0 ? 0 : static_cast<uint32_t>(delta) * 100u / static_cast<uint32_t>(max);
    int32_t h = 0;
    if (delta != 0) {
        if (max == r) {
            h = 60 * (g - b) / delta;
        } else if (max == g) {
            h = 120 + 60 * (b - r) / delta;
        } else {
            h = 240 + 60 * (r - g) / delta;
        }
        // A red maximum with blue above green gives a negative angle, which is brought into
        // 0..359.
        if (h < 0) {
            h += 360;
        }
    }
    return static_cast<uint32_t>(h) | (s << 16) | (v << 24);
}

/* qoxc_wisp_style.cpp - weights, families, seeded variation and glyph record
 * resolution (which skeleton, where and how wide, for a font request).
 */
#include <math.h>

#include "wisp/qoxc_wisp.h"

namespace {

/* One weight: its pen and its name. */
struct Weight {
    uint32_t pen;     /* font units */
    const char *name; /* as shown to users */
};

// Indexed by the weight number: 0 Regular, 1 SemiBold, 2 Bold, 3 Light. QoxCWisp_weightPen and
// QoxCWisp_weightName fall back to entry 0 for any number of 4 or more, so an unknown weight draws
// and names as Regular.
const Weight k_weights[] = {{88, "Regular"}, {124, "SemiBold"}, {150, "Bold"}, {60, "Light"}};

/* The tabled families, before any variation. */
const QoxCTypeRasterStyle k_families[QOXC_WISP_FAMILY_COUNT] = {
    {"wisp Sans", 1.0, 1.0, 0, "round", "round", 1.0, 0, 0, 0, 1.0, 1.0, 0.0},
    {"wisp Compact", 0.8, 1.0, 0, "square", "round", 1.0, 0, 0, 0, 1.0, 1.0, 0.0},
    {"wisp Orbit", 1.0, 1.58, 0, "round", "round", 1.0, 0, 0, 0, 1.0, 1.0, 0.0},
    {"wisp Arcade", 0.9, 1.3, 1, "square", "miter", 1.0, 0, 0, 0, 1.0, 1.0, 0.0},
    {"wisp Fusion", 1.1, 1.74, 0, "square", "round", 1.0, 0, 0, 0, 1.0, 1.0, 0.0},
    {"wisp Serif", 0.9, 1.0, 0, "square", "miter", 2.5, 95, 10, 0, 1.0, 1.0, 0.0},
};

/* Serif lower-case advances, a..z. */
const uint16_t k_serif_advances[26] = {532, 602, 532, 602, 532, 398, 602, 602, 333, 333, 602, 333, 936,
                                       602, 602, 602, 602, 398, 468, 333, 602, 602, 866, 602, 602, 532};

/* Fusion's own capitals (and small capitals) A, E, F, H. */
const char *const k_fusion_a = "M60 44 L330 656 L600 44 M330 230 L500 230";
const char *const k_fusion_e = "M516 656 L100 656 M100 350 L456 350 M100 44 L516 44";
const char *const k_fusion_f = "M516 656 L100 656 L100 44 M250 350 L456 350";
const char *const k_fusion_h = "M100 44 L100 656 M590 44 L590 656 M250 350 L590 350";

// These must match the row order of k_families: row 4 is Fusion and row 5 is Serif.
enum { k_family_fusion = 4, k_family_serif = 5 };

// Scrambles a 32-bit value with xor-shifts and odd multipliers, so neighbouring inputs give
// unrelated outputs. Each step can be undone, so two different inputs never give the same output.
uint32_t mix(uint32_t z)
{
    z ^= z >> 16;
    z *= 0x7FEB352Du;
    z ^= z >> 15;
    z *= 0x846CA68Bu;
    z ^= z >> 16;
    return z;
}

// Only ASCII a..z: Fusion's small capitals and Serif's advance table apply to these and no other
// letters.
bool is_lower(uint32_t c) { return c >= 'a' && c <= 'z'; }

bool is_arabic(uint32_t c)
{
    return (c >= 0x600 && c <= 0x6FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Glyphs in these ranges are drawn as scaled, unvaried Sans by QoxCWisp_resolve.
bool is_symbol(uint32_t c) { return (c >= 0xF000 && c <= 0xF8FF) || c > 0x1EFFF || (c >= 0x2600 && c <= 0x27BF); }

// floor(v + 0.5): 2.5 gives 3 and -2.5 gives -2.
double round_half_up(double v) { return floor(v + 0.5); }

} // namespace

uint32_t QoxCWisp_weightPen(uint32_t weight) { return weight < 4 ? k_weights[weight].pen : k_weights[0].pen; }

const char *QoxCWisp_weightName(uint32_t weight) { return weight < 4 ? k_weights[weight].name : k_weights[0].name; }

const char *QoxCWisp_familyName(uint32_t family)
{
    return k_families[family < QOXC_WISP_FAMILY_COUNT ? family : 0].name;
}

// Gives a value in [0, 1) from the pair (variant, key): mix returns a 32-bit integer, and dividing
// by 2^32 keeps it below 1. The same pair always gives the same value, so a variant number always
// rebuilds the same style.
double QoxCTypeRasterStyle_uniform(uint32_t variant, uint32_t key)
{
    uint32_t r = variant * 0x9E3779B9u;
    return mix(r + key) / 4294967296.0;
}

QoxCTypeRasterStyle QoxCTypeRasterStyle_get(uint32_t family, uint32_t variant, double *out_extra,
                                            double *out_tracking)
{
    QoxCTypeRasterStyle s = k_families[family < QOXC_WISP_FAMILY_COUNT ? family : 0];
    if (variant != 0) {
        /* Keys are fixed forever: changing one changes every varied type. */
        auto u = [variant](int32_t key) { return QoxCTypeRasterStyle_uniform(variant, (uint32_t)key); };
        // d and a are drawn once and used by both branches: d feeds serif_depth and a feeds
        // factor, each with its own range.
        double d = u(-70433368);
        s.width *= 0.88 + 0.24 * u(-269111086);
        s.tracking = 90.0 * u(-1919900439) - 45.0;
        double a = u(1977711421);
        s.extra = 0.85 + 0.35 * u(128244350);
        if (s.serif_length > 0) {
            // Ranges for serif families: depth [-5, 25), x-height [0.9, 1.1), factor [1.6, 3.6),
            // serif length [55, 130).
            s.serif_depth = 30.0 * d - 5.0;
            s.x_height = 0.9 + 0.2 * u(922955222);
            s.factor = 1.6 + 2.0 * a;
            s.serif_length = 55.0 + 75.0 * u(-2118578157);
            s.second = 0.9 + 0.35 * u(-1125189567);
            s.variant = variant;
        } else {
            // A variant of 0 keeps the serif pass's shake off for other families. Their depth
            // falls in [0, 20) and their factor in [1, 1.6).
            s.variant = 0;
            s.serif_depth = 20.0 * d;
            s.x_height = 1.0;
            s.factor = 1.0 + 0.6 * a;
        }
    }
    // Both outputs are optional; a null pointer skips that output.
    if (out_extra)
        *out_extra = s.extra;
    if (out_tracking)
        *out_tracking = s.tracking;
    return s;
}

QoxCWispResolved QoxCWisp_resolve(const QoxCWispGlyph *glyph, const QoxCTypeRasterFontRequest *request)
{
    // With a null glyph or request, the result is all zero except a scale of 1, so the skeleton is
    // null and the advance is 0.
    QoxCWispResolved r = {};
    r.x_scale = r.y_scale = 1.0;
    if (!glyph || !request)
        return r;
    const uint32_t cp = glyph->code_point;
    r.code_point = cp;
    r.family = request->family < QOXC_WISP_FAMILY_COUNT ? request->family : 0;
    r.variant = request->variant;

    /* Fusion sets lower case as small capitals: start from the capital. */
    const QoxCWispGlyph *rec = glyph;
    // Subtracting 32 turns a..z into A..Z. If no capital record exists, the lower-case record
    // stays in use but is still shrunk as a small capital below.
    bool small_caps = r.family == k_family_fusion && is_lower(cp);
    if (small_caps) {
        const QoxCWispGlyph *upper = QoxCWisp_findIn(QoxCWisp_glyphs, QoxCWisp_glyphCount, cp - 32);
        if (upper)
            rec = upper;
    }
    const uint32_t rc = rec->code_point;

    // Looked up by rc, so a small capital takes the capital's monospace form. Because it is
    // assigned after the italic lookup, a monospace alternate always wins, and italic is not
    // looked up at all when mono is set.
    const QoxCWispGlyph *mono_alt =
        request->mono ? QoxCWisp_findIn(QoxCWisp_monoGlyphs, QoxCWisp_monoCount, rc) : nullptr;
    if (!request->mono && request->italic) {
        const QoxCWispGlyph *alt = QoxCWisp_findIn(QoxCWisp_italicGlyphs, QoxCWisp_italicCount, rc);
        if (alt)
            rec = alt;
    }
    if (mono_alt)
        rec = mono_alt;
    r.skeleton = rec->skeleton;
    r.mark = rec->mark;
    r.mark_x = rec->mark_x;
    r.mark_y = rec->mark_y;
    double advance = rec->advance;

    // Uses rc, so Fusion's small capital a also gets the A drawn above.
    if (r.family == k_family_fusion && !mono_alt) {
        uint32_t upper = is_lower(rc) ? rc - 32 : rc;
        if (upper == 'A')
            r.skeleton = k_fusion_a;
        else if (upper == 'E')
            r.skeleton = k_fusion_e;
        else if (upper == 'F')
            r.skeleton = k_fusion_f;
        else if (upper == 'H')
            r.skeleton = k_fusion_h;
    }
    /* Serif draws its own lower case (italic too: it has no italic forms),
     * commas and quotation marks, with its own lower-case advances; a
     * monospace alternate keeps its skeleton. */
    if (r.family == k_family_serif && !mono_alt) {
        // Looked up by the requested cp rather than rc. For example, 'm' takes advance 936 from
        // the table.
        const QoxCWispGlyph *own = QoxCWisp_findIn(QoxCWisp_serifGlyphs, QoxCWisp_serifCount, cp);
        if (own)
            r.skeleton = own->skeleton;
        if (is_lower(cp))
            advance = k_serif_advances[cp - 'a'];
    }

    /* Symbols are Sans at 1.3 times their skeleton, never snapped. They are
     * scaled before the monospace fitting so that a monospace symbol still
     * fits its 600 units. */
    if (is_symbol(rc)) {
        // Family and variant are reset, so the style fetched below is plain unvaried Sans. An
        // advance of 500 becomes 650 before any monospace fitting.
        r.symbol = 1;
        r.family = 0;
        r.variant = 0;
        r.x_scale = 1.3;
        r.y_scale = 1.3;
        r.y_offset = -105.0;
        advance *= 1.3;
        small_caps = false;
    }

    // Centres the glyph's ink in the cell. Advance 400 gives m = 300 and x_offset = (600 - 300) /
    // 2 - 50 = 100. Advance 800 gives m = 700, so x_scale becomes 500/700 ≈ 0.714 and x_offset 50
    // - 35.7 ≈ 14.3. Arabic is instead stretched or squeezed by 600 / advance with no offset.
    if (request->mono) {
        bool arabic_fit = is_arabic(rc) && !mono_alt;
        if (!mono_alt) {
            if (arabic_fit) {
                if (advance > 100)
                    r.x_scale *= 600.0 / advance;
            } else if (advance > 100) {
                double m = advance - 100.0;
                if (m > 500.0) {
                    r.x_scale *= 500.0 / m;
                    r.x_offset = 50.0 - 50.0 * 500.0 / m;
                } else {
                    r.x_offset = (600.0 - m) / 2.0 - 50.0;
                }
            }
        }
        // A pen heavier than regular shrinks the glyph toward x = 300 by f = (500 - delta) / 500;
        // a delta of 62 gives f = 0.876. A lighter pen changes nothing.
        double delta = (double)QoxCWisp_weightPen(request->weight) - (double)QOXC_WISP_REGULAR_PEN;
        if (delta > 0 && !arabic_fit) {
            double f = (500.0 - delta) / 500.0;
            r.x_offset = (1.0 - f) * 300.0 + r.x_offset * f;
            r.x_scale *= f;
        }
        advance = (double)QOXC_WISP_MONO_ADVANCE;
    }

    // 0.84 width and 0.76 height. The baseline stays put because 44 × 0.76 + 10.56 = 44. In a
    // monospace cell, 0.08 is half of the 16% of width given up.
    if (small_caps) {
        r.x_scale *= 0.84;
        r.x_offset *= 0.84;
        if (request->mono)
            r.x_offset += (double)QOXC_WISP_MONO_ADVANCE * 0.08; /* keep it centred in its cell */
        else
            advance *= 0.84;
        r.y_scale = 0.76;
        r.y_offset = 10.56; /* keeps the baseline line at 44 */
    }

    // Width scales the scale, the offset and the advance. Tracking is then added with a floor of
    // 1, and half of it goes to the offset. For example, 602 × 0.9 = 541.8 rounds to 542, and
    // tracking -45 then gives 497 with an offset change of -22.5.
    QoxCTypeRasterStyle style = QoxCTypeRasterStyle_get(r.family, r.variant, nullptr, nullptr);
    r.x_scale *= style.width;
    r.x_offset *= style.width;
    advance = round_half_up(advance * style.width);
    if (style.tracking != 0.0 && advance != 0.0) {
        advance = advance + style.tracking > 1.0 ? round_half_up(advance + style.tracking) : 1.0;
        r.x_offset += style.tracking / 2.0;
    }
    r.advance = advance;
    return r;
}

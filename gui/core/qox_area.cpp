/* qox_area.cpp - coordinate encodings and rectangle helpers. */
#include "gui/core/qox_types.h"

#include <algorithm>

// A payload above the negative base encodes a negative percentage: base plus 5 comes back as -5;
// any other coordinate gives 0.
extern "C" int qox_coord_get_pct(qox_coord v)
{
    if (!qox_coord_is_pct(v)) {
        return 0;
    }
    int payload = qox_coord_payload(v);
    return payload > QOX_COORD_PCT_NEG_BASE ? -(payload - QOX_COORD_PCT_NEG_BASE) : payload;
}

// Plain coordinates pass through unchanged; a percentage is taken of reference and truncated
// toward zero, so 33% of 10 gives 3.
extern "C" int32_t qox_coord_resolve(qox_coord v, int32_t reference)
{
    if (!qox_coord_is_pct(v)) {
        return v;
    }
    return reference * qox_coord_get_pct(v) / 100;
}

// The upper bound is applied first, so when min resolves above max the result is min.
extern "C" int32_t qox_coord_clamp(int32_t value, qox_coord min, qox_coord max, int32_t reference)
{
    int32_t lo = qox_coord_resolve(min, reference);
    int32_t hi = qox_coord_resolve(max, reference);
    return std::max(std::min(value, hi), lo);
}

extern "C" void qox_area_set(qox_area *area, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
{
    area->x1 = x1;
    area->y1 = y1;
    area->x2 = x2;
    area->y2 = y2;
}

// Bounds are inclusive: x1 = 0 and x2 = 9 give a width of 10.
extern "C" qox_coord qox_area_get_width(const qox_area *area)
{
    return static_cast<qox_coord>(area->x2 - area->x1 + 1);
}

extern "C" qox_coord qox_area_get_height(const qox_area *area)
{
    return static_cast<qox_coord>(area->y2 - area->y1 + 1);
}

extern "C" void qox_area_set_width(qox_area *area, qox_coord width)
{
    // A width of 0 leaves x2 = x1 - 1, an empty area whose size is 0.
    area->x2 = static_cast<qox_coord>(area->x1 + width - 1);
}

extern "C" void qox_area_set_height(qox_area *area, qox_coord height)
{
    area->y2 = static_cast<qox_coord>(area->y1 + height - 1);
}

extern "C" void qox_area_move(qox_area *area, qox_coord dx, qox_coord dy)
{
    area->x1 = static_cast<qox_coord>(area->x1 + dx);
    area->x2 = static_cast<qox_coord>(area->x2 + dx);
    area->y1 = static_cast<qox_coord>(area->y1 + dy);
    area->y2 = static_cast<qox_coord>(area->y2 + dy);
}

// Counted in 32 bits so that a reversed or empty area yields 0 rather than a negative product.
extern "C" uint32_t qox_area_get_size(const qox_area *area)
{
    int32_t w = area->x2 - area->x1 + 1;
    int32_t h = area->y2 - area->y1 + 1;
    if (w <= 0 || h <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
}

// The clipped rectangle is written even when the areas do not overlap; only the return value says
// whether it is usable.
extern "C" bool qox_area_intersect(qox_area *out_res, const qox_area *a, const qox_area *b)
{
    qox_area res;
    res.x1 = std::max(a->x1, b->x1);
    res.y1 = std::max(a->y1, b->y1);
    res.x2 = std::min(a->x2, b->x2);
    res.y2 = std::min(a->y2, b->y2);
    *out_res = res;
    return res.x1 <= res.x2 && res.y1 <= res.y2;
}

// Gives the bounding box of both areas and checks neither for emptiness.
extern "C" void qox_area_join(qox_area *out_res, const qox_area *a, const qox_area *b)
{
    qox_area res;
    res.x1 = std::min(a->x1, b->x1);
    res.y1 = std::min(a->y1, b->y1);
    res.x2 = std::max(a->x2, b->x2);
    res.y2 = std::max(a->y2, b->y2);
    *out_res = res;
}

namespace {

/* Whether (px, py) lies in the disc of radius r around (cx, cy). */
bool in_disc(int32_t px, int32_t py, int32_t cx, int32_t cy, int32_t r)
{
    int32_t dx = px - cx;
    int32_t dy = py - cy;
    // The boundary counts as inside: dx = 3, dy = 4, r = 5 is in the disc.
    return dx * dx + dy * dy <= r * r;
}

} // namespace

extern "C" bool qox_area_is_point_on(const qox_area *area, const qox_point *point, qox_coord radius)
{
    if (point->x < area->x1 || point->x > area->x2 || point->y < area->y1 || point->y > area->y2) {
        return false;
    }
    if (radius <= 0) {
        return true;
    }
    /* Counted in 32 bits: a width above 32767 does not fit a coordinate. */
    int32_t w = area->x2 - area->x1 + 1;
    int32_t h = area->y2 - area->y1 + 1;
    // The radius never exceeds half the shorter side: an area 10 by 4 with radius 5 uses r = 2.
    int32_t r = std::min<int32_t>(radius, std::min(w, h) / 2);
    if (r <= 0) {
        return true;
    }
    /* Only the corner squares can miss; there the point must be within the
     * quarter circle whose centre sits r pixels inside both edges. */
    int32_t left = area->x1 + r;
    int32_t right = area->x2 - r;
    int32_t top = area->y1 + r;
    int32_t bottom = area->y2 - r;
    int32_t px = point->x;
    int32_t py = point->y;
    // With r = 2 and the area starting at (0, 0), the point (0, 0) is tested against the centre
    // (2, 2): 8 > 4, so it misses.
    if (px < left && py < top) {
        return in_disc(px, py, left, top, r);
    }
    if (px > right && py < top) {
        return in_disc(px, py, right, top, r);
    }
    if (px < left && py > bottom) {
        return in_disc(px, py, left, bottom, r);
    }
    if (px > right && py > bottom) {
        return in_disc(px, py, right, bottom, r);
    }
    return true;
}

// Edges are inclusive, so areas that only touch, with a->x2 equal to b->x1, count as overlapping.
extern "C" bool qox_area_is_on(const qox_area *a, const qox_area *b)
{
    return a->x1 <= b->x2 && a->x2 >= b->x1 && a->y1 <= b->y2 && a->y2 >= b->y1;
}

// With a radius, only the four corners of ain are tested against the rounded holder.
extern "C" bool qox_area_is_in(const qox_area *ain, const qox_area *aholder, qox_coord radius)
{
    if (ain->x1 < aholder->x1 || ain->y1 < aholder->y1 || ain->x2 > aholder->x2 || ain->y2 > aholder->y2) {
        return false;
    }
    if (radius <= 0) {
        return true;
    }
    const qox_point corners[4] = {
        {ain->x1, ain->y1}, {ain->x2, ain->y1}, {ain->x1, ain->y2}, {ain->x2, ain->y2}};
    for (const qox_point &corner : corners) {
        if (!qox_area_is_point_on(aholder, &corner, radius)) {
            return false;
        }
    }
    return true;
}

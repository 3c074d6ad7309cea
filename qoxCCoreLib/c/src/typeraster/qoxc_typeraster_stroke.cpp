/* qoxc_typeraster_stroke.cpp - stroke outlines as small polygons, and
 * QoxCTypeRaster_strokePath, which parses, strokes and fills in one call
 * (QoxCTypeRaster_strokeBuilt: the same for a path already built).
 *
 * A stroke is not one outline but many pieces: a quad per segment, a join
 * polygon at each corner, a cap at each open end. Overlaps are harmless
 * because every piece has the same orientation and the fill uses the
 * non-zero rule.
 *
 * Sections: polygon output, pieces, the builder, stroking a path.
 */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_build.h"

/* ---- Polygon output ------------------------------------------------------ */

namespace {

constexpr float kMinLength = 1e-6f;
constexpr unsigned kCircleSides = 24;
constexpr double kTwoPi = 6.28318530717958647692;
constexpr uint32_t kKeptDirections = 256; /* segment directions a subpath keeps for its joins */

// The growing polygon array and the stroke's shape. Pooled (for a stroke
// that is filled at once and thrown away) all points go into one block and
// the polygons point into it only when the stroke is finished.
struct Builder {
    QoxCTypeRasterPolygon *polys; /* pieces made so far */
    uint32_t count;               /* pieces held */
    uint32_t capacity;            /* pieces the array can hold */
    float h;                      /* half the width */
    int cap;                      /* QOXC_TYPERASTER_CAP_... */
    int join;                     /* QOXC_TYPERASTER_JOIN_... */
    float miter_limit;            /* longest miter, in widths */
    bool pooled;                  /* points go to pool, not one block each */
    QoxCTypeRasterPoint *pool;    /* every piece's points, in order */
    size_t pool_count;            /* points held */
    size_t pool_capacity;         /* points the pool can hold */
    uint8_t *circles;             /* pooled: 1 for each piece that is a circle */
    bool carved;                  /* reserved: polys, pool and circles are one allocation, starting at polys */
};

// Frees a builder's arrays (the pieces' own points are the caller's affair).
void releaseArrays(Builder *b)
{
    QoxCMem_free(b->polys);
    if (!b->carved) {
        QoxCMem_free(b->pool);
        QoxCMem_free(b->circles);
    }
    b->carved = false;
    b->polys = nullptr;
    b->pool = nullptr;
    b->circles = nullptr;
}

// Copies a piece's points. The pieces have 3, 4 or 24 points: copies of a
// known size compile to a few moves, where one of any size became a string
// move whose start-up cost more than the copy.
void copyPoints(QoxCTypeRasterPoint *to, const QoxCTypeRasterPoint *from, uint32_t n)
{
    switch (n) {
    case 3: std::memcpy(to, from, 3 * sizeof(QoxCTypeRasterPoint)); break;
    case 4: std::memcpy(to, from, 4 * sizeof(QoxCTypeRasterPoint)); break;
    case kCircleSides: std::memcpy(to, from, kCircleSides * sizeof(QoxCTypeRasterPoint)); break;
    default: std::memcpy(to, from, n * sizeof(QoxCTypeRasterPoint)); break;
    }
}

QoxCStatus poolPoints(Builder *b, const QoxCTypeRasterPoint *pts, uint32_t n)
{
    if (b->pool_count + n > b->pool_capacity) {
        if (b->carved) // a reserved pool holds every piece a path can make: never reached
            return QOXC_STATUS_NO_MEMORY;
        size_t cap = b->pool_capacity ? b->pool_capacity : 256;
        while (cap < b->pool_count + n)
            cap *= 2;
        if (cap > SIZE_MAX / sizeof(QoxCTypeRasterPoint))
            return QOXC_STATUS_NO_MEMORY;
        void *grown = QoxCMem_realloc(b->pool, cap * sizeof(QoxCTypeRasterPoint));
        if (!grown)
            return QOXC_STATUS_NO_MEMORY;
        b->pool = static_cast<QoxCTypeRasterPoint *>(grown);
        b->pool_capacity = cap;
    }
    copyPoints(b->pool + b->pool_count, pts, n);
    b->pool_count += n;
    return QOXC_STATUS_OK;
}

QoxCStatus emit(Builder *b, const QoxCTypeRasterPoint *pts, uint32_t n)
{
    if (b->count == b->capacity) {
        if (b->carved || b->capacity > UINT32_MAX / 2 / sizeof(QoxCTypeRasterPolygon))
            return QOXC_STATUS_NO_MEMORY;
        uint32_t cap = b->capacity ? b->capacity * 2 : 8;
        void *grown = QoxCMem_realloc(b->polys, static_cast<size_t>(cap) * sizeof(QoxCTypeRasterPolygon));
        if (!grown)
            return QOXC_STATUS_NO_MEMORY;
        b->polys = static_cast<QoxCTypeRasterPolygon *>(grown);
        if (b->pooled) {
            void *marks = QoxCMem_realloc(b->circles, cap);
            if (!marks)
                return QOXC_STATUS_NO_MEMORY;
            b->circles = static_cast<uint8_t *>(marks);
        }
        b->capacity = cap;
    }
    if (b->pooled) {
        QoxCStatus st = poolPoints(b, pts, n);
        if (st == QOXC_STATUS_OK) {
            b->circles[b->count] = 0;
            b->polys[b->count++] = QoxCTypeRasterPolygon{nullptr, n, 1}; // points set when finished
        }
        return st;
    }
    auto *copy = static_cast<QoxCTypeRasterPoint *>(QoxCMem_alloc(n * sizeof(QoxCTypeRasterPoint)));
    if (!copy)
        return QOXC_STATUS_NO_MEMORY;
    std::memcpy(copy, pts, n * sizeof(QoxCTypeRasterPoint));
    b->polys[b->count++] = QoxCTypeRasterPolygon{copy, n, 1};
    return QOXC_STATUS_OK;
}

/* ---- Pieces ----------------------------------------------------------------
 * Orientation: with u the left normal (-dy, dx), the segment quad
 * (p0 + hu, p1 + hu, p1 - hu, p0 - hu) has a negative shoelace sum
 * (x_i y_i+1 - x_i+1 y_i) in any direction, as do the circle and the square
 * cap. A join written as (vertex, +hJ, miter, +hK) comes out positive for
 * turns to one side, so joins are reversed when needed. */

struct Vec {
    float x, y;
};

Vec sub(QoxCTypeRasterPoint a, QoxCTypeRasterPoint b)
{
    return Vec{a.x - b.x, a.y - b.y};
}

QoxCTypeRasterPoint along(QoxCTypeRasterPoint p, Vec v, float s)
{
    return QoxCTypeRasterPoint{p.x + v.x * s, p.y + v.y * s};
}

// In a double the squares of two floats are exact and their sum is rounded
// once, so for finite sides this gives the library's float hypot without
// its call; infinities and NaN keep the library's answers.
float length(Vec v)
{
    const double x = v.x, y = v.y;
    const float r = static_cast<float>(std::sqrt(x * x + y * y));
    return std::isfinite(v.x) && std::isfinite(v.y) ? r : std::hypot(v.x, v.y);
}

// The unit circle's corners, worked out once: round joins put a circle on
// every vertex of a flattened curve.
struct UnitCircle {
    float c[kCircleSides], s[kCircleSides]; /* cos and sin of i × 2π / 24 */
    UnitCircle()
    {
        for (unsigned i = 0; i < kCircleSides; ++i) {
            double a = i * kTwoPi / kCircleSides;
            c[i] = static_cast<float>(std::cos(a));
            s[i] = static_cast<float>(std::sin(a));
        }
    }
};

QoxCStatus circle(Builder *b, QoxCTypeRasterPoint c)
{
    static const UnitCircle unit;
    QoxCTypeRasterPoint pts[kCircleSides];
    for (unsigned i = 0; i < kCircleSides; ++i)
        pts[i] = QoxCTypeRasterPoint{c.x + b->h * unit.c[i], c.y - b->h * unit.s[i]};
    QoxCStatus st = emit(b, pts, kCircleSides);
    if (st == QOXC_STATUS_OK && b->pooled)
        b->circles[b->count - 1] = 1; // the fill can sweep it without looking at its points
    return st;
}

// The quad of the segment p0 -> p1; *out_dir (when given) receives its unit
// direction, left unset for a segment too short to draw (false).
QoxCStatus segment(Builder *b, QoxCTypeRasterPoint p0, QoxCTypeRasterPoint p1, Vec *out_dir, bool *out_drawn)
{
    Vec d = sub(p1, p0);
    float len = length(d);
    *out_drawn = len >= kMinLength;
    if (!*out_drawn)
        return QOXC_STATUS_OK;
    Vec dir = {d.x / len, d.y / len};
    if (out_dir)
        *out_dir = dir;
    Vec u = {-dir.y, dir.x};
    QoxCTypeRasterPoint q[4] = {along(p0, u, b->h), along(p1, u, b->h), along(p1, u, -b->h), along(p0, u, -b->h)};
    return emit(b, q, 4);
}

// A cap at p, dir the unit direction pointing out of the stroke.
QoxCStatus capAt(Builder *b, QoxCTypeRasterPoint p, Vec dir)
{
    if (b->cap == QOXC_TYPERASTER_CAP_ROUND)
        return circle(b, p);
    if (b->cap != QOXC_TYPERASTER_CAP_SQUARE)
        return QOXC_STATUS_OK;
    Vec n = {-dir.y, dir.x};
    QoxCTypeRasterPoint q[4] = {along(p, n, b->h), along(along(p, n, b->h), dir, b->h),
                                along(along(p, n, -b->h), dir, b->h), along(p, n, -b->h)};
    return emit(b, q, 4);
}

// The cap of an open end from its own segment (a >= b apart), pointing from b to a.
QoxCStatus capFrom(Builder *b, QoxCTypeRasterPoint end, QoxCTypeRasterPoint inner)
{
    Vec d = sub(end, inner);
    float len = length(d);
    if (!(len >= kMinLength))
        return QOXC_STATUS_OK;
    return capAt(b, end, Vec{d.x / len, d.y / len});
}

QoxCStatus emitOriented(Builder *b, QoxCTypeRasterPoint *pts, uint32_t n)
{
    float area = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const QoxCTypeRasterPoint &p = pts[i], &q = pts[(i + 1) % n];
        area += p.x * q.y - q.x * p.y;
    }
    if (area > 0.0f)
        for (uint32_t i = 0; i < n / 2; ++i) {
            QoxCTypeRasterPoint t = pts[i];
            pts[i] = pts[n - 1 - i];
            pts[n - 1 - i] = t;
        }
    return emit(b, pts, n);
}

// The join at v between the unit directions d1 (in) and d2 (out).
QoxCStatus joinAt(Builder *b, QoxCTypeRasterPoint v, Vec d1, Vec d2)
{
    float cr = d1.x * d2.y - d1.y * d2.x;
    if (!(std::fabs(cr) >= kMinLength))
        return QOXC_STATUS_OK;
    // The left normals point into the turn when it bends to the left (cr > 0).
    float side = cr > 0.0f ? -1.0f : 1.0f;
    Vec J = {-d1.y * side, d1.x * side}, K = {-d2.y * side, d2.x * side};
    if (b->join == QOXC_TYPERASTER_JOIN_ROUND)
        return circle(b, v);
    if (b->join == QOXC_TYPERASTER_JOIN_MITER) {
        Vec s = {J.x + K.x, J.y + K.y};
        float sl = length(s);
        float cos_half = sl > 0.0f ? (J.x * s.x + J.y * s.y) / sl : 0.0f;
        if (cos_half > kMinLength && b->miter_limit >= 1.0f / cos_half) {
            QoxCTypeRasterPoint q[4] = {v, along(v, J, b->h), along(v, s, b->h / cos_half / sl), along(v, K, b->h)};
            return emitOriented(b, q, 4);
        }
    }
    QoxCTypeRasterPoint t[3] = {v, along(v, J, b->h), along(v, K, b->h)};
    return emitOriented(b, t, 3);
}

/* ---- The builder ------------------------------------------------------- */

// Index of the nearest point before (step -1) or after (step +1) point i that
// lies at least kMinLength away, or -1. Closed subpaths wrap around.
int64_t neighbour(const QoxCTypeRasterSubpath *sp, uint32_t i, int step)
{
    int64_t n = sp->count, j = i;
    for (int64_t k = 1; k < n; ++k) {
        j += step;
        if (j < 0 || j >= n) {
            if (!sp->closed)
                return -1;
            j = (j + n) % n;
        }
        // A length is never below either side, so most points are known
        // to be far enough without working it out.
        const Vec d = sub(sp->points[j], sp->points[i]);
        if (std::fabs(d.x) >= kMinLength || std::fabs(d.y) >= kMinLength || length(d) >= kMinLength)
            return j;
    }
    return -1;
}

QoxCStatus strokeSubpath(Builder *b, const QoxCTypeRasterSubpath *sp)
{
    uint32_t n = sp->count;
    const QoxCTypeRasterPoint *p = sp->points;
    if (n == 0 || !p)
        return QOXC_STATUS_OK;
    if (n == 1) // a lone point: a dot (round) or a half-box to its right (square)
        return sp->closed ? static_cast<QoxCStatus>(QOXC_STATUS_OK) : capAt(b, p[0], Vec{1.0f, 0.0f});
    QoxCStatus st = QOXC_STATUS_OK;
    // The joins need the directions of the segments on either side of each
    // vertex; a subpath of common size keeps them from the segment loop
    // instead of working each length out twice more. Segment i runs from
    // point i to point i + 1 (the last of a closed subpath back to 0).
    Vec dirs[kKeptDirections];
    bool drawn[kKeptDirections];
    const bool keep = n <= kKeptDirections;
    uint32_t segments = sp->closed ? n : n - 1;
    for (uint32_t i = 0; i < segments && st == QOXC_STATUS_OK; ++i) {
        bool made = false;
        st = segment(b, p[i], p[(i + 1) % n], keep ? &dirs[i] : nullptr, &made);
        if (keep)
            drawn[i] = made;
    }
    uint32_t first = sp->closed ? 0 : 1, last = sp->closed ? n : n - 1;
    for (uint32_t i = first; i < last && st == QOXC_STATUS_OK; ++i) {
        // A drawn segment next to the vertex is the neighbour that would be
        // found (its length is at least the minimum), and its kept direction
        // is the quotient worked out here.
        const uint32_t before = i == 0 ? n - 1 : i - 1, after = i; /* segments into and out of point i */
        if (keep && drawn[before] && drawn[after]) {
            st = joinAt(b, p[i], dirs[before], dirs[after]);
            continue;
        }
        int64_t prev = neighbour(sp, i, -1), next = neighbour(sp, i, +1);
        if (prev < 0 || next < 0)
            continue;
        Vec d1 = sub(p[i], p[prev]), d2 = sub(p[next], p[i]);
        float l1 = length(d1), l2 = length(d2);
        st = joinAt(b, p[i], Vec{d1.x / l1, d1.y / l1}, Vec{d2.x / l2, d2.y / l2});
    }
    if (!sp->closed && st == QOXC_STATUS_OK)
        st = capFrom(b, p[0], p[1]);
    if (!sp->closed && st == QOXC_STATUS_OK)
        st = capFrom(b, p[n - 1], p[n - 2]);
    return st;
}

// Builds the stroke into *b (set up by the caller); on failure frees it all.
QoxCStatus buildInto(Builder *b, const QoxCTypeRasterSubpath *subpaths, uint32_t subpath_count)
{
    QoxCStatus st = QOXC_STATUS_OK;
    for (uint32_t i = 0; i < subpath_count && st == QOXC_STATUS_OK; ++i)
        st = strokeSubpath(b, &subpaths[i]);
    if (st != QOXC_STATUS_OK) {
        if (!b->pooled) {
            QoxCTypeRasterStroke_free(b->polys, b->count);
            b->polys = nullptr;
        }
        releaseArrays(b);
        b->count = 0;
        return st;
    }
    if (b->pooled) {
        size_t at = 0;
        for (uint32_t i = 0; i < b->count; ++i) {
            b->polys[i].points = b->pool + at;
            at += b->polys[i].count;
        }
    }
    return QOXC_STATUS_OK;
}

} // namespace

void QoxCTypeRasterStroke_free(QoxCTypeRasterPolygon *polygons, uint32_t count)
{
    if (!polygons)
        return;
    for (uint32_t i = 0; i < count; ++i)
        QoxCMem_free(polygons[i].points);
    QoxCMem_free(polygons);
}

QoxCStatus QoxCTypeRasterStroke_build(const QoxCTypeRasterSubpath *subpaths, uint32_t subpath_count, float width,
                                      int cap, int join, float miter_limit, QoxCTypeRasterPolygon **out_polys,
                                      uint32_t *out_count)
{
    QOXC_CHECK_ARG(out_polys != NULL);
    QOXC_CHECK_ARG(out_count != NULL);
    QOXC_CHECK_ARG(subpaths != NULL || subpath_count == 0);
    *out_polys = nullptr;
    *out_count = 0;
    if (!(width > 0.0f))
        return QOXC_STATUS_OK;
    Builder b = {nullptr, 0, 0, width / 2, cap, join, miter_limit, false, nullptr, 0, 0, nullptr, false};
    QoxCStatus st = buildInto(&b, subpaths, subpath_count);
    if (st != QOXC_STATUS_OK)
        return st;
    *out_polys = b.polys;
    *out_count = b.count;
    return QOXC_STATUS_OK;
}

int QoxCTypeRaster_capFromName(const char *name)
{
    if (name && std::strcmp(name, "round") == 0)
        return QOXC_TYPERASTER_CAP_ROUND;
    if (name && std::strcmp(name, "square") == 0)
        return QOXC_TYPERASTER_CAP_SQUARE;
    return QOXC_TYPERASTER_CAP_BUTT;
}

int QoxCTypeRaster_joinFromName(const char *name)
{
    if (name && std::strcmp(name, "round") == 0)
        return QOXC_TYPERASTER_JOIN_ROUND;
    if (name && std::strcmp(name, "bevel") == 0)
        return QOXC_TYPERASTER_JOIN_BEVEL;
    return QOXC_TYPERASTER_JOIN_MITER;
}

/* ---- Stroking a path ------------------------------------------------------ */

float QoxCTypeRaster_strokeTolerance(QoxCTypeRasterMatrix m)
{
    // A quarter of a device pixel; a transform that collapses everything
    // needs no detail at all.
    float s = QoxCTypeRasterTransform_scaleMeasure(m);
    return !(s >= 1e-6f) ? 250000.0f : std::fmax(1e-4f, 0.25f / s);
}

namespace {

// Room for every piece a path can make, so that a pooled stroke the size of
// a glyph's takes three allocations instead of growing piece by piece: per
// point at most a segment quad and a join (a circle at most), per subpath
// two caps. Larger strokes grow as they go. False: no memory.
bool reservePooled(Builder *b, const QoxCTypeRasterPath *path)
{
    uint64_t points = 0;
    for (uint32_t i = 0; i < path->count; ++i)
        points += path->subpaths[i].count;
    const uint64_t pieces = 2 * points + 2 * uint64_t{path->count},
                   pool = 28 * points + 2 * kCircleSides * uint64_t{path->count};
    if (pieces == 0 || pool > (uint64_t{1} << 16))
        return true;
    // One allocation for the three: polygons, then points, then circle marks.
    const size_t poly_bytes = pieces * sizeof(QoxCTypeRasterPolygon), pool_bytes = pool * sizeof(QoxCTypeRasterPoint);
    auto *block = static_cast<unsigned char *>(QoxCMem_alloc(poly_bytes + pool_bytes + pieces));
    if (!block)
        return false;
    b->carved = true;
    b->polys = reinterpret_cast<QoxCTypeRasterPolygon *>(block);
    b->pool = reinterpret_cast<QoxCTypeRasterPoint *>(block + poly_bytes);
    b->circles = block + poly_bytes + pool_bytes;
    b->capacity = static_cast<uint32_t>(pieces);
    b->pool_capacity = static_cast<size_t>(pool);
    return true;
}

// QoxCTypeRaster_strokeBuilt into a buffer, or into a plane when buf is null.
QoxCStatus strokeBuiltInto(QoxCTypeRasterBuffer *buf, QoxCTypeRasterPlane *plane, QoxCTypeRasterMatrix m,
                           QoxCTypeRasterPath *path, float width, int cap, int join, float miter_limit,
                           QoxCTypeRasterArea *changed)
{
    for (uint32_t i = 0; i < path->count; ++i)
        for (uint32_t j = 0; j < path->subpaths[i].count; ++j)
            path->subpaths[i].points[j] = QoxCTypeRasterTransform_apply(m, path->subpaths[i].points[j]);
    float device_width = width * QoxCTypeRasterTransform_scaleMeasure(m);
    if (!(device_width > 0.0f))
        return QOXC_STATUS_OK;
    // The same pieces as QoxCTypeRasterStroke_build, pooled: they live only
    // for this fill.
    Builder b = {nullptr, 0, 0, device_width / 2, cap, join, miter_limit, true, nullptr, 0, 0, nullptr, false};
    if (!reservePooled(&b, path))
        return QOXC_STATUS_NO_MEMORY;
    QoxCStatus st = buildInto(&b, path->subpaths, path->count);
    if (st == QOXC_STATUS_OK) {
        st = buf ? QoxCTypeRasterFill_fillStroke(buf, b.polys, b.count, b.circles, changed)
                 : QoxCTypeRasterFill_fillStrokePlane(plane, b.polys, b.count, b.circles, changed);
        releaseArrays(&b);
    }
    return st;
}

} // namespace

QoxCStatus QoxCTypeRaster_strokeBuilt(QoxCTypeRasterBuffer *buf, QoxCTypeRasterMatrix m, QoxCTypeRasterPath *path,
                                      float width, int cap, int join, float miter_limit, QoxCTypeRasterArea *changed)
{
    QOXC_CHECK_ARG(buf != NULL);
    QOXC_CHECK_ARG(path != NULL);
    return strokeBuiltInto(buf, nullptr, m, path, width, cap, join, miter_limit, changed);
}

QoxCStatus QoxCTypeRaster_strokeBuiltPlane(QoxCTypeRasterPlane *plane, QoxCTypeRasterMatrix m,
                                           QoxCTypeRasterPath *path, float width, int cap, int join,
                                           float miter_limit, QoxCTypeRasterArea *changed)
{
    QOXC_CHECK_ARG(plane != NULL);
    QOXC_CHECK_ARG(path != NULL);
    return strokeBuiltInto(nullptr, plane, m, path, width, cap, join, miter_limit, changed);
}

QoxCStatus QoxCTypeRaster_strokePath(QoxCTypeRasterBuffer *buf, const char *transform, const char *d, float width,
                                     int cap, int join, float miter_limit)
{
    QOXC_CHECK_ARG(buf != NULL);
    QOXC_CHECK_ARG(d != NULL);
    QoxCTypeRasterMatrix m = QoxCTypeRasterTransform_identity();
    if (transform)
        (void)QoxCTypeRasterTransform_parse(transform, std::strlen(transform), &m); // keeps what parsed
    QoxCTypeRasterPath path;
    QoxCStatus st = QoxCTypeRasterPath_parse(d, std::strlen(d), QoxCTypeRaster_strokeTolerance(m), &path);
    if (st != QOXC_STATUS_OK)
        return st;
    st = QoxCTypeRaster_strokeBuilt(buf, m, &path, width, cap, join, miter_limit, nullptr);
    QoxCTypeRasterPath_free(&path);
    return st;
}

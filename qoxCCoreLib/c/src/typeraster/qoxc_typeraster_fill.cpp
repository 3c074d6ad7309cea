/* qoxc_typeraster_fill.cpp - anti-aliased polygon fill.
 *
 * Each row is sampled on four horizontal lines at quarter-pixel spacing. On
 * a sample line the crossings with every edge are sorted and turned into
 * spans, and each span adds its exact horizontal extent (a quarter per
 * line) to the row's coverage cells. The row is painted once at the end, so
 * overlapping polygons never blend twice into the same pixel.
 *
 * Strokes arrive as hundreds of small overlapping polygons, so testing every
 * edge on every line would dominate. The edges are bucketed by the row of
 * their top instead, and the lines sweep down with a list of the edges
 * reached and not yet passed; the crossings are exactly those of testing
 * every edge against every line.
 *
 * Equal crossing positions are ordered by the edge's place in the buckets,
 * so the spans (and with them the float sums in the cells) never depend on
 * the sort used. A solid colour is written straight into pixels where the
 * blend provably gives the same bytes.
 *
 * Sections: scratch, edges, crossings and spans, painting, the fill.
 */
#include "typeraster/qoxc_typeraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

/* ---- Scratch ---------------------------------------------------------------- */

// Where a sample line crosses an edge: the position as an ordered integer in
// the high half, the edge's index in the low half. Sorting these sorts by
// position, equal positions by edge.
using Crossing = uint64_t;

// One edge that can cross a sample line, as written in its polygon.
struct Edge {
    float ax, ay;      /* start point */
    float dx, dy;      /* end minus start */
    float top, bottom; /* min and max y: the edge spans [top, bottom) */
    int32_t dir;       /* +1 when the edge runs downward */
    uint32_t bucket;   /* row of its top, from the first row */
};

// Scratch of one fill, carved from one allocation.
struct Scratch {
    void *block;         /* the allocation */
    Crossing *crossings; /* crossings of the current sample line */
    Edge *staged;        /* edges in polygon order */
    Edge *edges;         /* the same, bucketed by the row of their top */
    float *cells;        /* coverage of the current row, one per column */
    uint32_t *bucket;    /* rows + 1 starts into edges */
    uint32_t *active;    /* indices of edges reached and not yet passed */
};

constexpr size_t roundUp(size_t n)
{
    return (n + 15) & ~size_t{15};
}

// False when memory runs out (the caller has bounded the sizes).
bool allocScratch(Scratch *s, uint32_t width, uint32_t edges, uint32_t rows)
{
    const size_t crossings = roundUp(size_t{edges} * sizeof(Crossing)), edge_bytes = roundUp(size_t{edges} * sizeof(Edge)),
                 cells = roundUp(size_t{width} * sizeof(float)), bucket = roundUp((size_t{rows} + 1) * sizeof(uint32_t)),
                 active = roundUp(size_t{edges} * sizeof(uint32_t));
    s->block = QoxCMem_alloc(crossings + 2 * edge_bytes + cells + bucket + active);
    if (!s->block)
        return false;
    auto *p = static_cast<unsigned char *>(s->block);
    s->crossings = reinterpret_cast<Crossing *>(p);
    p += crossings;
    s->staged = reinterpret_cast<Edge *>(p);
    p += edge_bytes;
    s->edges = reinterpret_cast<Edge *>(p);
    p += edge_bytes;
    s->cells = reinterpret_cast<float *>(p);
    p += cells;
    s->bucket = reinterpret_cast<uint32_t *>(p);
    p += bucket;
    s->active = reinterpret_cast<uint32_t *>(p);
    return true;
}

/* ---- Edges -------------------------------------------------------------------- */

// The row bucket of an edge's top: rows above the first go to the first.
uint32_t bucketOf(float top, uint32_t row_begin)
{
    return top < static_cast<float>(row_begin) + 1.0f ? 0 : static_cast<uint32_t>(top) - row_begin;
}

// The sample line of a row, exactly as the sweep computes it.
float sampleLine(uint32_t y, int i)
{
    return static_cast<float>(y) + (static_cast<float>(i) + 0.5f) * 0.25f;
}

// Whether [top, bottom) holds a sample line of the rows [row_begin, end).
// Most edges of a small circle are shorter than the line spacing and hold
// none; such an edge could never make a crossing.
bool meetsSampleLine(float top, float bottom, uint32_t row_begin, uint32_t end)
{
    uint32_t y = top < static_cast<float>(row_begin) ? row_begin : static_cast<uint32_t>(top);
    for (; y < end; ++y)
        for (int i = 0; i < 4; ++i) {
            float sy = sampleLine(y, i);
            if (sy >= top)
                return sy < bottom;
        }
    return false;
}

// Sorts the edges that can cross a sample line (a horizontal or NaN edge
// never can, nor one between two lines) into row buckets, in polygon order
// within each (a stable counting sort).
void bucketEdges(const QoxCTypeRasterPolygon *polygons, uint32_t count, uint32_t row_begin, uint32_t rows,
                 Scratch *s)
{
    std::fill(s->bucket, s->bucket + rows + 1, 0u);
    const float end = static_cast<float>(row_begin + rows);
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const QoxCTypeRasterPolygon &poly = polygons[k];
        if (poly.count < 2 || !poly.points)
            continue;
        for (uint32_t j = 0; j < poly.count; ++j) {
            QoxCTypeRasterPoint a = poly.points[j], b = poly.points[j + 1 == poly.count ? 0 : j + 1];
            float top = a.y < b.y ? a.y : b.y, bottom = a.y < b.y ? b.y : a.y;
            if (!(top < bottom) || !(top < end) || !meetsSampleLine(top, bottom, row_begin, row_begin + rows))
                continue;
            uint32_t row = bucketOf(top, row_begin);
            s->staged[n++] = Edge{a.x, a.y, b.x - a.x, b.y - a.y, top, bottom, a.y < b.y ? 1 : -1, row};
            ++s->bucket[row + 1];
        }
    }
    for (uint32_t r = 0; r < rows; ++r)
        s->bucket[r + 1] += s->bucket[r];
    uint32_t *fill = s->active; // borrowed as the per-bucket write position
    std::copy(s->bucket, s->bucket + rows, fill);
    for (uint32_t i = 0; i < n; ++i)
        s->edges[fill[s->staged[i].bucket]++] = s->staged[i];
}

/* ---- Crossings and spans ------------------------------------------------------ */

// A float's bits turned into an unsigned integer of the same order (both
// zeros alike: -0 is made +0 first, which no span sum can tell apart).
uint64_t orderOf(float x)
{
    x += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float positionOf(Crossing c)
{
    uint32_t bits = static_cast<uint32_t>(c >> 32);
    bits = (bits & 0x80000000u) ? bits & 0x7FFFFFFFu : ~bits;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The crossings of sample line sy; edges not yet reached stay active,
// edges passed leave for good (later lines are lower still). The active
// list stays in edge order, which the keys record for equal positions.
uint32_t crossingsAt(Scratch *s, uint32_t *n_active, float sy, uint32_t width)
{
    uint32_t n = 0, kept = 0;
    const float far_right = static_cast<float>(width) + 1.0f;
    for (uint32_t i = 0; i < *n_active; ++i) {
        const uint32_t index = s->active[i];
        const Edge &e = s->edges[index];
        if (!(sy < e.bottom))
            continue;
        s->active[kept++] = index;
        if (sy < e.top)
            continue;
        float x = (sy - e.ay) / e.dy * e.dx + e.ax;
        if (std::isnan(x))
            continue;
        if (std::isinf(x))
            x = x < 0.0f ? -1.0f : far_right;
        s->crossings[n++] = orderOf(x) << 32 | index;
    }
    *n_active = kept;
    return n;
}

// Crossings are distinct, so any correct sort gives the same order:
// insertion sort for the short lists, the library sort for long ones.
void sortCrossings(Crossing *c, uint32_t n)
{
    if (n > 12) {
        std::sort(c, c + n);
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        Crossing v = c[i];
        uint32_t j = i;
        for (; j > 0 && v < c[j - 1]; --j)
            c[j] = c[j - 1];
        c[j] = v;
    }
}

// The columns a row's spans touched, to clear and paint only those.
struct Touched {
    uint32_t lo, hi; /* [lo, hi) */
};

// Adds the span [x0, x1] of one sample line to the coverage cells.
void addSpan(float *cells, uint32_t width, float x0, float x1, Touched *t)
{
    x0 = std::max(x0, 0.0f);
    x1 = std::min(x1, static_cast<float>(width));
    if (!(x1 > x0))
        return;
    uint32_t c0 = static_cast<uint32_t>(x0), c1 = static_cast<uint32_t>(x1);
    t->lo = std::min(t->lo, c0);
    t->hi = std::max(t->hi, std::min(c1 + 1, width));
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

void addSpans(const Crossing *c, uint32_t n, int even_odd, const Edge *edges, float *cells, uint32_t width,
              Touched *t)
{
    if (even_odd) {
        for (uint32_t k = 0; k + 1 < n; k += 2)
            addSpan(cells, width, positionOf(c[k]), positionOf(c[k + 1]), t);
        return;
    }
    int32_t winding = 0;
    float start = 0.0f;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t before = winding;
        winding += edges[static_cast<uint32_t>(c[k])].dir;
        if (before == 0 && winding != 0)
            start = positionOf(c[k]);
        else if (before != 0 && winding == 0)
            addSpan(cells, width, start, positionOf(c[k]), t);
    }
}

/* ---- Painting ------------------------------------------------------------------- */

// A solid colour: the paint data of paintSolid, which the fill recognises
// and writes without calling.
struct SolidColor {
    uint8_t c[4]; /* c0, c1, c2, alpha */
};

void paintSolid(void *data, float, float, uint8_t out_color[4])
{
    const auto *solid = static_cast<const SolidColor *>(data);
    for (int i = 0; i < 4; ++i)
        out_color[i] = solid->c[i];
}

// Blends one covered pixel. Over a fully transparent pixel the blend works
// out to the colour itself with the alpha (o = 0, r = m: each component is
// round(c·m/m) = c and the alpha round(m·255) = alpha), and an opaque
// alpha replaces the pixel, so those are written directly.
void paintPixel(QoxCTypeRasterBuffer *buf, uint8_t *px, uint32_t x, uint32_t y, const uint8_t color[4], float cover)
{
    float a = std::floor(color[3] * std::min(cover, 1.0f) + 0.5f);
    if (!(a > 0.0f))
        return;
    uint8_t alpha = static_cast<uint8_t>(std::min(a, 255.0f));
    if (alpha == 255 || px[3] == 0) {
        px[0] = color[0];
        px[1] = color[1];
        px[2] = color[2];
        px[3] = alpha;
        return;
    }
    QoxCTypeRasterBuffer_blendPixel(buf, static_cast<int32_t>(x), static_cast<int32_t>(y), color[0], color[1],
                                    color[2], alpha);
}

/* ---- The fill --------------------------------------------------------------------- */

QoxCStatus fill(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons, uint32_t count, int even_odd,
                QoxCTypeRasterPaintFn paint, void *paint_data, const SolidColor *solid)
{
    uint64_t edges = 0;
    float min_y = INFINITY, max_y = -INFINITY;
    for (uint32_t k = 0; k < count; ++k) {
        if (polygons[k].count < 2 || !polygons[k].points)
            continue;
        edges += polygons[k].count;
        for (uint32_t j = 0; j < polygons[k].count; ++j) {
            float y = polygons[k].points[j].y;
            min_y = std::min(min_y, y); // NaN never wins these comparisons
            max_y = std::max(max_y, y);
        }
    }
    uint32_t width = QoxCTypeRasterBuffer_getWidth(buf), height = QoxCTypeRasterBuffer_getHeight(buf);
    if (edges == 0 || width == 0 || !(min_y <= max_y))
        return QOXC_STATUS_OK;
    float first = std::max(std::floor(min_y), 0.0f), last = std::min(std::ceil(max_y), static_cast<float>(height));
    if (!(first < last))
        return QOXC_STATUS_OK;
    if (edges > UINT32_MAX || edges > SIZE_MAX / 4 / (sizeof(Crossing) + 2 * sizeof(Edge) + sizeof(uint32_t)))
        return QOXC_STATUS_NO_MEMORY;
    const uint32_t row_begin = static_cast<uint32_t>(first), rows = static_cast<uint32_t>(last) - row_begin;

    Scratch s = {};
    if (!allocScratch(&s, width, static_cast<uint32_t>(std::max<uint64_t>(edges, rows)), rows))
        return QOXC_STATUS_NO_MEMORY;
    bucketEdges(polygons, count, row_begin, rows, &s);
    uint8_t *pixels = QoxCTypeRasterBuffer_getData(buf);
    std::fill(s.cells, s.cells + width, 0.0f);
    uint32_t n_active = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t e = s.bucket[r]; e < s.bucket[r + 1]; ++e)
            s.active[n_active++] = e;
        if (n_active == 0)
            continue;
        const uint32_t y = row_begin + r;
        Touched t = {width, 0};
        for (int i = 0; i < 4; ++i) {
            float sy = sampleLine(y, i);
            uint32_t n = crossingsAt(&s, &n_active, sy, width);
            sortCrossings(s.crossings, n);
            addSpans(s.crossings, n, even_odd, s.edges, s.cells, width, &t);
        }
        uint8_t *row = pixels + static_cast<size_t>(y) * width * 4;
        for (uint32_t x = t.lo; x < t.hi; ++x) {
            float cover = s.cells[x];
            s.cells[x] = 0.0f;
            if (!(cover > 0.0f))
                continue;
            if (solid) {
                paintPixel(buf, row + size_t{x} * 4, x, y, solid->c, cover);
                continue;
            }
            uint8_t color[4] = {0, 0, 0, 0};
            paint(paint_data, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, color);
            paintPixel(buf, row + size_t{x} * 4, x, y, color, cover);
        }
    }
    QoxCMem_free(s.block);
    return QOXC_STATUS_OK;
}

} // namespace

QoxCStatus QoxCTypeRasterFill_fillPolygonsPaint(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                                uint32_t count, int even_odd, QoxCTypeRasterPaintFn paint,
                                                void *paint_data)
{
    QOXC_CHECK_ARG(buf != NULL);
    QOXC_CHECK_ARG(paint != NULL);
    if (count == 0)
        return QOXC_STATUS_OK;
    QOXC_CHECK_ARG(polygons != NULL);
    // The fill's own solid paint is recognised so the solid path needs no calls.
    const SolidColor *solid = paint == paintSolid ? static_cast<const SolidColor *>(paint_data) : nullptr;
    return fill(buf, polygons, count, even_odd, paint, paint_data, solid);
}

QoxCStatus QoxCTypeRasterFill_fillPolygons(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                           uint32_t count, int even_odd, uint8_t c0, uint8_t c1, uint8_t c2,
                                           uint8_t alpha)
{
    QOXC_CHECK_ARG(buf != NULL);
    if (count == 0 || alpha == 0)
        return QOXC_STATUS_OK;
    SolidColor solid = {{c0, c1, c2, alpha}};
    return QoxCTypeRasterFill_fillPolygonsPaint(buf, polygons, count, even_odd, paintSolid, &solid);
}

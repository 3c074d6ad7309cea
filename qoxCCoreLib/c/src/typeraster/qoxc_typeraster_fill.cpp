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
 */
#include "typeraster/qoxc_typeraster.h"

#include <algorithm>
#include <cmath>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

// Where a sample line crosses an edge.
struct Crossing {
    float x;     /* column position */
    int32_t dir; /* +1 for a downward edge, -1 upward */
};

// One edge that can cross a sample line, as written in its polygon.
struct Edge {
    QoxCTypeRasterPoint a, b; /* start and end, in polygon order */
    float top, bottom;        /* min and max y: the edge spans [top, bottom) */
};

// Scratch of one fill, in one allocation each.
struct Scratch {
    float *cells;         /* coverage of the current row, one per column */
    Crossing *crossings;  /* crossings of the current sample line */
    Edge *edges;          /* bucketed by the row of their top */
    uint32_t *bucket;     /* rows + 1 starts into edges */
    uint32_t *active;     /* indices of edges reached and not yet passed */
};

void freeScratch(Scratch *s)
{
    QoxCMem_free(s->cells);
    QoxCMem_free(s->crossings);
    QoxCMem_free(s->edges);
    QoxCMem_free(s->bucket);
    QoxCMem_free(s->active);
}

// Calls fn(a, b, top, bottom) for every edge that can cross a sample line
// (a horizontal or NaN edge never can).
template <typename Fn>
void forEachEdge(const QoxCTypeRasterPolygon *polygons, uint32_t count, Fn fn)
{
    for (uint32_t k = 0; k < count; ++k) {
        const QoxCTypeRasterPolygon &poly = polygons[k];
        if (poly.count < 2 || !poly.points)
            continue;
        for (uint32_t j = 0; j < poly.count; ++j) {
            QoxCTypeRasterPoint a = poly.points[j], b = poly.points[j + 1 == poly.count ? 0 : j + 1];
            float top = a.y < b.y ? a.y : b.y, bottom = a.y < b.y ? b.y : a.y;
            if (top < bottom)
                fn(a, b, top, bottom);
        }
    }
}

// The row bucket of an edge's top: rows above the first go to the first.
uint32_t bucketOf(float top, uint32_t row_begin)
{
    return top < static_cast<float>(row_begin) + 1.0f ? 0 : static_cast<uint32_t>(top) - row_begin;
}

// Sorts the edges into row buckets (counting sort); edges starting below
// the last row are left out. Returns the number kept.
uint32_t bucketEdges(const QoxCTypeRasterPolygon *polygons, uint32_t count, uint32_t row_begin, uint32_t rows,
                     Scratch *s)
{
    std::fill(s->bucket, s->bucket + rows + 1, 0u);
    const float end = static_cast<float>(row_begin + rows);
    forEachEdge(polygons, count, [&](QoxCTypeRasterPoint, QoxCTypeRasterPoint, float top, float) {
        if (top < end)
            ++s->bucket[bucketOf(top, row_begin) + 1];
    });
    for (uint32_t r = 0; r < rows; ++r)
        s->bucket[r + 1] += s->bucket[r];
    uint32_t *fill = s->active; // borrowed as the per-bucket write position
    std::copy(s->bucket, s->bucket + rows, fill);
    forEachEdge(polygons, count, [&](QoxCTypeRasterPoint a, QoxCTypeRasterPoint b, float top, float bottom) {
        if (top < end)
            s->edges[fill[bucketOf(top, row_begin)]++] = Edge{a, b, top, bottom};
    });
    return s->bucket[rows];
}

// The crossings of sample line sy; edges not yet reached stay active,
// edges passed leave for good (later lines are lower still).
uint32_t crossingsAt(Scratch *s, uint32_t *n_active, float sy, uint32_t width)
{
    uint32_t n = 0, kept = 0;
    for (uint32_t i = 0; i < *n_active; ++i) {
        const Edge &e = s->edges[s->active[i]];
        if (!(sy < e.bottom))
            continue;
        s->active[kept++] = s->active[i];
        if (sy < e.top)
            continue;
        float x = (sy - e.a.y) / (e.b.y - e.a.y) * (e.b.x - e.a.x) + e.a.x;
        if (std::isnan(x))
            continue;
        if (std::isinf(x))
            x = x < 0.0f ? -1.0f : static_cast<float>(width) + 1.0f;
        s->crossings[n++] = Crossing{x, e.a.y < e.b.y ? 1 : -1};
    }
    *n_active = kept;
    return n;
}

// A line crosses few edges: insertion sort wins there; long lists go to the
// library sort. Equal positions may come in any order.
void sortCrossings(Crossing *c, uint32_t n)
{
    if (n > 48) {
        std::sort(c, c + n, [](const Crossing &a, const Crossing &b) { return a.x < b.x; });
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        Crossing v = c[i];
        uint32_t j = i;
        for (; j > 0 && v.x < c[j - 1].x; --j)
            c[j] = c[j - 1];
        c[j] = v;
    }
}

// Adds the span [x0, x1] of one sample line to the coverage cells.
void addSpan(float *cells, uint32_t width, float x0, float x1)
{
    x0 = std::max(x0, 0.0f);
    x1 = std::min(x1, static_cast<float>(width));
    if (!(x1 > x0))
        return;
    uint32_t c0 = static_cast<uint32_t>(x0), c1 = static_cast<uint32_t>(x1);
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

void addSpans(const Crossing *c, uint32_t n, int even_odd, float *cells, uint32_t width)
{
    if (even_odd) {
        for (uint32_t k = 0; k + 1 < n; k += 2)
            addSpan(cells, width, c[k].x, c[k + 1].x);
        return;
    }
    int32_t winding = 0;
    float start = 0.0f;
    for (uint32_t k = 0; k < n; ++k) {
        int32_t before = winding;
        winding += c[k].dir;
        if (before == 0 && winding != 0)
            start = c[k].x;
        else if (before != 0 && winding == 0)
            addSpan(cells, width, start, c[k].x);
    }
}

struct SolidColor {
    uint8_t c[4]; /* c0, c1, c2, alpha */
};

void paintSolid(void *data, float, float, uint8_t out_color[4])
{
    const auto *solid = static_cast<const SolidColor *>(data);
    for (int i = 0; i < 4; ++i)
        out_color[i] = solid->c[i];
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
    if (edges > UINT32_MAX || edges > SIZE_MAX / (sizeof(Crossing) + sizeof(Edge) + sizeof(uint32_t)))
        return QOXC_STATUS_NO_MEMORY;
    const uint32_t row_begin = static_cast<uint32_t>(first), rows = static_cast<uint32_t>(last) - row_begin;

    Scratch s = {};
    s.cells = static_cast<float *>(QoxCMem_alloc(width * sizeof(float)));
    s.crossings = static_cast<Crossing *>(QoxCMem_alloc(static_cast<size_t>(edges) * sizeof(Crossing)));
    s.edges = static_cast<Edge *>(QoxCMem_alloc(static_cast<size_t>(edges) * sizeof(Edge)));
    s.bucket = static_cast<uint32_t *>(QoxCMem_alloc((size_t{rows} + 1) * sizeof(uint32_t)));
    s.active = static_cast<uint32_t *>(QoxCMem_alloc(std::max<size_t>(edges, rows) * sizeof(uint32_t)));
    if (!s.cells || !s.crossings || !s.edges || !s.bucket || !s.active) {
        freeScratch(&s);
        return QOXC_STATUS_NO_MEMORY;
    }
    bucketEdges(polygons, count, row_begin, rows, &s);
    uint32_t n_active = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t e = s.bucket[r]; e < s.bucket[r + 1]; ++e)
            s.active[n_active++] = e;
        const uint32_t y = row_begin + r;
        std::fill(s.cells, s.cells + width, 0.0f);
        for (int i = 0; i < 4; ++i) {
            float sy = static_cast<float>(y) + (static_cast<float>(i) + 0.5f) * 0.25f;
            uint32_t n = crossingsAt(&s, &n_active, sy, width);
            sortCrossings(s.crossings, n);
            addSpans(s.crossings, n, even_odd, s.cells, width);
        }
        for (uint32_t x = 0; x < width; ++x) {
            if (!(s.cells[x] > 0.0f))
                continue;
            uint8_t color[4] = {0, 0, 0, 0};
            paint(paint_data, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, color);
            float a = std::floor(color[3] * std::min(s.cells[x], 1.0f) + 0.5f);
            if (a > 0.0f)
                QoxCTypeRasterBuffer_blendPixel(buf, static_cast<int32_t>(x), static_cast<int32_t>(y), color[0],
                                                color[1], color[2], static_cast<uint8_t>(std::min(a, 255.0f)));
        }
    }
    freeScratch(&s);
    return QOXC_STATUS_OK;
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

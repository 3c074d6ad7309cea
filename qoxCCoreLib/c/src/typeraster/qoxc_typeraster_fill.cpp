/* qoxc_typeraster_fill.cpp - anti-aliased polygon fill.
 *
 * Each row is sampled on four horizontal lines at quarter-pixel spacing. On
 * a sample line the crossings with every edge are sorted and turned into
 * spans, and each span adds its exact horizontal extent (a quarter per
 * line) to the row's coverage cells. The row is painted once at the end, so
 * overlapping polygons never blend twice into the same pixel.
 *
 * Cost is rows × 4 × edges: fine for glyphs and icons, not meant for huge
 * scenes.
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

uint32_t crossingsAt(const QoxCTypeRasterPolygon *polygons, uint32_t count, float s, uint32_t width,
                     Crossing *out)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const QoxCTypeRasterPolygon &poly = polygons[k];
        if (poly.count < 2 || !poly.points)
            continue;
        for (uint32_t j = 0; j < poly.count; ++j) {
            QoxCTypeRasterPoint a = poly.points[j], b = poly.points[j + 1 == poly.count ? 0 : j + 1];
            if (!(s >= std::min(a.y, b.y) && s < std::max(a.y, b.y)))
                continue;
            float x = (s - a.y) / (b.y - a.y) * (b.x - a.x) + a.x;
            if (std::isnan(x))
                continue;
            if (std::isinf(x))
                x = x < 0.0f ? -1.0f : static_cast<float>(width) + 1.0f;
            out[n++] = Crossing{x, a.y < b.y ? 1 : -1};
        }
    }
    return n;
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
    float row_begin = std::max(std::floor(min_y), 0.0f), row_end = std::min(std::ceil(max_y), static_cast<float>(height));
    if (!(row_begin < row_end))
        return QOXC_STATUS_OK;
    if (edges > SIZE_MAX / sizeof(Crossing))
        return QOXC_STATUS_NO_MEMORY;

    auto *cells = static_cast<float *>(QoxCMem_alloc(width * sizeof(float)));
    auto *crossings = static_cast<Crossing *>(QoxCMem_alloc(static_cast<size_t>(edges) * sizeof(Crossing)));
    if (!cells || !crossings) {
        QoxCMem_free(cells);
        QoxCMem_free(crossings);
        return QOXC_STATUS_NO_MEMORY;
    }
    for (uint32_t y = static_cast<uint32_t>(row_begin); y < static_cast<uint32_t>(row_end); ++y) {
        std::fill(cells, cells + width, 0.0f);
        for (int i = 0; i < 4; ++i) {
            float s = static_cast<float>(y) + (static_cast<float>(i) + 0.5f) * 0.25f;
            uint32_t n = crossingsAt(polygons, count, s, width, crossings);
            std::sort(crossings, crossings + n, [](const Crossing &a, const Crossing &b) { return a.x < b.x; });
            if (even_odd) {
                for (uint32_t k = 0; k + 1 < n; k += 2)
                    addSpan(cells, width, crossings[k].x, crossings[k + 1].x);
                continue;
            }
            int32_t winding = 0;
            float start = 0.0f;
            for (uint32_t k = 0; k < n; ++k) {
                int32_t before = winding;
                winding += crossings[k].dir;
                if (before == 0 && winding != 0)
                    start = crossings[k].x;
                else if (before != 0 && winding == 0)
                    addSpan(cells, width, start, crossings[k].x);
            }
        }
        for (uint32_t x = 0; x < width; ++x) {
            if (!(cells[x] > 0.0f))
                continue;
            uint8_t color[4] = {0, 0, 0, 0};
            paint(paint_data, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, color);
            float a = std::floor(color[3] * std::min(cells[x], 1.0f) + 0.5f);
            if (a > 0.0f)
                QoxCTypeRasterBuffer_blendPixel(buf, static_cast<int32_t>(x), static_cast<int32_t>(y), color[0],
                                                color[1], color[2], static_cast<uint8_t>(std::min(a, 255.0f)));
        }
    }
    QoxCMem_free(cells);
    QoxCMem_free(crossings);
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

/* qoxc_typeraster.h - the vector rasterizer: path text to anti-aliased pixels.
 *
 * Path text uses the syntax of SVG path data ("M 0 0 L 10 0 A 5 5 0 0 1 ...")
 * and may come with an SVG-style transform list ("translate(3 4) scale(2)").
 * Curves and arcs are flattened into polylines within a tolerance, strokes are
 * built as many small polygons (one quad per segment, plus joins and caps),
 * and polygons are filled scanline by scanline with exact horizontal and
 * four-fold vertical coverage into an RGBA buffer.
 *
 *   QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(64, 64);
 *   QoxCTypeRaster_strokePath(buf, "scale(2)", "M 4 4 L 28 28", 3.0f,
 *                             QOXC_TYPERASTER_CAP_ROUND, QOXC_TYPERASTER_JOIN_ROUND, 4.0f);
 *   const uint8_t *rgba = QoxCTypeRasterBuffer_getDataConst(buf);
 *   QoxCTypeRasterBuffer_free(&buf);
 *
 * Every operation checks its required arguments first: a failed check goes
 * to the argument-check hook with its condition text and the operation
 * returns QOXC_STATUS_INVALID_ARGUMENT (accessors return 0 or null). Other
 * statuses: QOXC_STATUS_NO_MEMORY, QOXC_STATUS_BUFFER_TOO_SMALL (an output
 * array is full) and QOXC_STATUS_INVALID_DATA (malformed path text).
 *
 * Nothing here keeps state between calls; different buffers may be drawn
 * from different threads at once.
 *
 * Sections: buffer, geometry records, transforms, curves, paths, strokes,
 * fill, stroking a path.
 */
#ifndef QOXC_TYPERASTER_H
#define QOXC_TYPERASTER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Buffer ------------------------------------------------------------
 * Four bytes per pixel, rows packed top-down, alpha last; the first three
 * bytes are whatever colour components the caller fills with (the font code
 * uses red, green, blue). Width and height are 1..65535 with at most
 * 100 000 000 pixels; a new buffer is all zero. */

#define QOXC_TYPERASTER_MAX_SIDE 65535u
#define QOXC_TYPERASTER_MAX_PIXELS 100000000u

typedef struct QoxCTypeRasterBuffer QoxCTypeRasterBuffer;

QoxCTypeRasterBuffer *QoxCTypeRasterBuffer_new(uint32_t width, uint32_t height); /* null: bad size or memory */
void QoxCTypeRasterBuffer_free(QoxCTypeRasterBuffer **buf);                       /* frees and nulls *buf */
uint32_t QoxCTypeRasterBuffer_getWidth(const QoxCTypeRasterBuffer *buf);
uint32_t QoxCTypeRasterBuffer_getHeight(const QoxCTypeRasterBuffer *buf);
uint8_t *QoxCTypeRasterBuffer_getData(QoxCTypeRasterBuffer *buf);
const uint8_t *QoxCTypeRasterBuffer_getDataConst(const QoxCTypeRasterBuffer *buf);
/* Hands the pixel block to the caller (free it with QoxCMem_free) and leaves
 * the buffer with no pixels and size 0. The size outputs may be null. */
uint8_t *QoxCTypeRasterBuffer_detachData(QoxCTypeRasterBuffer *buf, uint32_t *out_width, uint32_t *out_height);
/* Source-over blend of one pixel; outside the buffer or alpha 0 does nothing. */
QoxCStatus QoxCTypeRasterBuffer_blendPixel(QoxCTypeRasterBuffer *buf, int32_t x, int32_t y, uint8_t c0,
                                           uint8_t c1, uint8_t c2, uint8_t alpha);

/* ---- Geometry records ------------------------------------------------- */

/* A point in path or device units. */
typedef struct QoxCTypeRasterPoint {
    float x; /* right */
    float y; /* down */
} QoxCTypeRasterPoint;

/* One subpath of a parsed path: a polyline, open or closed. */
typedef struct QoxCTypeRasterSubpath {
    QoxCTypeRasterPoint *points; /* count points, owned by the path */
    uint32_t count;              /* points held */
    uint8_t closed;              /* 1 when the text closed it with Z */
} QoxCTypeRasterSubpath;

/* A parsed path: its subpaths in text order. Free with QoxCTypeRasterPath_free. */
typedef struct QoxCTypeRasterPath {
    QoxCTypeRasterSubpath *subpaths; /* count entries, null when empty */
    uint32_t count;                  /* subpaths held */
} QoxCTypeRasterPath;

/* A polygon to fill; the closing edge from the last point to the first is implied. */
typedef struct QoxCTypeRasterPolygon {
    QoxCTypeRasterPoint *points; /* count points */
    uint32_t count;              /* points held */
    uint32_t closed;             /* the stroke builder sets 1; the filler closes every polygon */
} QoxCTypeRasterPolygon;

/* Stroke ends. */
enum {
    QOXC_TYPERASTER_CAP_BUTT = 0,  /* ends at the end point */
    QOXC_TYPERASTER_CAP_ROUND = 1, /* half a circle beyond the end */
    QOXC_TYPERASTER_CAP_SQUARE = 2 /* half a width beyond the end */
};

/* Stroke corners. */
enum {
    QOXC_TYPERASTER_JOIN_MITER = 0, /* sharp, bevelled past the miter limit */
    QOXC_TYPERASTER_JOIN_ROUND = 1, /* circle at the corner */
    QOXC_TYPERASTER_JOIN_BEVEL = 2  /* corner cut straight */
};

/* Cap and join names as written in style texts: "round", "square"/"bevel",
 * anything else (null too) is butt/miter. */
int QoxCTypeRaster_capFromName(const char *name);
int QoxCTypeRaster_joinFromName(const char *name);

/* ---- Transforms ---------------------------------------------------------
 * (a, b, c, d, e, f) maps (x, y) to (a·x + c·y + e, b·x + d·y + f). */

/* An affine matrix. */
typedef struct QoxCTypeRasterMatrix {
    float a, b; /* first column: where (1, 0) goes */
    float c, d; /* second column: where (0, 1) goes */
    float e, f; /* translation */
} QoxCTypeRasterMatrix;

QoxCTypeRasterMatrix QoxCTypeRasterTransform_identity(void);
/* first × second: applies second first. */
QoxCTypeRasterMatrix QoxCTypeRasterTransform_multiply(QoxCTypeRasterMatrix first, QoxCTypeRasterMatrix second);
/* The identity when the determinant is below 1e-12 in magnitude. */
QoxCTypeRasterMatrix QoxCTypeRasterTransform_invert(QoxCTypeRasterMatrix m);
QoxCTypeRasterPoint QoxCTypeRasterTransform_apply(QoxCTypeRasterMatrix m, QoxCTypeRasterPoint p);
/* Mean length of the two columns: how much a length grows, roughly. */
float QoxCTypeRasterTransform_scaleMeasure(QoxCTypeRasterMatrix m);
/* Parses "matrix(...) translate(...) scale(...) rotate(...) skewX(...)
 * skewY(...)" items, composing each onto the right. True at the end of the
 * text; false at an unknown item or bad argument list, with *out_matrix the
 * composition of the items before it. */
bool QoxCTypeRasterTransform_parse(const char *text, size_t length, QoxCTypeRasterMatrix *out_matrix);

/* ---- Curves ------------------------------------------------------------
 * Flattening appends points at out_points[*out_count] and advances the
 * count (the start point is not written); a full array gives
 * QOXC_STATUS_BUFFER_TOO_SMALL with the points that fitted kept. */

QoxCStatus QoxCTypeRasterBezier_flattenCubic(QoxCTypeRasterPoint p0, QoxCTypeRasterPoint p1, QoxCTypeRasterPoint p2,
                                             QoxCTypeRasterPoint p3, float tolerance, QoxCTypeRasterPoint *out_points,
                                             uint32_t capacity, uint32_t *out_count);
QoxCStatus QoxCTypeRasterBezier_flattenQuadratic(QoxCTypeRasterPoint p0, QoxCTypeRasterPoint p1,
                                                 QoxCTypeRasterPoint p2, float tolerance,
                                                 QoxCTypeRasterPoint *out_points, uint32_t capacity,
                                                 uint32_t *out_count);
/* An SVG elliptical arc as cubics of three points each (control 1, control
 * 2, end), appended at curve index *out_curve_count; capacity counts curves.
 * The rotation is in radians. Equal ends give no curve; a radius that is not
 * positive gives one straight cubic. */
QoxCStatus QoxCTypeRasterArc_ellipticalToBezier(QoxCTypeRasterPoint start, float rx, float ry, float rotation,
                                                int large_arc, int sweep, QoxCTypeRasterPoint end,
                                                QoxCTypeRasterPoint *out_curves, uint32_t capacity,
                                                uint32_t *out_curve_count);

/* ---- Paths ---------------------------------------------------------------
 * Parses SVG path data of the given length (no terminator needed), with
 * curves flattened to flatten_tolerance path units. Malformed text gives
 * QOXC_STATUS_INVALID_DATA; on any failure *out_path is left empty. */

QoxCStatus QoxCTypeRasterPath_parse(const char *d, size_t length, float flatten_tolerance,
                                    QoxCTypeRasterPath *out_path);
void QoxCTypeRasterPath_free(QoxCTypeRasterPath *path); /* frees the subpaths, leaves it empty */

/* ---- Strokes -------------------------------------------------------------
 * Builds the outline of the subpaths stroked with the given width as
 * polygons of one orientation, so that filling them together with the
 * non-zero rule unites them. A width that is not positive gives none. */

QoxCStatus QoxCTypeRasterStroke_build(const QoxCTypeRasterSubpath *subpaths, uint32_t subpath_count, float width,
                                      int cap, int join, float miter_limit, QoxCTypeRasterPolygon **out_polys,
                                      uint32_t *out_count);
void QoxCTypeRasterStroke_free(QoxCTypeRasterPolygon *polygons, uint32_t count);

/* ---- Fill ----------------------------------------------------------------
 * even_odd 0 is the non-zero winding rule, anything else even-odd. The paint
 * callback gives the colour (c0, c1, c2, alpha) for a pixel centre; its
 * alpha is scaled by the pixel's coverage and blended in. */

typedef void (*QoxCTypeRasterPaintFn)(void *paint_data, float x, float y, uint8_t out_color[4]);

QoxCStatus QoxCTypeRasterFill_fillPolygonsPaint(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                                uint32_t count, int even_odd, QoxCTypeRasterPaintFn paint,
                                                void *paint_data);
QoxCStatus QoxCTypeRasterFill_fillPolygons(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                           uint32_t count, int even_odd, uint8_t c0, uint8_t c1, uint8_t c2,
                                           uint8_t alpha);

/* ---- Stroking a path -----------------------------------------------------
 * Parses the transform (null: identity; a malformed one keeps the items
 * before the fault), parses d flattened to a quarter of a device pixel,
 * transforms it, strokes it with width scaled like the path and fills the
 * stroke in opaque black (0, 0, 0, 255). */

QoxCStatus QoxCTypeRaster_strokePath(QoxCTypeRasterBuffer *buf, const char *transform, const char *d, float width,
                                     int cap, int join, float miter_limit);

#ifdef __cplusplus
}
#endif

#endif

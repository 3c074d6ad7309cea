/* qoxc_typeraster_build.h - building a flattened path from absolute
 * drawing commands, and stroking a built path (module-internal).
 *
 * The path text reader runs on these: callers that already hold numbers
 * (the glyph renderer) call them directly and get exactly the points the
 * same commands written as text would give. Every operation takes absolute
 * points; a failed one leaves the builder to QoxCTypeRasterBuild_finish,
 * which then frees everything.
 *
 *   QoxCTypeRasterBuild b;
 *   QoxCTypeRasterPath path;
 *   QoxCTypeRasterBuild_begin(&b, tolerance, &path);
 *   QoxCStatus st = QoxCTypeRasterBuild_move(&b, {0, 0});
 *   if (st == QOXC_STATUS_OK) st = QoxCTypeRasterBuild_line(&b, {10, 0});
 *   st = QoxCTypeRasterBuild_finish(&b, st); // path filled on success
 */
#ifndef QOXC_TYPERASTER_BUILD_H
#define QOXC_TYPERASTER_BUILD_H

#include "typeraster/qoxc_typeraster.h"

#define QOXC_TYPERASTER_BUILD_SCRATCH 256u

/* Which curve family the previous command was, for the reflected control
 * of a smooth curve. */
enum QoxCTypeRasterBuildFamily {
    QOXC_TYPERASTER_BUILD_NONE,  /* no curve, or a close */
    QOXC_TYPERASTER_BUILD_CUBIC, /* C or S */
    QOXC_TYPERASTER_BUILD_QUAD   /* Q or T */
};

/* A path under construction (about 2 KiB: the flattening scratch). */
struct QoxCTypeRasterBuild {
    float tolerance;                        /* flattening tolerance in path units */
    QoxCTypeRasterPath *out;                /* subpaths stored so far */
    uint32_t subpath_capacity;              /* entries out->subpaths can hold */
    QoxCTypeRasterPoint *points;            /* the subpath being built */
    uint32_t count;                         /* its points */
    uint32_t capacity;                      /* points it can hold */
    QoxCTypeRasterPoint current;            /* current point */
    QoxCTypeRasterBuildFamily family;       /* family of the previous command */
    QoxCTypeRasterPoint control;            /* last control point of that family */
    QoxCTypeRasterPoint scratch[QOXC_TYPERASTER_BUILD_SCRATCH]; /* flattened curve points */
};

/* Starts an empty path into *out (left empty until finished). */
void QoxCTypeRasterBuild_begin(QoxCTypeRasterBuild *b, float tolerance, QoxCTypeRasterPath *out);
/* Stores the last open subpath when st is OK; on any failure (st or its
 * own) frees the path and leaves *out empty. Returns the final status. */
QoxCStatus QoxCTypeRasterBuild_finish(QoxCTypeRasterBuild *b, QoxCStatus st);

/* The commands, as M, L, C, S, Q, T, A and Z with absolute points; H and V
 * are lines with the other coordinate of the current point. */
QoxCStatus QoxCTypeRasterBuild_move(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_line(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_cubic(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c1, QoxCTypeRasterPoint c2,
                                     QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_smoothCubic(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c2, QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_quad(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c, QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_smoothQuad(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to);
/* Radii and rotation (degrees) as written; flags nonzero for set. */
QoxCStatus QoxCTypeRasterBuild_arc(QoxCTypeRasterBuild *b, float rx, float ry, float rotation_deg, float large,
                                   float sweep, QoxCTypeRasterPoint to);
QoxCStatus QoxCTypeRasterBuild_close(QoxCTypeRasterBuild *b);

/* Where a fill may have changed pixels: columns [x0, x1) of rows [y0, y1),
 * nothing when x0 >= x1 or y0 >= y1. A fill only widens it, so one area can
 * gather several fills. */
typedef struct QoxCTypeRasterArea {
    uint32_t x0, y0, x1, y1;
} QoxCTypeRasterArea;

/* Alpha alone, width × height bytes row after row (memory the caller owns,
 * zeroed for a fresh plane): what the glyph renderer strokes into, as it
 * keeps nothing else. A stroke filled into a plane leaves exactly the alpha
 * bytes it leaves in a raster buffer's pixels. */
typedef struct QoxCTypeRasterPlane {
    uint8_t *alpha;
    uint32_t width, height;
} QoxCTypeRasterPlane;

/* A fresh (zeroed) plane of the sizes a raster buffer allows; false, with
 * the plane empty, for any other size or when memory is short. The caller
 * frees plane->alpha with QoxCMem_free. */
bool QoxCTypeRasterPlane_make(QoxCTypeRasterPlane *plane, uint32_t width, uint32_t height);

/* The alpha byte the pixel blend leaves when alpha (1 to 255) goes over a
 * pixel whose alpha is dst: alpha itself when it is 255 or dst is 0, which
 * is why painters may write it directly there. */
uint8_t QoxCTypeRaster_blendAlpha(uint8_t dst, uint8_t alpha);

/* The flattening tolerance the stroker uses under a transform: a quarter of
 * a device pixel in path units. */
float QoxCTypeRaster_strokeTolerance(QoxCTypeRasterMatrix m);
/* Transforms a built path in place, strokes it with width scaled like the
 * path and fills the stroke in opaque black: QoxCTypeRaster_strokePath after
 * its parsing. The path stays the caller's to free. *changed, when given,
 * is widened to hold every pixel the fill may have changed. */
QoxCStatus QoxCTypeRaster_strokeBuilt(QoxCTypeRasterBuffer *buf, QoxCTypeRasterMatrix m, QoxCTypeRasterPath *path,
                                      float width, int cap, int join, float miter_limit, QoxCTypeRasterArea *changed);
/* The same into a plane. */
QoxCStatus QoxCTypeRaster_strokeBuiltPlane(QoxCTypeRasterPlane *plane, QoxCTypeRasterMatrix m,
                                           QoxCTypeRasterPath *path, float width, int cap, int join,
                                           float miter_limit, QoxCTypeRasterArea *changed);

/* Fills a stroke's pieces in opaque black with the non-zero rule, as
 * QoxCTypeRasterFill_fillPolygons does. circles[i] set marks piece i as a
 * circle of the stroker (24 points, the highest at index 6, the lowest at
 * index 18, never bending back), which the fill then sweeps without
 * examining every point; circles may be null. *changed, when given, is
 * widened to hold every pixel the fill may have changed. */
QoxCStatus QoxCTypeRasterFill_fillStroke(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                         uint32_t count, const uint8_t *circles, QoxCTypeRasterArea *changed);
/* The same into a plane. */
QoxCStatus QoxCTypeRasterFill_fillStrokePlane(QoxCTypeRasterPlane *plane, const QoxCTypeRasterPolygon *polygons,
                                              uint32_t count, const uint8_t *circles, QoxCTypeRasterArea *changed);

#endif

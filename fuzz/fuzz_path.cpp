// Path text: the first byte picks the tolerance, cap and join; the rest is
// parsed, and a path of modest size is stroked and filled into a small buffer.
// The same path also goes the glyphs' way (a pooled stroke whose circles the
// fill sweeps by their known shape), which must give exactly the bytes of
// its pieces filled in opaque black with the non-zero rule, and in a plane
// of alpha alone the buffer's alpha bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "typeraster/qoxc_typeraster.h"
#include "typeraster/qoxc_typeraster_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const float tolerance = 0.01f + (data[0] & 15) * 0.15f;
    const int cap = (data[0] >> 4) % 3, join = (data[0] >> 6) % 3;
    QoxCTypeRasterPath path;
    if (QoxCTypeRasterPath_parse(reinterpret_cast<const char *>(data + 1), size - 1, tolerance, &path) != 0) return 0;
    uint64_t points = 0;
    for (uint32_t i = 0; i < path.count; ++i) points += path.subpaths[i].count;
    if (points > 2000) {
        QoxCTypeRasterPath_free(&path);
        return 0;
    }
    QoxCTypeRasterPolygon *polys = nullptr;
    uint32_t n = 0;
    if (QoxCTypeRasterStroke_build(path.subpaths, path.count, 1.5f, cap, join, 4.0f, &polys, &n) == 0) {
        QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(48, 48);
        if (buf) QoxCTypeRasterFill_fillPolygons(buf, polys, n, data[0] & 1, 10, 20, 30, 200);
        QoxCTypeRasterBuffer_free(&buf);
        QoxCTypeRasterStroke_free(polys, n);
    }
    // The glyphs' way moves the points through the (identity) transform in
    // place, which makes infinite coordinates NaN; the pieces it is compared
    // with are built from the moved points.
    QoxCTypeRasterBuffer *glyph = QoxCTypeRasterBuffer_new(48, 48), *black = QoxCTypeRasterBuffer_new(48, 48);
    if (glyph && black &&
        QoxCTypeRaster_strokeBuilt(glyph, QoxCTypeRasterTransform_identity(), &path, 1.5f, cap, join, 4.0f, nullptr) == 0 &&
        QoxCTypeRasterStroke_build(path.subpaths, path.count, 1.5f, cap, join, 4.0f, &polys, &n) == 0) {
        if (QoxCTypeRasterFill_fillPolygons(black, polys, n, 0, 0, 0, 0, 255) == 0 &&
            std::memcmp(QoxCTypeRasterBuffer_getData(black), QoxCTypeRasterBuffer_getData(glyph), 48 * 48 * 4) != 0)
            __builtin_trap();
        QoxCTypeRasterStroke_free(polys, n);
        // Into a plane of alpha alone, as the glyph renderer strokes: the
        // buffer's alpha bytes. The path is read again, to be moved once.
        QoxCTypeRasterPath again;
        uint8_t alpha[48 * 48] = {};
        QoxCTypeRasterPlane plane = {alpha, 48, 48};
        const uint8_t *px = QoxCTypeRasterBuffer_getData(glyph);
        if (QoxCTypeRasterPath_parse(reinterpret_cast<const char *>(data + 1), size - 1, tolerance, &again) == 0) {
            if (QoxCTypeRaster_strokeBuiltPlane(&plane, QoxCTypeRasterTransform_identity(), &again, 1.5f, cap, join,
                                                4.0f, nullptr) == 0)
                for (size_t i = 0; i < sizeof alpha; ++i)
                    if (alpha[i] != px[i * 4 + 3])
                        __builtin_trap();
            QoxCTypeRasterPath_free(&again);
        }
    }
    QoxCTypeRasterBuffer_free(&glyph);
    QoxCTypeRasterBuffer_free(&black);
    QoxCTypeRasterPath_free(&path);
    return 0;
}

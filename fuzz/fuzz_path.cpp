// Path text: the first byte picks the tolerance, cap and join; the rest is
// parsed, and a path of modest size is stroked and filled into a small buffer.
#include <cstddef>
#include <cstdint>

#include "typeraster/qoxc_typeraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const float tolerance = 0.01f + (data[0] & 15) * 0.15f;
    QoxCTypeRasterPath path;
    if (QoxCTypeRasterPath_parse(reinterpret_cast<const char *>(data + 1), size - 1, tolerance, &path) != 0) return 0;
    uint64_t points = 0;
    for (uint32_t i = 0; i < path.count; ++i) points += path.subpaths[i].count;
    QoxCTypeRasterPolygon *polys = nullptr;
    uint32_t n = 0;
    if (points <= 2000 &&
        QoxCTypeRasterStroke_build(path.subpaths, path.count, 1.5f, (data[0] >> 4) % 3, (data[0] >> 6) % 3, 4.0f, &polys, &n) == 0) {
        QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(48, 48);
        if (buf) QoxCTypeRasterFill_fillPolygons(buf, polys, n, data[0] & 1, 10, 20, 30, 200);
        QoxCTypeRasterBuffer_free(&buf);
        QoxCTypeRasterStroke_free(polys, n);
    }
    QoxCTypeRasterPath_free(&path);
    return 0;
}

// Transform text: parsed, inverted and applied, then used to stroke a small
// curve, which exercises tolerances and widths from extreme scales.
#include <cstddef>
#include <cstdint>
#include <string>

#include "typeraster/qoxc_typeraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024) return 0;
    QoxCTypeRasterMatrix m;
    QoxCTypeRasterTransform_parse(reinterpret_cast<const char *>(data), size, &m);
    QoxCTypeRasterMatrix back = QoxCTypeRasterTransform_multiply(QoxCTypeRasterTransform_invert(m), m);
    QoxCTypeRasterTransform_apply(back, QoxCTypeRasterPoint{3.0f, -4.0f});
    const std::string text(reinterpret_cast<const char *>(data), size); // strokePath wants a terminated text
    QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(32, 32);
    if (buf) QoxCTypeRaster_strokePath(buf, text.c_str(), "M 2 2 C 10 30 20 -10 30 16 A 6 4 0 1 1 4 20 Z", 1.0f, 1, 0, 4.0f);
    QoxCTypeRasterBuffer_free(&buf);
    return 0;
}

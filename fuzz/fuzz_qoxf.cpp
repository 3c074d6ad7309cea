// ".qoxf" bytes: the trailing hash is made to match (so that mutations get
// past it), then loaded, measured and drawn with a text that touches
// kerning, substitution and invalid UTF-8.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "typeraster/qoxc_typeraster_qoxf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i + 4 < size; ++i) h = (h ^ bytes[i]) * 16777619u;
    for (int i = 0; i < 4; ++i) bytes[size - 4 + i] = uint8_t(h >> (8 * i));
    QoxCTypeRasterQoxfFont font;
    if (QoxCTypeRasterQoxf_load(bytes.data(), size, &font) != 0) return 0;
    static const char text[] = "AV Ta\xC3\xA9?\xFF\r\n\xF0\x9F\x98\x80 Wo";
    int32_t w = 0, line = 0, base = 0;
    QoxCTypeRasterQoxf_measure(&font, text, sizeof text - 1, 17.5f, &w, &line, &base);
    std::vector<uint8_t> target(64 * 32);
    QoxCTypeRasterQoxf_render(&font, text, sizeof text - 1, 17.5f, target.data(), 64, 32, 64, 1.5f, 24.0f);
    QoxCTypeRasterQoxf_free(&font);
    return 0;
}

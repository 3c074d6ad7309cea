// TrueType bytes: the table directory, OS/2 and name tables as the font
// catalogue reads them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "typeraster/qoxc_typeraster_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20)) return 0;
    QoxCTypeRasterTrueTypeInfo info;
    if (QoxCTypeRasterTrueType_readInfo(data, size, &info) == 0) {
        // Both names are terminated within their buffers.
        if (std::strlen(info.family) >= QOXC_FONT_NAME_SIZE || std::strlen(info.style) >= QOXC_FONT_NAME_SIZE)
            __builtin_trap();
    }
    return 0;
}

/* qoxc_typeraster_truetype.cpp - the few facts the catalogue reads from a
 * TrueType file: the OS/2 vendor, weight and italic flag and the names.
 *
 * Every offset comes from the file, so every read is bounds-checked against
 * the table it lies in, and every table against the file.
 */
#include "typeraster/qoxc_typeraster_catalogue.h"

#include <cstring>

#include "foundation/qoxc_check.h"

namespace {

constexpr uint16_t kPlatformMac = 1, kPlatformWindows = 3;
constexpr uint16_t kEncodingMacRoman = 0, kEncodingWindowsBmp = 1;
constexpr uint16_t kLanguageEnglishUs = 0x0409;

// A table found in the file: a slice of its bytes.
struct Table {
    const uint8_t *p; /* first byte */
    size_t size;      /* bytes, all inside the file */
};

uint16_t be16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t be32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool findTable(const uint8_t *bytes, size_t size, const char *tag, Table *out)
{
    if (size < 12)
        return false;
    uint16_t count = be16(bytes + 4);
    for (uint32_t i = 0; i < count; ++i) {
        size_t rec = 12 + size_t{16} * i;
        if (rec + 16 > size)
            return false;
        if (std::memcmp(bytes + rec, tag, 4) != 0)
            continue;
        uint64_t offset = be32(bytes + rec + 8), length = be32(bytes + rec + 12);
        if (offset + length > size)
            return false;
        *out = Table{bytes + offset, static_cast<size_t>(length)};
        return true;
    }
    return false;
}

// Appends one code point as UTF-8 unless it would pass the 127-byte limit.
bool putUtf8(char *out, size_t *len, uint32_t c)
{
    char tmp[4];
    size_t n;
    if (c < 0x80)
        tmp[0] = static_cast<char>(c), n = 1;
    else if (c < 0x800)
        tmp[0] = static_cast<char>(0xC0 | (c >> 6)), tmp[1] = static_cast<char>(0x80 | (c & 0x3F)), n = 2;
    else if (c < 0x10000)
        tmp[0] = static_cast<char>(0xE0 | (c >> 12)), tmp[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
        tmp[2] = static_cast<char>(0x80 | (c & 0x3F)), n = 3;
    else
        tmp[0] = static_cast<char>(0xF0 | (c >> 18)), tmp[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
        tmp[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)), tmp[3] = static_cast<char>(0x80 | (c & 0x3F)), n = 4;
    if (*len + n > QOXC_FONT_NAME_SIZE - 1)
        return false;
    std::memcpy(out + *len, tmp, n);
    *len += n;
    return true;
}

// Decodes one name string; true when it gave at least one byte.
bool decodeName(const uint8_t *s, size_t n, uint16_t platform, char *out)
{
    size_t len = 0;
    if (platform == kPlatformMac) {
        for (size_t i = 0; i < n && len < QOXC_FONT_NAME_SIZE - 1; ++i)
            out[len++] = s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) {
            uint32_t c = be16(s + i);
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n && be16(s + i + 2) >= 0xDC00 && be16(s + i + 2) <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (be16(s + i + 2) - 0xDC00);
                i += 2;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = '?'; // a lone surrogate is no letter
            }
            if (!putUtf8(out, &len, c))
                break;
        }
    }
    out[len] = '\0';
    return len > 0;
}

// The preferred record of a name: Windows Unicode English (US), other
// Windows Unicode, then Macintosh Roman.
bool readName(const Table &name, uint16_t id, char *out)
{
    out[0] = '\0';
    if (name.size < 6)
        return false;
    uint16_t count = be16(name.p + 2), storage = be16(name.p + 4);
    int best_rank = 3;
    const uint8_t *best = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        size_t rec = 6 + size_t{12} * i;
        if (rec + 12 > name.size)
            break;
        const uint8_t *r = name.p + rec;
        if (be16(r + 6) != id)
            continue;
        uint16_t platform = be16(r), encoding = be16(r + 2), language = be16(r + 4);
        int rank = 3;
        if (platform == kPlatformWindows && encoding == kEncodingWindowsBmp)
            rank = language == kLanguageEnglishUs ? 0 : 1;
        else if (platform == kPlatformMac && encoding == kEncodingMacRoman)
            rank = 2;
        if (rank < best_rank) {
            best_rank = rank;
            best = r;
        }
    }
    if (!best)
        return false;
    size_t length = be16(best + 8), offset = size_t{storage} + be16(best + 10);
    if (offset + length > name.size)
        return false;
    return decodeName(name.p + offset, length, be16(best), out);
}

} // namespace

QoxCStatus QoxCTypeRasterTrueType_readInfo(const uint8_t *bytes, size_t size, QoxCTypeRasterTrueTypeInfo *out_info)
{
    QOXC_CHECK_ARG(bytes != NULL);
    QOXC_CHECK_ARG(out_info != NULL);
    std::memset(out_info, 0, sizeof *out_info);
    Table os2, name;
    if (size < 12 || !findTable(bytes, size, "OS/2", &os2) || os2.size < 64 || std::memcmp(os2.p + 58, "QXVN", 4) != 0 ||
        !findTable(bytes, size, "name", &name))
        return QOXC_STATUS_INVALID_DATA;
    QoxCTypeRasterTrueTypeInfo info = {};
    if (!readName(name, 16, info.family) && !readName(name, 1, info.family))
        return QOXC_STATUS_INVALID_DATA;
    if (!readName(name, 17, info.style))
        readName(name, 2, info.style);
    info.weight = be16(os2.p + 4);
    info.italic = static_cast<uint8_t>(be16(os2.p + 62) & 1u);
    *out_info = info;
    return QOXC_STATUS_OK;
}

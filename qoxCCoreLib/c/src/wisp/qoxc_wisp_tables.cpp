/* qoxc_wisp_tables.cpp - wisp table access: lookup, kerning, metrics and the
 * outline stamp.
 */
#include <math.h>
#include <string.h>

#include "wisp/qoxc_wisp.h"

// Each of these six words feeds the outline stamp in order, so changing any of them changes the
// stamp.
const uint32_t QoxCWisp_header[6] = {1000, 1000, 280, 88, 600, 6};

// Builds one 12-byte record: first and second code points, the signed adjustment, and a zero
// unused field.
#define KERN(a, b, v) {(uint32_t)(a), (uint32_t)(b), (int16_t)(v), 0}

/* Sorted by (first, second) for the binary search. */
const QoxCWispKerning QoxCWisp_kerningPairs[] = {
    KERN('A', 'T', -60),  KERN('A', 'V', -60),  KERN('A', 'W', -40),  KERN('A', 'Y', -70),
    KERN('A', 'v', -30),  KERN('A', 'w', -20),  KERN('A', 'y', -30),  KERN('F', ',', -80),
    KERN('F', '.', -80),  KERN('F', 'A', -50),  KERN('L', 'T', -80),  KERN('L', 'V', -70),
    KERN('L', 'W', -50),  KERN('L', 'Y', -90),  KERN('L', 'y', -40),  KERN('P', ',', -110),
    KERN('P', '.', -110), KERN('P', 'A', -60),  KERN('T', ',', -80),  KERN('T', '-', -60),
    KERN('T', '.', -80),  KERN('T', 'A', -60),  KERN('T', 'a', -70),  KERN('T', 'c', -70),
    KERN('T', 'e', -70),  KERN('T', 'o', -70),  KERN('T', 'r', -50),  KERN('T', 'u', -50),
    KERN('T', 'w', -50),  KERN('T', 'y', -50),  KERN('V', ',', -80),  KERN('V', '.', -80),
    KERN('V', 'A', -60),  KERN('V', 'a', -50),  KERN('V', 'e', -50),  KERN('V', 'o', -50),
    KERN('W', ',', -60),  KERN('W', '.', -60),  KERN('W', 'A', -40),  KERN('W', 'a', -30),
    KERN('W', 'e', -30),  KERN('W', 'o', -30),  KERN('Y', ',', -90),  KERN('Y', '.', -90),
    KERN('Y', 'A', -70),  KERN('Y', 'a', -60),  KERN('Y', 'e', -60),  KERN('Y', 'o', -60),
    KERN('f', 'f', -20),  KERN('r', ',', -60),  KERN('r', '.', -60),  KERN('v', ',', -50),
    KERN('v', '.', -50),  KERN('w', ',', -40),  KERN('w', '.', -40),  KERN('y', ',', -50),
    KERN('y', '.', -50),
};

const uint32_t QoxCWisp_kerningCount = (uint32_t)(sizeof QoxCWisp_kerningPairs / sizeof QoxCWisp_kerningPairs[0]);

static_assert(sizeof(QoxCWispKerning) == 12, "kerning records are 12 bytes");

// A lower-bound binary search: the table must be sorted by ascending code point. With duplicates
// it finds the first one, and a count of 0 or an absent code gives null. Computing mid as lo + (hi
// - lo) / 2 cannot overflow.
const QoxCWispGlyph *QoxCWisp_findIn(const QoxCWispGlyph *table, uint32_t count, uint32_t code_point)
{
    if (!table)
        return nullptr;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].code_point < code_point)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < count && table[lo].code_point == code_point) ? &table[lo] : nullptr;
}

// Returns a 1-based index so that 0 can mean not found: the glyph at row 0 gives 1.
uint32_t QoxCWisp_findGlyph(uint32_t code_point)
{
    const QoxCWispGlyph *g = QoxCWisp_findIn(QoxCWisp_glyphs, QoxCWisp_glyphCount, code_point);
    return g ? (uint32_t)(g - QoxCWisp_glyphs) + 1 : 0;
}

// The same lower-bound search on the pair (first, second). For example ('T', 'o') gives -70, and
// any pair not listed gives 0.
int16_t QoxCWisp_kerning(uint32_t first, uint32_t second)
{
    uint32_t lo = 0, hi = QoxCWisp_kerningCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const QoxCWispKerning *k = &QoxCWisp_kerningPairs[mid];
        if (k->first < first || (k->first == first && k->second < second))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < QoxCWisp_kerningCount && QoxCWisp_kerningPairs[lo].first == first &&
        QoxCWisp_kerningPairs[lo].second == second)
        return QoxCWisp_kerningPairs[lo].value;
    return 0;
}

/* floor(v + 0.5) as an int; a value no int holds (or NaN) would make the
 * conversion undefined, so it stops at the int's limits (NaN: 0). */
static int32_t round_to_int(double v)
{
    double r = floor(v + 0.5);
    if (isnan(r))
        return 0;
    // r is already whole here, so any r at or above 2147483647 is clamped to INT32_MAX.
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)r;
}

// Both values are rounded half up from the size: size 20 gives line height 23.6 → 24 and baseline
// 4.8 → 5.
void QoxCWisp_metrics(float size, int32_t *out_line_height, int32_t *out_baseline)
{
    if (out_line_height)
        *out_line_height = round_to_int(1.18 * size);
    if (out_baseline)
        *out_baseline = round_to_int(0.24 * size);
}

/* ---- Outline stamp ----------------------------------------------------------
 * Bytes are fed in little-endian order whatever the host, so a stamp (and
 * the cache file it names) means the same outlines everywhere. */

namespace {

// The 32-bit FNV-1a offset basis and prime.
constexpr uint32_t k_fnv_basis = 0x811C9DC5u;
constexpr uint32_t k_fnv_prime = 16777619u;

// FNV-1a: xor in each byte, then multiply, wrapping modulo 2^32. The result depends on byte order,
// so callers feed bytes in a fixed order.
uint32_t fnv_bytes(uint32_t h, const void *data, size_t n)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= k_fnv_prime;
    }
    return h;
}

// Splits v into bytes lowest first, so the hash is the same on any host byte order.
uint32_t fnv_u32(uint32_t h, uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    return fnv_bytes(h, b, 4);
}

uint32_t fnv_u16(uint32_t h, uint16_t v)
{
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    return fnv_bytes(h, b, 2);
}

// For each glyph it hashes the code point, advance, skeleton text, mark text, mark_x and mark_y.
// Strings are hashed without their terminator, and an absent string adds no bytes. A null table or
// a count of 0 leaves h unchanged.
uint32_t fnv_table(uint32_t h, const QoxCWispGlyph *table, uint32_t count)
{
    for (uint32_t i = 0; table && i < count; i++) {
        const QoxCWispGlyph *g = &table[i];
        h = fnv_u32(h, g->code_point);
        h = fnv_u16(h, g->advance);
        if (g->skeleton)
            h = fnv_bytes(h, g->skeleton, strlen(g->skeleton));
        if (g->mark)
            h = fnv_bytes(h, g->mark, strlen(g->mark));
        h = fnv_u16(h, g->mark_x);
        h = fnv_u16(h, g->mark_y);
    }
    return h;
}

} // namespace

// Collects pointers to the static built-in arrays; nothing is copied.
QoxCWispTables QoxCWisp_builtinTables(void)
{
    QoxCWispTables t;
    t.glyphs = QoxCWisp_glyphs;
    t.glyph_count = QoxCWisp_glyphCount;
    t.mono = QoxCWisp_monoGlyphs;
    t.mono_count = QoxCWisp_monoCount;
    t.italic = QoxCWisp_italicGlyphs;
    t.italic_count = QoxCWisp_italicCount;
    t.kerning = QoxCWisp_kerningPairs;
    t.kerning_count = QoxCWisp_kerningCount;
    t.header = QoxCWisp_header;
    return t;
}

// Hashes, in this order, glyphs, mono, italic, kerning and then the header. Reordering any step
// changes every stamp. The kerning value is cast to 16 bits, so -60 is hashed as its
// two's-complement bit pattern. A null tables pointer gives 0.
uint32_t QoxCWisp_outlineStampOf(const QoxCWispTables *tables)
{
    if (!tables)
        return 0;
    uint32_t h = k_fnv_basis;
    h = fnv_table(h, tables->glyphs, tables->glyph_count);
    h = fnv_table(h, tables->mono, tables->mono_count);
    h = fnv_table(h, tables->italic, tables->italic_count);
    for (uint32_t i = 0; tables->kerning && i < tables->kerning_count; i++) {
        const QoxCWispKerning *k = &tables->kerning[i];
        h = fnv_u32(h, k->first);
        h = fnv_u32(h, k->second);
        h = fnv_u16(h, (uint16_t)k->value);
        h = fnv_u16(h, k->unused);
    }
    for (int i = 0; tables->header && i < 6; i++)
        h = fnv_u32(h, tables->header[i]);
    return h;
}

// The stamp of the built-in tables, computed from scratch on each call.
uint32_t QoxCWisp_outlineStamp(void)
{
    QoxCWispTables t = QoxCWisp_builtinTables();
    return QoxCWisp_outlineStampOf(&t);
}

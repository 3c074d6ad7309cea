// ".qoxf" atlas fonts and the catalogue of maker-made TrueType fonts. The
// files are made here: a small .qoxf writer and a TrueType writer that lays
// out the table directory, an OS/2 table and a name table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "raster_helpers.h"
#include "typeraster/qoxc_typeraster_catalogue.h"
#include "typeraster/qoxc_typeraster_qoxf.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Appends the low byte, then the high byte. Bits above 16 are dropped, so a negative int16 cast to
// uint16 is stored as its two's-complement pattern.
void le16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The lower half goes first, so all four bytes come out least significant first.
void le32(Bytes &b, uint32_t v)
{
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

// A 32-bit FNV-1a hash: each byte is xored in before the multiply, and the product wraps modulo
// 2^32. makeQoxf hashes every byte it has written before the hash itself.
uint32_t fnv(const Bytes &b)
{
    uint32_t h = 0x811C9DC5u;
    for (uint8_t c : b)
        h = (h ^ c) * 16777619u;
    return h;
}

// ---- A .qoxf writer ------------------------------------------------------------

struct QoxfLayout {
    // The header fields, in the order makeQoxf writes them. By default a line is 800 + 200 + 100
    // units on a 1000-unit em, and the atlas has 4 pixels per em.
    uint16_t version = 1, upem = 1000;
    int16_t ascender = 800, descender = -200, line_gap = 100;
    uint16_t ppem = 4, range = 3, aw = 0, ah = 0;
    std::vector<QoxCTypeRasterQoxfGlyph> glyphs;
    std::vector<QoxCTypeRasterQoxfKerning> kerning;
    Bytes atlas;       // aw × ah × 3
    Bytes extra;       // bytes slipped in before the hash
    uint32_t n = ~0u;  // declared counts; ~0: the real ones
    uint32_t k = ~0u;
};

// The file is a 32-byte header (magic, ten 16-bit words with a zero after the version, two 32-bit
// counts), 24 bytes per glyph, 10 per kerning pair, the atlas, any extra bytes and a closing hash.
// An empty layout gives 36 bytes; textFont gives 32 + 96 + 20 + 48 + 4 = 200.
Bytes makeQoxf(const QoxfLayout &s)
{
    Bytes b = {'Q', 'O', 'X', 'F'};
    le16(b, s.version);
    le16(b, 0);
    le16(b, s.upem);
    le16(b, uint16_t(s.ascender));
    le16(b, uint16_t(s.descender));
    le16(b, uint16_t(s.line_gap));
    le16(b, s.ppem);
    le16(b, s.range);
    le16(b, s.aw);
    le16(b, s.ah);
    // The declared counts may disagree with the records written after them. The malformed cases
    // rely on this to build files whose length does not fit their header.
    le32(b, s.n != ~0u ? s.n : uint32_t(s.glyphs.size()));
    le32(b, s.k != ~0u ? s.k : uint32_t(s.kerning.size()));
    for (const auto &g : s.glyphs) {
        le32(b, g.code_point);
        // Each record is the code point followed by ten 16-bit words, the last three always zero,
        // for 24 bytes. Signed plane values are stored as their bit patterns.
        for (uint16_t v : {g.advance, g.atlas_x, g.atlas_y, g.atlas_width, g.atlas_height, uint16_t(g.plane_left),
                           uint16_t(g.plane_bottom), uint16_t(0), uint16_t(0), uint16_t(0)})
            le16(b, v);
    }
    for (const auto &k : s.kerning) {
        le32(b, k.first);
        le32(b, k.second);
        // A kerning value of -100 is stored as 0xFF9C.
        le16(b, uint16_t(k.value));
    }
    b.insert(b.end(), s.atlas.begin(), s.atlas.end());
    b.insert(b.end(), s.extra.begin(), s.extra.end());
    // The hash is taken after every other byte is in place. A change made through the layout
    // therefore still carries a matching hash, and only the intended fault is tested.
    le32(b, fnv(b));
    return b;
}

// Letters A (600), V (600), é (500), ? (500); kerning A-V -100; a 4×4 atlas
// whose every texel is deep inside (255); A draws the whole atlas.
QoxfLayout textFont()
{
    QoxfLayout s;
    s.aw = s.ah = 4;
    s.atlas.assign(4 * 4 * 3, 255);
    // '?' is listed first, so a test can drop it with erase(begin()). Only A has an atlas box
    // (4×4); the other glyphs have an empty one.
    s.glyphs = {{'?', 500, 0, 0, 0, 0, 0, 0},
                {'A', 600, 0, 0, 4, 4, 0, 0},
                {'V', 600, 0, 0, 0, 0, 0, 0},
                {0xE9, 500, 0, 0, 0, 0, 0, 0}};
    // Pairs are ordered: A then V and V then A carry different values, and A then A has no entry.
    s.kerning = {{'A', 'V', -100}, {'V', 'A', -50}};
    return s;
}

// Loads in the constructor and frees in the destructor whatever the status, so every test path
// releases the font. font{} starts zeroed, and copying is deleted so one font is never freed
// twice.
struct LoadedFont {
    QoxCTypeRasterQoxfFont font{};
    QoxCStatus status;
    explicit LoadedFont(const Bytes &b) : status(QoxCTypeRasterQoxf_load(b.data(), b.size(), &font)) {}
    ~LoadedFont() { QoxCTypeRasterQoxf_free(&font); }
    LoadedFont(const LoadedFont &) = delete;
    LoadedFont &operator=(const LoadedFont &) = delete;
};

// The header fields, the glyph lookup by code point and the kerning lookup by ordered pair must
// all read back what textFont wrote.
TEST(RasterQoxf, LoadsFieldsGlyphsAndKerning)
{
    LoadedFont f(makeQoxf(textFont()));
    ASSERT_EQ(f.status, QOXC_STATUS_OK);
    EXPECT_EQ(f.font.units_per_em, 1000);
    EXPECT_EQ(f.font.descender, -200);
    EXPECT_EQ(f.font.glyph_count, 4u);
    EXPECT_EQ(f.font.kerning_count, 2u);
    const QoxCTypeRasterQoxfGlyph *a = QoxCTypeRasterQoxf_findGlyph(&f.font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->advance, 600);
    EXPECT_EQ(a->atlas_width, 4);
    // A code point with no record gives null, not the '?' glyph.
    EXPECT_EQ(QoxCTypeRasterQoxf_findGlyph(&f.font, 'B'), nullptr);
    EXPECT_EQ(QoxCTypeRasterQoxf_findGlyph(&f.font, 0xE9)->advance, 500);
    EXPECT_EQ(QoxCTypeRasterQoxf_kerning(&f.font, 'A', 'V'), -100);
    EXPECT_EQ(QoxCTypeRasterQoxf_kerning(&f.font, 'V', 'A'), -50);
    EXPECT_EQ(QoxCTypeRasterQoxf_kerning(&f.font, 'A', 'A'), 0);
    // Index 47 is the last byte of the 4×4×3 atlas, so the whole atlas was copied.
    EXPECT_EQ(f.font.atlas[47], 255);
}

TEST(RasterQoxf, MalformedFilesAreRefusedWhole)
{
    const Bytes good = makeQoxf(textFont());
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Each variant starts from the good layout and changes one thing, then makeQoxf rehashes it.
    // The loader must therefore catch the fault itself, not merely through a hash mismatch.
    auto variant = [&](const char *what, auto change) {
        QoxfLayout s = textFont();
        change(s);
        cases.push_back({what, makeQoxf(s)});
    };
    // The counts predict a hash one byte earlier than where the file actually ends.
    variant("one byte longer than its fields", [](QoxfLayout &s) { s.extra = {0}; });
    variant("version 2", [](QoxfLayout &s) { s.version = 2; });
    variant("glyph count above the limit", [](QoxfLayout &s) { s.n = QOXC_QOXF_MAX_GLYPHS + 1; });
    variant("kerning count above the limit", [](QoxfLayout &s) { s.k = QOXC_QOXF_MAX_KERNING + 1; });
    // Five declared glyphs over four written records need 24 more bytes than the file holds.
    variant("glyph count one too many", [](QoxfLayout &s) { s.n = 5; });
    variant("no units per em", [](QoxfLayout &s) { s.upem = 0; });
    variant("no atlas pixels per em", [](QoxfLayout &s) { s.ppem = 0; });
    Bytes shorter = good;
    // Removes the last atlas byte, just before the 4-byte hash, so both the length and the hash
    // are off.
    shorter.erase(shorter.end() - 5);
    cases.push_back({"one byte shorter", shorter});
    Bytes flipped = good;
    // Byte 40 lies inside the first glyph record (bytes 32 to 55). Every field still parses, and
    // only the hash can reveal the change.
    flipped[40] ^= 1;
    cases.push_back({"hash mismatch", flipped});
    Bytes magic = good;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic});
    // One byte fewer than the 36-byte empty file, the smallest file that could be valid.
    cases.push_back({"35 bytes", Bytes(good.begin(), good.begin() + 35)});
    // Whichever part is bad, a refused load must leave no glyph array behind and a zero glyph
    // count.
    for (const auto &c : cases) {
        LoadedFont f(c.bytes);
        EXPECT_EQ(f.status, QOXC_STATUS_INVALID_DATA) << c.what;
        EXPECT_EQ(f.font.glyphs, nullptr) << c.what;
        EXPECT_EQ(f.font.glyph_count, 0u) << c.what;
    }
    // The smallest valid file: no glyphs, no kerning, no atlas.
    QoxfLayout empty;
    // With aw and ah both 0 there are no atlas bytes, so the atlas pointer stays null.
    LoadedFont e(makeQoxf(empty));
    EXPECT_EQ(e.status, QOXC_STATUS_OK);
    EXPECT_EQ(e.font.atlas, nullptr);
    EXPECT_EQ(QoxCTypeRasterQoxf_findGlyph(&e.font, 'A'), nullptr);
}

TEST(RasterQoxf, MeasuresWithKerningSubstitutionAndSkips)
{
    LoadedFont f(makeQoxf(textFont()));
    ASSERT_EQ(f.status, QOXC_STATUS_OK);
    const struct {
        const char *text;
        int32_t width; // at 10 px: A/V 6, é/? 5, A-V -1, V-A -0.5
    } cases[] = {
        {"", 0},
        {"AV", 11},
        {"A\r\nV", 11},           // line breaks are skipped, the pair still kerns
        {"VA", 12},               // 6 - 0.5 + 6 = 11.5, rounded up
        {"AZ", 11},               // unknown letter drawn as "?"
        {"A\xFF", 11},            // an invalid byte reads as "?"
        {"\xC3\xA9", 5},          // é
        {"\xC3", 5},              // cut sequence: "?"
        {"\xE0\x80\x80", 15},     // overlong form: three invalid bytes
        {"\xED\xA0\x80", 15},     // a surrogate is no letter
    };
    // The scale is size / units_per_em = 10 / 1000 = 0.01, so A's 600 units are 6 px. A fractional
    // total is rounded up, as 11.5 becomes 12.
    for (const auto &c : cases) {
        int32_t width = -1, line = -1, base = -1;
        ASSERT_EQ(QoxCTypeRasterQoxf_measure(&f.font, c.text, std::strlen(c.text), 10.0f, &width, &line, &base),
                  QOXC_STATUS_OK);
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(line, 11); // (800 + 100 + 200) / 100
        // The baseline sits 200 × 0.01 = 2 px above the bottom of the line.
        EXPECT_EQ(base, 2);
    }
    // Without "?", unknown letters are skipped.
    QoxfLayout s = textFont();
    // Removes '?', the first glyph, leaving A, V and é.
    s.glyphs.erase(s.glyphs.begin());
    LoadedFont g(makeQoxf(s));
    int32_t width = -1;
    ASSERT_EQ(QoxCTypeRasterQoxf_measure(&g.font, "AZZ", 3, 10.0f, &width, nullptr, nullptr), QOXC_STATUS_OK);
    // Both Z are dropped, so only A's 6 px count.
    EXPECT_EQ(width, 6);
    // A size of 0 is refused with INVALID_ARGUMENT.
    EXPECT_EQ(QoxCTypeRasterQoxf_measure(&g.font, "A", 1, 0.0f, &width, nullptr, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    // An infinite size gives infinite and undefined pens: still an answer.
    EXPECT_EQ(QoxCTypeRasterQoxf_measure(&f.font, "AV", 2, INFINITY, &width, nullptr, nullptr), QOXC_STATUS_OK);
}

// With range 3 and scale 1, coverage × 255 = 3 × median - 255.
TEST(RasterQoxf, DistanceFieldSample)
{
    // A 2×1 atlas of grey texels, 100 and 130 in all three channels, with no glyphs.
    QoxfLayout s;
    s.aw = 2;
    s.ah = 1;
    s.atlas = {100, 100, 100, 130, 130, 130};
    LoadedFont f(makeQoxf(s));
    ASSERT_EQ(f.status, QOXC_STATUS_OK);
    const struct {
        float u, v;
        int want;
    } cases[] = {
        {0.5f, 0.5f, 45},  // texel 0's centre
        {0.0f, 0.0f, 45},  // clamped to the atlas
        {1.0f, 0.5f, 90},  // halfway: median 115
        {9.0f, 3.0f, 135}, // clamped to texel 1
    };
    // u and v are in atlas texels, and texel i is centred at i + 0.5. Between centres the values
    // blend; outside the atlas they clamp to the edge texel. For example, texel 0 gives 3 × 100 -
    // 255 = 45 and texel 1 gives 3 × 130 - 255 = 135.
    for (const auto &c : cases)
        EXPECT_EQ(QoxCTypeRasterQoxf_sample(&f.font, c.u, c.v, 1.0f), c.want) << c.u;
    // Each texel's three channels now differ, so each median is taken first: 100, 171 and 85. 171
    // gives 258, clamped to 255; 85 gives exactly 0.
    s.atlas = {50, 200, 100, 170, 171, 172, 85, 0, 85};
    s.aw = 3;
    LoadedFont m(makeQoxf(s));
    ASSERT_EQ(m.status, QOXC_STATUS_OK);
    EXPECT_EQ(QoxCTypeRasterQoxf_sample(&m.font, 0.5f, 0.5f, 1.0f), 45);  // median of 50, 200, 100
    EXPECT_EQ(QoxCTypeRasterQoxf_sample(&m.font, 1.5f, 0.5f, 1.0f), 255); // at or above 1
    EXPECT_EQ(QoxCTypeRasterQoxf_sample(&m.font, 2.5f, 0.5f, 1.0f), 0);   // at or below 0
}

// Glyph boxes are drawn into an 8-bit target by keeping the larger of the old and new value.
// Pixels outside the boxes, beyond the width or outside the target must not change.
TEST(RasterQoxf, RendersBoxesWithTheMaximumRule)
{
    LoadedFont f(makeQoxf(textFont()));
    ASSERT_EQ(f.status, QOXC_STATUS_OK);
    // At 8 px an atlas pixel is 2 px: "A" covers x 2..9, y 2..9 from pen 2 on baseline 10.
    const uint32_t w = 20, h = 12, stride = 24;
    // The target starts at 100 with one pixel at 255. The maximum rule must keep that 255, and
    // columns 20 to 23, past the width but inside the stride, must stay 100.
    std::vector<uint8_t> target(stride * h, 100);
    target[5 * stride + 5] = 255;
    // At 8 px on 1000 units, A's 4×4 atlas box is 8×8 px. With its bottom on baseline 10, it spans
    // rows 10 - 8 = 2 to 9.
    ASSERT_EQ(QoxCTypeRasterQoxf_render(&f.font, "A", 1, 8.0f, target.data(), w, h, stride, 2.0f, 10.0f),
              QOXC_STATUS_OK);
    // The loop runs to the stride, not the width, so the padding columns are checked too.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
            bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
            EXPECT_EQ(target[y * stride + x], inside ? 255 : 100) << x << "," << y;
        }
    // Two letters, the second 4.8 px on: the union; clipped at the edges.
    std::vector<uint8_t> two(w * h, 0);
    // With pen -3 on baseline 4, the first A covers x -3..4 and rows -4..3, clipped to the target.
    // The second starts 600 × 0.008 = 4.8 px later, at 1.8, and ends at 9.8: column 9's centre is
    // inside that box and column 10's is not. Row 4 lies on the baseline and stays empty.
    ASSERT_EQ(QoxCTypeRasterQoxf_render(&f.font, "AA", 2, 8.0f, two.data(), w, h, w, -3.0f, 4.0f), QOXC_STATUS_OK);
    EXPECT_EQ(two[0 * w + 0], 255);
    EXPECT_EQ(two[3 * w + 9], 255);
    EXPECT_EQ(two[3 * w + 10], 0);
    EXPECT_EQ(two[4 * w + 0], 0);

    const struct {
        const char *what;
        const QoxCTypeRasterQoxfFont *font;
        uint8_t *target;
        uint32_t width, height, stride;
        float size;
    } bad[] = {
        {"no font", nullptr, two.data(), w, h, w, 8},     {"no target", &f.font, nullptr, w, h, w, 8},
        {"zero width", &f.font, two.data(), 0, h, w, 8},  {"zero height", &f.font, two.data(), w, 0, w, 8},
        {"narrow stride", &f.font, two.data(), w, h, w - 1, 8}, {"zero size", &f.font, two.data(), w, h, w, 0},
    };
    // Every case draws "A" at pen 0 on baseline 8 with one argument made invalid, and each must be
    // refused.
    for (const auto &b : bad)
        EXPECT_EQ(QoxCTypeRasterQoxf_render(b.font, "A", 1, b.size, b.target, b.width, b.height, b.stride, 0, 8),
                  QOXC_STATUS_INVALID_ARGUMENT)
            << b.what;
}

TEST(RasterQoxf, EveryAllocationFailureIsReported)
{
    const Bytes bytes = makeQoxf(textFont());
    // QoxCMem_failAfter(k) is set just before each load and reset to 0 right after, so only the
    // load's allocations are affected. k rises until a load succeeds.
    for (unsigned long k = 1; k < 100; ++k) {
        QoxCTypeRasterQoxfFont font;
        QoxCMem_failAfter(k);
        QoxCStatus st = QoxCTypeRasterQoxf_load(bytes.data(), bytes.size(), &font);
        QoxCMem_failAfter(0);
        if (st == QOXC_STATUS_OK) {
            // Success is expected only from k = 3 on, so the first two armed runs must fail.
            EXPECT_GT(k, 2u);
            QoxCTypeRasterQoxf_free(&font);
            return;
        }
        // Until then, each run must report NO_MEMORY and leave glyphs null. font is not
        // initialised here, so the load itself has to write that null.
        EXPECT_EQ(st, QOXC_STATUS_NO_MEMORY);
        EXPECT_EQ(font.glyphs, nullptr);
    }
    // Reached only if all 99 runs fail.
    FAIL() << "never loaded";
}

// ---- A TrueType writer ---------------------------------------------------------------

void be16(Bytes &b, uint32_t v)
{
    // High byte first: TrueType stores its numbers big-endian.
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void be32(Bytes &b, uint32_t v)
{
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

// One name-table record. text is copied into storage exactly as given, in whatever encoding the
// platform and encoding fields name.
struct NameRecord {
    uint16_t platform, encoding, language, id;
    Bytes text; // already encoded
};

// Writes each UTF-16 code unit high byte first. A surrogate pair stays two units, and a lone
// surrogate is written unchanged.
Bytes utf16be(const std::u16string &s)
{
    Bytes b;
    for (char16_t c : s)
        be16(b, c);
    return b;
}

// Builds a format-0 name table: a 6-byte header (format, count, storage offset), 12 bytes per
// record, then the strings. With two records the storage starts at byte 30. Each record's offset
// is relative to the storage and follows the order of the records.
Bytes nameTable(const std::vector<NameRecord> &records)
{
    Bytes b, storage;
    be16(b, 0);
    be16(b, uint32_t(records.size()));
    be16(b, uint32_t(6 + 12 * records.size()));
    for (const auto &r : records) {
        for (uint32_t v : {uint32_t(r.platform), uint32_t(r.encoding), uint32_t(r.language), uint32_t(r.id),
                           uint32_t(r.text.size()), uint32_t(storage.size())})
            be16(b, v);
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    b.insert(b.end(), storage.begin(), storage.end());
    return b;
}

// A zero-filled version-4 OS/2 table. size may be cut short to test truncation, and each field is
// written only if it fits. The weight goes at byte 4 and the vendor letters at 58. Byte 63, the
// low byte of the selection flags at 62, gets 0x01 for italic and 0x40 for regular.
Bytes os2Table(uint16_t weight, bool italic, const char *vendor = "QXVN", size_t size = 96)
{
    Bytes b(size, 0);
    b[0] = 0;
    b[1] = 4; // version
    if (size >= 6) {
        b[4] = uint8_t(weight >> 8);
        b[5] = uint8_t(weight);
    }
    if (size >= 62)
        std::memcpy(b.data() + 58, vendor, 4);
    if (size >= 64)
        b[63] = italic ? 0x01 : 0x40;
    return b;
}

// Builds an sfnt file with version 0x00010000. The 12-byte header leaves its search fields at
// zero, and each table has a 16-byte record with a zero checksum. The tables follow, each padded
// to a multiple of 4; with two tables the first begins at 12 + 32 = 44. Tags are copied as is, so
// each must be four characters.
Bytes makeTtf(const std::vector<std::pair<std::string, Bytes>> &tables)
{
    Bytes b;
    be32(b, 0x00010000);
    be16(b, uint32_t(tables.size()));
    be16(b, 0);
    be16(b, 0);
    be16(b, 0);
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    for (const auto &t : tables) {
        b.insert(b.end(), t.first.begin(), t.first.end());
        be32(b, 0);
        be32(b, offset);
        be32(b, uint32_t(t.second.size()));
        // Rounds the length up to a multiple of 4, matching the padding added below. A 5-byte
        // table moves the next offset on by 8.
        offset += uint32_t((t.second.size() + 3) & ~size_t{3});
    }
    for (const auto &t : tables) {
        b.insert(b.end(), t.second.begin(), t.second.end());
        b.resize((b.size() + 3) & ~size_t{3}, 0);
    }
    return b;
}

// A maker-made font with Windows English names.
Bytes ourFont(const std::u16string &family, uint16_t weight, bool italic, const std::u16string &style = u"Regular")
{
    // Both names use platform 3, encoding 1 and language 0x409, with name ID 1 for the family and
    // 2 for the style.
    return makeTtf({{"OS/2", os2Table(weight, italic)},
                    {"name", nameTable({{3, 1, 0x409, 1, utf16be(family)}, {3, 1, 0x409, 2, utf16be(style)}})}});
}

QoxCStatus readInfo(const Bytes &b, QoxCTypeRasterTrueTypeInfo *info)
{
    return QoxCTypeRasterTrueType_readInfo(b.data(), b.size(), info);
}

// Picks a family and a style from the name records. The UTF-16 and Macintosh text comes back as
// UTF-8, with '?' for anything that cannot be read.
TEST(RasterTrueType, NamesFollowThePreferenceOrder)
{
    const struct {
        const char *what;
        std::vector<NameRecord> names;
        const char *family, *style;
    } cases[] = {
        {"typographic names win",
         {{3, 1, 0x409, 1, utf16be(u"Lumen"), }, {3, 1, 0x409, 16, utf16be(u"Lumen Sans")},
          {3, 1, 0x409, 2, utf16be(u"Bold")}, {3, 1, 0x409, 17, utf16be(u"SemiBold")}},
         "Lumen Sans", "SemiBold"},
        {"English first, then other Windows, then Macintosh",
         {{1, 0, 0, 1, {'M', 'a', 'c'}}, {3, 1, 0x407, 1, utf16be(u"Deutsch")}, {3, 1, 0x409, 1, utf16be(u"English")}},
         "English", ""},
        {"other Windows before Macintosh", {{1, 0, 0, 1, {'M', 'a', 'c'}}, {3, 1, 0x407, 1, utf16be(u"Deutsch")}},
         "Deutsch", ""},
        {"Macintosh keeps ASCII only", {{1, 0, 0, 1, {'C', 0x8E, 'l', 'e'}}, {1, 0, 0, 2, {'I', 't'}}}, "C?le", "It"},
        {"UTF-16 with a surrogate pair",
         {{3, 1, 0x409, 1, utf16be(u"Caf\u00e9 \U0001F600")}, {3, 1, 0x409, 2, utf16be(u"\xD800x")}},
         "Caf\xC3\xA9 \xF0\x9F\x98\x80", "?x"},
        {"other encodings are not read", {{3, 10, 0x409, 1, utf16be(u"Wide")}, {3, 1, 0x409, 1, utf16be(u"Bmp")}},
         "Bmp", ""},
    };
    // Each case puts name before OS/2, the reverse of ourFont's order, and the OS/2 weight and
    // italic must still come through.
    for (const auto &c : cases) {
        QoxCTypeRasterTrueTypeInfo info;
        ASSERT_EQ(readInfo(makeTtf({{"name", nameTable(c.names)}, {"OS/2", os2Table(600, true)}}), &info),
                  QOXC_STATUS_OK)
            << c.what;
        EXPECT_STREQ(info.family, c.family) << c.what;
        EXPECT_STREQ(info.style, c.style) << c.what;
        EXPECT_EQ(info.weight, 600);
        EXPECT_EQ(info.italic, 1);
    }
    // 100 two-byte letters are cut to 63 (126 bytes), never mid-letter.
    QoxCTypeRasterTrueTypeInfo info;
    // 100 copies of é make 200 bytes of UTF-8. The stored family keeps whole two-byte letters
    // only, 63 of them.
    ASSERT_EQ(readInfo(ourFont(std::u16string(100, u'\u00e9'), 400, false), &info), QOXC_STATUS_OK);
    EXPECT_EQ(std::strlen(info.family), 126u);
    EXPECT_EQ(info.italic, 0);
}

TEST(RasterTrueType, FontsThatAreNotOursAreRefused)
{
    const Bytes names = nameTable({{3, 1, 0x409, 1, utf16be(u"X")}});
    Bytes past_end = makeTtf({{"OS/2", os2Table(400, false)}, {"name", names}});
    // The name record starts at 12 + 16 = 28, and its length field at 28 + 12 = 40. Setting that
    // field's high byte makes the length at least 0x7F000000.
    past_end[12 + 16 + 12] = 0x7F; // the name table's length reaches far beyond the file
    // The last case claims 9 tables, which need 12 + 9 × 16 = 156 bytes, but only 14 bytes exist.
    // The 11-byte case cannot even hold the 12-byte header.
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"another vendor", makeTtf({{"OS/2", os2Table(400, false, "ABCD")}, {"name", names}})},
        {"OS/2 of 63 bytes", makeTtf({{"OS/2", os2Table(400, false, "QXVN", 63)}, {"name", names}})},
        {"no OS/2", makeTtf({{"name", names}})},
        {"no name table", makeTtf({{"OS/2", os2Table(400, false)}})},
        {"no family name", makeTtf({{"OS/2", os2Table(400, false)}, {"name", nameTable({{3, 1, 0x409, 2, utf16be(u"Bold")}})}})},
        {"table beyond the file", past_end},
        {"11 bytes", Bytes(11, 0)},
        {"directory beyond the file", Bytes{0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 'O', 'S'}},
    };
    // Another vendor, a short OS/2 table or a missing family name is refused with the same
    // INVALID_DATA as a broken file.
    for (const auto &c : cases) {
        QoxCTypeRasterTrueTypeInfo info;
        EXPECT_EQ(readInfo(c.bytes, &info), QOXC_STATUS_INVALID_DATA) << c.what;
    }
}

// ---- The catalogue -----------------------------------------------------------------------

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    fs::path path;
    // The random suffix keeps runs apart. Anything already at the path is removed first, so the
    // folder starts empty.
    explicit TempFolder(const char *name)
    {
        path = fs::temp_directory_path() / (std::string("qoxc-typeraster-") + name + "-" + std::to_string(std::rand()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // Uses the error_code overload, so a failed cleanup does not throw from the destructor.
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    void write(const std::string &name, const Bytes &b) const
    {
        // The stream is a temporary, so it is flushed and closed by the end of this statement,
        // before any scan. name may include subfolders, and they must already exist.
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
};

// Owns one catalogue made by _new; _free takes the pointer's address. Copying is deleted so the
// catalogue is freed once.
struct Catalogue {
    QoxCTypeRasterFontCatalogue *cat = QoxCTypeRasterFontCatalogue_new();
    ~Catalogue() { QoxCTypeRasterFontCatalogue_free(&cat); }
    Catalogue() = default;
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;
};

// Entries hold full paths under the temporary folder, so only the last component is compared. A
// null path becomes "(none)" so it can be compared as a string too.
std::string fileName(const char *path)
{
    return path ? fs::path(path).filename().string() : std::string("(none)");
}

// Scans one folder into sorted entries: .ttf names are matched in any case, duplicate faces are
// merged, refused fonts are counted, and each .qoxf is paired with a font by file stem.
TEST(RasterCatalogue, ScanSortsMatchesAndSkips)
{
    TempFolder dir("scan");
    dir.write("a.ttf", ourFont(u"Lumen Sans", 400, false));
    dir.write("b.TTF", ourFont(u"Lumen Sans", 700, false, u"Bold"));
    // B.qoxf ends up paired with b.TTF: the stems are compared without regard to case.
    dir.write("B.qoxf", makeQoxf(textFont()));
    dir.write("c.ttf", ourFont(u"LUMEN sans", 400, false)); // the same face again
    dir.write("d.ttf", ourFont(u"Lumen Sans", 400, true, u"Italic"));
    // e.ttf (another vendor) and f.ttf (five bytes) are the two skipped files. The duplicate c.ttf
    // is not counted among them.
    dir.write("e.ttf", makeTtf({{"OS/2", os2Table(400, false, "ABCD")}, {"name", nameTable({{3, 1, 0x409, 1, utf16be(u"Other")}})}}));
    dir.write("f.ttf", Bytes{1, 2, 3, 4, 5});
    dir.write("Mono.ttf", ourFont(u"Alpha Mono", 400, false));
    // A .txt file is never listed, even though its content is a valid font.
    dir.write("notes.txt", ourFont(u"Not A Font File", 400, false));
    // A folder named like a font is neither listed nor counted as skipped.
    fs::create_directories(dir.path / "g.ttf");

    Catalogue c;
    ASSERT_NE(c.cat, nullptr);
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, dir.path.string().c_str()), QOXC_STATUS_OK);
    const struct {
        const char *family, *style;
        uint16_t weight;
        int italic;
        const char *ttf, *qoxf;
    } want[] = {
        {"Alpha Mono", "Regular", 400, 0, "Mono.ttf", "(none)"},
        {"Lumen Sans", "Regular", 400, 0, "a.ttf", "(none)"},
        {"Lumen Sans", "Bold", 700, 0, "b.TTF", "B.qoxf"},
        {"Lumen Sans", "Italic", 400, 1, "d.ttf", "(none)"},
    };
    // Four faces remain: c.ttf repeats a.ttf's family, apart from case, along with its weight and
    // italic.
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_count(c.cat), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const QoxCTypeRasterFontEntry *e = QoxCTypeRasterFontCatalogue_entry(c.cat, i);
        EXPECT_STREQ(e->info.family, want[i].family) << i;
        EXPECT_STREQ(e->info.style, want[i].style) << i;
        EXPECT_EQ(e->info.weight, want[i].weight) << i;
        EXPECT_EQ(e->info.italic, want[i].italic) << i;
        EXPECT_EQ(fileName(e->ttf_path), want[i].ttf) << i;
        EXPECT_EQ(fileName(e->qoxf_path), want[i].qoxf) << i;
    }
    // An index past the end gives null.
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_entry(c.cat, 4), nullptr);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_skippedCount(c.cat), 2u);
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_atlasCount(c.cat), 1u);
    EXPECT_EQ(fileName(QoxCTypeRasterFontCatalogue_atlasPath(c.cat, 0)), "B.qoxf");

    // An atlas found in a later scan is matched to the entry already there.
    TempFolder more("more");
    // A.QOXF pairs with a.ttf, entry 1 from the first scan, though it lies in another folder.
    more.write("A.QOXF", makeQoxf(textFont()));
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, more.path.string().c_str()), QOXC_STATUS_OK);
    EXPECT_EQ(fileName(QoxCTypeRasterFontCatalogue_entry(c.cat, 1)->qoxf_path), "A.QOXF");
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_atlasCount(c.cat), 2u);

    // A missing folder gives NOT_FOUND and a null argument gives INVALID_ARGUMENT. None of these
    // calls changes the entries.
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, (dir.path / "missing").string().c_str()),
              QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(nullptr, "x"), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_count(c.cat), 4u);
}

// Only regular files are read: a device or a pipe named like a font would
// be read without end (or block the scan for good).
TEST(RasterCatalogue, OnlyRegularFilesAreRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "no device files to link to";
#else
    TempFolder dir("regular");
    dir.write("real.ttf", ourFont(u"Real", 400, false));
    std::error_code ec;
    // A symbolic link named like a font that leads to a character device. The skipped count of 0
    // shows the scan passed it over rather than failing to read it.
    fs::create_symlink("/dev/null", dir.path / "device.ttf", ec);
    ASSERT_FALSE(ec) << ec.message();
    Catalogue c;
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, dir.path.string().c_str()), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_count(c.cat), 1u);
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_skippedCount(c.cat), 0u); // the device was never opened
#endif
}

TEST(RasterCatalogue, LookupScoresWeightAndItalic)
{
    TempFolder dir("find");
    const struct {
        const char *file;
        const char16_t *family;
        uint16_t weight;
        bool italic;
    } fonts[] = {
        {"w400.ttf", u"Wide", 400, false}, {"w700.ttf", u"Wide", 700, false}, {"w400i.ttf", u"Wide", 400, true},
        {"l100.ttf", u"Light", 100, false}, {"l400.ttf", u"Light", 400, false},
    };
    // Each file holds a Windows English family with the style "Regular"; the files differ in
    // family, weight and italic.
    for (const auto &f : fonts)
        dir.write(f.file, ourFont(f.family, f.weight, f.italic));
    Catalogue c;
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, dir.path.string().c_str()), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_count(c.cat), 5u);
    const struct {
        const char *family;
        uint16_t weight;
        int italic;
        const char *want; // file name, or null for no entry
    } cases[] = {
        {"Wide", 600, 0, "w700.ttf"},  // 10100 against 11200
        {"wide", 500, 0, "w400.ttf"},  // 11100 against 12200
        {"WIDE", 700, 0, "w700.ttf"},
        {"Wide", 700, 1, "w400i.ttf"}, // italic counts most
        {"Wide", 900, 0, "w700.ttf"},
        {"Light", 300, 0, "l100.ttf"}, // lighter preferred under 400: 10200 against 11100
        {"Light", 400, 1, "l400.ttf"}, // no italic: the nearest upright
        {"Lighter", 400, 0, nullptr},
    };
    // Family names match without regard to case, and a family absent from the catalogue, even one
    // that starts with a listed name, gives null. In the pairs of numbers beside the cases, the
    // file with the lower score is the one chosen.
    for (const auto &k : cases) {
        const QoxCTypeRasterFontEntry *e = QoxCTypeRasterFontCatalogue_find(c.cat, k.family, k.weight, k.italic);
        if (!k.want) {
            EXPECT_EQ(e, nullptr) << k.family;
            continue;
        }
        ASSERT_NE(e, nullptr) << k.family;
        EXPECT_EQ(fileName(e->ttf_path), k.want) << k.family << " " << k.weight << " italic " << k.italic;
    }
}

// Real TrueType files made by fontTools (python3-fonttools), where present:
// Windows UTF-16 names with a surrogate pair, typographic names, Macintosh
// names only, a duplicate face, another vendor and a font without OS/2.
TEST(RasterCatalogue, ScansFontsMadeByFontTools)
{
#ifdef _WIN32
    GTEST_SKIP() << "fontTools runs on the build machine only";
#else
    // The script is found through QOX_TEST_SOURCE_DIR when that is set, otherwise beside this
    // source file as __FILE__ names it.
    const char *source = std::getenv("QOX_TEST_SOURCE_DIR");
    const fs::path script = source ? fs::path(source) / "tests" / "typeraster" / "make_truetype_fonts.py"
                                   : fs::path(__FILE__).parent_path() / "make_truetype_fonts.py";
    // Debian's interpreter carries the packaged fontTools even when another
    // python3 comes first on the PATH.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Probes for the module first, so a machine without it skips the test instead of failing it.
    if (std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-fonttools is not installed";
    TempFolder dir("fonttools");
    // The script takes the output folder as its argument. Both paths are wrapped in single quotes
    // so that spaces in them reach the script intact.
    ASSERT_EQ(std::system((python + " '" + script.string() + "' '" + dir.path.string() + "'").c_str()), 0);

    Catalogue c;
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanFolder(c.cat, dir.path.string().c_str()), QOXC_STATUS_OK);
    const struct {
        const char *family, *style;
        uint16_t weight;
        int italic;
        const char *ttf, *qoxf;
    } want[] = {
        {"Lumen Sans", "Regular", 400, 0, "lumen-regular.ttf", "Lumen-Regular.qoxf"},
        {"Lumen Sans", "SemiBold", 600, 0, "lumen-semibold.ttf", "(none)"},
        {"Lumen Sans", "Italic", 400, 1, "lumen-italic.ttf", "(none)"},
        {"Mac Only ?gir", "Book", 400, 0, "mac-only.ttf", "(none)"},
        {"Zo\xC3\xAB \xF0\x9F\x98\x80", "Regular", 400, 0, "wide.ttf", "(none)"},
    };
    // Five entries: the duplicate face is dropped without being counted, and the two refused files
    // appear only in the skipped count.
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_count(c.cat), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const QoxCTypeRasterFontEntry *e = QoxCTypeRasterFontCatalogue_entry(c.cat, i);
        EXPECT_STREQ(e->info.family, want[i].family) << i;
        EXPECT_STREQ(e->info.style, want[i].style) << i;
        EXPECT_EQ(e->info.weight, want[i].weight) << i;
        EXPECT_EQ(e->info.italic, want[i].italic) << i;
        EXPECT_EQ(fileName(e->ttf_path), want[i].ttf) << i;
        EXPECT_EQ(fileName(e->qoxf_path), want[i].qoxf) << i;
    }
    EXPECT_EQ(QoxCTypeRasterFontCatalogue_skippedCount(c.cat), 2u); // another vendor, no OS/2
    // A lower-case family at weight 600 finds the SemiBold face.
    EXPECT_EQ(fileName(QoxCTypeRasterFontCatalogue_find(c.cat, "lumen sans", 600, 0)->ttf_path), "lumen-semibold.ttf");
#endif
}

// Sets or overwrites a variable for this process: _putenv_s on Windows, setenv with overwrite 1
// elsewhere.
void setEnv(const char *name, const std::string &value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The per-user font folder is scanned like any other; a missing one is no error.
TEST(RasterCatalogue, SystemScanFindsThePerUserFolder)
{
#ifdef _WIN32
    const char *variable = "LOCALAPPDATA";
    const fs::path below = fs::path("Microsoft") / "Windows" / "Fonts";
#else
    const char *variable = "HOME";
    const fs::path below = fs::path(".local") / "share" / "fonts";
#endif
    // The current value is saved so it can be put back; an unset variable is restored as an empty
    // string.
    const char *old = std::getenv(variable);
    const std::string saved = old ? old : "";
    TempFolder home("home");
    // Points the variable at an empty temporary folder, so the first scan finds no per-user
    // folder.
    setEnv(variable, home.path.string());
    Catalogue c;
    uint32_t before = 99;
    // before starts at 99, so a value that was never written would show. A scan with no per-user
    // folder present must still return OK.
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanSystem(c.cat, &before), QOXC_STATUS_OK);
    fs::create_directories(home.path / below);
    // write joins this relative path onto the home folder, placing the font in the per-user folder
    // just created.
    home.write((below / "mine.ttf").string(), ourFont(u"Home Font", 400, false));
    // A second, fresh catalogue, so the first scan's entries are not counted again.
    Catalogue d;
    uint32_t after = 0;
    ASSERT_EQ(QoxCTypeRasterFontCatalogue_scanSystem(d.cat, &after), QOXC_STATUS_OK);
    // The variable is restored before the checks, so a failed expectation below does not leave it
    // changed.
    setEnv(variable, saved);
    // The per-user folder adds exactly one font to the count.
    EXPECT_EQ(after, before + 1);
    const QoxCTypeRasterFontEntry *e = QoxCTypeRasterFontCatalogue_find(d.cat, "home font", 400, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(fileName(e->ttf_path), "mine.ttf");
}

} // namespace

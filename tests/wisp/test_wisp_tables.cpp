/* Wisp tables: order, coverage, marks, parsing, kerning, metrics and the
 * outline stamp. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "typeraster/qoxc_typeraster.h"
#include "wisp/qoxc_wisp.h"

namespace {

// Pairs a table's name with its glyph array and count, so each loop below can say in its failure
// message which table broke.
struct Table {
    const char *name;
    const QoxCWispGlyph *glyphs;
    uint32_t count;
};

// Lists the main table and the three alternates (italic, mono, serif); every test that walks this
// list holds all four to the same rules.
std::vector<Table> all_tables()
{
    return {{"main", QoxCWisp_glyphs, QoxCWisp_glyphCount},
            {"italic", QoxCWisp_italicGlyphs, QoxCWisp_italicCount},
            {"mono", QoxCWisp_monoGlyphs, QoxCWisp_monoCount},
            {"serif", QoxCWisp_serifGlyphs, QoxCWisp_serifCount}};
}

std::set<uint32_t> expected_coverage()
{
    // Each row is an inclusive first..last pair, so a single code point is written as {c, c}.
    static const uint32_t ranges[][2] = {
        {0x20, 0x7E}, {0xA0, 0x17F}, {0x18F, 0x18F}, {0x1A0, 0x1A1}, {0x1AF, 0x1B0}, {0x1CD, 0x1D4},
        {0x218, 0x21B}, {0x259, 0x259}, {0x2BB, 0x2BC}, {0x2C6, 0x2C7}, {0x2D8, 0x2DD}, {0x300, 0x304},
        {0x306, 0x30C}, {0x323, 0x323}, {0x326, 0x328}, {0x37E, 0x37E}, {0x384, 0x38A}, {0x38C, 0x38C},
        {0x38E, 0x3A1}, {0x3A3, 0x3CE}, {0x400, 0x45F}, {0x490, 0x491}, {0x5BE, 0x5BE}, {0x5D0, 0x5EA},
        {0x5F3, 0x5F4}, {0x60C, 0x60C}, {0x61B, 0x61B}, {0x61F, 0x61F}, {0x621, 0x63A}, {0x640, 0x652},
        {0x660, 0x669}, {0x67E, 0x67E}, {0x686, 0x686}, {0x698, 0x698}, {0x6A9, 0x6A9}, {0x6AF, 0x6AF},
        {0x6CC, 0x6CC}, {0x1EA0, 0x1EF9}, {0x2010, 0x2015}, {0x2018, 0x201A}, {0x201C, 0x201E},
        {0x2020, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2039, 0x203A},
        {0x2044, 0x2044}, {0x20A9, 0x20AC}, {0x20B1, 0x20B1}, {0x20B4, 0x20B4}, {0x20B8, 0x20BA},
        {0x20BD, 0x20BD}, {0x2116, 0x2116}, {0x2122, 0x2122}, {0x2190, 0x2193}, {0x2212, 0x2212},
        {0x221E, 0x221E}, {0x2248, 0x2248}, {0x2260, 0x2260}, {0x2264, 0x2265}, {0x2605, 0x2605},
        {0x2714, 0x2714}, {0x2764, 0x2764}, {0xFB56, 0xFB59}, {0xFB7A, 0xFB7D}, {0xFB8A, 0xFB8B},
        {0xFB8E, 0xFB95}, {0xFBFC, 0xFBFF}, {0xFE80, 0xFEFC}, {0x1F44D, 0x1F44D}, {0x1F525, 0x1F525},
        {0x1F600, 0x1F600}, {0x1F602, 0x1F602}, {0x1F64F, 0x1F64F}};
    /* The built-in symbol fonts' 60 symbols, and five more the screen uses. */
    static const uint32_t symbols[] = {
        0xF001, 0xF008, 0xF00B, 0xF00C, 0xF00D, 0xF011, 0xF013, 0xF015, 0xF019, 0xF01C, 0xF021, 0xF026,
        0xF027, 0xF028, 0xF03E, 0xF043, 0xF048, 0xF04B, 0xF04C, 0xF04D, 0xF051, 0xF052, 0xF053, 0xF054,
        0xF067, 0xF068, 0xF06E, 0xF070, 0xF071, 0xF074, 0xF077, 0xF078, 0xF079, 0xF07B, 0xF093, 0xF095,
        0xF0C4, 0xF0C5, 0xF0C7, 0xF0C9, 0xF0E0, 0xF0E7, 0xF0EA, 0xF0F3, 0xF11C, 0xF124, 0xF15B, 0xF1EB,
        0xF240, 0xF241, 0xF242, 0xF243, 0xF244, 0xF287, 0xF293, 0xF2ED, 0xF304, 0xF55A, 0xF7C2, 0xF8A2,
        0xF030, 0xF0C0, 0xF186, 0xF3ED, 0xF521};
    // The set is the union of all ranges and the symbol list. The coverage test asserts it holds
    // 982 entries, so changing a range or a symbol also means changing that count.
    std::set<uint32_t> out;
    for (const auto &r : ranges)
        for (uint32_t c = r[0]; c <= r[1]; c++)
            out.insert(c);
    for (uint32_t c : symbols)
        out.insert(c);
    return out;
}

} // namespace

TEST(WispTables, EveryTableIsSortedWithoutDuplicates)
{
    // Every table must be non-empty. Its code points must rise strictly from each entry to the
    // next, so a repeated code point fails just as an out-of-order one does.
    for (const Table &t : all_tables()) {
        ASSERT_GT(t.count, 0u) << t.name;
        for (uint32_t i = 1; i < t.count; i++)
            EXPECT_LT(t.glyphs[i - 1].code_point, t.glyphs[i].code_point)
                << t.name << " at " << i << " U+" << std::hex << t.glyphs[i].code_point;
    }
    // Kerning pairs are ordered by first code point, then by second. The comparison is strict, so
    // no pair may appear twice.
    for (uint32_t i = 1; i < QoxCWisp_kerningCount; i++) {
        const QoxCWispKerning &a = QoxCWisp_kerningPairs[i - 1], &b = QoxCWisp_kerningPairs[i];
        EXPECT_TRUE(a.first < b.first || (a.first == b.first && a.second < b.second)) << i;
    }
}

TEST(WispTables, EverySkeletonAndMarkParsesWithOnlyAbsoluteCommands)
{
    for (const Table &t : all_tables())
        for (uint32_t i = 0; i < t.count; i++) {
            const QoxCWispGlyph &g = t.glyphs[i];
            // Checks the skeleton and the mark with the same rules; a null string is skipped here
            // and handled after the loop.
            for (const char *text : {g.skeleton, g.mark}) {
                if (!text)
                    continue;
                QoxCTypeRasterPath path = {};
                // A string must parse without error and give at least one command, so an empty
                // skeleton or mark fails as well.
                EXPECT_EQ(QoxCTypeRasterPath_parse(text, std::strlen(text), 0.5f, &path), QOXC_STATUS_OK)
                    << t.name << " U+" << std::hex << g.code_point << ": " << text;
                EXPECT_GT(path.count, 0u) << t.name << " U+" << std::hex << g.code_point;
                // The parsed path is freed after each string, because the next iteration starts
                // again from a zeroed path.
                QoxCTypeRasterPath_free(&path);
                // Any ASCII letter must be one of the uppercase commands M, L, Q, C, A or Z.
                // Lowercase command letters fail, and so does an exponent such as the 'e' in
                // "1e3". Digits, spaces, signs and dots are not letters, so they pass.
                for (const char *p = text; *p; p++) {
                    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
                        EXPECT_NE(std::strchr("MLQCAZ", *p), nullptr)
                            << t.name << " U+" << std::hex << g.code_point << " uses " << *p;
                    }
                }
            }
            // A glyph with no skeleton, such as the space, must not carry a mark.
            if (!g.skeleton) {
                EXPECT_EQ(g.mark, nullptr) << "a mark needs a letter, U+" << std::hex << g.code_point;
            }
        }
}

TEST(WispTables, CoversExactlyTheListedCodePoints)
{
    std::set<uint32_t> want = expected_coverage();
    // 982 is the size of the union built above. The main table must match that count and hold
    // exactly the same code points.
    ASSERT_EQ(want.size(), 982u);
    std::set<uint32_t> have;
    for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++)
        have.insert(QoxCWisp_glyphs[i].code_point);
    // Missing and extra code points are collected as decimal text, so one failure message lists
    // every difference at once.
    std::string missing, extra;
    for (uint32_t c : want)
        if (!have.count(c))
            missing += " " + std::to_string(c);
    for (uint32_t c : have)
        if (!want.count(c))
            extra += " " + std::to_string(c);
    EXPECT_EQ(QoxCWisp_glyphCount, 982u);
    EXPECT_EQ(missing, "") << "missing (decimal)";
    EXPECT_EQ(extra, "") << "not in the coverage (decimal)";
}

TEST(WispTables, MarkedGlyphCountAndEmptyGlyphs)
{
    // Counts main-table glyphs whose mark is non-null; the table must have exactly 278.
    uint32_t marks = 0;
    for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++)
        marks += QoxCWisp_glyphs[i].mark != nullptr;
    EXPECT_EQ(marks, 278u);

    // findGlyph returns a one-based position, with 0 meaning absent, hence the check against 0 and
    // the pos - 1 index. The space has no skeleton but still advances 280.
    uint32_t pos = QoxCWisp_findGlyph(0x20);
    ASSERT_NE(pos, 0u);
    EXPECT_EQ(QoxCWisp_glyphs[pos - 1].skeleton, nullptr);
    EXPECT_EQ(QoxCWisp_glyphs[pos - 1].advance, 280);
}

TEST(WispTables, AlternatesHaveTheirFormsAndAdvances)
{
    // The italic table holds exactly these 11 code points, in this order, which is also ascending
    // order.
    const uint32_t italic[] = {'a', 'd', 'f', 'h', 'i', 'm', 'n', 'u', 'v', 'w', 'y'};
    ASSERT_EQ(QoxCWisp_italicCount, sizeof italic / sizeof italic[0]);
    for (uint32_t i = 0; i < QoxCWisp_italicCount; i++)
        EXPECT_EQ(QoxCWisp_italicGlyphs[i].code_point, italic[i]);
    EXPECT_STREQ(QoxCWisp_findIn(QoxCWisp_italicGlyphs, QoxCWisp_italicCount, 'i')->skeleton,
                 "M95 476 L95 125 A85 81 0 0 1 180 44 M95 640 L95 641");

    // The mono alternates are these 10 code points in ASCII order, and each one advances 600.
    const uint32_t mono[] = {'*', '0', '1', 'I', 'f', 'i', 'j', 'l', 'r', 't'};
    ASSERT_EQ(QoxCWisp_monoCount, sizeof mono / sizeof mono[0]);
    for (uint32_t i = 0; i < QoxCWisp_monoCount; i++) {
        EXPECT_EQ(QoxCWisp_monoGlyphs[i].code_point, mono[i]);
        EXPECT_EQ(QoxCWisp_monoGlyphs[i].advance, 600);
    }
    EXPECT_STREQ(QoxCWisp_findIn(QoxCWisp_monoGlyphs, QoxCWisp_monoCount, 'I')->skeleton,
                 "M150 656 L450 656 M300 656 L300 44 M150 44 L450 44");

    /* Serif: a..z, comma, semicolon and the four quotation marks. */
    EXPECT_EQ(QoxCWisp_serifCount, 26u + 6u);
    // The 32 serif entries must include the comma, the semicolon, the four quotation marks and
    // every letter a..z.
    for (uint32_t c : {(uint32_t)',', (uint32_t)';', 0x2018u, 0x2019u, 0x201Cu, 0x201Du})
        EXPECT_NE(QoxCWisp_findIn(QoxCWisp_serifGlyphs, QoxCWisp_serifCount, c), nullptr) << c;
    for (uint32_t c = 'a'; c <= 'z'; c++)
        EXPECT_NE(QoxCWisp_findIn(QoxCWisp_serifGlyphs, QoxCWisp_serifCount, c), nullptr) << c;
    EXPECT_STREQ(QoxCWisp_findIn(QoxCWisp_serifGlyphs, QoxCWisp_serifCount, 'l')->skeleton, "M172 700 L172 44");
}

TEST(WispTables, LookupIsOneBasedAndZeroWhenAbsent)
{
    ASSERT_GT(QoxCWisp_glyphCount, 0u);
    // The first entry is found at 1 and the last at glyphCount, which confirms the one-based
    // result at both ends.
    EXPECT_EQ(QoxCWisp_findGlyph(QoxCWisp_glyphs[0].code_point), 1u);
    uint32_t last = QoxCWisp_glyphs[QoxCWisp_glyphCount - 1].code_point;
    EXPECT_EQ(QoxCWisp_findGlyph(last), QoxCWisp_glyphCount);
    uint32_t a = QoxCWisp_findGlyph('A');
    ASSERT_NE(a, 0u);
    EXPECT_EQ(QoxCWisp_glyphs[a - 1].code_point, (uint32_t)'A');
    // 0x1F and 0x7F sit just outside the 0x20..0x7E run; 0x10FFFF and the largest uint32 lie past
    // any entry. All of them return 0.
    EXPECT_EQ(QoxCWisp_findGlyph(0x1F), 0u);
    EXPECT_EQ(QoxCWisp_findGlyph(0x7F), 0u);
    EXPECT_EQ(QoxCWisp_findGlyph(0x10FFFF), 0u);
    EXPECT_EQ(QoxCWisp_findGlyph(0xFFFFFFFFu), 0u);
    // A null table returns null even when its count is non-zero.
    EXPECT_EQ(QoxCWisp_findIn(nullptr, 5, 'A'), nullptr);
}

TEST(WispTables, KerningPairsAndHeader)
{
    EXPECT_EQ(QoxCWisp_kerningCount, 57u);
    // 684 bytes over 57 pairs fixes each QoxCWispKerning record at 12 bytes.
    EXPECT_EQ(sizeof(QoxCWispKerning) * QoxCWisp_kerningCount, 684u);
    // Listed pairs return their negative value; both 'A','T' and 'T','A' give -60. Unlisted pairs
    // return 0, including the zero pair and pairs involving 0xFFFFFFFF.
    struct Case {
        uint32_t a, b;
        int value;
    } cases[] = {{'A', 'T', -60}, {'A', 'y', -30}, {'F', ',', -80}, {'P', '.', -110}, {'T', '-', -60},
                 {'L', 'Y', -90}, {'f', 'f', -20}, {'y', '.', -50},  {'T', 'A', -60},  {'A', 'A', 0},
                 {'V', 'T', 0},   {'y', ';', 0},   {0, 0, 0},        {0xFFFFFFFFu, 'A', 0}};
    for (const Case &c : cases)
        EXPECT_EQ(QoxCWisp_kerning(c.a, c.b), c.value) << (char)c.a << (char)c.b;
    // Every stored pair must come back unchanged through QoxCWisp_kerning, and its unused field
    // must be zero.
    for (uint32_t i = 0; i < QoxCWisp_kerningCount; i++) {
        EXPECT_EQ(QoxCWisp_kerningPairs[i].unused, 0);
        EXPECT_EQ(QoxCWisp_kerning(QoxCWisp_kerningPairs[i].first, QoxCWisp_kerningPairs[i].second),
                  QoxCWisp_kerningPairs[i].value);
    }
    const uint32_t header[6] = {1000, 1000, 280, 88, 600, 6};
    // memcmp compares the header byte by byte with six consecutive uint32_t values, so the header
    // must be laid out exactly that way.
    EXPECT_EQ(std::memcmp(QoxCWisp_header, header, sizeof header), 0);
}

TEST(WispTables, MetricsForAPixelSize)
{
    struct Case {
        float size;
        int32_t line, base;
    } cases[] = {{14, 17, 3}, {18, 21, 4}, {22, 26, 5}, {48, 57, 12}, {10, 12, 2}};
    for (const Case &c : cases) {
        // Outputs start at -1, so a metrics call that leaves an output unwritten shows up as a
        // mismatch.
        int32_t line = -1, base = -1;
        QoxCWisp_metrics(c.size, &line, &base);
        EXPECT_EQ(line, c.line) << c.size;
        EXPECT_EQ(base, c.base) << c.size;
    }
    // Null output pointers must be accepted without writing anything.
    QoxCWisp_metrics(14, nullptr, nullptr); /* outputs are optional */
    /* Sizes whose metrics an int cannot hold end at its limits, not wrapped. */
    Case extremes[] = {{NAN, 0, 0},
                       {INFINITY, INT32_MAX, INT32_MAX},
                       {3e9f, INT32_MAX, 720000000},
                       {-INFINITY, INT32_MIN, INT32_MIN}};
    // NaN gives 0 for both outputs, and the infinities clamp to the int32 limits. At 3e9 the line
    // clamps to INT32_MAX while the baseline, 720000000, still fits.
    for (const Case &c : extremes) {
        int32_t line = -1, base = -1;
        QoxCWisp_metrics(c.size, &line, &base);
        EXPECT_EQ(line, c.line) << c.size;
        EXPECT_EQ(base, c.base) << c.size;
    }
}

TEST(WispTables, OutlineStampIsStableAndFollowsEveryInput)
{
    // The stamp is the same on repeated calls and equals the stamp computed from the built-in
    // tables.
    const uint32_t stamp = QoxCWisp_outlineStamp();
    EXPECT_EQ(QoxCWisp_outlineStamp(), stamp);
    QoxCWispTables t = QoxCWisp_builtinTables();
    EXPECT_EQ(QoxCWisp_outlineStampOf(&t), stamp);

    /* FNV-1a of nothing but the header, byte by byte, little-endian. */
    QoxCWispTables only_header = {};
    // All other members stay zeroed, so this stamp covers the header alone.
    only_header.header = QoxCWisp_header;
    // 0x811C9DC5 and 16777619 are the 32-bit FNV offset basis and prime. Each of the six values is
    // fed as 4 bytes, lowest byte first, for 24 bytes in total.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t v : {1000u, 1000u, 280u, 88u, 600u, 6u})
        for (int b = 0; b < 4; b++)
            h = (h ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
    EXPECT_EQ(QoxCWisp_outlineStampOf(&only_header), h);

    std::vector<QoxCWispGlyph> glyphs(QoxCWisp_glyphs, QoxCWisp_glyphs + QoxCWisp_glyphCount);
    std::vector<QoxCWispGlyph> italic(QoxCWisp_italicGlyphs, QoxCWisp_italicGlyphs + QoxCWisp_italicCount);
    std::vector<QoxCWispKerning> kerning(QoxCWisp_kerningPairs, QoxCWisp_kerningPairs + QoxCWisp_kerningCount);
    uint32_t header[6];
    std::memcpy(header, QoxCWisp_header, sizeof header);
    // The tables are rebuilt over copies held in vectors, so they can be changed. An equal stamp
    // for the copy shows the stamp follows the table contents, not their addresses.
    QoxCWispTables copy = t;
    copy.glyphs = glyphs.data();
    copy.italic = italic.data();
    copy.kerning = kerning.data();
    copy.header = header;
    ASSERT_EQ(QoxCWisp_outlineStampOf(&copy), stamp);

    /* One skeleton byte of a glyph somewhere in the middle. */
    uint32_t pos = QoxCWisp_findGlyph('A');
    ASSERT_NE(pos, 0u);
    std::string changed = glyphs[pos - 1].skeleton;
    // Flips the last character between '0' and '1', so the string stays a digit string but differs
    // by exactly one byte.
    changed[changed.size() - 1] = changed.back() == '0' ? '1' : '0';
    const char *saved = glyphs[pos - 1].skeleton;
    glyphs[pos - 1].skeleton = changed.c_str();
    EXPECT_NE(QoxCWisp_outlineStampOf(&copy), stamp);
    glyphs[pos - 1].skeleton = saved;
    // Restoring the saved pointer must bring the stamp back, so the change above is what altered
    // it.
    ASSERT_EQ(QoxCWisp_outlineStampOf(&copy), stamp);

    /* The last italic skeleton, a mark position, a kerning value, the header. */
    std::string it = italic.back().skeleton;
    // Changes the second character between '9' and '8' in the last italic skeleton, the final
    // entry of its table.
    it[1] = it[1] == '9' ? '8' : '9';
    italic.back().skeleton = it.c_str();
    EXPECT_NE(QoxCWisp_outlineStampOf(&copy), stamp);
    // Copies the built-in entry back, undoing the swap to the local string before `it` goes out of
    // scope.
    italic.back() = QoxCWisp_italicGlyphs[QoxCWisp_italicCount - 1];

    glyphs[pos - 1].mark_y++;
    EXPECT_NE(QoxCWisp_outlineStampOf(&copy), stamp);
    glyphs[pos - 1].mark_y--;

    // kerning[10] is a pair in the middle of the list; its value is bumped and then restored.
    kerning[10].value++;
    EXPECT_NE(QoxCWisp_outlineStampOf(&copy), stamp);
    kerning[10].value--;

    header[2] = 281;
    EXPECT_NE(QoxCWisp_outlineStampOf(&copy), stamp);
    header[2] = 280;
    // After the header is restored, the stamp matches again, confirming that every change above
    // was undone.
    EXPECT_EQ(QoxCWisp_outlineStampOf(&copy), stamp);

    // Null tables give a stamp of 0.
    EXPECT_EQ(QoxCWisp_outlineStampOf(nullptr), 0u);
}

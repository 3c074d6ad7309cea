// The image judgement over images built in memory: tables, limits, damage,
// file systems, names and the boot kind. Platform-free (runs under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image_builder.h"
#include "imager_image.h"

using namespace image_builder;

namespace {

struct Judged {
    bool ok;
    imager_image_info info;
    std::string message;
};

// Wraps the bytes in a memory source, judges them and closes the source. This way each test sees
// only the result and the message.
Judged judge(const Bytes &bytes)
{
    Judged j{};
    imager_source src;
    imager_source_from_memory(&src, bytes.data(), bytes.size());
    char message[IMAGER_MESSAGE_SIZE];
    // The buffer is filled with 'x' and has no terminator. Expecting "" on success therefore shows
    // that the judge writes a terminated message even when there is nothing to say.
    std::memset(message, 'x', sizeof message);
    j.ok = imager_judge_image(&src, &j.info, message, sizeof message);
    j.message = message;
    imager_source_close(&src);
    return j;
}

// The single message the judge gives for every GPT header or entry-array failure below.
const char kGptDamaged[] = "its GPT could not be read: the table is damaged or the file is cut short";

}  // namespace

TEST(ImagerJudge, SizeLimitIs1024Bytes)
{
    Judged short_one = judge(Bytes(1023));
    EXPECT_FALSE(short_one.ok);
    EXPECT_EQ(short_one.message, "it is 1023 bytes: too short to be a disk image");
    // info.size is filled in even when the image is rejected for its size.
    EXPECT_EQ(short_one.info.size, 1023u);

    Judged empty = judge(Bytes());
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.message, "it is 0 bytes: too short to be a disk image");

    Judged blank = judge(Bytes(1024));
    EXPECT_TRUE(blank.ok);
    EXPECT_EQ(blank.message, "");
    EXPECT_EQ(blank.info.table_kind, uint32_t(IMAGER_TABLE_NONE));
    EXPECT_EQ(blank.info.partition_count, 0u);
    EXPECT_STREQ(imager_boot_kind(&blank.info), "unknown");
}

// The GPT extents are inclusive. BIOS boot 64..127 is 64 sectors and the root 512..2047 is 1536
// sectors, each multiplied by 512 for bytes.
TEST(ImagerJudge, HybridGptWithRootLabel)
{
    Judged j = judge(hybrid_image());
    ASSERT_TRUE(j.ok) << j.message;
    EXPECT_EQ(j.info.table_kind, uint32_t(IMAGER_TABLE_GPT));
    ASSERT_EQ(j.info.partition_count, 3u);
    const imager_partition *p = j.info.partitions;
    EXPECT_STREQ(p[0].name, "BIOS boot");
    EXPECT_EQ(p[0].start, 64u * 512);
    EXPECT_EQ(p[0].size, 64u * 512);
    EXPECT_EQ(p[0].bios_boot, 1);
    EXPECT_EQ(p[0].efi_system, 0);
    EXPECT_STREQ(p[0].file_system, "");
    EXPECT_STREQ(p[1].name, "EFI");
    EXPECT_EQ(p[1].efi_system, 1);
    // FAT32 is found although the partition is far larger than an ext probe needs.
    EXPECT_STREQ(p[1].file_system, "vfat");
    EXPECT_STREQ(p[1].label, "LWEFI");
    EXPECT_STREQ(p[2].file_system, "ext");
    EXPECT_STREQ(p[2].label, "LUMWKROOTFS");
    EXPECT_EQ(p[2].start, 512u * 512);
    EXPECT_EQ(p[2].size, 1536u * 512);
    EXPECT_EQ(j.info.root_label_found, 1);
    EXPECT_EQ(j.info.iso, 0);
    EXPECT_STREQ(imager_boot_kind(&j.info), "hybrid");
}

// No protective MBR is written here, so the GPT is recognised from its header at sector 1 alone.
// An entry with a null type stays zeroed, is treated as unused and adds no flag.
TEST(ImagerJudge, BootKindFollowsTypeFlags)
{
    struct Case {
        const char *what;
        std::vector<GptEntry> entries;
        const char *kind;
    } cases[] = {
        {"EFI only", {{kEfiSystem, 64, 127, u"EFI"}, {kLinuxData, 128, 255, u""}}, "efi"},
        {"BIOS boot only", {{kBiosBoot, 64, 127, u""}, {kLinuxData, 128, 255, u""}}, "unknown"},
        {"neither", {{kLinuxData, 64, 127, u""}}, "unknown"},
        {"both, EFI first", {{kEfiSystem, 64, 127, u""}, {kBiosBoot, 128, 255, u""}}, "hybrid"},
        {"no used entry", {{nullptr, 64, 127, u"unused"}}, "unknown"},
    };
    for (const Case &c : cases) {
        Bytes b(256 * 512);
        write_gpt(b, c.entries);
        Judged j = judge(b);
        ASSERT_TRUE(j.ok) << c.what << ": " << j.message;
        EXPECT_STREQ(imager_boot_kind(&j.info), c.kind) << c.what;
    }
}

// Type 0xEE and a zero sector count are both skipped, leaving two partitions. Partition slots
// follow the surviving entries, not the MBR index. A FAT32 volume carrying the root label on an
// MBR partition still counts as the root.
TEST(ImagerJudge, MbrEntries)
{
    Bytes b(64 * 1024);
    write_mbr_entry(b, 0, 0x0C, 8, 32);      // FAT32 LBA
    write_mbr_entry(b, 1, 0xEE, 1, 100);     // protective: skipped
    write_mbr_entry(b, 2, 0x83, 0, 0);       // no sectors: skipped
    write_mbr_entry(b, 3, 0x83, 40, 80);     // Linux, reaches past the file end
    write_fat32(b, 8 * 512, "LUMWKROOTFS");
    Judged j = judge(b);
    ASSERT_TRUE(j.ok) << j.message;
    EXPECT_EQ(j.info.table_kind, uint32_t(IMAGER_TABLE_MBR));
    ASSERT_EQ(j.info.partition_count, 2u);
    EXPECT_EQ(j.info.partitions[0].start, 8u * 512);
    EXPECT_EQ(j.info.partitions[0].size, 32u * 512);
    EXPECT_STREQ(j.info.partitions[0].name, "");
    EXPECT_STREQ(j.info.partitions[0].file_system, "vfat");
    EXPECT_EQ(j.info.partitions[1].start, 40u * 512);
    EXPECT_EQ(j.info.partitions[1].size, 80u * 512);
    EXPECT_EQ(j.info.root_label_found, 1);
    EXPECT_STREQ(imager_boot_kind(&j.info), "bios");

    // The largest 32-bit extents do not wrap.
    Bytes big(4096);
    // 0xFFFFFFFF sectors × 512 is just under 2^41 bytes, so the product fits in 64 bits. The
    // partition lies far beyond the 4096-byte image, so no file system is probed.
    write_mbr_entry(big, 0, 0x83, 0xFFFFFFFFu, 0xFFFFFFFFu);
    Judged far = judge(big);
    ASSERT_TRUE(far.ok);
    ASSERT_EQ(far.info.partition_count, 1u);
    EXPECT_EQ(far.info.partitions[0].start, 0xFFFFFFFFull * 512);
    EXPECT_STREQ(far.info.partitions[0].file_system, "");
}

TEST(ImagerJudge, ProtectiveMbrAloneIsAnEmptyMbr)
{
    Bytes b(4096);
    write_mbr_entry(b, 0, 0xEE, 1, 7);
    Judged j = judge(b);
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.info.table_kind, uint32_t(IMAGER_TABLE_MBR));
    EXPECT_EQ(j.info.partition_count, 0u);
    EXPECT_STREQ(imager_boot_kind(&j.info), "unknown");
}

// Entry sizes 128..1024 and counts up to 1024 are accepted. Sector 2040 is byte 1044480, and 128
// entries of 128 bytes end at 1060864, past the 1048576-byte image. Sector 2016 ends exactly at
// 1048576. Sector 2^56 × 512 overflows, 2^55 × 512 wraps to 0, and (2^64 − 1) / 512 sectors starts
// at 2^64 − 512, so the 512-byte array ends at 2^64.
TEST(ImagerJudge, DamagedGptHeaders)
{
    struct Case {
        const char *what;
        uint32_t count, entry_size;
        uint64_t entry_lba;
        bool ok;
    } cases[] = {
        {"entry size 127", 4, 127, 2, false},
        {"entry size 128", 4, 128, 2, true},
        {"entry size 1024", 4, 1024, 2, true},
        {"entry size 1025", 4, 1025, 2, false},
        {"entry size 0", 4, 0, 2, false},
        {"1024 entries", 1024, 128, 2, true},
        {"1025 entries", 1025, 128, 2, false},
        {"count 0xFFFFFFFF", 0xFFFFFFFFu, 128, 2, false},
        {"array past the end", 128, 128, 2040, false},
        {"array just inside", 128, 128, 2016, true},
        {"array start overflows", 4, 128, 1ull << 56, false},
        {"array start wraps to 0", 4, 128, 1ull << 55, false},
        {"array start ends near 2^64", 4, 128, (~0ull) / 512, false},
    };
    for (const Case &c : cases) {
        Bytes b(1 << 20);
        // An empty entry list still writes the header, so only the header fields under test vary.
        write_gpt(b, {}, c.count, c.entry_size, c.entry_lba);
        Judged j = judge(b);
        EXPECT_EQ(j.ok, c.ok) << c.what;
        EXPECT_EQ(j.message, c.ok ? "" : kGptDamaged) << c.what;
        EXPECT_EQ(j.info.table_kind, uint32_t(IMAGER_TABLE_GPT)) << c.what;
    }
}

TEST(ImagerJudge, EntryArrayCutShortEvenAfterGoodEntries)
{
    Bytes full = hybrid_image();
    // 128 entries of 128 bytes from sector 2 end at byte 17408.
    for (size_t size : {size_t(17407), size_t(17408 - 128), size_t(2048)}) {
        Bytes cut(full.begin(), full.begin() + long(size));
        Judged j = judge(cut);
        EXPECT_FALSE(j.ok) << size;
        EXPECT_EQ(j.message, kGptDamaged) << size;
    }
    // All 128 entries fit exactly. The partitions begin at byte 32768 or later, beyond the
    // 17408-byte file.
    Bytes exact(full.begin(), full.begin() + 17408);
    Judged j = judge(exact);
    EXPECT_TRUE(j.ok) << j.message;
    EXPECT_EQ(j.info.partition_count, 3u);
    // The partitions lie beyond the cut: no file system is probed there.
    EXPECT_STREQ(j.info.partitions[2].file_system, "");
    EXPECT_EQ(j.info.root_label_found, 0);
}

// The size is last − first + 1 sectors. For 0..2^64−1 that count wraps to 0. For 0..2^55−1 it is
// 2^55 sectors, or 2^64 bytes. For 0..2^55−2 it is 2^64 − 512 bytes, which fits. A start of 2^55
// sectors is 2^64 bytes. An entry with last below first is skipped without error.
TEST(ImagerJudge, EntryExtentsThatCannotBeBytes)
{
    struct Case {
        const char *what;
        uint64_t first, last;
        bool ok;
        uint32_t count;
    } cases[] = {
        {"last below first: skipped", 100, 99, true, 0},
        {"one sector", 100, 100, true, 1},
        {"start overflows", 1ull << 55, 1ull << 55, false, 0},
        {"size overflows", 0, ~0ull, false, 0},
        {"size reaches 2^64", 0, (1ull << 55) - 1, false, 0},
        {"largest representable", 0, (1ull << 55) - 2, true, 1},
    };
    for (const Case &c : cases) {
        Bytes b(64 * 1024);
        write_gpt(b, {{kLinuxData, c.first, c.last, u"x"}});
        Judged j = judge(b);
        EXPECT_EQ(j.ok, c.ok) << c.what << ": " << j.message;
        EXPECT_EQ(j.info.partition_count, c.count) << c.what;
    }
}

TEST(ImagerJudge, EightPartitionsThenTheWalkStops)
{
    // Ten used entries; the array claims 64 entries, which run far past the
    // end of this file. Reading stops after the eighth used entry, so the
    // missing tail is never touched and this is not an error.
    std::vector<GptEntry> entries;
    for (int i = 0; i < 10; i++) {
        entries.push_back({kLinuxData, uint64_t(100 + 10 * i), uint64_t(109 + 10 * i), u"p"});
    }
    entries[3].type = nullptr;  // an unused entry in between does not count
    Bytes b(32 * 1024);
    write_gpt(b, entries, 64);
    // The entries are written into a larger buffer, since the builder's at() would throw past the
    // end, and cut afterwards. The cut keeps 1024 + 11 × 128 = 2432 bytes of the 1024 + 64 × 128 =
    // 9216 the header claims.
    b.resize(2 * 512 + 11 * 128);  // entries 0..10 present, 11..63 missing
    Judged j = judge(b);
    ASSERT_TRUE(j.ok) << j.message;
    ASSERT_EQ(j.info.partition_count, 8u);
    EXPECT_EQ(j.info.partitions[2].start, 120u * 512);
    EXPECT_EQ(j.info.partitions[3].start, 140u * 512);  // entry 3 skipped
    // Entry 3 is unused, so slot 7 is entry 8, which starts at 100 + 10 × 8 = 180.
    EXPECT_EQ(j.info.partitions[7].start, 180u * 512);

    // With fewer than eight used entries the walk must go on and hit the cut.
    for (int i = 7; i < 10; i++) entries[size_t(i)].type = nullptr;
    Bytes seven(32 * 1024);
    write_gpt(seven, entries, 64);
    seven.resize(2 * 512 + 11 * 128);
    EXPECT_EQ(judge(seven).message, kGptDamaged);
}

// Each UTF-16 unit outside printable ASCII becomes one '?'. The 36-unit name fills the whole name
// field and is kept in full.
TEST(ImagerJudge, PartitionNamesArePrintableAscii)
{
    struct Case {
        std::u16string units;
        const char *name;
    } cases[] = {
        {u"Wäsche", "W?sche"},
        {u"x\U0001F600y", "x??y"},             // a surrogate pair is two units
        {u"tab\there", "tab?here"},
        {u"~ and \x7F", "~ and ?"},
        {u"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123456789"},
        {u"", ""},
    };
    for (const Case &c : cases) {
        Bytes b(64 * 1024);
        write_gpt(b, {{kLinuxData, 64, 65, c.units}});
        Judged j = judge(b);
        ASSERT_TRUE(j.ok);
        ASSERT_EQ(j.info.partition_count, 1u);
        EXPECT_STREQ(j.info.partitions[0].name, c.name);
    }
    // A name stops at the first zero unit even when more follow.
    Bytes b(64 * 1024);
    // The explicit length keeps the embedded zero unit, which a plain literal would end the string
    // at.
    write_gpt(b, {{kLinuxData, 64, 65, std::u16string(u"ab\0cd", 5)}});
    EXPECT_STREQ(judge(b).info.partitions[0].name, "ab");
}

// The label must match exactly after trailing spaces are dropped. An ext label is read as at most
// 16 bytes even without a terminating zero. A FAT32 label is read from its 11 space-padded bytes,
// so an empty one is shown as "".
TEST(ImagerJudge, RootLabelMatchesExactly)
{
    struct Case {
        std::string label;
        bool ext;
        const char *shown;
        bool root;
    } cases[] = {
        {"LUMWKROOTFS", true, "LUMWKROOTFS", true},
        {"lumwkrootfs", true, "lumwkrootfs", false},
        {"LUMWKROOTFS   ", true, "LUMWKROOTFS", true},       // trailing spaces go
        {" LUMWKROOTFS", true, " LUMWKROOTFS", false},       // leading ones stay
        {"LUMWKROOTFS2", true, "LUMWKROOTFS2", false},
        {"ABCDEFGHIJKLMNOP", true, "ABCDEFGHIJKLMNOP", false}, // 16 bytes, no zero
        {"LUMWKROOTFS", false, "LUMWKROOTFS", true},
        {"lumwkrootfs", false, "lumwkrootfs", false},
        {"", false, "", false},
        // control bytes could redraw a terminal: shown as '?'; UTF-8 stays
        {"\x1b[1A\x1b[2KLUMWK", true, "?[1A?[2KLUMWK", false},
        {"OK\r\nLUMWK\x7f", false, "OK??LUMWK?", false},
        {"Donn\xc3\xa9" "es", true, "Donn\xc3\xa9" "es", false},
    };
    for (const Case &c : cases) {
        Bytes b(64 * 1024);
        write_gpt(b, {{kLinuxData, 16, 127, u"root"}});
        if (c.ext) {
            write_ext(b, 16 * 512, c.label);
            b[16 * 512 + 1024 + 136] = 'Z';  // just past the 16-byte name: never shown
        } else {
            write_fat32(b, 16 * 512, c.label);
        }
        Judged j = judge(b);
        ASSERT_TRUE(j.ok);
        EXPECT_STREQ(j.info.partitions[0].file_system, c.ext ? "ext" : "vfat") << c.label;
        EXPECT_STREQ(j.info.partitions[0].label, c.shown) << c.label;
        EXPECT_EQ(j.info.root_label_found, c.root ? 1 : 0) << c.label;
    }
}

// The ext superblock needs 1536 bytes, both within the partition and within the image. Two sectors
// (1024 bytes) are too few and three are enough. FAT32 needs one full sector. When both structures
// are present, ext is reported.
TEST(ImagerJudge, ProbeLimitsAtPartitionAndImageEnds)
{
    struct Case {
        const char *what;
        uint64_t first, last;   // partition sectors
        size_t image_size;
        bool ext, fat;          // which structures are written (when they fit)
        const char *fs;
    } cases[] = {
        {"ext needs 1536 bytes of partition", 16, 17, 64 * 1024, true, false, ""},
        {"ext in exactly 1536 bytes", 16, 18, 64 * 1024, true, false, "ext"},
        {"FAT32 in one sector", 16, 16, 64 * 1024, false, true, "vfat"},
        {"ext wins over FAT32", 16, 31, 64 * 1024, true, true, "ext"},
        {"superblock cut by the image end", 120, 200, 120 * 512 + 1024 + 511, true, false, ""},
        {"superblock just inside", 120, 200, 120 * 512 + 1536, true, false, "ext"},
        {"boot sector cut by the image end", 120, 200, 120 * 512 + 511, false, true, ""},
        {"partition beyond the image", 1000000, 2000000, 64 * 1024, false, false, ""},
    };
    for (const Case &c : cases) {
        // The buffer is allocated with at least 140 sectors so the GPT and the probed structures
        // can be written, then cut to the case's size. The guards skip any structure that would
        // not fit even then.
        Bytes b(std::max<size_t>(c.image_size, 140 * 512));
        write_gpt(b, {{kLinuxData, c.first, c.last, u""}});
        uint64_t start = c.first * 512;
        if (c.ext && start + 1024 + 512 <= b.size()) write_ext(b, start, "E");
        if (c.fat && start + 512 <= b.size()) write_fat32(b, start, "F");
        b.resize(c.image_size);
        Judged j = judge(b);
        ASSERT_TRUE(j.ok) << c.what << ": " << j.message;
        ASSERT_EQ(j.info.partition_count, 1u) << c.what;
        EXPECT_STREQ(j.info.partitions[0].file_system, c.fs) << c.what;
    }
}

TEST(ImagerJudge, IsoMarkWinsTheBootKind)
{
    Bytes b = hybrid_image();
    // The mark is set at byte 32769 while the GPT remains, so one image is both ISO and hybrid.
    // The partitions are still listed, but the boot kind is reported as iso.
    put_text(b, 32769, "CD001");
    Judged j = judge(b);
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.info.iso, 1);
    EXPECT_EQ(j.info.partition_count, 3u);
    EXPECT_STREQ(imager_boot_kind(&j.info), "iso");

    // The mark needs bytes up to 32775; one byte less and it is not looked for.
    Bytes iso(32776);
    put_text(iso, 32769, "CD001");
    EXPECT_EQ(judge(iso).info.iso, 1);
    iso.resize(32775);
    EXPECT_EQ(judge(iso).info.iso, 0);

    Bytes wrong(40000);
    // "CD001" is matched only at byte 32769. Written at 32768, it puts 'D' where 'C' is expected.
    put_text(wrong, 32768, "CD001");  // one byte early
    EXPECT_EQ(judge(wrong).info.iso, 0);
}

TEST(ImagerJudge, InfoIsClearedBeforeEveryJudgement)
{
    imager_image_info info;
    // The 0xA5 fill shows that every byte of info is cleared except size. A null message with zero
    // capacity is accepted as well.
    std::memset(&info, 0xA5, sizeof info);
    imager_source src;
    Bytes b(2048);
    imager_source_from_memory(&src, b.data(), b.size());
    ASSERT_TRUE(imager_judge_image(&src, &info, nullptr, 0));
    imager_image_info zero{};
    zero.size = 2048;
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST(ImagerJudge, SourceWithoutReadGivesTheFirstSectorsMessage)
{
    // A source whose read operation is null fails like an unreadable file, with the first-sectors
    // message.
    imager_source_ops no_read = {.read = nullptr, .close = nullptr};
    imager_source src = {.ops = &no_read, .handle = nullptr, .size = 4096, .unit_size = 1};
    imager_image_info info;
    char message[IMAGER_MESSAGE_SIZE];
    EXPECT_FALSE(imager_judge_image(&src, &info, message, sizeof message));
    EXPECT_STREQ(message, "its first sectors could not be read");
}

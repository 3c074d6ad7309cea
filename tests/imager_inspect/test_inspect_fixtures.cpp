// The judgement of images made by the real tools (sgdisk, sfdisk, mkfs.vfat,
// mkfs.ext4, xorriso), with sfdisk's own reading of each table as a second
// opinion on the partition extents. Linux only: the tools do not exist
// under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imager_image.h"

namespace fs = std::filesystem;

namespace {

// Set once per suite to the unique temporary directory that holds the images, and left empty when
// a tool is missing, so TearDownTestSuite has nothing to remove.
fs::path g_dir;
// Holds the reason for skipping, and is filled only when a required tool is missing. SetUp then
// skips every test with that text.
std::string g_skip;

class InspectFixtures : public ::testing::Test {
protected:
    // Each tool is probed through the shell with `command -v`. The first missing one records the
    // skip reason and returns before any directory is made. Otherwise a fresh directory is created
    // and FIXTURE_SCRIPT is run with it as its only argument. ASSERT_* here only returns from this
    // function, and SetUp's check for "made" then fails each test.
    static void SetUpTestSuite()
    {
        for (const char *tool : {"sgdisk", "sfdisk", "mkfs.vfat", "mkfs.ext4", "xorriso"}) {
            std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
            if (std::system(probe.c_str()) != 0) {
                g_skip = std::string(tool) + " is not installed (tools/deps.sh installs it)";
                return;
            }
        }
        // mkdtemp rewrites the trailing XXXXXX in place, so the template has to be a writable
        // array, not a string literal.
        char templ[] = "/tmp/imager-fixtures-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        g_dir = templ;
        std::string make = std::string("sh '") + FIXTURE_SCRIPT + "' '" + g_dir.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    static void TearDownTestSuite()
    {
        // The error_code overload keeps a failed removal from throwing during suite teardown.
        std::error_code ec;
        if (!g_dir.empty()) fs::remove_all(g_dir, ec);
    }
    void SetUp() override
    {
        if (!g_skip.empty()) GTEST_SKIP() << g_skip;
        // The script is expected to leave a file named "made" once it has finished. Without it,
        // every test would fail on some missing or partial image with a less direct message.
        ASSERT_TRUE(fs::exists(g_dir / "made")) << "the fixture script did not finish";
    }

    static std::string path(const char *name) { return (g_dir / name).string(); }

    struct Result {
        bool ok;
        imager_image_info info;
        std::string message;
    };
    // Goes through the path-based entry point, unlike the in-memory judge tests. The message
    // starts as an empty C string, so r.message is "" unless the inspector writes one.
    static Result inspect(const char *name)
    {
        Result r{};
        char message[IMAGER_MESSAGE_SIZE] = "";
        r.ok = imager_inspect_image(path(name).c_str(), &r.info, message, sizeof message);
        r.message = message;
        return r;
    }
};

struct Extent {
    uint64_t start, size;  // sectors
};

// sfdisk's dump of the table: one "start=..., size=..." per partition, in order.
std::vector<Extent> sfdisk_extents(const std::string &image)
{
    // Runs `sfdisk -d` through a pipe with stderr discarded. Only lines holding both "start=" and
    // "size=" are kept, and each number is read in decimal. For example, "... start=2048,
    // size=4096, ..." gives {2048, 4096}. Header lines lack these keys and are dropped. A failed
    // popen yields an empty list, which the caller then rejects.
    std::vector<Extent> out;
    std::string command = "sfdisk -d '" + image + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const char *start = std::strstr(line, "start=");
        const char *size = std::strstr(line, "size=");
        if (start != nullptr && size != nullptr) {
            out.push_back({std::strtoull(start + 6, nullptr, 10), std::strtoull(size + 5, nullptr, 10)});
        }
    }
    pclose(pipe);
    return out;
}

// Compares the inspector's extents with sfdisk's, in table order. sfdisk counts sectors of 512
// bytes and the inspector reports bytes, so start 2048 must appear as 1048576.
void expect_extents_match_sfdisk(const std::string &image, const imager_image_info &info)
{
    std::vector<Extent> oracle = sfdisk_extents(image);
    ASSERT_FALSE(oracle.empty()) << image;
    // The inspector keeps at most IMAGER_MAX_PARTITIONS entries, so only that prefix of sfdisk's
    // list is compared. For many.img that is the first eight of ten.
    size_t n = std::min<size_t>(oracle.size(), IMAGER_MAX_PARTITIONS);
    ASSERT_EQ(info.partition_count, n) << image;
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(info.partitions[i].start, oracle[i].start * 512) << image << " #" << i + 1;
        EXPECT_EQ(info.partitions[i].size, oracle[i].size * 512) << image << " #" << i + 1;
    }
}

}  // namespace

TEST_F(InspectFixtures, HybridImageOfTheImageMaker)
{
    Result r = inspect("hybrid.img");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.info.size, 40u << 20);
    EXPECT_EQ(r.info.table_kind, uint32_t(IMAGER_TABLE_GPT));
    expect_extents_match_sfdisk(path("hybrid.img"), r.info);
    ASSERT_EQ(r.info.partition_count, 3u);
    EXPECT_EQ(r.info.partitions[0].bios_boot, 1);
    EXPECT_EQ(r.info.partitions[1].efi_system, 1);
    EXPECT_STREQ(r.info.partitions[1].file_system, "vfat");  // a 12 MiB FAT32 is found
    EXPECT_EQ(r.info.root_label_found, 1);
    EXPECT_STREQ(imager_boot_kind(&r.info), "hybrid");

    // The second half checks the rendered report from the same file. It shows one line per
    // partition, with fields separated by four spaces and "-" standing for a partition without a
    // file system.
    imager_image_info info;
    char text[IMAGER_REPORT_SIZE];
    uint32_t colour = 0;
    EXPECT_TRUE(imager_image_report(path("hybrid.img").c_str(), &info, nullptr, text, sizeof text, &colour));
    EXPECT_STREQ(text,
                 "40 MiB,  a Lumenwick image,  made as --target=hybrid"
                 "\n1    BIOS boot    1 MiB    -    "
                 "\n2    EFI system    12 MiB    vfat    LWEFI"
                 "\n3    Lumenwick root    20 MiB    ext    LUMWKROOTFS");
    EXPECT_EQ(colour, 0xFFE6EDF3u);
}

TEST_F(InspectFixtures, TablesAndFileSystems)
{
    // The MBR image has no partition names, so each name is expected to be "". lower.img shows
    // that a root label differing only in case does not count. names.img shows non-ASCII name
    // characters turned into '?'.
    struct Case {
        const char *image;
        uint32_t table;
        const char *boot;
        bool lumenwick;
        std::vector<std::vector<const char *>> parts;  // name, file system, label
    } cases[] = {
        {"efi.img", IMAGER_TABLE_GPT, "efi", true,
         {{"ESP", "vfat", "LWEFI"}, {"root", "ext", "LUMWKROOTFS"}}},
        {"mbr.img", IMAGER_TABLE_MBR, "bios", true,
         {{"", "vfat", "LWEFI"}, {"", "ext", "LUMWKROOTFS"}}},
        {"lower.img", IMAGER_TABLE_GPT, "efi", false,
         {{"", "vfat", "LWEFI"}, {"", "ext", "lumwkrootfs"}}},
        {"names.img", IMAGER_TABLE_GPT, "efi", false, {{"W?sche", "", ""}, {"x??y", "", ""}}},
    };
    // SCOPED_TRACE tags every failure inside the loop with the image name, because the same
    // expectations repeat for each case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image);
        Result r = inspect(c.image);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.info.table_kind, c.table);
        EXPECT_STREQ(imager_boot_kind(&r.info), c.boot);
        EXPECT_EQ(r.info.root_label_found, c.lumenwick ? 1 : 0);
        expect_extents_match_sfdisk(path(c.image), r.info);
        ASSERT_EQ(r.info.partition_count, c.parts.size());
        for (size_t i = 0; i < c.parts.size(); i++) {
            EXPECT_STREQ(r.info.partitions[i].name, c.parts[i][0]) << i;
            EXPECT_STREQ(r.info.partitions[i].file_system, c.parts[i][1]) << i;
            EXPECT_STREQ(r.info.partitions[i].label, c.parts[i][2]) << i;
        }
    }
}

TEST_F(InspectFixtures, OnlyTheFirstEightPartitionsCount)
{
    Result r = inspect("many.img");
    ASSERT_TRUE(r.ok) << r.message;
    expect_extents_match_sfdisk(path("many.img"), r.info);  // the first eight of ten
    EXPECT_STREQ(r.info.partitions[7].name, "part8");
    EXPECT_STREQ(r.info.partitions[1].label, "second");
    // Partitions beyond the kept eight are not probed, so their labels never set root_label_found.
    EXPECT_EQ(r.info.root_label_found, 0);  // the root label sits on the ninth
}

TEST_F(InspectFixtures, IsoAndShortFiles)
{
    Result iso = inspect("plain.iso");
    ASSERT_TRUE(iso.ok) << iso.message;
    EXPECT_EQ(iso.info.iso, 1);
    EXPECT_EQ(iso.info.table_kind, uint32_t(IMAGER_TABLE_NONE));
    EXPECT_STREQ(imager_boot_kind(&iso.info), "iso");
    EXPECT_EQ(iso.info.root_label_found, 0);

    // cut.img is expected to fail on its GPT rather than on its size, unlike short.img, which is
    // one byte below the 1024-byte minimum.
    Result cut = inspect("cut.img");
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.message, "its GPT could not be read: the table is damaged or the file is cut short");

    Result short_one = inspect("short.img");
    EXPECT_FALSE(short_one.ok);
    EXPECT_EQ(short_one.message, "it is 1023 bytes: too short to be a disk image");
}

TEST_F(InspectFixtures, CorruptedHeadersOfARealImage)
{
    // One copy, patched and restored case by case.
    fs::path file = g_dir / "corrupt.img";
    // Every case patches the same copy, so the original hybrid.img stays intact for other tests.
    fs::copy_file(path("hybrid.img"), file, fs::copy_options::overwrite_existing);
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(io.good());

    // The bytes are little-endian fields of the hybrid image. {0xD0, 0x07, 0, 0} is 0x07D0 = 2000
    // entries, and {0, 16, 0, 0} is 16 × 256 = 4096 bytes. The root case writes 0x10 into the top
    // byte of both the first and last LBA of the third entry (1024 + 2 × 128 + 32), making each
    // 2^60.
    struct Case {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t table;
    } cases[] = {
        {"entry size 64", 512 + 84, {64, 0, 0, 0}, false, IMAGER_TABLE_GPT},
        {"entry size 4096", 512 + 84, {0, 16, 0, 0}, false, IMAGER_TABLE_GPT},
        {"2000 entries", 512 + 80, {0xD0, 0x07, 0, 0}, false, IMAGER_TABLE_GPT},
        {"entries past the end", 512 + 72, {0, 0, 0, 0, 1, 0, 0, 0}, false, IMAGER_TABLE_GPT},
        {"entry array at 2^63", 512 + 72, {0, 0, 0, 0, 0, 0, 0, 0x80}, false, IMAGER_TABLE_GPT},
        {"root at sector 2^60", 1024 + 2 * 128 + 32,
         {0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x10}, false, IMAGER_TABLE_GPT},
        {"GPT signature gone: the protective MBR", 512, {'X'}, true, IMAGER_TABLE_MBR},
        {"header CRC wrong: not looked at", 512 + 16, {0xDE, 0xAD}, true, IMAGER_TABLE_GPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The original bytes are saved before patching and written back afterwards, so each case
        // sees only its own damage.
        std::vector<char> saved(c.bytes.size());
        io.seekg(std::streamoff(c.at));
        io.read(saved.data(), std::streamsize(saved.size()));
        io.seekp(std::streamoff(c.at));
        io.write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
        // Flushing is needed because the inspector reopens the file by path and must see the
        // patched bytes.
        io.flush();
        char message[IMAGER_MESSAGE_SIZE] = "";
        imager_image_info info;
        bool ok = imager_inspect_image(file.string().c_str(), &info, message, sizeof message);
        EXPECT_EQ(ok, c.ok) << message;
        // table_kind is GPT even on failure, so the kind is recorded before the table is rejected.
        EXPECT_EQ(info.table_kind, c.table);
        if (!c.ok) {
            EXPECT_STREQ(message, "its GPT could not be read: the table is damaged or the file is cut short");
        } else if (c.table == IMAGER_TABLE_MBR) {
            // With the GPT signature gone, only the protective MBR remains. Its entry is not
            // listed as a partition, so the table is an empty MBR of unknown boot kind.
            EXPECT_EQ(info.partition_count, 0u);
            EXPECT_STREQ(imager_boot_kind(&info), "unknown");
        } else {
            EXPECT_EQ(info.root_label_found, 1);
        }
        // Restores the saved bytes. The good() check catches a failed write, which would otherwise
        // leak the damage into later cases.
        io.seekp(std::streamoff(c.at));
        io.write(saved.data(), std::streamsize(saved.size()));
        io.flush();
        ASSERT_TRUE(io.good());
    }
}

/* Judging a surveyed disk, the two list lines, the bus table and the name
 * trimming: platform-free, run on both platforms. */
#include "imager_disk.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

#ifdef _WIN32
// Tests the platform-free disk code: imager_judge_disk's verdict and reason, the title and status
// lines built from a disk record, the bus-type table and how device names are trimmed and sized.
// Every disk comes from make_disk, which zeroes the record, fills in a fixed USB stick and changes
// only the fields a case gives. The expected system reason is picked per platform when compiling,
// so the same tables run on both platforms.
const char *const k_system_reason = "Windows runs from it";
#else
const char *const k_system_reason = "Linux runs from it";
#endif

const uint64_t GiB = 1ull << 30;

// Zeroing first leaves every field the case does not set, such as the letters and any padding, at
// zero. The number 2 matches the PhysicalDrive2 path.
imager_disk make_disk(uint64_t size, uint32_t sector_size, uint8_t removable, uint8_t system,
                      const char *letters = "")
{
    imager_disk disk;
    memset(&disk, 0, sizeof disk);
    disk.number = 2;
#ifdef _WIN32
    strcpy(disk.device_path, "\\\\.\\PhysicalDrive2");
#else
    strcpy(disk.device_path, "/dev/sdb");
#endif
    strcpy(disk.bus, "USB");
    strcpy(disk.name, "Lexar USB Flash Drive");
    disk.size = size;
    disk.sector_size = sector_size;
    disk.removable_kind = removable;
    disk.system = system;
    strcpy(disk.letters, letters);
    return disk;
}

struct judge_case {
    const char *what;
    uint64_t disk_size;
    uint32_t sector_size;
    uint8_t removable;
    uint8_t system;
    bool image_on_it;
    bool allow_non_usb;
    uint64_t image_size;
    bool not_offered;
    std::string reason; /* "SYSTEM" stands for the platform's system reason */
};

TEST(ImagerDiskJudge, TestsRunInOrderAndGiveTheirReasons)
{
    // The cases fix both the order of the tests and the rounding rules. The system disk is named
    // even when the image is on it, and "image on it" is named ahead of "too small". The image is
    // rounded up to whole sectors: 1025 bytes becomes 1536 at 512-byte sectors and 8192 at
    // 4096-byte sectors, so a disk one byte short of that is refused. Sizes in the reason are
    // shown in whole KiB rounded down (8191 bytes shows as 7 KiB). An image size of 0 skips the
    // size test but not the sector-size test. Rounding UINT64_MAX - 10 up must not wrap round to a
    // small value that would fit.
    const judge_case cases[] = {
        {"system disk that also holds the image", 64 * GiB, 512, 1, 1, true, true, GiB, true, "SYSTEM"},
        {"image file on it, too small as well", 1024, 512, 1, 0, true, false, GiB, true,
         "the image file is on it"},
        {"SATA disk without the tick", 500 * GiB, 512, 0, 0, false, false, GiB, true,
         "not a USB disk or a memory card"},
        {"SATA disk with the tick and room", 500 * GiB, 512, 0, 0, false, true, GiB, false, ""},
        {"7.5 GiB stick, 8 GiB image", 7 * GiB + GiB / 2, 512, 1, 0, false, false, 8 * GiB, true,
         "too small: the image is 8.0 GiB, the disk 7.5 GiB"},
        {"size equals the image rounded up to 512", 1536, 512, 1, 0, false, false, 1025, false, ""},
        {"one byte short of the rounded image", 1535, 512, 1, 0, false, false, 1025, true,
         "too small: the image is 1 KiB, the disk 1 KiB"},
        {"rounded up to 4096-byte sectors", 8192, 4096, 1, 0, false, false, 4097, false, ""},
        {"4096-byte sectors, one sector short", 4096 + 4095, 4096, 1, 0, false, false, 4097, true,
         "too small: the image is 4 KiB, the disk 7 KiB"},
        {"no usable image: every removable disk offered", 1, 512, 1, 0, false, false, 0, false, ""},
        /* A sector size the copy cannot use is named as such, never as "too small"
         * next to a disk that is plainly large enough, and refused even without an image. */
        {"sector size 0 with room", 64 * GiB, 0, 1, 0, false, false, GiB, true,
         "its sector size (0 bytes) is not one this program writes"},
        {"sector size 0, no usable image", 64 * GiB, 0, 1, 0, false, false, 0, true,
         "its sector size (0 bytes) is not one this program writes"},
        {"520-byte sectors with room", 64 * GiB, 520, 1, 0, false, true, GiB, true,
         "its sector size (520 bytes) is not one this program writes"},
        {"8192-byte sectors with room", 64 * GiB, 8192, 1, 0, false, false, GiB, false, ""},
        {"image size near 2^64 does not wrap round", UINT64_MAX, 512, 1, 0, false, false, UINT64_MAX - 10,
         true, "too small: the image is 17179869183.9 GiB, the disk 17179869183.9 GiB"},
    };
    for (const judge_case &c : cases) {
        SCOPED_TRACE(c.what);
        imager_disk disk = make_disk(c.disk_size, c.sector_size, c.removable, c.system);
        char reason[IMAGER_DISK_REASON_SIZE];
        // Filling with 'x' means a reason that was not written, or not terminated, fails the
        // comparison. An offered disk must come back with an empty string.
        memset(reason, 'x', sizeof reason);
        bool not_offered = imager_judge_disk(&disk, c.image_size, c.image_on_it, c.allow_non_usb, reason,
                                             sizeof reason);
        EXPECT_EQ(not_offered, c.not_offered);
        EXPECT_EQ(std::string(reason), c.reason == "SYSTEM" ? std::string(k_system_reason) : c.reason);
    }
}

TEST(ImagerDiskJudge, ReasonIsCutToTheCallersBuffer)
{
    imager_disk disk = make_disk(GiB, 512, 0, 0);
    char reason[8];
    // Eight bytes hold seven characters and the terminator, so the reason is cut to "not a U"
    // while the verdict stays true.
    EXPECT_TRUE(imager_judge_disk(&disk, 0, false, false, reason, sizeof reason));
    EXPECT_STREQ(reason, "not a U");
    /* Without a buffer the verdict still comes. */
    EXPECT_TRUE(imager_judge_disk(&disk, 0, false, false, nullptr, 0));
    // The tick lets the same SATA disk through even with no buffer given.
    EXPECT_FALSE(imager_judge_disk(&disk, 0, false, true, nullptr, 0));
}

TEST(ImagerDiskJudge, TitleLine)
{
    imager_disk disk = make_disk(7 * GiB + GiB / 2, 512, 1, 0);
    char title[IMAGER_DISK_TITLE_SIZE];
    imager_disk_title(&disk, title, sizeof title);
#ifdef _WIN32
    EXPECT_STREQ(title, "PhysicalDrive2    7.5 GiB    USB    Lexar USB Flash Drive");
#else
    EXPECT_STREQ(title, "/dev/sdb    7.5 GiB    USB    Lexar USB Flash Drive");
#endif
    // An empty name shows as "(no name)". A size under 1 GiB is shown as whole MiB without a
    // decimal, here 300 MiB.
    disk.name[0] = '\0';
    disk.size = 300ull << 20;
    strcpy(disk.bus, "?");
    imager_disk_title(&disk, title, sizeof title);
#ifdef _WIN32
    EXPECT_STREQ(title, "PhysicalDrive2    300 MiB    ?    (no name)");
#else
    EXPECT_STREQ(title, "/dev/sdb    300 MiB    ?    (no name)");
#endif
}

TEST(ImagerDiskJudge, StatusLine)
{
    char status[IMAGER_DISK_STATUS_SIZE];
    imager_disk with_letters = make_disk(GiB, 512, 1, 0, "E: F:");
    // A disk with letters gets "Now <letters>." and two spaces first. The reason is only used when
    // the disk is not offered.
    imager_disk_status(&with_letters, false, "", status, sizeof status);
    EXPECT_STREQ(status, "Now E: F:.  Can be written.");
    imager_disk_status(&with_letters, true, "the image file is on it", status, sizeof status);
    EXPECT_STREQ(status, "Now E: F:.  Not offered: the image file is on it");

    imager_disk bare = make_disk(GiB, 512, 0, 0);
    imager_disk_status(&bare, false, "ignored when offered", status, sizeof status);
    EXPECT_STREQ(status, "Can be written.");
    imager_disk_status(&bare, true, "not a USB disk or a memory card", status, sizeof status);
    EXPECT_STREQ(status, "Not offered: not a USB disk or a memory card");

    /* 63 bytes of letters and a 159-byte reason still end within 240 bytes. */
    imager_disk full = make_disk(GiB, 512, 1, 0, std::string(63, 'm').c_str());
    std::string reason(159, 'r');
    // "Now " plus 63 letters plus ".  " is 70 bytes, "Not offered: " adds 13, and the reason adds
    // 159, making 242. The line is cut to IMAGER_DISK_STATUS_SIZE - 1 characters.
    imager_disk_status(&full, true, reason.c_str(), status, sizeof status);
    EXPECT_EQ(strlen(status), (size_t)IMAGER_DISK_STATUS_SIZE - 1);
    EXPECT_EQ(std::string(status).rfind("Now " + std::string(63, 'm') + ".  Not offered: rrr", 0), 0u);
}

TEST(ImagerDiskJudge, BusTable)
{
    struct bus_case {
        uint32_t type;
        const char *name;
        uint8_t removable;
    } cases[] = {
        {0, "?", 0},     {1, "SCSI", 0},  {2, "ATAPI", 0},   {3, "ATA", 0},  {4, "1394", 0},
        {5, "?", 0},     {6, "?", 0},     {7, "USB", 1},     {8, "RAID", 0}, {9, "?", 0},
        {10, "SAS", 0},  {11, "SATA", 0}, {12, "SD", 1},     {13, "MMC", 1}, {14, "Virtual", 0},
        {15, "?", 0},    {16, "?", 0},    {17, "NVMe", 0},   {18, "?", 0},   {0x7FFFFFFF, "?", 0},
    };
    for (const bus_case &c : cases) {
        SCOPED_TRACE(c.type);
        // Starting from 9 proves that the function writes the removable flag for every type,
        // unknown ones included.
        uint8_t removable = 9;
        EXPECT_STREQ(imager_disk_bus_name(c.type, &removable), c.name);
        EXPECT_EQ(removable, c.removable);
    }
}

TEST(ImagerDiskJudge, NameTrimmingAndLengthLimit)
{
    char name[IMAGER_DISK_NAME_SIZE] = "";
    imager_disk_append_name(name, "        ", 8); /* a vendor of eight spaces adds nothing */
    imager_disk_append_name(name, "  Flash Disk    ", 16);
    EXPECT_STREQ(name, "Flash Disk");

    memset(name, 0, sizeof name);
    // The text stops at its zero byte, so "XY" after it is never read, and the trailing space of
    // "SanDisk " is trimmed.
    const char vendor[] = {'S', 'a', 'n', 'D', 'i', 's', 'k', ' ', '\0', 'X', 'Y'};
    imager_disk_append_name(name, vendor, sizeof vendor); /* the text ends at its zero byte */
    imager_disk_append_name(name, "Ultra", 5);            /* no zero byte: ends with the returned bytes */
    EXPECT_STREQ(name, "SanDisk Ultra");

    /* Appended only when name + text + 2 <= 79; otherwise dropped whole. */
    std::string fits(69, 'a'), too_long(70, 'a');
    strcpy(name, fits.c_str());
    imager_disk_append_name(name, "12345678", 8);
    EXPECT_EQ(std::string(name), fits + " 12345678");
    strcpy(name, too_long.c_str());
    imager_disk_append_name(name, "12345678", 8);
    EXPECT_EQ(std::string(name), too_long);
    name[0] = '\0';
    imager_disk_append_name(name, std::string(77, 'p').c_str(), 77);
    EXPECT_EQ(std::string(name), std::string(77, 'p'));
    name[0] = '\0';
    imager_disk_append_name(name, std::string(78, 'p').c_str(), 78);
    EXPECT_STREQ(name, "");

    /* A device's own text with control bytes (an escape sequence, a line
     * break) cannot redraw a terminal listing. */
    name[0] = '\0';
    // The literal is 16 bytes plus its zero byte, making the 17 given. ESC, CR, LF and DEL each
    // become '?', while printable bytes such as "[2J" are kept.
    imager_disk_append_name(name, "Evil\x1b[2J\r\nStick\x7f", 17);
    EXPECT_STREQ(name, "Evil?[2J??Stick?");
}

} // namespace

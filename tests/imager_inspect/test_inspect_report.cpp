// The image report shown under "1   The image": texts, colours, the
// usable flag and the 700-byte cut. The inspection is faked through the
// report's inspect parameter, so the record can hold anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imager_image.h"

namespace {

// Globals that fake_inspect reads and writes. Each test sets the ones it depends on before calling
// report(), and g_seen_path shows whether the report called the inspection at all.
imager_image_info g_info;
bool g_result;
const char *g_message;
std::string g_seen_path;

// Takes the place of the inspection passed to imager_image_report. It records the path it
// received, copies g_info into the caller's record, writes g_message cut to `size` with a
// terminator, and returns g_result. The report's text and flag then come only from what the test
// put in these globals.
bool fake_inspect(const char *path, imager_image_info *info, char *message, size_t size)
{
    g_seen_path = path;
    *info = g_info;
    std::snprintf(message, size, "%s", g_message);
    return g_result;
}

// The result of one imager_image_report call: its return value, the text up to the first
// terminator, the colour it chose, and the info record it filled.
struct Report {
    bool usable;
    std::string text;
    uint32_t colour;
    imager_image_info info;
};

// Runs the report into a buffer of size + 16 bytes, all '#', but tells it only `size`. For
// example, with size 40 the buffer has 56 bytes, and bytes 40 to 55 must still be '#' afterwards,
// so any write past the stated size fails the test.
Report report(const char *path, size_t size = IMAGER_REPORT_SIZE)
{
    // Value-initialised, so colour and info start at zero if the report leaves them untouched.
    Report r{};
    std::string buffer(size + 16, '#');
    r.usable = imager_image_report(path, &r.info, fake_inspect, buffer.data(), size, &r.colour);
    // c_str() stops at the first terminator the report wrote. If the report left none within
    // `size`, the text would run into the '#' padding and the exact-text checks would fail.
    r.text = buffer.c_str();
    EXPECT_EQ(buffer.substr(size), std::string(16, '#')) << "wrote past the buffer";
    return r;
}

// Builds a zeroed partition entry. snprintf cuts each string to its field and always terminates
// it, so a name longer than the field arrives cut rather than overrunning the field.
imager_partition part(const char *name, uint64_t size, const char *fs, const char *label)
{
    imager_partition p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.size = size;
    std::snprintf(p.file_system, sizeof p.file_system, "%s", fs);
    std::snprintf(p.label, sizeof p.label, "%s", label);
    return p;
}

}  // namespace

// A null path and an empty path both count as "no path". Each gets the hint text, is not usable
// and has the hint colour. g_seen_path staying "untouched" proves the report returned before
// calling the inspection.
TEST(ImagerReport, NoPathIsAGreyHint)
{
    g_seen_path = "untouched";
    for (const char *path : {static_cast<const char *>(nullptr), ""}) {
        Report r = report(path);
        EXPECT_FALSE(r.usable);
        EXPECT_EQ(r.text,
                  "A file made by the image maker, lumenwickMakeImage.sh. Type its path, or press Browse.");
        EXPECT_EQ(r.colour, 0xFF8B98A7u);
    }
    EXPECT_EQ(g_seen_path, "untouched");  // nothing inspected
}

// When the inspection fails, its message becomes the whole report text, unchanged, and the colour
// switches to the one used for refusals.
TEST(ImagerReport, FailedInspectionShowsItsMessageInRed)
{
    g_result = false;
    g_message = "it is 1023 bytes: too short to be a disk image";
    g_info = {};
    Report r = report("C:\\images\\short.img");
    EXPECT_FALSE(r.usable);
    EXPECT_EQ(g_seen_path, "C:\\images\\short.img");
    EXPECT_EQ(r.text, "it is 1023 bytes: too short to be a disk image");
    EXPECT_EQ(r.colour, 0xFFF85149u);
}

TEST(ImagerReport, LumenwickImage)
{
    g_result = true;
    g_message = "";
    g_info = {};
    g_info.size = 3ull << 30;
    g_info.table_kind = IMAGER_TABLE_GPT;
    g_info.partitions[0] = part("BIOS boot", 1 << 20, "", "");
    g_info.partitions[0].bios_boot = 1;
    g_info.partitions[1] = part("EFI", 256 << 20, "vfat", "LWEFI");
    g_info.partitions[1].efi_system = 1;
    g_info.partitions[2] = part("", 2900ull << 20, "ext", "LUMWKROOTFS");
    g_info.partition_count = 3;
    g_info.root_label_found = 1;
    // Usable and the plain colour both follow from root_label_found = 1, the only difference from
    // the next test's flag.
    Report r = report("lumenwick.img");
    EXPECT_TRUE(r.usable);
    EXPECT_EQ(r.colour, 0xFFE6EDF3u);
    EXPECT_EQ(r.text,
              "3.0 GiB,  a Lumenwick image,  made as --target=hybrid"
              "\n1    BIOS boot    1 MiB    -    "
              "\n2    EFI    256 MiB    vfat    LWEFI"
              "\n3    -    2.8 GiB    ext    LUMWKROOTFS");
    EXPECT_EQ(std::memcmp(&r.info, &g_info, sizeof g_info), 0);  // the caller gets the judgement
}

// The flag alone decides: the lower-case label here does not count because the record's
// root_label_found stays 0. 600 * 1024 bytes is below 1 MiB, so it prints as whole KiB. An MBR
// table reads as bios.
TEST(ImagerReport, NotALumenwickImage)
{
    g_result = true;
    g_info = {};
    g_info.size = 600 * 1024;
    g_info.table_kind = IMAGER_TABLE_MBR;
    g_info.partitions[0] = part("", 512 * 1024, "ext", "lumwkrootfs");
    g_info.partition_count = 1;
    Report r = report("other.img");
    EXPECT_FALSE(r.usable);
    EXPECT_EQ(r.colour, 0xFFF85149u);
    EXPECT_EQ(r.text,
              "600 KiB,  NOT a Lumenwick image,  made as --target=bios"
              "\n1    -    512 KiB    ext    lumwkrootfs"
              "\nNo partition of it is labelled LUMWKROOTFS, which every image of the image maker "
              "has. It is not written.");

    // With no table, no partitions and the iso flag set, the target reads iso and no partition
    // lines appear. The closing sentence stays because the flag is still clear.
    g_info.partition_count = 0;
    g_info.table_kind = IMAGER_TABLE_NONE;
    g_info.iso = 1;
    Report iso = report("x.iso");
    EXPECT_EQ(iso.text,
              "600 KiB,  NOT a Lumenwick image,  made as --target=iso"
              "\nNo partition of it is labelled LUMWKROOTFS, which every image of the image maker "
              "has. It is not written.");
}

// Every partition slot gets a long name and label, so the uncut report is far longer than the cap.
// 1 << 40 bytes prints as "1024.0 GiB". A GPT table without BIOS boot or EFI flags reads as
// unknown.
TEST(ImagerReport, LongReportsAreCutAt700Bytes)
{
    g_result = true;
    g_info = {};
    g_info.size = 1ull << 40;
    g_info.table_kind = IMAGER_TABLE_GPT;
    for (int i = 0; i < IMAGER_MAX_PARTITIONS; i++) {
        g_info.partitions[i] = part("abcdefghijklmnopqrstuvwxyz0123456789", 1ull << 39, "vfat",
                                    "ABCDEFGHIJKLMNOPQRSTU");
    }
    g_info.partition_count = IMAGER_MAX_PARTITIONS;
    // Even with a 2000-byte buffer, the text ends at IMAGER_REPORT_SIZE - 1 bytes, leaving room
    // for the terminator.
    Report r = report("big.img", 2000);  // a larger buffer does not lift the cut
    EXPECT_EQ(r.text.size(), size_t(IMAGER_REPORT_SIZE - 1));
    EXPECT_EQ(r.text.rfind("1024.0 GiB,  NOT a Lumenwick image,  made as --target=unknown\n1    ", 0), 0u);
    EXPECT_EQ(r.text.find("No partition of it"), std::string::npos);  // no room left for it

    // A buffer of 40 keeps 39 bytes: "1024.0 GiB" (10), ",  " (13), the 21-byte verdict (34), ",
    // " (37) and "ma" (39).
    Report small = report("big.img", 40);
    EXPECT_EQ(small.text, "1024.0 GiB,  NOT a Lumenwick image,  ma");
}

namespace {

// The report as it reads uncut, built here from the documented line shapes.
std::string whole_report(const imager_image_info &info, const char *size, const char *target,
                         const std::vector<std::string> &part_sizes)
{
    // Rebuilds the uncut report from its parts. The size texts are passed in rather than computed,
    // so this check does not depend on the size formatter.
    std::string text = std::string(size) + ",  " +
                       (info.root_label_found ? "a Lumenwick image" : "NOT a Lumenwick image") +
                       ",  made as --target=" + target;
    // Each partition line is its number, name, size, file system and label, joined by four spaces.
    // A missing name or file system shows "-", but the label is used as it is.
    for (uint32_t i = 0; i < info.partition_count; i++) {
        const imager_partition &p = info.partitions[i];
        text += "\n" + std::to_string(i + 1) + "    " + (p.name[0] ? p.name : "-") + "    " +
                part_sizes[i] + "    " + (p.file_system[0] ? p.file_system : "-") + "    " + p.label;
    }
    // The closing refusal sentence appears only when no root label was found.
    if (!info.root_label_found) {
        text += "\nNo partition of it is labelled LUMWKROOTFS, which every image of the image "
                "maker has. It is not written.";
    }
    return text;
}

// Length of the longest start of `text` within `limit` bytes that ends
// between two whole UTF-8 letters.
size_t whole_letters(const std::string &text, size_t limit)
{
    // When the whole text fits within the limit, nothing is cut.
    if (text.size() <= limit) return text.size();
    // text[limit] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx),
    // the letter it belongs to started earlier and would be split, so the cut moves back. For
    // example, with a four-byte letter at 697..700 and a limit of 699, bytes 699 and 698 are
    // continuations, the cut stops at 697, and the letter is dropped whole.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return n;
}

}  // namespace

// Checks each of the three labels with nine name lengths and every buffer size from 560 to
// IMAGER_REPORT_SIZE. Every output must equal the uncut report trimmed to whole letters.
TEST(ImagerReport, CutNeverSplitsAUtf8Letter)
{
    // Full ext labels (15 or 16 bytes) of two-, three- and four-byte letters; the name
    // length and the buffer size move the cut across every byte of them.
    const char *labels[] = {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                            "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
                            "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"};
    int cuts_inside_a_letter = 0;
    for (const char *label : labels) {
        for (size_t name_length = 28; name_length <= 36; name_length++) {
            g_result = true;
            g_info = {};
            g_info.size = 1ull << 40;
            g_info.table_kind = IMAGER_TABLE_GPT;
            std::string name(name_length, 'n');
            for (int i = 0; i < IMAGER_MAX_PARTITIONS; i++) {
                g_info.partitions[i] = part(name.c_str(), 1ull << 39, "ext", label);
            }
            g_info.partition_count = IMAGER_MAX_PARTITIONS;
            // Odd name lengths set the flag and even ones clear it, so both the ending with the
            // refusal sentence and the one without it get cut.
            g_info.root_label_found = name_length % 2;
            std::string whole = whole_report(g_info, "1024.0 GiB", "unknown",
                                             std::vector<std::string>(8, "512.0 GiB"));
            for (size_t size = 560; size <= IMAGER_REPORT_SIZE; size++) {
                // size - 1 because one byte of the buffer goes to the terminator.
                size_t kept = whole_letters(whole, size - 1);
                // Counts the cases where whole_letters had to step back inside a letter, that is,
                // where it kept fewer bytes than the room allowed.
                cuts_inside_a_letter += kept < std::min(whole.size(), size - 1);
                Report r = report("utf8.img", size);
                // ASSERT stops at the first mismatch rather than reporting thousands of them.
                ASSERT_EQ(r.text, whole.substr(0, kept))
                    << "label " << label << ", name " << name_length << ", buffer " << size;
            }
        }
    }
    EXPECT_GT(cuts_inside_a_letter, 0);  // the cases do reach into the labels
}

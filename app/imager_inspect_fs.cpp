/* imager_inspect_fs.cpp - recognising ext and FAT32 file systems and the ISO 9660 mark.
 *
 * Each probe reads one 512-byte block at a fixed place and looks at a magic
 * value and a label; nothing else of the file system is trusted or needed.
 * A partition whose blocks lie (partly) outside the image is simply not
 * probed.
 */
#include <string.h>

#include "imager_inspect.h"
#include "imager_text.h"

constexpr uint64_t ISO_MARK_AT = 32768; /* 8 bytes; "CD001" from the second */
constexpr size_t ISO_MARK_SPAN = 8;
constexpr uint64_t EXT_SUPER_AT = 1024;  /* superblock, from the partition start */
constexpr size_t EXT_MAGIC = 56, EXT_NAME = 120, EXT_NAME_SIZE = 16;
constexpr size_t FAT_SIGNATURE = 510, FAT_LABEL = 71, FAT_LABEL_SIZE = 11, FAT_KIND = 82;

bool imager_inspect_iso(const imager_source *source)
{
    uint8_t mark[ISO_MARK_SPAN];
    if (!imager_source_holds(source, ISO_MARK_AT, ISO_MARK_SPAN) ||
        !imager_source_read(source, ISO_MARK_AT, mark, sizeof mark)) {
        return false;
    }
    /* The volume descriptor type byte before the mark is not looked at. */
    return imager_bytes_equal(mark, 1, "CD001", 5);
}

/* Copies at most `n` label bytes up to the first zero, drops trailing spaces.
 * The label comes from a downloaded file and is printed to terminals, so it
 * is copied as shown (imager_shown_byte). */
static void copy_label(std::span<const uint8_t> bytes, size_t at, size_t n, char *label,
                       size_t label_size)
{
    size_t length = 0;
    while (length < n && length + 1 < label_size && at + length < bytes.size() &&
           bytes[at + length] != 0) {
        label[length] = imager_shown_byte(bytes[at + length]);
        length++;
    }
    while (length > 0 && label[length - 1] == ' ') {
        length--;
    }
    label[length] = '\0';
}

/* Reads the 512-byte block at partition start + `within` when the partition
 * is at least `need` bytes long and the image holds the whole block. */
static bool read_block(const imager_source *source, const imager_partition *partition,
                       uint64_t within, uint64_t need, uint8_t block[IMAGER_SECTOR])
{
    uint64_t at = 0;
    return partition->size >= need && imager_add_u64(partition->start, within, &at) &&
           imager_source_holds(source, at, IMAGER_SECTOR) &&
           imager_source_read(source, at, block, IMAGER_SECTOR);
}

static bool probe_ext(const imager_source *source, imager_partition *partition)
{
    static const uint8_t magic[2] = {0x53, 0xEF};
    uint8_t block[IMAGER_SECTOR];
    if (!read_block(source, partition, EXT_SUPER_AT, EXT_SUPER_AT + IMAGER_SECTOR, block) ||
        !imager_bytes_equal(block, EXT_MAGIC, magic, 2)) {
        return false;
    }
    strcpy(partition->file_system, "ext");
    copy_label(block, EXT_NAME, EXT_NAME_SIZE, partition->label, sizeof partition->label);
    return true;
}

static bool probe_fat32(const imager_source *source, imager_partition *partition)
{
    static const uint8_t signature[2] = {0x55, 0xAA};
    uint8_t block[IMAGER_SECTOR];
    if (!read_block(source, partition, 0, IMAGER_SECTOR, block) ||
        !imager_bytes_equal(block, FAT_SIGNATURE, signature, 2) ||
        !imager_bytes_equal(block, FAT_KIND, "FAT32   ", 8)) {
        return false;
    }
    strcpy(partition->file_system, "vfat");
    copy_label(block, FAT_LABEL, FAT_LABEL_SIZE, partition->label, sizeof partition->label);
    return true;
}

void imager_inspect_file_system(const imager_source *source, imager_partition *partition)
{
    /* FAT32 is looked for whenever no ext superblock was found, not only in
     * partitions too small for one: every real EFI partition is far larger
     * than 1536 bytes. */
    if (!probe_ext(source, partition)) {
        probe_fat32(source, partition);
    }
}

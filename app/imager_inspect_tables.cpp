/* imager_inspect_tables.cpp - reading the GUID partition table and the classic MBR.
 *
 * Only the fields the judgement needs are read (see imager_image.h). Entry
 * positions and partition extents come from the file and are checked for
 * overflow before use; an entry array that runs past the end of the file is
 * a damaged table even when its first entries were fine.
 */
#include <string.h>

#include "imager_inspect.h"

/* Partition type GUIDs as the 16 bytes stored in an entry. */
static const uint8_t bios_boot_type[16] = {'H', 'a', 'h', '!', 'I', 'd', 'o', 'n',
                                           't', 'N', 'e', 'e', 'd', 'E', 'F', 'I'};
static const uint8_t efi_system_type[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                            0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

/* GPT header fields. */
enum { GPT_ENTRY_LBA = 72, GPT_ENTRY_COUNT = 80, GPT_ENTRY_SIZE = 84 };
/* GPT entry fields. */
enum { ENTRY_TYPE = 0, ENTRY_FIRST = 32, ENTRY_LAST = 40, ENTRY_NAME = 56, ENTRY_NAME_UNITS = 36 };
/* MBR fields. */
enum { MBR_TABLE = 446, MBR_ENTRY = 16, MBR_TYPE = 4, MBR_FIRST = 8, MBR_COUNT = 12 };

/* The GPT name made printable: ASCII stays, every other code unit is '?',
 * a zero unit ends it. Not UTF-8 on purpose: the screen's fonts and the
 * report are plain ASCII, and the name is only for recognising partitions. */
static void printable_name(std::span<const uint8_t> entry, char *name, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < ENTRY_NAME_UNITS && n + 1 < size; i++) {
        uint16_t unit = 0;
        if (!imager_le_u16(entry, ENTRY_NAME + 2 * i, &unit) || unit == 0) {
            break;
        }
        name[n++] = (unit >= 0x20 && unit <= 0x7E) ? (char)unit : '?';
    }
    name[n] = '\0';
}

/* Byte extent of sectors first..last (inclusive); false when it cannot be
 * expressed in 64 bits. */
static bool sector_extent(uint64_t first, uint64_t last, uint64_t *out_start, uint64_t *out_size)
{
    uint64_t count = 0;
    return imager_mul_u64(first, IMAGER_SECTOR, out_start) &&
           imager_add_u64(last - first, 1, &count) &&
           imager_mul_u64(count, IMAGER_SECTOR, out_size);
}

bool imager_inspect_gpt(const imager_source *source, std::span<const uint8_t> header,
                        imager_image_info *info)
{
    uint64_t entry_lba = 0;
    uint32_t count = 0;
    uint32_t entry_size = 0;
    if (!imager_le_u64(header, GPT_ENTRY_LBA, &entry_lba) ||
        !imager_le_u32(header, GPT_ENTRY_COUNT, &count) ||
        !imager_le_u32(header, GPT_ENTRY_SIZE, &entry_size)) {
        return false;
    }
    if (entry_size < IMAGER_GPT_ENTRY_MIN || entry_size > IMAGER_GPT_ENTRY_MAX ||
        count > IMAGER_GPT_ENTRIES_MAX) {
        return false;
    }
    uint64_t array_start = 0;
    if (!imager_mul_u64(entry_lba, IMAGER_SECTOR, &array_start)) {
        return false;
    }

    uint8_t bytes[IMAGER_GPT_ENTRY_MAX];
    std::span<const uint8_t> entry(bytes, entry_size);
    for (uint32_t index = 0; index < count; index++) {
        uint64_t offset = 0; /* index * entry_size stays below 2^20 */
        if (!imager_add_u64(array_start, (uint64_t)index * entry_size, &offset) ||
            !imager_source_holds(source, offset, entry_size) ||
            !imager_source_read(source, offset, bytes, entry_size)) {
            return false;
        }
        static const uint8_t unused_type[16] = {0};
        uint64_t first = 0;
        uint64_t last = 0;
        if (imager_bytes_equal(entry, ENTRY_TYPE, unused_type, 16) ||
            !imager_le_u64(entry, ENTRY_FIRST, &first) || !imager_le_u64(entry, ENTRY_LAST, &last) ||
            last < first) {
            continue;
        }
        if (info->partition_count == IMAGER_MAX_PARTITIONS) {
            break; /* later entries are not read at all */
        }
        imager_partition *p = &info->partitions[info->partition_count];
        if (!sector_extent(first, last, &p->start, &p->size)) {
            memset(p, 0, sizeof *p);
            return false; /* no disk has sectors that far out: the table is damaged */
        }
        p->bios_boot = imager_bytes_equal(entry, ENTRY_TYPE, bios_boot_type, 16);
        p->efi_system = imager_bytes_equal(entry, ENTRY_TYPE, efi_system_type, 16);
        printable_name(entry, p->name, sizeof p->name);
        info->partition_count++;
    }
    return true;
}

bool imager_inspect_mbr(std::span<const uint8_t> mbr, imager_image_info *info)
{
    static const uint8_t signature[2] = {0x55, 0xAA};
    if (!imager_bytes_equal(mbr, 510, signature, 2)) {
        return false;
    }
    for (size_t i = 0; i < 4 && info->partition_count < IMAGER_MAX_PARTITIONS; i++) {
        size_t at = MBR_TABLE + i * MBR_ENTRY;
        uint32_t first = 0;
        uint32_t count = 0;
        if (at + MBR_ENTRY > mbr.size() || !imager_le_u32(mbr, at + MBR_FIRST, &first) ||
            !imager_le_u32(mbr, at + MBR_COUNT, &count)) {
            break;
        }
        uint8_t type = mbr[at + MBR_TYPE];
        if (type == 0x00 || type == 0xEE || count == 0) {
            continue;
        }
        imager_partition *p = &info->partitions[info->partition_count++];
        p->start = (uint64_t)first * IMAGER_SECTOR; /* 32-bit sectors: cannot overflow */
        p->size = (uint64_t)count * IMAGER_SECTOR;
    }
    return true;
}

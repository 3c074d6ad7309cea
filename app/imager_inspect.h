/* imager_inspect.h - the pieces of the image judgement, shared by its files.
 *
 * imager_image.cpp runs the judgement; imager_inspect_tables.cpp reads the
 * partition tables and imager_inspect_fs.cpp looks for file systems. Only
 * those files include this header.
 */
#ifndef IMAGER_INSPECT_H
#define IMAGER_INSPECT_H

#include <span>
#include <stddef.h>
#include <stdint.h>

#include "imager_image.h"

constexpr uint32_t IMAGER_SECTOR = 512;          /* the sector size the tables are read with */
constexpr uint32_t IMAGER_GPT_ENTRY_MIN = 128;   /* smallest entry size accepted */
constexpr uint32_t IMAGER_GPT_ENTRY_MAX = 1024;  /* largest entry size accepted */
constexpr uint32_t IMAGER_GPT_ENTRIES_MAX = 1024; /* most entries accepted */

/* ---- Little-endian fields: false when the field does not lie inside the bytes. */

inline bool imager_le_u16(std::span<const uint8_t> bytes, size_t at, uint16_t *out)
{
    if (at > bytes.size() || bytes.size() - at < 2) {
        return false;
    }
    *out = (uint16_t)(bytes[at] | (bytes[at + 1] << 8));
    return true;
}

inline bool imager_le_u32(std::span<const uint8_t> bytes, size_t at, uint32_t *out)
{
    if (at > bytes.size() || bytes.size() - at < 4) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) {
        v |= (uint32_t)bytes[at + i] << (8 * i);
    }
    *out = v;
    return true;
}

inline bool imager_le_u64(std::span<const uint8_t> bytes, size_t at, uint64_t *out)
{
    if (at > bytes.size() || bytes.size() - at < 8) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < 8; i++) {
        v |= (uint64_t)bytes[at + i] << (8 * i);
    }
    *out = v;
    return true;
}

/* True when `text` (length n) lies at `at` inside the bytes. */
bool imager_bytes_equal(std::span<const uint8_t> bytes, size_t at, const void *text, size_t n);

/* Overflow-checked u64 arithmetic: false when the result does not fit. */
inline bool imager_mul_u64(uint64_t a, uint64_t b, uint64_t *out)
{
    return !__builtin_mul_overflow(a, b, out);
}

inline bool imager_add_u64(uint64_t a, uint64_t b, uint64_t *out)
{
    return !__builtin_add_overflow(a, b, out);
}

/* True when the source holds `length` bytes from `offset` (no overflow). */
bool imager_source_holds(const imager_source *source, uint64_t offset, uint64_t length);

/* ---- Partition tables (imager_inspect_tables.cpp) */

/* Walks the GPT whose header sector is given and records up to eight used
 * entries. False when the table is damaged or the file is cut short. */
bool imager_inspect_gpt(const imager_source *source, std::span<const uint8_t> header,
                        imager_image_info *info);

/* When the sector carries the MBR signature: records its used entries (type
 * not 0 or 0xEE, sector count not 0) and returns true. False when unsigned. */
bool imager_inspect_mbr(std::span<const uint8_t> mbr, imager_image_info *info);

/* ---- File systems (imager_inspect_fs.cpp) */

/* True when "CD001" stands at byte 32769. */
bool imager_inspect_iso(const imager_source *source);

/* Fills the partition's file system and label from an ext superblock, or,
 * when there is none, from a FAT32 boot sector. */
void imager_inspect_file_system(const imager_source *source, imager_partition *partition);

#endif

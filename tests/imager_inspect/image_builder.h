// image_builder.h - disk images assembled byte by byte in memory, for the
// platform-free inspection tests (they also run under Wine, where the
// partitioning tools do not exist). Every field is written at its documented
// little-endian offset, independently of the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace image_builder {

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes &b, uint64_t at, uint16_t v)
{
    for (int i = 0; i < 2; i++) b.at(at + i) = uint8_t(v >> (8 * i));
}

inline void put_u32(Bytes &b, uint64_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.at(at + i) = uint8_t(v >> (8 * i));
}

inline void put_u64(Bytes &b, uint64_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++) b.at(at + i) = uint8_t(v >> (8 * i));
}

inline void put_text(Bytes &b, uint64_t at, const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) b.at(at + i) = uint8_t(text[i]);
}

// Partition type GUIDs as stored in an entry.
inline const uint8_t kBiosBoot[16] = {'H', 'a', 'h', '!', 'I', 'd', 'o', 'n',
                                      't', 'N', 'e', 'e', 'd', 'E', 'F', 'I'};
inline const uint8_t kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                       0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
// Linux file system data 0FC63DAF-8483-4772-8E79-3D69D8477DE4.
inline const uint8_t kLinuxData[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                       0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

struct GptEntry {
    const uint8_t *type;       // 16 bytes, or nullptr for an unused entry
    uint64_t first, last;      // sectors, inclusive
    std::u16string name;       // up to 36 units
};

// Writes a GPT header at sector 1 and the entries from `entry_lba`.
inline void write_gpt(Bytes &b, const std::vector<GptEntry> &entries, uint32_t count = 128,
                      uint32_t entry_size = 128, uint64_t entry_lba = 2)
{
    put_text(b, 512, "EFI PART");
    put_u32(b, 512 + 8, 0x00010000);
    put_u32(b, 512 + 12, 92);
    put_u64(b, 512 + 72, entry_lba);
    put_u32(b, 512 + 80, count);
    put_u32(b, 512 + 84, entry_size);
    for (size_t i = 0; i < entries.size(); i++) {
        uint64_t at = entry_lba * 512 + i * entry_size;
        const GptEntry &e = entries[i];
        if (e.type != nullptr) std::memcpy(&b.at(at), e.type, 16);
        put_u64(b, at + 32, e.first);
        put_u64(b, at + 40, e.last);
        for (size_t u = 0; u < e.name.size() && u < 36; u++) put_u16(b, at + 56 + 2 * u, e.name[u]);
    }
}

// A protective or classic MBR entry.
inline void write_mbr_entry(Bytes &b, int index, uint8_t type, uint32_t first, uint32_t count)
{
    uint64_t at = 446 + 16 * uint64_t(index);
    b.at(at + 4) = type;
    put_u32(b, at + 8, first);
    put_u32(b, at + 12, count);
    b.at(510) = 0x55;
    b.at(511) = 0xAA;
}

// An ext superblock (magic and volume name) for a partition starting at `start`.
inline void write_ext(Bytes &b, uint64_t start, const std::string &label)
{
    b.at(start + 1024 + 56) = 0x53;
    b.at(start + 1024 + 57) = 0xEF;
    put_text(b, start + 1024 + 120, label.substr(0, 16));
}

// A FAT32 boot sector with an 11-byte label padded with spaces.
inline void write_fat32(Bytes &b, uint64_t start, const std::string &label)
{
    std::string padded = label.substr(0, 11);
    padded.resize(11, ' ');
    put_text(b, start + 71, padded);
    put_text(b, start + 82, "FAT32   ");
    b.at(start + 510) = 0x55;
    b.at(start + 511) = 0xAA;
}

// The usual hybrid layout: BIOS boot, EFI (FAT32) and the root (ext), 1 MiB image.
inline Bytes hybrid_image(const std::string &root_label = "LUMWKROOTFS")
{
    Bytes b(1 << 20);
    write_mbr_entry(b, 0, 0xEE, 1, (1 << 11) - 1);
    write_gpt(b, {{kBiosBoot, 64, 127, u"BIOS boot"},
                  {kEfiSystem, 128, 511, u"EFI"},
                  {kLinuxData, 512, 2047, u"root"}});
    write_fat32(b, 128 * 512, "LWEFI");
    write_ext(b, 512 * 512, root_label);
    return b;
}

}  // namespace image_builder

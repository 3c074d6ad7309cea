/* imager_image.h - judging an image file before anything is written.
 *
 *   imager_image_info info;
 *   char why[300];
 *   if (!imager_inspect_image(path, &info, why, sizeof why)) { show(why); }
 *   else if (info.root_label_found) { ...a Lumenwick image, may be written... }
 *
 * The judgement reads the first sectors, the GUID partition table (or, when
 * there is none, the classic MBR), the ISO 9660 signature, and for each
 * partition the ext superblock or the FAT32 boot sector. It reads nothing
 * else: no CRCs, no backup table. The image is a Lumenwick image when some
 * partition's file system label is exactly "LUMWKROOTFS".
 *
 * Every on-disk number is little-endian and untrusted: offsets and sizes are
 * computed with overflow checks and every read is bounded by the image size,
 * so a damaged or hostile file only ever yields a judgement, never a crash.
 * imager_judge_image works on any imager_source (file, memory).
 *
 * Nothing is logged; a false result carries its reason in the message.
 */
#ifndef IMAGER_IMAGE_H
#define IMAGER_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include "imager_source.h"

enum {
    IMAGER_TABLE_NONE = 0, /* no partition table */
    IMAGER_TABLE_GPT = 1,  /* GUID partition table */
    IMAGER_TABLE_MBR = 2   /* classic MBR */
};

enum {
    IMAGER_MAX_PARTITIONS = 8,  /* partitions recorded; later ones are not read */
    IMAGER_REPORT_SIZE = 700,   /* the image report, terminator included */
    IMAGER_MESSAGE_SIZE = 300   /* enough for every inspection message */
};

/* Report colours (0xAARRGGBB). */
enum : uint32_t {
    IMAGER_REPORT_GREY = 0xFF8B98A7,  /* no image named yet */
    IMAGER_REPORT_RED = 0xFFF85149,   /* not usable */
    IMAGER_REPORT_LIGHT = 0xFFE6EDF3  /* a Lumenwick image */
};

/* One partition found in the image's table. */
typedef struct imager_partition {
    char name[40];          /* GPT name, printable ASCII (others shown as '?'), <= 36 chars; empty for MBR */
    uint64_t start;         /* byte offset in the image */
    uint64_t size;          /* length in bytes */
    uint8_t bios_boot;      /* type is the BIOS boot partition */
    uint8_t efi_system;     /* type is the EFI system partition */
    char file_system[8];    /* "ext", "vfat" or empty */
    char label[22];         /* file system label, trailing spaces removed */
} imager_partition;

/* The judgement of one image; cleared before every judgement. */
typedef struct imager_image_info {
    uint64_t size;                                     /* image size in bytes */
    uint32_t table_kind;                               /* IMAGER_TABLE_... */
    uint8_t iso;                                       /* "CD001" found at byte 32769 */
    imager_partition partitions[IMAGER_MAX_PARTITIONS]; /* in table order */
    uint32_t partition_count;                          /* 0 to 8 */
    uint8_t root_label_found;                          /* some label is exactly "LUMWKROOTFS" */
} imager_image_info;

/* Judges the image behind any source. False (with the reason in the message)
 * when the image is too short, its first sectors cannot be read or its GPT
 * is damaged or cut short. True says nothing about being a Lumenwick image:
 * look at root_label_found. */
bool imager_judge_image(const imager_source *source, imager_image_info *out_info, char *message,
                        size_t message_size);

/* Opens the file read-only, judges it and closes it: the inspect_image slot
 * of the imager back end. The opening failures come as system error texts. */
bool imager_inspect_image(const char *path, imager_image_info *out_info, char *message,
                          size_t message_size);

/* "iso", "efi", "hybrid", "bios" or "unknown": what --target the image maker
 * was given, as far as the judgement can tell. */
const char *imager_boot_kind(const imager_image_info *info);

/* Same shape as imager_inspect_image; lets the screen inspect through its back end. */
typedef bool (*imager_inspect_fn)(const char *path, imager_image_info *out_info, char *message,
                                  size_t message_size);

/* The report under "1   The image": inspects a non-empty path with `inspect`
 * (imager_inspect_image when null) into `out_info`, writes the text (cut to
 * `text_size`, never inside a UTF-8 letter of a label; at most
 * IMAGER_REPORT_SIZE is ever needed) and its colour.
 * Returns true when the image is usable, that is a Lumenwick image. */
bool imager_image_report(const char *path, imager_image_info *out_info, imager_inspect_fn inspect,
                         char *out_text, size_t text_size, uint32_t *out_colour);

#endif

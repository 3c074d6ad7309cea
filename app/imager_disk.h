/* imager_disk.h - the disk survey: which disks the machine has, and which of
 * them may be written.
 *
 * The survey lists every physical disk with what a user needs to choose one
 * (device, size, bus, vendor and product, where its partitions are in use)
 * and what the imager needs to refuse the dangerous ones: the disk the
 * system runs from, the disk holding the image file, disks that are neither
 * USB disks nor memory cards (unless the user asks for them) and disks too
 * small for the image. Disks that are refused are still listed, with the
 * reason.
 *
 * The survey is read-only: disks and volumes are opened for querying only
 * (Windows: no access rights; Linux: sysfs and /proc are read, a device node
 * is opened read-only only when sysfs lacks its size).
 *
 *   imager_disk disks[32];
 *   uint32_t n = imager_list_disks(disks, 32);
 *   for (uint32_t i = 0; i < n; i++) {
 *       char reason[IMAGER_DISK_REASON_SIZE];
 *       bool on_it = imager_image_is_on_disk(disks[i].number, path);
 *       bool refused = imager_judge_disk(&disks[i], image_size, on_it, allow_non_usb,
 *                                        reason, sizeof reason);
 *       ...
 *   }
 *
 * Judging and the two list lines are platform-free; only their platform
 * words differ ("Windows"/"Linux", "PhysicalDriveN"/"/dev/NAME"). The survey
 * itself lives in imager_disk_win.cpp and imager_disk_linux.cpp, behind the
 * call seams of imager_win_api.h and imager_linux_api.h.
 */
#ifndef IMAGER_DISK_H
#define IMAGER_DISK_H

#include <stddef.h>
#include <stdint.h>

enum {
    IMAGER_DISK_PATH_SIZE = 32,    /* device path buffer */
    IMAGER_DISK_NAME_SIZE = 80,    /* vendor and product buffer */
    IMAGER_DISK_BUS_SIZE = 8,      /* bus name buffer */
    IMAGER_DISK_LETTERS_SIZE = 64, /* drive letters (Linux: mount points) buffer */
    IMAGER_DISK_REASON_SIZE = 160, /* the reason a disk is not offered */
    IMAGER_DISK_TITLE_SIZE = 200,  /* title line of the list */
    IMAGER_DISK_STATUS_SIZE = 240, /* status line of the list */
    IMAGER_DISK_MAX_NUMBER = 64    /* Windows tries PhysicalDrive0 to PhysicalDrive63 */
};

#ifdef _WIN32
/* A volume device name ("\\?\Volume{GUID}" without the trailing backslash). */
enum { IMAGER_VOLUME_NAME_SIZE = 260 };
#else
/* A mount point of one of the disk's partitions (Linux paths may be long). */
enum { IMAGER_VOLUME_NAME_SIZE = 4096 };
#endif

/* One physical disk as the survey saw it. Zeroed before it is filled, so two
 * surveys of unchanged hardware compare equal byte for byte. */
typedef struct imager_disk {
    uint32_t number;                            /* Windows: drive number N; Linux: (major << 20) | minor */
    char device_path[IMAGER_DISK_PATH_SIZE];    /* "\\.\PhysicalDriveN" or "/dev/NAME" */
    char name[IMAGER_DISK_NAME_SIZE];           /* vendor and product, trimmed, one space apart; may be empty */
    char bus[IMAGER_DISK_BUS_SIZE];             /* "USB", "SATA", ... or "?" */
    uint64_t size;                              /* bytes */
    uint32_t sector_size;                       /* logical bytes per sector */
    uint8_t removable_kind;                     /* 1 for USB, SD, MMC; else the device's removable flag */
    uint8_t system;                             /* the running system's volume lies (partly) on it */
    char letters[IMAGER_DISK_LETTERS_SIZE];     /* "E: F:" (Linux: mount points); empty when none */
} imager_disk;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- survey (platform parts) ---------------------------------------------- */

/* Fills up to `capacity` records, in increasing disk number; returns how many.
 * A disk that cannot be queried is left out; a failed detail query only
 * leaves that detail empty. */
uint32_t imager_list_disks(imager_disk *out_disks, uint32_t capacity);

/* True when the file `image_path` lies (partly) on disk `number`. False when
 * that cannot be found out. */
bool imager_image_is_on_disk(uint32_t number, const char *image_path);

/* The volumes of disk `number`, for the survey and for taking the disk.
 * Windows: the device names of the volumes with an extent on the disk.
 * Linux: the mount points of file systems that lie on the disk (its
 * partitions, the whole disk, or device-mapper/md/loop devices built on
 * them).
 * `out_names` (may be null) receives at most `name_count` names;
 * `out_letters` (may be null) receives the letters text: Windows "E: F:",
 * Linux the mount points one space apart, at most 63 bytes.
 * Returns the number of volumes, but never more than `name_count` when names
 * were asked for. */
uint32_t imager_disk_volumes(uint32_t number, char (*out_names)[IMAGER_VOLUME_NAME_SIZE],
                             uint32_t name_count, char *out_letters, size_t letters_size);

#ifdef _WIN32
/* Windows: the size and sector size a disk handle reports (its drive
 * geometry), for the survey and for checking, when the disk is taken, that
 * it is still the disk surveyed. False when the query fails or gives no
 * size. */
bool imager_disk_geometry(void *handle, uint64_t *out_size, uint32_t *out_sector_size);
#else
/* Linux: the number the survey gives the device major:minor (the major in
 * the high bits, the minor in the low 20), for the survey and for checking
 * at the take that the opened device is still the one surveyed. */
uint32_t imager_disk_number(unsigned major_number, unsigned minor_number);
/* Linux: true when `path` is `mount_point` or lies under it. */
bool imager_path_is_under(const char *path, const char *mount_point);
#endif

/* ---- judging and list lines (platform-free) ------------------------------- */

/* Judges one disk for an image of `image_size` bytes (0 when no usable image).
 * Returns true when the disk is NOT offered; `out_reason` then holds why
 * (cut to its size), and is empty when the disk is offered. Tests in order:
 * system disk, image on it, not USB/memory card (unless allow_non_usb),
 * a sector size the copy does not write (0, or one that does not divide its
 * 1 MiB chunk), too small. */
bool imager_judge_disk(const imager_disk *disk, uint64_t image_size, bool image_on_it,
                       bool allow_non_usb, char *out_reason, size_t reason_size);

/* "PhysicalDrive%u    SIZE    BUS    NAME" (Linux: the device path first);
 * "(no name)" stands in for an empty name. */
void imager_disk_title(const imager_disk *disk, char *out_text, size_t size);

/* "Now E: F:.  Can be written." or "Not offered: <reason>"; the letters part
 * only when the disk has letters. Cut at `size` (the list uses 240). */
void imager_disk_status(const imager_disk *disk, bool not_offered, const char *reason,
                        char *out_text, size_t size);

/* The bus name and removable kind for a Windows STORAGE_BUS_TYPE value
 * ("?" and 0 outside the table; 0 means "use the device's own flag"). */
const char *imager_disk_bus_name(uint32_t bus_type, uint8_t *out_removable);

/* Appends an identification text (vendor or product) to `name` (80 bytes):
 * `text` of `length` bytes ends at its first zero byte; trailing, then
 * leading spaces are removed; an empty result adds nothing; the text is
 * appended after one space (none when `name` is empty) only when the name's
 * length + the text's length + 2 is at most 79, else it is dropped whole.
 * Control bytes in the text are written as '?'. */
void imager_disk_append_name(char *name, const char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif

/* imager_target.h - the raw disk, taken for writing.
 *
 * Before a byte of the image goes onto a disk, nothing else may use that
 * disk: on Windows its volumes are locked and dismounted, on Linux its
 * partitions are unmounted and the disk is opened exclusively. Then its
 * partition layout is removed, so that no file system driver acts on a
 * half-written disk. The copy sees the taken disk only as an
 * `imager_target`: a size, a sector size and three operations over the
 * claim. Giving the disk back flushes it, has the system read the new
 * partition table and releases everything the claim holds.
 *
 *   imager_target target;
 *   char why[300];
 *   imager_claim *claim = ops->take(&disk, &target, why, sizeof why);
 *   if (!claim) ... why says what went wrong; nothing was written
 *   ... copy through target.write / target.flush / target.read_back ...
 *   ops->give_back(claim);
 *
 * `imager_target_platform()` is the table for the system the program was
 * built for; tests hand the write engine a table of their own.
 */
#ifndef IMAGER_TARGET_H
#define IMAGER_TARGET_H

#include <stddef.h>
#include <stdint.h>

#include "imager_disk.h"

/* What a taken disk holds on to (raw disk handle, locked volumes); each
 * platform defines it. */
typedef struct imager_claim imager_claim;

/* The taken disk as the copy sees it. Reads and writes move the whole
 * length at the byte offset or fail; offsets and lengths are whole sectors. */
typedef struct imager_target {
    imager_claim *claim;  /* handed to the three operations */
    uint64_t disk_size;   /* bytes, from the survey record */
    uint32_t sector_size; /* bytes per sector, from the survey record */
    bool (*read_back)(imager_claim *claim, uint64_t offset, void *buffer, size_t length);
    bool (*write)(imager_claim *claim, uint64_t offset, const void *buffer, size_t length);
    bool (*flush)(imager_claim *claim);
} imager_target;

/* Taking and giving back a disk; slot order: take, give_back. */
typedef struct imager_target_ops {
    /* Takes the disk and fills the target; on failure writes the reason
     * (e.g. "/dev/sdb cannot be written: ...") into the message buffer and
     * returns null, with nothing written and everything taken released. */
    imager_claim *(*take)(const imager_disk *disk, imager_target *out_target, char *message,
                          size_t message_size);
    /* Flushes, lets the system re-read the partition table, releases the
     * claim. Null is ignored. */
    void (*give_back)(imager_claim *claim);
} imager_target_ops;

/* The table of the platform the program runs on. */
const imager_target_ops *imager_target_platform(void);

/* Alignment of transfer buffers the platform needs for uncached disk I/O
 * (4096 covers 512- and 4096-byte sectors). */
enum { IMAGER_TARGET_BUFFER_ALIGN = 4096 };

#endif

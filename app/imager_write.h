/* imager_write.h - the write engine: puts an image onto a disk.
 *
 * A write job runs on a worker thread of its own. It opens the image for
 * reading, takes the disk (imager_target.h), copies the image in 1 MiB
 * chunks, flushes, optionally reads everything back and compares, gives the
 * disk back and leaves exactly one final message. The first mebibyte of the
 * image holds its partition tables and is written LAST: a copy that stops
 * or fails part-way leaves a disk without a partition table rather than one
 * whose table points at half-written partitions.
 *
 * The screen (or the command line) drives a job through four calls:
 *
 *   imager_write_job *job = imager_start_write(path, &disk, compare);
 *   every 200 ms:  imager_poll_write(job, &progress);  // a copy of the snapshot
 *   on "Stop":     imager_stop_write(job);             // takes effect at the next chunk
 *   when progress.finished (or on shutdown): imager_end_write(job);  // joins, frees
 *
 * Only the progress snapshot (under the job's lock) and the stop flag
 * (atomic, no lock) are shared between the two threads.
 */
#ifndef IMAGER_WRITE_H
#define IMAGER_WRITE_H

#include <stddef.h>
#include <stdint.h>

#include "imager_disk.h"
#include "imager_source.h"
#include "imager_target.h"

/* Outcome of the copy; imager_status_text gives the words used in messages. */
typedef enum imager_status {
    IMAGER_STATUS_WRITTEN = 0,         /* "written" */
    IMAGER_STATUS_STOPPED = 1,         /* "stopped before the end" */
    IMAGER_STATUS_DISK_TOO_SMALL = 2,  /* "the disk is smaller than the image" */
    IMAGER_STATUS_BAD_SECTOR_SIZE = 3, /* "the disk's sector size is not one this program writes" */
    IMAGER_STATUS_NO_MEMORY = 4,       /* "out of memory" */
    IMAGER_STATUS_IMAGE_UNREADABLE = 5, /* "the image could not be read" */
    IMAGER_STATUS_WRITE_FAILED = 6,    /* "the disk could not be written" */
    IMAGER_STATUS_READ_BACK_FAILED = 7, /* "the disk could not be read back" */
    IMAGER_STATUS_MISMATCH = 8         /* "what the disk gives back is not what was written" */
} imager_status;

/* Phases of a job, as shown in the progress line. */
enum { IMAGER_PHASE_WRITING = 0, IMAGER_PHASE_COMPARING = 1 };

enum {
    IMAGER_CHUNK_SIZE = 0x100000,        /* one mebibyte per system call */
    IMAGER_FINAL_MESSAGE_SIZE = 400,     /* final message buffer */
    IMAGER_FAILURE_SIZE = 300,           /* failure texts of opening the image and taking the disk */
    IMAGER_IMAGE_PATH_SIZE = 520         /* image path buffer */
};

/* A job's progress as the screen sees it (copied whole by imager_poll_write). */
typedef struct imager_progress {
    uint8_t finished;                  /* the worker is done; message is set */
    uint8_t succeeded;                 /* written (and compared, when asked) */
    uint8_t phase;                     /* IMAGER_PHASE_WRITING or IMAGER_PHASE_COMPARING */
    uint64_t bytes_done;               /* in this phase */
    uint64_t total;                    /* the image size */
    char message[IMAGER_FINAL_MESSAGE_SIZE]; /* the final message, empty until finished */
} imager_progress;

/* A running write (lock, worker, copies of the path and the disk record,
 * stop flag, snapshot); made by imager_start_write, freed by imager_end_write. */
typedef struct imager_write_job imager_write_job;

/* Words for a status; "unknown" for a value outside the table. */
const char *imager_status_text(int status);

/* Can an image of this size go onto a disk of this size and sector size at
 * all? IMAGER_STATUS_BAD_SECTOR_SIZE for a sector size of 0 or one that
 * does not divide IMAGER_CHUNK_SIZE, IMAGER_STATUS_DISK_TOO_SMALL when the
 * image rounded up to whole sectors does not fit, else IMAGER_STATUS_WRITTEN.
 * The copy, the job and the disk judging all ask this. */
imager_status imager_check_fit(uint64_t image_size, uint64_t disk_size, uint32_t sector);

/* Told after every chunk: (phase, bytes done in the phase, total, user).
 * Returning false stops the copy at this chunk boundary. */
typedef bool (*imager_copy_progress_fn)(int phase, uint64_t bytes_done, uint64_t total, void *user);

/* The copy itself, platform-free: writes the image onto the target (chunk 0
 * last), flushes, compares when asked. *out_offset is the offset of the
 * chunk where it stopped or failed (0 on success). */
imager_status imager_copy(const imager_source *source, const imager_target *target, bool compare,
                          imager_copy_progress_fn progress, void *user, uint64_t *out_offset);

/* The four backend slots. imager_start_write returns null when memory, the
 * lock or the thread cannot be made (nothing is left behind then). */
imager_write_job *imager_start_write(const char *image_path, const imager_disk *disk, bool compare);
void imager_poll_write(imager_write_job *job, imager_progress *out_progress);
void imager_stop_write(imager_write_job *job);
void imager_end_write(imager_write_job *job);

/* imager_start_write with another way of taking the disk (tests pass fakes). */
imager_write_job *imager_start_write_with(const imager_target_ops *ops, const char *image_path,
                                          const imager_disk *disk, bool compare);

#endif

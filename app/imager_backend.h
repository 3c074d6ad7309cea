/* imager_backend.h - the platform operations the screen and the command line
 * reach the disks, the image file and the write job through.
 *
 * Neither the screen nor the command line calls the operating system: they
 * take the table of the platform the program was built for and call its
 * operations through the wrappers below, which check the arguments and
 * answer for an empty slot (an operation this platform does not have):
 *
 *   const imager_backend *backend = imager_backend_platform();
 *   imager_disk disks[32];
 *   uint32_t n = imager_backend_list_disks(backend, disks, 32);
 *
 * Tests hand the screen a table of their own instead.
 *
 * Slot order (fixed; tables are filled with designated initializers, which
 * C++ keeps in this order):
 *   1 list_disks  2 image_is_on_disk  3 inspect_image  4 is_elevated
 *   5 choose_image  6 start_write  7 poll_write  8 stop_write  9 end_write
 */
#ifndef IMAGER_BACKEND_H
#define IMAGER_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#include "imager_disk.h"

typedef struct imager_image_info imager_image_info; /* imager_image.h */
typedef struct imager_write_job imager_write_job;   /* imager_write.h */
typedef struct imager_progress imager_progress;     /* imager_write.h */

/* The nine platform operations; a null slot means "not supported here". */
typedef struct imager_backend {
    /* Fills up to `capacity` survey records; returns how many. */
    uint32_t (*list_disks)(imager_disk *out_disks, uint32_t capacity);
    /* True when the image file lies on disk `number`. */
    bool (*image_is_on_disk)(uint32_t number, const char *image_path);
    /* Judges the image; false with the reason in `message` when it cannot. */
    bool (*inspect_image)(const char *path, imager_image_info *out_info, char *message, size_t message_size);
    /* True when this process may write physical disks. */
    bool (*is_elevated)(void);
    /* Lets the user pick an image; true with the path in `out_path`. */
    bool (*choose_image)(const char *current_path, char *out_path, size_t path_size);
    /* Starts writing the image onto the disk; null when the job cannot be made. */
    imager_write_job *(*start_write)(const char *image_path, const imager_disk *disk, bool compare);
    /* Copies the job's progress snapshot. */
    void (*poll_write)(imager_write_job *job, imager_progress *out_progress);
    /* Asks the job to stop at the next chunk. */
    void (*stop_write)(imager_write_job *job);
    /* Stops the job if it runs, waits for it and frees it. */
    void (*end_write)(imager_write_job *job);
} imager_backend;

/* The table of the platform the program was built for. */
const imager_backend *imager_backend_platform(void);

/* The wrappers: each checks its arguments and the slot. With a null backend,
 * a missing slot or a missing required argument they return the value
 * given in brackets and do nothing else (the argument-check hook is told). */
uint32_t imager_backend_list_disks(const imager_backend *backend, imager_disk *out_disks,
                                   uint32_t capacity);                                    /* [0] */
bool imager_backend_image_is_on_disk(const imager_backend *backend, uint32_t number,
                                     const char *image_path);                             /* [false] */
bool imager_backend_inspect_image(const imager_backend *backend, const char *path, imager_image_info *out_info,
                                  char *message, size_t message_size);                    /* [false], message "not supported" */
bool imager_backend_is_elevated(const imager_backend *backend);                          /* [false] */
bool imager_backend_choose_image(const imager_backend *backend, const char *current_path, char *out_path,
                                 size_t path_size);                                       /* [false] */
imager_write_job *imager_backend_start_write(const imager_backend *backend, const char *image_path,
                                             const imager_disk *disk, bool compare);     /* [null] */
void imager_backend_poll_write(const imager_backend *backend, imager_write_job *job,
                               imager_progress *out_progress);
void imager_backend_stop_write(const imager_backend *backend, imager_write_job *job);
void imager_backend_end_write(const imager_backend *backend, imager_write_job *job);

#endif

/* imager_source.h - a readable block source: the image file, or bytes in memory.
 *
 *   imager_source src;
 *   char why[300];
 *   if (!imager_source_open(path, &src, why, sizeof why)) { show(why); return; }
 *   uint8_t sector[512];
 *   if (!imager_source_read(&src, 0, sector, sizeof sector)) { ... }
 *   imager_source_close(&src);
 *
 * The image file is only ever opened for reading (shared reading, with the
 * sequential-scan hint). A read fetches exactly `length` bytes at a byte
 * offset from the start: it asks the system again until everything has
 * arrived, and fails as a whole when a call fails or brings nothing. Reads
 * reaching past the size found at opening fail without asking the system.
 *
 * A memory source makes a byte array look the same, so that the image
 * judging runs on files, test images and fuzz input alike.
 *
 * Not thread-safe: one source is used by one thread at a time.
 */
#ifndef IMAGER_SOURCE_H
#define IMAGER_SOURCE_H

#include <stddef.h>
#include <stdint.h>

/* What a kind of source does; every source points to one constant table. */
typedef struct imager_source_ops {
    bool (*read)(void *handle, uint64_t offset, void *buffer, size_t length); /* all or nothing */
    void (*close)(void *handle);                                             /* may be null */
} imager_source_ops;

/* One open source. */
typedef struct imager_source {
    const imager_source_ops *ops; /* the kind of source */
    void *handle;                 /* file handle, or the memory block */
    uint64_t size;                /* size in bytes, taken at opening */
    uint32_t unit_size;           /* smallest transfer that makes sense: 1 for a file */
} imager_source;

/* Opens a file for reading. On failure the message holds the reason
 * ("it could not be opened: ..." or "its size could not be read: ...", each
 * with the system's text and code) and nothing stays open. A directory is
 * refused as not openable on every platform. */
bool imager_source_open(const char *path, imager_source *out_source, char *message,
                        size_t message_size);

/* Makes a source over `size` bytes the caller keeps alive until it is closed. */
void imager_source_from_memory(imager_source *out_source, const void *bytes, uint64_t size);

/* Reads exactly `length` bytes at `offset`; false on any failure, including a
 * range beyond the source's size or a source without a read operation. */
bool imager_source_read(const imager_source *source, uint64_t offset, void *buffer, size_t length);

/* Closes the source and clears the record; safe on a cleared record. */
void imager_source_close(imager_source *source);

/* ---- Fault seam ------------------------------------------------------------
 * The file source reaches the system only through this table, so tests can
 * make an open, a size query or a read fail (or come back short) on cue. A
 * failing fake sets the last error (imager_set_last_error_code) as the real
 * call would. Restore it with imager_source_sys_reset(). */
typedef struct imager_source_sys {
    bool (*open_read)(const char *path, void **out_handle); /* open existing, read-only */
    bool (*get_size)(void *handle, uint64_t *out_size);
    bool (*read_at)(void *handle, uint64_t offset, void *buffer, uint32_t length,
                    uint32_t *out_done);                    /* one system read; may be short */
    void (*close)(void *handle);
} imager_source_sys;

extern imager_source_sys imager_source_sys_calls;
void imager_source_sys_reset(void);

#endif

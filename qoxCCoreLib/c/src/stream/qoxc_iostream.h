/* qoxc_iostream.h - byte streams with one interface.
 *
 * A QoxCIoStream is a record whose first member points to its kind's
 * constant operation table. The generic operations below check the stream,
 * the slot (missing slot = QOXC_STATUS_INVALID_ARGUMENT) and, for transfers,
 * positions, queries and controls, the ready slot (not ready =
 * QOXC_STATUS_NOT_READY) before calling the kind. Reads and writes answer a
 * byte count, negative on failure (-8 no slot, -12 not ready, or the kind's
 * own negative code); everything else answers a status.
 *
 * Kinds made here:
 *   file stream        QoxCIoStream_newFile: a buffered operating-system file
 *                      (64 KiB buffer; transfers of 64 KiB or more bypass it)
 *   memory writer      QoxCIoStream_newMemoryWriter: grows from 1024 bytes by
 *                      doubling; the data is always followed by a NUL
 *   memory reader      QoxCIoStream_newMemoryReader: reads caller's bytes,
 *                      never frees them
 *   pass-through       QoxCIoStream_new + QoxCIoStream_setInner: counts the
 *                      bytes read and written through another stream and can
 *                      cap what is read from it; it does not own the inner one
 * Other modules add their own kinds by filling a QoxCIoStreamOps table.
 *
 * Typical use:
 *   QoxCIoStream *s = NULL;
 *   QoxCIoStream_newFile(&s);
 *   if (QoxCIoStream_open(s, "out.txt", QOXC_FILE_OPEN_CREATE) == QOXC_STATUS_OK) {
 *       QoxCIoStream_printf(s, "%d lines\n", n);
 *       QoxCIoStream_close(s);
 *   }
 *   QoxCIoStream_destroy(&s);
 *
 * A stream belongs to one thread at a time; nothing here locks.
 */
#ifndef QOXC_IOSTREAM_H
#define QOXC_IOSTREAM_H

#include <stddef.h>
#include <stdint.h>
#include "foundation/qoxc_status.h"
#include "string/qoxc_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QoxCIoStream QoxCIoStream;

/* Open flags of a file stream. Read alone (with or without append) opens an
 * existing file for reading; append opens an existing file for reading and
 * writing at its end; create makes or truncates a file for writing. Other
 * combinations (write alone, none) are refused without touching the disk.
 * Opening a stream that is open closes it first; when that close fails (its
 * pending writes could not go out), the open returns 14 and opens nothing.
 * Closing drops read-ahead without giving it back, so a pipe closes cleanly. */
enum {
    QOXC_FILE_OPEN_READ = 1,
    QOXC_FILE_OPEN_WRITE = 2,
    QOXC_FILE_OPEN_APPEND = 4,
    QOXC_FILE_OPEN_CREATE = 8,
    QOXC_FILE_OPEN_PRIVATE = 16 /* with create: a new file is the owner's alone (POSIX mode 0600) */
};

/* Whence of QoxCIoStream_seek. */
enum {
    QOXC_SEEK_SET = 0,  /* from the start */
    QOXC_SEEK_CUR = 1,  /* from the current position */
    QOXC_SEEK_END = 2   /* from the end */
};

/* Query and control keys. A kind answers QOXC_IOSTREAM_UNSUPPORTED_KEY for
 * keys it does not know. */
enum {
    QOXC_IOSTREAM_QUERY_BYTES_READ = 1,     /* pass-through: bytes read through it */
    QOXC_IOSTREAM_CONTROL_READ_LIMIT = 2,   /* pass-through: cap on bytes read (0 = none) */
    QOXC_IOSTREAM_QUERY_BYTES_WRITTEN = 3,  /* pass-through: bytes written through it */
    QOXC_IOSTREAM_CONTROL_FLUSH = 12,       /* file: buffer out, then flush to the device */
    QOXC_IOSTREAM_UNSUPPORTED_KEY = QOXC_STATUS_TIMEOUT,  /* answer for an unknown key */
    QOXC_IOSTREAM_NO_MATCH = QOXC_STATUS_TIMEOUT          /* find: no match, bad range, failed seek */
};

/* The twelve operations of a stream kind, in slot order. A null slot means
 * the kind does not support the operation. */
typedef struct QoxCIoStreamOps {
    QoxCStatus (*open)(QoxCIoStream *stream, const char *path, int flags);     /* 0: attach to a resource */
    QoxCStatus (*ready)(QoxCIoStream *stream);                                 /* 1: 0 when usable */
    int64_t (*read)(QoxCIoStream *stream, void *buffer, size_t length);        /* 2: bytes read, 0 at end, <0 failure */
    int64_t (*write)(QoxCIoStream *stream, const void *data, size_t length);   /* 3: bytes written, <0 failure */
    int64_t (*tell)(QoxCIoStream *stream);                                     /* 4: position, <0 failure */
    QoxCStatus (*seek)(QoxCIoStream *stream, int64_t offset, int whence);      /* 5: QOXC_SEEK_... */
    QoxCStatus (*close)(QoxCIoStream *stream);                                 /* 6: release the resource */
    int (*lastError)(QoxCIoStream *stream);                                    /* 7: last failure reason (errno numbering) */
    QoxCStatus (*create)(QoxCIoStream **out_stream);                           /* 8: a fresh stream of this kind */
    void (*destroy)(QoxCIoStream **stream);                                    /* 9: free and clear the pointer */
    QoxCStatus (*query)(QoxCIoStream *stream, int key, int64_t *out_value);    /* 10: read a value by key */
    QoxCStatus (*control)(QoxCIoStream *stream, int key, int64_t value);       /* 11: change a setting by key */
} QoxCIoStreamOps;

/* Every stream record starts with this member; kinds extend it. */
struct QoxCIoStream {
    const QoxCIoStreamOps *ops;  /* the kind's table */
};

/* Read and write functions for copy/copyAll (the generic ones by default). */
typedef int64_t (*QoxCIoStreamReadFn)(QoxCIoStream *stream, void *buffer, size_t length);
typedef int64_t (*QoxCIoStreamWriteFn)(QoxCIoStream *stream, const void *data, size_t length);

/* ---- Making and freeing -------------------------------------------------- */

QoxCStatus QoxCIoStream_new(QoxCIoStream **out_stream);      /* a pass-through stream without inner stream */
QoxCStatus QoxCIoStream_setInner(QoxCIoStream *passThrough, QoxCIoStream *inner); /* 8 if not a pass-through */
QoxCStatus QoxCIoStream_newFile(QoxCIoStream **out_stream);  /* a closed file stream */
QoxCIoStream *QoxCIoStream_newMemoryWriter(void);            /* null when out of memory */
QoxCIoStream *QoxCIoStream_newMemoryReader(const void *data, size_t length); /* borrows data; null on failure */
QoxCStatus QoxCIoStream_destroy(QoxCIoStream **stream);      /* slot 9; *stream becomes null */

/* The kinds' tables, for code that needs to recognise a kind. */
extern const QoxCIoStreamOps QoxCIoStream_fileOps;
extern const QoxCIoStreamOps QoxCIoStream_memoryOps;
extern const QoxCIoStreamOps QoxCIoStream_passThroughOps;

/* ---- Generic operations (one per slot) ------------------------------------ */

QoxCStatus QoxCIoStream_open(QoxCIoStream *stream, const char *path, int flags);
QoxCStatus QoxCIoStream_ready(QoxCIoStream *stream);
int64_t QoxCIoStream_read(QoxCIoStream *stream, void *buffer, size_t length);
int64_t QoxCIoStream_write(QoxCIoStream *stream, const void *data, size_t length);
int64_t QoxCIoStream_tell(QoxCIoStream *stream);             /* <0: minus a status */
QoxCStatus QoxCIoStream_seek(QoxCIoStream *stream, int64_t offset, int whence); /* negative offset from start: 15 */
QoxCStatus QoxCIoStream_close(QoxCIoStream *stream);
int QoxCIoStream_lastError(QoxCIoStream *stream);            /* -8 without the slot */
QoxCStatus QoxCIoStream_query(QoxCIoStream *stream, int key, int64_t *out_value);
QoxCStatus QoxCIoStream_control(QoxCIoStream *stream, int key, int64_t value);

/* ---- Helpers over the slots ------------------------------------------------ */

/* Little-endian fixed-size values. Writes: 12 unless every byte went out.
 * Reads: the output is 0 first; a short read gives 20 (end of data) when the
 * stream's last error is 0, else 12. */
QoxCStatus QoxCIoStream_writeU8(QoxCIoStream *stream, uint8_t value);
QoxCStatus QoxCIoStream_writeU16(QoxCIoStream *stream, uint16_t value);
QoxCStatus QoxCIoStream_writeU32(QoxCIoStream *stream, uint32_t value);
QoxCStatus QoxCIoStream_writeU64(QoxCIoStream *stream, uint64_t value);
QoxCStatus QoxCIoStream_writeI64(QoxCIoStream *stream, int64_t value);
QoxCStatus QoxCIoStream_readU8(QoxCIoStream *stream, uint8_t *out_value);
QoxCStatus QoxCIoStream_readU16(QoxCIoStream *stream, uint16_t *out_value);
QoxCStatus QoxCIoStream_readU32(QoxCIoStream *stream, uint32_t *out_value);
QoxCStatus QoxCIoStream_readU64(QoxCIoStream *stream, uint64_t *out_value);
QoxCStatus QoxCIoStream_readI64(QoxCIoStream *stream, int64_t *out_value);

/* Everything from the current position to the end, in a fresh buffer (free
 * with QoxCMem_free) followed by a NUL that *out_length does not count. A
 * read that fails (answers below 0) gives 12 and no data, so does 15 when
 * the stream went to its end to learn the size and cannot come back;
 * allocation failures give 2. */
QoxCStatus QoxCIoStream_readAll(QoxCIoStream *stream, char **out_data, size_t *out_length);

/* Repeats writes until all is out; 12 when a write answers less than 1. */
QoxCStatus QoxCIoStream_writeAll(QoxCIoStream *stream, const void *data, size_t length);
QoxCStatus QoxCIoStream_writeString(QoxCIoStream *stream, const char *text); /* without the NUL */

/* Formats with the library's formatter through a 512-byte staging buffer,
 * written whenever it fills and once at the end. Answers the number of
 * characters, the first failing write's negative answer, or -8 when the
 * format is malformed. */
int QoxCIoStream_printf(QoxCIoStream *stream, const char *format, ...) QOXC_PRINTF(2, 3);
int QoxCIoStream_printfV(QoxCIoStream *stream, const char *format, va_list args);

/* Copies exactly count bytes in pieces of at most 16 KiB; 12 on a short
 * piece. Null functions mean the generic read and write. */
QoxCStatus QoxCIoStream_copy(QoxCIoStream *to, QoxCIoStreamWriteFn write, QoxCIoStream *from,
                             QoxCIoStreamReadFn read, uint64_t count);
/* Copies until a read answers 0; 12 on a failed read or a short write. A
 * null function is replaced by the generic one after a warning. */
QoxCStatus QoxCIoStream_copyAll(QoxCIoStream *to, QoxCIoStreamWriteFn write, QoxCIoStream *from,
                                QoxCIoStreamReadFn read);

/* Size by tell, seek to the end, tell, seek back: 16 when a tell fails, 15
 * when a seek fails. */
QoxCStatus QoxCIoStream_size(QoxCIoStream *stream, int64_t *out_size);

/* Searches at most range bytes from the current position forwards (or
 * backwards, for a match that ends at or before the position) for a
 * pattern shorter than 1024 bytes. On a match the stream is left at the
 * match and *out_position holds its absolute position; otherwise
 * *out_position is -1, the stream is back where it was, and the answer is
 * QOXC_IOSTREAM_NO_MATCH (also for a range of 0 or less and a failed seek). */
QoxCStatus QoxCIoStream_findForward(QoxCIoStream *stream, const void *pattern, size_t patternLength,
                                    int64_t range, int64_t *out_position);
QoxCStatus QoxCIoStream_findBackward(QoxCIoStream *stream, const void *pattern, size_t patternLength,
                                     int64_t range, int64_t *out_position);

/* ---- Memory streams --------------------------------------------------------- */

/* The buffer (lent; a writer's is NUL-terminated after its data). */
const char *QoxCIoStream_memoryData(QoxCIoStream *stream);
/* A writer's bytes written; a reader's data length. */
size_t QoxCIoStream_memoryLength(QoxCIoStream *stream);
/* A writer's buffer, handed over (free with QoxCMem_free); the writer starts
 * empty again. Null for a writer that holds nothing and for a reader (a
 * reader does not own its data). */
char *QoxCIoStream_memoryDetach(QoxCIoStream *stream, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_file.h - whole-file and file-system helpers.
 *
 * Paths are narrow NUL-terminated strings (the ANSI code page on Windows).
 * Windows accepts "/" and "\" as separators; POSIX systems only "/".
 *
 *   char *text; size_t n;
 *   if (QoxCFile_readAll("settings.ini", &text, &n) == QOXC_STATUS_OK) { ...; QoxCMem_free(text); }
 *   QoxCFile_writeAtomic("settings.ini", text, n);   // readers see the old or the new file, never half
 *
 * Statuses beyond the usual ones: QOXC_FILE_FAILED (1) is a generic failure
 * of a file-system operation (removal, move, path resolution).
 * Nothing here logs, and nothing locks.
 */
#ifndef QOXC_FILE_H
#define QOXC_FILE_H

#include <stddef.h>
#include <stdint.h>
#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_FILE_FAILED = QOXC_STATUS_TIMEOUT,   /* generic failure (1) */
    QOXC_FILE_MODE_NOT_APPLIED = 0xFFFF       /* mkdir made the folder but could not set its mode */
};

/* ---- Whole files --------------------------------------------------------------- */

/* The whole file in a fresh buffer (free with QoxCMem_free) with a NUL after
 * the last byte; 13 when it cannot be opened, 12 when a read fails. */
QoxCStatus QoxCFile_readAll(const char *path, char **out_data, size_t *out_length);
/* Creates or truncates, then writes: 13 when it cannot be created, 18 when
 * the data cannot be written, 14 when closing fails. */
QoxCStatus QoxCFile_writeAll(const char *path, const void *data, size_t length);
/* Writes "<path>.tmp<process id>-<call number>" (unique per save, so
 * concurrent saves never share it), flushes it to the device and renames it
 * over the target, so the target holds the old or the new content even if
 * the process dies or the power fails midway. 13 when the temporary cannot
 * be created or moved into place, 18 write failed, 48 flush failed, 14 close
 * failed; on every failure the target is untouched and the temporary gone.
 * On POSIX systems an existing target's permission bits carry over to the
 * new file (a private file stays private). */
QoxCStatus QoxCFile_writeAtomic(const char *path, const void *data, size_t length);

/* ---- Questions about a path --------------------------------------------------------- */

QoxCStatus QoxCFile_size(const char *path, uint64_t *out_size); /* 10: missing or a directory */
QoxCStatus QoxCFile_exists(const char *path);                   /* 0 exists, 1 does not */
int QoxCFile_isNotDirectory(const char *path);                  /* 1 unless a directory (missing counts as not) */
int QoxCFile_isRegular(const char *path);                       /* 1 for a regular file (links followed), else 0 */
/* Seconds since 1970. The third output is always 0. 11 for the path "-" or
 * when the path cannot be examined. Null outputs are skipped. */
QoxCStatus QoxCFile_getTimes(const char *path, int64_t *out_modified, int64_t *out_accessed, int64_t *out_third);
QoxCStatus QoxCFile_setTimes(const char *path, int64_t modified, int64_t accessed); /* 11 on failure */
uint64_t QoxCFile_nowMs(void);                                  /* monotonic clock in milliseconds */

/* ---- Changing the file system ---------------------------------------------------------- */

QoxCStatus QoxCFile_remove(const char *path);                   /* 0; 10 missing; 1 other failure */
QoxCStatus QoxCFile_move(const char *from, const char *to);     /* replaces the target; 0 or 1 */
/* One directory with exactly the given mode (0755 style); an existing
 * directory is success (its mode is left alone); an existing non-directory
 * or a refusal gives 11; QOXC_FILE_MODE_NOT_APPLIED when the mode could not
 * be set. On Windows the mode only decides the read-only attribute. */
QoxCStatus QoxCFile_mkdir(const char *path, int mode);
/* Every missing directory along the path. An empty path, or one longer than
 * 0x7FFF bytes, creates nothing and answers 0. */
QoxCStatus QoxCFile_mkdirs(const char *path, int mode);
/* Deletes a file or a whole tree. Symbolic links are removed, never followed.
 * Refuses with 8 the names of everything: "", "/", "." and "..", also with
 * trailing separators or as a last component ("//", "./", "sub/..", and
 * on Windows "C:", "C:.", "\\server\share", "\\?\C:"); a link
 * given as the path is removed as a link, with or without a trailing
 * separator. A missing path is success; 1 when anything could not be
 * removed (the rest still is). */
QoxCStatus QoxCFile_removeTree(const char *path);

/* ---- Walking a tree -------------------------------------------------------------------- */

enum {
    QOXC_FILE_KIND_UNKNOWN = 0,     /* the entry could not be examined */
    QOXC_FILE_KIND_REGULAR = 1,
    QOXC_FILE_KIND_DIRECTORY = 2,
    QOXC_FILE_KIND_OTHER = 4,       /* symbolic links, devices, pipes: never entered */
    QOXC_FILE_WALK_CONTINUE = 0,    /* callback: go on, entering this directory */
    QOXC_FILE_WALK_SKIP = 1,        /* callback: go on, without entering it */
    QOXC_FILE_WALK_STOP = 2,        /* callback: end the whole walk */
    QOXC_FILE_WALK_ERROR_TOO_LONG = 3,      /* the child path would pass 260 characters */
    QOXC_FILE_WALK_ERROR_STAT = 10,         /* the entry could not be examined */
    QOXC_FILE_WALK_ERROR_OPEN_DIR = 13      /* a directory could not be opened */
};

/* One entry met by QoxCFile_walk. */
typedef struct QoxCFileWalkEntry {
    const char *path;       /* full path (too-long entries: the parent's path) */
    const char *name;       /* the last component (within path, except for too-long entries) */
    int kind;               /* QOXC_FILE_KIND_... */
    uint64_t size;          /* bytes, regular files only */
    int64_t modified;       /* seconds since 1970 */
    int depth;              /* 0 for the start's children */
    int errorKind;          /* 0 or QOXC_FILE_WALK_ERROR_... */
    int errorNumber;        /* errno of the failure (ENAMETOOLONG for too-long) */
} QoxCFileWalkEntry;

/* Answers QOXC_FILE_WALK_CONTINUE, _SKIP or _STOP. */
typedef int (*QoxCFileWalkFn)(const QoxCFileWalkEntry *entry, void *user);

/* Depth-first walk below a directory (1 to 259 bytes; 10 when it is not an
 * existing directory, 13 when it cannot be opened). maxDepth 1 to 128 limits
 * the levels visited, anything else means 128. Entries that fail are handed
 * to the callback with their error; the walk's answer is 0 once it started. */
QoxCStatus QoxCFile_walk(const char *path, int maxDepth, QoxCFileWalkFn callback, void *user);

/* ---- Listing one directory ----------------------------------------------------------- */

typedef struct QoxCFileDir QoxCFileDir;
QoxCFileDir *QoxCFile_dirOpen(const char *path);        /* null (reason in errno) when it cannot be opened */
const char *QoxCFile_dirNext(QoxCFileDir *dir);         /* next name ("." and ".." skipped), null at the end */
QoxCStatus QoxCFile_dirClose(QoxCFileDir *dir);         /* 11 when the reader failed, 8 for null */

/* ---- Permissions, links, final paths ---------------------------------------------------- */

/* Owner bits 6-8 and world bits 0-2 (0700 | 0007), read 4, write 2, execute 1;
 * group bits are never reported and are cleared by set. 11 on failure. */
QoxCStatus QoxCFile_getPermissions(const char *path, int *out_mode);
QoxCStatus QoxCFile_setPermissions(const char *path, int mode);
/* A symbolic link at link pointing to target; 11 on failure. */
QoxCStatus QoxCFile_symlink(const char *target, const char *link);
/* The absolute path with links resolved, terminated; 3 with an empty text
 * when it does not fit `size` (a cut path would name another file); 1 on
 * failure or when it would be 260 bytes or more. */
QoxCStatus QoxCFile_finalPath(const char *path, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif

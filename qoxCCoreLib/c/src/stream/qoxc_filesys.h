/* qoxc_filesys.h - the operating-system file calls under the file stream
 * and the whole-file helpers.
 *
 * Every call the file stream and the atomic write make goes through the
 * current QoxCFileSys table. It defaults to the real platform calls
 * (CreateFileA/ReadFile/WriteFile/SetFilePointerEx/FlushFileBuffers/
 * CloseHandle/MoveFileExA/DeleteFileA on Windows; open/read/write/lseek/
 * fsync/close/rename/unlink on POSIX). Tests swap in a table that wraps the
 * defaults to make a flush fail, a read come up short or a rename refuse,
 * without touching the code under test.
 *
 * Each call answers 0 or a reason in errno numbering, mapped the same way on
 * both platforms: not found 2, access denied or sharing violation 13,
 * invalid handle 9, disk full 28, already exists 17, anything else 5.
 */
#ifndef QOXC_FILESYS_H
#define QOXC_FILESYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t QoxCFileHandle;  /* HANDLE or file descriptor */
#define QOXC_FILE_HANDLE_INVALID ((QoxCFileHandle)-1)

/* How QoxCFileSys.open opens. */
enum {
    QOXC_FILESYS_READ = 1,           /* existing file, read only */
    QOXC_FILESYS_READ_WRITE = 2,     /* existing file, read and write */
    QOXC_FILESYS_CREATE = 3,         /* create or truncate, write only */
    QOXC_FILESYS_CREATE_PRIVATE = 4  /* as create, but a new file is the owner's alone (POSIX mode 0600) */
};

/* Reasons in errno numbering (the same values on both platforms). */
enum {
    QOXC_FILESYS_ENOENT = 2,
    QOXC_FILESYS_EIO = 5,
    QOXC_FILESYS_EBADF = 9,
    QOXC_FILESYS_ENOMEM = 12,
    QOXC_FILESYS_EACCES = 13,
    QOXC_FILESYS_EEXIST = 17,
    QOXC_FILESYS_ENOSPC = 28
};

/* The platform file calls; every slot is filled. */
typedef struct QoxCFileSys {
    int (*open)(const char *path, int how, QoxCFileHandle *out_handle);              /* directories refused (13) */
    int (*read)(QoxCFileHandle handle, void *buffer, size_t length, size_t *out_got); /* *out_got 0 at the end */
    int (*write)(QoxCFileHandle handle, const void *data, size_t length, size_t *out_put); /* may put fewer */
    int (*seek)(QoxCFileHandle handle, int64_t offset, int whence, int64_t *out_position);  /* QOXC_SEEK_... */
    int (*flush)(QoxCFileHandle handle);                                              /* to the device */
    int (*close)(QoxCFileHandle handle);
    int (*move)(const char *from, const char *to);  /* replaces an existing target, durable */
    int (*remove)(const char *path);                /* a file, not a directory */
} QoxCFileSys;

const QoxCFileSys *QoxCFileSys_default(void);
const QoxCFileSys *QoxCFileSys_current(void);
/* Installs a table (null restores the default). For tests: swap it while no
 * other thread does file work. */
void QoxCFileSys_set(const QoxCFileSys *table);

#ifdef __cplusplus
}
#endif

#endif

/* imager_linux_api.h - the Linux calls of the disk survey and the write
 * engine, behind one table of function pointers.
 *
 * Every call that touches a device or decides what a device is goes through
 * `imager_linux`, which starts out as the real calls. Tests swap single
 * entries (an ioctl that fails, a pwrite that stops at 5 MiB, a stat that
 * names a fake device) and point `root` at a directory that holds a fake
 * sys/, proc/ and dev/ tree:
 *
 *   imager_linux.ioctl = fake_ioctl;
 *   imager_linux_set_root("/tmp/fake");        // /sys/block -> /tmp/fake/sys/block
 *   ...
 *   imager_linux_api_reset();                   // real calls, real root again
 *
 * Paths under /sys, /proc and /dev are mapped with imager_linux_path(); the
 * device path shown to the user stays the real one ("/dev/sdb").
 *
 * The table is not locked: tests change it while nothing else runs. New
 * entries go at the end.
 */
#ifndef IMAGER_LINUX_API_H
#define IMAGER_LINUX_API_H

#ifndef _WIN32

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

/* The platform calls, one pointer each; defaults are the real calls. */
typedef struct imager_linux_api {
    int (*open)(const char *path, int flags, mode_t mode);                   /* open(2) */
    int (*close)(int fd);                                                    /* close(2) */
    int (*ioctl)(int fd, unsigned long request, void *arg);                  /* ioctl(2) */
    ssize_t (*pread)(int fd, void *buffer, size_t length, off_t offset);      /* pread(2) */
    ssize_t (*pwrite)(int fd, const void *buffer, size_t length, off_t offset); /* pwrite(2) */
    int (*fsync)(int fd);                                                    /* fsync(2) */
    int (*umount2)(const char *target, int flags);                           /* umount2(2) */
    int (*stat)(const char *path, struct stat *out);                         /* stat(2): files and device nodes */
    const char *root; /* prefix for /sys, /proc and /dev; "" = the real ones */
    void (*sleep_ms)(unsigned milliseconds);                                 /* pause between unmount attempts */
    int (*fstat)(int fd, struct stat *out);                                  /* fstat(2): what an open descriptor is */
} imager_linux_api;

#ifdef __cplusplus
extern "C" {
#endif

extern imager_linux_api imager_linux;               /* the calls in use */
extern const imager_linux_api imager_linux_default; /* the real calls */

/* Puts every entry back to the real call and the root back to "". */
void imager_linux_api_reset(void);

/* Sets the root prefix (the text is copied; null or "" for the real tree). */
void imager_linux_set_root(const char *root);

/* Writes root + `path` into `out`. Returns false when it does not fit. */
bool imager_linux_path(char *out, size_t size, const char *path);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */
#endif

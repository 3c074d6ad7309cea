/* imager_linux_api.cpp - the real Linux calls behind the seam table. */
#include "imager_linux_api.h"

#include "string/qoxc_format.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string.h>

// Each real_ wrapper passes its arguments straight to the system call and returns its result
// unchanged, so errno stays as the call left it.
static int real_open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
static int real_close(int fd) { return ::close(fd); }
static int real_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }
static ssize_t real_pread(int fd, void *buffer, size_t length, off_t offset)
{
    return ::pread(fd, buffer, length, offset);
}
static ssize_t real_pwrite(int fd, const void *buffer, size_t length, off_t offset)
{
    return ::pwrite(fd, buffer, length, offset);
}
static int real_fsync(int fd) { return ::fsync(fd); }
static int real_umount2(const char *target, int flags) { return ::umount2(target, flags); }
static int real_stat(const char *path, struct stat *out) { return ::stat(path, out); }
// usleep takes microseconds, so the milliseconds are multiplied by 1000.
static void real_sleep_ms(unsigned milliseconds) { ::usleep((useconds_t)milliseconds * 1000u); }
static int real_fstat(int fd, struct stat *out) { return ::fstat(fd, out); }

const imager_linux_api imager_linux_default = {
    .open = real_open,
    .close = real_close,
    .ioctl = real_ioctl,
    .pread = real_pread,
    .pwrite = real_pwrite,
    .fsync = real_fsync,
    .umount2 = real_umount2,
    .stat = real_stat,
    .root = "",
    .sleep_ms = real_sleep_ms,
    .fstat = real_fstat,
};

// The live table starts as a copy of the defaults; tests replace single entries in it.
imager_linux_api imager_linux = imager_linux_default;

static char g_root[1024];

void imager_linux_api_reset(void)
{
    imager_linux = imager_linux_default;
    // The root pointer goes back to the defaults' "", and the copied root text is emptied.
    g_root[0] = '\0';
}

void imager_linux_set_root(const char *root)
{
    QoxCString_format(g_root, sizeof g_root, "%s", root ? root : "");
    // The root then points into g_root, so a later call overwrites that text in place.
    imager_linux.root = g_root;
}

bool imager_linux_path(char *out, size_t size, const char *path)
{
    if (out == nullptr || size == 0 || path == nullptr)
        return false;
    const char *root = imager_linux.root ? imager_linux.root : "";
    // With root "/tmp/fake" and path "/sys/block" this gives "/tmp/fake/sys/block", 19 characters,
    // which needs a size of at least 20; a result that does not fit returns false.
    int n = QoxCString_format(out, size, "%s%s", root, path);
    return n >= 0 && (size_t)n < size;
}

/* imager_source.cpp - the image file (POSIX and Win32) and memory as block sources.
 *
 * Sections: 1. system calls (the fault seam's defaults)  2. file source
 *           3. memory source  4. the dispatching wrappers
 */
#include "imager_source.h"

#include <string.h>

#include "foundation/qoxc_check.h"
#include "imager_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/* ---- 1. System calls -------------------------------------------------------- */
#ifdef _WIN32

static bool sys_open_read(const char *path, void **out_handle)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    *out_handle = h;
    return true;
}

static bool sys_get_size(void *handle, uint64_t *out_size)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx((HANDLE)handle, &size) || size.QuadPart < 0) {
        return false;
    }
    *out_size = (uint64_t)size.QuadPart;
    return true;
}

static bool sys_read_at(void *handle, uint64_t offset, void *buffer, uint32_t length,
                        uint32_t *out_done)
{
    LARGE_INTEGER where;
    where.QuadPart = (LONGLONG)offset;
    DWORD done = 0;
    if (!SetFilePointerEx((HANDLE)handle, where, NULL, FILE_BEGIN) ||
        !ReadFile((HANDLE)handle, buffer, length, &done, NULL)) {
        return false;
    }
    *out_done = done;
    return true;
}

static void sys_close(void *handle)
{
    CloseHandle((HANDLE)handle);
}

#else

static void *fd_to_handle(int fd) { return (void *)(intptr_t)fd; }
static int handle_to_fd(void *handle) { return (int)(intptr_t)handle; }

static bool sys_open_read(const char *path, void **out_handle)
{
    /* Non-blocking for the open only: opening a named pipe (or a serial line)
     * would otherwise block until a writer comes, and with it the job or the
     * screen that asked. Such a file has no size and is refused just after. */
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    /* Windows will not open a directory as a file; neither do we, rather than
     * failing later with a confusing read error. */
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    *out_handle = fd_to_handle(fd);
    return true;
}

static bool sys_get_size(void *handle, uint64_t *out_size)
{
    int fd = handle_to_fd(handle);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        *out_size = (uint64_t)st.st_size;
        return true;
    }
    /* A block device reports no size in stat; its end does. */
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        return false;
    }
    *out_size = (uint64_t)end;
    return true;
}

static bool sys_read_at(void *handle, uint64_t offset, void *buffer, uint32_t length,
                        uint32_t *out_done)
{
    if (offset > (uint64_t)INT64_MAX) {
        errno = EINVAL;
        return false;
    }
    ssize_t got;
    do {
        got = pread(handle_to_fd(handle), buffer, length, (off_t)offset);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return false;
    }
    *out_done = (uint32_t)got;
    return true;
}

static void sys_close(void *handle)
{
    close(handle_to_fd(handle));
}

#endif

static const imager_source_sys real_sys = {
    .open_read = sys_open_read,
    .get_size = sys_get_size,
    .read_at = sys_read_at,
    .close = sys_close,
};

imager_source_sys imager_source_sys_calls = real_sys;

void imager_source_sys_reset(void)
{
    imager_source_sys_calls = real_sys;
}

/* ---- 2. File source ----------------------------------------------------------- */

static bool file_read(void *handle, uint64_t offset, void *buffer, size_t length)
{
    uint8_t *to = (uint8_t *)buffer;
    while (length > 0) {
        /* One call moves at most 1 GiB, well inside every system's limit. */
        uint32_t ask = length > (1u << 30) ? (1u << 30) : (uint32_t)length;
        uint32_t got = 0;
        if (!imager_source_sys_calls.read_at(handle, offset, to, ask, &got) || got == 0 ||
            got > ask) {
            return false;
        }
        to += got;
        offset += got;
        length -= got;
    }
    return true;
}

static void file_close(void *handle)
{
    imager_source_sys_calls.close(handle);
}

static const imager_source_ops file_ops = {
    .read = file_read,
    .close = file_close,
};

bool imager_source_open(const char *path, imager_source *out_source, char *message,
                        size_t message_size)
{
    QOXC_CHECK_ARG_RET(out_source != NULL, false);
    memset(out_source, 0, sizeof *out_source);
    if (message != NULL && message_size > 0) {
        message[0] = '\0';
    }
    void *handle = NULL;
    if (path == NULL || !imager_source_sys_calls.open_read(path, &handle)) {
        if (path == NULL) {
            imager_set_last_error_code(2); /* "not found" on both platforms */
        }
        imager_system_error_text(message, message_size, "it could not be opened");
        return false;
    }
    uint64_t size = 0;
    if (!imager_source_sys_calls.get_size(handle, &size)) {
        /* Compose the text first: closing may change the last error. */
        imager_system_error_text(message, message_size, "its size could not be read");
        imager_source_sys_calls.close(handle);
        return false;
    }
    out_source->ops = &file_ops;
    out_source->handle = handle;
    out_source->size = size;
    out_source->unit_size = 1;
    return true;
}

/* ---- 3. Memory source --------------------------------------------------------- */

static bool memory_read(void *handle, uint64_t offset, void *buffer, size_t length)
{
    /* The wrapper has already checked the range against the size. */
    memcpy(buffer, (const uint8_t *)handle + offset, length);
    return true;
}

static const imager_source_ops memory_ops = {
    .read = memory_read,
    .close = NULL,
};

void imager_source_from_memory(imager_source *out_source, const void *bytes, uint64_t size)
{
    if (out_source == NULL) {
        return;
    }
    out_source->ops = &memory_ops;
    out_source->handle = (void *)bytes;
    out_source->size = bytes != NULL ? size : 0;
    out_source->unit_size = 1;
}

/* ---- 4. Wrappers ---------------------------------------------------------------- */

bool imager_source_read(const imager_source *source, uint64_t offset, void *buffer, size_t length)
{
    QOXC_CHECK_ARG_RET(source != NULL && source->ops != NULL && source->ops->read != NULL, false);
    QOXC_CHECK_ARG_RET(buffer != NULL || length == 0, false);
    if (offset > source->size || length > source->size - offset) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    return source->ops->read(source->handle, offset, buffer, length);
}

void imager_source_close(imager_source *source)
{
    if (source == NULL) {
        return;
    }
    if (source->ops != NULL && source->ops->close != NULL) {
        source->ops->close(source->handle);
    }
    memset(source, 0, sizeof *source);
}

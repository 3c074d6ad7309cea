/* qoxc_filesys.cpp - the default platform file calls and the swappable table.
 *
 * Sections: 1. Windows calls  2. POSIX calls  3. The current table
 */
#include "stream/qoxc_filesys.h"

#include <atomic>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
/* ---- 1. Windows calls ------------------------------------------------------ */

int reasonFromWin32(DWORD code)
{
    // Maps a Win32 error code to the shared errno-numbered reasons, so callers see the same
    // numbers on both platforms. For example, ERROR_SHARING_VIOLATION becomes 13, just as a POSIX
    // EACCES does, and any code not listed falls through to 5.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QOXC_FILESYS_ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return QOXC_FILESYS_EACCES;
    case ERROR_INVALID_HANDLE:
        return QOXC_FILESYS_EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QOXC_FILESYS_ENOSPC;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return QOXC_FILESYS_EEXIST;
    default:
        return QOXC_FILESYS_EIO;
    }
}

// Must run straight after the failing Win32 call, before any other call can overwrite the thread's
// last-error value.
int lastReason() { return reasonFromWin32(GetLastError()); }

HANDLE toHandle(QoxCFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// Picks access and disposition from `how`: an existing file read-only by default, read-write for
// READ_WRITE, and write-only create-or-truncate for both create kinds. CREATE_PRIVATE has no
// separate effect on this side because no security attributes are passed.
int sysOpen(const char *path, int how, QoxCFileHandle *out_handle)
{
    // Other handles may read and write the same file while this one is open, so a second open of
    // the path is not refused with a sharing violation.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (how == QOXC_FILESYS_READ_WRITE) {
        access = GENERIC_READ | GENERIC_WRITE;
    } else if (how == QOXC_FILESYS_CREATE || how == QOXC_FILESYS_CREATE_PRIVATE) {
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    }
    HANDLE h = CreateFileA(path, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return lastReason();
    *out_handle = reinterpret_cast<QoxCFileHandle>(h);
    return 0;
}

int sysRead(QoxCFileHandle handle, void *buffer, size_t length, size_t *out_got)
{
    // ReadFile takes a 32-bit DWORD count, so a request is capped at 1 GiB (0x40000000). A larger
    // length comes back as a short read that the caller must repeat.
    DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    *out_got = 0;
    if (!ReadFile(toHandle(handle), buffer, want, &got, NULL)) {
        DWORD code = GetLastError();
        // A closed pipe and end of file both answer success with *out_got 0, which matches the
        // POSIX read at the end of the data.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
            return 0;  /* the end of the data */
        return reasonFromWin32(code);
    }
    *out_got = got;
    return 0;
}

int sysWrite(QoxCFileHandle handle, const void *data, size_t length, size_t *out_put)
{
    // The same 1 GiB cap as the read applies, so a caller writing more gets a partial count and
    // has to loop.
    DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD put = 0;
    *out_put = 0;
    if (!WriteFile(toHandle(handle), data, want, &put, NULL))
        return lastReason();
    *out_put = put;
    return 0;
}

int sysSeek(QoxCFileHandle handle, int64_t offset, int whence, int64_t *out_position)
{
    // whence 0, 1 and 2 index this table as set, current and end; the range check below keeps the
    // index inside the table.
    static const DWORD methods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (whence < 0 || whence > 2)
        return QOXC_FILESYS_EIO;
    if (!SetFilePointerEx(toHandle(handle), distance, &position, methods[whence]))
        return lastReason();
    *out_position = position.QuadPart;
    return 0;
}

// FlushFileBuffers pushes buffered data to the device, which is the counterpart of fsync on POSIX.
int sysFlush(QoxCFileHandle handle) { return FlushFileBuffers(toHandle(handle)) ? 0 : lastReason(); }

int sysClose(QoxCFileHandle handle) { return CloseHandle(toHandle(handle)) ? 0 : lastReason(); }

int sysMove(const char *from, const char *to)
{
    /* Write-through: the call returns only once the rename is on the disk. */
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastReason();
    return 0;
}

int sysRemove(const char *path) { return DeleteFileA(path) ? 0 : lastReason(); }

#else
/* ---- 2. POSIX calls --------------------------------------------------------- */

int reasonFromErrno(int code)
{
    // Maps errno onto the same reasons the Windows side uses. ENOTDIR counts as not found because
    // a path part that is not a folder means the file cannot be reached. EPERM and a read-only
    // file system count as access denied.
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return QOXC_FILESYS_ENOENT;
    case EACCES:
    case EPERM:
    case EISDIR:  /* Windows refuses to open a directory as a file with "access denied" */
    case EROFS:
        return QOXC_FILESYS_EACCES;
    case EBADF:
        return QOXC_FILESYS_EBADF;
    case ENOSPC:
    // An exhausted disk quota (EDQUOT) is reported as disk full, 28.
    case EDQUOT:
        return QOXC_FILESYS_ENOSPC;
    case EEXIST:
        return QOXC_FILESYS_EEXIST;
    default:
        return QOXC_FILESYS_EIO;
    }
}

int sysOpen(const char *path, int how, QoxCFileHandle *out_handle)
{
    int flags = O_RDONLY;
    if (how == QOXC_FILESYS_READ_WRITE)
        flags = O_RDWR;
    else if (how == QOXC_FILESYS_CREATE || how == QOXC_FILESYS_CREATE_PRIVATE)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    // Only CREATE_PRIVATE asks for 0600. The mode matters only when O_CREAT makes a new file, and
    // the process umask still trims 0666.
    const mode_t mode = how == QOXC_FILESYS_CREATE_PRIVATE ? 0600 : 0666;
    int fd;
    // An open interrupted by a signal is retried rather than reported; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    do {
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return reasonFromErrno(errno);
    struct stat st;
    // POSIX lets a folder be opened read-only, so it is detected here and closed, which gives the
    // same 13 that Windows gives. A failing fstat is treated the same way.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return QOXC_FILESYS_EACCES;
    }
    *out_handle = fd;
    return 0;
}

int sysRead(QoxCFileHandle handle, void *buffer, size_t length, size_t *out_got)
{
    ssize_t got;
    *out_got = 0;
    do {
        // The 1 GiB cap mirrors the Windows side. A return of 0 means end of data and passes
        // through as *out_got 0 with status 0.
        got = read(static_cast<int>(handle), buffer, length > 0x40000000u ? 0x40000000u : length);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return reasonFromErrno(errno);
    *out_got = static_cast<size_t>(got);
    return 0;
}

int sysWrite(QoxCFileHandle handle, const void *data, size_t length, size_t *out_put)
{
    ssize_t put;
    *out_put = 0;
    do {
        // write may put fewer bytes than asked; that count goes back to the caller, which loops.
        put = write(static_cast<int>(handle), data, length > 0x40000000u ? 0x40000000u : length);
    } while (put < 0 && errno == EINTR);
    if (put < 0)
        return reasonFromErrno(errno);
    *out_put = static_cast<size_t>(put);
    return 0;
}

int sysSeek(QoxCFileHandle handle, int64_t offset, int whence, int64_t *out_position)
{
    static const int methods[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2)
        return QOXC_FILESYS_EIO;
    // lseek answers the new absolute position and is negative only on failure.
    off_t position = lseek(static_cast<int>(handle), static_cast<off_t>(offset), methods[whence]);
    if (position < 0)
        return reasonFromErrno(errno);
    *out_position = position;
    return 0;
}

int sysFlush(QoxCFileHandle handle)
{
    return fsync(static_cast<int>(handle)) == 0 ? 0 : reasonFromErrno(errno);
}

int sysClose(QoxCFileHandle handle)
{
    return close(static_cast<int>(handle)) == 0 ? 0 : reasonFromErrno(errno);
}

int sysMove(const char *from, const char *to)
{
    // rename replaces an existing target, which gives the same replace-existing behaviour as the
    // Windows side.
    if (rename(from, to) != 0)
        return reasonFromErrno(errno);
    /* The counterpart of Windows' write-through: sync the folder so the new
     * name is on the disk before we answer. Some file systems cannot sync a
     * folder; the rename itself has happened, so that is not a failure. */
    const char *slash = strrchr(to, '/');
    // The folder path is built in this fixed buffer. A folder part of 4096 bytes or more skips the
    // folder sync and still reports success.
    char folder[4096];
    // Example: "a.txt" syncs ".", "/a.txt" syncs "/", and "dir/sub/a.txt" copies the 7 bytes
    // "dir/sub".
    if (slash == NULL) {
        strcpy(folder, ".");
    } else if (slash == to) {
        strcpy(folder, "/");
    } else {
        size_t n = static_cast<size_t>(slash - to);
        if (n >= sizeof folder)
            return 0;
        memcpy(folder, to, n);
        folder[n] = '\0';
    }
    // O_DIRECTORY makes the open fail unless the path is a folder. When the folder cannot be
    // opened, the sync is skipped and the move still counts as done.
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
    return 0;
}

int sysRemove(const char *path) { return unlink(path) == 0 ? 0 : reasonFromErrno(errno); }

#endif

/* ---- 3. The current table ---------------------------------------------------- */

const QoxCFileSys defaultTable = {
    .open = sysOpen,
    .read = sysRead,
    .write = sysWrite,
    .seek = sysSeek,
    .flush = sysFlush,
    .close = sysClose,
    .move = sysMove,
    .remove = sysRemove,
};

// The installed table. Acquire/release ordering means a thread that loads the pointer also sees
// the table's slots as they were written before QoxCFileSys_set stored it.
std::atomic<const QoxCFileSys *> currentTable{&defaultTable};

}  // namespace

// Answers the built-in table whatever is installed, so a test wrapper can forward to the real
// calls.
extern "C" const QoxCFileSys *QoxCFileSys_default(void) { return &defaultTable; }

extern "C" const QoxCFileSys *QoxCFileSys_current(void)
{
    return currentTable.load(std::memory_order_acquire);
}

extern "C" void QoxCFileSys_set(const QoxCFileSys *table)
{
    // A null table restores the built-in one, so QoxCFileSys_current never answers null.
    currentTable.store(table != nullptr ? table : &defaultTable, std::memory_order_release);
}

/* qoxc_file.cpp - whole files, path questions, directories, times, listing.
 *
 * Sections:
 *   1. Platform shims (stat, mkdir, chmod)
 *   2. Whole files and the atomic write
 *   3. Questions about a path, times, clock
 *   4. Remove, move, mkdir, mkdirs
 *   5. Directory listing
 */
#include "file/qoxc_file.h"
#include "file/qoxc_file_internal.h"

#include <errno.h>
#include <string.h>

#include <atomic>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_filesys.h"
#include "stream/qoxc_iostream.h"
#include "string/qoxc_format.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

/* ---- 1. Platform shims ----------------------------------------------------------- */

#ifdef _WIN32
typedef struct _stat64 StatRecord;
bool isDirectoryMode(const StatRecord &st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool isRegularMode(const StatRecord &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
/* The runtime's stat refuses a folder named with a trailing separator
 * ("C:\dir\"); such a path is tried again without it, and then only a
 * folder counts, as on POSIX ("file.txt\" names nothing). */
int statPath(const char *path, StatRecord *st)
{
    if (_stat64(path, st) == 0)
        return 0;
    const int reason = errno;
    const size_t length = strlen(path), kept = QoxCFile_strippedLength(path);
    char trimmed[1024];
    if (kept == length || kept >= sizeof trimmed || (kept == 2 && path[1] == ':')) {
        errno = reason;  /* nothing to trim, too long, or "C:" (another folder than "C:\") */
        return -1;
    }
    memcpy(trimmed, path, kept);
    trimmed[kept] = '\0';
    if (_stat64(trimmed, st) == 0 && isDirectoryMode(*st))
        return 0;
    errno = reason;
    return -1;
}
int makeOneDirectory(const char *path) { return _mkdir(path); }
/* Windows keeps only the read-only attribute: _S_IWRITE (0200) absent makes
 * the folder read-only, everything else is ignored. */
int applyMode(const char *path, int mode) { return _chmod(path, mode & (_S_IREAD | _S_IWRITE)); }
int processId() { return _getpid(); }
#else
typedef struct stat StatRecord;
int statPath(const char *path, StatRecord *st) { return stat(path, st); }
bool isDirectoryMode(const StatRecord &st) { return S_ISDIR(st.st_mode); }
bool isRegularMode(const StatRecord &st) { return S_ISREG(st.st_mode); }
/* Made private first and then given the mode with chmod: the result is the
 * exact mode without clearing the umask, which is process-wide and would
 * race with other threads creating files. */
int makeOneDirectory(const char *path) { return mkdir(path, 0700); }
int applyMode(const char *path, int mode) { return chmod(path, static_cast<mode_t>(mode & 07777)); }
int processId() { return static_cast<int>(getpid()); }
#endif

}  // namespace

/* ---- 2. Whole files and the atomic write --------------------------------------------- */

extern "C" QoxCStatus QoxCFile_readAll(const char *path, char **out_data, size_t *out_length)
{
    QOXC_CHECK_ARG(path != NULL && out_data != NULL && out_length != NULL);
    *out_data = nullptr;
    *out_length = 0;
    QoxCIoStream *stream = nullptr;
    QoxCStatus status = QoxCIoStream_newFile(&stream);
    if (status != QOXC_STATUS_OK)
        return status;
    status = QoxCIoStream_open(stream, path, QOXC_FILE_OPEN_READ);
    if (status == QOXC_STATUS_OK) {
        status = QoxCIoStream_readAll(stream, out_data, out_length);
        (void)QoxCIoStream_close(stream);
    } else {
        status = QOXC_STATUS_CANNOT_OPEN;
    }
    QoxCIoStream_destroy(&stream);
    return status;
}

namespace {

/* Writes data to an opened stream; with toDevice the data is also flushed
 * to the device. The stream is closed either way. */
QoxCStatus writeAndClose(QoxCIoStream *stream, const void *data, size_t length, bool toDevice)
{
    QoxCStatus status = QoxCIoStream_writeAll(stream, data, length);
    if (status != QOXC_STATUS_OK)
        status = QOXC_STATUS_WRITE_FAILED;
    else if (toDevice && QoxCIoStream_control(stream, QOXC_IOSTREAM_CONTROL_FLUSH, 0) != QOXC_STATUS_OK)
        status = QOXC_STATUS_FLUSH_FAILED;
    QoxCStatus closed = QoxCIoStream_close(stream);
    if (status == QOXC_STATUS_OK && closed != QOXC_STATUS_OK)
        status = QOXC_STATUS_CLOSE_FAILED;
    return status;
}

}  // namespace

extern "C" QoxCStatus QoxCFile_writeAll(const char *path, const void *data, size_t length)
{
    QOXC_CHECK_ARG(path != NULL && (data != NULL || length == 0));
    QoxCIoStream *stream = nullptr;
    QoxCStatus status = QoxCIoStream_newFile(&stream);
    if (status != QOXC_STATUS_OK)
        return status;
    status = QoxCIoStream_open(stream, path, QOXC_FILE_OPEN_CREATE);
    if (status == QOXC_STATUS_OK)
        status = writeAndClose(stream, data, length, false);
    else
        status = QOXC_STATUS_CANNOT_OPEN;
    QoxCIoStream_destroy(&stream);
    return status;
}

extern "C" QoxCStatus QoxCFile_writeAtomic(const char *path, const void *data, size_t length)
{
    QOXC_CHECK_ARG(path != NULL && path[0] != '\0' && (data != NULL || length == 0));
    /* The process id keeps two processes apart and the call number two
     * saves within this process: a shared temporary would be truncated and
     * renamed under the other writer, tearing the target. */
    static std::atomic<unsigned> saves{0};
    char temporary[1024];
    int n = QoxCString_format(temporary, sizeof temporary, "%s.tmp%d-%u", path, processId(),
                              saves.fetch_add(1, std::memory_order_relaxed));
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporary)
        return QOXC_STATUS_CANNOT_OPEN;
    QoxCIoStream *stream = nullptr;
    QoxCStatus status = QoxCIoStream_newFile(&stream);
    if (status != QOXC_STATUS_OK)
        return status;
    /* Keep an existing target's permission bits: replacing a private file
     * must not leave a world-readable one behind, not even for the moment
     * before they are copied (a reader that opens the temporary then could
     * read the new content later), so such a temporary is made private. */
    StatRecord old;
    const bool replacing = statPath(path, &old) == 0 && !isDirectoryMode(old);
    const int how = QOXC_FILE_OPEN_CREATE | (replacing ? QOXC_FILE_OPEN_PRIVATE : 0);
    if (QoxCIoStream_open(stream, temporary, how) != QOXC_STATUS_OK) {
        QoxCIoStream_destroy(&stream);
        return QOXC_STATUS_CANNOT_OPEN;
    }
#ifndef _WIN32
    if (replacing)
        (void)chmod(temporary, old.st_mode & 07777);
#endif
    status = writeAndClose(stream, data, length, true);
    QoxCIoStream_destroy(&stream);
    const QoxCFileSys *sys = QoxCFileSys_current();
    if (status == QOXC_STATUS_OK && sys->move(temporary, path) != 0)
        status = QOXC_STATUS_CANNOT_OPEN;
    if (status != QOXC_STATUS_OK)
        (void)sys->remove(temporary);
    return status;
}

/* ---- 3. Questions about a path, times, clock -------------------------------------------- */

extern "C" QoxCStatus QoxCFile_size(const char *path, uint64_t *out_size)
{
    QOXC_CHECK_ARG(path != NULL && out_size != NULL);
    StatRecord st;
    if (statPath(path, &st) != 0 || isDirectoryMode(st))
        return QOXC_STATUS_NOT_FOUND;
    *out_size = static_cast<uint64_t>(st.st_size);
    return QOXC_STATUS_OK;
}

extern "C" int QoxCFile_isRegular(const char *path)
{
    QOXC_CHECK_ARG_RET(path != NULL, 0);
    StatRecord st;
    return statPath(path, &st) == 0 && isRegularMode(st) ? 1 : 0;
}

extern "C" QoxCStatus QoxCFile_exists(const char *path)
{
    QOXC_CHECK_ARG(path != NULL);
    StatRecord st;
    if (statPath(path, &st) == 0)
        return QOXC_STATUS_OK;
    return QOXC_FILE_FAILED;
}

extern "C" int QoxCFile_isNotDirectory(const char *path)
{
    QOXC_CHECK_ARG_RET(path != NULL, 1);
    StatRecord st;
    return statPath(path, &st) == 0 && isDirectoryMode(st) ? 0 : 1;
}

extern "C" QoxCStatus QoxCFile_getTimes(const char *path, int64_t *out_modified, int64_t *out_accessed,
                                        int64_t *out_third)
{
    QOXC_CHECK_ARG(path != NULL);
    StatRecord st;
    if (strcmp(path, "-") == 0 || statPath(path, &st) != 0)
        return QOXC_STATUS_OS_REFUSED;
    if (out_modified != nullptr)
        *out_modified = static_cast<int64_t>(st.st_mtime);
    if (out_accessed != nullptr)
        *out_accessed = static_cast<int64_t>(st.st_atime);
    if (out_third != nullptr)
        *out_third = 0;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCFile_setTimes(const char *path, int64_t modified, int64_t accessed)
{
    QOXC_CHECK_ARG(path != NULL);
#ifdef _WIN32
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return QOXC_STATUS_OS_REFUSED;
    /* FILETIME counts 100 ns steps since 1601 */
    auto toFileTime = [](int64_t seconds) {
        uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ull + 116444736000000000ull;
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(ticks);
        ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        return ft;
    };
    FILETIME m = toFileTime(modified), a = toFileTime(accessed);
    BOOL ok = SetFileTime(h, NULL, &a, &m);
    CloseHandle(h);
    return ok ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
#else
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(accessed);
    times[0].tv_nsec = 0;
    times[1].tv_sec = static_cast<time_t>(modified);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path, times, 0) == 0 ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
#endif
}

extern "C" uint64_t QoxCFile_nowMs(void)
{
#ifdef _WIN32
    return GetTickCount64();
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
#endif
}

/* ---- 4. Remove, move, mkdir, mkdirs ----------------------------------------------------- */

extern "C" QoxCStatus QoxCFile_remove(const char *path)
{
    QOXC_CHECK_ARG(path != NULL);
    int reason = QoxCFileSys_current()->remove(path);
    if (reason == 0)
        return QOXC_STATUS_OK;
    if (reason == QOXC_FILESYS_ENOENT)
        return QOXC_STATUS_NOT_FOUND;
    return QOXC_FILE_FAILED;
}

extern "C" QoxCStatus QoxCFile_move(const char *from, const char *to)
{
    QOXC_CHECK_ARG(from != NULL && to != NULL);
    if (QoxCFileSys_current()->move(from, to) == 0)
        return QOXC_STATUS_OK;
    return QOXC_FILE_FAILED;
}

extern "C" QoxCStatus QoxCFile_mkdir(const char *path, int mode)
{
    QOXC_CHECK_ARG(path != NULL && path[0] != '\0');
    if (makeOneDirectory(path) != 0) {
        StatRecord st;
        if (errno == EEXIST && statPath(path, &st) == 0 && isDirectoryMode(st))
            return QOXC_STATUS_OK;
        return QOXC_STATUS_OS_REFUSED;
    }
    if (applyMode(path, mode) == 0)
        return QOXC_STATUS_OK;
    return static_cast<QoxCStatus>(QOXC_FILE_MODE_NOT_APPLIED);
}

extern "C" QoxCStatus QoxCFile_mkdirs(const char *path, int mode)
{
    QOXC_CHECK_ARG(path != NULL);
    size_t length = strlen(path);
    if (length == 0 || length > 0x7FFF)
        return QOXC_STATUS_OK;
    char *copy = QoxCMem_strdup(path);
    if (copy == nullptr)
        return QOXC_STATUS_NO_MEMORY;
    length = QoxCFile_strippedLength(copy);
    copy[length] = '\0';
    if (length == 1 && QoxCFile_isSeparator(copy[0])) {  /* the root */
        QoxCMem_free(copy);
        return QOXC_STATUS_OK;
    }
    QoxCStatus status = QoxCFile_mkdir(copy, mode);
    if (status != QOXC_STATUS_OK) {
        size_t from = 1;
#ifdef _WIN32
        /* "C:\" is no level to create, nor is the "\\?\" or "\\.\" before
         * it in the long-path and device forms. */
        size_t drive = 0;
        if (length >= 4 && QoxCFile_isSeparator(copy[0]) && QoxCFile_isSeparator(copy[1]) &&
            (copy[2] == '?' || copy[2] == '.') && QoxCFile_isSeparator(copy[3]))
            drive = 4;
        const char *d = copy + drive;
        bool letter = (d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z');
        if (length >= drive + 3 && letter && d[1] == ':' && QoxCFile_isSeparator(d[2]))
            from = drive + 3;
#endif
        status = QOXC_STATUS_OK;
        for (size_t i = from; i < length && status == QOXC_STATUS_OK; ++i) {
            if (!QoxCFile_isSeparator(copy[i]) || QoxCFile_isSeparator(copy[i - 1]))
                continue;  /* doubled separators name no new level */
            char kept = copy[i];
            copy[i] = '\0';
            status = QoxCFile_mkdir(copy, mode);
            copy[i] = kept;
        }
        if (status == QOXC_STATUS_OK)
            status = QoxCFile_mkdir(copy, mode);
    }
    QoxCMem_free(copy);
    return status;
}

/* ---- 5. Directory listing ---------------------------------------------------------------- */

struct QoxCFileDir {
#ifdef _WIN32
    HANDLE find;                 /* FindFirstFileA handle */
    WIN32_FIND_DATAA data;       /* the entry about to be handed out */
    bool pending;                /* data holds an entry not yet handed out */
#else
    DIR *reader;                 /* opendir handle */
#endif
    bool failed;                 /* the reader reported an error */
};

extern "C" QoxCFileDir *QoxCFile_dirOpen(const char *path)
{
    QOXC_CHECK_ARG_RET(path != NULL && path[0] != '\0', NULL);
    QoxCFileDir *dir = static_cast<QoxCFileDir *>(QoxCMem_calloc(1, sizeof *dir));
    if (dir == nullptr)
        return nullptr;
#ifdef _WIN32
    size_t length = strlen(path);
    char *pattern = QoxCString_formatAlloc("%s%s*", path, QoxCFile_isSeparator(path[length - 1]) ? "" : "\\");
    dir->find = pattern != nullptr ? FindFirstFileA(pattern, &dir->data) : INVALID_HANDLE_VALUE;
    const DWORD code = dir->find == INVALID_HANDLE_VALUE && pattern != nullptr ? GetLastError() : ERROR_SUCCESS;
    QoxCMem_free(pattern);
    if (dir->find == INVALID_HANDLE_VALUE) {
        /* Nothing matched "*" in a folder that exists: a drive's root has no
         * "." entry, so an empty root is listed as empty. */
        const DWORD attributes = code == ERROR_FILE_NOT_FOUND ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return dir;
        QoxCMem_free(dir);
        errno = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return nullptr;
    }
    dir->pending = true;
#else
    dir->reader = opendir(path);
    if (dir->reader == nullptr) {
        int reason = errno;  /* the caller may want to know why */
        QoxCMem_free(dir);
        errno = reason;
        return nullptr;
    }
#endif
    return dir;
}

extern "C" const char *QoxCFile_dirNext(QoxCFileDir *dir)
{
    QOXC_CHECK_ARG_RET(dir != NULL, NULL);
    for (;;) {
        const char *name;
#ifdef _WIN32
        if (dir->find == INVALID_HANDLE_VALUE)
            return nullptr;  /* an empty root */
        if (!dir->pending) {
            if (!FindNextFileA(dir->find, &dir->data)) {
                if (GetLastError() != ERROR_NO_MORE_FILES)
                    dir->failed = true;
                return nullptr;
            }
        }
        dir->pending = false;
        name = dir->data.cFileName;
#else
        errno = 0;
        struct dirent *entry = readdir(dir->reader);
        if (entry == nullptr) {
            if (errno != 0)
                dir->failed = true;
            return nullptr;
        }
        name = entry->d_name;
#endif
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            return name;
    }
}

extern "C" QoxCStatus QoxCFile_dirClose(QoxCFileDir *dir)
{
    QOXC_CHECK_ARG(dir != NULL);
    bool ok = !dir->failed;
#ifdef _WIN32
    ok = (dir->find == INVALID_HANDLE_VALUE || FindClose(dir->find)) && ok;
#else
    ok = closedir(dir->reader) == 0 && ok;
#endif
    QoxCMem_free(dir);
    return ok ? QOXC_STATUS_OK : QOXC_STATUS_OS_REFUSED;
}

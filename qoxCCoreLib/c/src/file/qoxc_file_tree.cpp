/* qoxc_file_tree.cpp - recursive removal and walking of directory trees.
 *
 * Both look at entries without following symbolic links (lstat on POSIX,
 * the link's own attributes on Windows): a link to a folder is removed as a
 * link and reported as "other" by the walk, so neither can leave the tree or
 * loop through it.
 */
#include <errno.h>
#include <string.h>

#include "file/qoxc_file.h"
#include "file/qoxc_file_internal.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const int kMaxDepth = 128;
const size_t kMaxChildPath = 260;

/* What an entry is, seen without following links. */
struct EntryInfo {
    int kind;           /* QOXC_FILE_KIND_... */
    uint64_t size;      /* regular files */
    int64_t modified;   /* seconds since 1970 */
};

/* 0, or the errno-style reason the entry could not be examined. */
int examine(const char *path, EntryInfo *info)
{
    info->kind = QOXC_FILE_KIND_UNKNOWN;
    info->size = 0;
    info->modified = 0;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        info->kind = QOXC_FILE_KIND_OTHER;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        info->kind = QOXC_FILE_KIND_DIRECTORY;
    else
        info->kind = QOXC_FILE_KIND_REGULAR;
    if (info->kind == QOXC_FILE_KIND_REGULAR)
        info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    info->modified = static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
#else
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno;
    if (S_ISREG(st.st_mode))
        info->kind = QOXC_FILE_KIND_REGULAR;
    else if (S_ISDIR(st.st_mode))
        info->kind = QOXC_FILE_KIND_DIRECTORY;
    else
        info->kind = QOXC_FILE_KIND_OTHER;
    if (info->kind == QOXC_FILE_KIND_REGULAR)
        info->size = static_cast<uint64_t>(st.st_size);
    info->modified = static_cast<int64_t>(st.st_mtime);
#endif
    return 0;
}

bool removeDirectory(const char *path)
{
#ifdef _WIN32
    return _rmdir(path) == 0;
#else
    return rmdir(path) == 0;
#endif
}

/* Removes a link or a file; a link to a folder is a folder entry on Windows. */
bool removeEntry(const char *path, bool isFolderLink)
{
#ifdef _WIN32
    return isFolderLink ? RemoveDirectoryA(path) != 0 : DeleteFileA(path) != 0;
#else
    (void)isFolderLink;
    return unlink(path) == 0;
#endif
}

bool isFolderLink(const char *path)
{
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    (void)path;
    return false;
#endif
}

/* ---- Removal -------------------------------------------------------------------- */

#ifdef _WIN32
/* True when the first length bytes are no more than a network or volume
 * root: "\\server\share", "\\?\UNC\server\share", "\\?\C:", "\\.\C:". */
bool namesWindowsRoot(const char *path, size_t length)
{
    if (length < 2 || !QoxCFile_isSeparator(path[0]) || !QoxCFile_isSeparator(path[1]))
        return false;
    size_t at = 2;
    size_t rootParts = 2; /* server and share */
    if (length >= 4 && (path[2] == '?' || path[2] == '.') && QoxCFile_isSeparator(path[3])) {
        at = 4;
        const bool unc = length >= at + 3 && _strnicmp(path + at, "UNC", 3) == 0 &&
                         (length == at + 3 || QoxCFile_isSeparator(path[at + 3]));
        rootParts = unc ? 3 : 1;
    }
    size_t parts = 0;
    for (size_t i = at; i < length;) {
        while (i < length && QoxCFile_isSeparator(path[i]))
            ++i;
        if (i == length)
            break;
        ++parts;
        while (i < length && !QoxCFile_isSeparator(path[i]))
            ++i;
    }
    return parts <= rootParts;
}
#endif

/* True for the first length bytes of path naming the root, a drive, or a
 * folder through a last component "." or "..". */
bool namesEverything(const char *path, size_t length)
{
    if (length == 0 || (length == 1 && QoxCFile_isSeparator(path[0])))
        return true;
#ifdef _WIN32
    if (namesWindowsRoot(path, length))
        return true;
#endif
    size_t start = length;
    while (start > 0 && !QoxCFile_isSeparator(path[start - 1]))
        --start;
#ifdef _WIN32
    /* A drive prefix ends a component too: "C:." and "C:.." are drive C's
     * current folder and its parent, "C:" (or "C:\\") the current folder or
     * the whole drive. */
    if (start == 0 && length >= 2 && path[1] == ':') {
        if (length == 2)
            return true;
        start = 2;
    }
#endif
    const char *last = path + start;
    size_t lastLength = length - start;
    if ((lastLength == 1 && last[0] == '.') || (lastLength == 2 && last[0] == '.' && last[1] == '.'))
        return true;
    return false;
}

bool removeTreeAt(const char *path, int depth)
{
    EntryInfo info;
    int reason = examine(path, &info);
    if (reason != 0)
        return reason == ENOENT;  /* already gone */
    if (info.kind != QOXC_FILE_KIND_DIRECTORY)
        return removeEntry(path, isFolderLink(path));
    if (depth > kMaxDepth)
        return false;
    bool ok = true;
    QoxCFileDir *dir = QoxCFile_dirOpen(path);
    if (dir == nullptr) {
        ok = false;
    } else {
        const char *name;
        while ((name = QoxCFile_dirNext(dir)) != nullptr) {
            char child[kMaxChildPath + 1];
            int n = QoxCString_format(child, sizeof child, "%s/%s", path, name);
            if (n < 0 || static_cast<size_t>(n) > kMaxChildPath) {
                ok = false;
                continue;
            }
            if (!removeTreeAt(child, depth + 1))
                ok = false;
        }
        if (QoxCFile_dirClose(dir) != QOXC_STATUS_OK)
            ok = false;
    }
    return removeDirectory(path) && ok;
}

/* ---- Walking ------------------------------------------------------------------------ */

struct Walk {
    QoxCFileWalkFn callback;
    void *user;
    int limit;        /* levels to visit */
    bool stopped;     /* the callback asked to stop */
};

bool endsWithSeparator(const char *path)
{
    size_t n = strlen(path);
#ifdef _WIN32
    return n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\');
#else
    return n > 0 && path[n - 1] == '/';
#endif
}

void report(Walk *walk, const QoxCFileWalkEntry *entry)
{
    if (walk->callback(entry, walk->user) == QOXC_FILE_WALK_STOP)
        walk->stopped = true;
}

void walkLevel(Walk *walk, const char *dirPath, QoxCFileDir *dir, int depth)
{
    const char *name;
    const char *separator = endsWithSeparator(dirPath) ? "" : "/";
    while (!walk->stopped && (name = QoxCFile_dirNext(dir)) != nullptr) {
        QoxCFileWalkEntry entry = {};
        entry.depth = depth;
        char child[kMaxChildPath + 2];
        int n = QoxCString_format(child, sizeof child, "%s%s%s", dirPath, separator, name);
        if (n < 0 || static_cast<size_t>(n) > kMaxChildPath) {
            entry.path = dirPath;
            entry.name = name;
            entry.errorKind = QOXC_FILE_WALK_ERROR_TOO_LONG;
            entry.errorNumber = ENAMETOOLONG;
            report(walk, &entry);
            continue;
        }
        entry.path = child;
        entry.name = child + (static_cast<size_t>(n) - strlen(name));
        EntryInfo info;
        int reason = examine(child, &info);
        if (reason != 0) {
            entry.errorKind = QOXC_FILE_WALK_ERROR_STAT;
            entry.errorNumber = reason;
            report(walk, &entry);
            continue;
        }
        entry.kind = info.kind;
        entry.size = info.size;
        entry.modified = info.modified;
        int answer = walk->callback(&entry, walk->user);
        if (answer == QOXC_FILE_WALK_STOP) {
            walk->stopped = true;
            break;
        }
        if (answer != QOXC_FILE_WALK_CONTINUE || info.kind != QOXC_FILE_KIND_DIRECTORY || depth + 1 >= walk->limit)
            continue;
        errno = 0;
        QoxCFileDir *sub = QoxCFile_dirOpen(child);
        if (sub == nullptr) {
            entry.errorKind = QOXC_FILE_WALK_ERROR_OPEN_DIR;
            entry.errorNumber = errno != 0 ? errno : EACCES;
            report(walk, &entry);
            continue;
        }
        walkLevel(walk, child, sub, depth + 1);
        (void)QoxCFile_dirClose(sub);
    }
}

}  // namespace

extern "C" QoxCStatus QoxCFile_removeTree(const char *path)
{
    QOXC_CHECK_ARG(path != NULL);
    /* The obvious ways to name "everything" are refused, also when spelt
     * with trailing separators or a last "." or ".." ("./", "//", "sub/..",
     * "/."), which name the root, the current folder or some parent. */
    size_t length = QoxCFile_strippedLength(path);
    QOXC_CHECK_ARG(!namesEverything(path, length));
    bool removed;
    if (path[length] == '\0') {
        removed = removeTreeAt(path, 0);
    } else {
        /* Without its trailing separators, so that a link given as the start
         * is removed as a link instead of being followed ("link/" is its target). */
        char *start = static_cast<char *>(QoxCMem_alloc(length + 1));
        if (start == nullptr)
            return QOXC_STATUS_NO_MEMORY;
        memcpy(start, path, length);
        start[length] = '\0';
        removed = removeTreeAt(start, 0);
        QoxCMem_free(start);
    }
    if (removed)
        return QOXC_STATUS_OK;
    return QOXC_FILE_FAILED;
}

extern "C" QoxCStatus QoxCFile_walk(const char *path, int maxDepth, QoxCFileWalkFn callback, void *user)
{
    QOXC_CHECK_ARG(path != NULL && callback != NULL);
    size_t length = strlen(path);
    if (length < 1 || length > 259 || QoxCFile_isNotDirectory(path) || QoxCFile_exists(path) != QOXC_STATUS_OK)
        return QOXC_STATUS_NOT_FOUND;
    QoxCFileDir *dir = QoxCFile_dirOpen(path);
    if (dir == nullptr)
        return QOXC_STATUS_CANNOT_OPEN;
    Walk walk = {callback, user, maxDepth >= 1 && maxDepth <= kMaxDepth ? maxDepth : kMaxDepth, false};
    walkLevel(&walk, path, dir, 0);
    (void)QoxCFile_dirClose(dir);
    return QOXC_STATUS_OK;
}

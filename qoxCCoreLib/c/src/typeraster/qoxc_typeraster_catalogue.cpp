/* qoxc_typeraster_catalogue.cpp - scanning font folders and choosing an
 * installed font by family, weight and italic.
 *
 * Sections: names and paths, the catalogue record, scanning a folder, the
 * system folders, lookup.
 */
#include "typeraster/qoxc_typeraster_catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file/qoxc_file.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

/* ---- Names and paths ------------------------------------------------------------ */

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareNoCase(const char *a, const char *b, size_t n = SIZE_MAX)
{
    for (size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        if (x == '\0')
            return 0;
    }
    return 0;
}

bool endsWithNoCase(const char *name, const char *suffix)
{
    size_t n = std::strlen(name), s = std::strlen(suffix);
    return n > s && compareNoCase(name + n - s, suffix) == 0;
}

// The file name without folder and extension, as a slice of the path.
const char *baseName(const char *path, size_t *out_len)
{
    // A file name's stem begins after the last '/' or '\\', and both separators are accepted on
    // every platform, so "fonts\\Lumen.ttf" and "fonts/Lumen.ttf" give the same slice.
    const char *start = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            start = p + 1;
    // The dot is searched only from the stem's start, so a dot in a folder name is never taken:
    // "dir.v2/Lumen" has no extension and gives length 5, while ".qoxf" gives an empty stem.
    const char *dot = std::strrchr(start, '.');
    *out_len = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    return start;
}

// "a/Lumen-Bold.ttf" and "b/lumen-bold.QOXF" match: both stems have length 10 and compare equal
// without case. Folders are ignored, so a TrueType file and an atlas pair across folders and
// across scans.
bool sameBaseName(const char *a, const char *b)
{
    size_t la, lb;
    const char *ba = baseName(a, &la), *bb = baseName(b, &lb);
    return la == lb && compareNoCase(ba, bb, la) == 0;
}

char *joinPath(const char *folder, const char *name)
{
    size_t n = std::strlen(folder);
    // A folder already ending in a separator gets none added, so "C:\\Fonts\\" and "a.ttf" join
    // without a doubled one; listFonts treats a null result as out of memory.
    bool has_sep = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
#ifdef _WIN32
    const char *sep = has_sep ? "" : "\\";
#else
    const char *sep = has_sep ? "" : "/";
#endif
    return QoxCString_formatAlloc("%s%s%s", folder, sep, name);
}

// Grows an array of items to hold one more; false when out of memory.
template <typename T>
bool reserveOne(T **items, uint32_t count, uint32_t *capacity)
{
    // Capacities run 0, 8, 16, 32 and so on. The test refuses any doubling whose byte size would
    // pass UINT32_MAX; on any failure the old array and capacity are left as they were.
    if (count < *capacity)
        return true;
    if (*capacity > UINT32_MAX / 2 / sizeof(T))
        return false;
    uint32_t cap = *capacity ? *capacity * 2 : 8;
    void *grown = QoxCMem_realloc(*items, size_t{cap} * sizeof(T));
    if (!grown)
        return false;
    *items = static_cast<T *>(grown);
    *capacity = cap;
    return true;
}

} // namespace

/* ---- The catalogue record --------------------------------------------------------- */

struct QoxCTypeRasterFontCatalogue {
    // addTrueType keeps this order by inserting each new entry in place, so readers may rely on it
    // between scans.
    QoxCTypeRasterFontEntry *entries; /* sorted by family, italic, weight */
    uint32_t count;                   /* entries held */
    uint32_t capacity;                /* entries the array can hold */
    char **atlases;                   /* ".qoxf" paths seen, in scan order */
    uint32_t atlas_count;             /* paths held */
    uint32_t atlas_capacity;          /* paths the array can hold */
    // Also counts files that could not be read for any reason other than memory.
    uint32_t skipped;                 /* TrueType files that were not ours or unreadable */
};

QoxCTypeRasterFontCatalogue *QoxCTypeRasterFontCatalogue_new(void)
{
    // Zeroed memory is already a valid empty catalogue: all counts are zero and both arrays are
    // null.
    return static_cast<QoxCTypeRasterFontCatalogue *>(QoxCMem_calloc(1, sizeof(QoxCTypeRasterFontCatalogue)));
}

void QoxCTypeRasterFontCatalogue_free(QoxCTypeRasterFontCatalogue **catalogue)
{
    if (!catalogue || !*catalogue)
        return;
    QoxCTypeRasterFontCatalogue *c = *catalogue;
    // Each entry owns its own copies of both paths, separate from the strings in atlases, so each
    // is freed exactly once.
    for (uint32_t i = 0; i < c->count; ++i) {
        QoxCMem_free(c->entries[i].ttf_path);
        QoxCMem_free(c->entries[i].qoxf_path);
    }
    for (uint32_t i = 0; i < c->atlas_count; ++i)
        QoxCMem_free(c->atlases[i]);
    QoxCMem_free(c->entries);
    QoxCMem_free(c->atlases);
    QoxCMem_free(c);
    *catalogue = nullptr;
}

uint32_t QoxCTypeRasterFontCatalogue_count(const QoxCTypeRasterFontCatalogue *catalogue)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, 0);
    return catalogue->count;
}

const QoxCTypeRasterFontEntry *QoxCTypeRasterFontCatalogue_entry(const QoxCTypeRasterFontCatalogue *catalogue,
                                                                 uint32_t index)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, nullptr);
    // The pointer points into the entries array, which a later scan may move through realloc or
    // shift by insertion, so it is valid only until the next scan or free.
    return index < catalogue->count ? &catalogue->entries[index] : nullptr;
}

uint32_t QoxCTypeRasterFontCatalogue_atlasCount(const QoxCTypeRasterFontCatalogue *catalogue)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, 0);
    return catalogue->atlas_count;
}

const char *QoxCTypeRasterFontCatalogue_atlasPath(const QoxCTypeRasterFontCatalogue *catalogue, uint32_t index)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, nullptr);
    return index < catalogue->atlas_count ? catalogue->atlases[index] : nullptr;
}

uint32_t QoxCTypeRasterFontCatalogue_skippedCount(const QoxCTypeRasterFontCatalogue *catalogue)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, 0);
    return catalogue->skipped;
}

/* ---- Scanning a folder ------------------------------------------------------------ */

namespace {

// The atlas is listed first and then given to every entry with the same stem that has none yet, so
// an entry keeps the first atlas seen. If a copy fails partway, the atlas stays listed and the
// earlier entries keep theirs.
QoxCStatus addAtlas(QoxCTypeRasterFontCatalogue *c, const char *path)
{
    if (!reserveOne(&c->atlases, c->atlas_count, &c->atlas_capacity))
        return QOXC_STATUS_NO_MEMORY;
    char *copy = QoxCMem_strdup(path);
    if (!copy)
        return QOXC_STATUS_NO_MEMORY;
    c->atlases[c->atlas_count++] = copy;
    for (uint32_t i = 0; i < c->count; ++i) {
        QoxCTypeRasterFontEntry &e = c->entries[i];
        if (!e.qoxf_path && sameBaseName(e.ttf_path, path)) {
            e.qoxf_path = QoxCMem_strdup(path);
            if (!e.qoxf_path)
                return QOXC_STATUS_NO_MEMORY;
        }
    }
    return QOXC_STATUS_OK;
}

// Orders by family without case, then upright (0) before italic, then lighter first: (Lumen,
// upright, 700) comes before (Lumen, italic, 400).
bool entryBefore(const QoxCTypeRasterTrueTypeInfo &a, const QoxCTypeRasterTrueTypeInfo &b)
{
    int f = compareNoCase(a.family, b.family);
    if (f != 0)
        return f < 0;
    if (a.italic != b.italic)
        return a.italic < b.italic;
    return a.weight < b.weight;
}

QoxCStatus addTrueType(QoxCTypeRasterFontCatalogue *c, const char *path)
{
    char *data = nullptr;
    size_t size = 0;
    // Only running out of memory stops the scan; an unreadable file, like one readInfo rejects,
    // just adds to skipped.
    QoxCStatus st = QoxCFile_readAll(path, &data, &size);
    if (st == QOXC_STATUS_NO_MEMORY)
        return st;
    QoxCTypeRasterTrueTypeInfo info;
    bool ours = st == QOXC_STATUS_OK &&
                QoxCTypeRasterTrueType_readInfo(reinterpret_cast<const uint8_t *>(data), size, &info) == QOXC_STATUS_OK;
    QoxCMem_free(data);
    if (!ours) {
        ++c->skipped;
        return QOXC_STATUS_OK;
    }
    // The first file scanned for a family, italic and weight wins. Later duplicates are neither
    // entered nor counted as skipped.
    for (uint32_t i = 0; i < c->count; ++i) {
        const QoxCTypeRasterTrueTypeInfo &e = c->entries[i].info;
        if (compareNoCase(e.family, info.family) == 0 && e.italic == info.italic && e.weight == info.weight)
            return QOXC_STATUS_OK; // the same face again, from another file
    }
    QoxCTypeRasterFontEntry entry = {info, QoxCMem_strdup(path), nullptr};
    bool ok = entry.ttf_path != nullptr;
    // Pairs with an atlas listed earlier; addAtlas covers atlases that come later.
    for (uint32_t i = 0; ok && !entry.qoxf_path && i < c->atlas_count; ++i)
        if (sameBaseName(path, c->atlases[i]))
            ok = (entry.qoxf_path = QoxCMem_strdup(c->atlases[i])) != nullptr;
    // Room is reserved only after both copies exist, so a failure frees them and leaves the
    // catalogue exactly as it was.
    if (!ok || !reserveOne(&c->entries, c->count, &c->capacity)) {
        QoxCMem_free(entry.ttf_path);
        QoxCMem_free(entry.qoxf_path);
        return QOXC_STATUS_NO_MEMORY;
    }
    uint32_t at = c->count;
    // Walks back from the end past entries that sort after the new one. With upright weights 400
    // and 700 held, a new upright 500 stops at at = 1. Equal keys cannot occur after the duplicate
    // check.
    while (at > 0 && entryBefore(info, c->entries[at - 1].info))
        --at;
    // The ranges overlap, hence memmove; reserveOne has made room for count + 1 entries.
    std::memmove(&c->entries[at + 1], &c->entries[at], (c->count - at) * sizeof(QoxCTypeRasterFontEntry));
    c->entries[at] = entry;
    ++c->count;
    return QOXC_STATUS_OK;
}

// The folder's ".ttf" and ".qoxf" regular files, full paths sorted by name
// without case; the caller frees each and the array.
QoxCStatus listFonts(const char *folder, char ***out_paths, uint32_t *out_count)
{
    *out_paths = nullptr;
    *out_count = 0;
    // errno is cleared so a failed open that sets no errno is read as its own allocation failing.
    // EINVAL maps to an invalid argument, and any other errno to not found.
    errno = 0;
    QoxCFileDir *dir = QoxCFile_dirOpen(folder);
    if (!dir) // no reason given: its own allocation failed
        return errno == 0 || errno == ENOMEM ? QOXC_STATUS_NO_MEMORY
               : errno == EINVAL             ? QOXC_STATUS_INVALID_ARGUMENT
                                             : QOXC_STATUS_NOT_FOUND;
    char **paths = nullptr;
    uint32_t count = 0, capacity = 0;
    QoxCStatus st = QOXC_STATUS_OK;
    while (const char *name = QoxCFile_dirNext(dir)) {
        if (!endsWithNoCase(name, ".ttf") && !endsWithNoCase(name, ".qoxf"))
            continue;
        char *path = joinPath(folder, name);
        // Reserving before the regular-file test keeps the error path simple; a path skipped below
        // is freed at once.
        if (!path || !reserveOne(&paths, count, &capacity)) {
            QoxCMem_free(path);
            st = QOXC_STATUS_NO_MEMORY;
            break;
        }
        // Only regular files are read whole: a device or a pipe under a
        // font's name would never end, or block the scan for good.
        if (!QoxCFile_isRegular(path)) { // a folder, a device or pipe, or something gone
            QoxCMem_free(path);
            continue;
        }
        paths[count++] = path;
    }
    QoxCFile_dirClose(dir);
    if (st != QOXC_STATUS_OK) {
        for (uint32_t i = 0; i < count; ++i)
            QoxCMem_free(paths[i]);
        QoxCMem_free(paths);
        return st;
    }
    // All paths share the folder, so comparing whole paths orders the names.
    std::sort(paths, paths + count, [](const char *a, const char *b) { return compareNoCase(a, b) < 0; });
    *out_paths = paths;
    *out_count = count;
    return QOXC_STATUS_OK;
}

} // namespace

QoxCStatus QoxCTypeRasterFontCatalogue_scanFolder(QoxCTypeRasterFontCatalogue *catalogue, const char *path)
{
    // An empty path is refused rather than listed as the current folder.
    QOXC_CHECK_ARG(catalogue != NULL);
    QOXC_CHECK_ARG(path != NULL);
    QOXC_CHECK_ARG(path[0] != '\0');
    char **paths = nullptr;
    uint32_t count = 0;
    // When listing fails, count is 0, so the loop does nothing and the listing's status is
    // returned.
    QoxCStatus st = listFonts(path, &paths, &count);
    // After a failure the remaining paths are only freed, and files added before it stay in the
    // catalogue. Sorting puts "a.qoxf" before "a.ttf" because 'q' < 't', so within one folder an
    // atlas is usually listed before its TrueType file and addTrueType finds it.
    for (uint32_t i = 0; i < count; ++i) {
        if (st == QOXC_STATUS_OK)
            st = endsWithNoCase(paths[i], ".qoxf") ? addAtlas(catalogue, paths[i]) : addTrueType(catalogue, paths[i]);
        QoxCMem_free(paths[i]);
    }
    QoxCMem_free(paths);
    return st;
}

/* ---- The system folders ------------------------------------------------------------ */

QoxCStatus QoxCTypeRasterFontCatalogue_scanSystem(QoxCTypeRasterFontCatalogue *catalogue, uint32_t *out_count)
{
    QOXC_CHECK_ARG(catalogue != NULL);
    if (out_count)
        *out_count = 0;
    // Each folder: the environment variable it lives under (null: a fixed
    // path) and the format placing it.
    const struct {
        const char *variable;
        const char *format;
    } folders[] = {
#ifdef _WIN32
        {"WINDIR", "%s\\Fonts"},
        {"LOCALAPPDATA", "%s\\Microsoft\\Windows\\Fonts"},
#else
        {nullptr, "/usr/local/share/fonts"},
        {"HOME", "%s/.local/share/fonts"},
#endif
    };
    uint32_t scanned = 0;
    for (const auto &f : folders) {
        // A fixed path uses "" as its base so it passes the skip test below; an unset or empty
        // variable skips its folder.
        const char *base = f.variable ? std::getenv(f.variable) : "";
        if (!base || (f.variable && !*base))
            continue;
        char folder[1024];
        // A fixed path goes through "%s" so that any '%' in it is never read as a conversion.
        int n = f.variable ? QoxCString_format(folder, sizeof folder, f.format, base)
                           : QoxCString_format(folder, sizeof folder, "%s", f.format);
        // Formatting that fails or would be cut short skips the folder instead of scanning a
        // truncated path.
        if (n < 0 || static_cast<size_t>(n) >= sizeof folder)
            continue; // a path that long cannot be a font folder we could open
        QoxCStatus st = QoxCTypeRasterFontCatalogue_scanFolder(catalogue, folder);
        // Only a missing folder is passed over. Any other failure ends the call: folders scanned
        // before it stay in the catalogue, and *out_count holds how many finished.
        if (st == QOXC_STATUS_NOT_FOUND)
            continue;
        if (st != QOXC_STATUS_OK)
            return st;
        ++scanned;
        if (out_count)
            *out_count = scanned;
    }
    return QOXC_STATUS_OK;
}

/* ---- Lookup ---------------------------------------------------------------------- */

const QoxCTypeRasterFontEntry *QoxCTypeRasterFontCatalogue_find(const QoxCTypeRasterFontCatalogue *catalogue,
                                                                const char *family, uint16_t weight, int italic)
{
    QOXC_CHECK_ARG_RET(catalogue != NULL, nullptr);
    QOXC_CHECK_ARG_RET(family != NULL, nullptr);
    const QoxCTypeRasterFontEntry *best = nullptr;
    // The lowest score wins, and a strict < keeps the earlier entry in catalogue order on a tie. A
    // family with no entries leaves best null.
    long best_score = 0;
    const long W = weight;
    for (uint32_t i = 0; i < catalogue->count; ++i) {
        const QoxCTypeRasterFontEntry &e = catalogue->entries[i];
        if (compareNoCase(e.info.family, family) != 0)
            continue;
        const long E = e.info.weight;
        long score;
        // Past an exact match (10000), the preferred direction costs 10000 + d and the other 11000
        // + d. For W = 400, a 500 scores 10100, a 300 scores 11100 and a 600 scores 12200. For W =
        // 300, a 200 scores 10100 and a 400 scores 11100. For W = 600, a 700 scores 10100 and a
        // 500 scores 11100.
        if (E == W)
            score = 10000;
        else if (E > W)
            score = E - W + (W >= 400 && W <= 500 ? (E <= 500 ? 10000 : 12000) : W < 400 ? 11000 : 10000);
        else
            score = W - E + 11000 - (W < 400 ? 1000 : 0);
        // A matching italic flag takes 10000 off. For weights 100 to 900 its worst score is 2800,
        // so a match always beats any mismatch, which scores at least 10000.
        if ((e.info.italic != 0) == (italic != 0))
            score -= 10000;
        if (!best || score < best_score) {
            best = &e;
            best_score = score;
        }
    }
    return best;
}

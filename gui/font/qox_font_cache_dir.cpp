/* qox_font_cache_dir.cpp - the process-wide glyph cache folder.
 *
 * Generated fonts keep their rendered glyphs in files under this folder so
 * that a second start need not render them again. The program's own folder
 * sits under the user's cache root: LOCALAPPDATA on Windows, the XDG cache
 * folder elsewhere.
 */
#include "gui/font/qox_font.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace {

/* The path, a separator that may be appended, and the terminator. */
char g_cache_dir[QOX_FONT_CACHE_DIR_MAX + 2] = "";

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

bool ends_in_separator(const char *path, size_t len)
{
    return len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\');
}

/* The user's cache root without a trailing separator problem: "" if unknown. */
bool cache_root(char *out, size_t capacity)
{
#ifdef _WIN32
    const char *root = std::getenv("LOCALAPPDATA");
    const char *suffix = "";
#else
    const char *root = std::getenv("XDG_CACHE_HOME");
    const char *suffix = "";
    if (root == nullptr || root[0] == '\0') {
        root = std::getenv("HOME");
        suffix = "/.cache";
    }
#endif
    if (root == nullptr || root[0] == '\0') {
        return false;
    }
    const int n = std::snprintf(out, capacity, "%s%s", root, suffix);
    return n > 0 && static_cast<size_t>(n) < capacity;
}

bool make_dir(const char *path)
{
#ifdef _WIN32
    const int rc = _mkdir(path);
#else
    const int rc = mkdir(path, 0755);
#endif
    return rc == 0 || errno == EEXIST;
}

} // namespace

extern "C" void qox_font_set_cache_dir(const char *path)
{
    size_t len = path != nullptr ? std::strlen(path) : 0;
    if (len == 0 || len > QOX_FONT_CACHE_DIR_MAX) {
        g_cache_dir[0] = '\0';
        return;
    }
    std::memcpy(g_cache_dir, path, len);
    if (!ends_in_separator(path, len)) {
        g_cache_dir[len++] = '/';
    }
    g_cache_dir[len] = '\0';
}

extern "C" const char *qox_font_get_cache_dir(void)
{
    return g_cache_dir;
}

extern "C" bool qox_font_default_cache_dir(char *out, size_t capacity)
{
    if (out == nullptr || capacity == 0) {
        return false;
    }
    out[0] = '\0';
    char root[QOX_FONT_CACHE_DIR_MAX + 2];
    if (!cache_root(root, sizeof root)) {
        return false;
    }
    const size_t root_len = std::strlen(root);
    const char *sep = ends_in_separator(root, root_len) ? "" : (kSep == '/' ? "/" : "\\");
    const int n = kSep == '/' ? std::snprintf(out, capacity, "%s%sLumenwick/riVuvoDerezo/", root, sep)
                              : std::snprintf(out, capacity, "%s%sLumenwick\\riVuvoDerezo\\", root, sep);
    if (n <= 0 || static_cast<size_t>(n) >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

extern "C" bool qox_font_use_default_cache_dir(void)
{
    char dir[QOX_FONT_CACHE_DIR_MAX + 2];
    if (!qox_font_default_cache_dir(dir, sizeof dir)) {
        qox_font_set_cache_dir(nullptr);
        return false;
    }
    /* Make each level below the root: cut the path at every separator of the
     * two folder names we add (the root itself must already exist). */
    char root[QOX_FONT_CACHE_DIR_MAX + 2];
    const size_t root_len = cache_root(root, sizeof root) ? std::strlen(root) : 0;
#ifndef _WIN32
    make_dir(root); /* "$HOME/.cache" may not exist on a fresh account */
#endif
    const size_t len = std::strlen(dir);
    bool ok = true;
    for (size_t i = root_len + 1; i < len && ok; i++) {
        if (dir[i] == '/' || dir[i] == '\\') {
            dir[i] = '\0';
            ok = make_dir(dir);
            dir[i] = kSep;
        }
    }
    qox_font_set_cache_dir(ok ? dir : nullptr);
    return ok;
}

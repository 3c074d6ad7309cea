/* qoxc_file_internal.h - path pieces shared by the file module's sources.
 * Only the file module includes this.
 */
#ifndef QOXC_FILE_INTERNAL_H
#define QOXC_FILE_INTERNAL_H

#include <stddef.h>
#include <string.h>

/* '/' everywhere, and '\\' too on Windows. */
static inline bool QoxCFile_isSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

/* The length of path without its trailing separators; a lone root keeps
 * its one ("/" stays "/", "a//" becomes "a"). */
static inline size_t QoxCFile_strippedLength(const char *path)
{
    size_t n = strlen(path);
    while (n > 1 && QoxCFile_isSeparator(path[n - 1]))
        --n;
    return n;
}

#endif

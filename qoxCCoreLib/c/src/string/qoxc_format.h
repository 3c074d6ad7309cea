/* qoxc_format.h - the library's own printf-style formatter.
 *
 * Every formatted text of the system (messages, paths, numbers) goes through
 * here rather than the C library, so output is the same on every platform:
 * "inf"/"INF" and "nan"/"NAN" for non-finite numbers, "(null)" for a null
 * %s, and the usual conversions (d i u o x X c s p f F e E g G a A n %),
 * flags (- + space # 0), widths and precisions (also '*'), and the length
 * modifiers hh h l ll j z t L.
 *
 * Output longer than the caller's buffer is cut and always terminated (when
 * size > 0). The return value is the length the whole text would have had,
 * as with snprintf, or -1 for a malformed format.
 */
#ifndef QOXC_FORMAT_H
#define QOXC_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QOXC_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QOXC_PRINTF(fmt_index, first_arg)
#endif

int QoxCString_format(char *buf, size_t size, const char *format, ...) QOXC_PRINTF(3, 4);
int QoxCString_formatV(char *buf, size_t size, const char *format, va_list args);

/* A fresh heap text (free it with QoxCMem_free); null when out of memory or
 * the format is malformed. */
char *QoxCString_formatAlloc(const char *format, ...) QOXC_PRINTF(1, 2);
char *QoxCString_formatAllocV(const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif

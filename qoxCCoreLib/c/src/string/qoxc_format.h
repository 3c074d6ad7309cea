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
 * as with snprintf, or -1 for a malformed format (unknown conversion, format
 * ending in '%', positional "%1$d" arguments, a width or precision past
 * INT_MAX), for a text longer than INT_MAX, or when the digits of an extreme
 * long double find no memory. A buffer may be null when size is 0 (measuring).
 *
 * Floating-point digits are exact and rounded to nearest, ties to even, like
 * the GNU C library's. Where C leaves the text open we write what glibc
 * writes: %p is "0x" and lower-case hex, or "(nil)" for null; a null %s is
 * "(null)", or nothing when a precision below 6 is given; %a of a double
 * starts "0x1." ("0x0." below the normal range) and of an x87 long double
 * shows the top four bits first ("0x8p-3" for 1). %lc and %ls write UTF-8.
 * With '#', %g keeps its trailing zeros also when rounding carries into the
 * exponent form (glibc drops them there: "1.e+06" for 999999.5). Digit
 * grouping (') is accepted and ignored.
 */
#ifndef QOXC_FORMAT_H
#define QOXC_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Format checking by the compiler. On mingw plain "printf" would mean the
 * Microsoft runtime's dialect; ours is the GNU one everywhere. */
#if defined(__MINGW32__)
#define QOXC_PRINTF(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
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

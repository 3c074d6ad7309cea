/* qoxc_utf8.h - cutting UTF-8 text where a letter ends.
 *
 * Texts that are cut to fit a buffer (log lines, reports) must not end in
 * the first bytes of a letter: a terminal shows garbage and a conversion to
 * another encoding refuses the whole text.
 *
 *   size_t keep = QoxCString_utf8CutLength(text, size - 1);
 *   memcpy(out, text, keep);
 *   out[keep] = '\0';
 */
#ifndef QOXC_UTF8_H
#define QOXC_UTF8_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The length of the first `length` bytes of text without a last letter whose
 * bytes did not all fit in them; only those bytes are read. Bytes that
 * start no letter (stray continuation bytes) count as letters of their own,
 * so only an unfinished sequence is left out. */
size_t QoxCString_utf8CutLength(const char *text, size_t length);

#ifdef __cplusplus
}
#endif

#endif

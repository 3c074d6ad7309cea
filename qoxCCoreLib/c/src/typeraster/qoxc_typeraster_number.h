/* qoxc_typeraster_number.h - number tokens shared by path and transform text
 * (module-internal).
 *
 * Separators (tab, line feed, carriage return, space, comma) are skipped
 * first. A number is an optional sign, digits, an optional "." with digits
 * and an optional exponent ("e"/"E", optional sign, at least one digit; an
 * "e" without a digit is left unread); it needs a digit before or after the
 * point. At most 63 characters of it are converted, as a float.
 */
#ifndef QOXC_TYPERASTER_NUMBER_H
#define QOXC_TYPERASTER_NUMBER_H

#include <stddef.h>

bool QoxCTypeRasterNumber_isSeparator(char c);
/* Skips separators from *pos; true when a character is left. */
bool QoxCTypeRasterNumber_skip(const char *text, size_t length, size_t *pos);
/* Reads one number after the separators; on success advances *pos past it.
 * On failure *pos is left at the first character that is not a separator. */
bool QoxCTypeRasterNumber_scan(const char *text, size_t length, size_t *pos, float *out_value);

/* Converts a whole, already validated number token the quick way when that
 * is exact: at most 15 (double) or 7 (float) significant digits below 2^53
 * (2^24) and a power of ten that is itself exact, so that one division or
 * multiplication rounds correctly, just as strtod/strtof would. False:
 * the token needs the full conversion (nothing is written). */
bool QoxCTypeRasterNumber_quickDouble(const char *token, size_t length, double *out_value);
bool QoxCTypeRasterNumber_quickFloat(const char *token, size_t length, float *out_value);

#endif

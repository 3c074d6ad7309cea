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

#endif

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
#include <stdint.h>

bool QoxCTypeRasterNumber_isSeparator(char c);
/* Skips separators from *pos; true when a character is left. */
bool QoxCTypeRasterNumber_skip(const char *text, size_t length, size_t *pos);
/* Reads one number after the separators; on success advances *pos past it.
 * On failure *pos is left at the first character that is not a separator. */
bool QoxCTypeRasterNumber_scan(const char *text, size_t length, size_t *pos, float *out_value);

/* A number token as read in one pass: sign, significant digits and the
 * power of ten to apply, when those are exact (at most 15 significant
 * digits, an exponent of at most 5 digits). */
struct QoxCTypeRasterDecimal {
    bool negative;   /* a leading "-" */
    bool quick;      /* digits and exp10 hold the whole value */
    uint64_t digits; /* the significant digits as an integer */
    int32_t exp10;   /* power of ten to apply */
};

/* Reads the number token at text[pos] (separators are not skipped): false
 * when there is none; else its end in *end and its parts in *d. */
bool QoxCTypeRasterNumber_token(const char *text, size_t length, size_t pos, size_t *end,
                                QoxCTypeRasterDecimal *d);

/* The quick conversions: exact when the digits stay below 2^53 (2^24) and
 * the power of ten is itself exact, so one division or multiplication
 * rounds correctly, just as strtod/strtof would. False: the token needs the
 * full conversion (nothing is written). */
bool QoxCTypeRasterNumber_decimalDouble(const QoxCTypeRasterDecimal *d, double *out_value);
bool QoxCTypeRasterNumber_decimalFloat(const QoxCTypeRasterDecimal *d, float *out_value);

/* A token read by QoxCTypeRasterNumber_token as a number: the quick way when
 * it is exact, else strtod/strtof of its first 63 characters. */
double QoxCTypeRasterNumber_convertDouble(const char *token, size_t length, const QoxCTypeRasterDecimal *d);
float QoxCTypeRasterNumber_convertFloat(const char *token, size_t length, const QoxCTypeRasterDecimal *d);

/* The quick conversions of a whole token text (false when the text is not
 * exactly one number token, or it needs the full conversion). */
bool QoxCTypeRasterNumber_quickDouble(const char *token, size_t length, double *out_value);
bool QoxCTypeRasterNumber_quickFloat(const char *token, size_t length, float *out_value);

#endif

/* qoxc_format_internal.h - pieces shared by the formatter's two files.
 *
 * qoxc_format.cpp parses the format and does integers, characters, texts and
 * pointers; qoxc_format_float.cpp does the floating-point conversions. Both
 * write through a Sink that counts every byte but stores only what fits.
 */
#ifndef QOXC_FORMAT_INTERNAL_H
#define QOXC_FORMAT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

namespace qoxc_format {

// Output position: stores up to size - 1 bytes, counts all of them.
struct Sink {
    char *buffer;  // caller's buffer (may be null when size is 0)
    size_t size;   // caller's buffer size, terminator included
    size_t length; // bytes the whole text has so far
};

// One parsed conversion: flags, width, precision, length modifier and letter.
struct Spec {
    bool left;      // '-' : pad on the right
    bool plus;      // '+' : always a sign
    bool space;     // ' ' : a space where a plus would go
    bool alt;       // '#' : alternate form
    bool zero;      // '0' : pad with zeros after the sign/prefix
    int width;      // minimum field width, 0 for none
    int precision;  // -1 when not given
    char conversion;
};

// A run of output: either text, or length copies of fill (when fill != 0).
struct Piece {
    const char *text; // bytes, unused when fill != 0
    size_t length;    // byte count
    char fill;        // repeated byte, or 0 for text
};

// A floating-point argument taken apart: |value| = mantissa * 2^(exponent - bits),
// mantissa with its top bit at bits - 1 (0 for zero), exponent as from frexp.
struct FloatValue {
    bool negative;     // sign bit, also for -0 and -nan
    bool infinite;     // +-inf
    bool not_a_number; // nan of any kind
    uint64_t mantissa; // normalised significand
    int exponent;      // frexp exponent
    int bits;          // significand width: 53 (double) or 64 (x87 long double)
    int min_exponent;  // smallest frexp exponent of a normal number
};

void putText(Sink &out, const char *text, size_t length);
void putRepeat(Sink &out, char byte, size_t count);

// Writes prefix and pieces padded to the field width: spaces before (or
// after, with '-'), or zeros between prefix and pieces when zero_pad.
void emitField(Sink &out, const Spec &spec, const char *prefix, size_t prefix_length,
               const Piece *pieces, int count, bool zero_pad);

FloatValue floatFromDouble(double value);
FloatValue floatFromLongDouble(long double value);

// %f %F %e %E %g %G %a %A. False only when memory for the digits of an
// extreme long double cannot be had.
bool formatFloat(Sink &out, const Spec &spec, const FloatValue &value);

} // namespace qoxc_format

#endif

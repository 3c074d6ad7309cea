/* qoxc_format_float.cpp - %f %e %g %a with exact decimal digits.
 *
 * Index
 *   1. Taking the argument apart (frexp: exact for double and x87 long double)
 *   2. Exact decimal digits: integer part by repeated division, fraction by
 *      repeated multiplication, both on a small big-integer of 32-bit words
 *   3. Rounding a digit string, ties to even (the default rounding mode)
 *   4. %f, %e and %g
 *   5. %a
 *   6. Dispatch, inf and nan
 *
 * A binary floating-point number has a finite decimal expansion, so the
 * digits here are exact and rounding is decided on the true value, as the C
 * library does. Digits are generated only as far as the precision needs
 * (plus a "something nonzero follows" flag), so the usual %g or %.2f costs a
 * few word operations. A double never needs more than 1400 digit bytes (on
 * the stack); only extreme long doubles take a heap buffer.
 */
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format_internal.h"

static_assert(LDBL_MANT_DIG == 53 || LDBL_MANT_DIG == 64, "long double layout not handled");

namespace qoxc_format {

// ---- 1. Taking the argument apart ------------------------------------------

FloatValue floatFromDouble(double value)
{
    FloatValue v = {};
    v.negative = signbit(value) != 0;
    v.infinite = isinf(value) != 0;
    v.not_a_number = isnan(value) != 0;
    v.bits = 53;
    v.min_exponent = DBL_MIN_EXP;
    if (!v.infinite && !v.not_a_number && value != 0) {
        double fraction = frexp(fabs(value), &v.exponent);
        v.mantissa = static_cast<uint64_t>(ldexp(fraction, 53));
    }
    return v;
}

FloatValue floatFromLongDouble(long double value)
{
    FloatValue v = {};
    v.negative = signbit(value) != 0;
    v.infinite = isinf(value) != 0;
    v.not_a_number = isnan(value) != 0;
    v.bits = LDBL_MANT_DIG;
    v.min_exponent = LDBL_MIN_EXP;
    if (!v.infinite && !v.not_a_number && value != 0) {
        long double fraction = frexpl(fabsl(value), &v.exponent);
        v.mantissa = static_cast<uint64_t>(ldexpl(fraction, LDBL_MANT_DIG));
    }
    return v;
}

} // namespace qoxc_format

using namespace qoxc_format;

namespace {

// ---- 2. Exact decimal digits -----------------------------------------------

// Enough 32-bit words for the largest long double's integer part (16384
// bits) and the longest fraction of a long double denormal (16445 + 64 bits).
enum { kBigWords = 540, kStackDigits = 1600, kBillion = 1000000000 };

// Exact digits of a value, most significant first. digits[0] is a spare slot
// for a carry out of rounding; the digits proper start at digits[1].
struct Digits {
    char *digits;        // spare slot, then count digits
    long long count;     // digits generated
    long long integers;  // how many of them form the integer part (no leading zeros)
    bool sticky;         // a nonzero digit follows the generated ones
    char local[kStackDigits];
    char *heap;          // set when local is too small
};

int bitLength(uint64_t value)
{
    int bits = 0;
    while (value) {
        bits++;
        value >>= 1;
    }
    return bits;
}

// Writes the nine decimal digits of chunk (with leading zeros).
void writeNine(char *at, uint32_t chunk)
{
    for (int i = 8; i >= 0; i--) {
        at[i] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
    }
}

long long writeU64(uint64_t value, char *at)
{
    char reversed[20];
    int count = 0;
    while (value) {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    for (int i = 0; i < count; i++)
        at[i] = reversed[count - 1 - i];
    return count;
}

// Decimal digits of the integer part of mantissa * 2^exponent.
long long writeIntegerPart(uint64_t mantissa, int exponent, char *at)
{
    if (exponent < 0)
        return writeU64(exponent <= -64 ? 0 : mantissa >> -exponent, at);
    if (bitLength(mantissa) + exponent <= 64)
        return writeU64(mantissa << exponent, at);

    uint32_t words[kBigWords];
    int word_shift = exponent / 32, bit_shift = exponent % 32;
    memset(words, 0, sizeof(uint32_t) * (word_shift + 3));
    uint64_t low = mantissa << bit_shift;
    uint64_t high = bit_shift ? mantissa >> (64 - bit_shift) : 0;
    words[word_shift] = static_cast<uint32_t>(low);
    words[word_shift + 1] = static_cast<uint32_t>(low >> 32);
    words[word_shift + 2] = static_cast<uint32_t>(high);
    int used = word_shift + 3;

    uint32_t chunks[kBigWords * 32 / 29 + 2]; // base 10^9, least significant first
    int chunk_count = 0;
    while (used > 0) {
        uint64_t remainder = 0;
        for (int i = used - 1; i >= 0; i--) {
            uint64_t current = (remainder << 32) | words[i];
            words[i] = static_cast<uint32_t>(current / kBillion);
            remainder = current % kBillion;
        }
        chunks[chunk_count++] = static_cast<uint32_t>(remainder);
        while (used > 0 && words[used - 1] == 0)
            used--;
    }
    long long count = writeU64(chunks[chunk_count - 1], at);
    for (int i = chunk_count - 2; i >= 0; i--, count += 9)
        writeNine(at + count, chunks[i]);
    return count;
}

// Fills d with the digits of mantissa * 2^exponent: every integer digit, then
// fraction digits until the fraction ends, fraction_limit fraction digits
// exist, or significant_limit significant digits exist (whichever is first).
bool generateDigits(Digits &d, uint64_t mantissa, int exponent, long long fraction_limit,
                    long long significant_limit)
{
    if (mantissa != 0) { // drop trailing zero bits: a shorter fraction to walk
        while ((mantissa & 1) == 0) {
            mantissa >>= 1;
            exponent++;
        }
    }
    int fraction_bits = exponent < 0 ? -exponent : 0;
    long long integer_bits = exponent >= 0 ? 64 + exponent : (64 + exponent > 0 ? 64 + exponent : 0);
    // Fraction digits: never more than the fraction's bits, nor (much) more
    // than the limits ask for; a value >= 2^-bits has at most
    // bits * log10(2) + 1 leading zeros.
    long long fraction_digits = 0;
    if (fraction_bits) {
        long long leading_zeros = fraction_bits * 30103LL / 100000 + 1;
        long long wanted = fraction_limit;
        if (significant_limit < wanted - leading_zeros) // written so that it cannot overflow
            wanted = leading_zeros + significant_limit;
        fraction_digits = (wanted < fraction_bits ? wanted : fraction_bits) + 9;
    }
    long long bound = 2 + integer_bits * 30103 / 100000 + 2 + fraction_digits;
    d.heap = nullptr;
    d.digits = d.local;
    if (bound > kStackDigits) {
        d.heap = static_cast<char *>(QoxCMem_alloc(static_cast<size_t>(bound)));
        if (!d.heap)
            return false;
        d.digits = d.heap;
    }
    d.digits[0] = '0';
    char *at = d.digits + 1;
    d.integers = mantissa ? writeIntegerPart(mantissa, exponent, at) : 0;
    d.count = d.integers;
    d.sticky = false;
    if (fraction_bits == 0)
        return true;

    long long significant = d.integers;
    long long fractions = 0;
    uint64_t fraction = fraction_bits >= 64 ? mantissa : mantissa & ((uint64_t{1} << fraction_bits) - 1);
    auto take = [&](uint32_t chunk) {
        char *nine = at + d.count;
        writeNine(nine, chunk);
        d.count += 9;
        fractions += 9;
        if (significant > 0) {
            significant += 9;
        } else {
            for (int i = 0; i < 9; i++)
                if (nine[i] != '0') {
                    significant = 9 - i;
                    break;
                }
        }
    };
    auto enough = [&] { return fractions >= fraction_limit || significant >= significant_limit; };

    if (fraction_bits <= 34) { // fraction * 10^9 fits in 64 bits
        uint64_t mask = (uint64_t{1} << fraction_bits) - 1;
        while (fraction != 0 && !enough()) {
            fraction *= kBillion;
            take(static_cast<uint32_t>(fraction >> fraction_bits));
            fraction &= mask;
        }
        d.sticky = fraction != 0;
    } else {
        uint32_t words[kBigWords];
        int top = fraction_bits / 32, shift = fraction_bits % 32;
        memset(words, 0, sizeof(uint32_t) * (top + 2)); // only the words in use
        words[0] = static_cast<uint32_t>(fraction);
        words[1] = static_cast<uint32_t>(fraction >> 32);
        int low = 0; // words below it are zero
        while (low <= top && !enough()) {
            uint64_t carry = 0;
            for (int i = low; i <= top + 1; i++) {
                uint64_t current = static_cast<uint64_t>(words[i]) * kBillion + carry;
                words[i] = static_cast<uint32_t>(current);
                carry = current >> 32;
            }
            uint64_t pair = (static_cast<uint64_t>(words[top + 1]) << 32) | words[top];
            take(static_cast<uint32_t>(pair >> shift));
            words[top] &= shift ? (uint32_t{1} << shift) - 1 : 0;
            words[top + 1] = 0;
            while (low <= top && words[low] == 0)
                low++;
        }
        d.sticky = low <= top;
    }
    if (!d.sticky)
        while (d.count > d.integers && at[d.count - 1] == '0')
            d.count--;
    return true;
}

// ---- 3. Rounding -----------------------------------------------------------

// Rounds d to its first keep digits, ties to even. Answers true when the
// carry ran out of the top: then digits[0] is '1' and the kept digits start
// there (all following ones are '0').
bool roundDigits(Digits &d, long long keep)
{
    if (keep >= d.count)
        return false;
    char *at = d.digits + 1;
    char next = at[keep];
    bool more = d.sticky;
    for (long long i = keep + 1; i < d.count && !more; i++)
        more = at[i] != '0';
    bool odd = keep > 0 && ((at[keep - 1] - '0') & 1);
    if (!(next > '5' || (next == '5' && (more || odd))))
        return false;
    for (long long i = keep - 1; i >= 0; i--) {
        if (at[i] != '9') {
            at[i]++;
            return false;
        }
        at[i] = '0';
    }
    d.digits[0] = '1';
    return true;
}

// The digits that survive rounding: text[0..available), zeros after that.
struct Kept {
    const char *text;
    long long available;
    long long integers; // integer digits among them
};

Kept keepDigits(Digits &d, long long keep)
{
    bool carry = roundDigits(d, keep);
    if (carry)
        return {d.digits, keep + 1, d.integers + 1};
    return {d.digits + 1, keep < d.count ? keep : d.count, d.integers};
}

// ---- 4. %f, %e and %g --------------------------------------------------------

// An output under construction: prefix (sign) and up to eight pieces.
struct Layout {
    char prefix[4];
    size_t prefix_length;
    Piece pieces[8];
    int count;
    char exponent[16]; // "e+05" and the like
};

void add(Layout &layout, const char *text, long long length)
{
    if (length > 0)
        layout.pieces[layout.count++] = {text, static_cast<size_t>(length), 0};
}

void addZeros(Layout &layout, long long count)
{
    if (count > 0)
        layout.pieces[layout.count++] = {nullptr, static_cast<size_t>(count), '0'};
}

void addExponent(Layout &layout, char letter, long long exponent, int min_digits)
{
    char *at = layout.exponent;
    *at++ = letter;
    *at++ = exponent < 0 ? '-' : '+';
    unsigned long long magnitude = exponent < 0 ? -exponent : exponent;
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count < min_digits)
        reversed[count++] = '0';
    while (count)
        *at++ = reversed[--count];
    add(layout, layout.exponent, at - layout.exponent);
}

// Fraction digits text[0..n) followed by zeros up to total, as pieces.
void addFraction(Layout &layout, const char *text, long long n, long long total)
{
    if (n > total)
        n = total;
    add(layout, text, n);
    addZeros(layout, total - (n > 0 ? n : 0));
}

void layoutFixed(Layout &layout, const Spec &spec, Digits &d, long long precision)
{
    Kept kept = keepDigits(d, d.integers + precision);
    if (kept.integers > 0)
        add(layout, kept.text, kept.integers);
    else
        add(layout, "0", 1);
    if (precision > 0 || spec.alt)
        add(layout, ".", 1);
    addFraction(layout, kept.text + kept.integers, kept.available - kept.integers, precision);
}

// Significant digits after rounding to `digits` of them, and the decimal exponent.
struct Scientific {
    const char *text;   // first significant digit
    long long available;
    long long exponent; // value = 0.text... * 10^(exponent + 1)
};

Scientific roundScientific(Digits &d, long long digits)
{
    long long first = 0;
    const char *at = d.digits + 1;
    while (first < d.count && at[first] == '0')
        first++;
    if (first == d.count) // zero
        return {"0", 1, 0};
    Kept kept = keepDigits(d, first + digits);
    long long lead = 0;
    while (lead < kept.available && kept.text[lead] == '0')
        lead++;
    return {kept.text + lead, kept.available - lead, kept.integers - 1 - lead};
}

void layoutExponential(Layout &layout, const Spec &spec, const Scientific &s, long long precision,
                       bool upper)
{
    add(layout, s.text, 1);
    if (precision > 0 || spec.alt)
        add(layout, ".", 1);
    addFraction(layout, s.text + 1, s.available - 1, precision);
    addExponent(layout, upper ? 'E' : 'e', s.exponent, 2);
}

// Digits [from, to) of text[0..available) and its zero fill.
void addSpan(Layout &layout, const char *text, long long available, long long from, long long to)
{
    if (to <= from)
        return;
    long long real_end = to < available ? to : available;
    if (real_end > from)
        add(layout, text + from, real_end - from);
    addZeros(layout, to - (real_end > from ? real_end : from));
}

// %g: `significant` digits; the %f form when the exponent x satisfies
// significant > x >= -4, else the %e form; without '#' trailing zeros (and a
// bare point) go.
void layoutGeneral(Layout &layout, const Spec &spec, Digits &d, long long significant, bool upper)
{
    Scientific s = roundScientific(d, significant);
    long long length = significant;
    if (!spec.alt) {
        length = s.available < significant ? s.available : significant;
        while (length > 1 && s.text[length - 1] == '0')
            length--;
    }
    long long x = s.exponent;
    if (significant > x && x >= -4) {
        if (x >= 0) {
            addSpan(layout, s.text, s.available, 0, x + 1);
            if (length > x + 1 || spec.alt)
                add(layout, ".", 1);
            addSpan(layout, s.text, s.available, x + 1, length);
        } else {
            add(layout, "0.", 2);
            addZeros(layout, -x - 1);
            addSpan(layout, s.text, s.available, 0, length);
        }
    } else {
        addSpan(layout, s.text, s.available, 0, 1);
        if (length > 1 || spec.alt)
            add(layout, ".", 1);
        addSpan(layout, s.text, s.available, 1, length);
        addExponent(layout, upper ? 'E' : 'e', x, 2);
    }
}

// ---- 5. %a -----------------------------------------------------------------

void layoutHex(Layout &layout, const Spec &spec, const FloatValue &v, char *digits)
{
    bool upper = spec.conversion == 'A';
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A double shows one leading bit (1 for normal numbers); an x87 long
    // double shows its top four bits, as the C library on Linux does.
    int fraction_bits = v.bits == 53 ? 52 : 60;
    int nibbles = fraction_bits / 4;
    uint64_t mantissa = v.mantissa;
    int exponent = v.exponent;
    if (mantissa != 0 && exponent < v.min_exponent) { // denormal: 0x0.xxx at the least exponent
        mantissa >>= v.min_exponent - exponent;
        exponent = v.min_exponent;
    }
    long long shown_exponent = mantissa ? exponent - (v.bits - fraction_bits) : 0;
    uint64_t lead = mantissa >> fraction_bits;
    uint64_t fraction = mantissa & ((uint64_t{1} << fraction_bits) - 1);

    int shown = nibbles;
    if (spec.precision < 0) {
        while (shown > 0 && ((fraction >> (4 * (nibbles - shown))) & 15) == 0)
            shown--;
    } else if (spec.precision < nibbles) {
        shown = spec.precision;
        int cut = 4 * (nibbles - shown);
        uint64_t whole = mantissa >> cut;
        uint64_t rest = mantissa & ((uint64_t{1} << cut) - 1);
        uint64_t half = uint64_t{1} << (cut - 1);
        if (rest > half || (rest == half && (whole & 1)))
            whole++;
        lead = whole >> (4 * shown);
        fraction = (whole & ((uint64_t{1} << (4 * shown)) - 1)) << cut;
        if (lead >= 16) { // carried out of the top digit: renormalise
            lead = 1;
            shown_exponent += 4;
        }
    }
    for (int i = 0; i < shown; i++)
        digits[i] = set[(fraction >> (fraction_bits - 4 * (i + 1))) & 15];
    layout.prefix[layout.prefix_length++] = '0';
    layout.prefix[layout.prefix_length++] = upper ? 'X' : 'x';
    digits[shown] = set[lead];
    add(layout, digits + shown, 1);
    long long precision = spec.precision < 0 ? shown : spec.precision;
    if (precision > 0 || spec.alt)
        add(layout, ".", 1);
    addFraction(layout, digits, shown, precision);
    addExponent(layout, upper ? 'P' : 'p', shown_exponent, 1);
}

} // namespace

// ---- 6. Dispatch, inf and nan ----------------------------------------------

bool qoxc_format::formatFloat(Sink &out, const Spec &spec, const FloatValue &v)
{
    Layout layout = {};
    char conversion = spec.conversion;
    bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G' || conversion == 'A';
    char sign = v.negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    if (sign)
        layout.prefix[layout.prefix_length++] = sign;

    if (v.infinite || v.not_a_number) {
        const char *word = v.infinite ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        add(layout, word, 3);
        emitField(out, spec, layout.prefix, layout.prefix_length, layout.pieces, layout.count, false);
        return true;
    }

    char hex_digits[20];
    Digits d;
    d.heap = nullptr;
    long long precision = spec.precision < 0 ? 6 : spec.precision;
    int exponent = v.exponent - v.bits;
    bool ok = true;
    switch (conversion) {
    case 'f':
    case 'F':
        ok = generateDigits(d, v.mantissa, exponent, precision + 1, LLONG_MAX);
        if (ok)
            layoutFixed(layout, spec, d, precision);
        break;
    case 'e':
    case 'E':
        ok = generateDigits(d, v.mantissa, exponent, LLONG_MAX, precision + 2);
        if (ok) {
            Scientific s = roundScientific(d, precision + 1);
            layoutExponential(layout, spec, s, precision, upper);
        }
        break;
    case 'g':
    case 'G': {
        long long significant = precision == 0 ? 1 : precision;
        ok = generateDigits(d, v.mantissa, exponent, LLONG_MAX, significant + 1);
        if (ok)
            layoutGeneral(layout, spec, d, significant, upper);
        break;
    }
    default:
        layoutHex(layout, spec, v, hex_digits);
        break;
    }
    if (ok)
        emitField(out, spec, layout.prefix, layout.prefix_length, layout.pieces, layout.count, spec.zero);
    QoxCMem_free(d.heap);
    return ok;
}

/* qoxc_format.cpp - format parsing, integers, characters, texts, pointers.
 *
 * Index
 *   1. Sink and field padding
 *   2. Integers and pointers
 *   3. Characters and texts (wide ones are written as UTF-8)
 *   4. The conversion loop
 *   5. Public entry points
 *
 * What is written where C leaves the text open (%p, a null %s, wide
 * characters) is described in the header.
 */
#include "string/qoxc_format.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <type_traits>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format_internal.h"

namespace qoxc_format {

// ---- 1. Sink and field padding ---------------------------------------------

void putText(Sink &out, const char *text, size_t length)
{
    // As with snprintf, only what fits is written, with one byte always kept for the terminator,
    // but the full length is added to out.length so the caller learns the size needed.
    if (length == 0)
        return;
    // With size 0 (measuring only) or a full buffer nothing is copied; room never includes the
    // terminator's byte.
    if (out.length + 1 < out.size) {
        size_t room = out.size - 1 - out.length;
        memcpy(out.buffer + out.length, text, length < room ? length : room);
    }
    out.length += length;
}

void putRepeat(Sink &out, char byte, size_t count)
{
    // Same truncation rule as putText, for a run of one repeated byte.
    if (out.length + 1 < out.size) {
        size_t room = out.size - 1 - out.length;
        memset(out.buffer + out.length, byte, count < room ? count : room);
    }
    out.length += count;
}

void emitField(Sink &out, const Spec &spec, const char *prefix, size_t prefix_length,
               const Piece *pieces, int count, bool zero_pad)
{
    // The field is laid out as spaces, prefix, zeros and pieces, or as prefix and pieces followed
    // by spaces when left-aligned, which wins over zero padding; "%+06d" of 42 has prefix "+" and
    // total 3, so pad 3 gives "+00042".
    size_t total = prefix_length;
    for (int i = 0; i < count; i++)
        total += pieces[i].length;
    size_t width = static_cast<size_t>(spec.width);
    size_t pad = width > total ? width - total : 0;
    if (!spec.left && !zero_pad)
        putRepeat(out, ' ', pad);
    putText(out, prefix, prefix_length);
    if (!spec.left && zero_pad)
        putRepeat(out, '0', pad);
    for (int i = 0; i < count; i++) {
        // A piece with fill set stands for length copies of that byte, so runs of precision zeros
        // need no buffer.
        if (pieces[i].fill)
            putRepeat(out, pieces[i].fill, pieces[i].length);
        else
            putText(out, pieces[i].text, pieces[i].length);
    }
    if (spec.left)
        putRepeat(out, ' ', pad);
}

} // namespace qoxc_format

using namespace qoxc_format;

namespace {

// Length modifiers as read by readLength; kLongDouble comes from 'L'.
enum Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble };

// ---- 2. Integers and pointers ----------------------------------------------

// sign is 0 or the byte to write before the digits; hex_prefix adds 0x/0X.
void emitInteger(Sink &out, const Spec &spec, uint64_t magnitude, char sign, int base, bool upper,
                 bool hex_prefix)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits are written from the end of digits backwards, so the last count bytes are the number;
    // 24 bytes hold the 22 octal digits of the largest 64-bit value.
    char digits[24];
    int count = 0;
    // Constant divisors: the compiler turns them into multiplications/shifts.
    if (base == 10)
        for (uint64_t rest = magnitude; rest != 0; rest /= 10)
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + rest % 10);
    else if (base == 16)
        for (uint64_t rest = magnitude; rest != 0; rest >>= 4)
            digits[sizeof digits - 1 - count++] = set[rest & 15];
    else
        for (uint64_t rest = magnitude; rest != 0; rest >>= 3)
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + (rest & 7));

    // Zero with the default precision 1 gets count 0 and one zero, printing "0", while precision 0
    // prints no digits; "%.5x" of 0x1f gives count 2 and three zeros, "0001f".
    size_t precision = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
    size_t zeros = precision > static_cast<size_t>(count) ? precision - count : 0;
    if (base == 8 && spec.alt && zeros == 0)
        zeros = 1; // '#' makes the first octal digit a 0 (the digits never start with one)

    char prefix[3];
    size_t prefix_length = 0;
    if (sign)
        prefix[prefix_length++] = sign;
    if (hex_prefix) {
        prefix[prefix_length++] = '0';
        prefix[prefix_length++] = upper ? 'X' : 'x';
    }
    Piece pieces[2] = {{nullptr, zeros, '0'}, {digits + sizeof digits - count, static_cast<size_t>(count), 0}};
    // Zero padding applies only with the '0' flag and no precision.
    emitField(out, spec, prefix, prefix_length, pieces, 2, spec.zero && spec.precision < 0);
}

char signFor(const Spec &spec, bool negative)
{
    // A negative value always gets '-'; otherwise '+' wins over ' ', and with neither flag no sign
    // byte is written.
    return negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
}

int64_t takeSigned(va_list *args, Length length)
{
    // char and short arrive promoted to int and are narrowed back here; an 'L' length is read as
    // long long.
    switch (length) {
    case kChar: return static_cast<signed char>(va_arg(*args, int));
    case kShort: return static_cast<short>(va_arg(*args, int));
    case kLong: return va_arg(*args, long);
    case kLongLong:
    case kLongDouble: return va_arg(*args, long long);
    case kIntMax: return va_arg(*args, intmax_t);
    case kSize: return va_arg(*args, std::make_signed_t<size_t>);
    case kPtrDiff: return va_arg(*args, ptrdiff_t);
    default: return va_arg(*args, int);
    }
}

uint64_t takeUnsigned(va_list *args, Length length)
{
    // Same scheme for unsigned values; a 't' argument is read as ptrdiff_t and its bits are taken
    // as unsigned.
    switch (length) {
    case kChar: return static_cast<unsigned char>(va_arg(*args, unsigned));
    case kShort: return static_cast<unsigned short>(va_arg(*args, unsigned));
    case kLong: return va_arg(*args, unsigned long);
    case kLongLong:
    case kLongDouble: return va_arg(*args, unsigned long long);
    case kIntMax: return va_arg(*args, uintmax_t);
    case kSize: return va_arg(*args, size_t);
    case kPtrDiff: return static_cast<uint64_t>(va_arg(*args, ptrdiff_t));
    default: return va_arg(*args, unsigned);
    }
}

void emitPointer(Sink &out, const Spec &spec, const void *pointer)
{
    // A null pointer prints "(nil)" padded like a text; any other prints in lower-case hex after
    // 0x, with precision, width and the '+' and ' ' flags still applied.
    if (pointer == nullptr) {
        Piece nil = {"(nil)", 5, 0};
        emitField(out, spec, nullptr, 0, &nil, 1, false);
        return;
    }
    emitInteger(out, spec, reinterpret_cast<uintptr_t>(pointer), signFor(spec, false), 16, false, true);
}

// Stores the count so far through a %n argument of the given length.
void storeCount(va_list *args, Length length, size_t count)
{
    // The count is the whole length produced so far, including bytes that truncation kept out of
    // the buffer.
    switch (length) {
    case kChar: *va_arg(*args, signed char *) = static_cast<signed char>(count); break;
    case kShort: *va_arg(*args, short *) = static_cast<short>(count); break;
    case kLong: *va_arg(*args, long *) = static_cast<long>(count); break;
    case kLongLong:
    case kLongDouble: *va_arg(*args, long long *) = static_cast<long long>(count); break;
    case kIntMax: *va_arg(*args, intmax_t *) = static_cast<intmax_t>(count); break;
    case kSize: *va_arg(*args, size_t *) = count; break;
    case kPtrDiff: *va_arg(*args, ptrdiff_t *) = static_cast<ptrdiff_t>(count); break;
    default: *va_arg(*args, int *) = static_cast<int>(count); break;
    }
}

// ---- 3. Characters and texts -----------------------------------------------

// UTF-8 form of one code point into out[4]; invalid ones become U+FFFD.
size_t encodeUtf8(uint32_t code, char *out)
{
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // Example: U+20AC takes the three-byte branch and becomes E2 82 AC.
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// A %lc argument: wint_t is promoted to int where it is narrower (Windows).
uint32_t takeWideChar(va_list *args)
{
    if constexpr (sizeof(wint_t) < sizeof(int))
        return static_cast<uint32_t>(static_cast<wint_t>(va_arg(*args, int)));
    else
        return static_cast<uint32_t>(va_arg(*args, wint_t));
}

// Next code point of a wide text (UTF-16 pairs where wchar_t is 16 bits).
uint32_t nextWide(const wchar_t *&text)
{
    uint32_t code = static_cast<uint32_t>(*text++);
    // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a high half
    // without a low half is returned alone and later encoded as U+FFFD.
    if (sizeof(wchar_t) == 2 && code >= 0xD800 && code <= 0xDBFF) {
        uint32_t low = static_cast<uint32_t>(*text);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            text++;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return code;
}

// Bytes of a wide text's UTF-8 form, stopping before a character that would
// pass limit (precision counts bytes and never splits a character).
size_t measureWide(const wchar_t *text, size_t limit)
{
    size_t total = 0;
    char scratch[4];
    while (*text) {
        // Each character is encoded into scratch only to learn its length: with limit 5, the text
        // "aé€" needs 1 + 2 + 3 bytes, so the euro sign is left out and 3 is returned.
        size_t length = encodeUtf8(nextWide(text), scratch);
        if (total + length > limit)
            break;
        total += length;
    }
    return total;
}

void emitWideText(Sink &out, const Spec &spec, const wchar_t *text)
{
    size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    // Measuring first fixes the padding before anything is written; width counts UTF-8 bytes, not
    // characters, and the '0' flag has no effect here.
    size_t total = measureWide(text, limit);
    size_t width = static_cast<size_t>(spec.width);
    size_t pad = width > total ? width - total : 0;
    if (!spec.left)
        putRepeat(out, ' ', pad);
    char bytes[4];
    // The same characters measureWide accepted are encoded again; because it stopped on a
    // character boundary, written reaches total exactly.
    for (size_t written = 0; written < total;) {
        size_t length = encodeUtf8(nextWide(text), bytes);
        putText(out, bytes, length);
        written += length;
    }
    if (spec.left)
        putRepeat(out, ' ', pad);
}

void emitText(Sink &out, const Spec &spec, const char *text)
{
    // Without a precision the text must end in NUL; with one, memchr looks at most precision
    // bytes, so no terminator is needed within them.
    size_t length = 0;
    if (text == nullptr) {
        // The C library's habit: "(null)" unless a precision is too short for it.
        text = (spec.precision < 0 || spec.precision >= 6) ? "(null)" : "";
        length = strlen(text);
    } else if (spec.precision < 0) {
        length = strlen(text);
    } else {
        const void *end = memchr(text, '\0', static_cast<size_t>(spec.precision));
        length = end ? static_cast<size_t>(static_cast<const char *>(end) - text)
                     : static_cast<size_t>(spec.precision);
    }
    Piece piece = {text, length, 0};
    emitField(out, spec, nullptr, 0, &piece, 1, false);
}

// ---- 4. The conversion loop ------------------------------------------------

// Reads a decimal number; false on overflow past INT_MAX.
bool readNumber(const char *&at, int &value)
{
    // With no digits, value becomes 0 and true is returned, so a missing width stays 0 and a bare
    // '.' means precision 0; at is left on the first non-digit.
    long long number = 0;
    while (*at >= '0' && *at <= '9') {
        number = number * 10 + (*at++ - '0');
        if (number > INT_MAX)
            return false;
    }
    value = static_cast<int>(number);
    return true;
}

Length readLength(const char *&at)
{
    // 'q' is taken as long long; any other byte consumes nothing and is read next as the
    // conversion character.
    switch (*at) {
    case 'h':
        at++;
        if (*at == 'h') {
            at++;
            return kChar;
        }
        return kShort;
    case 'l':
        at++;
        if (*at == 'l') {
            at++;
            return kLongLong;
        }
        return kLong;
    case 'q': at++; return kLongLong;
    case 'j': at++; return kIntMax;
    case 'z': at++; return kSize;
    case 't': at++; return kPtrDiff;
    case 'L': at++; return kLongDouble;
    default: return kNone;
    }
}

// Formats one conversion starting after its '%'. False when malformed.
bool convertOne(Sink &out, const char *&at, va_list *args)
{
    Spec spec = {};
    // -1 marks that no precision was given, which differs from an explicit 0.
    spec.precision = -1;
    // Flags may repeat and come in any order; the loop stops at the first other byte without
    // consuming it.
    for (;; at++) {
        if (*at == '-') spec.left = true;
        else if (*at == '+') spec.plus = true;
        else if (*at == ' ') spec.space = true;
        else if (*at == '#') spec.alt = true;
        else if (*at == '0') spec.zero = true;
        else if (*at == '\'') continue; // digit grouping: none in our (C) locale
        else break;
    }
    if (*at == '*') {
        at++;
        int width = va_arg(*args, int);
        // A negative '*' width means left alignment with its magnitude; INT_MIN is refused because
        // negating it would overflow int.
        if (width < 0) {
            if (width == INT_MIN)
                return false;
            spec.left = true;
            width = -width;
        }
        spec.width = width;
    } else if (!readNumber(at, spec.width)) {
        return false;
    }
    if (*at == '.') {
        at++;
        if (*at == '*') {
            at++;
            int precision = va_arg(*args, int);
            // A negative '*' precision counts as none given.
            spec.precision = precision < 0 ? -1 : precision;
        } else if (!readNumber(at, spec.precision)) {
            return false;
        }
    }
    Length length = readLength(at);
    spec.conversion = *at;
    // A format that ends inside a conversion makes the whole call fail.
    if (spec.conversion == '\0')
        return false;
    at++;

    switch (spec.conversion) {
    case 'd':
    case 'i': {
        int64_t value = takeSigned(args, length);
        // Negating in unsigned arithmetic keeps INT64_MIN exact, since its magnitude 2^63 fits in
        // uint64_t.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        emitInteger(out, spec, magnitude, signFor(spec, value < 0), 10, false, false);
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        uint64_t value = takeUnsigned(args, length);
        int base = spec.conversion == 'u' ? 10 : spec.conversion == 'o' ? 8 : 16;
        // Even with '#', a zero value gets no 0x prefix.
        bool hex_prefix = base == 16 && spec.alt && value != 0;
        emitInteger(out, spec, value, 0, base, spec.conversion == 'X', hex_prefix);
        return true;
    }
    case 'c': {
        char bytes[4];
        size_t count = 1;
        // %lc writes the character's UTF-8 form, up to 4 bytes, while plain %c writes one byte.
        if (length == kLong)
            count = encodeUtf8(takeWideChar(args), bytes);
        else
            bytes[0] = static_cast<char>(va_arg(*args, int));
        Piece piece = {bytes, count, 0};
        emitField(out, spec, nullptr, 0, &piece, 1, false);
        return true;
    }
    case 's':
        if (length == kLong) {
            const wchar_t *wide = va_arg(*args, const wchar_t *);
            // A null %ls takes the narrow path, so it prints "(null)" under the same precision
            // rule.
            if (wide)
                emitWideText(out, spec, wide);
            else
                emitText(out, spec, nullptr);
        } else {
            emitText(out, spec, va_arg(*args, const char *));
        }
        return true;
    case 'p':
        emitPointer(out, spec, va_arg(*args, const void *));
        return true;
    case 'n':
        // Stores the full length so far rather than what fit in the buffer; nothing is printed.
        storeCount(args, length, out.length);
        return true;
    case '%':
        putText(out, "%", 1);
        return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        // 'L' selects long double and every other length reads a double; the formatting itself,
        // and whether it succeeds, is left to formatFloat.
        FloatValue value = length == kLongDouble ? floatFromLongDouble(va_arg(*args, long double))
                                                 : floatFromDouble(va_arg(*args, double));
        return formatFloat(out, spec, value);
    }
    default:
        return false;
    }
}

} // namespace

// ---- 5. Public entry points ------------------------------------------------

int QoxCString_formatV(char *buf, size_t size, const char *format, va_list args)
{
    // A null buf is treated as size 0, so the call only measures.
    Sink out = {buf, buf ? size : 0, 0};
    bool ok = format != nullptr;
    va_list walk;
    // Working on a copy leaves the caller's va_list unconsumed, which lets formatAllocV walk the
    // same arguments twice.
    va_copy(walk, args);
    for (const char *at = format; ok && *at;) {
        if (*at != '%') {
            // The literal run up to the next '%', or to the end, is copied in one call.
            const char *next = strchr(at, '%');
            size_t run = next ? static_cast<size_t>(next - at) : strlen(at);
            putText(out, at, run);
            at += run;
            continue;
        }
        at++;
        ok = convertOne(out, at, &walk);
    }
    va_end(walk);
    // The text is terminated even on failure, right after the output when it fit, otherwise in the
    // last byte: size 4 with 10 bytes produced keeps 3 bytes and a NUL.
    if (out.size > 0)
        out.buffer[out.length < out.size ? out.length : out.size - 1] = '\0';
    // A malformed format or a length beyond INT_MAX returns -1, though the buffer may hold a
    // partial result.
    if (!ok || out.length > INT_MAX)
        return -1;
    return static_cast<int>(out.length);
}

int QoxCString_format(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = QoxCString_formatV(buf, size, format, args);
    va_end(args);
    return length;
}

char *QoxCString_formatAllocV(const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    // The first pass only measures, on its own copy of the arguments.
    int length = QoxCString_formatV(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return nullptr;
    // One extra byte holds the terminator after the measured length.
    char *text = static_cast<char *>(QoxCMem_alloc(static_cast<size_t>(length) + 1));
    if (!text)
        return nullptr;
    // The second pass writes with the caller's arguments into a buffer sized from the first pass.
    QoxCString_formatV(text, static_cast<size_t>(length) + 1, format, args);
    return text;
}

char *QoxCString_formatAlloc(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = QoxCString_formatAllocV(format, args);
    va_end(args);
    return text;
}

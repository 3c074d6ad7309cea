/* qoxc_typeraster_number.cpp - number tokens of path and transform text. */
#include "typeraster/qoxc_typeraster_number.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

namespace {

// Every entry up to 1e22 is exact as a double, since 10^22 = 2^22 * 5^22 and 5^22 fits in 53 bits;
// decimalDouble therefore accepts exponents only from -22 to 22.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Likewise 5^10 fits in the 24-bit float significand, so each entry up to 1e10f is exact;
// decimalFloat limits exponents to -10..10.
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Characters of a token that are converted; longer tokens are cut.
constexpr size_t kTokenLimit = 63;

// strtof and strtod (C locale: the library never changes it) need a
// terminated copy; the token may be a slice of a longer text.
struct TokenCopy {
    char text[kTokenLimit + 1];
};

// Copies at most kTokenLimit characters and terminates them, so a longer token is converted from
// its first 63 characters only.
TokenCopy terminated(const char *token, size_t length)
{
    TokenCopy copy;
    const size_t n = length < kTokenLimit ? length : kTokenLimit;
    std::memcpy(copy.text, token, n);
    copy.text[n] = '\0';
    return copy;
}

} // namespace

// *d is reset before anything is read; *end is written only on success.
bool QoxCTypeRasterNumber_token(const char *text, size_t length, size_t pos, size_t *end, QoxCTypeRasterDecimal *d)
{
    *d = QoxCTypeRasterDecimal{false, true, 0, 0};
    size_t i = pos, digits = 0;
    int significant = 0;
    // One digit of the mantissa: counted, and gathered while it can be exact.
    auto take = [&](char c) {
        ++digits;
        // Leading zeros count as digits but are not stored; in "0.05" they still lower exp10 in
        // the fraction loop, giving digits 5 and exp10 -2.
        if (d->digits == 0 && c == '0')
            return;
        // From the sixteenth significant digit on, the value no longer fits the quick form: digits
        // keeps its first 15 digits, but quick marks them unusable.
        if (++significant > 15)
            d->quick = false;
        else
            d->digits = d->digits * 10 + static_cast<uint64_t>(c - '0');
    };
    if (i < length && (text[i] == '+' || text[i] == '-'))
        d->negative = text[i++] == '-';
    for (; i < length && isDigit(text[i]); ++i)
        take(text[i]);
    if (i < length && text[i] == '.')
        for (++i; i < length && isDigit(text[i]); ++i) {
            take(text[i]);
            // Each fraction digit moves the decimal point one place: "12.5" gives digits 125 and
            // exp10 -1.
            --d->exp10;
        }
    // A lone sign or "." is not a number.
    if (digits == 0)
        return false;
    // "12.5e3" adds 3 to exp10 -1, giving 2 and the value 12500; an "e" with no digit after it is
    // left unread, and the token ends before it.
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        const bool minus = j < length && text[j] == '-';
        if (j < length && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < length && isDigit(text[j])) {
            int32_t e = 0;
            for (int k = 0; j < length && isDigit(text[j]); ++j, ++k) {
                if (k >= 5)
                    d->quick = false; // far beyond any quick power (and past int range): the full conversion decides
                else
                    e = e * 10 + (text[j] - '0');
            }
            d->exp10 += minus ? -e : e;
            i = j;
        }
    }
    *end = i;
    return true;
}

bool QoxCTypeRasterNumber_decimalDouble(const QoxCTypeRasterDecimal *d, double *out_value)
{
    if (!d->quick)
        return false;
    double v;
    // Zero digits (as in "0.000") give 0.0 whatever exp10 is, made -0.0 when the sign is negative.
    if (d->digits == 0)
        v = 0.0;
    else if (d->exp10 >= -22 && d->exp10 <= 22) // 15 digits stay below 2^53
        v = d->exp10 < 0 ? static_cast<double>(d->digits) / kPow10[-d->exp10]
                         : static_cast<double>(d->digits) * kPow10[d->exp10];
    else
        return false;
    *out_value = d->negative ? -v : v;
    return true;
}

bool QoxCTypeRasterNumber_decimalFloat(const QoxCTypeRasterDecimal *d, float *out_value)
{
    if (!d->quick)
        return false;
    float v;
    // The mantissa must also fit float's 24-bit significand, because up to 15 digits may have been
    // gathered.
    if (d->digits == 0)
        v = 0.0f;
    else if (d->digits <= (uint64_t{1} << 24) && d->exp10 >= -10 && d->exp10 <= 10)
        v = d->exp10 < 0 ? static_cast<float>(d->digits) / kPow10f[-d->exp10]
                         : static_cast<float>(d->digits) * kPow10f[d->exp10];
    else
        return false;
    *out_value = d->negative ? -v : v;
    return true;
}

bool QoxCTypeRasterNumber_quickDouble(const char *token, size_t length, double *out_value)
{
    QoxCTypeRasterDecimal d;
    size_t end = 0;
    // end == length rejects trailing text: "1e" reads only "1", so it fails.
    return QoxCTypeRasterNumber_token(token, length, 0, &end, &d) && end == length &&
           QoxCTypeRasterNumber_decimalDouble(&d, out_value);
}

bool QoxCTypeRasterNumber_quickFloat(const char *token, size_t length, float *out_value)
{
    QoxCTypeRasterDecimal d;
    size_t end = 0;
    return QoxCTypeRasterNumber_token(token, length, 0, &end, &d) && end == length &&
           QoxCTypeRasterNumber_decimalFloat(&d, out_value);
}

bool QoxCTypeRasterNumber_isSeparator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',';
}

bool QoxCTypeRasterNumber_skip(const char *text, size_t length, size_t *pos)
{
    while (*pos < length && QoxCTypeRasterNumber_isSeparator(text[*pos]))
        ++*pos;
    return *pos < length;
}

bool QoxCTypeRasterNumber_scan(const char *text, size_t length, size_t *pos, float *out_value)
{
    // The result of skip is not needed: at the end of the text, token finds no digit and returns
    // false.
    QoxCTypeRasterNumber_skip(text, length, pos);
    QoxCTypeRasterDecimal d;
    size_t end = 0;
    if (!QoxCTypeRasterNumber_token(text, length, *pos, &end, &d))
        return false;
    *out_value = QoxCTypeRasterNumber_convertFloat(text + *pos, end - *pos, &d);
    *pos = end;
    return true;
}

float QoxCTypeRasterNumber_convertFloat(const char *token, size_t length, const QoxCTypeRasterDecimal *d)
{
    float v;
    // The quick path is used only when the whole token fits the limit; a longer one goes to strtof
    // of its truncated copy.
    if (length <= kTokenLimit && QoxCTypeRasterNumber_decimalFloat(d, &v))
        return v;
    return std::strtof(terminated(token, length).text, nullptr);
}

double QoxCTypeRasterNumber_convertDouble(const char *token, size_t length, const QoxCTypeRasterDecimal *d)
{
    double v;
    if (length <= kTokenLimit && QoxCTypeRasterNumber_decimalDouble(d, &v))
        return v;
    return std::strtod(terminated(token, length).text, nullptr);
}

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

// A token as sign × digits × 10^exp10.
struct Decimal {
    bool negative;   /* a leading "-" */
    uint64_t digits; /* the significant digits as an integer */
    int digit_count; /* significant digits (leading zeros not counted) */
    int32_t exp10;   /* power of ten to apply */
};

// Splits a validated token; false when it has too many digits for the quick
// paths or an exponent too long to matter to them.
bool splitDecimal(const char *t, size_t n, Decimal *d)
{
    *d = Decimal{false, 0, 0, 0};
    size_t i = 0;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        d->negative = t[i++] == '-';
    bool fraction = false;
    for (; i < n; ++i) {
        if (t[i] == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!isDigit(t[i]))
            break;
        if (fraction)
            --d->exp10;
        if (d->digits == 0 && t[i] == '0')
            continue;
        if (++d->digit_count > 15)
            return false;
        d->digits = d->digits * 10 + static_cast<uint64_t>(t[i] - '0');
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = i < n && t[i] == '-';
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        int32_t e = 0;
        for (int k = 0; i < n && isDigit(t[i]); ++i, ++k) {
            if (k == 5)
                return false;
            e = e * 10 + (t[i] - '0');
        }
        d->exp10 += minus ? -e : e;
    }
    return i == n;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

} // namespace

bool QoxCTypeRasterNumber_quickDouble(const char *token, size_t length, double *out_value)
{
    Decimal d;
    if (!splitDecimal(token, length, &d))
        return false;
    double v;
    if (d.digits == 0)
        v = 0.0;
    else if (d.exp10 >= -22 && d.exp10 <= 22) // 15 digits stay below 2^53
        v = d.exp10 < 0 ? static_cast<double>(d.digits) / kPow10[-d.exp10]
                        : static_cast<double>(d.digits) * kPow10[d.exp10];
    else
        return false;
    *out_value = d.negative ? -v : v;
    return true;
}

bool QoxCTypeRasterNumber_quickFloat(const char *token, size_t length, float *out_value)
{
    Decimal d;
    if (!splitDecimal(token, length, &d))
        return false;
    float v;
    if (d.digits == 0)
        v = 0.0f;
    else if (d.digits <= (uint64_t{1} << 24) && d.exp10 >= -10 && d.exp10 <= 10)
        v = d.exp10 < 0 ? static_cast<float>(d.digits) / kPow10f[-d.exp10]
                        : static_cast<float>(d.digits) * kPow10f[d.exp10];
    else
        return false;
    *out_value = d.negative ? -v : v;
    return true;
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
    QoxCTypeRasterNumber_skip(text, length, pos);
    size_t i = *pos;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < length && isDigit(text[i]))
        ++i, ++digits;
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < length && isDigit(text[j])) {
            while (j < length && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    // strtof needs a terminated copy; the text may be a slice of a longer one.
    char token[64];
    size_t n = i - *pos;
    if (n <= sizeof token - 1 && QoxCTypeRasterNumber_quickFloat(text + *pos, n, out_value)) {
        *pos = i;
        return true;
    }
    if (n > sizeof token - 1)
        n = sizeof token - 1;
    std::memcpy(token, text + *pos, n);
    token[n] = '\0';
    *out_value = std::strtof(token, nullptr);
    *pos = i;
    return true;
}

/* qoxc_typeraster_number.cpp - number tokens of path and transform text. */
#include "typeraster/qoxc_typeraster_number.h"

#include <cstdlib>
#include <cstring>

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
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
    if (n > sizeof token - 1)
        n = sizeof token - 1;
    std::memcpy(token, text + *pos, n);
    token[n] = '\0';
    *out_value = std::strtof(token, nullptr);
    *pos = i;
    return true;
}

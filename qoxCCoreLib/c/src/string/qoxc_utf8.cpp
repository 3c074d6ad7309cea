/* qoxc_utf8.cpp - cutting UTF-8 text where a letter ends. */
#include "string/qoxc_utf8.h"

extern "C" size_t QoxCString_utf8CutLength(const char *text, size_t length)
{
    // Step back over at most three continuation bytes to the lead byte.
    size_t start = length;
    while (start > 0 && length - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        start--;
    if (start == 0)
        return length;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) < needed ? start - 1 : length;
}

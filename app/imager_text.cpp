/* imager_text.cpp - size texts and system error texts. */
#include "imager_text.h"

#include <string.h>

#include "string/qoxc_format.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#endif

char imager_shown_byte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F ? '?' : (char)byte;
}

void imager_format_size(uint64_t bytes, char *buffer, size_t size)
{
    const uint64_t gib = 1ull << 30;
    const uint64_t mib = 1ull << 20;
    if (buffer == NULL || size == 0) {
        return;
    }
    if (bytes >= gib) {
        /* (n mod 2^30) * 10 stays below 2^34: no overflow. */
        QoxCString_format(buffer, size, "%llu.%llu GiB", (unsigned long long)(bytes / gib),
                          (unsigned long long)((bytes % gib) * 10 / gib));
    } else if (bytes >= mib) {
        QoxCString_format(buffer, size, "%llu MiB", (unsigned long long)(bytes / mib));
    } else {
        QoxCString_format(buffer, size, "%llu KiB", (unsigned long long)(bytes >> 10));
    }
}

#ifndef _WIN32
/* strerror_r comes in two shapes (XSI returns int, GNU returns the text);
 * these two overloads accept whichever the C library declares. */
[[maybe_unused]] static const char *chosen_text(int rc, const char *buffer)
{
    return rc == 0 ? buffer : "";
}

[[maybe_unused]] static const char *chosen_text(const char *text, const char *)
{
    return text != NULL ? text : "";
}
#endif

/* The system's own words for an error code, at most 200 bytes, terminated. */
static void system_message(unsigned long code, char *text, size_t size)
{
    text[0] = '\0';
#ifdef _WIN32
    DWORD got = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                               (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                               (DWORD)size, NULL);
    text[got < size ? got : size - 1] = '\0';
#else
    char scratch[256];
    scratch[0] = '\0';
    const char *words = chosen_text(strerror_r((int)code, scratch, sizeof scratch), scratch);
    QoxCString_format(text, size, "%s", words);
#endif
}

char *imager_system_error_text(char *buffer, size_t size, const char *context)
{
    /* Read the code before any other call can replace it. */
    unsigned long code = imager_last_error_code();
    if (buffer == NULL || size == 0) {
        return buffer;
    }
    char words[200];
    system_message(code, words, sizeof words);
    size_t length = strlen(words);
    while (length > 0 && strchr("\r\n .", words[length - 1]) != NULL) {
        words[--length] = '\0';
    }
    QoxCString_format(buffer, size, "%s: %s (error %lu)", context != NULL ? context : "", words, code);
    return buffer;
}

unsigned long imager_last_error_code(void)
{
#ifdef _WIN32
    return (unsigned long)GetLastError();
#else
    return (unsigned long)errno;
#endif
}

void imager_set_last_error_code(unsigned long code)
{
#ifdef _WIN32
    SetLastError((DWORD)code);
#else
    errno = (int)code;
#endif
}

/* imager_text.h - the two small texts every part of the imager shows.
 *
 *   char size[IMAGER_SIZE_TEXT_SIZE];
 *   imager_format_size(bytes, size, sizeof size);      // "7.5 GiB", "300 MiB", "12 KiB"
 *
 *   char why[300];
 *   imager_system_error_text(why, sizeof why, "it could not be opened");
 *   // "it could not be opened: Access is denied (error 5)"
 *
 * The system error text takes the calling thread's last error: GetLastError()
 * on Windows, errno elsewhere. Call it straight after the failed call, before
 * anything else can change that value. Both helpers cut their text to the
 * buffer and always terminate it (when the size is not 0).
 */
#ifndef IMAGER_TEXT_H
#define IMAGER_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum { IMAGER_SIZE_TEXT_SIZE = 24 }; /* room for the longest size text */

/* n >= 1 GiB: "%llu.%llu GiB" (one truncated decimal); n >= 1 MiB: "%llu MiB";
 * below: "%llu KiB". All divisions truncate, so 1 GiB + 1 byte is "1.0 GiB". */
void imager_format_size(uint64_t bytes, char *buffer, size_t size);

/* A byte of outside text (a file system label, a disk's own name) as it is
 * shown: a control byte, which could steer a terminal, becomes '?'; bytes
 * from 0x80 up stay, so UTF-8 text reads as written. */
char imager_shown_byte(unsigned char byte);

/* "<context>: <system text> (error <code>)" for the thread's last error. The
 * system text is at most 200 bytes, with trailing line breaks, spaces and
 * periods removed. Returns the buffer. */
char *imager_system_error_text(char *buffer, size_t size, const char *context);

/* The thread's last error code, and a way to set it (fakes in tests report
 * their failures through it, as the real calls do). */
unsigned long imager_last_error_code(void);
void imager_set_last_error_code(unsigned long code);

#endif

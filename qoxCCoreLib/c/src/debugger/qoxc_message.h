/* qoxc_message.h - the diagnostic channel and console colour.
 *
 * The library's own low-level messages (driver, display registration,
 * timers, decoders) go through QoxCMessage_print at one of five levels:
 *   0 error, 1 warning, 2 plain, 3 information, 4 detail (5 or more = 2).
 * They are written to standard output with ANSI colours when colour is
 * enabled for it, unless a hook routes them elsewhere.
 */
#ifndef QOXC_MESSAGE_H
#define QOXC_MESSAGE_H

#include <stddef.h>
#include "foundation/qoxc_status.h"
#include "string/qoxc_format.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_MSG_ERROR = 0,
    QOXC_MSG_WARNING = 1,
    QOXC_MSG_PLAIN = 2,
    QOXC_MSG_INFO = 3,
    QOXC_MSG_DETAIL = 4
};

/* Same signature as a logger sink: (user data, level, text without line break). */
typedef void (*QoxCMessageHook)(void *user, int level, const char *text);

void QoxCMessage_print(int level, const char *format, ...) QOXC_PRINTF(2, 3);
void QoxCMessage_printColored(int colour, int style, const char *format, ...) QOXC_PRINTF(3, 4);
void QoxCMessage_setHook(QoxCMessageHook hook, void *user);
void QoxCMessage_setLevelColor(int level, int colour, int style);

/* Console colour mode: 0 auto, 1 always, 2 never. */
void QoxCConsole_setColorMode(int mode);
int QoxCConsole_getColorMode(void);
QoxCStatus QoxCConsole_parseColorMode(const char *word, int *out_mode);
const char *QoxCConsole_colorModeName(int mode);
int QoxCConsole_colorEnabled(int output);  /* output 0 stdin, 1 stdout, 2 stderr */
size_t QoxCConsole_colorPrefix(char *buffer, size_t size, int output, int colour, int style);
const char *QoxCConsole_colorReset(int output);
int QoxCConsole_write(int output, const void *bytes, size_t length); /* 0, or -1 on failure */

/* Test seam: replaces the "is this standard stream a colour terminal" probe
 * (null restores the platform's) and forgets the remembered answers. */
typedef int (*QoxCConsoleTerminalProbe)(int output);
void QoxCConsole_setTerminalProbe(QoxCConsoleTerminalProbe probe);

#ifdef __cplusplus
}
#endif

#endif

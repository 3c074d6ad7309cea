/* qoxc_logger.h - the application's logger.
 *
 * A message at one of eight syslog-style levels is emitted when its level is
 * at or below the logger's level (4, "WARNING", after creation): to the sink
 * callback when one is set, otherwise to standard error followed by a line
 * break. On Windows the text is converted from UTF-8 to the ANSI code page
 * when that is exact; otherwise the UTF-8 bytes are written unchanged.
 *
 *   QoxCLogger *log = QoxCLogger_new();
 *   QoxCLogger_log(log, QOXC_LOG_ERROR, "cannot open %s", path);
 *   QoxCLogger_free(log);
 *
 * Any thread may log: the level check and the sink call are each under a
 * lock, so sink calls never overlap and lines do not interleave. A line
 * logged from inside the logger's own sink (on the sink's thread) goes to
 * standard error. Messages longer than 4095 bytes are cut, never inside a
 * UTF-8 letter. Passing no logger fails an assertion.
 */
#ifndef QOXC_LOGGER_H
#define QOXC_LOGGER_H

#include <stdarg.h>
#include "string/qoxc_format.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_LOG_EMERG = 0,
    QOXC_LOG_ALERT = 1,
    QOXC_LOG_CRIT = 2,
    QOXC_LOG_ERROR = 3,
    QOXC_LOG_WARNING = 4,
    QOXC_LOG_NOTICE = 5,
    QOXC_LOG_INFO = 6,
    QOXC_LOG_DEBUG = 7
};

/* The logger: level and sink, each behind its own lock (opaque). */
typedef struct QoxCLogger QoxCLogger;

/* Receives (user data, level, formatted text without line break). */
typedef void (*QoxCLoggerSink)(void *user, int level, const char *text);

QoxCLogger *QoxCLogger_new(void);
void QoxCLogger_free(QoxCLogger *logger);
void QoxCLogger_setLevel(QoxCLogger *logger, int level);
int QoxCLogger_getLevel(QoxCLogger *logger);
void QoxCLogger_setSink(QoxCLogger *logger, QoxCLoggerSink sink, void *user); /* null removes */
void QoxCLogger_log(QoxCLogger *logger, int level, const char *format, ...) QOXC_PRINTF(3, 4);
void QoxCLogger_logV(QoxCLogger *logger, int level, const char *format, va_list args);

/* "EMERG" .. "DEBUG" for 0..7, "LOG" for anything else. */
const char *QoxCLogger_levelName(int level);

#ifdef __cplusplus
}
#endif

#endif

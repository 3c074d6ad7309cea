/* qoxc_logger.cpp - leveled logger with a sink or standard error.
 *
 * The locks are std::mutex rather than the library's lock type so that the
 * debugger stays below the threads module.
 */
#include "debugger/qoxc_logger.h"

#include <string.h>

#include <mutex>
#include <new>

#ifdef _WIN32
#include <windows.h>
#endif

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_utf8.h"

struct QoxCLogger {
    std::mutex level_lock; // guards level
    int level;             // messages above it are dropped
    std::mutex sink_lock;  // guards sink and sink_user; serialises sink calls
    QoxCLoggerSink sink;   // null: write to standard error
    void *sink_user;       // passed back to the sink
};

namespace {

enum { kLogBuffer = 4096, kDefaultLevel = QOXC_LOG_WARNING };

const char *const kLevelNames[] = {"EMERG", "ALERT", "CRIT", "ERROR",
                                   "WARNING", "NOTICE", "INFO", "DEBUG"};

bool haveLogger(const QoxCLogger *logger)
{
    QOXC_ASSERT_MSG(logger != NULL, "no logger given");
    return logger != nullptr;
}

// The sink calls running on this thread, innermost first. A sink that logs
// through its own logger (directly, or through the diagnostic hook that the
// application forwards into the logger) would wait for the sink lock its own
// thread holds; such a line goes to standard error instead.
struct SinkCall {
    const QoxCLogger *logger;
    const SinkCall *outer;
};
thread_local const SinkCall *t_sink_calls = nullptr;

bool insideOwnSink(const QoxCLogger *logger)
{
    for (const SinkCall *call = t_sink_calls; call != nullptr; call = call->outer)
        if (call->logger == logger)
            return true;
    return false;
}

// Each writer below puts the text and its line break out in one write, so
// lines from threads without a sink do not interleave. text has room for one
// more byte after length.
#ifdef _WIN32
// Writes the text in the console's ANSI code page, or the UTF-8 bytes
// unchanged when some character has no ANSI form or memory is short.
void writeStandardError(char *text, size_t length)
{
    char *converted = nullptr;
    int converted_length = 0;
    int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                          static_cast<int>(length), nullptr, 0);
    wchar_t *wide = wide_length > 0
                        ? static_cast<wchar_t *>(QoxCMem_alloc(sizeof(wchar_t) * wide_length))
                        : nullptr;
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    wide, wide_length) == wide_length) {
        // When the ANSI code page is itself UTF-8 the used-default flag is
        // not accepted; the call fails and the bytes go out unchanged, which
        // is the same text.
        BOOL lossy = FALSE;
        int narrow_length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_length,
                                                nullptr, 0, nullptr, &lossy);
        if (narrow_length > 0 && !lossy) {
            converted = static_cast<char *>(QoxCMem_alloc(static_cast<size_t>(narrow_length) + 1));
            if (converted &&
                WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_length, converted,
                                    narrow_length, nullptr, &lossy) == narrow_length &&
                !lossy) {
                converted[narrow_length] = '\n';
                converted_length = narrow_length + 1;
            }
        }
    }
    QoxCMem_free(wide);
    if (converted_length > 0) {
        QoxCConsole_write(2, converted, static_cast<size_t>(converted_length));
    } else {
        text[length] = '\n';
        QoxCConsole_write(2, text, length + 1);
    }
    QoxCMem_free(converted);
}
#else
void writeStandardError(char *text, size_t length)
{
    text[length] = '\n';
    QoxCConsole_write(2, text, length + 1);
}
#endif

} // namespace

QoxCLogger *QoxCLogger_new(void)
{
    void *memory = QoxCMem_alloc(sizeof(QoxCLogger));
    QOXC_ASSERT_MSG(memory != NULL, "Out of memory");
    if (!memory)
        return nullptr; // only when an assertion handler chose to carry on
    QoxCLogger *logger = new (memory) QoxCLogger();
    logger->level = kDefaultLevel;
    logger->sink = nullptr;
    logger->sink_user = nullptr;
    return logger;
}

void QoxCLogger_free(QoxCLogger *logger)
{
    if (!logger)
        return;
    logger->~QoxCLogger();
    QoxCMem_free(logger);
}

void QoxCLogger_setLevel(QoxCLogger *logger, int level)
{
    if (!haveLogger(logger))
        return;
    std::lock_guard<std::mutex> hold(logger->level_lock);
    logger->level = level;
}

int QoxCLogger_getLevel(QoxCLogger *logger)
{
    if (!haveLogger(logger))
        return kDefaultLevel;
    std::lock_guard<std::mutex> hold(logger->level_lock);
    return logger->level;
}

void QoxCLogger_setSink(QoxCLogger *logger, QoxCLoggerSink sink, void *user)
{
    if (!haveLogger(logger))
        return;
    std::lock_guard<std::mutex> hold(logger->sink_lock);
    logger->sink = sink;
    logger->sink_user = sink ? user : nullptr;
}

void QoxCLogger_logV(QoxCLogger *logger, int level, const char *format, va_list args)
{
    if (!haveLogger(logger) || format == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(logger->level_lock);
        if (level > logger->level)
            return;
    }
    char text[kLogBuffer + 1]; // + 1: room for the line break
    int length = QoxCString_formatV(text, kLogBuffer, format, args);
    if (length < 0)
        return; // a message that cannot be formatted is dropped
    if (length >= kLogBuffer)
        text[QoxCString_utf8CutLength(text, kLogBuffer - 1)] = '\0';
    if (!insideOwnSink(logger)) {
        std::lock_guard<std::mutex> hold(logger->sink_lock);
        if (logger->sink) {
            SinkCall call = {logger, t_sink_calls};
            t_sink_calls = &call;
            logger->sink(logger->sink_user, level, text);
            t_sink_calls = call.outer;
            return;
        }
    }
    writeStandardError(text, strlen(text));
}

void QoxCLogger_log(QoxCLogger *logger, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    QoxCLogger_logV(logger, level, format, args);
    va_end(args);
}

const char *QoxCLogger_levelName(int level)
{
    if (level < 0 || level > QOXC_LOG_DEBUG)
        return "LOG";
    return kLevelNames[level];
}

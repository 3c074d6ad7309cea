/* qoxc_app_logfile.cpp - the application's log file sink and wall clock.
 *
 * When file logging is on, every logger line and every diagnostic message
 * goes to "<cache folder>/<base name>/<base name>.log" as
 * "YYYY-MM-DD HH:MM:SS LEVEL text". A log file that has grown past 1 MiB is
 * moved to ".log.1" when the sink starts (one generation is kept).
 */
#include "application/qoxc_application_private.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_filesys.h"
#include "stream/qoxc_iostream.h"
#include "string/qoxc_format.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define SEP "\\"
#else
#include <sys/time.h>
#define SEP "/"
#endif

enum {
    LOG_ROTATE_SIZE = 0x100000, /* rotate when larger than this */
    LOG_LINE_SIZE = 1100,       /* a line is cut to 1099 bytes, line break included */
    LOG_WIDE_MAX = 1200         /* UTF-16 units handed to the debugger */
};

/* ---- Wall clock --------------------------------------------------------- */

int64_t QoxCTime_nowMicros(void)
{
#ifdef _WIN32
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int64_t>((ticks - 116444736000000000ULL) / 10);
#else
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
#endif
}

QoxCStatus QoxCTime_formatUtc(int64_t micros, char *buffer, size_t size)
{
    if (!buffer || size == 0) return QOXC_STATUS_INVALID_ARGUMENT;
    time_t seconds = static_cast<time_t>(micros / 1000000);
    struct tm parts;
#ifdef _WIN32
    if (gmtime_s(&parts, &seconds) != 0) return QOXC_STATUS_INVALID_DATA;
#else
    if (!gmtime_r(&seconds, &parts)) return QOXC_STATUS_INVALID_DATA;
#endif
    int n = QoxCString_format(buffer, size, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                              parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (n < 0) return QOXC_STATUS_INVALID_DATA;
    return static_cast<size_t>(n) < size ? QOXC_STATUS_OK : QOXC_STATUS_BUFFER_TOO_SMALL;
}

/* ---- Where the file goes ------------------------------------------------ */

/* The size of a regular file, or -1. */
static int64_t fileSize(const char *path)
{
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(path, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
#else
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
    return static_cast<int64_t>(st.st_size);
}

static bool isDirectory(const char *path)
{
#ifdef _WIN32
    struct _stat64 st;
    return _stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

/* Makes one folder, readable by its owner only where the system has modes. */
static void makeFolder(const char *path)
{
#ifdef _WIN32
    _mkdir(path);
#else
    mkdir(path, 0700);
#endif
}

const char *QoxCApplication_cacheRoot(char *buffer, size_t size)
{
#ifdef _WIN32
    const char *root = getenv("LOCALAPPDATA");
    if (!root || !*root) return nullptr;
    int n = QoxCString_format(buffer, size, "%s", root);
#else
    const char *xdg = getenv("XDG_CACHE_HOME");
    const char *home = getenv("HOME");
    int n = -1;
    if (xdg && *xdg) n = QoxCString_format(buffer, size, "%s", xdg);
    else if (home && *home) n = QoxCString_format(buffer, size, "%s/.cache", home);
#endif
    return n > 0 && static_cast<size_t>(n) < size ? buffer : nullptr;
}

/* The name of the log folder and file: the base name, or "app" when there
 * is none or it is "." or ".." (a program named "...exe"), which as a folder
 * name would lead out of the cache folder. */
static const char *logName(const char *baseName)
{
    if (!baseName || !baseName[0] || strcmp(baseName, ".") == 0 || strcmp(baseName, "..") == 0) return "app";
    return baseName;
}

/* Opens the log file, rotating it first; leaves logPath empty on failure. */
static void openLogFile(QoxCApplication *app)
{
    const char *base = logName(app->baseName);
    char root[QOXC_APP_PATH_MAX], folder[QOXC_APP_PATH_MAX], rotated[QOXC_APP_PATH_MAX + 2];
    app->logPath[0] = '\0';
    if (!QoxCApplication_cacheRoot(root, sizeof root)) return;
    int n = QoxCString_format(folder, sizeof folder, "%s" SEP "%s", root, base);
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder) return;
#ifndef _WIN32
    makeFolder(root); /* $HOME/.cache may not exist yet on a fresh account */
#endif
    makeFolder(folder);
    if (!isDirectory(folder)) return;
    n = QoxCString_format(app->logPath, sizeof app->logPath, "%s" SEP "%s.log", folder, base);
    if (n < 0 || static_cast<size_t>(n) >= sizeof app->logPath) {
        app->logPath[0] = '\0';
        return;
    }
    if (fileSize(app->logPath) > LOG_ROTATE_SIZE) {
        QoxCString_format(rotated, sizeof rotated, "%s.1", app->logPath);
        QoxCFileSys_current()->remove(rotated);
        QoxCFileSys_current()->move(app->logPath, rotated);
    }
    if (QoxCIoStream_newFile(&app->logFile) != QOXC_STATUS_OK) {
        app->logFile = nullptr;
        app->logPath[0] = '\0';
        return;
    }
    if (QoxCIoStream_open(app->logFile, app->logPath, QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_APPEND) != QOXC_STATUS_OK &&
        QoxCIoStream_open(app->logFile, app->logPath, QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_CREATE) != QOXC_STATUS_OK) {
        QoxCIoStream_destroy(&app->logFile);
        app->logPath[0] = '\0';
    }
}

/* ---- The sink and the forwarder ------------------------------------------ */

static void writeLine(void *user, int level, const char *text)
{
    QoxCApplication *app = static_cast<QoxCApplication *>(user);
    char stamp[32];
    if (QoxCTime_formatUtc(QoxCTime_nowMicros(), stamp, sizeof stamp) != QOXC_STATUS_OK) stamp[0] = '\0';
    char line[LOG_LINE_SIZE];
    int n = QoxCString_format(line, sizeof line, "%s %s %s\n", stamp, QoxCLogger_levelName(level), text ? text : "");
    if (n < 0) return;
    size_t length = static_cast<size_t>(n);
    if (length > LOG_LINE_SIZE - 1) { /* keep the first 1098 bytes and end the line */
        line[LOG_LINE_SIZE - 2] = '\n';
        line[LOG_LINE_SIZE - 1] = '\0';
        length = LOG_LINE_SIZE - 1;
    }
    QoxCLock_lock(app->logLock);
    if (app->logFile && QoxCIoStream_write(app->logFile, line, length) == static_cast<int64_t>(length))
        QoxCIoStream_control(app->logFile, QOXC_IOSTREAM_CONTROL_FLUSH, 0);
#ifdef _WIN32
    wchar_t wide[LOG_WIDE_MAX + 1];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, static_cast<int>(length), wide, LOG_WIDE_MAX);
    if (units > 0) {
        wide[units] = 0;
        OutputDebugStringW(wide);
    }
#endif
    QoxCLock_unlock(app->logLock);
}

static void forwardDiagnostic(void *user, int level, const char *text)
{
    QoxCApplication *app = static_cast<QoxCApplication *>(user);
    if (!text || !*text) return;
    int mapped = QOXC_LOG_INFO;
    switch (level) {
    case 0: mapped = QOXC_LOG_ERROR; break;
    case 1: mapped = QOXC_LOG_WARNING; break;
    case 2: mapped = QOXC_LOG_INFO; break;
    case 3:
    case 4: mapped = QOXC_LOG_DEBUG; break;
    default: break;
    }
    QoxCLogger_log(app->logger, mapped, "%s", text);
}

QoxCStatus QoxCApplication_startLogSink(QoxCApplication *app)
{
    if (!app) return QOXC_STATUS_INVALID_ARGUMENT;
    if (!app->logLock && !(app->logLock = QoxCLock_new())) return QOXC_STATUS_NO_MEMORY;
    if (!app->logFile) openLogFile(app);
    QoxCLogger_setSink(app->logger, writeLine, app);
    QoxCMessage_setHook(forwardDiagnostic, app);
    return app->logFile ? QOXC_STATUS_OK : QOXC_STATUS_CANNOT_OPEN;
}

void QoxCApplication_stopLogSink(QoxCApplication *app)
{
    if (!app || !app->logLock) return;
    QoxCMessage_setHook(nullptr, nullptr);
    QoxCLogger_setSink(app->logger, nullptr, nullptr);
    QoxCLock_lock(app->logLock);
    if (app->logFile) {
        QoxCIoStream_close(app->logFile);
        QoxCIoStream_destroy(&app->logFile);
    }
    app->logPath[0] = '\0';
    QoxCLock_unlock(app->logLock);
    QoxCLock_free(app->logLock);
    app->logLock = nullptr;
}

QoxCStatus QoxCApplication_setFileLogging(QoxCApplication *app, int mode)
{
    QOXC_CHECK_ARG(app != NULL && (mode == 0 || mode == 1));
    app->fileLogging = mode;
    if (mode == 0) {
        QoxCApplication_stopLogSink(app);
        return QOXC_STATUS_OK;
    }
    if (app->baseName && app->baseName[0]) return QoxCApplication_startLogSink(app);
    return QOXC_STATUS_OK;
}

const char *QoxCApplication_getLogPath(QoxCApplication *app)
{
    return app && app->logFile && app->logPath[0] ? app->logPath : nullptr;
}

/* qoxc_application.h - the spine of a program: options, subsystems, run.
 *
 * One application object per process. The entry point makes it, registers
 * the subsystems it wants and two callbacks (one adds the program's options,
 * one runs the program), lets it parse the command line and, only when that
 * returned 0, runs it:
 *
 *   QoxCApplication *app = QoxCApplication_new();
 *   QoxCApplication_addSubsystem(app, QoxCLoggingSubsystem_new());
 *   QoxCApplication_setOptionStyle(app, QOXC_OPTION_STYLE_DASH);
 *   QoxCApplication_setOptionsCallback(app, add_my_options, NULL);
 *   QoxCApplication_setRunCallback(app, my_main, NULL);
 *   int code = 78;
 *   if (QoxCApplication_parseCommandLine(app, argc, argv) == 0) code = QoxCApplication_run(app);
 *   QoxCApplication_free(app);
 *
 * Running initialises the subsystems in registration order, calls the run
 * callback with the arguments that were not options, uninitialises the
 * subsystems in reverse order and returns the run callback's exit status
 * (78 when a subsystem fails to initialise, 70 when memory runs out).
 *
 * The object owns a layered configuration store with one writable memory
 * layer at priority -100; option values and the keys application.path,
 * application.name, application.baseName, application.dir and
 * application.configDir land there. It owns the logger (level 4) as well.
 *
 * Option errors go to standard error as "<program>: <argument>: <message>"
 * followed by "<program>: run with --help to see the available options".
 *
 * The log file sink (off unless switched on) writes every logger line, and
 * every diagnostic message, to "<cache folder>/<base name>/<base name>.log",
 * rotating it to ".log.1" when it has grown past 1 MiB. The cache folder is
 * LOCALAPPDATA on Windows and XDG_CACHE_HOME (else $HOME/.cache) elsewhere.
 */
#ifndef QOXC_APPLICATION_H
#define QOXC_APPLICATION_H

#include <stdint.h>
#include "application/qoxc_option.h"
#include "config/qoxc_config.h"
#include "debugger/qoxc_logger.h"
#include "foundation/qoxc_refcounted.h"
#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Exit statuses of a program built on the application object. */
enum {
    QOXC_EXIT_OK = 0,
    QOXC_EXIT_USAGE = 64,       /* the command line is wrong */
    QOXC_EXIT_UNAVAILABLE = 69, /* a needed service could not be had */
    QOXC_EXIT_SOFTWARE = 70,    /* internal failure, out of memory */
    QOXC_EXIT_CONFIG = 78       /* configuration or start-up failure */
};

typedef struct QoxCApplication QoxCApplication;
typedef struct QoxCSubsystem QoxCSubsystem;

typedef int (*QoxCRunCallback)(QoxCApplication *app, int argc, char **argv, void *user);
typedef void (*QoxCOptionsCallback)(QoxCApplication *app, QoxCOptionTable *table, void *user);

/* What a subsystem does, in slot order; add_options may be null. */
typedef struct QoxCSubsystemOps {
    const char *(*name)(QoxCSubsystem *subsystem);
    QoxCStatus (*init)(QoxCSubsystem *subsystem, QoxCApplication *app);
    void (*uninit)(QoxCSubsystem *subsystem);
    void (*add_options)(QoxCSubsystem *subsystem, QoxCOptionTable *table);
} QoxCSubsystemOps;

/* A counted subsystem; kinds embed it as their first member. */
struct QoxCSubsystem {
    QoxCRefCounted ref;          /* first: counted, destroy frees the kind */
    const QoxCSubsystemOps *ops; /* the kind's table */
};

/* Refuses (8) a table without name, init or uninit. Count 1 afterwards. */
QoxCStatus QoxCSubsystem_bind(QoxCSubsystem *subsystem, const QoxCSubsystemOps *ops,
                              QoxCRefCountedDestroy destroy);
void QoxCSubsystem_release(QoxCSubsystem *subsystem);

/* "Logging Subsystem": init sets the logger's level from logging.level
 * (default 4; a value that is not a decimal integer fails with 9). */
QoxCSubsystem *QoxCLoggingSubsystem_new(void);

QoxCApplication *QoxCApplication_new(void); /* null when out of memory or one exists */
void QoxCApplication_free(QoxCApplication *app);
QoxCApplication *QoxCApplication_get(void);

QoxCStatus QoxCApplication_addSubsystem(QoxCApplication *app, QoxCSubsystem *subsystem); /* takes the reference */
QoxCSubsystem *QoxCApplication_findSubsystem(QoxCApplication *app, const char *name);

QoxCStatus QoxCApplication_setOptionStyle(QoxCApplication *app, int style);
int QoxCApplication_getOptionStyle(QoxCApplication *app);
QoxCStatus QoxCApplication_setOptionsCallback(QoxCApplication *app, QoxCOptionsCallback fn, void *user);
QoxCStatus QoxCApplication_setRunCallback(QoxCApplication *app, QoxCRunCallback fn, void *user);
QoxCStatus QoxCApplication_setUsage(QoxCApplication *app, const char *text);
QoxCStatus QoxCApplication_setDescription(QoxCApplication *app, const char *text);
QoxCStatus QoxCApplication_setEpilogue(QoxCApplication *app, const char *text);
void QoxCApplication_stopParsing(QoxCApplication *app);
void QoxCApplication_requestHelp(QoxCApplication *app);
QoxCOptionTable *QoxCApplication_getOptionTable(QoxCApplication *app);

QoxCConfig *QoxCApplication_getConfig(QoxCApplication *app);   /* borrowed */
QoxCLogger *QoxCApplication_getLogger(QoxCApplication *app);   /* borrowed */
void QoxCApplication_setLogger(QoxCApplication *app, QoxCLogger *logger); /* frees the old one */
const char *QoxCApplication_getBaseName(QoxCApplication *app); /* "" until parsed */

/* 1 starts the log file sink (now when the base name is known, else at the
 * end of parsing; 13 when the file cannot be opened), 0 stops it. */
QoxCStatus QoxCApplication_setFileLogging(QoxCApplication *app, int mode);
const char *QoxCApplication_getLogPath(QoxCApplication *app); /* null while no file is open */

QoxCStatus QoxCApplication_parseCommandLine(QoxCApplication *app, int argc, char **argv);
int QoxCApplication_run(QoxCApplication *app);
int QoxCApplication_exitCodeForStatus(QoxCStatus status);

/* Wall-clock time in microseconds since 1970-01-01 UTC, and its text
 * "YYYY-MM-DD HH:MM:SS" (0, or 3 when the buffer is too small). */
int64_t QoxCTime_nowMicros(void);
QoxCStatus QoxCTime_formatUtc(int64_t micros, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif

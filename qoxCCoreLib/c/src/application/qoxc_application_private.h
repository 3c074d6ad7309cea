/* qoxc_application_private.h - the application record, shared by the
 * application's own sources and its tests. Programs use qoxc_application.h. */
#ifndef QOXC_APPLICATION_PRIVATE_H
#define QOXC_APPLICATION_PRIVATE_H

#include <stddef.h>
#include "application/qoxc_application.h"
#include "stream/qoxc_iostream.h"
#include "thread/qoxc_lock.h"

enum { QOXC_APP_PATH_MAX = 1024 };

/* The application object. */
struct QoxCApplication {
    QoxCConfig *config;           /* layered; one writable memory layer at -100 */
    QoxCSubsystem **subsystems;   /* counted references, registration order */
    size_t subsystemCount;        /* registered */
    size_t subsystemCapacity;     /* allocated */
    int running;                  /* all subsystems initialised */
    char *firstArgument;          /* argv[0] as started */
    char *baseName;               /* program name for messages; "" until parsed */
    char **arguments;             /* copies; after parsing only the positional ones */
    size_t argumentCount;         /* in use */
    QoxCOptionTable *options;     /* insertion order is --help order */
    int style;                    /* QOXC_OPTION_STYLE_... */
    int stopParsing;              /* the parser stops before the next argument */
    int helpRequested;            /* --help was present */
    char *usage;                  /* --help extras, may be null */
    char *description;
    char *epilogue;
    QoxCLogger *logger;           /* level 4 at creation */
    QoxCRunCallback run;          /* the program's main */
    void *runUser;
    QoxCOptionsCallback addOptions; /* adds the program's options */
    void *addOptionsUser;
    int fileLogging;              /* start the log file sink after parsing */
    QoxCIoStream *logFile;        /* open log file or null */
    QoxCLock *logLock;            /* guards logFile */
    char logPath[QOXC_APP_PATH_MAX]; /* "" while no file is open */
};

/* Where the executable lives, split as the application keys need it. */
typedef struct QoxCAppPathParts {
    char *path;     /* the full path */
    char *name;     /* after the last '\' or '/' */
    char *dir;      /* before that separator, "" when none */
    char *baseName; /* name up to its last '.', unless that dot is the first character */
} QoxCAppPathParts;

QoxCStatus QoxCApplication_splitPath(const char *path, QoxCAppPathParts *out);
void QoxCApplication_freePathParts(QoxCAppPathParts *parts);

/* The log file sink (qoxc_app_logfile.cpp). */
QoxCStatus QoxCApplication_startLogSink(QoxCApplication *app);
void QoxCApplication_stopLogSink(QoxCApplication *app);
/* The folder the log file goes to: LOCALAPPDATA on Windows, XDG_CACHE_HOME
 * or $HOME/.cache elsewhere; null when unset or empty. */
const char *QoxCApplication_cacheRoot(char *buffer, size_t size);

/* Fault seam: the executable's own path from the system (0 on success). */
typedef int (*QoxCAppExePathFn)(char *buffer, size_t size);
void QoxCApplication_setExePathSource(QoxCAppExePathFn fn); /* null restores the system's */

#endif

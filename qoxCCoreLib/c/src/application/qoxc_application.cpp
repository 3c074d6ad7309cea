/* qoxc_application.cpp - the application object.
 *
 * Index
 *   1. Creation, freeing, setters
 *   2. Subsystems and the logging subsystem
 *   3. The executable's path and the application keys
 *   4. Parsing the command line
 *   5. Running
 */
#include "application/qoxc_application_private.h"

#include <cstring>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// The one live application. QoxCApplication_new refuses to build a second object while this is
// set, and QoxCApplication_free clears it only when it frees that same object.
static QoxCApplication *g_app = nullptr;

/* ---- 1. Creation, freeing, setters -------------------------------------- */

QoxCApplication *QoxCApplication_new(void)
{
    // Only one application may exist at a time: a second call returns null until the first has
    // been freed.
    if (g_app) return nullptr;
    QoxCApplication *app = static_cast<QoxCApplication *>(QoxCMem_calloc(1, sizeof(QoxCApplication)));
    if (!app) return nullptr;
    QoxCConfig *layer = nullptr;
    // Defaults are slash-style options and an empty base name; writeApplicationKeys later replaces
    // the base name with the one taken from the executable's path.
    app->style = QOXC_OPTION_STYLE_SLASH;
    app->config = QoxCConfig_newLayered();
    app->baseName = QoxCMem_strdup("");
    app->options = QoxCOptionTable_new();
    app->logger = QoxCLogger_new();
    // An in-memory layer is added to the layered configuration. If adding it fails, the layer is
    // released and set to null, so the check below treats it as a failed piece.
    if (app->config && (layer = QoxCConfig_newMemory()) &&
        QoxCConfig_addLayer(app->config, layer, -100, 1, 0) != QOXC_STATUS_OK) {
        QoxCConfig_release(layer);
        layer = nullptr;
    }
    // If any piece is missing, every piece is released and null is returned. The logger is freed
    // only when it exists.
    if (!app->config || !layer || !app->baseName || !app->options || !app->logger) {
        QoxCConfig_release(app->config);
        QoxCMem_free(app->baseName);
        QoxCOptionTable_free(app->options);
        if (app->logger) QoxCLogger_free(app->logger);
        QoxCMem_free(app);
        return nullptr;
    }
    // Warning is only the starting level. loggingInit may later replace it with "logging.level"
    // from the configuration.
    QoxCLogger_setLevel(app->logger, QOXC_LOG_WARNING);
    g_app = app;
    return app;
}

// Frees each copied argument and then the array, and resets the count so the next parse starts
// from an empty list.
static void freeArguments(QoxCApplication *app)
{
    for (size_t i = 0; i < app->argumentCount; ++i) QoxCMem_free(app->arguments[i]);
    QoxCMem_free(app->arguments);
    app->arguments = nullptr;
    app->argumentCount = 0;
}

void QoxCApplication_free(QoxCApplication *app)
{
    if (!app) return;
    // The sink is stopped first, so the logger sink and the message hook no longer point at this
    // object when the logger is freed below.
    QoxCApplication_stopLogSink(app);
    // addSubsystem stores the pointer without taking a reference of its own, so the reference the
    // caller handed over is the one released here.
    for (size_t i = 0; i < app->subsystemCount; ++i) QoxCSubsystem_release(app->subsystems[i]);
    QoxCMem_free(app->subsystems);
    freeArguments(app);
    QoxCConfig_release(app->config);
    QoxCOptionTable_free(app->options);
    QoxCLogger_free(app->logger);
    QoxCMem_free(app->firstArgument);
    QoxCMem_free(app->baseName);
    QoxCMem_free(app->usage);
    QoxCMem_free(app->description);
    QoxCMem_free(app->epilogue);
    // Clearing the global pointer lets QoxCApplication_new succeed again.
    if (g_app == app) g_app = nullptr;
    QoxCMem_free(app);
}

QoxCApplication *QoxCApplication_get(void) { return g_app; }

QoxCStatus QoxCApplication_setOptionStyle(QoxCApplication *app, int style)
{
    QOXC_CHECK_ARG(app != NULL && (style == QOXC_OPTION_STYLE_SLASH || style == QOXC_OPTION_STYLE_DASH));
    app->style = style;
    return QOXC_STATUS_OK;
}

// A null application reports slash style, the same default that QoxCApplication_new sets.
int QoxCApplication_getOptionStyle(QoxCApplication *app) { return app ? app->style : QOXC_OPTION_STYLE_SLASH; }

QoxCStatus QoxCApplication_setOptionsCallback(QoxCApplication *app, QoxCOptionsCallback fn, void *user)
{
    QOXC_CHECK_ARG(app != NULL);
    app->addOptions = fn;
    app->addOptionsUser = user;
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCApplication_setRunCallback(QoxCApplication *app, QoxCRunCallback fn, void *user)
{
    QOXC_CHECK_ARG(app != NULL);
    app->run = fn;
    app->runUser = user;
    return QOXC_STATUS_OK;
}

// The new text is copied before the old text is freed, so if the copy fails the field keeps its
// old value. Null text clears the field.
static QoxCStatus replaceText(char **field, const char *text)
{
    char *copy = nullptr;
    if (text && !(copy = QoxCMem_strdup(text))) return QOXC_STATUS_NO_MEMORY;
    QoxCMem_free(*field);
    *field = copy;
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCApplication_setUsage(QoxCApplication *app, const char *text)
{
    QOXC_CHECK_ARG(app != NULL);
    return replaceText(&app->usage, text);
}

QoxCStatus QoxCApplication_setDescription(QoxCApplication *app, const char *text)
{
    QOXC_CHECK_ARG(app != NULL);
    return replaceText(&app->description, text);
}

QoxCStatus QoxCApplication_setEpilogue(QoxCApplication *app, const char *text)
{
    QOXC_CHECK_ARG(app != NULL);
    return replaceText(&app->epilogue, text);
}

// walkArguments checks this flag before each argument, so the arguments not yet read stay in the
// list that the run callback receives.
void QoxCApplication_stopParsing(QoxCApplication *app)
{
    if (app) app->stopParsing = 1;
}

// Help also stops parsing. parseCommandLine then prints the help, and QoxCApplication_run returns
// QOXC_EXIT_OK without starting any subsystem.
void QoxCApplication_requestHelp(QoxCApplication *app)
{
    if (!app) return;
    app->stopParsing = 1;
    app->helpRequested = 1;
}

QoxCOptionTable *QoxCApplication_getOptionTable(QoxCApplication *app) { return app ? app->options : nullptr; }
QoxCConfig *QoxCApplication_getConfig(QoxCApplication *app) { return app ? app->config : nullptr; }
QoxCLogger *QoxCApplication_getLogger(QoxCApplication *app) { return app ? app->logger : nullptr; }
const char *QoxCApplication_getBaseName(QoxCApplication *app) { return app ? app->baseName : nullptr; }

void QoxCApplication_setLogger(QoxCApplication *app, QoxCLogger *logger)
{
    // Null and the current logger are ignored. Otherwise the old logger is freed and the
    // application owns the new one from here on.
    if (!app || !logger || logger == app->logger) return;
    QoxCLogger_free(app->logger);
    app->logger = logger;
    // logLock is set only while a sink runs. startLogSink keeps the open file because logFile is
    // already set, and attaches writeLine to the new logger.
    if (app->logLock) QoxCApplication_startLogSink(app); /* hands the sink to the new logger */
}

// For example, QOXC_STATUS_NOT_FOUND from an unknown option becomes QOXC_EXIT_USAGE, and any
// status not listed here, such as QOXC_STATUS_CANNOT_OPEN, becomes QOXC_EXIT_CONFIG.
int QoxCApplication_exitCodeForStatus(QoxCStatus status)
{
    switch (status) {
    case QOXC_STATUS_OK: return QOXC_EXIT_OK;
    case QOXC_STATUS_NO_MEMORY:
    case QOXC_STATUS_INVALID_ARGUMENT: return QOXC_EXIT_SOFTWARE;
    case QOXC_STATUS_CONFLICT:
    case QOXC_STATUS_INVALID_DATA:
    case QOXC_STATUS_NOT_FOUND: return QOXC_EXIT_USAGE;
    default: return QOXC_EXIT_CONFIG;
    }
}

/* ---- 2. Subsystems ------------------------------------------------------ */

QoxCStatus QoxCSubsystem_bind(QoxCSubsystem *subsystem, const QoxCSubsystemOps *ops, QoxCRefCountedDestroy destroy)
{
    QOXC_CHECK_ARG(subsystem != NULL && ops != NULL);
    // name, init and uninit are required because the run and uninit loops call them without
    // checking. add_options may be null, because parseCommandLine checks it before calling.
    QOXC_CHECK_ARG(ops->name != NULL && ops->init != NULL && ops->uninit != NULL);
    QoxCRefCounted_init(subsystem, destroy);
    subsystem->ops = ops;
    return QOXC_STATUS_OK;
}

void QoxCSubsystem_release(QoxCSubsystem *subsystem) { QoxCRefCounted_release(subsystem); }

QoxCStatus QoxCApplication_addSubsystem(QoxCApplication *app, QoxCSubsystem *subsystem)
{
    QOXC_CHECK_ARG(app != NULL && subsystem != NULL);
    // Capacity grows 4, 8, 16 and so on. The new block goes into a temporary, so a failed realloc
    // leaves the old array and count unchanged.
    if (app->subsystemCount == app->subsystemCapacity) {
        size_t cap = app->subsystemCapacity ? app->subsystemCapacity * 2 : 4;
        QoxCSubsystem **grown =
            static_cast<QoxCSubsystem **>(QoxCMem_realloc(app->subsystems, cap * sizeof(QoxCSubsystem *)));
        if (!grown) return QOXC_STATUS_NO_MEMORY;
        app->subsystems = grown;
        app->subsystemCapacity = cap;
    }
    app->subsystems[app->subsystemCount++] = subsystem;
    return QOXC_STATUS_OK;
}

QoxCSubsystem *QoxCApplication_findSubsystem(QoxCApplication *app, const char *name)
{
    if (!app || !name) return nullptr;
    for (size_t i = 0; i < app->subsystemCount; ++i) {
        // Names are compared exactly and with case. If two subsystems share a name, the first one
        // added is returned.
        const char *n = app->subsystems[i]->ops->name(app->subsystems[i]);
        if (n && strcmp(n, name) == 0) return app->subsystems[i];
    }
    return nullptr;
}

static const char *loggingName(QoxCSubsystem *) { return "Logging Subsystem"; }

// The level falls back to warning when the key is absent. Any other configuration error stops
// initialization, and run turns that into QOXC_EXIT_CONFIG.
static QoxCStatus loggingInit(QoxCSubsystem *, QoxCApplication *app)
{
    int32_t level = QOXC_LOG_WARNING;
    QoxCStatus st = QoxCConfig_getIntOr(app->config, "logging.level", QOXC_LOG_WARNING, &level);
    if (st != QOXC_STATUS_OK) return st;
    QoxCLogger_setLevel(app->logger, level);
    return QOXC_STATUS_OK;
}

static void loggingUninit(QoxCSubsystem *) {}

// The subsystem came from a single QoxCMem_calloc in QoxCLoggingSubsystem_new, so freeing that one
// block destroys it.
static void loggingDestroy(void *object) { QoxCMem_free(object); }

static const QoxCSubsystemOps kLoggingOps = {
    .name = loggingName,
    .init = loggingInit,
    .uninit = loggingUninit,
    .add_options = nullptr,
};

QoxCSubsystem *QoxCLoggingSubsystem_new(void)
{
    QoxCSubsystem *s = static_cast<QoxCSubsystem *>(QoxCMem_calloc(1, sizeof(QoxCSubsystem)));
    if (s) QoxCSubsystem_bind(s, &kLoggingOps, loggingDestroy);
    return s;
}

/* ---- 3. The executable's path and the application keys ------------------ */

static int systemExePath(char *buffer, size_t size)
{
#ifdef _WIN32
    // GetModuleFileNameA returns the full buffer size when it cuts the path short, so n >= size is
    // treated as failure.
    DWORD n = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    return n == 0 || n >= size ? -1 : 0;
#else
    // readlink adds no terminator and fills the whole buffer when the target is too long. A result
    // equal to size is therefore rejected, and the terminator is written by hand.
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n <= 0 || static_cast<size_t>(n) >= size) return -1;
    buffer[n] = '\0';
    return 0;
#endif
}

// The path source can be replaced; passing null to the setter below restores the system lookup.
static QoxCAppExePathFn g_exePath = systemExePath;

void QoxCApplication_setExePathSource(QoxCAppExePathFn fn) { g_exePath = fn ? fn : systemExePath; }

// Copies n bytes and adds a terminator. When n is 0 the result is an empty string.
static char *copyRange(const char *start, size_t n)
{
    char *s = static_cast<char *>(QoxCMem_alloc(n + 1));
    if (s) memcpy(s, start, n), s[n] = '\0';
    return s;
}

// For example, "/opt/tool/run.x.bin" gives dir "/opt/tool", name "run.x.bin" and baseName "run.x",
// cut at the last dot. ".cfg" keeps its whole name, because its only dot is the first character.
// "tool" with no separator gives dir "".
QoxCStatus QoxCApplication_splitPath(const char *path, QoxCAppPathParts *out)
{
    QOXC_CHECK_ARG(path != NULL && out != NULL);
    memset(out, 0, sizeof *out);
    const char *sep = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') sep = p;
    const char *name = sep ? sep + 1 : path;
    const char *dot = strrchr(name, '.');
    size_t baseLen = dot && dot != name ? static_cast<size_t>(dot - name) : strlen(name);
    out->path = QoxCMem_strdup(path);
    out->name = QoxCMem_strdup(name);
    out->dir = copyRange(path, sep ? static_cast<size_t>(sep - path) : 0);
    out->baseName = copyRange(name, baseLen);
    // On any failed copy, all four fields are freed and zeroed, so the caller has nothing to free.
    if (!out->path || !out->name || !out->dir || !out->baseName) {
        QoxCApplication_freePathParts(out);
        return QOXC_STATUS_NO_MEMORY;
    }
    return QOXC_STATUS_OK;
}

void QoxCApplication_freePathParts(QoxCAppPathParts *parts)
{
    if (!parts) return;
    QoxCMem_free(parts->path);
    QoxCMem_free(parts->name);
    QoxCMem_free(parts->dir);
    QoxCMem_free(parts->baseName);
    memset(parts, 0, sizeof *parts);
}

static QoxCStatus writeApplicationKeys(QoxCApplication *app, const char *firstArgument)
{
    char exe[QOXC_APP_PATH_MAX];
    // The system-reported path is preferred. argv[0] is used only when that lookup fails or does
    // not fit the buffer.
    const char *path = g_exePath(exe, sizeof exe) == 0 ? exe : firstArgument;
    QoxCAppPathParts parts;
    QoxCStatus st = QoxCApplication_splitPath(path, &parts);
    if (st != QOXC_STATUS_OK) return st;
    // application.dir and application.configDir both hold the executable's folder.
    const struct {
        const char *key;
        const char *value;
    } keys[] = {
        {"application.path", parts.path},        {"application.name", parts.name},
        {"application.baseName", parts.baseName}, {"application.dir", parts.dir},
        {"application.configDir", parts.dir},
    };
    // Setting stops at the first key that fails; the later keys are skipped.
    for (const auto &k : keys)
        if (st == QOXC_STATUS_OK) st = QoxCConfig_setString(app->config, k.key, k.value);
    // The base name moves into the application only when every key was written. Setting
    // parts.baseName to null keeps freePathParts from freeing the moved string.
    if (st == QOXC_STATUS_OK) {
        QoxCMem_free(app->baseName);
        app->baseName = parts.baseName;
        parts.baseName = nullptr;
    }
    QoxCApplication_freePathParts(&parts);
    return st;
}

/* ---- 4. Parsing the command line ---------------------------------------- */

/* A program started from a console window prints there; one started from
 * the desktop has no console, and its output goes nowhere. */
static void attachConsole(void)
{
#ifdef _WIN32
    // The static flag makes the attach run at most once per process.
    static bool attempted = false;
    if (attempted) return;
    attempted = true;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A valid stdout handle means output already goes to a console or a redirect, so nothing is
    // attached.
    if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    HANDLE con = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (con == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_OUTPUT_HANDLE, con);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    // stderr is pointed at the console only when it had no handle, so an existing redirect of
    // stderr is kept.
    if (err == nullptr || err == INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, con);
#endif
}

// "application" is used until writeApplicationKeys has set a base name, or when the base name is
// empty.
static const char *programName(QoxCApplication *app)
{
    return app->baseName && app->baseName[0] ? app->baseName : "application";
}

static const char *statusMessage(QoxCStatus status)
{
    switch (status) {
    case QOXC_STATUS_NO_MEMORY: return "out of memory while processing options";
    case QOXC_STATUS_CONFLICT: return "option is empty, given twice, or conflicts with another";
    case QOXC_STATUS_INVALID_ARGUMENT: return "malformed option";
    case QOXC_STATUS_INVALID_DATA: return "option is missing its required argument";
    case QOXC_STATUS_NOT_FOUND: return "unknown option";
    default: return "option was rejected";
    }
}

static void writeErr(const char *text)
{
    if (text) QoxCConsole_write(2, text, strlen(text));
}

static void printOptionError(QoxCApplication *app, const char *argument, QoxCStatus status)
{
    // For example, a program "tool" that rejects "--bogus" with NOT_FOUND prints "tool: --bogus:
    // unknown option" followed by the --help hint.
    char *line = argument ? QoxCString_formatAlloc("%s: %s: %s\n", programName(app), argument, statusMessage(status))
                          : QoxCString_formatAlloc("%s: %s\n", programName(app), statusMessage(status));
    char *hint = QoxCString_formatAlloc("%s: run with --help to see the available options\n", programName(app));
    writeErr(line);
    writeErr(hint);
    QoxCMem_free(line);
    QoxCMem_free(hint);
}

static void helpCallback(const char *, const char *, void *user)
{
    QoxCApplication_requestHelp(static_cast<QoxCApplication *>(user));
}

static QoxCStatus addHelpOption(QoxCApplication *app)
{
    // If a "help" long option already exists, nothing is added. If the short name "h" is taken,
    // help is added without a short name.
    if (QoxCOptionTable_exists(app->options, "help", 0)) return QOXC_STATUS_OK;
    int shortTaken = QoxCOptionTable_exists(app->options, "h", 1);
    QoxCOption o;
    QoxCOption_init(&o, "help", shortTaken ? "" : "h");
    QoxCOption_setCallback(QoxCOption_setHelp(&o, "Display this help text and exit"), helpCallback, app);
    QoxCStatus st = QoxCOptionTable_add(app->options, &o);
    QoxCOption_release(&o);
    // A conflict here means a user option already holds the name in another case, so help is
    // skipped rather than failing the parse.
    if (st == QOXC_STATUS_CONFLICT) return QOXC_STATUS_OK; /* "help" under another case */
    return st;
}

// Frees one argument and shifts the pointers after it down by one. index must be below
// argumentCount.
static void removeArgument(QoxCApplication *app, size_t index)
{
    QoxCMem_free(app->arguments[index]);
    memmove(&app->arguments[index], &app->arguments[index + 1],
            (app->argumentCount - index - 1) * sizeof(char *));
    --app->argumentCount;
}

/* Validator, configuration key and callback for one accepted value. */
static QoxCStatus acceptValue(QoxCApplication *app, const char *longName, const char *value)
{
    QoxCStatus st = QOXC_STATUS_OK;
    // The steps run in order: validator, then configuration key, then callback. A failure at
    // either of the first two steps returns early, so the callback runs only for a value that was
    // stored. The option's own store is used when set, otherwise the application configuration.
    const QoxCOption *o = QoxCOptionTable_find(app->options, longName, 0, &st);
    if (!o) return st;
    if (o->validator && o->validator->validate &&
        (st = o->validator->validate(o->validator, o, value)) != QOXC_STATUS_OK)
        return st;
    if (o->configKey && o->configKey[0] &&
        (st = QoxCConfig_setString(o->configStore ? o->configStore : app->config, o->configKey, value)) !=
            QOXC_STATUS_OK)
        return st;
    if (o->callback) o->callback(o->longName, value, o->callbackUser);
    return QOXC_STATUS_OK;
}

// Plain arguments stay in the list, and i moves past them. Each option argument is removed, so i
// does not move. For example, "in.txt", an option and "out.txt" leave the two file names for the
// run callback.
static QoxCStatus walkArguments(QoxCApplication *app, QoxCOptionParser *parser)
{
    size_t i = 0;
    while (i < app->argumentCount && !app->stopParsing) {
        const char *arg = app->arguments[i];
        int isOption = 0;
        char *longName = nullptr, *value = nullptr;
        QoxCStatus st = QoxCOptionParser_next(parser, arg, &isOption, &longName, &value);
        if (st == QOXC_STATUS_OK && !isOption) {
            ++i;
            continue;
        }
        // An OK result with no long name is removed from the list without calling acceptValue.
        if (st == QOXC_STATUS_OK && longName) st = acceptValue(app, longName, value);
        QoxCMem_free(longName);
        QoxCMem_free(value);
        if (st != QOXC_STATUS_OK) {
            // Parsing ends at the first bad argument, and its text is shown in the error line.
            printOptionError(app, arg, st);
            return st;
        }
        removeArgument(app, i);
    }
    return QOXC_STATUS_OK;
}

// A missing required option takes precedence over a parser still waiting for a value. INVALID_DATA
// gets the short message; NOT_FOUND lists every required option together with its help text.
static QoxCStatus endCheck(QoxCApplication *app, QoxCOptionParser *parser)
{
    QoxCStatus result = QOXC_STATUS_OK;
    size_t count = QoxCOptionTable_count(app->options);
    for (size_t i = 0; i < count; ++i) {
        const QoxCOption *o = QoxCOptionTable_at(app->options, i);
        if (o->required && !QoxCOptionParser_seen(parser, o->longName)) result = QOXC_STATUS_NOT_FOUND;
    }
    if (result == QOXC_STATUS_OK && QoxCOptionParser_waiting(parser)) result = QOXC_STATUS_INVALID_DATA;
    if (result == QOXC_STATUS_INVALID_DATA) {
        printOptionError(app, nullptr, result);
    } else if (result != QOXC_STATUS_OK) {
        char *line = QoxCString_formatAlloc("%s: a required option was not given\n", programName(app));
        writeErr(line);
        QoxCMem_free(line);
        for (size_t i = 0; i < count; ++i) {
            const QoxCOption *o = QoxCOptionTable_at(app->options, i);
            if (!o->required) continue;
            int hasHelp = o->help && o->help[0];
            line = QoxCString_formatAlloc("%s:   required: --%s%s%s\n", programName(app), o->longName,
                                          hasHelp ? "  " : "", hasHelp ? o->help : "");
            writeErr(line);
            QoxCMem_free(line);
        }
        line = QoxCString_formatAlloc("%s: run with --help to see the available options\n", programName(app));
        writeErr(line);
        QoxCMem_free(line);
    }
    return result;
}

static void printHelp(QoxCApplication *app)
{
    // The formatter is zero-initialized, so any field not set below is zero.
    QoxCHelpFormatter f = {};
    f.table = app->options;
    f.width = QOXC_HELP_WIDTH;
    f.programName = programName(app);
    f.usage = app->usage;
    f.description = app->description;
    f.epilogue = app->epilogue;
    f.style = app->style;
    char *text = QoxCHelpFormatter_format(&f);
    if (text) QoxCConsole_write(1, text, strlen(text));
    QoxCMem_free(text);
}

QoxCStatus QoxCApplication_parseCommandLine(QoxCApplication *app, int argc, char **argv)
{
    // Every argv entry is checked for null before any state changes.
    QOXC_CHECK_ARG(app != NULL && argv != NULL && argc >= 1 && argv[0] != NULL);
    for (int i = 0; i < argc; ++i) QOXC_CHECK_ARG(argv[i] != NULL);
    attachConsole();

    // The flags are reset so that a repeated parse starts fresh.
    app->stopParsing = 0;
    app->helpRequested = 0;
    if (replaceText(&app->firstArgument, argv[0]) != QOXC_STATUS_OK) return QOXC_STATUS_NO_MEMORY;
    freeArguments(app);
    // The list is a private copy of argv; argv[0] stays in it until it is removed after the
    // options are set up.
    app->arguments = static_cast<char **>(QoxCMem_calloc(static_cast<size_t>(argc), sizeof(char *)));
    if (!app->arguments) return QOXC_STATUS_NO_MEMORY;
    // The count grows with each successful copy, so freeArguments frees exactly the copies made
    // before a failure.
    for (int i = 0; i < argc; ++i, ++app->argumentCount)
        if (!(app->arguments[i] = QoxCMem_strdup(argv[i]))) return QOXC_STATUS_NO_MEMORY;

    // The keys are written before options are added, so the base name is ready for any error
    // message.
    QoxCStatus st = writeApplicationKeys(app, argv[0]);
    if (st != QOXC_STATUS_OK) return st;

    // Subsystem options come first, then the caller's options, and help last, so help gives way to
    // any "help" or "h" defined before it.
    for (size_t i = 0; i < app->subsystemCount; ++i)
        if (app->subsystems[i]->ops->add_options) app->subsystems[i]->ops->add_options(app->subsystems[i], app->options);
    if (app->addOptions) app->addOptions(app, app->options, app->addOptionsUser);
    if ((st = addHelpOption(app)) != QOXC_STATUS_OK) return st;

    QoxCOptionParser *parser = QoxCOptionParser_new(app->options, app->style);
    if (!parser) return QOXC_STATUS_NO_MEMORY;
    // argv[0] is removed so that the walk and the run callback see only the user's arguments.
    removeArgument(app, 0);
    QoxCStatus result = walkArguments(app, parser);
    // endCheck is skipped when parsing was stopped, for example by --help, so required options
    // need not be given then.
    if (result == QOXC_STATUS_OK && !app->stopParsing) result = endCheck(app, parser);
    QoxCOptionParser_free(parser);
    if (result != QOXC_STATUS_OK) return result;

    // Help is printed only after a successful parse. The status is still OK, and run will skip the
    // subsystems.
    if (app->helpRequested) {
        printHelp(app);
        return QOXC_STATUS_OK;
    }
    // The log sink starts only when file logging is set to 1. Its result is ignored, so a log file
    // that cannot be opened does not fail the parse.
    if (app->fileLogging == 1) QoxCApplication_startLogSink(app); /* a missing file is not a parse failure */
    return QOXC_STATUS_OK;
}

/* ---- 5. Running --------------------------------------------------------- */

static void uninitAll(QoxCApplication *app)
{
    // Subsystems are uninitialized in the reverse of the order in which they were initialized.
    for (size_t i = app->subsystemCount; i-- > 0;) {
        QoxCSubsystem *s = app->subsystems[i];
        QoxCLogger_log(app->logger, QOXC_LOG_DEBUG, "Uninitializing subsystem: %s", s->ops->name(s));
        s->ops->uninit(s);
    }
    app->running = 0;
}

int QoxCApplication_run(QoxCApplication *app)
{
    if (!app) return QOXC_EXIT_SOFTWARE;
    if (app->helpRequested) return QOXC_EXIT_OK;
    // Subsystems are initialized in the order they were added. The first failure logs its status
    // and ends the run with QOXC_EXIT_CONFIG.
    for (size_t i = 0; i < app->subsystemCount; ++i) {
        QoxCSubsystem *s = app->subsystems[i];
        QoxCLogger_log(app->logger, QOXC_LOG_DEBUG, "Initializing subsystem: %s", s->ops->name(s));
        QoxCStatus st = s->ops->init(s, app);
        if (st != QOXC_STATUS_OK) {
            QoxCLogger_log(app->logger, QOXC_LOG_ERROR, "subsystem initialization failed: status %d", st);
            return QOXC_EXIT_CONFIG;
        }
    }
    app->running = 1;
    int result = QOXC_EXIT_OK;
    if (app->run) {
        // The callback gets a null-terminated copy of the pointer array, one slot longer than the
        // count. The strings themselves stay owned by the application.
        char **argv = static_cast<char **>(QoxCMem_calloc(app->argumentCount + 1, sizeof(char *)));
        if (!argv) {
            uninitAll(app);
            return QOXC_EXIT_SOFTWARE;
        }
        for (size_t i = 0; i < app->argumentCount; ++i) argv[i] = app->arguments[i];
        result = app->run(app, static_cast<int>(app->argumentCount), argv, app->runUser);
        QoxCMem_free(argv);
    }
    // uninitAll clears running, so the subsystems are uninitialized only once even when the
    // allocation path above has already done it.
    if (app->running) uninitAll(app);
    return result;
}

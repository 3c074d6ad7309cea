/* imager_start.h - the imager's start: its two options, the run callback and
 * the decision to restart as administrator.
 *
 * The entry point (imager_main.cpp) hands imager_add_options and imager_run
 * to the application object. The run callback reads imager.image and
 * imager.asIs once; an unelevated process without --as-is asks once to be
 * started again elevated, with "--as-is" first and, when an image was
 * named, "--image" and its full path as the next two arguments. When that request
 * is made the process ends with 0; when it is declined or fails, the window
 * opens unelevated.
 *
 * Platform forms (imager_elevation_win.cpp / imager_elevation_linux.cpp):
 *   Windows  elevated = the token's TokenElevation; the restart is
 *            ShellExecuteExA "runas" with one parameter line in which the
 *            path is put in double quotes; GetOpenFileNameA picks an image.
 *   Linux    elevated = effective user id 0; the restart runs pkexec with
 *            this executable and the arguments as separate argv entries
 *            (no shell, nothing to quote), keeping DISPLAY and XAUTHORITY;
 *            zenity or kdialog picks an image.
 *
 * Everything the start calls outside itself goes through imager_start_seams,
 * so tests can watch the restart request without making one.
 */
#ifndef IMAGER_START_H
#define IMAGER_START_H

#include <stddef.h>

#include "application/qoxc_application.h"

enum {
    IMAGER_START_PATH_SIZE = 520,       /* the start image path, terminator included */
    IMAGER_START_PARAMETERS_SIZE = 600, /* the Windows parameter line */
    IMAGER_START_FULL_PATH_SIZE = 4096, /* the image's full path, for the elevated copy */
    IMAGER_EXIT_WINDOW = 69             /* the window could not be opened */
};

/* One elevated-restart request, in both forms. */
typedef struct imager_restart_request {
    const char *arguments[3];                        /* "--as-is" [, "--image", path] */
    int argument_count;                              /* 1, or 3 when an image was named */
    char parameters[IMAGER_START_PARAMETERS_SIZE];   /* the same as one Windows parameter line */
} imager_restart_request;

/* What the start sequence calls outside itself; every slot is filled. */
typedef struct imager_start_seams {
    bool (*is_elevated)(void);                                        /* backend slot 4 */
    bool (*restart_elevated)(const imager_restart_request *request);  /* true: the copy was started */
    int (*window_start)(QoxCApplication *app, const char *start_image); /* exit status; image may be null */
} imager_start_seams;

/* The defaults: the platform calls and the window start-up. */
const imager_start_seams *imager_start_default_seams(void);
/* Installs a table (null restores the defaults). Tests only. */
void imager_start_set_seams(const imager_start_seams *seams);

/* Fills a request for the image (null: none named). The parameter line
 * quotes the path so that the system splits it back into exactly that one
 * argument. False when the line would not fit. `image` must outlive the
 * request. */
bool imager_build_restart(const char *image, imager_restart_request *out);

/* Reopens any of standard input, output and error that the process was
 * started without on /dev/null (Linux; nothing to do on Windows). Otherwise
 * the next file opened, the disk among them, would take its number and
 * output meant for it would land there. False when one cannot be reopened. */
bool imager_keep_standard_streams(void);

/* The application callbacks. */
void imager_add_options(QoxCApplication *app, QoxCOptionTable *table, void *user);
int imager_run(QoxCApplication *app, int argc, char **argv, void *user);

/* Until the window exists: logs "rivuvo-derezo: the window could not be
 * opened" at level 2 and answers 69. */
int imager_window_unavailable(QoxCApplication *app, const char *start_image);

/* Platform operations (backend slots 4 and 5, and the restart). */
bool imager_is_elevated(void);
bool imager_choose_image(const char *current_path, char *out_path, size_t path_size);
bool imager_restart_elevated(const imager_restart_request *request);
/* The path made absolute against the current directory (not resolved
 * further; the file need not exist). False when it cannot be made or does
 * not fit. */
bool imager_full_path(const char *path, char *out, size_t size);

#ifdef _WIN32
/* Seams under the two Windows shell calls, for tests: each receives the
 * filled SHELLEXECUTEINFOA / OPENFILENAMEA and answers like the real call.
 * Null restores the real one. */
typedef int (*imager_win_call)(void *record);
void imager_elevation_set_win_calls(imager_win_call shell_execute, imager_win_call open_file_name);
#endif

#endif

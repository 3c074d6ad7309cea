/* imager_elevation_linux.cpp - administrator rights and the file dialog on
 * Linux.
 *
 * Elevated means effective user id 0. The elevated restart runs pkexec with
 * this executable and its arguments as separate argv entries: there is no
 * shell and no quoting, so no path can break the command. pkexec clears the
 * environment, so DISPLAY and XAUTHORITY are passed on through env(1).
 * pkexec waits for the program it started; its status 126 (dialog dismissed)
 * or 127 (not authorised) means the request was declined, and the caller
 * then carries on unelevated.
 *
 * The file dialog is zenity's or kdialog's, whichever is installed, started
 * with arguments (not a shell line); the chosen path comes back on its
 * standard output.
 *
 * pkexec starts the program in root's home directory, so the image reaches
 * the elevated copy as a full path (imager_full_path).
 */
#ifndef _WIN32
#include "imager_start.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "string/qoxc_format.h"

extern char **environ;

enum { PROGRAM_PATH_SIZE = 4096, DIALOG_OUTPUT_MAX = 65536 };

bool imager_is_elevated(void) { return geteuid() == 0; }

/* Finds an executable file named `name` along PATH. */
static bool find_program(const char *name, char *out, size_t size)
{
    const char *path = getenv("PATH");
    if (!path || !*path) return false;
    while (*path) {
        size_t len = strcspn(path, ":");
        if (len > 0) {
            int n = QoxCString_format(out, size, "%.*s/%s", static_cast<int>(len), path, name);
            if (n > 0 && static_cast<size_t>(n) < size && access(out, X_OK) == 0) return true;
        }
        path += len;
        if (*path == ':') ++path;
    }
    return false;
}

/* Waits for a child; its exit status, or -1 when it did not exit normally. */
static int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool imager_keep_standard_streams(void)
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return false;
    return true;
}

bool imager_full_path(const char *path, char *out, size_t size)
{
    if (!path || !*path || !out || size == 0) return false;
    int n = 0;
    if (path[0] == '/') {
        n = QoxCString_format(out, size, "%s", path);
    } else {
        char cwd[PROGRAM_PATH_SIZE];
        if (!getcwd(cwd, sizeof cwd)) return false;
        size_t len = strlen(cwd);
        n = QoxCString_format(out, size, "%s%s%s", cwd, len > 0 && cwd[len - 1] == '/' ? "" : "/", path);
    }
    return n > 0 && static_cast<size_t>(n) < size;
}

bool imager_restart_elevated(const imager_restart_request *request)
{
    if (!request || request->argument_count < 1) return false;
    char pkexec[PROGRAM_PATH_SIZE], env[PROGRAM_PATH_SIZE], self[PROGRAM_PATH_SIZE];
    if (!find_program("pkexec", pkexec, sizeof pkexec)) return false;
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof self) return false;
    self[n] = '\0';

    char display[PROGRAM_PATH_SIZE], xauthority[PROGRAM_PATH_SIZE];
    const char *d = getenv("DISPLAY");
    const char *x = getenv("XAUTHORITY");
    const char *argv[12];
    int argc = 0;
    argv[argc++] = pkexec;
    if ((d && *d) || (x && *x)) {
        if (!find_program("env", env, sizeof env)) return false;
        argv[argc++] = env;
        if (d && *d && QoxCString_format(display, sizeof display, "DISPLAY=%s", d) < static_cast<int>(sizeof display))
            argv[argc++] = display;
        if (x && *x &&
            QoxCString_format(xauthority, sizeof xauthority, "XAUTHORITY=%s", x) < static_cast<int>(sizeof xauthority))
            argv[argc++] = xauthority;
    }
    argv[argc++] = self;
    for (int i = 0; i < request->argument_count && i < 3; ++i) argv[argc++] = request->arguments[i];
    argv[argc] = nullptr;

    pid_t pid = 0;
    if (posix_spawn(&pid, pkexec, nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) return false;
    int status = wait_for(pid);
    return status >= 0 && status != 126 && status != 127;
}

/* Runs a dialog program and collects what it prints; its exit status, or -1. */
static int run_dialog(const char *const *argv, char *out, size_t size, size_t *out_length)
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    size_t length = 0;
    if (!failed) {
        for (;;) {
            char chunk[4096];
            ssize_t got = read(pipefd[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            size_t take = static_cast<size_t>(got);
            if (take > size - 1 - length) take = size - 1 - length; /* the rest is drained, not kept */
            memcpy(out + length, chunk, take);
            length += take;
        }
    }
    close(pipefd[0]);
    out[length] = '\0';
    *out_length = length;
    return failed ? -1 : wait_for(pid);
}

bool imager_choose_image(const char *current_path, char *out_path, size_t path_size)
{
    if (!out_path || path_size == 0) return false;
    static const char k_title[] = "Choose the Lumenwick image";
    char program[PROGRAM_PATH_SIZE], folder[PROGRAM_PATH_SIZE], start[PROGRAM_PATH_SIZE + 16];
    folder[0] = '\0';
    const char *slash = current_path ? strrchr(current_path, '/') : nullptr;
    /* kdialog takes the folder as a bare argument: one starting with a dash
     * would be read as an option, so such a relative folder gets "./". */
    const char *lead = current_path && current_path[0] == '-' ? "./" : "";
    if (slash && static_cast<size_t>(slash - current_path) + 4 <= sizeof folder)
        QoxCString_format(folder, sizeof folder, "%s%.*s/", lead, static_cast<int>(slash - current_path),
                          current_path);

    const char *argv[10];
    int argc = 0;
    if (find_program("zenity", program, sizeof program)) {
        argv[argc++] = program;
        argv[argc++] = "--file-selection";
        argv[argc++] = "--title";
        argv[argc++] = k_title;
        argv[argc++] = "--file-filter=Lumenwick images (*.img) | *.img";
        argv[argc++] = "--file-filter=All files | *";
        if (folder[0]) {
            QoxCString_format(start, sizeof start, "--filename=%s", folder);
            argv[argc++] = start;
        }
    } else if (find_program("kdialog", program, sizeof program)) {
        argv[argc++] = program;
        argv[argc++] = "--title";
        argv[argc++] = k_title;
        argv[argc++] = "--getopenfilename";
        argv[argc++] = folder[0] ? folder : ".";
        argv[argc++] = "*.img|Lumenwick images (*.img)\n*|All files";
    } else {
        return false;
    }
    argv[argc] = nullptr;

    char *chosen = static_cast<char *>(malloc(DIALOG_OUTPUT_MAX));
    if (!chosen) return false;
    size_t length = 0;
    int status = run_dialog(argv, chosen, DIALOG_OUTPUT_MAX, &length);
    while (length > 0 && (chosen[length - 1] == '\n' || chosen[length - 1] == '\r')) chosen[--length] = '\0';
    bool ok = status == 0 && length > 0 && length < path_size && memchr(chosen, '\n', length) == nullptr;
    if (ok) memcpy(out_path, chosen, length + 1);
    free(chosen);
    return ok;
}

#endif

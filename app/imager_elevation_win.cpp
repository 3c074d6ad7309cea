/* imager_elevation_win.cpp - administrator rights and the file dialog on
 * Windows.
 *
 * Elevated means the process token reports TokenElevation. The elevated
 * restart is ShellExecuteExA with the verb "runas"; its parameters are one
 * line, "--as-is" and, for a named image, --image and the path quoted by
 * imager_build_restart (the value need not be a real file name, so a quote
 * or trailing backslash in it is escaped). The dialog is GetOpenFileNameA.
 *
 * Both shell calls go through a seam so tests can see what is passed.
 */
#ifdef _WIN32
#include "imager_start.h"

#include <cstring>
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include "string/qoxc_format.h"

enum { WIN_PATH_SIZE = 260 };

static int real_shell_execute(void *record)
{
    return ShellExecuteExA(static_cast<SHELLEXECUTEINFOA *>(record)) ? 1 : 0;
}

static int real_open_file_name(void *record)
{
    return GetOpenFileNameA(static_cast<OPENFILENAMEA *>(record)) ? 1 : 0;
}

static imager_win_call g_shell_execute = real_shell_execute;
static imager_win_call g_open_file_name = real_open_file_name;

void imager_elevation_set_win_calls(imager_win_call shell_execute, imager_win_call open_file_name)
{
    g_shell_execute = shell_execute ? shell_execute : real_shell_execute;
    g_open_file_name = open_file_name ? open_file_name : real_open_file_name;
}

bool imager_is_elevated(void)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

bool imager_keep_standard_streams(void) { return true; } /* handles are not numbered in order */

static bool is_separator(char c) { return c == '\\' || c == '/'; }

bool imager_full_path(const char *path, char *out, size_t size)
{
    if (!path || !*path || !out || size == 0 || size > MAXDWORD) return false;
    /* "X:\..." and "\\server\..." already name one file from anywhere; they
     * are passed as they are (the ANSI call below stops at MAX_PATH). "\x"
     * and "X:x" depend on the current drive or directory and are completed. */
    bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                 is_separator(path[2]);
    if (drive || (is_separator(path[0]) && is_separator(path[1]))) {
        size_t length = strlen(path);
        if (length >= size) return false;
        memcpy(out, path, length + 1);
        return true;
    }
    DWORD n = GetFullPathNameA(path, static_cast<DWORD>(size), out, nullptr);
    return n > 0 && n < size;
}

bool imager_restart_elevated(const imager_restart_request *request)
{
    if (!request) return false;
    char self[WIN_PATH_SIZE];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return false;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.lpVerb = "runas";
    info.lpFile = self;
    info.lpParameters = request->parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_NORMAL;
    return g_shell_execute(&info) != 0;
}

bool imager_choose_image(const char *current_path, char *out_path, size_t path_size)
{
    if (!out_path || path_size == 0) return false;
    char file[WIN_PATH_SIZE] = "";
    char folder[WIN_PATH_SIZE] = "";
    const char *slash = current_path ? strrchr(current_path, '\\') : nullptr;
    if (slash && static_cast<size_t>(slash - current_path) < sizeof folder)
        QoxCString_format(folder, sizeof folder, "%.*s", static_cast<int>(slash - current_path), current_path);

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = "Lumenwick images (*.img)\0*.img\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
    ofn.lpstrTitle = "Choose the Lumenwick image";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!g_open_file_name(&ofn)) return false;
    size_t length = strnlen(file, sizeof file);
    if (length == 0 || length >= path_size) return false;
    memcpy(out_path, file, length + 1);
    return true;
}

#endif

/* imager_win_api.h - the Win32 calls of the disk survey and the write
 * engine, behind one table of function pointers.
 *
 * Every call that touches a disk or a volume goes through `imager_win`,
 * which starts out as the real calls. Tests swap single entries to show the
 * code disks that Wine does not have (gaps in the drive numbers, a volume
 * spanning two disks, a lock that fails ten times, a write-protected card):
 *
 *   imager_win.create_file = fake_create_file;
 *   imager_win.device_io_control = fake_device_io_control;
 *   ...
 *   imager_win_api_reset();                  // real calls again
 *
 * A fake reports its failure as the real call does: it returns the failure
 * value and sets the thread's last error (SetLastError), so that the error
 * texts come out as they would. The table is not locked: tests change it
 * while nothing else runs. New entries go at the end.
 */
#ifndef IMAGER_WIN_API_H
#define IMAGER_WIN_API_H

#ifdef _WIN32

#include <windows.h>

/* The platform calls, one pointer each; defaults are the real calls. */
typedef struct imager_win_api {
    HANDLE(WINAPI *create_file)(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE template_file); /* CreateFileA */
    BOOL(WINAPI *close_handle)(HANDLE handle);                                       /* CloseHandle */
    BOOL(WINAPI *device_io_control)(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                                    DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped); /* DeviceIoControl */
    HANDLE(WINAPI *find_first_volume)(LPSTR name, DWORD size);                       /* FindFirstVolumeA */
    BOOL(WINAPI *find_next_volume)(HANDLE find, LPSTR name, DWORD size);             /* FindNextVolumeA */
    BOOL(WINAPI *find_volume_close)(HANDLE find);                                    /* FindVolumeClose */
    BOOL(WINAPI *get_volume_path_names_for_volume_name)(LPCSTR volume, LPCH names, DWORD size,
                                                        PDWORD returned); /* GetVolumePathNamesForVolumeNameA */
    BOOL(WINAPI *get_volume_path_name)(LPCSTR path, LPSTR out, DWORD size);          /* GetVolumePathNameA */
    BOOL(WINAPI *get_volume_name_for_volume_mount_point)(LPCSTR mount_point, LPSTR out,
                                                         DWORD size); /* GetVolumeNameForVolumeMountPointA */
    UINT(WINAPI *get_windows_directory)(LPSTR out, UINT size);                       /* GetWindowsDirectoryA */
    BOOL(WINAPI *read_file)(HANDLE file, LPVOID buffer, DWORD length, LPDWORD done,
                            LPOVERLAPPED overlapped);                                /* ReadFile */
    BOOL(WINAPI *write_file)(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD done,
                             LPOVERLAPPED overlapped);                               /* WriteFile */
    BOOL(WINAPI *set_file_pointer_ex)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER new_position,
                                      DWORD method);                                 /* SetFilePointerEx */
    BOOL(WINAPI *flush_file_buffers)(HANDLE file);                                   /* FlushFileBuffers */
    DWORD(WINAPI *get_last_error)(void);                                             /* GetLastError */
    VOID(WINAPI *sleep)(DWORD milliseconds);                                         /* Sleep */
} imager_win_api;

#ifdef __cplusplus
extern "C" {
#endif

extern imager_win_api imager_win;               /* the calls in use */
extern const imager_win_api imager_win_default; /* the real calls */

/* Puts every entry back to the real call. */
void imager_win_api_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
#endif

/* imager_win_api.cpp - the real Win32 calls behind the seam table. */
#ifdef _WIN32

#include "imager_win_api.h"

// The real calls, one per entry. The table is const, so imager_win_api_reset always has an
// untouched set to copy back, whatever a test wrote into imager_win.
const imager_win_api imager_win_default = {
    .create_file = CreateFileA,
    .close_handle = CloseHandle,
    .device_io_control = DeviceIoControl,
    .find_first_volume = FindFirstVolumeA,
    .find_next_volume = FindNextVolumeA,
    .find_volume_close = FindVolumeClose,
    .get_volume_path_names_for_volume_name = GetVolumePathNamesForVolumeNameA,
    .get_volume_path_name = GetVolumePathNameA,
    .get_volume_name_for_volume_mount_point = GetVolumeNameForVolumeMountPointA,
    .get_windows_directory = GetWindowsDirectoryA,
    .read_file = ReadFile,
    .write_file = WriteFile,
    .set_file_pointer_ex = SetFilePointerEx,
    .flush_file_buffers = FlushFileBuffers,
    .get_last_error = GetLastError,
    .sleep = Sleep,
};

// Starts as a copy of the real calls. Tests overwrite single entries while nothing else runs.
imager_win_api imager_win = imager_win_default;

void imager_win_api_reset(void)
{
    // Copies the whole table back in one assignment, so entries added later are reset as well.
    imager_win = imager_win_default;
}

#endif /* _WIN32 */

/* imager_target_win.cpp - taking a physical disk for writing on Windows.
 *
 * Index
 *   1. The claim and its three transfer operations
 *   2. Taking the disk: lock and dismount its volumes, open it, check it is still
 *      the disk surveyed, remove the layout
 *   3. Giving it back
 *
 * Every call goes through the imager_win table, so that tests under Wine
 * (which has no physical disks) can answer in the disk's place.
 */
#ifdef _WIN32

#include "imager_target.h"
#include "imager_disk.h"
#include "imager_win_api.h" /* windows.h, which winioctl.h needs first */

#include <stdlib.h>
#include <string.h>
#include <winioctl.h>

#include "imager_text.h"
#include "string/qoxc_format.h"

/* ---- 1. The claim --------------------------------------------------------- */

enum { MAX_VOLUMES = 16 };

/* A disk taken on Windows. */
struct imager_claim {
    HANDLE disk;                  /* the raw disk, or INVALID_HANDLE_VALUE before it is opened */
    HANDLE volumes[MAX_VOLUMES];  /* its volumes, each locked (the last one perhaps not yet) */
    uint32_t volume_count;        /* handles held in `volumes` */
};

namespace {

enum { LOCK_TRIES = 10, LOCK_PAUSE_MS = 300 };

bool seek(HANDLE file, uint64_t offset)
{
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    return imager_win.set_file_pointer_ex(file, at, nullptr, FILE_BEGIN) != 0;
}

bool win_write(imager_claim *claim, uint64_t offset, const void *buffer, size_t length)
{
    if (!seek(claim->disk, offset))
        return false;
    const unsigned char *at = (const unsigned char *)buffer;
    while (length > 0) {
        DWORD done = 0;
        DWORD ask = length > 0x40000000u ? 0x40000000u : (DWORD)length;
        if (!imager_win.write_file(claim->disk, at, ask, &done, nullptr) || done == 0)
            return false;
        at += done;
        length -= done;
    }
    return true;
}

bool win_read_back(imager_claim *claim, uint64_t offset, void *buffer, size_t length)
{
    if (!seek(claim->disk, offset))
        return false;
    unsigned char *at = (unsigned char *)buffer;
    while (length > 0) {
        DWORD done = 0;
        DWORD ask = length > 0x40000000u ? 0x40000000u : (DWORD)length;
        if (!imager_win.read_file(claim->disk, at, ask, &done, nullptr) || done == 0)
            return false;
        at += done;
        length -= done;
    }
    return true;
}

bool win_flush(imager_claim *claim)
{
    return imager_win.flush_file_buffers(claim->disk) != 0;
}

bool control(HANDLE device, DWORD code)
{
    DWORD returned = 0;
    return imager_win.device_io_control(device, code, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

/* ---- 3. Giving it back (used by a failed take too) ------------------------- */

void win_give_back(imager_claim *claim)
{
    if (!claim)
        return;
    if (claim->disk != INVALID_HANDLE_VALUE) {
        imager_win.flush_file_buffers(claim->disk);
        control(claim->disk, IOCTL_DISK_UPDATE_PROPERTIES); /* Windows reads the new table */
        imager_win.close_handle(claim->disk);
    }
    for (uint32_t i = 0; i < claim->volume_count; i++) {
        control(claim->volumes[i], FSCTL_UNLOCK_VOLUME);
        imager_win.close_handle(claim->volumes[i]);
    }
    free(claim);
}

/* ---- 2. Taking the disk ---------------------------------------------------- */

/* Locks one volume, trying ten times and pausing 300 ms after every failed
 * attempt (the last one too). */
bool lock_volume(HANDLE volume)
{
    for (int attempt = 0; attempt < LOCK_TRIES; attempt++) {
        if (control(volume, FSCTL_LOCK_VOLUME))
            return true;
        imager_win.sleep(LOCK_PAUSE_MS);
    }
    return false;
}

/* Opens, locks and dismounts every volume of the disk. False with the
 * message set when one cannot be opened or stays in use. */
bool take_volumes(imager_claim *claim, const imager_disk *disk, char *message, size_t message_size)
{
    char (*names)[IMAGER_VOLUME_NAME_SIZE] =
        (char (*)[IMAGER_VOLUME_NAME_SIZE])calloc(MAX_VOLUMES + 1, IMAGER_VOLUME_NAME_SIZE);
    if (!names) {
        QoxCString_format(message, message_size, "out of memory");
        return false;
    }
    /* One name more than can be held: a volume left unlocked would stay
     * mounted while the disk under it is overwritten. */
    uint32_t count = imager_disk_volumes(disk->number, names, MAX_VOLUMES + 1, nullptr, 0);
    if (count > MAX_VOLUMES) {
        QoxCString_format(message, message_size, "%s has more than %d volumes: this program cannot lock them all",
                          disk->device_path, (int)MAX_VOLUMES);
        free(names);
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; i++) {
        HANDLE volume = imager_win.create_file(names[i], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (volume == INVALID_HANDLE_VALUE) {
            char context[96];
            QoxCString_format(context, sizeof context, "a volume on %s could not be opened", disk->device_path);
            imager_system_error_text(message, message_size, context);
            ok = false;
            break;
        }
        claim->volumes[claim->volume_count++] = volume;
        if (!lock_volume(volume)) {
            QoxCString_format(message, message_size,
                              "a volume on %s (%s) is in use by another program: close what has files open on it",
                              disk->device_path, disk->letters[0] ? disk->letters : "no drive letter");
            ok = false;
            break;
        }
        control(volume, FSCTL_DISMOUNT_VOLUME); /* the result does not matter: the lock holds it */
    }
    free(names);
    return ok;
}

/* Whether the disk behind handle has the surveyed size and sector size;
 * false, with the message set, when it does not. */
bool same_disk(HANDLE handle, const imager_disk *disk, char *message, size_t message_size)
{
    uint64_t size = 0;
    uint32_t sector_size = 0;
    if (imager_disk_geometry(handle, &size, &sector_size) && size == disk->size && sector_size == disk->sector_size)
        return true;
    QoxCString_format(message, message_size, "%s is no longer the disk that was chosen: look again",
                      disk->device_path);
    return false;
}

imager_claim *win_take(const imager_disk *disk, imager_target *out_target, char *message, size_t message_size)
{
    /* PhysicalDriveN is opened again, perhaps minutes after the survey: a
     * stick swapped for another in between can take over the same number.
     * That is asked before its volumes are locked and dismounted, so another
     * stick's volumes are never taken from it, and again once the disk is
     * open for writing, for a swap in between. */
    HANDLE query = imager_win.create_file(disk->device_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr); /* no rights: a question only */
    if (query != INVALID_HANDLE_VALUE) { /* else the open for writing below says why */
        const bool same = same_disk(query, disk, message, message_size);
        imager_win.close_handle(query);
        if (!same)
            return nullptr;
    }
    imager_claim *claim = (imager_claim *)calloc(1, sizeof *claim);
    if (!claim) {
        QoxCString_format(message, message_size, "out of memory");
        return nullptr;
    }
    claim->disk = INVALID_HANDLE_VALUE;

    if (!take_volumes(claim, disk, message, message_size)) {
        win_give_back(claim);
        return nullptr;
    }

    char context[96];
    claim->disk = imager_win.create_file(disk->device_path, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (claim->disk == INVALID_HANDLE_VALUE) {
        QoxCString_format(context, sizeof context, "%s could not be opened for writing", disk->device_path);
        imager_system_error_text(message, message_size, context);
        win_give_back(claim);
        return nullptr;
    }
    if (!same_disk(claim->disk, disk, message, message_size)) {
        win_give_back(claim);
        return nullptr;
    }
    if (!control(claim->disk, IOCTL_DISK_IS_WRITABLE)) {
        QoxCString_format(context, sizeof context, "%s cannot be written", disk->device_path);
        imager_system_error_text(message, message_size, context);
        win_give_back(claim);
        return nullptr;
    }
    control(claim->disk, IOCTL_DISK_DELETE_DRIVE_LAYOUT);
    control(claim->disk, IOCTL_DISK_UPDATE_PROPERTIES);

    out_target->claim = claim;
    out_target->disk_size = disk->size;
    out_target->sector_size = disk->sector_size;
    out_target->read_back = win_read_back;
    out_target->write = win_write;
    out_target->flush = win_flush;
    return claim;
}

const imager_target_ops win_target_ops = {
    .take = win_take,
    .give_back = win_give_back,
};

} // namespace

const imager_target_ops *imager_target_platform(void)
{
    return &win_target_ops;
}

#endif /* _WIN32 */

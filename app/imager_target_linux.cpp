/* imager_target_linux.cpp - taking a disk for writing on Linux.
 *
 * Index
 *   1. The claim and its three transfer operations
 *   2. Who holds files open under a mount point (/proc)
 *   3. Taking the disk: unmount, open exclusively, remove the layout
 *   4. Giving it back
 *
 * Writes and the read-back go through a second descriptor opened with
 * O_DIRECT whenever offset, length and buffer suit it: the compare must see
 * what the device holds, not the page cache. The flush also drops the
 * device's cache (BLKFLSBUF), so even a transfer that cannot go direct (a
 * sector size the survey got wrong) reads from the device.
 */
#ifndef _WIN32

#include "imager_target.h"
#include "imager_disk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "imager_linux_api.h"
#include "imager_text.h"
#include "string/qoxc_format.h"

/* ---- 1. The claim --------------------------------------------------------- */

/* A disk taken on Linux. */
struct imager_claim {
    int fd;                 /* O_RDWR | O_EXCL: keeps every other exclusive user out */
    int direct_fd;          /* O_RDWR | O_DIRECT, or -1 when the device refuses it */
    uint32_t device_sector; /* the device's own logical sector size (BLKSSZGET) */
};

namespace {

enum {
    UNMOUNT_TRIES = 10,
    UNMOUNT_PAUSE_MS = 300,
    MAX_VOLUMES = 16,
    LAYOUT_ZERO_SIZE = 0x100000 /* first and last mebibyte: MBR, both GPT copies, old superblocks */
};

bool suits_direct(const imager_claim *claim, uint64_t offset, const void *buffer, size_t length)
{
    uint32_t unit = claim->device_sector ? claim->device_sector : 512;
    return claim->direct_fd >= 0 && offset % unit == 0 && length % unit == 0 &&
           (uintptr_t)buffer % unit == 0;
}

bool linux_write(imager_claim *claim, uint64_t offset, const void *buffer, size_t length)
{
    int fd = suits_direct(claim, offset, buffer, length) ? claim->direct_fd : claim->fd;
    const unsigned char *at = (const unsigned char *)buffer;
    while (length > 0) {
        ssize_t done = imager_linux.pwrite(fd, at, length, (off_t)offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        offset += (uint64_t)done;
        length -= (size_t)done;
    }
    return true;
}

bool linux_read_back(imager_claim *claim, uint64_t offset, void *buffer, size_t length)
{
    int fd = suits_direct(claim, offset, buffer, length) ? claim->direct_fd : claim->fd;
    unsigned char *at = (unsigned char *)buffer;
    while (length > 0) {
        ssize_t done = imager_linux.pread(fd, at, length, (off_t)offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        offset += (uint64_t)done;
        length -= (size_t)done;
    }
    return true;
}

bool linux_flush(imager_claim *claim)
{
    if (imager_linux.fsync(claim->fd) != 0)
        return false;
    /* Written data is on the device now; forget the cached copy so that no
     * later read can be answered from memory. */
    imager_linux.ioctl(claim->fd, BLKFLSBUF, nullptr);
    return true;
}

void sleep_ms(unsigned milliseconds)
{
    if (imager_linux.sleep_ms)
        imager_linux.sleep_ms(milliseconds);
}

/* ---- 2. Who holds files open under a mount point -------------------------- */

bool link_is_under(const char *link_path, const char *mount_point)
{
    char target[4096];
    ssize_t n = readlink(link_path, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return imager_path_is_under(target, mount_point);
}

/* Does process `pid` (a /proc directory) have its working directory, root,
 * program or an open file under the mount point? */
bool process_holds(const char *proc, const char *pid, const char *mount_point)
{
    static const char *const links[] = {"cwd", "root", "exe"};
    char path[512];
    for (const char *link : links) {
        QoxCString_format(path, sizeof path, "%s/%s/%s", proc, pid, link);
        if (link_is_under(path, mount_point))
            return true;
    }
    QoxCString_format(path, sizeof path, "%s/%s/fd", proc, pid);
    DIR *fds = opendir(path);
    if (!fds)
        return false;
    bool holds = false;
    while (struct dirent *entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char fd_path[600];
        QoxCString_format(fd_path, sizeof fd_path, "%s/%s", path, entry->d_name);
        if (link_is_under(fd_path, mount_point)) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

/* Appends "name" (", name" after the first) unless it is already listed. */
void append_program(char *out, size_t size, const char *name)
{
    size_t name_length = strlen(name);
    for (const char *at = out; (at = strstr(at, name)) != nullptr; at += name_length) {
        bool starts = at == out || (at >= out + 2 && at[-2] == ',' && at[-1] == ' ');
        bool ends = at[name_length] == '\0' || at[name_length] == ',';
        if (starts && ends)
            return;
    }
    size_t used = strlen(out);
    if (used + name_length + 3 > size)
        return; /* no room: the list stays as it is */
    QoxCString_format(out + used, size - used, "%s%s", used ? ", " : "", name);
}

/* The names of the programs that hold files open under the mount point,
 * "sleep, less", or empty when none could be found. */
void busy_programs(const char *mount_point, char *out, size_t size)
{
    out[0] = '\0';
    char proc[1100];
    if (!imager_linux_path(proc, sizeof proc, "/proc"))
        return;
    DIR *dir = opendir(proc);
    if (!dir)
        return;
    char self[32];
    QoxCString_format(self, sizeof self, "%ld", (long)getpid());
    while (struct dirent *entry = readdir(dir)) {
        const char *pid = entry->d_name;
        if (pid[0] < '0' || pid[0] > '9' || strcmp(pid, self) == 0)
            continue;
        if (!process_holds(proc, pid, mount_point))
            continue;
        char comm_path[1200], name[64] = "";
        QoxCString_format(comm_path, sizeof comm_path, "%s/%s/comm", proc, pid);
        int fd = open(comm_path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n = read(fd, name, sizeof name - 1);
        close(fd);
        if (n <= 0)
            continue;
        name[n] = '\0';
        name[strcspn(name, "\n")] = '\0';
        if (name[0])
            append_program(out, size, name);
    }
    closedir(dir);
}

/* ---- 3. Taking the disk ---------------------------------------------------- */

void release(imager_claim *claim)
{
    if (claim->direct_fd >= 0)
        imager_linux.close(claim->direct_fd);
    if (claim->fd >= 0)
        imager_linux.close(claim->fd);
    free(claim);
}

/* Unmounts one mount point, trying ten times 300 ms apart. */
bool unmount(const char *mount_point)
{
    for (int attempt = 0; attempt < UNMOUNT_TRIES; attempt++) {
        if (imager_linux.umount2(mount_point, 0) == 0)
            return true;
        if (errno == EINVAL || errno == ENOENT)
            return true; /* not mounted any more */
        sleep_ms(UNMOUNT_PAUSE_MS);
    }
    return false;
}

/* Unmounts every file system on the disk, the last mounted first (so that
 * one mounted inside another goes before it). False with the message set
 * when one stays busy. */
bool unmount_all(const imager_disk *disk, char *message, size_t message_size)
{
    char (*names)[IMAGER_VOLUME_NAME_SIZE] =
        (char (*)[IMAGER_VOLUME_NAME_SIZE])calloc(MAX_VOLUMES, IMAGER_VOLUME_NAME_SIZE);
    if (!names) {
        QoxCString_format(message, message_size, "out of memory");
        return false;
    }
    char mount_points[IMAGER_DISK_LETTERS_SIZE] = "";
    uint32_t count = imager_disk_volumes(disk->number, names, MAX_VOLUMES, mount_points, sizeof mount_points);
    bool ok = true;
    for (uint32_t i = count; i-- > 0;) {
        if (unmount(names[i]))
            continue;
        char programs[160];
        busy_programs(names[i], programs, sizeof programs);
        QoxCString_format(message, message_size,
                          "a volume on %s (%s) is in use by another program: close what has files open on it%s%s",
                          disk->device_path, mount_points[0] ? mount_points : "no mount point",
                          programs[0] ? ": " : "", programs);
        ok = false;
        break;
    }
    free(names);
    return ok;
}

bool device_is_read_only(int fd)
{
    int read_only = 0;
    return imager_linux.ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0;
}

/* Asks the kernel to forget the disk's partitions: with them gone nothing
 * can mount a half-written partition. Failures are not fatal: the zeroed
 * tables and the re-read at the end settle the layout. */
void drop_partitions(imager_claim *claim, const imager_disk *disk)
{
    const char *name = strrchr(disk->device_path, '/');
    name = name ? name + 1 : disk->device_path;
    char sys[1200], path[1400];
    char block[300];
    QoxCString_format(block, sizeof block, "/sys/block/%s", name);
    if (!imager_linux_path(sys, sizeof sys, block))
        return;
    DIR *dir = opendir(sys);
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir)) {
        if (strncmp(entry->d_name, name, strlen(name)) != 0)
            continue;
        QoxCString_format(path, sizeof path, "%s/%s/partition", sys, entry->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char number[16] = "";
        ssize_t n = read(fd, number, sizeof number - 1);
        close(fd);
        if (n <= 0)
            continue;
        struct blkpg_partition partition;
        memset(&partition, 0, sizeof partition);
        partition.pno = atoi(number);
        struct blkpg_ioctl_arg arg;
        memset(&arg, 0, sizeof arg);
        arg.op = BLKPG_DEL_PARTITION;
        arg.datalen = sizeof partition;
        arg.data = &partition;
        imager_linux.ioctl(claim->fd, BLKPG, &arg);
    }
    closedir(dir);
}

/* Zeroes the first and the last mebibyte: the MBR, the primary GPT and the
 * backup GPT at the end are gone, so a copy that stops early leaves a disk
 * without a partition table rather than a stale one. False (errno set) when
 * the zeroes did not reach the device: the old table would outlive a failed
 * copy. The end goes first, so a failure at the start leaves the disk as
 * usable as it was. */
bool zero_layout(imager_claim *claim, uint64_t disk_size, uint32_t sector_size)
{
    void *block = nullptr;
    if (posix_memalign(&block, IMAGER_TARGET_BUFFER_ALIGN, LAYOUT_ZERO_SIZE) != 0) {
        errno = ENOMEM;
        return false;
    }
    memset(block, 0, LAYOUT_ZERO_SIZE);
    uint64_t length = disk_size < (uint64_t)LAYOUT_ZERO_SIZE ? disk_size : (uint64_t)LAYOUT_ZERO_SIZE;
    if (sector_size)
        length -= length % sector_size;
    bool ok = length == 0 || (linux_write(claim, disk_size - length, block, (size_t)length) &&
                              linux_write(claim, 0, block, (size_t)length) && imager_linux.fsync(claim->fd) == 0);
    int err = errno;
    free(block);
    errno = err;
    return ok;
}

/* The device is opened by its path, perhaps minutes after the survey; by
 * then the path may lead to another device, or the stick may have been
 * swapped for another under the same name. Its device number and size must
 * still be the surveyed ones. */
bool is_surveyed_disk(int fd, const imager_disk *disk)
{
    struct stat info;
    uint64_t size = 0;
    return imager_linux.fstat(fd, &info) == 0 && S_ISBLK(info.st_mode) &&
           imager_disk_number(major(info.st_rdev), minor(info.st_rdev)) == disk->number &&
           imager_linux.ioctl(fd, BLKGETSIZE64, &size) == 0 && size == disk->size;
}

/* Refuses the take of a device that is not the surveyed disk. */
imager_claim *not_the_chosen_disk(imager_claim *claim, const imager_disk *disk, char *message, size_t message_size)
{
    QoxCString_format(message, message_size, "%s is no longer the disk that was chosen: look again", disk->device_path);
    release(claim);
    return nullptr;
}

/* For an open that was refused: is the device itself read-only? */
bool path_is_read_only(const char *device_path)
{
    int fd = imager_linux.open(device_path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool read_only = device_is_read_only(fd);
    imager_linux.close(fd);
    return read_only;
}

imager_claim *linux_take(const imager_disk *disk, imager_target *out_target, char *message, size_t message_size)
{
    imager_claim *claim = (imager_claim *)calloc(1, sizeof *claim);
    if (!claim) {
        QoxCString_format(message, message_size, "out of memory");
        return nullptr;
    }
    claim->fd = -1;
    claim->direct_fd = -1;

    /* Asked before anything is unmounted, so a stick swapped in under the
     * same name keeps its file systems; asked again once the disk is held.
     * When even this open fails, the open for writing below says why. */
    int query = imager_linux.open(disk->device_path, O_RDONLY | O_CLOEXEC, 0);
    if (query >= 0) {
        const bool same = is_surveyed_disk(query, disk);
        imager_linux.close(query);
        if (!same)
            return not_the_chosen_disk(claim, disk, message, message_size);
    }

    if (!unmount_all(disk, message, message_size)) {
        release(claim);
        return nullptr;
    }

    claim->fd = imager_linux.open(disk->device_path, O_RDWR | O_EXCL | O_CLOEXEC, 0);
    if (claim->fd < 0) {
        char context[96];
        int err = errno;
        bool read_only = err == EROFS || (err == EACCES && path_is_read_only(disk->device_path));
        QoxCString_format(context, sizeof context,
                          read_only ? "%s cannot be written" : "%s could not be opened for writing",
                          disk->device_path);
        errno = err;
        imager_system_error_text(message, message_size, context);
        release(claim);
        return nullptr;
    }
    if (!is_surveyed_disk(claim->fd, disk))
        return not_the_chosen_disk(claim, disk, message, message_size);
    if (device_is_read_only(claim->fd)) {
        char context[96];
        QoxCString_format(context, sizeof context, "%s cannot be written", disk->device_path);
        imager_set_last_error_code(EROFS);
        imager_system_error_text(message, message_size, context);
        release(claim);
        return nullptr;
    }
    int sector = 0;
    if (imager_linux.ioctl(claim->fd, BLKSSZGET, &sector) == 0 && sector > 0)
        claim->device_sector = (uint32_t)sector;
    else
        claim->device_sector = disk->sector_size;
    claim->direct_fd = imager_linux.open(disk->device_path, O_RDWR | O_DIRECT | O_CLOEXEC, 0);
    /* Opened by path again: the node may have changed since the check. */
    if (claim->direct_fd >= 0 && !is_surveyed_disk(claim->direct_fd, disk))
        return not_the_chosen_disk(claim, disk, message, message_size);

    drop_partitions(claim, disk);
    if (!zero_layout(claim, disk->size, claim->device_sector)) {
        char context[128];
        int err = errno;
        QoxCString_format(context, sizeof context, "%s: its partition table could not be removed", disk->device_path);
        errno = err;
        imager_system_error_text(message, message_size, context);
        /* The partitions were dropped above; let the kernel show what the
         * disk still holds. */
        imager_linux.ioctl(claim->fd, BLKRRPART, nullptr);
        release(claim);
        return nullptr;
    }

    out_target->claim = claim;
    out_target->disk_size = disk->size;
    out_target->sector_size = disk->sector_size;
    out_target->read_back = linux_read_back;
    out_target->write = linux_write;
    out_target->flush = linux_flush;
    return claim;
}

/* ---- 4. Giving it back ----------------------------------------------------- */

void linux_give_back(imager_claim *claim)
{
    if (!claim)
        return;
    if (claim->fd >= 0) {
        imager_linux.fsync(claim->fd);
        /* The kernel reads the new partition table; partitions appear. */
        imager_linux.ioctl(claim->fd, BLKRRPART, nullptr);
    }
    release(claim);
}

const imager_target_ops linux_target_ops = {
    .take = linux_take,
    .give_back = linux_give_back,
};

} // namespace

const imager_target_ops *imager_target_platform(void)
{
    return &linux_target_ops;
}

#endif /* !_WIN32 */

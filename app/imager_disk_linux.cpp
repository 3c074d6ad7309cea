/* imager_disk_linux.cpp - the disk survey on Linux.
 *
 * Index
 *   1. Reading the sysfs and /proc trees
 *   2. Following a device down to whole disks (partitions, dm, md, loop files)
 *   3. Mounts and the disks under them
 *   4. The survey: imager_list_disks, imager_image_is_on_disk, imager_disk_volumes
 *
 * Disks are the whole block devices under /sys/block, except ram and zram
 * devices and loop devices that have nothing attached. A disk's number is
 * the kernel's device number (major << 20 | minor): it stays the same while
 * the device stays attached, and names the device again for the write.
 * Everything here reads sysfs and /proc; a device node is opened (read-only)
 * only when sysfs does not give its size.
 */
#ifndef _WIN32

#include "imager_disk.h"
#include "imager_linux_api.h"

#include "string/qoxc_format.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

enum { k_path_size = 4096, k_max_depth = 16 };

/* ---- 1. Reading the sysfs and /proc trees ------------------------------- */


/* Reads a small text file of the (possibly relocated) tree; trailing line
 * breaks are removed. False when it cannot be read. */
bool read_tree_text(const char *path, char *out, size_t size)
{
    char mapped[k_path_size];
    if (size == 0 || !imager_linux_path(mapped, sizeof mapped, path))
        return false;
    int fd = ::open(mapped, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    while (used + 1 < size) {
        ssize_t n = ::read(fd, out + used, size - 1 - used);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    ::close(fd);
    while (used > 0 && (out[used - 1] == '\n' || out[used - 1] == '\r'))
        used--;
    out[used] = '\0';
    return true;
}

bool tree_exists(const char *path)
{
    char mapped[k_path_size];
    return imager_linux_path(mapped, sizeof mapped, path) && ::access(mapped, F_OK) == 0;
}

bool read_tree_u64(const char *path, uint64_t *out)
{
    char text[32];
    if (!read_tree_text(path, text, sizeof text) || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (*end != '\0' && *end != '\n' && *end != ' ')
        return false;
    *out = value;
    return true;
}

/* A "dev" file: "MAJOR:MINOR". */
bool read_tree_dev(const char *path, uint32_t *out)
{
    char text[32];
    unsigned major_number = 0, minor_number = 0;
    if (!read_tree_text(path, text, sizeof text) ||
        sscanf(text, "%u:%u", &major_number, &minor_number) != 2)
        return false;
    *out = imager_disk_number(major_number, minor_number);
    return true;
}

/* The names in a directory of the tree, without "." and "..". */
std::vector<std::string> list_tree_dir(const char *path)
{
    std::vector<std::string> names;
    char mapped[k_path_size];
    if (!imager_linux_path(mapped, sizeof mapped, path))
        return names;
    DIR *dir = ::opendir(mapped);
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = ::readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

/* ---- 3 (records). Mounts -------------------------------------------------- */

/* One line of /proc/self/mountinfo, with the disks its file system lies on. */
struct mount_entry {
    uint32_t dev;                /* st_dev of files on it */
    std::string point;           /* mount point, unescaped */
    std::string source;          /* mount source, unescaped ("/dev/sda1", "tmpfs", ...) */
    std::vector<uint32_t> disks; /* whole devices under it */
};

/* ---- 2. Following a device down to whole disks ---------------------------- */

void disks_of_device(uint32_t number, std::vector<uint32_t> &out,
                     const std::vector<mount_entry> *mounts, int depth);

/* A device sysfs knows: a partition leads to its disk; a whole device counts
 * itself, then whatever it is built on (device-mapper and md list them as
 * slaves; a loop device its backing file, which lies on some other device). */
void follow_block_device(uint32_t number, std::vector<uint32_t> &out,
                         const std::vector<mount_entry> *mounts, int depth)
{
    if (depth > k_max_depth || std::find(out.begin(), out.end(), number) != out.end())
        return;
    char base[96], path[k_path_size];
    QoxCString_format(base, sizeof base, "/sys/dev/block/%u:%u", number >> 20, number & 0xFFFFFu);
    QoxCString_format(path, sizeof path, "%s/partition", base);
    if (tree_exists(path)) {
        uint32_t parent = 0;
        QoxCString_format(path, sizeof path, "%s/../dev", base);
        if (read_tree_dev(path, &parent))
            follow_block_device(parent, out, mounts, depth + 1);
        return;
    }
    out.push_back(number);
    QoxCString_format(path, sizeof path, "%s/slaves", base);
    for (const std::string &slave : list_tree_dir(path)) {
        uint32_t below = 0;
        QoxCString_format(path, sizeof path, "%s/slaves/%s/dev", base, slave.c_str());
        if (read_tree_dev(path, &below))
            follow_block_device(below, out, mounts, depth + 1);
    }
    char backing[k_path_size];
    QoxCString_format(path, sizeof path, "%s/loop/backing_file", base);
    if (read_tree_text(path, backing, sizeof backing) && backing[0] == '/') {
        /* A file deleted while attached keeps its device; the name does not help then. */
        struct stat info;
        if (imager_linux.stat(backing, &info) == 0)
            disks_of_device((uint32_t)imager_disk_number(major(info.st_dev), minor(info.st_dev)), out,
                            mounts, depth + 1);
    }
}

/* The disks under a file system's device number. Some file systems (btrfs,
 * for one) give their files a device number of their own that sysfs does
 * not know; the mount's source device stands in for it then. */
void disks_of_device(uint32_t number, std::vector<uint32_t> &out,
                     const std::vector<mount_entry> *mounts, int depth)
{
    if (depth > k_max_depth)
        return;
    char path[96];
    QoxCString_format(path, sizeof path, "/sys/dev/block/%u:%u", number >> 20, number & 0xFFFFFu);
    if (tree_exists(path)) {
        follow_block_device(number, out, mounts, depth);
        return;
    }
    if (mounts == nullptr)
        return;
    for (const mount_entry &mount : *mounts) {
        if (mount.dev != number || mount.source.rfind("/dev/", 0) != 0)
            continue;
        char mapped[k_path_size];
        struct stat info;
        if (imager_linux_path(mapped, sizeof mapped, mount.source.c_str()) &&
            imager_linux.stat(mapped, &info) == 0 && S_ISBLK(info.st_mode)) {
            uint32_t source = imager_disk_number(major(info.st_rdev), minor(info.st_rdev));
            char source_path[96];
            QoxCString_format(source_path, sizeof source_path, "/sys/dev/block/%u:%u",
                              source >> 20, source & 0xFFFFFu);
            if (source != number && tree_exists(source_path))
                follow_block_device(source, out, mounts, depth + 1);
            return;
        }
    }
}

/* ---- 3. Mounts and the disks under them ----------------------------------- */

/* mountinfo writes space, tab, newline and backslash as \ooo. */
std::string unescape_mount_text(const char *text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\\' && i + 3 < length && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += (char)(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

/* Splits one mountinfo line; false for a line that does not have its shape. */
bool parse_mount_line(const char *line, mount_entry *out)
{
    std::vector<std::pair<const char *, size_t>> fields;
    const char *p = line;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ')
            p++;
        fields.emplace_back(start, (size_t)(p - start));
    }
    /* id parent major:minor root point options [optional...] - type source super */
    if (fields.size() < 10)
        return false;
    size_t dash = 6;
    while (dash < fields.size() && !(fields[dash].second == 1 && fields[dash].first[0] == '-'))
        dash++;
    if (dash + 2 >= fields.size())
        return false;
    unsigned major_number = 0, minor_number = 0;
    std::string dev(fields[2].first, fields[2].second);
    if (sscanf(dev.c_str(), "%u:%u", &major_number, &minor_number) != 2)
        return false;
    out->dev = imager_disk_number(major_number, minor_number);
    out->point = unescape_mount_text(fields[4].first, fields[4].second);
    out->source = unescape_mount_text(fields[dash + 2].first, fields[dash + 2].second);
    return true;
}

/* Every mount of this process's view, each with the disks it lies on. */
std::vector<mount_entry> load_mounts()
{
    std::vector<mount_entry> mounts;
    char path[k_path_size];
    if (!imager_linux_path(path, sizeof path, "/proc/self/mountinfo"))
        return mounts;
    FILE *file = fopen(path, "re");
    if (file == nullptr)
        return mounts;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) >= 0) {
        if (length > 0 && line[length - 1] == '\n')
            line[length - 1] = '\0';
        mount_entry entry;
        if (parse_mount_line(line, &entry))
            mounts.push_back(std::move(entry));
    }
    free(line);
    fclose(file);
    for (mount_entry &mount : mounts)
        disks_of_device(mount.dev, mount.disks, &mounts, 0);
    return mounts;
}

/* Appends one mount point to the letters text while whole entries fit in
 * 63 bytes; a first entry longer than that is cut, so the user still sees
 * that the disk is in use. Returns false once the text is full. */
bool append_letter(char *letters, size_t size, const char *point)
{
    size_t used = strnlen(letters, size);
    size_t length = strlen(point);
    size_t need = used + (used ? 1 : 0) + length;
    if (used == 0 && need >= size) {
        QoxCString_format(letters, size, "%s", point);
        return false;
    }
    if (need >= size)
        return false;
    QoxCString_format(letters + used, size - used, "%s%s", used ? " " : "", point);
    return true;
}

/* Mount points on disk `number`, in mount order, each once. */
std::vector<const mount_entry *> mounts_on_disk(const std::vector<mount_entry> &mounts, uint32_t number)
{
    std::vector<const mount_entry *> found;
    for (const mount_entry &mount : mounts) {
        if (std::find(mount.disks.begin(), mount.disks.end(), number) == mount.disks.end())
            continue;
        bool seen = false;
        for (const mount_entry *other : found)
            seen = seen || other->point == mount.point;
        if (!seen)
            found.push_back(&mount);
    }
    return found;
}

void fill_letters(const std::vector<mount_entry> &mounts, uint32_t number, char *letters, size_t size)
{
    if (letters == nullptr || size == 0)
        return;
    letters[0] = '\0';
    for (const mount_entry *mount : mounts_on_disk(mounts, number)) {
        if (!append_letter(letters, size, mount->point.c_str()))
            break;
    }
}

/* The mount a path lies in: the longest mount point the path is under (of
 * equal ones the last mounted, which hides the others). */
const mount_entry *mount_holding(const std::vector<mount_entry> &mounts, const char *path)
{
    const mount_entry *best = nullptr;
    for (const mount_entry &mount : mounts) {
        if (imager_path_is_under(path, mount.point.c_str()) &&
            (best == nullptr || mount.point.size() >= best->point.size()))
            best = &mount;
    }
    return best;
}

/* The disks under the file at `path`, whose files carry device number `dev`.
 * btrfs gives each subvolume a number of its own that neither sysfs nor
 * mountinfo knows; the mount the path lies in then tells the disks. */
void disks_of_path(const char *path, dev_t dev, std::vector<uint32_t> &out,
                   const std::vector<mount_entry> &mounts)
{
    std::vector<uint32_t> found;
    disks_of_device(imager_disk_number(major(dev), minor(dev)), found, &mounts, 0);
    if (found.empty()) {
        char resolved[PATH_MAX];
        const char *at = ::realpath(path, resolved) ? resolved : path;
        const mount_entry *mount = at[0] == '/' ? mount_holding(mounts, at) : nullptr;
        if (mount)
            found = mount->disks;
    }
    for (uint32_t number : found)
        if (std::find(out.begin(), out.end(), number) == out.end())
            out.push_back(number);
}

/* ---- 4. The survey -------------------------------------------------------- */

/* Where the device sits, from the components of its sysfs path. */
void find_bus(const char *name, imager_disk *disk)
{
    char path[k_path_size], link[k_path_size], mapped[k_path_size];
    QoxCString_format(path, sizeof path, "/sys/block/%s", name);
    std::string target;
    if (imager_linux_path(mapped, sizeof mapped, path)) {
        ssize_t n = ::readlink(mapped, link, sizeof link - 1);
        if (n > 0) {
            link[n] = '\0';
            target = link;
        }
    }
    bool usb = false, mmc = false, nvme = false, ata = false, scsi = false, virtio = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        std::string part = target.substr(start, end - start);
        auto numbered = [&part](const char *prefix) {
            size_t n = strlen(prefix);
            return part.size() > n && part.compare(0, n, prefix) == 0 && part[n] >= '0' && part[n] <= '9';
        };
        usb = usb || numbered("usb");
        mmc = mmc || numbered("mmc");
        nvme = nvme || numbered("nvme");
        ata = ata || numbered("ata");
        scsi = scsi || numbered("host") || numbered("target");
        virtio = virtio || numbered("virtio");
        start = end + 1;
    }
    QoxCString_format(path, sizeof path, "/sys/block/%s/dm", name);
    bool mapper = tree_exists(path);
    bool loop = strncmp(name, "loop", 4) == 0;

    const char *bus = "?";
    uint8_t removable = 0;
    if (usb) {
        bus = "USB";
        removable = 1;
    } else if (mmc) {
        char type[16] = "";
        QoxCString_format(path, sizeof path, "/sys/block/%s/device/type", name);
        read_tree_text(path, type, sizeof type);
        bus = strncmp(type, "MMC", 3) == 0 ? "MMC" : "SD";
        removable = 1;
    } else if (nvme) {
        bus = "NVMe";
    } else if (ata) {
        bus = "SATA";
    } else if (scsi) {
        bus = "SCSI";
    } else if (virtio || loop || mapper) {
        bus = "Virtual";
    }
    QoxCString_format(disk->bus, sizeof disk->bus, "%s", bus);
    if (!removable) {
        uint64_t flag = 0;
        QoxCString_format(path, sizeof path, "/sys/block/%s/removable", name);
        if (read_tree_u64(path, &flag))
            removable = flag ? 1 : 0;
    }
    disk->removable_kind = removable;
}

/* Vendor and model as the device reports them. Some drivers put a numeric
 * id ("0x1af4") in `vendor`, which names nothing; memory cards have `name`
 * where others have `model`. */
void find_name(const char *name, imager_disk *disk)
{
    char path[k_path_size], text[IMAGER_DISK_NAME_SIZE];
    QoxCString_format(path, sizeof path, "/sys/block/%s/device/vendor", name);
    if (read_tree_text(path, text, sizeof text) && strncmp(text, "0x", 2) != 0)
        imager_disk_append_name(disk->name, text, strlen(text));
    QoxCString_format(path, sizeof path, "/sys/block/%s/device/model", name);
    if (!read_tree_text(path, text, sizeof text)) {
        QoxCString_format(path, sizeof path, "/sys/block/%s/device/name", name);
        if (!read_tree_text(path, text, sizeof text))
            text[0] = '\0';
    }
    imager_disk_append_name(disk->name, text, strlen(text));
}

/* Size and logical sector size from sysfs, else from the device itself. */
bool find_size(const char *name, imager_disk *disk)
{
    char path[k_path_size];
    uint64_t sectors = 0, sector_size = 0;
    QoxCString_format(path, sizeof path, "/sys/block/%s/size", name);
    bool have_size = read_tree_u64(path, &sectors) && sectors <= UINT64_MAX / 512;
    QoxCString_format(path, sizeof path, "/sys/block/%s/queue/logical_block_size", name);
    bool have_sector = read_tree_u64(path, &sector_size) && sector_size <= UINT32_MAX;
    disk->size = have_size ? sectors * 512 : 0; /* sysfs counts 512-byte units on every device */
    disk->sector_size = have_sector ? (uint32_t)sector_size : 0;
    if (!have_size || !have_sector) {
        char device[k_path_size];
        QoxCString_format(path, sizeof path, "/dev/%s", name);
        if (imager_linux_path(device, sizeof device, path)) {
            int fd = imager_linux.open(device, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
            if (fd >= 0) {
                uint64_t bytes = 0;
                int logical = 0;
                if (!have_size && imager_linux.ioctl(fd, BLKGETSIZE64, &bytes) == 0)
                    disk->size = bytes;
                if (!have_sector && imager_linux.ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0)
                    disk->sector_size = (uint32_t)logical;
                imager_linux.close(fd);
            }
        }
    }
    return disk->size > 0;
}

/* A /sys/block entry worth listing, with its number. */
struct block_entry {
    uint32_t number;
    std::string name;
};

std::vector<block_entry> whole_devices()
{
    std::vector<block_entry> found;
    for (const std::string &name : list_tree_dir("/sys/block")) {
        if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0)
            continue;
        char path[k_path_size];
        if (name.rfind("loop", 0) == 0) { /* a loop device with nothing attached is no disk */
            QoxCString_format(path, sizeof path, "/sys/block/%s/loop/backing_file", name.c_str());
            if (!tree_exists(path))
                continue;
        }
        uint32_t number = 0;
        QoxCString_format(path, sizeof path, "/sys/block/%s/dev", name.c_str());
        if (read_tree_dev(path, &number))
            found.push_back({number, name});
    }
    std::sort(found.begin(), found.end(),
              [](const block_entry &a, const block_entry &b) { return a.number < b.number; });
    return found;
}

/* The disks the system runs and starts from: under the root file system,
 * and under /boot, /boot/efi and /efi (where systemd-boot mounts the EFI
 * partition), which often lie on a disk of their own (an EFI partition on
 * another drive, /boot on a USB stick beside an encrypted root); a machine
 * whose boot files are overwritten no longer starts. */
std::vector<uint32_t> system_disks(const std::vector<mount_entry> &mounts)
{
    static const char *const k_system_paths[] = {"/", "/boot", "/boot/efi", "/efi"};
    std::vector<uint32_t> disks;
    for (const char *path : k_system_paths) {
        struct stat info;
        if (imager_linux.stat(path, &info) == 0)
            disks_of_path(path, info.st_dev, disks, mounts);
    }
    return disks;
}

} // namespace

uint32_t imager_disk_number(unsigned major_number, unsigned minor_number)
{
    return (uint32_t)((major_number << 20) | (minor_number & 0xFFFFFu));
}

bool imager_path_is_under(const char *path, const char *mount_point)
{
    size_t n = strlen(mount_point);
    if (n == 1 && mount_point[0] == '/')
        return path[0] == '/';
    return strncmp(path, mount_point, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

uint32_t imager_list_disks(imager_disk *out_disks, uint32_t capacity)
{
    if (out_disks == nullptr)
        return 0;
    std::vector<mount_entry> mounts = load_mounts();
    std::vector<uint32_t> system = system_disks(mounts);
    uint32_t count = 0;
    for (const block_entry &entry : whole_devices()) {
        if (count >= capacity)
            break;
        imager_disk *disk = &out_disks[count];
        memset(disk, 0, sizeof *disk);
        disk->number = entry.number;
        int n = QoxCString_format(disk->device_path, sizeof disk->device_path, "/dev/%s",
                                  entry.name.c_str());
        if (n < 0 || (size_t)n >= sizeof disk->device_path)
            continue; /* a cut path would name another device */
        if (!find_size(entry.name.c_str(), disk))
            continue;
        find_bus(entry.name.c_str(), disk);
        find_name(entry.name.c_str(), disk);
        fill_letters(mounts, disk->number, disk->letters, sizeof disk->letters);
        disk->system = std::find(system.begin(), system.end(), disk->number) != system.end();
        count++;
    }
    return count;
}

bool imager_image_is_on_disk(uint32_t number, const char *image_path)
{
    if (image_path == nullptr || image_path[0] == '\0')
        return false;
    struct stat info;
    if (imager_linux.stat(image_path, &info) != 0)
        return false;
    /* An image given as a device node (/dev/sdb, /dev/sdb1, a loop device)
     * has its bytes on that device, not on the file system holding /dev. */
    std::vector<mount_entry> mounts = load_mounts();
    std::vector<uint32_t> disks;
    if (S_ISBLK(info.st_mode))
        disks_of_device(imager_disk_number(major(info.st_rdev), minor(info.st_rdev)), disks, &mounts, 0);
    else
        disks_of_path(image_path, info.st_dev, disks, mounts);
    return std::find(disks.begin(), disks.end(), number) != disks.end();
}

uint32_t imager_disk_volumes(uint32_t number, char (*out_names)[IMAGER_VOLUME_NAME_SIZE],
                             uint32_t name_count, char *out_letters, size_t letters_size)
{
    if (out_letters && letters_size > 0)
        out_letters[0] = '\0';
    std::vector<mount_entry> mounts = load_mounts();
    std::vector<const mount_entry *> found = mounts_on_disk(mounts, number);
    uint32_t count = 0;
    for (const mount_entry *mount : found) {
        if (out_names) {
            if (count >= name_count)
                break;
            QoxCString_format(out_names[count], IMAGER_VOLUME_NAME_SIZE, "%s", mount->point.c_str());
        }
        count++;
    }
    fill_letters(mounts, number, out_letters, letters_size);
    return count;
}

#endif /* !_WIN32 */

/* imager_disk_win.cpp - the disk survey on Windows.
 *
 * The physical disks are \\.\PhysicalDrive0 to \\.\PhysicalDrive63, opened
 * with no access rights (querying needs none, and nothing here may write).
 * Size and sector size come from the drive geometry, bus and names from the
 * storage device descriptor, the drive letters from the volumes that have an
 * extent on the disk. Every call goes through the imager_win seam table.
 *
 * The descriptor and extent answers are read at their documented byte
 * offsets from the returned buffers, bounded by the byte count the call
 * returned, so a short or odd answer yields less information, never a read
 * past what arrived.
 */
#ifdef _WIN32

#include "imager_disk.h"
#include "imager_win_api.h"

#include "string/qoxc_format.h"

#include <winioctl.h>

#include <stddef.h>
#include <string.h>

#include <vector>

namespace {

/* Buffer sizes of the three queries. */
enum {
    k_geometry_size = 40,    /* DISK_GEOMETRY_EX with one byte of data, padded */
    k_descriptor_size = 1023,
    k_descriptor_min = 40,   /* the fixed part of STORAGE_DEVICE_DESCRIPTOR */
    k_extents_size = 416,    /* VOLUME_DISK_EXTENTS with room for 17 extents */
    k_max_extents = 4096,    /* a larger count is taken for a broken answer */
    k_volume_name_size = MAX_PATH,
    k_path_names_size = 512
};

/* Byte offsets of the fields read (little-endian). */
enum {
    k_geometry_bytes_per_sector = 20, /* DISK_GEOMETRY_EX.Geometry.BytesPerSector, u32 */
    k_geometry_disk_size = 24,        /* DISK_GEOMETRY_EX.DiskSize, i64 */
    k_descriptor_removable = 10,      /* STORAGE_DEVICE_DESCRIPTOR.RemovableMedia, u8 */
    k_descriptor_vendor = 12,         /* .VendorIdOffset, u32 */
    k_descriptor_product = 16,        /* .ProductIdOffset, u32 */
    k_descriptor_bus_type = 28,       /* .BusType, u32 */
    k_extents_count = 0,              /* VOLUME_DISK_EXTENTS.NumberOfDiskExtents, u32 */
    k_extents_first = 8,              /* .Extents[0] */
    k_extent_size = 24,               /* DISK_EXTENT: DiskNumber u32, pad, two i64 */
};

static_assert(offsetof(DISK_GEOMETRY_EX, Geometry) + offsetof(DISK_GEOMETRY, BytesPerSector) ==
              k_geometry_bytes_per_sector);
static_assert(offsetof(DISK_GEOMETRY_EX, DiskSize) == k_geometry_disk_size);
static_assert(sizeof(DISK_GEOMETRY_EX) <= k_geometry_size);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia) == k_descriptor_removable);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == k_descriptor_vendor);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == k_descriptor_product);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == k_descriptor_bus_type);
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) <= k_descriptor_min);
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) == k_extents_first);
static_assert(sizeof(DISK_EXTENT) == k_extent_size);
static_assert(k_extents_first + 17 * k_extent_size == k_extents_size);

uint32_t read_u32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int64_t read_i64(const unsigned char *p)
{
    uint64_t low = read_u32(p), high = read_u32(p + 4);
    return (int64_t)(low | high << 32);
}

/* Opens a disk or volume for querying only. */
HANDLE open_for_query(const char *path)
{
    return imager_win.create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
}

/* True when the volume (device name without trailing backslash) has an
 * extent on disk `number`. The first answer has room for 17 extents; a
 * volume with more says how many it has, and is asked again with room for
 * all of them: a volume counted on no disk would let the system volume's
 * disk be offered, or leave a volume mounted on the disk being written. */
bool volume_on_disk(const char *volume, uint32_t number)
{
    HANDLE handle = open_for_query(volume);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::vector<unsigned char> extents(k_extents_size, 0);
    DWORD returned = 0;
    bool answered = imager_win.device_io_control(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                                 extents.data(), (DWORD)extents.size(), &returned, nullptr);
    if (!answered && imager_win.get_last_error() == ERROR_MORE_DATA) {
        uint32_t wanted = read_u32(extents.data() + k_extents_count);
        if (wanted > 17 && wanted <= k_max_extents) {
            extents.assign(k_extents_first + (size_t)wanted * k_extent_size, 0);
            returned = 0;
            answered = imager_win.device_io_control(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                                    extents.data(), (DWORD)extents.size(), &returned, nullptr);
        }
    }
    bool found = false;
    if (answered) {
        if (returned > extents.size())
            returned = (DWORD)extents.size();
        uint32_t count = returned >= 4 ? read_u32(extents.data() + k_extents_count) : 0;
        for (uint32_t i = 0; i < count && !found; i++) {
            size_t at = k_extents_first + (size_t)i * k_extent_size;
            if (at + k_extent_size > returned)
                break;
            found = read_u32(extents.data() + at) == number;
        }
    }
    imager_win.close_handle(handle);
    return found;
}

/* Appends the drive letters a volume is mounted at ("E:", one space apart)
 * while the text is shorter than 60 characters. */
void append_letters(const char *volume_with_backslash, char *letters, size_t letters_size)
{
    char paths[k_path_names_size];
    memset(paths, 0, sizeof paths);
    DWORD returned = 0;
    if (!imager_win.get_volume_path_names_for_volume_name(volume_with_backslash, paths, sizeof paths,
                                                          &returned))
        return;
    paths[sizeof paths - 1] = '\0';
    paths[sizeof paths - 2] = '\0';
    for (const char *path = paths; path < paths + sizeof paths && *path; path += strlen(path) + 1) {
        size_t used = strlen(letters);
        if (path[1] != ':' || used + 4 >= letters_size)
            continue;
        QoxCString_format(letters + used, letters_size - used, "%s%c:", used ? " " : "", path[0]);
    }
}

/* The system volume ("\\.\C:") or empty when the Windows directory has no drive letter. */
void find_system_volume(char *out, size_t size)
{
    out[0] = '\0';
    char directory[MAX_PATH + 1];
    UINT length = imager_win.get_windows_directory(directory, MAX_PATH);
    if (length > 2 && length < MAX_PATH && directory[1] == ':')
        QoxCString_format(out, size, "\\\\.\\%c:", directory[0]);
}

/* Adds the vendor or product text found at `offset` in the descriptor. */
void append_identification(char *name, const unsigned char *descriptor, DWORD returned, uint32_t offset)
{
    if (offset == 0 || offset >= returned)
        return;
    imager_disk_append_name(name, (const char *)descriptor + offset, returned - offset);
}

/* Fills one record for PhysicalDrive`number`; false when the disk is not there
 * or has no usable geometry. */
bool survey_disk(uint32_t number, const char *system_volume, imager_disk *disk)
{
    memset(disk, 0, sizeof *disk);
    disk->number = number;
    QoxCString_format(disk->device_path, sizeof disk->device_path, "\\\\.\\PhysicalDrive%u", (unsigned)number);
    HANDLE handle = open_for_query(disk->device_path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    if (!imager_disk_geometry(handle, &disk->size, &disk->sector_size)) {
        imager_win.close_handle(handle);
        return false;
    }
    DWORD returned = 0;

    STORAGE_PROPERTY_QUERY query;
    memset(&query, 0, sizeof query);
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    unsigned char descriptor[k_descriptor_size];
    memset(descriptor, 0, sizeof descriptor);
    returned = 0;
    if (imager_win.device_io_control(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                                     sizeof descriptor, &returned, nullptr) &&
        returned >= k_descriptor_min) {
        if (returned > sizeof descriptor)
            returned = sizeof descriptor;
        append_identification(disk->name, descriptor, returned, read_u32(descriptor + k_descriptor_vendor));
        append_identification(disk->name, descriptor, returned, read_u32(descriptor + k_descriptor_product));
        uint8_t removable = 0;
        const char *bus = imager_disk_bus_name(read_u32(descriptor + k_descriptor_bus_type), &removable);
        QoxCString_format(disk->bus, sizeof disk->bus, "%s", bus);
        disk->removable_kind = removable ? 1 : (descriptor[k_descriptor_removable] ? 1 : 0);
    } else {
        QoxCString_format(disk->bus, sizeof disk->bus, "%s", "?");
    }
    imager_win.close_handle(handle);

    imager_disk_volumes(number, nullptr, 0, disk->letters, sizeof disk->letters);
    disk->system = system_volume[0] && volume_on_disk(system_volume, number);
    return true;
}

} // namespace

bool imager_disk_geometry(void *handle, uint64_t *out_size, uint32_t *out_sector_size)
{
    unsigned char geometry[k_geometry_size];
    memset(geometry, 0, sizeof geometry);
    DWORD returned = 0;
    if (!imager_win.device_io_control((HANDLE)handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry,
                                      sizeof geometry, &returned, nullptr) ||
        returned < k_geometry_disk_size + 8 || read_i64(geometry + k_geometry_disk_size) <= 0)
        return false;
    *out_size = (uint64_t)read_i64(geometry + k_geometry_disk_size);
    *out_sector_size = read_u32(geometry + k_geometry_bytes_per_sector);
    return true;
}

uint32_t imager_list_disks(imager_disk *out_disks, uint32_t capacity)
{
    if (out_disks == nullptr)
        return 0;
    char system_volume[16];
    find_system_volume(system_volume, sizeof system_volume);
    uint32_t count = 0;
    for (uint32_t number = 0; number < IMAGER_DISK_MAX_NUMBER && count < capacity; number++) {
        if (survey_disk(number, system_volume, &out_disks[count]))
            count++;
    }
    return count;
}

uint32_t imager_disk_volumes(uint32_t number, char (*out_names)[IMAGER_VOLUME_NAME_SIZE], uint32_t name_count,
                             char *out_letters, size_t letters_size)
{
    if (out_letters && letters_size > 0)
        out_letters[0] = '\0';
    char volume[k_volume_name_size];
    HANDLE find = imager_win.find_first_volume(volume, sizeof volume);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    uint32_t count = 0, stored = 0;
    do {
        volume[sizeof volume - 1] = '\0';
        char device[k_volume_name_size];
        QoxCString_format(device, sizeof device, "%s", volume);
        size_t length = strlen(device);
        if (length > 0 && device[length - 1] == '\\')
            device[length - 1] = '\0';
        if (!volume_on_disk(device, number))
            continue;
        if (out_names && stored < name_count)
            QoxCString_format(out_names[stored++], IMAGER_VOLUME_NAME_SIZE, "%s", device);
        count++;
        if (out_letters && letters_size > 0)
            append_letters(volume, out_letters, letters_size);
    } while (imager_win.find_next_volume(find, volume, sizeof volume));
    imager_win.find_volume_close(find);
    return out_names && count > name_count ? name_count : count;
}

bool imager_image_is_on_disk(uint32_t number, const char *image_path)
{
    if (image_path == nullptr || image_path[0] == '\0')
        return false;
    char mount_point[MAX_PATH], volume[MAX_PATH];
    if (!imager_win.get_volume_path_name(image_path, mount_point, sizeof mount_point))
        return false;
    if (!imager_win.get_volume_name_for_volume_mount_point(mount_point, volume, sizeof volume))
        return false;
    volume[sizeof volume - 1] = '\0';
    size_t length = strlen(volume);
    if (length > 0 && volume[length - 1] == '\\')
        volume[length - 1] = '\0';
    return volume_on_disk(volume, number);
}

#endif /* _WIN32 */

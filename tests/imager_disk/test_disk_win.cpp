/* The Windows survey against faked Win32 calls: Wine shows no physical
 * disks, so a small fake world answers CreateFileA, DeviceIoControl and the
 * volume calls instead. */
#include "imager_disk.h"
#include "imager_win_api.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace {

/* One faked physical disk. */
struct fake_disk {
    // A size of 0 stands for a drive with no medium; the survey leaves such a drive out.
    int64_t size = 0;
    uint32_t bytes_per_sector = 512;
    // 7 is BusTypeUsb in the Windows STORAGE_BUS_TYPE values.
    uint32_t bus_type = 7;
    uint8_t removable_media = 0;
    // Each ends in its zero byte, so the bytes copied into the descriptor are already terminated
    // strings.
    std::string vendor, product; /* stored with their zero bytes */
    bool vendor_outside = false; /* vendor offset points past the returned bytes */
    bool geometry_fails = false;
    bool descriptor_fails = false;
    // When nonzero, this replaces the byte count DeviceIoControl reports, which lets a test return
    // a truncated descriptor.
    DWORD descriptor_returned = 0; /* 0: the whole descriptor */
};

/* One faked volume. */
struct fake_volume {
    std::string name;             /* "\\?\Volume{...}\" */
    // A volume listed on disks {1, 2} answers with two extents, one on each disk.
    std::vector<uint32_t> disks;  /* one extent per entry */
    std::vector<std::string> paths; /* mount paths, e.g. "E:\" */
    bool extents_fail = false;
};

struct fake_world {
    std::map<uint32_t, fake_disk> disks;
    std::vector<fake_volume> volumes;
    std::string windows_directory = "C:\\Windows";
    // image_mount_point is what GetVolumePathName returns for any path; image_volume is returned
    // only when that same mount point is asked for.
    std::string image_mount_point, image_volume; /* for image_is_on_disk */
    std::vector<std::string> opened;             /* every path CreateFileA saw */
    // Recorded so TearDown can require that every open asked for zero access rights.
    std::vector<DWORD> access;                   /* and the access asked for */
    // Opens and closes move these counters up and down; TearDown requires both to be back at 0.
    int open_handles = 0;
    int open_finds = 0;
    int extent_queries = 0;
};

// Global because the fakes are plain function pointers installed in imager_win and receive no
// context argument.
fake_world *g_world = nullptr;

// A handle encodes what it refers to: 0x1000 + drive number for a disk, 0x2000 + index for a
// volume. Each range is 0x1000 wide.
const uintptr_t k_disk_handle = 0x1000, k_volume_handle = 0x2000, k_find_handle = 0x3000;

HANDLE WINAPI fake_create_file(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    g_world->opened.push_back(path);
    g_world->access.push_back(access);
    unsigned number = 0;
    char tail = 0;
    // sscanf returns 1 only when nothing follows the number, so a path like PhysicalDrive12x
    // (which returns 2) is rejected. Only drives present in the map open.
    if (sscanf(path, "\\\\.\\PhysicalDrive%u%c", &number, &tail) == 1 && g_world->disks.count(number)) {
        g_world->open_handles++;
        return (HANDLE)(k_disk_handle + number);
    }
    std::string name = path;
    // The system drive's device path \\.\C: is answered as Volume{system}. Callers pass volume
    // names without the trailing backslash, so the name plus a backslash is compared.
    if (name == "\\\\.\\C:")
        name = "\\\\?\\Volume{system}";
    for (size_t i = 0; i < g_world->volumes.size(); i++) {
        if (g_world->volumes[i].name == name + "\\") {
            g_world->open_handles++;
            return (HANDLE)(k_volume_handle + i);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// Decrements the counter for any handle, so an unbalanced close shows up in TearDown's count.
BOOL WINAPI fake_close_handle(HANDLE)
{
    g_world->open_handles--;
    return TRUE;
}

void put_u32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

BOOL WINAPI fake_device_io_control(HANDLE handle, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                                   LPDWORD returned, LPOVERLAPPED)
{
    uintptr_t h = (uintptr_t)handle;
    unsigned char *bytes = (unsigned char *)out;
    // Volume handles lie in [0x2000, 0x3000), and only the disk-extents query is answered on them.
    if (h >= k_volume_handle && h < k_volume_handle + 0x1000) {
        const fake_volume &volume = g_world->volumes[h - k_volume_handle];
        g_world->extent_queries++;
        if (code != IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS || volume.extents_fail) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        // The extents answer is an 8-byte header holding the count, followed by one 24-byte extent
        // per disk with the disk number first. The tests use this to size the caller's buffer: 17
        // extents (416 bytes) fit, 18 (440 bytes) do not.
        DWORD need = (DWORD)(8 + 24 * volume.disks.size());
        if (need > out_size) {
            // On a buffer that is too small, only the count is written, so the caller can size a
            // second request from it.
            put_u32(bytes, (uint32_t)volume.disks.size());
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        memset(bytes, 0, out_size);
        put_u32(bytes, (uint32_t)volume.disks.size());
        for (size_t i = 0; i < volume.disks.size(); i++)
            put_u32(bytes + 8 + 24 * i, volume.disks[i]);
        *returned = need;
        return TRUE;
    }
    // Any other handle, including the find handle at 0x3000, gets ERROR_INVALID_HANDLE.
    if (h < k_disk_handle || h >= k_disk_handle + 0x1000) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const fake_disk &disk = g_world->disks[(uint32_t)(h - k_disk_handle)];
    if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) {
        // 32 bytes is the DISK_GEOMETRY part plus DiskSize in DISK_GEOMETRY_EX; a smaller buffer
        // is refused.
        if (disk.geometry_fails || out_size < 32) {
            SetLastError(ERROR_NOT_READY);
            return FALSE;
        }
        DISK_GEOMETRY_EX geometry;
        memset(&geometry, 0, sizeof geometry);
        geometry.Geometry.BytesPerSector = disk.bytes_per_sector;
        geometry.DiskSize.QuadPart = disk.size;
        memcpy(out, &geometry, sizeof geometry);
        *returned = sizeof geometry;
        return TRUE;
    }
    if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
        const STORAGE_PROPERTY_QUERY *query = (const STORAGE_PROPERTY_QUERY *)in;
        // Only the standard device-property query is answered; anything else fails like an
        // unsupported request.
        if (disk.descriptor_fails || in_size < sizeof *query || query->PropertyId != StorageDeviceProperty ||
            query->QueryType != PropertyStandardQuery) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        STORAGE_DEVICE_DESCRIPTOR descriptor;
        memset(&descriptor, 0, sizeof descriptor);
        descriptor.BusType = (STORAGE_BUS_TYPE)disk.bus_type;
        descriptor.RemovableMedia = disk.removable_media;
        // The vendor and product strings are placed from byte 40 onward. The buffer is zeroed
        // first, and the fixed descriptor is copied over its start last.
        DWORD at = 40;
        memset(bytes, 0, out_size);
        if (!disk.vendor.empty()) {
            // With vendor_outside set, the offset points 10 bytes past the end of the buffer.
            descriptor.VendorIdOffset = disk.vendor_outside ? out_size + 10 : at;
            memcpy(bytes + at, disk.vendor.data(), disk.vendor.size());
            at += (DWORD)disk.vendor.size();
        }
        if (!disk.product.empty()) {
            descriptor.ProductIdOffset = at;
            memcpy(bytes + at, disk.product.data(), disk.product.size());
            at += (DWORD)disk.product.size();
        }
        memcpy(out, &descriptor, sizeof descriptor);
        *returned = disk.descriptor_returned ? disk.descriptor_returned : at;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

// Index of the next volume to return. It is shared by the first and next calls, so only one volume
// search can run at a time.
size_t g_find_next = 0;

HANDLE WINAPI fake_find_first_volume(LPSTR name, DWORD size)
{
    if (g_world->volumes.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    g_find_next = 1;
    g_world->open_finds++;
    snprintf(name, size, "%s", g_world->volumes[0].name.c_str());
    return (HANDLE)k_find_handle;
}

BOOL WINAPI fake_find_next_volume(HANDLE, LPSTR name, DWORD size)
{
    if (g_find_next >= g_world->volumes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    snprintf(name, size, "%s", g_world->volumes[g_find_next++].name.c_str());
    return TRUE;
}

BOOL WINAPI fake_find_volume_close(HANDLE)
{
    g_world->open_finds--;
    return TRUE;
}

// Builds a multi-string in which each path ends in a zero byte and one more zero byte closes the
// list. For example, "E:\" and "D:\mnt\span\" give 4 + 13 + 1 = 18 bytes. A shorter buffer gets
// ERROR_MORE_DATA and nothing is written.
BOOL WINAPI fake_get_volume_path_names(LPCSTR volume, LPCH names, DWORD size, PDWORD returned)
{
    for (const fake_volume &v : g_world->volumes) {
        if (v.name != volume)
            continue;
        std::string multi;
        for (const std::string &path : v.paths)
            multi += path + std::string(1, '\0');
        multi += std::string(1, '\0');
        if (multi.size() > size) {
            SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        memcpy(names, multi.data(), multi.size());
        *returned = (DWORD)multi.size();
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

// The path passed in is ignored; every path is treated as lying under image_mount_point.
BOOL WINAPI fake_get_volume_path_name(LPCSTR, LPSTR out, DWORD size)
{
    if (g_world->image_mount_point.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    snprintf(out, size, "%s", g_world->image_mount_point.c_str());
    return TRUE;
}

BOOL WINAPI fake_get_volume_name_for_mount_point(LPCSTR mount_point, LPSTR out, DWORD size)
{
    if (g_world->image_volume.empty() || g_world->image_mount_point != mount_point) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    snprintf(out, size, "%s", g_world->image_volume.c_str());
    return TRUE;
}

UINT WINAPI fake_get_windows_directory(LPSTR out, UINT size)
{
    snprintf(out, size, "%s", g_world->windows_directory.c_str());
    // Returns the length without the terminating zero, as the real call does when the buffer is
    // large enough.
    return (UINT)g_world->windows_directory.size();
}

class WindowsSurvey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_world is set before any hook is installed, so no fake can run without a world.
        g_world = &world;
        imager_win_api_reset();
        imager_win.create_file = fake_create_file;
        imager_win.close_handle = fake_close_handle;
        imager_win.device_io_control = fake_device_io_control;
        imager_win.find_first_volume = fake_find_first_volume;
        imager_win.find_next_volume = fake_find_next_volume;
        imager_win.find_volume_close = fake_find_volume_close;
        imager_win.get_volume_path_names_for_volume_name = fake_get_volume_path_names;
        imager_win.get_volume_path_name = fake_get_volume_path_name;
        imager_win.get_volume_name_for_volume_mount_point = fake_get_volume_name_for_mount_point;
        imager_win.get_windows_directory = fake_get_windows_directory;
    }
    void TearDown() override
    {
        // The real calls are restored first; the world is a fixture member and stops existing
        // after the test.
        imager_win_api_reset();
        EXPECT_EQ(world.open_handles, 0) << "a handle was left open";
        EXPECT_EQ(world.open_finds, 0) << "a volume search was left open";
        for (DWORD access : world.access)
            EXPECT_EQ(access, 0u) << "the survey opened something with access rights";
        g_world = nullptr;
    }

    // Starts from bus type 7 and appends a zero byte to vendor and product, so the strings end
    // inside the bytes that are returned.
    static fake_disk usb(int64_t size, const char *vendor, const char *product)
    {
        fake_disk d;
        d.size = size;
        d.bus_type = 7;
        d.vendor = std::string(vendor) + std::string(1, '\0');
        d.product = std::string(product) + std::string(1, '\0');
        return d;
    }

    std::vector<imager_disk> survey(uint32_t capacity = 32)
    {
        std::vector<imager_disk> disks(capacity);
        disks.resize(imager_list_disks(disks.data(), capacity));
        return disks;
    }

    fake_world world;
};

TEST_F(WindowsSurvey, GapsInDriveNumbersAndNothingFromSixtyFourOn)
{
    // Drives 0 to 63 are probed and 64 never is. The gaps at 1, 3, 4 and so on simply produce no
    // entry.
    world.disks[0] = usb(256LL << 30, "ATA     ", "Samsung SSD 870 ");
    world.disks[0].bus_type = 11;
    world.disks[2] = usb(16LL << 30, "SanDisk ", "Cruzer Blade    ");
    world.disks[5] = usb(32LL << 30, "Generic ", "SD/MMC Reader   ");
    world.disks[5].bus_type = 12;
    world.disks[63] = usb(8LL << 30, "Last", "Drive");
    world.disks[64] = usb(8LL << 30, "Never", "Tried");

    std::vector<imager_disk> disks = survey();
    ASSERT_EQ(disks.size(), 4u);
    const uint32_t numbers[] = {0, 2, 5, 63};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(disks[i].number, numbers[i]);
        char path[32];
        snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%u", numbers[i]);
        EXPECT_STREQ(disks[i].device_path, path);
    }
    EXPECT_STREQ(disks[0].bus, "SATA");
    EXPECT_EQ(disks[0].removable_kind, 0);
    // Vendor and product are trimmed of padding and joined by one space: "ATA     " and "Samsung
    // SSD 870 " give "ATA Samsung SSD 870".
    EXPECT_STREQ(disks[0].name, "ATA Samsung SSD 870");
    EXPECT_EQ(disks[0].size, 256ull << 30);
    EXPECT_EQ(disks[0].sector_size, 512u);
    EXPECT_STREQ(disks[1].bus, "USB");
    EXPECT_EQ(disks[1].removable_kind, 1);
    EXPECT_STREQ(disks[1].name, "SanDisk Cruzer Blade");
    EXPECT_STREQ(disks[2].bus, "SD");
    EXPECT_EQ(disks[2].removable_kind, 1);
    for (const std::string &path : world.opened)
        EXPECT_EQ(path.find("PhysicalDrive64"), std::string::npos) << "drive 64 was tried";

    /* The capacity stops the walk early. */
    world.opened.clear();
    // With room for two entries, the walk stops after drives 0 and 2 are found, so drive 3 is
    // never opened.
    std::vector<imager_disk> two = survey(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].number, 2u);
    for (const std::string &path : world.opened)
        EXPECT_EQ(path.find("PhysicalDrive3"), std::string::npos);
}

TEST_F(WindowsSurvey, DescriptorAndGeometryFailuresDropOnlyWhatTheyGive)
{
    world.disks[0] = usb(8LL << 30, "Kingston", "DataTraveler");
    world.disks[0].geometry_fails = true; /* left out */
    world.disks[1] = usb(0, "Empty", "Reader"); /* no medium: size 0, left out */
    world.disks[2] = usb(8LL << 30, "Kingston", "DataTraveler");
    world.disks[2].descriptor_fails = true;
    world.disks[2].removable_media = 1;
    world.disks[3] = usb(8LL << 30, "Kingston", "DataTraveler");
    world.disks[3].descriptor_returned = 36; /* shorter than the fixed part */
    world.disks[4] = usb(8LL << 30, "        ", "Flash Disk      "); /* a vendor of eight spaces */
    world.disks[5] = usb(8LL << 30, "Vendor", "Product");
    world.disks[5].vendor_outside = true;
    world.disks[6] = usb(8LL << 30, "Vendor", "");
    world.disks[6].bus_type = 3; /* ATA with removable media: the device flag counts */
    world.disks[6].removable_media = 1;
    world.disks[7] = usb(8LL << 30, "Odd", "Bus");
    world.disks[7].bus_type = 9;
    world.disks[8] = usb(8LL << 30, "Big", "Sectors");
    world.disks[8].bytes_per_sector = 4096;
    world.disks[8].bus_type = 17;

    std::vector<imager_disk> disks = survey();
    // Nine drives go in; drive 0 (geometry fails) and drive 1 (size 0) are dropped, leaving 7.
    ASSERT_EQ(disks.size(), 7u);
    // Drives 2 and 3 have no usable descriptor and get bus "?", an empty name and removable 0,
    // even though drive 2 reports removable media. Drive 4's vendor of eight spaces and drive 5's
    // out-of-range vendor both leave only the product. Bus 9 gives "?" but the name is kept.
    struct expected {
        uint32_t number;
        const char *bus;
        uint8_t removable;
        const char *name;
    } cases[] = {
        {2, "?", 0, ""},           {3, "?", 0, ""},         {4, "USB", 1, "Flash Disk"}, {5, "USB", 1, "Product"},
        {6, "ATA", 1, "Vendor"}, {7, "?", 0, "Odd Bus"}, {8, "NVMe", 0, "Big Sectors"},
    };
    for (size_t i = 0; i < disks.size(); i++) {
        SCOPED_TRACE(cases[i].number);
        EXPECT_EQ(disks[i].number, cases[i].number);
        EXPECT_STREQ(disks[i].bus, cases[i].bus);
        EXPECT_EQ(disks[i].removable_kind, cases[i].removable);
        EXPECT_STREQ(disks[i].name, cases[i].name);
    }
    EXPECT_EQ(disks[6].sector_size, 4096u);

    /* Two surveys of the same world compare equal byte for byte. */
    std::vector<imager_disk> again = survey();
    ASSERT_EQ(again.size(), disks.size());
    // Byte-for-byte equality also requires the unused bytes in each entry to come out the same on
    // every survey.
    EXPECT_EQ(memcmp(again.data(), disks.data(), disks.size() * sizeof(imager_disk)), 0);
}

TEST_F(WindowsSurvey, LettersSystemDiskAndVolumesSpanningDisks)
{
    world.disks[0] = usb(256LL << 30, "ATA", "System SSD");
    world.disks[0].bus_type = 11;
    world.disks[1] = usb(16LL << 30, "USB", "Stick one");
    world.disks[2] = usb(16LL << 30, "USB", "Stick two");
    world.disks[3] = usb(16LL << 30, "USB", "Stick three");
    // The system disk is the disk under the volume that \\.\C: names, C: coming from
    // windows_directory. The broken volume contributes nothing, so G: never appears.
    world.volumes = {
        {"\\\\?\\Volume{system}\\", {0}, {"C:\\"}, false},
        {"\\\\?\\Volume{span}\\", {1, 2}, {"E:\\", "D:\\mnt\\span\\"}, false},  /* spans two disks */
        {"\\\\?\\Volume{second}\\", {1}, {"F:\\"}, false},
        {"\\\\?\\Volume{broken}\\", {3}, {"G:\\"}, true},                      /* extents cannot be read */
    };
    // Sixteen extents on disk 0 and a seventeenth on disk 3, so H: lands on both disks 0 and 3.
    std::vector<fake_volume> seventeen_extents = {
        {"\\\\?\\Volume{many}\\", std::vector<uint32_t>(16, 0), {"H:\\"}, false}};
    seventeen_extents[0].disks.push_back(3); /* the 17th extent is on disk 3 */
    world.volumes.push_back(seventeen_extents[0]);

    std::vector<imager_disk> disks = survey();
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_STREQ(disks[0].letters, "C: H:");
    EXPECT_EQ(disks[0].system, 1);
    /* Every path with a drive letter counts, a folder mount on D: too. */
    EXPECT_STREQ(disks[1].letters, "E: D: F:");
    EXPECT_EQ(disks[1].system, 0);
    EXPECT_STREQ(disks[2].letters, "E: D:");
    EXPECT_STREQ(disks[3].letters, "H:");

    char names[4][IMAGER_VOLUME_NAME_SIZE];
    char letters[IMAGER_DISK_LETTERS_SIZE];
    // Volume names come back without their trailing backslash; letters collects every path of
    // every volume on the disk.
    EXPECT_EQ(imager_disk_volumes(1, names, 4, letters, sizeof letters), 2u);
    EXPECT_STREQ(names[0], "\\\\?\\Volume{span}");
    EXPECT_STREQ(names[1], "\\\\?\\Volume{second}");
    EXPECT_STREQ(letters, "E: D: F:");
    EXPECT_EQ(imager_disk_volumes(1, names, 1, nullptr, 0), 1u); /* never more than asked for */
    // With no names buffer and a capacity of 0, the call still returns the full count.
    EXPECT_EQ(imager_disk_volumes(1, nullptr, 0, nullptr, 0), 2u);

    /* An eighteenth extent no longer fits the first answer: asked again
     * with room for all, the volume still counts on each of its disks. */
    world.volumes.back().disks.push_back(2);
    world.extent_queries = 0;
    EXPECT_EQ(imager_disk_volumes(2, names, 4, nullptr, 0), 2u);
    EXPECT_STREQ(names[1], "\\\\?\\Volume{many}");
    // Five volumes are asked once each; Volume{many}, now with 18 extents, is asked a second time
    // with a buffer large enough for all of them.
    EXPECT_EQ(world.extent_queries, 5 + 1) << "five volumes, one of them asked twice";
    std::vector<imager_disk> after = survey();
    EXPECT_STREQ(after[0].letters, "C: H:");
    EXPECT_STREQ(after[2].letters, "E: D: H:");
    EXPECT_STREQ(after[3].letters, "H:");

    /* The system volume with more than 17 extents still marks its disks. */
    world.volumes[0].disks.assign(20, 3);
    world.volumes[0].disks.push_back(0);
    after = survey();
    EXPECT_EQ(after[0].system, 1);
    EXPECT_EQ(after[3].system, 1);
    EXPECT_EQ(after[1].system, 0);

    /* Windows without a drive letter: no system disk. */
    world.windows_directory = "\\\\server\\windows";
    for (const imager_disk &d : survey())
        EXPECT_EQ(d.system, 0);
}

TEST_F(WindowsSurvey, LettersStopBeforeSixtyCharacters)
{
    world.disks[1] = usb(16LL << 30, "USB", "Many letters");
    std::vector<std::string> paths;
    // 23 paths, D: through Z:, all on one volume.
    for (char letter = 'D'; letter <= 'Z'; letter++)
        paths.push_back(std::string(1, letter) + ":\\");
    world.volumes = {{"\\\\?\\Volume{lots}\\", {1}, paths, false}};
    std::vector<imager_disk> disks = survey();
    ASSERT_EQ(disks.size(), 1u);
    /* 2 characters, then 3 per letter; a letter is added while the text is
     * shorter than 60 characters, so the last one goes on at 59 */
    EXPECT_STREQ(disks[0].letters, "D: E: F: G: H: I: J: K: L: M: N: O: P: Q: R: S: T: U: V: W: X:");
    EXPECT_EQ(strlen(disks[0].letters), 62u);
}

TEST_F(WindowsSurvey, ImageOnDiskThroughItsVolume)
{
    world.disks[1] = usb(16LL << 30, "USB", "Stick");
    world.disks[2] = usb(16LL << 30, "USB", "Stick");
    // The volume spans disks 1 and 2, so the image counts as lying on both, but not on disk 0.
    world.volumes = {{"\\\\?\\Volume{span}\\", {1, 2}, {"E:\\"}, false}};
    world.image_mount_point = "E:\\";
    world.image_volume = "\\\\?\\Volume{span}\\";
    EXPECT_TRUE(imager_image_is_on_disk(1, "E:\\images\\lumenwick.img"));
    EXPECT_TRUE(imager_image_is_on_disk(2, "E:\\images\\lumenwick.img"));
    EXPECT_FALSE(imager_image_is_on_disk(0, "E:\\images\\lumenwick.img"));
    // An empty path is never on a disk.
    EXPECT_FALSE(imager_image_is_on_disk(1, ""));
    world.image_volume.clear(); /* the second call fails */
    EXPECT_FALSE(imager_image_is_on_disk(1, "E:\\images\\lumenwick.img"));
    world.image_mount_point.clear(); /* the first call fails */
    EXPECT_FALSE(imager_image_is_on_disk(1, "E:\\images\\lumenwick.img"));
}

} // namespace

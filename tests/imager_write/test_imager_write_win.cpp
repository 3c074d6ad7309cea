/* test_imager_write_win.cpp - taking a disk on Windows, through faked Win32
 * calls (Wine has no physical disks): the order of the calls, a volume lock
 * that fails ten times, a write-protected card, a disk swapped since the
 * survey, and whole jobs onto a disk in memory. */
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "imager_win_api.h"
#include "imager_write.h"

namespace {

// Sizes in these tests are whole mebibytes: the fake disk is 16 MiB and the images are a few MiB.
constexpr uint64_t MiB = 1048576;

/* The world the fakes answer from. */
struct FakeWorld {
    std::vector<std::pair<std::string, uint32_t>> volumes; /* "\\?\Volume{..}\" and its disk */
    std::map<uintptr_t, std::string> handles;              /* open handles and what they are */
    std::map<uintptr_t, bool> writable;                    /* opened with access rights */
    // Handles are counted up from here and never reused, so each fake handle is distinct and
    // nonzero, and none matches the fixed volume-search handle the enumeration fakes return.
    uintptr_t next_handle = 0x100;
    std::vector<std::string> log;                          /* opens for writing, control codes, flushes, closes */
    int lock_failures = 0;                                 /* FSCTL_LOCK_VOLUME fails this many times */
    bool write_protected = false;
    DWORD disk_open_error = 0;                             /* opening the disk for writing fails with this */
    std::vector<unsigned char> disk;                       /* PhysicalDrive1's content */
    uint64_t reported_size = 0;                            /* its geometry's size; 0: the content's */
    uint32_t reported_sector = 512;                        /* its geometry's sector size */
    uint64_t swapped_size = 0;                             /* nonzero: the size once opened for writing */
    // A single file position is shared by the read and write fakes, whatever handle they get. It
    // is set only by the seek fake and advanced by each read or write.
    uint64_t position = 0;
    // A write fails only when it starts exactly at this offset; UINT64_MAX leaves every in-range
    // write working.
    uint64_t fail_write_at = UINT64_MAX;
    // The requested delays are recorded here instead of slept, so retry timing can be checked
    // without waiting.
    std::vector<DWORD> sleeps;
    size_t find_index = 0;
};
// Every fake reads its state through this pointer without a null check, so fakes may only run
// while a FakeScope is alive.
FakeWorld *w = nullptr;

// Turns a control code into the word used in the log; any code not listed is logged as "other".
const char *code_name(DWORD code)
{
    switch (code) {
    case FSCTL_LOCK_VOLUME: return "lock";
    case FSCTL_UNLOCK_VOLUME: return "unlock";
    case FSCTL_DISMOUNT_VOLUME: return "dismount";
    case IOCTL_DISK_IS_WRITABLE: return "is-writable";
    case IOCTL_DISK_DELETE_DRIVE_LAYOUT: return "delete-layout";
    case IOCTL_DISK_UPDATE_PROPERTIES: return "update-properties";
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: return "geometry";
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: return "extents";
    default: return "other";
    }
}

/* "Volume{a}" for a volume path, "disk" for the physical drive. */
std::string short_name(const std::string &path)
{
    // The physical-drive check comes first, so any drive path shortens to "disk". For
    // "\\?\Volume{a}\" the substring runs from "Volume{" to the first '}', giving "Volume{a}"; a
    // path with neither is returned unchanged.
    if (path.find("PhysicalDrive") != std::string::npos)
        return "disk";
    size_t open = path.find("Volume{");
    return open == std::string::npos ? path : path.substr(open, path.find('}') - open + 1);
}

HANDLE WINAPI fake_create_file(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    std::string p = path;
    // Only opens that ask for access rights are logged or can fail. Rightless opens always succeed
    // silently, which is why the first "geometry disk" in the log has no "open" before it.
    if (access != 0) {
        w->log.push_back("open " + short_name(p));
        if (short_name(p) == "disk" && w->disk_open_error) {
            SetLastError(w->disk_open_error);
            return INVALID_HANDLE_VALUE;
        }
        // Only PhysicalDrive1 exists to be written; any other drive path fails as not found.
        if (short_name(p) == "disk" && p != "\\\\.\\PhysicalDrive1") {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    // The path and the rights flag are kept per handle. The flag decides whether the close is
    // logged and whether a swapped size is reported.
    uintptr_t h = w->next_handle++;
    w->handles[h] = p;
    w->writable[h] = access != 0;
    return (HANDLE)h;
}

BOOL WINAPI fake_close_handle(HANDLE handle)
{
    auto it = w->handles.find((uintptr_t)handle);
    if (it == w->handles.end())
        return FALSE;
    // Only handles opened with rights log their close, so closes in the log pair with logged
    // opens.
    if (w->writable[(uintptr_t)handle])
        w->log.push_back("close " + short_name(it->second));
    w->handles.erase(it);
    return TRUE;
}

BOOL WINAPI fake_device_io_control(HANDLE device, DWORD code, LPVOID, DWORD, LPVOID out, DWORD out_size,
                                   LPDWORD returned, LPOVERLAPPED)
{
    auto it = w->handles.find((uintptr_t)device);
    if (it == w->handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string name = short_name(it->second);
    // Extents are answered before the log entry is made, so the disk lookup never appears in the
    // log. A volume is matched by short name and reports one extent on its paired disk number; any
    // other handle, such as the disk's, gets ERROR_INVALID_FUNCTION.
    if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) {
        for (auto &v : w->volumes) {
            if (short_name(v.first) != name)
                continue;
            VOLUME_DISK_EXTENTS extents{};
            extents.NumberOfDiskExtents = 1;
            extents.Extents[0].DiskNumber = v.second;
            // The copy is clipped to the caller's buffer.
            std::memcpy(out, &extents, sizeof extents < out_size ? sizeof extents : out_size);
            *returned = sizeof extents;
            return TRUE;
        }
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    w->log.push_back(std::string(code_name(code)) + " " + name);
    // Each lock call uses up one failure before locks start to hold. With 9 failures, the tenth
    // call is the first to succeed.
    if (code == FSCTL_LOCK_VOLUME && w->lock_failures > 0) {
        w->lock_failures--;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A write-protected card shows up only as this query failing with ERROR_WRITE_PROTECT.
    if (code == IOCTL_DISK_IS_WRITABLE && w->write_protected) {
        SetLastError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) {
        DISK_GEOMETRY_EX geometry{};
        // reported_size takes precedence over the content's length. For example, with swapped_size
        // 32 MiB, the first query through a rightless handle sees 16 MiB, while the query after
        // "open disk" sees 32 MiB.
        uint64_t size = w->reported_size ? w->reported_size : w->disk.size();
        if (w->swapped_size && w->writable[(uintptr_t)device])
            size = w->swapped_size;
        geometry.DiskSize.QuadPart = (LONGLONG)size;
        geometry.Geometry.BytesPerSector = w->reported_sector;
        std::memcpy(out, &geometry, sizeof geometry < out_size ? sizeof geometry : out_size);
        *returned = sizeof geometry < out_size ? sizeof geometry : out_size;
        return TRUE;
    }
    *returned = 0;
    return TRUE;
}

HANDLE WINAPI fake_find_first_volume(LPSTR name, DWORD size)
{
    // Restarting the cursor lets the volumes be enumerated again by each take. The returned search
    // handle is fixed and is not kept in handles.
    w->find_index = 0;
    if (w->volumes.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    std::snprintf(name, size, "%s", w->volumes[0].first.c_str());
    return (HANDLE)0x77;
}

BOOL WINAPI fake_find_next_volume(HANDLE, LPSTR name, DWORD size)
{
    // The pre-increment walks the vector in order, so volumes come back as a, c, b.
    if (++w->find_index >= w->volumes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    std::snprintf(name, size, "%s", w->volumes[w->find_index].first.c_str());
    return TRUE;
}

BOOL WINAPI fake_find_volume_close(HANDLE) { return TRUE; }

BOOL WINAPI fake_set_file_pointer_ex(HANDLE, LARGE_INTEGER distance, PLARGE_INTEGER, DWORD method)
{
    // Only absolute seeks are supported; any other method fails.
    if (method != FILE_BEGIN)
        return FALSE;
    w->position = (uint64_t)distance.QuadPart;
    return TRUE;
}

BOOL WINAPI fake_write_file(HANDLE, LPCVOID buffer, DWORD length, LPDWORD done, LPOVERLAPPED)
{
    // The range check uses the full requested length before it is cut to 256 KiB. A write that
    // starts before fail_write_at and runs past it still succeeds.
    if (w->position == w->fail_write_at || w->position + length > w->disk.size()) {
        SetLastError(ERROR_CRC);
        return FALSE;
    }
    /* hand over at most 256 KiB per call: the caller must loop */
    DWORD n = length > 262144 ? 262144 : length;
    std::memcpy(w->disk.data() + w->position, buffer, n);
    // Advancing the position lets the caller's next call continue where this one stopped.
    w->position += n;
    *done = n;
    return TRUE;
}

BOOL WINAPI fake_read_file(HANDLE, LPVOID buffer, DWORD length, LPDWORD done, LPOVERLAPPED)
{
    // Reads have no fault injection; they fail only when they would run past the disk's end, and
    // they return at most 256 KiB per call.
    if (w->position + length > w->disk.size())
        return FALSE;
    DWORD n = length > 262144 ? 262144 : length;
    std::memcpy(buffer, w->disk.data() + w->position, n);
    w->position += n;
    *done = n;
    return TRUE;
}

BOOL WINAPI fake_flush_file_buffers(HANDLE handle)
{
    auto it = w->handles.find((uintptr_t)handle);
    // A flush on an unknown handle is logged with "?" and still reports success.
    w->log.push_back("flush " + (it == w->handles.end() ? std::string("?") : short_name(it->second)));
    return TRUE;
}

// Nothing sleeps here, so retry loops run at full speed in tests.
VOID WINAPI fake_sleep(DWORD milliseconds) { w->sleeps.push_back(milliseconds); }

/* Installs the fakes over a world with two volumes on disk 1 and one on disk 0. */
struct FakeScope {
    FakeWorld world;
    FakeScope()
    {
        // The disk-0 volume sits between the two disk-1 volumes, so taking disk 1 must skip it.
        // The disk starts as 16 MiB of 0xEE so that untouched bytes can be recognised later.
        world.volumes = {{"\\\\?\\Volume{a}\\", 1}, {"\\\\?\\Volume{c}\\", 0}, {"\\\\?\\Volume{b}\\", 1}};
        world.disk.assign(16 * MiB, 0xEE);
        // The pointer is set before the fakes are installed, so no fake can run with w null.
        w = &world;
        imager_win.create_file = fake_create_file;
        imager_win.close_handle = fake_close_handle;
        imager_win.device_io_control = fake_device_io_control;
        imager_win.find_first_volume = fake_find_first_volume;
        imager_win.find_next_volume = fake_find_next_volume;
        imager_win.find_volume_close = fake_find_volume_close;
        imager_win.set_file_pointer_ex = fake_set_file_pointer_ex;
        imager_win.write_file = fake_write_file;
        imager_win.read_file = fake_read_file;
        imager_win.flush_file_buffers = fake_flush_file_buffers;
        imager_win.sleep = fake_sleep;
    }
    ~FakeScope()
    {
        // The real calls are restored before w is cleared, for the same reason.
        imager_win_api_reset();
        w = nullptr;
    }
};

// Builds the surveyed disk to match the fake world: 16 MiB and 512-byte sectors, like the disk's
// default geometry. The letters "E: F:" show up in error messages.
imager_disk drive1()
{
    imager_disk d{};
    d.number = 1;
    std::snprintf(d.device_path, sizeof d.device_path, "\\\\.\\PhysicalDrive1");
    std::snprintf(d.bus, sizeof d.bus, "USB");
    std::snprintf(d.letters, sizeof d.letters, "E: F:");
    d.size = 16 * MiB;
    d.sector_size = 512;
    d.removable_kind = 1;
    return d;
}

// The disk-1 volumes are locked and dismounted in enumeration order (a, then b), and disk 0's
// volume is never touched. The disk is checked for writability before its layout is deleted; the
// write-protected case below never logs "delete-layout".
const std::vector<std::string> k_take = {
    "geometry disk", /* asked through a handle without rights, before any volume is touched */
    "open Volume{a}", "lock Volume{a}", "dismount Volume{a}",
    "open Volume{b}", "lock Volume{b}", "dismount Volume{b}",
    "open disk", "geometry disk", "is-writable disk", "delete-layout disk", "update-properties disk"};
// The disk is flushed, updated and closed before any volume is unlocked. Volumes are then released
// in the same order they were taken.
const std::vector<std::string> k_give_back = {
    "flush disk", "update-properties disk", "close disk",
    "unlock Volume{a}", "close Volume{a}", "unlock Volume{b}", "close Volume{b}"};

struct ImageFile {
    std::string path;
    std::vector<unsigned char> bytes;
    explicit ImageFile(size_t size)
    {
        // The file name depends only on the process id, so every image in one run uses the same
        // path; each one is removed when the ImageFile object is destroyed.
        path = (std::filesystem::temp_directory_path() / ("imager_write_win_" + std::to_string(GetCurrentProcessId()) + ".img")).string();
        bytes.resize(size);
        // The fixed seed gives the same bytes on every run, and taking bits from 16 up varies them
        // from byte to byte, so a misplaced chunk would not compare equal.
        uint32_t x = 99;
        for (auto &b : bytes)
            b = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    ~ImageFile() { std::filesystem::remove(path); }
};

// Polls once per millisecond, up to 60000 times, until the job reports it has finished. It returns
// the last progress seen and ends the job either way.
imager_progress run_job(const std::string &image, const imager_disk &disk, bool compare)
{
    imager_write_job *job = imager_start_write(image.c_str(), &disk, compare);
    EXPECT_NE(job, nullptr);
    imager_progress p{};
    for (int i = 0; job && i < 60000 && !p.finished; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        imager_poll_write(job, &p);
    }
    imager_end_write(job);
    return p;
}

} // namespace

TEST(ImagerTargetWin, TakesAndGivesBackInOrder)
{
    FakeScope fake;
    imager_disk disk = drive1();
    imager_target target{};
    char message[300] = "";
    // take is asked directly, without a write job, so its calls can be checked on their own.
    imager_claim *claim = imager_target_platform()->take(&disk, &target, message, sizeof message);
    ASSERT_NE(claim, nullptr) << message;
    EXPECT_EQ(fake.world.log, k_take);
    EXPECT_EQ(target.disk_size, 16 * MiB);
    EXPECT_EQ(target.sector_size, 512u);
    // A lock that holds on the first attempt causes no delays.
    EXPECT_TRUE(fake.world.sleeps.empty());
    // The log is cleared so that only give_back's entries are compared.
    fake.world.log.clear();
    imager_target_platform()->give_back(claim);
    EXPECT_EQ(fake.world.log, k_give_back);
    EXPECT_TRUE(fake.world.handles.empty());
}

TEST(ImagerTargetWin, AVolumeLockThatFailsTenTimes)
{
    { /* ten failures: in use, the disk is never opened */
        FakeScope fake;
        // Ten failures use up every attempt. Each failure is followed by a 300 ms delay, then the
        // volume already opened is unlocked and closed. Volume{b} and the disk are never opened.
        fake.world.lock_failures = 10;
        imager_disk disk = drive1();
        imager_target target{};
        char message[300] = "";
        EXPECT_EQ(imager_target_platform()->take(&disk, &target, message, sizeof message), nullptr);
        EXPECT_STREQ(message, "a volume on \\\\.\\PhysicalDrive1 (E: F:) is in use by another program: "
                              "close what has files open on it");
        EXPECT_EQ(fake.world.sleeps, std::vector<DWORD>(10, 300));
        std::vector<std::string> expected = {"geometry disk", "open Volume{a}"};
        for (int i = 0; i < 10; i++)
            expected.push_back("lock Volume{a}");
        expected.push_back("unlock Volume{a}");
        expected.push_back("close Volume{a}");
        EXPECT_EQ(fake.world.log, expected);
        EXPECT_TRUE(fake.world.handles.empty());
    }
    { /* nine failures: the tenth attempt holds */
        FakeScope fake;
        // Nine failures: the tenth attempt holds, after exactly nine delays.
        fake.world.lock_failures = 9;
        imager_disk disk = drive1();
        disk.letters[0] = '\0';
        imager_target target{};
        char message[300] = "";
        imager_claim *claim = imager_target_platform()->take(&disk, &target, message, sizeof message);
        EXPECT_NE(claim, nullptr) << message;
        EXPECT_EQ(fake.world.sleeps.size(), 9u);
        imager_target_platform()->give_back(claim);
    }
    { /* no letters: "no drive letter" */
        FakeScope fake;
        // A hundred failures gives the same refusal as ten. This case checks only the wording used
        // when the disk has no letters.
        fake.world.lock_failures = 100;
        imager_disk disk = drive1();
        disk.letters[0] = '\0';
        imager_target target{};
        char message[300] = "";
        EXPECT_EQ(imager_target_platform()->take(&disk, &target, message, sizeof message), nullptr);
        EXPECT_STREQ(message, "a volume on \\\\.\\PhysicalDrive1 (no drive letter) is in use by another program: "
                              "close what has files open on it");
    }
}

TEST(ImagerTargetWin, MoreVolumesThanCanBeLocked)
{
    /* A seventeenth volume would stay mounted while the disk is overwritten:
     * the disk is refused before anything is opened for writing. */
    FakeScope fake;
    // All 17 volumes are placed on disk 1; the message sets the limit at 16.
    fake.world.volumes.clear();
    for (int i = 0; i < 17; i++)
        fake.world.volumes.push_back({"\\\\?\\Volume{v" + std::to_string(i) + "}\\", 1});
    imager_disk disk = drive1();
    imager_target target{};
    char message[300] = "";
    EXPECT_EQ(imager_target_platform()->take(&disk, &target, message, sizeof message), nullptr);
    EXPECT_STREQ(message, "\\\\.\\PhysicalDrive1 has more than 16 volumes: this program cannot lock them all");
    // Only the rightless geometry query happens before the refusal, so nothing is opened, locked
    // or dismounted.
    EXPECT_EQ(fake.world.log, std::vector<std::string>{"geometry disk"});
    EXPECT_TRUE(fake.world.handles.empty());
}

TEST(ImagerTargetWin, WriteProtectedUnopenableAndSwappedDisks)
{
    struct Case {
        bool write_protected;
        DWORD open_error;
        uint64_t reported_size;   /* 0: the surveyed size */
        uint32_t reported_sector;
        uint64_t swapped_size;    /* nonzero: swapped after the first question */
        const char *starts;
        const char *error;
    } cases[] = {
        {true, 0, 0, 512, 0, "\\\\.\\PhysicalDrive1 cannot be written: ", "(error 19)"},
        {false, ERROR_ACCESS_DENIED, 0, 512, 0, "\\\\.\\PhysicalDrive1 could not be opened for writing: ", "(error 5)"},
        /* another stick under the same number since the survey: its volumes are left alone */
        {false, 0, 32 * MiB, 512, 0, "\\\\.\\PhysicalDrive1 is no longer the disk that was chosen", "look again"},
        {false, 0, 0, 4096, 0, "\\\\.\\PhysicalDrive1 is no longer the disk that was chosen", "look again"},
        /* swapped while the volumes were being taken */
        {false, 0, 0, 512, 32 * MiB, "\\\\.\\PhysicalDrive1 is no longer the disk that was chosen", "look again"},
    };
    for (const Case &c : cases) {
        // Cases are told apart in failure output by their message prefix.
        SCOPED_TRACE(c.starts);
        // Each case gets a fresh world and a fresh image, so no failure counts or logs carry over
        // between cases.
        FakeScope fake;
        fake.world.write_protected = c.write_protected;
        fake.world.disk_open_error = c.open_error;
        fake.world.reported_size = c.reported_size;
        fake.world.reported_sector = c.reported_sector;
        fake.world.swapped_size = c.swapped_size;
        ImageFile image(3 * MiB);
        imager_progress p = run_job(image.path, drive1(), true);
        std::string m = p.message;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with starts.
        EXPECT_EQ(m.rfind(c.starts, 0), 0u) << m;
        // Every case must end with the reported reason followed by ". Nothing was written."
        EXPECT_NE(m.find(std::string(c.error) + ". Nothing was written."), std::string::npos) << m;
        EXPECT_FALSE(p.succeeded);
        // None of these cases gets as far as deleting the layout.
        for (const std::string &entry : fake.world.log)
            EXPECT_NE(entry, "delete-layout disk");
        // A size or sector mismatch at the first, rightless query is caught before any volume is
        // opened. The swapped case is left out here because its change is seen only after the
        // volumes have been taken.
        if (c.reported_size != 0 || c.reported_sector != 512) {
            EXPECT_EQ(fake.world.log, std::vector<std::string>{"geometry disk"});
        }
        // The byte at 1 MiB still holding its starting fill shows the image never reached the
        // disk.
        EXPECT_EQ(fake.world.disk[MiB], 0xEE);
        EXPECT_TRUE(fake.world.handles.empty());
    }
}

TEST(ImagerTargetWin, WholeJobs)
{
    { /* written and compared */
        FakeScope fake;
        // A length 7 bytes past a whole MiB leaves a tail shorter than one 512-byte sector.
        ImageFile image(5 * MiB + 7);
        imager_progress p = run_job(image.path, drive1(), true);
        EXPECT_TRUE(p.succeeded) << p.message;
        EXPECT_STREQ(p.message, "Done: \\\\.\\PhysicalDrive1 holds the image, read back and compared. Windows may "
                                "offer to format the partitions it cannot read: say no, and take the disk out with "
                                "\"Safely remove hardware\".");
        // Only the image's length is compared, from the start of the disk.
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), fake.world.disk.begin()));
        // The job's log must begin with the full take sequence and end with the full give-back.
        // Whatever lies between is not checked.
        EXPECT_EQ(std::vector<std::string>(fake.world.log.begin(), fake.world.log.begin() + k_take.size()), k_take);
        EXPECT_EQ(std::vector<std::string>(fake.world.log.end() - k_give_back.size(), fake.world.log.end()),
                  k_give_back);
        EXPECT_TRUE(fake.world.handles.empty());
    }
    { /* the disk fails at 5 MiB */
        FakeScope fake;
        // 5 MiB is 20 times 262144, so a run of 256 KiB writes from offset 0 starts one call
        // exactly at 5242880, where the write fails.
        fake.world.fail_write_at = 5 * MiB;
        ImageFile image(8 * MiB);
        imager_progress p = run_job(image.path, drive1(), true);
        EXPECT_STREQ(p.message, "Not written: the disk could not be written, at byte 5242880. "
                                "\\\\.\\PhysicalDrive1 is not a usable disk now: write it again.");
        // The disk and volumes are still given back in order after a failed write.
        EXPECT_EQ(std::vector<std::string>(fake.world.log.end() - k_give_back.size(), fake.world.log.end()),
                  k_give_back);
    }
}

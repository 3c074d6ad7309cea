/* test_imager_write_linux.cpp - the write engine on real Linux block
 * devices: loop devices made with losetup (the tests run as root), with
 * file systems made by mkfs and checked with cmp. Skipped when not root or
 * when loop devices cannot be made. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imager_linux_api.h"
#include "imager_write.h"
#include "linux_fixtures.h"

namespace {

/* Runs the job to its end with the platform's own way of taking disks. */
imager_progress run_platform_job(const std::string &image, const imager_disk &disk, bool compare,
                                 std::atomic<imager_write_job *> *publish = nullptr)
{
    imager_write_job *job = imager_start_write(image.c_str(), &disk, compare);
    EXPECT_NE(job, nullptr);
    imager_progress p{};
    if (!job)
        return p;
    if (publish)
        publish->store(job);
    for (int i = 0; i < 120000 && !p.finished; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        imager_poll_write(job, &p);
    }
    if (publish)
        publish->store(nullptr);
    imager_end_write(job);
    return p;
}

std::string done_message(const std::string &device, bool compare)
{
    return "Done: " + device + " holds the image" + (compare ? ", read back and compared" : " (not compared)") +
           ". Eject it before you take it out.";
}

std::string not_written(const char *status, uint64_t offset, const std::string &device)
{
    return std::string("Not written: ") + status + ", at byte " + std::to_string(offset) + ". " + device +
           " is not a usable disk now: write it again.";
}

struct SeamReset {
    ~SeamReset() { imager_linux_api_reset(); }
};

} // namespace

TEST(ImagerWriteLinux, WritesAndComparesOnto512And4096ByteSectors)
{
    SKIP_UNLESS_LOOP_DEVICES();
    for (uint32_t sector : {512u, 4096u}) {
        TempDir dir;
        std::string image = dir.file("image.img");
        write_pattern(image, 5 * MiB + 1234, 3);
        std::string back = dir.file("disk.bin");
        make_file(back, 16 * MiB);
        /* an old GPT on the disk, primary and backup */
        ASSERT_EQ(sh("sgdisk -o -n 1:2048:0 '" + back + "' >/dev/null 2>&1"), 0);
        LoopDevice loop(back, sector);
        ASSERT_TRUE(loop.ok());
        imager_disk disk = survey_record(loop.path);
        ASSERT_EQ(disk.sector_size, sector);

        /* immutable: any attempt to open the image for writing fails, even as root */
        bool immutable = sh("chattr +i '" + image + "' 2>/dev/null") == 0;
        imager_progress p = run_platform_job(image, disk, true);
        if (immutable)
            sh("chattr -i '" + image + "'");
        EXPECT_TRUE(p.succeeded) << p.message;
        EXPECT_EQ(std::string(p.message), done_message(loop.path, true));
        EXPECT_EQ(sh("cmp -n " + std::to_string(5 * MiB + 1234) + " '" + image + "' " + loop.path), 0);
        /* zero padding up to the sector, and the backup GPT at the end is gone */
        std::vector<unsigned char> tail = read_at(loop.path, 5 * MiB + 1234, sector - 1234 % sector);
        for (unsigned char b : tail)
            ASSERT_EQ(b, 0);
        std::vector<unsigned char> end = read_at(loop.path, 16 * MiB - 512, 512);
        EXPECT_EQ(std::memcmp(end.data(), "EFI PART", 8) != 0, true);
        for (unsigned char b : end)
            ASSERT_EQ(b, 0);
    }
}

TEST(ImagerWriteLinux, UnmountsWhatIsMountedAndRefusesWhatIsHeldOpen)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 3 * MiB, 5);
    std::string back = dir.file("disk.bin");
    make_file(back, 64 * MiB);
    ASSERT_EQ(sh("echo 'start=2048, type=83' | sfdisk -q '" + back + "' >/dev/null 2>&1"), 0);
    LoopDevice loop(back, 512, true);
    ASSERT_TRUE(loop.ok());
    std::string mnt = dir.file("mnt");
    ASSERT_TRUE(mount_first_partition(loop.path, mnt));
    MountGuard guard(mnt);

    { /* an unmount that keeps failing: ten tries, 300 ms apart (paused through the seam) */
        SeamReset reset;
        static std::vector<unsigned> pauses;
        static int tries;
        pauses.clear();
        tries = 0;
        imager_linux.umount2 = [](const char *, int) -> int {
            tries++;
            errno = EBUSY;
            return -1;
        };
        imager_linux.sleep_ms = [](unsigned ms) { pauses.push_back(ms); };
        imager_progress p = run_platform_job(image, survey_record(loop.path), true);
        EXPECT_STREQ(p.message, ("a volume on " + loop.path + " (" + mnt +
                                 ") is in use by another program: close what has files open on it. "
                                 "Nothing was written.")
                                    .c_str());
        EXPECT_EQ(tries, 10);
        EXPECT_EQ(pauses, std::vector<unsigned>(10, 300));
    }

    /* a program holds a file open on it: refused, nothing written */
    pid_t holder = spawn_holder(mnt + "/held.txt");
    ASSERT_GT(holder, 0);
    std::vector<unsigned char> before = read_at(loop.path, 0, MiB);
    imager_disk disk = survey_record(loop.path);
    imager_progress p = run_platform_job(image, disk, true);
    EXPECT_STREQ(p.message, ("a volume on " + loop.path + " (" + mnt +
                             ") is in use by another program: close what has files open on it: sleep. "
                             "Nothing was written.")
                                .c_str());
    EXPECT_FALSE(p.succeeded);
    EXPECT_EQ(read_at(loop.path, 0, MiB), before);
    EXPECT_TRUE(is_mounted(mnt));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    /* nobody holds it: unmounted and written */
    disk = survey_record(loop.path);
    p = run_platform_job(image, disk, true);
    EXPECT_TRUE(p.succeeded) << p.message;
    EXPECT_FALSE(is_mounted(mnt));
    EXPECT_EQ(sh("cmp -n " + std::to_string(3 * MiB) + " '" + image + "' " + loop.path), 0);
}

TEST(ImagerWriteLinux, ReadOnlyAndTooSmallDisksAreLeftAsTheyWere)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 3 * MiB, 7);
    { /* read-only */
        std::string back = dir.file("ro.bin");
        make_file(back, 8 * MiB);
        LoopDevice loop(back);
        ASSERT_TRUE(loop.ok());
        ASSERT_EQ(sh("blockdev --setro " + loop.path), 0);
        std::vector<unsigned char> before = read_at(loop.path, 0, 8 * MiB);
        imager_progress p = run_platform_job(image, survey_record(loop.path), true);
        std::string m = p.message;
        EXPECT_EQ(m.rfind(loop.path + " cannot be written: ", 0), 0u) << m;
        EXPECT_NE(m.find("(error 30). Nothing was written."), std::string::npos) << m;
        EXPECT_EQ(read_at(loop.path, 0, 8 * MiB), before);
        sh("blockdev --setrw " + loop.path);
    }
    { /* too small: refused before its partition table is touched */
        std::string back = dir.file("small.bin");
        make_file(back, 2 * MiB);
        ASSERT_EQ(sh("sgdisk -o '" + back + "' >/dev/null 2>&1"), 0);
        LoopDevice loop(back);
        ASSERT_TRUE(loop.ok());
        std::vector<unsigned char> before = read_at(loop.path, 0, 2 * MiB);
        imager_progress p = run_platform_job(image, survey_record(loop.path), true);
        EXPECT_STREQ(p.message, "the disk is smaller than the image. Nothing was written.");
        EXPECT_EQ(read_at(loop.path, 0, 2 * MiB), before);
    }
}

TEST(ImagerWriteLinux, RefusesADeviceThatIsNoLongerTheSurveyedDisk)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 3 * MiB, 9);
    for (bool swapped : {true, false}) {
        SCOPED_TRACE(swapped ? "another medium under the same name" : "the name leads to another device");
        std::string chosen = dir.file("chosen.bin"), other = dir.file("other.bin");
        make_file(chosen, 8 * MiB);
        make_file(other, swapped ? 32 * MiB : 8 * MiB);
        LoopDevice loop(chosen);
        ASSERT_TRUE(loop.ok());
        imager_disk disk = survey_record(loop.path);
        std::unique_ptr<LoopDevice> second;
        if (swapped) {
            /* a larger stick put in its place between the survey and the write:
             * same path, same device number */
            ASSERT_EQ(sh("losetup -d " + loop.path + " && losetup " + loop.path + " '" + other + "'"), 0);
        } else {
            /* same size, but the path the write opens names a device with another number */
            second = std::make_unique<LoopDevice>(other);
            ASSERT_TRUE(second->ok());
            std::snprintf(disk.device_path, sizeof disk.device_path, "%s", second->path.c_str());
        }
        std::string victim = disk.device_path;
        uint64_t size = swapped ? 32 * MiB : 8 * MiB;
        std::vector<unsigned char> before = read_at(victim, 0, (size_t)size);
        imager_progress p = run_platform_job(image, disk, true);
        EXPECT_FALSE(p.succeeded);
        EXPECT_EQ(std::string(p.message), victim + " is no longer the disk that was chosen: look again. Nothing was written.");
        EXPECT_EQ(read_at(victim, 0, (size_t)size), before);
    }
}

/* A stick swapped in under the chosen name, with a file system mounted: it is
 * refused before anything of it is unmounted. */
TEST(ImagerWriteLinux, AStickSwappedInKeepsItsFileSystemsMounted)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 3 * MiB, 11);
    std::string chosen = dir.file("chosen.bin"), other = dir.file("other.bin");
    make_file(chosen, 8 * MiB);
    make_file(other, 64 * MiB);
    ASSERT_EQ(sh("echo 'start=2048, type=83' | sfdisk -q '" + other + "' >/dev/null 2>&1"), 0);
    LoopDevice loop(chosen);
    ASSERT_TRUE(loop.ok());
    imager_disk disk = survey_record(loop.path);
    ASSERT_EQ(sh("losetup -d " + loop.path + " && losetup -P " + loop.path + " '" + other + "'"), 0);
    std::string mnt = dir.file("mnt");
    ASSERT_TRUE(mount_first_partition(loop.path, mnt));
    MountGuard guard(mnt);
    imager_progress p = run_platform_job(image, disk, true);
    EXPECT_FALSE(p.succeeded);
    EXPECT_EQ(std::string(p.message), loop.path + " is no longer the disk that was chosen: look again. Nothing was written.");
    EXPECT_TRUE(is_mounted(mnt));
}

/* ---- faults on cue through the call seam -------------------------------------- */

namespace {

struct Cue {
    uint64_t offset = UINT64_MAX;         /* the transfer the cue is for */
    std::string device, backing;          /* for the change behind the cache */
    std::atomic<imager_write_job *> job{nullptr};
    std::atomic<int> hits{0};
};
Cue *g_cue = nullptr;

ssize_t failing_pwrite(int fd, const void *buffer, size_t length, off_t offset)
{
    if ((uint64_t)offset == g_cue->offset) {
        g_cue->hits++;
        errno = EIO;
        return -1;
    }
    return imager_linux_default.pwrite(fd, buffer, length, offset);
}

imager_write_job *wait_for_job()
{
    imager_write_job *job;
    while ((job = g_cue->job.load()) == nullptr)
        std::this_thread::yield();
    return job;
}

ssize_t stopping_pwrite(int fd, const void *buffer, size_t length, off_t offset)
{
    if ((uint64_t)offset == g_cue->offset && g_cue->hits++ == 0)
        imager_stop_write(wait_for_job());
    return imager_linux_default.pwrite(fd, buffer, length, offset);
}

ssize_t stopping_pread(int fd, void *buffer, size_t length, off_t offset)
{
    if ((uint64_t)offset == g_cue->offset && g_cue->hits++ == 0)
        imager_stop_write(wait_for_job());
    return imager_linux_default.pread(fd, buffer, length, offset);
}

/* Before the chunk at the cue is read back: fill the device's page cache
 * with what was written, then change one byte on the device behind it by
 * writing the loop device's backing file without its cache. A read-back
 * served from the cache would not see the change. */
ssize_t changing_pread(int fd, void *buffer, size_t length, off_t offset)
{
    if ((uint64_t)offset == g_cue->offset && g_cue->hits++ == 0) {
        std::vector<unsigned char> cached = read_at(g_cue->device, g_cue->offset, 4096);
        change_byte_uncached(g_cue->backing, g_cue->offset + 100);
        /* the cache still holds the old byte: the test means something */
        EXPECT_EQ(read_at(g_cue->device, g_cue->offset, 4096), cached);
    }
    return imager_linux_default.pread(fd, buffer, length, offset);
}

/* The uncached descriptor, opened by path after the checked one, lands on
 * another device (the node changed in between). */
std::string g_other_device;
int redirecting_open(const char *path, int flags, mode_t mode)
{
    if (flags & O_DIRECT)
        path = g_other_device.c_str();
    return imager_linux_default.open(path, flags, mode);
}

} // namespace

TEST(ImagerWriteLinux, TheUncachedDescriptorMustBeTheCheckedDisk)
{
    SKIP_UNLESS_LOOP_DEVICES();
    SeamReset reset;
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 3 * MiB, 13);
    std::string chosen = dir.file("chosen.bin"), other = dir.file("other.bin");
    make_file(chosen, 8 * MiB);
    make_file(other, 8 * MiB);
    write_pattern(other, 8 * MiB, 14);
    LoopDevice loop(chosen), second(other);
    ASSERT_TRUE(loop.ok());
    ASSERT_TRUE(second.ok());
    imager_disk disk = survey_record(loop.path);
    std::vector<unsigned char> before = read_at(second.path, 0, 8 * MiB);
    g_other_device = second.path;
    imager_linux.open = redirecting_open;
    imager_progress p = run_platform_job(image, disk, true);
    imager_linux_api_reset();
    EXPECT_FALSE(p.succeeded);
    EXPECT_EQ(std::string(p.message), loop.path + " is no longer the disk that was chosen: look again. Nothing was written.");
    EXPECT_EQ(read_at(second.path, 0, 8 * MiB), before);
}

TEST(ImagerWriteLinux, FaultsOnCue)
{
    SKIP_UNLESS_LOOP_DEVICES();
    SeamReset reset;
    TempDir dir;
    std::string image = dir.file("image.img");
    write_pattern(image, 8 * MiB, 11);
    std::string back = dir.file("disk.bin");
    make_file(back, 16 * MiB);
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());
    imager_disk disk = survey_record(loop.path);

    struct Case {
        const char *what;
        ssize_t (*pwrite)(int, const void *, size_t, off_t);
        ssize_t (*pread)(int, void *, size_t, off_t);
        uint64_t offset;
        std::string expected;
    } cases[] = {
        /* the old partition table cannot be removed: the old table would
         * outlive a copy that fails later, so the copy does not start */
        {"zeroing the start fails", failing_pwrite, nullptr, 0,
         loop.path + ": its partition table could not be removed: Input/output error (error 5). Nothing was written."},
        {"write fails at 5 MiB", failing_pwrite, nullptr, 5 * MiB,
         not_written("the disk could not be written", 5 * MiB, loop.path)},
        {"stop while writing", stopping_pwrite, nullptr, 3 * MiB,
         not_written("stopped before the end", 3 * MiB, loop.path)},
        {"stop while comparing", nullptr, stopping_pread, 2 * MiB,
         not_written("stopped before the end", 2 * MiB, loop.path)},
        {"a byte changed behind the cache", nullptr, changing_pread, 3 * MiB,
         not_written("what the disk gives back is not what was written", 3 * MiB, loop.path)},
    };
    for (const Case &c : cases) {
        Cue cue;
        cue.offset = c.offset;
        cue.device = loop.path;
        cue.backing = back;
        g_cue = &cue;
        imager_linux_api_reset();
        if (c.pwrite)
            imager_linux.pwrite = c.pwrite;
        if (c.pread)
            imager_linux.pread = c.pread;
        imager_progress p = run_platform_job(image, disk, true, &cue.job);
        imager_linux_api_reset();
        g_cue = nullptr;
        EXPECT_EQ(std::string(p.message), c.expected) << c.what;
        EXPECT_GE(cue.hits.load(), 1) << c.what;
    }
}

/* The Linux survey on the real machine: loop devices made with losetup show
 * up with their size and sector size while attached, and their mounted
 * partitions as the letters. Needs root; skipped otherwise. */
#include "imager_disk.h"
#include "imager_linux_api.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* Runs a shell command; its standard output without the last line break. */
bool run(const std::string &command, std::string *out = nullptr)
{
    // Appends 2>/dev/null so only standard output is captured; a failed popen gives false without
    // touching out.
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string text;
    char buffer[512];
    size_t n;
    // Reads in 512-byte chunks until fread returns 0, which covers both end of output and a read
    // error.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    // pclose returns the shell's wait status, which is zero only when the command exited with
    // status 0, so true means the command succeeded.
    int status = pclose(pipe);
    // Strips every trailing newline, so the device path printed by losetup --show comes back bare
    // and can be compared and concatenated directly.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (out)
        *out = text;
    return status == 0;
}

/* A temporary folder with a backing file, and the loop device attached to
 * it; detached and removed at the end whatever happens. */
class LoopDisk {
public:
    // Each step returns false on failure. dir_ is set as soon as mkdtemp succeeds, so the
    // destructor still removes the folder after a later failure. truncate gives a file of exactly
    // size bytes.
    bool attach(uint64_t size, const char *losetup_options = "")
    {
        // Must be a writable array, because mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/imager_disk_loop_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        dir_ = pattern;
        file_ = dir_ + "/backing.img";
        if (!run("truncate -s " + std::to_string(size) + " " + file_))
            return false;
        return attach_file(losetup_options);
    }
    bool attach_file(const char *losetup_options)
    {
        // losetup -f --show attaches the first free loop device and prints its path. rfind at
        // position 0 is a prefix test, so only output starting with /dev/loop counts as success.
        return run(std::string("losetup -f --show ") + losetup_options + " " + file_, &device_) &&
               device_.rfind("/dev/loop", 0) == 0;
    }
    // Unmounts before detaching and clears each field after use, so a second call, such as the
    // destructor's after an explicit detach, runs no command.
    void detach()
    {
        if (!mount_point_.empty())
            run("umount " + mount_point_);
        mount_point_.clear();
        if (!device_.empty())
            run("losetup -d " + device_);
        device_.clear();
    }
    // Runs even when an ASSERT leaves a test early, so the device is detached and the folder
    // removed in every case.
    ~LoopDisk()
    {
        detach();
        if (!dir_.empty())
            run("rm -rf " + dir_);
    }
    // Packs the device major number above bit 20 and the minor number in the low 20 bits. For
    // example, major 7 and minor 3 give 7340032 + 3 = 7340035. Returns UINT32_MAX when stat fails,
    // for instance after detach.
    uint32_t number() const
    {
        struct stat info;
        if (stat(device_.c_str(), &info) != 0)
            return UINT32_MAX;
        return (major(info.st_rdev) << 20) | minor(info.st_rdev);
    }
    const std::string &device() const { return device_; }
    const std::string &file() const { return file_; }
    const std::string &dir() const { return dir_; }
    // Public so a test can set it after mounting. It holds the path already quoted for the shell,
    // because detach pastes it straight into umount.
    std::string mount_point_;

private:
    std::string dir_, file_, device_;
};

bool can_use_loop_devices()
{
    // Root is needed for losetup and mount; running losetup --version checks that the tool is
    // installed.
    return geteuid() == 0 && run("losetup --version");
}

std::vector<imager_disk> survey()
{
    // Allows room for 32 disks, then shrinks the vector to the count imager_list_disks reports.
    std::vector<imager_disk> disks(32);
    disks.resize(imager_list_disks(disks.data(), 32));
    return disks;
}

// The returned pointer points into disks and is only valid while that vector is alive.
const imager_disk *find(const std::vector<imager_disk> &disks, const std::string &device)
{
    for (const imager_disk &d : disks)
        if (device == d.device_path)
            return &d;
    return nullptr;
}

class RealSurvey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets before the skip check, so every test in the fixture starts from a reset state
        // whether it is skipped or not.
        imager_linux_api_reset();
        if (!can_use_loop_devices())
            GTEST_SKIP() << "needs root and losetup";
    }
};

TEST_F(RealSurvey, LoopDeviceListedWhileAttachedWithItsSizeAndSectorSize)
{
    // 8 << 20 = 8388608 bytes, i.e. 8 MiB.
    const uint64_t size = 8u << 20;
    for (unsigned sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        LoopDisk loop;
        std::string options = sector == 4096 ? "--sector-size 4096" : "";
        ASSERT_TRUE(loop.attach(size, options.c_str()));
        // Copied because detach clears device_, and the copy is still needed for the check after
        // detaching.
        std::string device = loop.device();

        std::vector<imager_disk> disks = survey();
        const imager_disk *disk = find(disks, device);
        ASSERT_NE(disk, nullptr) << device << " is not in the survey";
        EXPECT_EQ(disk->number, loop.number());
        EXPECT_EQ(disk->size, size);
        EXPECT_EQ(disk->sector_size, sector);
        EXPECT_STREQ(disk->bus, "Virtual");
        EXPECT_EQ(disk->removable_kind, 0);
        EXPECT_EQ(disk->system, 0);
        EXPECT_STREQ(disk->letters, "");

        /* Its own backing file is not on it; the disk under /tmp holds it. */
        EXPECT_FALSE(imager_image_is_on_disk(disk->number, loop.file().c_str()));
        // st_dev is the device of the file system holding the backing file. The check below only
        // applies when that device appears under /sys/dev/block, which a RAM-backed /tmp does not.
        struct stat tmp;
        ASSERT_EQ(stat(loop.file().c_str(), &tmp), 0);
        char sys_path[64];
        snprintf(sys_path, sizeof sys_path, "/sys/dev/block/%u:%u", major(tmp.st_dev), minor(tmp.st_dev));
        if (access(sys_path, F_OK) == 0) {
            bool some_disk_holds_it = false;
            for (const imager_disk &d : disks)
                some_disk_holds_it = some_disk_holds_it || imager_image_is_on_disk(d.number, loop.file().c_str());
            EXPECT_TRUE(some_disk_holds_it) << "the disk under " << loop.file() << " was not found";
        }

        /* Judged as a disk that is not USB; a fitting image is written with --all only. */
        char reason[IMAGER_DISK_REASON_SIZE];
        // A true result means the disk is refused, and reason says why. With the fourth argument
        // false, even half the disk's size is refused because the disk is not USB.
        EXPECT_TRUE(imager_judge_disk(disk, size / 2, false, false, reason, sizeof reason));
        EXPECT_STREQ(reason, "not a USB disk or a memory card");
        // With the fourth argument true, an image exactly as large as the disk is accepted. One
        // byte more (8388609) is refused, and both sizes still print as 8 MiB.
        EXPECT_FALSE(imager_judge_disk(disk, size, false, true, reason, sizeof reason));
        EXPECT_TRUE(imager_judge_disk(disk, size + 1, false, true, reason, sizeof reason));
        EXPECT_STREQ(reason, "too small: the image is 8 MiB, the disk 8 MiB");

        loop.detach();
        // After detaching, the device must have vanished from a fresh survey.
        EXPECT_EQ(find(survey(), device), nullptr) << device << " is listed after it was detached";
    }
}

TEST_F(RealSurvey, MountedPartitionOfALoopDeviceIsItsLetters)
{
    // command -v fails when any of the three tools is missing.
    if (!run("command -v sfdisk && command -v mkfs.ext4 && command -v partx"))
        GTEST_SKIP() << "needs sfdisk, mkfs.ext4 and partx";
    LoopDisk loop;
    // -P makes the kernel scan the loop device for partitions, so a loopNp1 node can appear.
    ASSERT_TRUE(loop.attach(32u << 20, "-P"));
    // The sfdisk script creates a single partition from sector 2048 to the end of the disk, with
    // type 83.
    ASSERT_TRUE(run("echo '2048,,83' | sfdisk -q " + loop.device()));
    // The result is ignored; the test -b check below is what decides whether the partition node
    // exists.
    run("partx -u " + loop.device());
    std::string partition = loop.device() + "p1";
    ASSERT_TRUE(run("test -b " + partition)) << partition << " did not appear";
    ASSERT_TRUE(run("mkfs.ext4 -q -F " + partition));
    // The space in the name exercises paths containing a space, which is why every shell command
    // below wraps it in single quotes.
    std::string point = loop.dir() + "/mnt point";
    ASSERT_TRUE(run("mkdir -p '" + point + "'"));
    ASSERT_TRUE(run("mount " + partition + " '" + point + "'"));
    loop.mount_point_ = "'" + point + "'";

    const imager_disk *disk = nullptr;
    std::vector<imager_disk> disks = survey();
    disk = find(disks, loop.device());
    ASSERT_NE(disk, nullptr);
    // letters holds the mount path, cut to its first 63 characters when longer.
    EXPECT_EQ(std::string(disk->letters), point.size() <= 63 ? point : point.substr(0, 63));

    char names[4][IMAGER_VOLUME_NAME_SIZE];
    EXPECT_EQ(imager_disk_volumes(disk->number, names, 4, nullptr, 0), 1u);
    EXPECT_EQ(std::string(names[0]), point);

    /* A file in that file system lies on the loop device. */
    std::string image = point + "/image.img";
    ASSERT_TRUE(run("truncate -s 4096 '" + image + "'"));
    EXPECT_TRUE(imager_image_is_on_disk(disk->number, image.c_str()));

    char status[IMAGER_DISK_STATUS_SIZE];
    // The status reads "Now " plus the letters, two spaces, then "Can be written.".
    imager_disk_status(disk, false, "", status, sizeof status);
    EXPECT_EQ(std::string(status), "Now " + std::string(disk->letters) + ".  Can be written.");
}

TEST_F(RealSurvey, TheRootFileSystemsDiskIsTheSystemDisk)
{
    struct stat root;
    ASSERT_EQ(stat("/", &root), 0);
    char sys_path[64];
    snprintf(sys_path, sizeof sys_path, "/sys/dev/block/%u:%u", major(root.st_dev), minor(root.st_dev));
    // Skipped when root sits on something that is not a block device, such as an overlay file
    // system in a container.
    if (access(sys_path, F_OK) != 0)
        GTEST_SKIP() << "the root file system is not on a block device here";
    int system_disks = 0;
    for (const imager_disk &d : survey()) {
        system_disks += d.system;
        if (d.system) {
            char reason[IMAGER_DISK_REASON_SIZE];
            // Even an image of size 0 is refused on the system disk.
            EXPECT_TRUE(imager_judge_disk(&d, 0, false, true, reason, sizeof reason));
            EXPECT_STREQ(reason, "Linux runs from it");
        }
    }
    // At least one disk must be marked, since the root file system may span more than one disk.
    EXPECT_GE(system_disks, 1);
}

} // namespace

/* The Linux survey against a fake sysfs/proc tree in a temporary folder:
 * buses, skipped devices, names, the system disk through device-mapper, md,
 * partitions and loop backing files, the image's disk, mount points. */
#include "imager_disk.h"
#include "imager_linux_api.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Tests the Linux disk survey, the image-location checks and the mount-point lists against a fake
// sysfs and proc tree in a temporary folder. FakeTree writes the files and symlinks that the
// kernel would make. SetUp points the code at that tree with imager_linux_set_root and swaps stat
// and open in the imager_linux function table; TearDown resets the table. g_stats answers stat by
// path, where a regular file's st_dev names the file system holding it and a device node's st_rdev
// names the device it stands for. Disk numbers are major << 20 | minor, as number_of builds them,
// so 8:16 is 0x800010.
uint32_t number_of(unsigned major_number, unsigned minor_number)
{
    return (major_number << 20) | minor_number;
}

/* A sysfs/proc tree under a temporary folder, removed at the end. */
class FakeTree {
public:
    FakeTree()
    {
        char pattern[] = "/tmp/imager_disk_sysfs_XXXXXX";
        // The constructor builds the skeleton every survey reads. It also writes an empty
        // mountinfo so that a test with no mounts still has the file.
        root_ = mkdtemp(pattern);
        mkdirs("/sys/block");
        mkdirs("/sys/dev/block");
        mkdirs("/proc/self");
        mkdirs("/dev");
        write("/proc/self/mountinfo", "");
    }
    ~FakeTree()
    {
        std::string command = "rm -rf '" + root_ + "'";
        // A failure to remove the tree is reported as a test failure rather than ignored.
        EXPECT_EQ(system(command.c_str()), 0);
    }
    const std::string &root() const { return root_; }

    void mkdirs(const std::string &path)
    {
        // Paths are relative to the root and must start with '/'. mkdir -p makes parents and
        // accepts folders that already exist.
        std::string command = "mkdir -p '" + root_ + path + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void write(const std::string &path, const std::string &text)
    {
        // Mode "w" truncates, so writing again replaces the contents. add_mount and the empty size
        // file rely on this.
        FILE *f = fopen((root_ + path).c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text.c_str(), f);
        fclose(f);
    }
    void link(const std::string &target, const std::string &path)
    {
        ASSERT_EQ(symlink(target.c_str(), (root_ + path).c_str()), 0) << path;
    }

    /* A whole block device at /sys/devices/<device_dir>/block/<name>, with
     * the /sys/block and /sys/dev/block links the kernel makes. */
    std::string add_disk(const std::string &name, const std::string &device_dir, unsigned major_number,
                         unsigned minor_number, uint64_t sectors_512, unsigned logical = 512,
                         int removable = 0)
    {
        // The size file is always in 512-byte sectors, whatever the logical block size, so sdc
        // with 2048 sectors and 4096-byte blocks is 2048 * 512 bytes.
        std::string dir = "/sys/devices/" + device_dir + "/block/" + name;
        mkdirs(dir + "/queue");
        mkdirs(dir + "/slaves");
        mkdirs(dir + "/holders");
        write(dir + "/dev", std::to_string(major_number) + ":" + std::to_string(minor_number) + "\n");
        write(dir + "/size", std::to_string(sectors_512) + "\n");
        write(dir + "/queue/logical_block_size", std::to_string(logical) + "\n");
        write(dir + "/removable", std::to_string(removable) + "\n");
        // The links are relative, as the kernel makes them: one level up from /sys/block and two
        // levels up from /sys/dev/block, both reaching /sys/devices.
        link("../devices/" + device_dir + "/block/" + name, "/sys/block/" + name);
        link("../../devices/" + device_dir + "/block/" + name,
             "/sys/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number));
        return dir;
    }
    /* The device's identification, in its device folder as SCSI disks have it. */
    void add_identity(const std::string &device_dir, const std::string &vendor, const std::string &model)
    {
        mkdirs("/sys/devices/" + device_dir);
        // An empty vendor or model leaves its file out entirely, but the device folder is created
        // either way.
        if (!vendor.empty())
            write("/sys/devices/" + device_dir + "/vendor", vendor + "\n");
        if (!model.empty())
            write("/sys/devices/" + device_dir + "/model", model + "\n");
    }
    void add_device_link(const std::string &disk_dir)
    {
        /* block/<name>/device -> ../.. (the folder above "block") */
        link("../..", disk_dir + "/device");
    }
    void add_partition(const std::string &disk_dir, const std::string &name, unsigned major_number,
                       unsigned minor_number)
    {
        // A partition is a folder inside its disk's folder with a "partition" file. Its
        // /sys/dev/block link leads back into that disk's folder.
        std::string dir = disk_dir + "/" + name;
        mkdirs(dir);
        write(dir + "/dev", std::to_string(major_number) + ":" + std::to_string(minor_number) + "\n");
        write(dir + "/partition", "1\n");
        std::string relative = dir.substr(strlen("/sys/"));
        link("../../" + relative,
             "/sys/dev/block/" + std::to_string(major_number) + ":" + std::to_string(minor_number));
    }
    /* `upper` (a whole device folder) is built on `lower_dir` (any device folder). */
    void add_slave(const std::string &upper_dir, const std::string &lower_name, const std::string &lower_dir)
    {
        std::string from = upper_dir + "/slaves/" + lower_name;
        /* relative link from .../<upper>/slaves/ to the lower folder */
        std::string up;
        // One "../" for each slash in the relative path of the slaves folder, plus the leading
        // "../". For md0 the path "devices/virtual/block/md0/slaves" has 4 slashes, giving 5
        // levels up from the slaves folder to /sys.
        for (char c : upper_dir.substr(strlen("/sys/")) + "/slaves")
            if (c == '/')
                up += "../";
        link("../" + up + lower_dir.substr(strlen("/sys/")), from);
    }
    // Lines accumulate and the whole file is rewritten each time, so mountinfo keeps the order in
    // which lines were added.
    void add_mount(const std::string &line) { mounts_ += line + "\n"; write("/proc/self/mountinfo", mounts_); }

private:
    std::string root_;
    std::string mounts_;
};

/* stat() answers of the fake world, by path. */
std::map<std::string, struct stat> g_stats;

int fake_stat(const char *path, struct stat *out)
{
    auto it = g_stats.find(path);
    // A path not in the map fails like a missing file, with errno set to ENOENT.
    if (it == g_stats.end()) {
        errno = ENOENT;
        return -1;
    }
    *out = it->second;
    return 0;
}

void fake_file_on(const std::string &path, unsigned major_number, unsigned minor_number)
{
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_mode = S_IFREG | 0644;
    info.st_dev = makedev(major_number, minor_number);
    g_stats[path] = info;
}

void fake_device_node(const std::string &path, unsigned major_number, unsigned minor_number)
{
    struct stat info;
    memset(&info, 0, sizeof info);
    info.st_mode = S_IFBLK | 0600;
    info.st_rdev = makedev(major_number, minor_number);
    g_stats[path] = info;
}

/* Device opens are counted: the survey must not need them when sysfs has the sizes. */
int g_opens = 0;
int counting_open(const char *path, int flags, mode_t mode)
{
    g_opens++;
    // Counts the call and then opens for real through the default table.
    return imager_linux_default.open(path, flags, mode);
}

class LinuxSurvey : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_stats.clear();
        g_opens = 0;
        // Resetting first clears any replacements left by an earlier test before this test's own
        // are put in.
        imager_linux_api_reset();
        imager_linux_set_root(tree.root().c_str());
        imager_linux.stat = fake_stat;
        imager_linux.open = counting_open;
    }
    void TearDown() override { imager_linux_api_reset(); }

    std::vector<imager_disk> survey()
    {
        // 32 is more than any tree here holds. The vector is then cut to the count returned.
        std::vector<imager_disk> disks(32);
        uint32_t n = imager_list_disks(disks.data(), 32);
        disks.resize(n);
        return disks;
    }
    static const imager_disk *find(const std::vector<imager_disk> &disks, const char *path)
    {
        for (const imager_disk &d : disks)
            if (strcmp(d.device_path, path) == 0)
                return &d;
        return nullptr;
    }

    // As a member, the tree is built before SetUp reads its root and removed only after TearDown.
    FakeTree tree;
};

const char k_usb[] = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char k_sata[] = "pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0";
const char k_scsi[] = "pci0000:00/0000:00:10.0/host0/target0:0:1/0:0:1:0";
const char k_nvme[] = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
const char k_sd[] = "platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa";
const char k_emmc[] = "platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001";
const char k_virtio[] = "pci0000:00/0000:00:02.0/virtio1";
// A path with no hardware parent.
const char k_virtual[] = "virtual";
// A path that matches no known bus, which gives "?".
const char k_odd[] = "platform/some-bridge.0/port1";

TEST_F(LinuxSurvey, BusesNamesAndSizesFromSysfs)
{
    // The vendor is all spaces and the model is padded, so the name trims down to "Flash Disk".
    // Where both are present they are joined with a space, as in "ATA Samsung SSD 870".
    tree.add_identity(k_usb, "        ", "Flash Disk      ");
    // sysfs says not removable here, but a USB bus sets removable_kind to 1, as the expected table
    // shows.
    tree.add_device_link(tree.add_disk("sdb", k_usb, 8, 16, 15126528, 512, 0)); /* USB counts as removable */
    tree.add_identity(k_sata, "ATA", "Samsung SSD 870");
    tree.add_device_link(tree.add_disk("sda", k_sata, 8, 0, 976773168, 512, 0));
    tree.add_identity(k_scsi, "QEMU", "QEMU HARDDISK");
    // A SCSI disk whose sysfs removable file reads 1 also counts as removable.
    tree.add_device_link(tree.add_disk("sdc", k_scsi, 8, 32, 2048, 4096, 1));
    tree.add_identity(k_nvme, "", "WD Blue SN570 1TB");
    tree.add_device_link(tree.add_disk("nvme0n1", k_nvme, 259, 0, 1953525168, 512, 0));
    std::string sd = tree.add_disk("mmcblk0", k_sd, 179, 0, 62333952);
    tree.add_device_link(sd);
    // Memory cards take their bus from the type file and their name from the name file. mmcblk1
    // has no name file, so its name stays empty.
    tree.write("/sys/devices/" + std::string(k_sd) + "/type", "SD\n");
    tree.write("/sys/devices/" + std::string(k_sd) + "/name", "SD64G\n");
    std::string emmc = tree.add_disk("mmcblk1", k_emmc, 179, 8, 30535680);
    tree.add_device_link(emmc);
    tree.write("/sys/devices/" + std::string(k_emmc) + "/type", "MMC\n");
    // A vendor with no model gives an empty name, while the NVMe disk's model alone is used as its
    // name.
    tree.add_identity(k_virtio, "0x1af4", "");
    tree.add_device_link(tree.add_disk("vda", k_virtio, 254, 0, 41943040));
    // md0 and sdz have no device link: their bus is "?" and their size still comes from sysfs.
    tree.add_disk("md0", k_virtual, 9, 0, 4096);
    tree.add_disk("sdz", k_odd, 65, 160, 4096, 512, 1);

    std::vector<imager_disk> disks = survey();
    struct expected {
        const char *path;
        uint32_t number;
        const char *bus;
        uint8_t removable;
        uint64_t size;
        uint32_t sector;
        const char *name;
    } cases[] = {
        {"/dev/sda", number_of(8, 0), "SATA", 0, 976773168ull * 512, 512, "ATA Samsung SSD 870"},
        {"/dev/sdb", number_of(8, 16), "USB", 1, 15126528ull * 512, 512, "Flash Disk"},
        {"/dev/sdc", number_of(8, 32), "SCSI", 1, 2048ull * 512, 4096, "QEMU QEMU HARDDISK"},
        {"/dev/md0", number_of(9, 0), "?", 0, 4096ull * 512, 512, ""},
        {"/dev/sdz", number_of(65, 160), "?", 1, 4096ull * 512, 512, ""},
        {"/dev/mmcblk0", number_of(179, 0), "SD", 1, 62333952ull * 512, 512, "SD64G"},
        {"/dev/mmcblk1", number_of(179, 8), "MMC", 1, 30535680ull * 512, 512, ""},
        {"/dev/vda", number_of(254, 0), "Virtual", 0, 41943040ull * 512, 512, ""},
        {"/dev/nvme0n1", number_of(259, 0), "NVMe", 0, 1953525168ull * 512, 512, "WD Blue SN570 1TB"},
    };
    ASSERT_EQ(disks.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < disks.size(); i++) {
        const expected &e = cases[i];
        SCOPED_TRACE(e.path);
        // The list is sorted by disk number, from 8:0 up to 259:0, not in the order the disks were
        // added.
        EXPECT_STREQ(disks[i].device_path, e.path); /* in increasing number */
        EXPECT_EQ(disks[i].number, e.number);
        EXPECT_STREQ(disks[i].bus, e.bus);
        EXPECT_EQ(disks[i].removable_kind, e.removable);
        EXPECT_EQ(disks[i].size, e.size);
        EXPECT_EQ(disks[i].sector_size, e.sector);
        EXPECT_STREQ(disks[i].name, e.name);
        EXPECT_EQ(disks[i].system, 0);
        EXPECT_STREQ(disks[i].letters, "");
    }
    EXPECT_EQ(g_opens, 0) << "sysfs had every size: no device needs opening";

    /* A second survey of the same tree gives the same bytes. */
    std::vector<imager_disk> again = survey();
    ASSERT_EQ(again.size(), disks.size());
    // Equal bytes across the whole records also show that unused bytes are filled the same way on
    // every survey.
    EXPECT_EQ(memcmp(again.data(), disks.data(), disks.size() * sizeof(imager_disk)), 0);

    /* The capacity is kept. */
    imager_disk two[3];
    memset(two, 0x5A, sizeof two);
    EXPECT_EQ(imager_list_disks(two, 2), 2u);
    EXPECT_STREQ(two[1].device_path, "/dev/sdb");
    // With capacity 2 the third record keeps its 0x5A fill, so no more than two records are
    // written.
    EXPECT_EQ(((unsigned char *)&two[2])[0], 0x5A);
}

TEST_F(LinuxSurvey, SkipsRamZramDetachedLoopsEmptyDrivesAndPartitions)
{
    // RAM and zram disks are skipped. A loop device is listed only when it has a loop folder, so
    // loop1 and loop2 are dropped even though loop2 reports a size. The empty optical drive sr0,
    // with size 0, is dropped too. The dm-0 mapper is listed as Virtual, and partitions such as
    // sdb1 never appear as disks.
    tree.add_disk("ram0", k_virtual, 1, 0, 8192);
    tree.add_disk("zram0", k_virtual, 252, 0, 8192);
    std::string attached = tree.add_disk("loop0", k_virtual, 7, 0, 20480);
    tree.mkdirs(attached + "/loop");
    tree.write(attached + "/loop/backing_file", "/srv/images/lumenwick.img\n");
    tree.add_disk("loop1", k_virtual, 7, 1, 0); /* nothing attached: no loop folder */
    tree.add_disk("loop2", k_virtual, 7, 2, 20480); /* a stale size without the loop folder */
    tree.add_disk("sr0", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", 11, 0, 0, 2048, 1);
    std::string mapper = tree.add_disk("dm-0", k_virtual, 253, 0, 8192);
    tree.mkdirs(mapper + "/dm");
    std::string sdb = tree.add_disk("sdb", k_usb, 8, 16, 8192);
    tree.add_partition(sdb, "sdb1", 8, 17);

    std::vector<imager_disk> disks = survey();
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_STREQ(disks[0].device_path, "/dev/loop0");
    EXPECT_STREQ(disks[0].bus, "Virtual");
    EXPECT_EQ(disks[0].size, 20480ull * 512);
    EXPECT_STREQ(disks[1].device_path, "/dev/sdb");
    EXPECT_STREQ(disks[2].device_path, "/dev/dm-0");
    EXPECT_STREQ(disks[2].bus, "Virtual");
}

TEST_F(LinuxSurvey, SizeFromTheDeviceWhenSysfsLacksIt)
{
    std::string dir = tree.add_disk("sdb", k_usb, 8, 16, 8192);
    // An empty size file and a missing logical_block_size force the survey to ask the device
    // itself.
    tree.write(dir + "/size", "");
    ASSERT_EQ(unlink((tree.root() + dir + "/queue/logical_block_size").c_str()), 0);
    tree.write("/dev/sdb", "");
    // Static so that the captureless lambda below can reach it, since only a lambda without
    // captures converts to the plain function pointer the table holds.
    static int opened_flags = -1;
    opened_flags = -1;
    imager_linux.open = [](const char *, int flags, mode_t) {
        opened_flags = flags;
        return 42;
    };
    imager_linux.close = [](int fd) { return fd == 42 ? 0 : -1; };
    imager_linux.ioctl = [](int fd, unsigned long request, void *arg) {
        if (fd != 42)
            return -1;
        if (request == BLKGETSIZE64) {
            *(uint64_t *)arg = 64ull << 20;
            return 0;
        }
        if (request == BLKSSZGET) {
            *(int *)arg = 4096;
            return 0;
        }
        return -1;
    };
    std::vector<imager_disk> disks = survey();
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].size, 64ull << 20);
    EXPECT_EQ(disks[0].sector_size, 4096u);
    EXPECT_EQ(opened_flags & O_ACCMODE, O_RDONLY) << "the survey never opens a disk for writing";

    /* The device cannot tell either: the disk is left out. */
    imager_linux.ioctl = [](int, unsigned long, void *) { return -1; };
    // When both sysfs and the device fail to give a size, the disk is dropped rather than listed
    // with a guessed size.
    EXPECT_EQ(survey().size(), 0u);
}

/* root on dm-0 (LVM) over md0 (RAID 1) over sda1 and nvme0n1p2; the image
 * file inside a file system on loop0p1, whose backing file lies on sdb1;
 * sdc holds a btrfs whose files carry a device number of their own. */
void build_stack(FakeTree &tree)
{
    std::string sda = tree.add_disk("sda", k_sata, 8, 0, 1 << 20);
    tree.add_partition(sda, "sda1", 8, 1);
    std::string sdb = tree.add_disk("sdb", k_usb, 8, 16, 1 << 20);
    tree.add_partition(sdb, "sdb1", 8, 17);
    tree.add_partition(sdb, "sdb2", 8, 18);
    std::string sdc = tree.add_disk("sdc", k_usb, 8, 32, 1 << 20);
    tree.add_partition(sdc, "sdc1", 8, 33);
    std::string nvme = tree.add_disk("nvme0n1", k_nvme, 259, 0, 1 << 20);
    tree.add_partition(nvme, "nvme0n1p2", 259, 2);
    std::string md = tree.add_disk("md0", k_virtual, 9, 0, 1 << 19);
    tree.add_slave(md, "sda1", sda + "/sda1");
    tree.add_slave(md, "nvme0n1p2", nvme + "/nvme0n1p2");
    std::string dm = tree.add_disk("dm-0", k_virtual, 253, 0, 1 << 19);
    tree.mkdirs(dm + "/dm");
    tree.add_slave(dm, "md0", md);
    std::string loop = tree.add_disk("loop0", k_virtual, 7, 0, 1 << 15);
    tree.mkdirs(loop + "/loop");
    tree.write(loop + "/loop/backing_file", "/media/usb/lumenwick.img\n");
    tree.add_partition(loop, "loop0p1", 259, 5);

    tree.add_mount("22 28 0:21 / /proc rw,relatime - proc proc rw");
    // In mountinfo the third field is the device major:minor and the fifth is the mount point.
    // After " - " come the file system type and the source device.
    tree.add_mount("28 1 253:0 / / rw,relatime shared:1 - ext4 /dev/mapper/vg-root rw");
    tree.add_mount("40 28 8:17 / /media/usb rw,relatime shared:5 - vfat /dev/sdb1 rw");
    tree.add_mount("41 28 8:18 / /media/usb\\040two rw,relatime - ext4 /dev/sdb2 rw");
    tree.add_mount("42 28 259:5 / /mnt/image rw,relatime - ext4 /dev/loop0p1 rw");
    tree.add_mount("43 28 0:44 / /mnt/btrfs rw,relatime - btrfs /dev/sdc1 rw,subvol=/");
    tree.add_mount("44 28 8:18 / /media/usb\\040two rw,relatime - ext4 /dev/sdb2 rw"); /* mounted twice there */
    // / lies on 253:0, which is dm-0. Its slaves lead to md0 and then to sda1 and nvme0n1p2, so
    // all four disks are expected to be system disks.
    fake_file_on("/", 253, 0);
    fake_file_on("/media/usb/lumenwick.img", 8, 17);
    // loop0p1 has major 259 like the NVMe disk, so it must be found through its /sys/dev/block
    // link, not by its major number.
    fake_file_on("/mnt/image/disk.img", 259, 5);
    fake_file_on("/mnt/btrfs/disk.img", 0, 44);
    fake_device_node(tree.root() + "/dev/sdc1", 8, 33);
}

TEST_F(LinuxSurvey, SystemDiskFollowsMapperMdAndPartitions)
{
    build_stack(tree);
    std::vector<imager_disk> disks = survey();
    std::map<std::string, int> system;
    for (const imager_disk &d : disks)
        system[d.device_path] = d.system;
    std::map<std::string, int> expected = {
        {"/dev/loop0", 0}, {"/dev/sda", 1},   {"/dev/sdb", 0},     {"/dev/sdc", 0},
        {"/dev/md0", 1},   {"/dev/dm-0", 1},  {"/dev/nvme0n1", 1},
    };
    EXPECT_EQ(system, expected);

    imager_disk disk = *find(disks, "/dev/sda");
    char reason[IMAGER_DISK_REASON_SIZE];
    // The system reason wins even when the image is also on that disk and non-USB disks are
    // allowed.
    EXPECT_TRUE(imager_judge_disk(&disk, 0, true, true, reason, sizeof reason));
    EXPECT_STREQ(reason, "Linux runs from it");
}

/* The machine boots from the disks under /boot and its EFI partition (at
 * /boot/efi, or at /efi with systemd-boot) as much as it runs from the one
 * under /: wiping any of them leaves it unable to start. */
TEST_F(LinuxSurvey, BootAndEfiPartitionsMakeSystemDisks)
{
    std::string nvme = tree.add_disk("nvme0n1", k_nvme, 259, 0, 1 << 20);
    tree.add_partition(nvme, "nvme0n1p2", 259, 2);
    std::string sda = tree.add_disk("sda", k_sata, 8, 0, 1 << 20);
    tree.add_partition(sda, "sda1", 8, 1);
    std::string sdb = tree.add_disk("sdb", k_usb, 8, 16, 1 << 20);
    tree.add_partition(sdb, "sdb1", 8, 17);
    std::string sdc = tree.add_disk("sdc", k_usb, 8, 32, 1 << 20);
    tree.add_partition(sdc, "sdc1", 8, 33);
    tree.add_mount("28 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw");
    fake_file_on("/", 259, 2);
    struct boot_case {
        const char *boot_on, *efi_on; /* partitions mounted at /boot and the EFI folder, or none */
        const char *efi_at;           /* that folder */
        std::map<std::string, int> system;
    } cases[] = {
        {nullptr, nullptr, "/boot/efi", {{"/dev/sda", 0}, {"/dev/sdb", 0}, {"/dev/sdc", 0}, {"/dev/nvme0n1", 1}}},
        {"sdb1", nullptr, "/boot/efi", {{"/dev/sda", 0}, {"/dev/sdb", 1}, {"/dev/sdc", 0}, {"/dev/nvme0n1", 1}}},
        {nullptr, "sda1", "/boot/efi", {{"/dev/sda", 1}, {"/dev/sdb", 0}, {"/dev/sdc", 0}, {"/dev/nvme0n1", 1}}},
        {"sdc1", "sda1", "/boot/efi", {{"/dev/sda", 1}, {"/dev/sdb", 0}, {"/dev/sdc", 1}, {"/dev/nvme0n1", 1}}},
        {nullptr, "sdb1", "/efi", {{"/dev/sda", 0}, {"/dev/sdb", 1}, {"/dev/sdc", 0}, {"/dev/nvme0n1", 1}}},
    };
    const std::map<std::string, unsigned> minors = {{"sda1", 1}, {"sdb1", 17}, {"sdc1", 33}};
    for (const boot_case &c : cases) {
        SCOPED_TRACE(std::string("/boot on ") + (c.boot_on ? c.boot_on : "/") + ", " + c.efi_at + " on " +
                     (c.efi_on ? c.efi_on : "-"));
        // Stats left by the previous case are cleared so that each case sees only its own /boot
        // and EFI folder.
        g_stats.erase("/boot");
        g_stats.erase("/boot/efi");
        g_stats.erase("/efi");
        if (c.boot_on)
            fake_file_on("/boot", 8, minors.at(c.boot_on));
        else
            fake_file_on("/boot", 259, 2);
        // With no EFI partition the folder has no stat entry, its lookup fails, and no disk is
        // marked for it.
        if (c.efi_on)
            fake_file_on(c.efi_at, 8, minors.at(c.efi_on));
        std::map<std::string, int> system;
        for (const imager_disk &d : survey())
            system[d.device_path] = d.system;
        EXPECT_EQ(system, c.system);
    }
}

/* btrfs gives the files of each subvolume a device number of its own, which
 * neither sysfs nor mountinfo (it shows the file system's) knows. */
TEST_F(LinuxSurvey, BtrfsSubvolumeNumbersLeadToTheMountsDisk)
{
    std::string sda = tree.add_disk("sda", k_sata, 8, 0, 1 << 20);
    tree.add_partition(sda, "sda2", 8, 2);
    std::string sdb = tree.add_disk("sdb", k_usb, 8, 16, 1 << 20);
    tree.add_partition(sdb, "sdb1", 8, 17);
    tree.add_mount("28 1 0:41 /root / rw - btrfs /dev/sda2 rw,subvol=/root");
    tree.add_mount("40 28 0:50 / /media/usb rw - btrfs /dev/sdb1 rw,subvol=/");
    fake_device_node(tree.root() + "/dev/sda2", 8, 2);
    fake_device_node(tree.root() + "/dev/sdb1", 8, 17);
    // The device numbers of files (0:42, 0:43, 0:51, 0:52) differ from those in mountinfo (0:41,
    // 0:50). The expected results show each file is credited to the mount its path lies under, so
    // /media/usb/nested goes to /dev/sdb1 and /home/user falls to / on /dev/sda2.
    fake_file_on("/", 0, 42);
    fake_file_on("/home/user/disk.img", 0, 43);
    fake_file_on("/media/usb/disk.img", 0, 51);
    fake_file_on("/media/usb/nested/disk.img", 0, 52);

    std::vector<imager_disk> disks = survey();
    ASSERT_NE(find(disks, "/dev/sda"), nullptr);
    ASSERT_NE(find(disks, "/dev/sdb"), nullptr);
    EXPECT_EQ(find(disks, "/dev/sda")->system, 1);
    EXPECT_EQ(find(disks, "/dev/sdb")->system, 0);

    struct on_case {
        const char *image;
        uint32_t number;
        bool on_it;
    } cases[] = {
        {"/home/user/disk.img", number_of(8, 0), true},
        {"/home/user/disk.img", number_of(8, 16), false},
        {"/media/usb/disk.img", number_of(8, 16), true},
        {"/media/usb/disk.img", number_of(8, 0), false},
        {"/media/usb/nested/disk.img", number_of(8, 16), true},
        {"/media/usb/nested/disk.img", number_of(8, 0), false},
    };
    for (const on_case &c : cases) {
        SCOPED_TRACE(std::string(c.image) + " on " + std::to_string(c.number));
        // A file on partition sdb1 counts as on disk sdb, whose number is 8:16.
        EXPECT_EQ(imager_image_is_on_disk(c.number, c.image), c.on_it);
    }
}

TEST_F(LinuxSurvey, ImageOnDiskFollowsLoopBackingFiles)
{
    build_stack(tree);
    struct on_case {
        const char *image;
        uint32_t number;
        bool on_it;
    } cases[] = {
        {"/mnt/image/disk.img", number_of(7, 0), true},   /* the loop device itself */
        {"/mnt/image/disk.img", number_of(8, 16), true},  /* the disk under its backing file */
        {"/mnt/image/disk.img", number_of(8, 0), false},
        {"/media/usb/lumenwick.img", number_of(8, 16), true},
        {"/media/usb/lumenwick.img", number_of(7, 0), false},
        {"/mnt/btrfs/disk.img", number_of(8, 32), true},  /* through the mount's source device */
        {"/mnt/btrfs/disk.img", number_of(8, 16), false},
        {"/nowhere/missing.img", number_of(8, 16), false},
        {"", number_of(8, 16), false},
        /* a device node given as the image: its bytes are on that device */
        {"/dev/sdb", number_of(8, 16), true},
        {"/dev/sdb", number_of(8, 0), false},
        {"/dev/sdb2", number_of(8, 16), true},
        {"/dev/loop0", number_of(7, 0), true},
        {"/dev/loop0", number_of(8, 16), true},           /* its backing file lies on sdb1 */
    };
    // An image that is a device node lies on that device. A partition node lies on its disk, so
    // sdb2 counts as on sdb. loop0 lies both on itself and on sdb, through its backing file on
    // sdb1.
    fake_device_node("/dev/sdb", 8, 16);
    fake_device_node("/dev/sdb2", 8, 18);
    fake_device_node("/dev/loop0", 7, 0);
    for (const on_case &c : cases) {
        SCOPED_TRACE(std::string(c.image) + " on " + std::to_string(c.number));
        EXPECT_EQ(imager_image_is_on_disk(c.number, c.image), c.on_it);
    }
}

TEST_F(LinuxSurvey, MountPointsAreTheLetters)
{
    build_stack(tree);
    std::vector<imager_disk> disks = survey();
    // Mount points are listed in mountinfo order. The doubly mounted "/media/usb two" appears
    // once. /mnt/image is included because it is loop0p1, whose backing file lies on sdb.
    EXPECT_STREQ(find(disks, "/dev/sdb")->letters, "/media/usb /media/usb two /mnt/image");
    EXPECT_STREQ(find(disks, "/dev/loop0")->letters, "/mnt/image");
    EXPECT_STREQ(find(disks, "/dev/sda")->letters, "/");
    EXPECT_STREQ(find(disks, "/dev/sdc")->letters, "/mnt/btrfs");

    char names[4][IMAGER_VOLUME_NAME_SIZE];
    char letters[IMAGER_DISK_LETTERS_SIZE];
    // Returns 3, with each name whole in its own entry and the same points joined by spaces in
    // letters.
    EXPECT_EQ(imager_disk_volumes(number_of(8, 16), names, 4, letters, sizeof letters), 3u);
    EXPECT_STREQ(names[0], "/media/usb");
    EXPECT_STREQ(names[1], "/media/usb two");
    EXPECT_STREQ(names[2], "/mnt/image");
    EXPECT_STREQ(letters, "/media/usb /media/usb two /mnt/image");
    // With room for one name it returns 1. With no array it returns the full count of 3.
    EXPECT_EQ(imager_disk_volumes(number_of(8, 16), names, 1, nullptr, 0), 1u);
    EXPECT_EQ(imager_disk_volumes(number_of(8, 16), nullptr, 0, nullptr, 0), 3u);
    // A number with no mounts returns 0 and still sets letters to an empty string.
    EXPECT_EQ(imager_disk_volumes(number_of(8, 48), names, 4, letters, sizeof letters), 0u);
    EXPECT_STREQ(letters, "");
}

TEST_F(LinuxSurvey, LettersKeepWholeMountPointsWithin63Bytes)
{
    std::string sdb = tree.add_disk("sdb", k_usb, 8, 16, 8192);
    tree.add_partition(sdb, "sdb1", 8, 17);
    std::string sdc = tree.add_disk("sdc", k_usb, 8, 32, 8192);
    // Each point is 21 bytes with its digit. Two points and a space make 43, and a third adds 22
    // to reach 65, so only two whole points fit in 63.
    const std::string twenty = "/mnt/aaaaaaaaaaaaaaa"; /* 20 bytes */
    for (int i = 0; i < 4; i++)
        tree.add_mount("5" + std::to_string(i) + " 1 8:17 / " + twenty + std::to_string(i) +
                       " rw - ext4 /dev/sdb1 rw");
    // This point is 81 bytes. As the only point it is cut to 63 in letters instead of being left
    // out.
    const std::string long_point = "/" + std::string(80, 'L');
    tree.add_mount("60 1 8:32 / " + long_point + " rw - ext4 /dev/sdc rw");
    std::vector<imager_disk> disks = survey();
    /* three of 21 bytes and two spaces make 65 > 63: two fit */
    EXPECT_EQ(std::string(find(disks, "/dev/sdb")->letters), twenty + "0 " + twenty + "1");
    /* one mount point longer than the field is cut rather than hidden */
    EXPECT_EQ(std::string(find(disks, "/dev/sdc")->letters), long_point.substr(0, 63));

    /* the names themselves are whole */
    char names[8][IMAGER_VOLUME_NAME_SIZE];
    // The name array keeps the whole 81-byte point, cut nowhere.
    EXPECT_EQ(imager_disk_volumes(number_of(8, 32), names, 8, nullptr, 0), 1u);
    EXPECT_EQ(std::string(names[0]), long_point);
}

} // namespace

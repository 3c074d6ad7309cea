/* linux_fixtures.h - real block devices for the write engine's tests:
 * temporary folders, loop devices (losetup), mounts, a program that holds a
 * file open, and reads that bypass or fill the page cache. */
#ifndef TEST_LINUX_FIXTURES_H
#define TEST_LINUX_FIXTURES_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imager_disk.h"

constexpr uint64_t MiB = 1048576;

/* Loop devices need root and losetup; elsewhere these tests have nothing to do. */
#define SKIP_UNLESS_LOOP_DEVICES()                                                        \
    do {                                                                                  \
        if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0 ||                   \
            std::system("command -v losetup >/dev/null 2>&1") != 0)                       \
            GTEST_SKIP() << "needs root and loop devices";                                \
    } while (0)

inline int sh(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string sh_output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

/* A folder under /tmp (a disk-backed file system: O_DIRECT works there). */
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/imager_wl_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const char *name) const { return path + "/" + name; }
};

inline void write_pattern(const std::string &path, uint64_t size, uint32_t seed)
{
    std::vector<unsigned char> bytes(size);
    uint32_t x = seed * 2654435761u + 1u;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

/* A file of `size` bytes of 0x5A (so zeroing shows). */
inline void make_file(const std::string &path, uint64_t size)
{
    std::vector<unsigned char> bytes(size, 0x5A);
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

/* A loop device over a file, detached at the end. */
struct LoopDevice {
    std::string path;
    LoopDevice(const std::string &file, uint32_t sector = 512, bool partitions = false)
    {
        std::string command = "losetup -f --show";
        if (partitions)
            command += " -P";
        if (sector != 512)
            command += " --sector-size " + std::to_string(sector);
        path = sh_output(command + " '" + file + "' 2>/dev/null");
    }
    ~LoopDevice()
    {
        if (ok())
            sh("losetup -d " + path + " 2>/dev/null");
    }
    bool ok() const { return path.rfind("/dev/loop", 0) == 0; }
};

/* Unmounts (lazily) at the end whatever the test left mounted. */
struct MountGuard {
    std::string path;
    explicit MountGuard(std::string p) : path(std::move(p)) {}
    ~MountGuard() { umount2(path.c_str(), MNT_DETACH); }
};

inline bool is_mounted(const std::string &path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + path + " ") != std::string::npos)
            return true;
    return false;
}

inline bool wait_for_path(const std::string &path)
{
    for (int i = 0; i < 500; i++) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/* Makes an ext4 file system on the loop device's first partition and
 * mounts it at mnt (made if missing). */
inline bool mount_first_partition(const std::string &loop_path, const std::string &mnt)
{
    std::string part = loop_path + "p1";
    sh("partx -u " + loop_path + " >/dev/null 2>&1");
    if (!wait_for_path(part) || sh("mkfs.ext4 -q -F " + part + " >/dev/null 2>&1") != 0)
        return false;
    std::filesystem::create_directories(mnt);
    return sh("mount -t ext4 " + part + " '" + mnt + "'") == 0;
}

/* The survey's record for a device; built by hand (as the survey numbers
 * Linux disks) when the survey does not list it. */
inline imager_disk survey_record(const std::string &device)
{
    static imager_disk disks[64];
    uint32_t n = imager_list_disks(disks, 64);
    for (uint32_t i = 0; i < n; i++)
        if (device == disks[i].device_path)
            return disks[i];
    ADD_FAILURE() << device << " is not in the survey";
    imager_disk d{};
    struct stat st;
    if (stat(device.c_str(), &st) == 0)
        d.number = (major(st.st_rdev) << 20) | minor(st.st_rdev);
    std::snprintf(d.device_path, sizeof d.device_path, "%s", device.c_str());
    d.size = std::stoull(sh_output("blockdev --getsize64 " + device));
    d.sector_size = (uint32_t)std::stoul(sh_output("blockdev --getss " + device));
    return d;
}

/* Bytes as a plain (cached) read sees them. */
inline std::vector<unsigned char> read_at(const std::string &path, uint64_t offset, size_t length)
{
    std::vector<unsigned char> out(length);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || pread(fd, out.data(), length, (off_t)offset) != (ssize_t)length)
        ADD_FAILURE() << "cannot read " << path;
    if (fd >= 0)
        close(fd);
    return out;
}

/* Flips one byte of a file with O_DIRECT, bypassing its page cache. */
inline void change_byte_uncached(const std::string &path, uint64_t offset)
{
    int fd = open(path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    void *block = nullptr;
    ASSERT_EQ(posix_memalign(&block, 4096, 4096), 0);
    uint64_t at = offset & ~(uint64_t)4095;
    ASSERT_EQ(pread(fd, block, 4096, (off_t)at), 4096);
    ((unsigned char *)block)[offset - at] ^= 0xFF;
    ASSERT_EQ(pwrite(fd, block, 4096, (off_t)at), 4096);
    free(block);
    close(fd);
}

/* Starts `sleep 60` holding `file` open; returns its pid once it runs as sleep. */
inline pid_t spawn_holder(const std::string &file)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(file.c_str(), O_CREAT | O_RDWR, 0644);
        if (fd < 0)
            _exit(127);
        execlp("sleep", "sleep", "60", (char *)nullptr);
        _exit(127);
    }
    std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    for (int i = 0; i < 500; i++) {
        std::ifstream in(comm);
        std::string name;
        std::getline(in, name);
        if (name == "sleep")
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

#endif

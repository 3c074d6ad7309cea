/* rivuvo-derezo-cli run as a child process: usage errors, exit statuses, the
 * image report, and the disk list judged against an image, on real loop
 * devices (root only). */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* The outcome of one run of the program. */
struct cli_result {
    // Runs the built command-line program through the shell and checks its exit statuses, its
    // exact standard output and error, its image report and its disk list. Each run sends the
    // output streams to files in a per-test temporary folder, and the fixture reads them back into
    // a cli_result. make_image builds a partitioned ext4 image with sfdisk and mkfs.ext4, and
    // attach binds a file to a loop device. attach records every device it creates, and the mount
    // test records its mount point, so that TearDown can unmount, detach and delete, in that
    // order. Tests that need the tools or root access skip rather than fail.
    int status;      /* exit status, or -1 when it did not exit normally */
    std::string out; /* standard output */
    std::string err; /* standard error */
};

std::string read_file(const std::string &path)
{
    // Binary mode keeps the bytes exactly as written. A file that does not exist reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool sh(const std::string &command)
{
    // system returns 0 only when the command exited with status 0. Both output streams are thrown
    // away, so only success or failure is seen.
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string sh_out(const std::string &command)
{
    // Standard error is discarded. If popen fails, pipe is null, the read loop never runs and the
    // result is empty.
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    std::string text;
    char buffer[256];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pipe)
        pclose(pipe);
    // Trailing newlines are stripped so that the device path printed by losetup can be compared
    // and prefix-checked directly.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/imager_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // A mounted loop device is still in use, so mounts are undone before the devices under
        // them are detached, and the folder holding their backing files is removed last.
        for (const std::string &point : mounts)
            sh("umount '" + point + "'");
        for (const std::string &device : loops)
            sh("losetup -d " + device);
        sh("rm -rf " + dir);
    }

    /* Runs the program with `arguments` (already quoted for the shell). */
    cli_result run(const std::string &arguments)
    {
        // The program path is single-quoted. The out and err files are overwritten on every run,
        // so each result reflects only that run.
        std::string command = std::string("'") + IMAGER_CLI_PATH + "' " + arguments + " >" + dir + "/out 2>" +
                              dir + "/err";
        int raw = system(command.c_str());
        cli_result result;
        // A run killed by a signal gets -1, which no test expects as an exit status.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read_file(dir + "/out");
        result.err = read_file(dir + "/err");
        return result;
    }

    /* A Lumenwick image of `size` bytes: an MBR with one partition from
     * 1 MiB holding ext4 labelled LUMWKROOTFS. Empty when the tools are missing. */
    std::string make_image(const char *name, uint64_t size, const char *label)
    {
        // The steps run in order: truncate makes a sparse file; sfdisk adds one type-83 partition
        // starting at sector 2048, which is 1 MiB at 512 bytes per sector; mkfs.ext4 writes the
        // file system at that 1 MiB offset, sized in KiB. For 8 MiB that size is (8388608 -
        // 1048576) / 1024 = 7168k. If any step fails the result is empty, and the test skips.
        std::string path = dir + "/" + name;
        if (!sh("truncate -s " + std::to_string(size) + " " + path) ||
            !sh("echo '2048,,83' | sfdisk -q " + path) ||
            !sh("mkfs.ext4 -q -F -L " + std::string(label) + " -E offset=1048576 " + path + " " +
                std::to_string((size - (1u << 20)) / 1024) + "k"))
            return "";
        return path;
    }

    std::string attach(const std::string &file)
    {
        // Output that does not start with /dev/loop counts as failure. It is not recorded, so
        // TearDown never tries to detach it.
        std::string device = sh_out("losetup -f --show " + file);
        if (device.rfind("/dev/loop", 0) == 0)
            loops.push_back(device);
        else
            device.clear();
        return device;
    }

    std::string dir;
    std::vector<std::string> loops;
    std::vector<std::string> mounts;
};

const char k_usage_inspect[] = "usage: rivuvo-derezo-cli inspect IMAGE\n";
const char k_usage_list[] = "usage: rivuvo-derezo-cli list [--image IMAGE] [--all]\n";

TEST_F(Cli, UsageErrorsExit2WithAUsageLine)
{
    struct usage_case {
        const char *arguments;
        const char *usage; /* the exact standard error */
    } cases[] = {
        {"inspect", k_usage_inspect},
        {"inspect a.img b.img", k_usage_inspect},
        {"inspect --all", k_usage_inspect},
        {"list --image", k_usage_list},
        {"list --image ''", k_usage_list},
        {"list --all --all", k_usage_list},
        {"list --image a.img --image b.img", k_usage_list},
        {"list extra", k_usage_list},
        {"list --frobnicate", k_usage_list},
    };
    // Every usage error must exit with 2, print exactly its own usage line on standard error and
    // print nothing on standard output.
    for (const usage_case &c : cases) {
        SCOPED_TRACE(c.arguments);
        cli_result r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.usage);
        EXPECT_EQ(r.out, "");
    }
    // No subcommand, an unknown one, or the right one in capitals (so the match is case-sensitive)
    // prints the full usage. That text starts with the inspect line and also contains the list
    // line.
    for (const char *arguments : {"", "frobnicate", "INSPECT x"}) {
        SCOPED_TRACE(arguments);
        cli_result r = run(arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("usage: rivuvo-derezo-cli inspect IMAGE\n"), 0), 0u) << r.err;
        EXPECT_NE(r.err.find("rivuvo-derezo-cli list [--image IMAGE] [--all]\n"), std::string::npos);
    }
    // --help is not an error: it exits with 0 and prints the usage on standard output instead.
    cli_result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: rivuvo-derezo-cli inspect IMAGE\n", 0), 0u);
}

TEST_F(Cli, InspectExitsOneForAnUnusableImage)
{
    // The path contains a space, so it is quoted. Given without a subcommand it is a usage error,
    // not an inspection.
    cli_result missing = run("'" + dir + "/no such.img'");
    EXPECT_EQ(missing.status, 2) << "a path alone is no subcommand";

    missing = run("inspect '" + dir + "/no such.img'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out.rfind("it could not be opened: ", 0), 0u) << missing.out;

    // A 1023-byte file gives exit status 1 and this exact line on standard output.
    ASSERT_TRUE(sh("truncate -s 1023 " + dir + "/short.img"));
    cli_result short_image = run("inspect " + dir + "/short.img");
    EXPECT_EQ(short_image.status, 1);
    EXPECT_EQ(short_image.out, "it is 1023 bytes: too short to be a disk image\n");
}

TEST_F(Cli, InspectReportsALumenwickImage)
{
    std::string image = make_image("lumenwick.img", 8u << 20, "LUMWKROOTFS");
    std::string other = make_image("other.img", 8u << 20, "lumwkrootfs");
    if (image.empty() || other.empty())
        GTEST_SKIP() << "needs sfdisk and mkfs.ext4";
    cli_result r = run("inspect " + image);
    EXPECT_EQ(r.status, 0) << r.out;
    // The partition is reported as 7 MiB because it starts at 1 MiB in the 8 MiB image.
    EXPECT_EQ(r.out, "8 MiB,  a Lumenwick image,  made as --target=bios\n"
                     "1    -    7 MiB    ext    LUMWKROOTFS\n");
    r = run("inspect " + other);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("8 MiB,  NOT a Lumenwick image,  made as --target=bios\n", 0), 0u) << r.out;
}

TEST_F(Cli, ListJudgesRealLoopDevicesAgainstTheImage)
{
    if (geteuid() != 0 || !sh("losetup --version"))
        GTEST_SKIP() << "needs root and losetup";
    std::string image = make_image("lumenwick.img", 8u << 20, "LUMWKROOTFS");
    if (image.empty())
        GTEST_SKIP() << "needs sfdisk and mkfs.ext4";
    // fits is exactly the 8 MiB image size, so it passes the size test. small is half of that.
    ASSERT_TRUE(sh("truncate -s 8M " + dir + "/fits.bin && truncate -s 4M " + dir + "/small.bin"));
    std::string fits = attach(dir + "/fits.bin");
    std::string small = attach(dir + "/small.bin");
    ASSERT_FALSE(fits.empty());
    ASSERT_FALSE(small.empty());

    /* Each disk is a title line and an indented status line. */
    auto status_of = [](const std::string &out, const std::string &device) {
        size_t at = out.find(device + "    ");
        if (at == std::string::npos)
            return std::string("(not listed)");
        size_t line = out.find('\n', at) + 1;
        return out.substr(line, out.find('\n', line) - line);
    };

    cli_result r = run("list --image " + image);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(fits + "    8 MiB    Virtual    (no name)\n"), std::string::npos) << r.out;
    // Without --all, a loop device is listed but refused because its bus is not USB or a memory
    // card.
    EXPECT_EQ(status_of(r.out, fits), "    Not offered: not a USB disk or a memory card");

    r = run("list --all --image " + image);
    EXPECT_EQ(r.status, 0);
    // --all lets non-USB disks through, so the size test decides. A disk exactly the image's size
    // can be written.
    EXPECT_EQ(status_of(r.out, fits), "    Can be written.");
    EXPECT_EQ(status_of(r.out, small), "    Not offered: too small: the image is 8 MiB, the disk 4 MiB");

    /* Without a usable image every disk passing the first tests is offered. */
    std::string unusable = dir + "/short.img";
    ASSERT_TRUE(sh("truncate -s 1023 " + unusable));
    // The --image=PATH form is accepted too. With an unusable image, the reason goes to standard
    // error after the program name, the list still exits with 0, and no disk is refused for size.
    r = run("list --all --image=" + unusable);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(status_of(r.out, small), "    Can be written.");
    EXPECT_EQ(r.err, "rivuvo-derezo-cli: it is 1023 bytes: too short to be a disk image\n");

    /* The disk under the temporary folder is the system disk here. */
    r = run("list --all --image " + image);
    size_t system_line = r.out.find("Not offered: Linux runs from it");
    struct stat info;
    ASSERT_EQ(stat(image.c_str(), &info), 0);
    // The /sys/dev/block entry for the major:minor of the file system holding the image. The
    // system-disk line is only required when that entry exists, meaning the folder lies on a block
    // device that sysfs knows.
    std::string sys_path = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                           std::to_string(minor(info.st_dev));
    if (access(sys_path.c_str(), F_OK) == 0) {
        EXPECT_NE(system_line, std::string::npos) << r.out;
    }

    /* The image inside a file system on a listed disk that is not the
     * system disk: that disk refuses it, for that reason. */
    ASSERT_TRUE(sh("truncate -s 16M " + dir + "/holder.bin"));
    std::string holder = attach(dir + "/holder.bin");
    ASSERT_FALSE(holder.empty());
    std::string point = dir + "/mnt";
    // Formats the 16 MiB holder and mounts it inside the temporary folder. The mount point is
    // recorded on the next line so TearDown unmounts it before detaching holder.
    ASSERT_TRUE(sh("mkfs.ext4 -q -F " + holder + " && mkdir -p " + point + " && mount " + holder + " " + point));
    mounts.push_back(point);
    ASSERT_TRUE(sh("cp " + image + " " + point + "/lumenwick.img"));
    r = run("list --all --image " + point + "/lumenwick.img");
    EXPECT_EQ(r.status, 0);
    // The status line names the holder's mount point first, as "Now <point>.", then the refusal
    // reason with two spaces between.
    EXPECT_EQ(status_of(r.out, holder), "    Now " + point + ".  Not offered: the image file is on it") << r.out;
    EXPECT_EQ(status_of(r.out, fits), "    Can be written.");

    /* A detached loop device leaves the list. */
    ASSERT_TRUE(sh("losetup -d " + small));
    // Removed from loops because it is already detached, so TearDown does not detach it a second
    // time.
    loops.erase(std::find(loops.begin(), loops.end(), small));
    r = run("list");
    EXPECT_EQ(r.status, 0);
    // A plain list with no image must not show the detached device at all.
    EXPECT_EQ(r.out.find(small + "    "), std::string::npos);
}

} // namespace

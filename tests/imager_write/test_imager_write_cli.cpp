/* test_imager_write_cli.cpp - `rivuvo-derezo-cli write` run as a program
 * onto loop devices: what it refuses, the typed confirmation, progress on
 * standard error, the final message and exit status, and Ctrl-C. */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux_fixtures.h"

namespace {

// Builds the path from the QOX_TEST_BINARY_DIR environment variable, or from the current directory
// when it is unset.
std::string cli_path()
{
    const char *dir = std::getenv("QOX_TEST_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/app/rivuvo-derezo-cli";
}

// An exit of -1 means the program did not end through exit, for example when a signal killed it.
struct CliRun {
    int exit = -1;
    std::string out, err;
};

/* A running CLI with its three standard streams on pipes. */
struct Child {
    // The pid stays -1 and every descriptor stays -1 when a pipe cannot be made. Each of in, out
    // and err is the parent's end of a pipe and is set to -1 once it is closed.
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    CliRun result;

    explicit Child(const std::vector<std::string> &args)
    {
        int i[2], o[2], e[2];
        if (pipe(i) || pipe(o) || pipe(e))
            return;
        pid = fork();
        // The child puts the pipe ends onto descriptors 0, 1 and 2, then closes all six originals.
        // If it kept i[1] open, its own standard input would never reach end of file.
        if (pid == 0) {
            dup2(i[0], 0);
            dup2(o[1], 1);
            dup2(e[1], 2);
            for (int fd : {i[0], i[1], o[0], o[1], e[0], e[1]})
                close(fd);
            // The argv pointers point into path and args, which are still alive when execv runs;
            // path.data() supplies the non-const char pointer that execv needs.
            std::vector<char *> argv;
            std::string path = cli_path();
            argv.push_back(path.data());
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            // execv returns only on failure; _exit ends the forked copy with 127 without running
            // the test process's exit handlers.
            _exit(127);
        }
        // The parent drops the child's ends, so a read of out or err sees end of file once the
        // child exits.
        close(i[0]);
        close(o[1]);
        close(e[1]);
        in = i[1];
        out = o[0];
        err = e[0];
    }

    // The whole text goes out in one write, then stdin is closed so the program sees end of input.
    // Empty text sends nothing and gives an immediate end of file.
    void send(const std::string &text)
    {
        if (write(in, text.data(), text.size()) < 0)
            ADD_FAILURE() << "stdin";
        close(in);
        in = -1;
    }

    /* Reads both outputs until standard error holds `text` (true) or both end. */
    bool read_until(const std::string &text)
    {
        // Before each poll, standard error is checked for the text, so a match already read
        // returns without waiting for more output.
        while (out >= 0 || err >= 0) {
            // An empty text never matches, so read_until("") drains both streams to their end.
            if (!text.empty() && result.err.find(text) != std::string::npos)
                return true;
            // A stream already closed has fd -1, which poll ignores.
            struct pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
            // No output for 60 seconds, or a poll error, gives false and leaves the streams open.
            if (poll(fds, 2, 60000) <= 0)
                return false;
            for (int k = 0; k < 2; k++) {
                // POLLHUP is read too, so a hung-up pipe yields a read of 0 and gets closed.
                if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
                // A read of zero or an error closes that stream and sets its member to -1, through
                // the conditional used as an lvalue.
                if (n <= 0) {
                    close(fds[k].fd);
                    (k == 0 ? out : err) = -1;
                } else {
                    (k == 0 ? result.out : result.err).append(buffer, (size_t)n);
                }
            }
        }
        return !text.empty() && result.err.find(text) != std::string::npos;
    }

    // Closes stdin if send was never called, drains both outputs, then reaps the child; only a
    // normal exit gives a status other than -1.
    CliRun finish()
    {
        if (in >= 0)
            close(in);
        read_until("");
        int status = 0;
        waitpid(pid, &status, 0);
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
};

// Input is always sent, so an empty input gives the program an immediate end of file on stdin.
CliRun run_cli(const std::vector<std::string> &args, const std::string &input = "")
{
    Child child(args);
    child.send(input);
    return child.finish();
}

/* A Lumenwick image: one partition at 1 MiB holding ext4 labelled LUMWKROOTFS. */
bool make_lumenwick_image(const std::string &path, const char *size)
{
    // A single type-83 partition starts at sector 2048, which is 2048 × 512 = 1048576 bytes. That
    // is the offset at which ext4 is made with the label. The && chain stops at the first failing
    // step.
    return sh(std::string("truncate -s ") + size + " '" + path + "' && echo 'start=2048, type=83' | sfdisk -q '" +
              path + "' >/dev/null 2>&1 && mkfs.ext4 -q -F -L LUMWKROOTFS -E offset=1048576 '" + path +
              "' >/dev/null 2>&1") == 0;
}

// The text the program prints on standard output after a compared write, newline included.
std::string done_message(const std::string &device)
{
    return "Done: " + device + " holds the image, read back and compared. Eject it before you take it out.\n";
}

/* A 1 GiB image and a 1 GiB file to back the loop disk it goes onto: big
 * enough for a write to be caught in the middle. */
bool make_gib_image_and_disk(const std::string &image, const std::string &back)
{
    return make_lumenwick_image(image, "1G") && sh("truncate -s 1G '" + back + "'") == 0;
}

} // namespace

// Each case is a malformed command line: missing operands, an extra operand, an unknown or
// repeated option, an empty image name. Each must exit 2, print the usage line on standard error
// and print nothing on standard output.
TEST(ImagerWriteCli, UsageErrorsExitTwo)
{
    std::vector<std::vector<std::string>> cases = {
        {"write"},
        {"write", "a.img"},
        {"write", "a.img", "/dev/loop0", "extra"},
        {"write", "a.img", "/dev/loop0", "--bogus"},
        {"write", "a.img", "/dev/loop0", "--yes", "--yes"},
        {"write", "", "/dev/loop0"},
    };
    for (const auto &args : cases) {
        CliRun r = run_cli(args);
        // The argument count tells which case failed.
        EXPECT_EQ(r.exit, 2) << args.size();
        EXPECT_NE(r.err.find("usage: rivuvo-derezo-cli write IMAGE DEVICE"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ImagerWriteCli, RefusesAndWrites)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("lumenwick.img");
    ASSERT_TRUE(make_lumenwick_image(image, "8M"));
    std::string junk = dir.file("junk.img");
    write_pattern(junk, 4 * MiB, 1);
    std::string back = dir.file("disk.bin");
    make_file(back, 32 * MiB);
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());
    // The whole disk is snapshotted so that every refusal can be shown to have written nothing.
    std::vector<unsigned char> before = read_at(loop.path, 0, 32 * MiB);

    // Each case has the arguments, the text fed to stdin and a fragment expected on standard
    // error. The last input is the device path followed by a NUL, an x and a newline; the length 3
    // keeps the embedded NUL, so a line that only starts with the path is not accepted.
    struct Refusal {
        std::vector<std::string> args;
        std::string input, says;
    } refusals[] = {
        {{"write", junk, loop.path, "--yes", "--all"}, "",
         "No partition of it is labelled LUMWKROOTFS"},
        {{"write", image, loop.path, "--yes"}, "",
         "rivuvo-derezo-cli: " + loop.path + " is not offered: not a USB disk or a memory card. Nothing was written."},
        {{"write", image, "/dev/not-a-disk", "--yes", "--all"}, "",
         "/dev/not-a-disk is not a disk this program found. Nothing was written."},
        {{"write", image, loop.path, "--all"}, "/dev/sdz\n", "not confirmed. Nothing was written."},
        {{"write", image, loop.path, "--all"}, "", "not confirmed. Nothing was written."},
        {{"write", image, loop.path, "--all"}, loop.path + std::string("\0x\n", 3), "not confirmed. Nothing was written."},
    };
    for (const Refusal &c : refusals) {
        CliRun r = run_cli(c.args, c.input);
        EXPECT_EQ(r.exit, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // After all refusals the disk must be byte for byte as before.
    EXPECT_EQ(read_at(loop.path, 0, 32 * MiB), before);

    /* typed confirmation, then written and compared */
    CliRun r = run_cli({"write", image, loop.path, "--all"}, loop.path + "\n");
    // Answering with the device path and a newline confirms; the prompt text and the image's base
    // name appear on standard error.
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("Everything on " + loop.path + " is destroyed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The image:  lumenwick.img"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, done_message(loop.path));
    // 8388608 is 8 MiB, the image's size, so only the part of the 32 MiB disk that was written is
    // compared.
    EXPECT_EQ(sh("cmp -n 8388608 '" + image + "' " + loop.path), 0);

    /* --no-compare --yes */
    r = run_cli({"write", "--no-compare", image, loop.path, "--yes", "--all"});
    // --no-compare placed before the operands is accepted.
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Done: " + loop.path + " holds the image (not compared). Eject it before you take it out.\n");
}

/* The disk that holds the image (in a file system on it) is refused, even
 * with --all: writing it would destroy the image while it is being read. */
TEST(ImagerWriteCli, RefusesTheDiskThatHoldsTheImage)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string back = dir.file("disk.bin");
    make_file(back, 32 * MiB);
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());
    std::string mnt = dir.file("mnt");
    std::filesystem::create_directories(mnt);
    // The loop disk gets a whole-disk ext4 with no partition table, and the image is made inside
    // it.
    ASSERT_EQ(sh("mkfs.ext4 -q -F " + loop.path + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(sh("mount -t ext4 " + loop.path + " '" + mnt + "'"), 0);
    MountGuard guard(mnt);
    std::string image = mnt + "/lumenwick.img";
    ASSERT_TRUE(make_lumenwick_image(image, "8M"));
    // A copy kept off the disk shows afterwards that the image was not touched.
    ASSERT_EQ(sh("cp '" + image + "' '" + dir.file("copy.img") + "'"), 0);

    CliRun r = run_cli({"write", image, loop.path, "--yes", "--all"});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find(loop.path + " is not offered: the image file is on it. Nothing was written."),
              std::string::npos)
        << r.err;
    // A refusal must leave the file system mounted.
    EXPECT_TRUE(is_mounted(mnt));
    EXPECT_EQ(sh("cmp -s '" + image + "' '" + dir.file("copy.img") + "'"), 0);
}

TEST(ImagerWriteCli, ShowsProgressAndStopsOnCtrlC)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("big.img"), back = dir.file("disk.bin");
    // A 1 GiB write lasts long enough for the test to see progress and then interrupt it.
    ASSERT_TRUE(make_gib_image_and_disk(image, back));
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());

    Child child({"write", image, loop.path, "--yes", "--all"});
    // The first progress line, which holds MiB/s, shows the write has begun.
    ASSERT_TRUE(child.read_until("MiB/s")) << child.result.err;
    // SIGINT is what Ctrl-C sends.
    kill(child.pid, SIGINT);
    CliRun r = child.finish();
    EXPECT_EQ(r.exit, 1) << r.err;
    std::smatch m;
    // A progress line starts a line and gives MiB written out of 1024 and a speed with one
    // decimal.
    EXPECT_TRUE(std::regex_search(r.err, m, std::regex("(^|\n)Writing   [0-9]+ of 1024 MiB   [0-9]+\\.[0-9] MiB/s")))
        << r.err;
    // Standard output must hold exactly one line, naming the byte where writing stopped.
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex("^Not written: stopped before the end, at byte [0-9]+\\. " +
                                                       loop.path + " is not a usable disk now: write it again\\.\n$")))
        << r.out;
}

/* The image is judged before the prompt; what is written is what the file
 * holds when the user has answered. */
TEST(ImagerWriteCli, RefusesAnImageThatChangedWhileAsking)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("lumenwick.img");
    std::string back = dir.file("disk.bin");
    make_file(back, 32 * MiB);
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());
    std::vector<unsigned char> before = read_at(loop.path, 0, 32 * MiB);

    const char *changes[] = {
        "truncate -s 0 '%s'",
        "truncate -s 4M '%s'",
        "head -c 8M /dev/urandom >'%s.new' && mv '%s.new' '%s'",
    };
    for (const char *change : changes) {
        SCOPED_TRACE(change);
        ASSERT_TRUE(make_lumenwick_image(image, "8M"));
        Child child({"write", image, loop.path, "--all"});
        // The change is made while the program waits at its prompt, after it has judged the image.
        ASSERT_TRUE(child.read_until("Type " + loop.path)) << child.result.err;
        // Every %s is replaced, so the rename command gets the path three times.
        std::string command = std::regex_replace(change, std::regex("%s"), image);
        ASSERT_EQ(sh(command), 0);
        child.send(loop.path + "\n");
        CliRun r = child.finish();
        EXPECT_EQ(r.exit, 1) << r.out;
        // The refusal may appear on either stream, so both are searched.
        EXPECT_NE((r.out + r.err).find("Nothing was written."), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_at(loop.path, 0, 32 * MiB), before);
    }
}

/* Trouble with the outputs must neither spoil nor cut short the write:
 * started with its standard streams closed, the disk's descriptor must not
 * become one of them (progress would land on the disk); a progress reader
 * that goes away must not end the write half-way. */
TEST(ImagerWriteCli, OutputTroubleLeavesTheWriteWhole)
{
    SKIP_UNLESS_LOOP_DEVICES();
    TempDir dir;
    std::string image = dir.file("big.img"), back = dir.file("disk.bin");
    ASSERT_TRUE(make_gib_image_and_disk(image, back));
    LoopDevice loop(back);
    ASSERT_TRUE(loop.ok());
    /* read past the page cache: the writes went around it */
    std::string holds_image = "dd if=" + loop.path + " iflag=direct bs=1M status=none | cmp -s - '" + image + "'";

    // >&- and 2>&- start the program with standard output and standard error closed; the write
    // must still finish with status 0.
    EXPECT_EQ(sh("'" + cli_path() + "' write '" + image + "' " + loop.path + " --yes --all >&- 2>&-"), 0);
    EXPECT_EQ(sh(holds_image), 0);

    // Zeroing the first MiB makes a stale first write unable to pass the later comparison.
    ASSERT_EQ(sh("dd if=/dev/zero of=" + loop.path + " bs=1M count=1 conv=fsync status=none"), 0);
    Child child({"write", image, loop.path, "--yes", "--all"});
    ASSERT_TRUE(child.read_until("MiB/s")) << child.result.err;
    // Once the parent's end is closed, the program's further progress writes go to a pipe with no
    // reader.
    close(child.err);
    child.err = -1;
    CliRun r = child.finish();
    // The write must still finish and report success on standard output.
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_EQ(r.out, done_message(loop.path));
    EXPECT_EQ(sh(holds_image), 0);
}

// Whole-file helpers, the atomic write (with faults and a killed writer),
// directories, tree removal and walking, times, permissions, links.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file/qoxc_file.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_filesys.h"
#include "stream/scratch_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qoxc_test::getFile;
using qoxc_test::patternBytes;
using qoxc_test::putFile;
using qoxc_test::ScratchDir;

// Names in a folder, for checking that no temporary file was left behind.
std::set<std::string> namesIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// ---- Whole files -----------------------------------------------------------------

TEST(WholeFile, RoundTripEmptyMissingAndFolder)
{
    ScratchDir dir;
    std::string path = dir.path("data.bin");
    std::string data = patternBytes(200000, 1);
    ASSERT_EQ(QoxCFile_writeAll(path.c_str(), data.data(), data.size()), QOXC_STATUS_OK);
    EXPECT_TRUE(getFile(path) == data);
    char *read = nullptr;
    size_t length = 0;
    ASSERT_EQ(QoxCFile_readAll(path.c_str(), &read, &length), QOXC_STATUS_OK);
    EXPECT_TRUE(std::string(read, length) == data);
    EXPECT_EQ(read[length], '\0');
    QoxCMem_free(read);

    ASSERT_EQ(QoxCFile_writeAll(path.c_str(), "", 0), QOXC_STATUS_OK);  // truncates
    ASSERT_EQ(QoxCFile_readAll(path.c_str(), &read, &length), QOXC_STATUS_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(read[0], '\0');
    QoxCMem_free(read);

    EXPECT_EQ(QoxCFile_readAll(dir.path("missing").c_str(), &read, &length), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(QoxCFile_readAll(dir.path().c_str(), &read, &length), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(QoxCFile_writeAll(dir.path("no/such/folder.bin").c_str(), "x", 1), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(QoxCFile_readAll(nullptr, &read, &length), QOXC_STATUS_INVALID_ARGUMENT);
}

// A read that fails part-way: reads put at most 1000 bytes, and the third fails.
int readsBeforeFail = -1;
int faultRead(QoxCFileHandle h, void *buffer, size_t length, size_t *got)
{
    if (readsBeforeFail == 0) {
        *got = 0;
        return QOXC_FILESYS_EIO;
    }
    if (readsBeforeFail > 0)
        --readsBeforeFail;
    return QoxCFileSys_default()->read(h, buffer, std::min<size_t>(length, 1000), got);
}

TEST(WholeFile, AReadFailingPartWayIsAnErrorNotAShortFile)
{
    ScratchDir dir;
    std::string path = dir.path("data.bin");
    putFile(path, patternBytes(200000, 3));
    QoxCFileSys table = *QoxCFileSys_default();
    table.read = faultRead;
    QoxCFileSys_set(&table);
    readsBeforeFail = 2;
    char *read = reinterpret_cast<char *>(1);
    size_t length = 7;
    QoxCStatus status = QoxCFile_readAll(path.c_str(), &read, &length);
    QoxCFileSys_set(nullptr);
    EXPECT_EQ(status, QOXC_STATUS_NOT_READY);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(length, 0u);
}

// ---- Atomic write ---------------------------------------------------------------------

// Wraps the platform calls so single steps of the atomic write can fail.
struct AtomicFaults {
    int failFlush = 0;
    int failMove = 0;
    long writesBeforeFail = -1;
    size_t maxPut = SIZE_MAX;  // larger writes put only this much, as a nearly full disk does
    int failClose = 0;         // closing reports this (the handle is closed all the same)
};
AtomicFaults atomicFaults;

int faultFlush(QoxCFileHandle h)
{
    return atomicFaults.failFlush ? atomicFaults.failFlush : QoxCFileSys_default()->flush(h);
}
int faultMove(const char *from, const char *to)
{
    return atomicFaults.failMove ? atomicFaults.failMove : QoxCFileSys_default()->move(from, to);
}
int faultClose(QoxCFileHandle h)
{
    int reason = QoxCFileSys_default()->close(h);
    return atomicFaults.failClose ? atomicFaults.failClose : reason;
}
int faultWrite(QoxCFileHandle h, const void *data, size_t length, size_t *put)
{
    if (atomicFaults.writesBeforeFail == 0) {
        *put = 0;
        return QOXC_FILESYS_ENOSPC;
    }
    if (atomicFaults.writesBeforeFail > 0)
        --atomicFaults.writesBeforeFail;
    return QoxCFileSys_default()->write(h, data, std::min(length, atomicFaults.maxPut), put);
}

TEST(AtomicWrite, ReplacesAndFailuresLeaveTheOldFileAndNoTemporary)
{
    ScratchDir dir;
    std::string path = dir.path("settings.ini");
    ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), "old", 3), QOXC_STATUS_OK);
    EXPECT_EQ(getFile(path), "old");
    std::string bigger = patternBytes(300000, 2);
    ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), bigger.data(), bigger.size()), QOXC_STATUS_OK);
    EXPECT_TRUE(getFile(path) == bigger);
    ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), "old", 3), QOXC_STATUS_OK);

    QoxCFileSys table = *QoxCFileSys_default();
    table.flush = faultFlush;
    table.move = faultMove;
    table.write = faultWrite;
    table.close = faultClose;
    struct Case {
        const char *name;
        AtomicFaults faults;
        QoxCStatus status;
    };
    const Case cases[] = {
        {"flush to the device fails", {QOXC_FILESYS_EIO, 0, -1, SIZE_MAX, 0}, QOXC_STATUS_FLUSH_FAILED},
        {"rename refused", {0, QOXC_FILESYS_EACCES, -1, SIZE_MAX, 0}, QOXC_STATUS_CANNOT_OPEN},
        {"disk full while writing", {0, 0, 0, SIZE_MAX, 0}, QOXC_STATUS_WRITE_FAILED},
        {"disk full after some short writes", {0, 0, 5, 1000, 0}, QOXC_STATUS_WRITE_FAILED},
        {"closing the temporary fails", {0, 0, -1, SIZE_MAX, QOXC_FILESYS_EIO}, QOXC_STATUS_CLOSE_FAILED},
    };
    QoxCFileSys_set(&table);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        atomicFaults = c.faults;
        EXPECT_EQ(QoxCFile_writeAtomic(path.c_str(), bigger.data(), bigger.size()), c.status);
        EXPECT_TRUE(getFile(path) == "old");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.ini"});
    }
    QoxCFileSys_set(nullptr);

    // the folder does not exist: 13 and nothing anywhere
    EXPECT_EQ(QoxCFile_writeAtomic(dir.path("nowhere/x.ini").c_str(), "x", 1), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.ini"});
}

// Another thread of the process saving the same file between our create and
// our rename, played deterministically: the first write of the outer save
// runs a whole second save.
struct InterleavedSave {
    const char *path = nullptr;
    std::string data;
    bool done = false;
    QoxCStatus status = QOXC_STATUS_TIMEOUT;
};
InterleavedSave interleaved;

int interleavingWrite(QoxCFileHandle h, const void *data, size_t length, size_t *put)
{
    if (!interleaved.done) {
        interleaved.done = true;
        interleaved.status = QoxCFile_writeAtomic(interleaved.path, interleaved.data.data(), interleaved.data.size());
    }
    return QoxCFileSys_default()->write(h, data, length, put);
}

TEST(AtomicWrite, TwoSavesOfOneProcessDoNotShareATemporary)
{
    ScratchDir dir;
    std::string path = dir.path("settings.ini");
    ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), "old", 3), QOXC_STATUS_OK);
    const std::string first = "first save";
    interleaved = InterleavedSave();
    interleaved.path = path.c_str();
    interleaved.data = "second save, longer than the first";
    QoxCFileSys table = *QoxCFileSys_default();
    table.write = interleavingWrite;
    QoxCFileSys_set(&table);
    QoxCStatus status = QoxCFile_writeAtomic(path.c_str(), first.data(), first.size());
    QoxCFileSys_set(nullptr);
    ASSERT_TRUE(interleaved.done);
    EXPECT_EQ(interleaved.status, QOXC_STATUS_OK);
    EXPECT_EQ(status, QOXC_STATUS_OK);
    EXPECT_EQ(getFile(path), first);  // the later rename wins, whole
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.ini"});
}

#ifndef _WIN32
// The permission bits of each file the atomic write creates, as they are
// the moment it exists: a reader opening it then keeps it open.
std::vector<unsigned> modesAtCreation;
int recordingOpen(const char *path, int how, QoxCFileHandle *out_handle)
{
    int reason = QoxCFileSys_default()->open(path, how, out_handle);
    struct stat st;
    if (reason == 0 && how != QOXC_FILESYS_READ && how != QOXC_FILESYS_READ_WRITE && stat(path, &st) == 0)
        modesAtCreation.push_back(st.st_mode & 07777);
    return reason;
}

TEST(AtomicWrite, KeepsTheTargetsPermissionBits)
{
    ScratchDir dir;
    QoxCFileSys table = *QoxCFileSys_default();
    table.open = recordingOpen;
    QoxCFileSys_set(&table);
    const mode_t previous = umask(022);
    // A private target is replaced without its new content ever being in a
    // file others may open; a public one stays public; a new file gets the
    // usual default.
    for (unsigned bits : {0600u, 0644u}) {
        SCOPED_TRACE(bits);
        std::string path = dir.path("target" + std::to_string(bits));
        putFile(path, "old");
        ASSERT_EQ(chmod(path.c_str(), bits), 0);
        modesAtCreation.clear();
        ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), "new", 3), QOXC_STATUS_OK);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, bits);
        ASSERT_EQ(modesAtCreation.size(), 1u);
        EXPECT_EQ(modesAtCreation[0] & 077, 0u) << "the temporary was open to others while made";
    }
    modesAtCreation.clear();
    std::string fresh = dir.path("fresh");
    ASSERT_EQ(QoxCFile_writeAtomic(fresh.c_str(), "new", 3), QOXC_STATUS_OK);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    umask(previous);
    QoxCFileSys_set(nullptr);
}

// A writer killed at a random moment, again and again, must leave the
// target holding one complete version: never a mixture, never a cut file.
TEST(AtomicWrite, KilledWriterLeavesTheOldOrTheNewFile)
{
    ScratchDir dir;
    std::string path = dir.path("target.bin");
    const std::string versionA = patternBytes(3 * 1024 * 1024, 10);
    const std::string versionB = patternBytes(2 * 1024 * 1024 + 17, 11);
    ASSERT_EQ(QoxCFile_writeAtomic(path.c_str(), versionA.data(), versionA.size()), QOXC_STATUS_OK);
    std::mt19937 rng(99);
    int killedMidWrite = 0;
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) {
                const std::string &v = i % 2 ? versionB : versionA;
                if (QoxCFile_writeAtomic(path.c_str(), v.data(), v.size()) != QOXC_STATUS_OK)
                    _exit(3);
            }
        }
        struct timespec pause = {0, static_cast<long>(1000000 + rng() % 40000000)};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        const std::string temporaryPrefix = "target.bin.tmp" + std::to_string(child) + "-";
        for (const std::string &name : namesIn(dir.path())) {
            if (name.compare(0, temporaryPrefix.size(), temporaryPrefix) == 0) {
                ++killedMidWrite;
                fs::remove(dir.path(name));
            }
        }
        std::string content = getFile(path);
        ASSERT_TRUE(content == versionA || content == versionB) << "torn file of " << content.size() << " bytes";
    }
    // the temporary exists for nearly the whole of each write, so random
    // kills land inside one
    EXPECT_GT(killedMidWrite, 0);
}
#endif

// ---- Questions, remove, move ----------------------------------------------------------

TEST(PathQuestions, SizeExistsDirectoryRemoveMove)
{
    ScratchDir dir;
    std::string file = dir.path("f.txt");
    putFile(file, "12345");
    std::string missing = dir.path("missing");
    uint64_t size = 0;
    EXPECT_EQ(QoxCFile_size(file.c_str(), &size), QOXC_STATUS_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(QoxCFile_size(dir.path().c_str(), &size), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_size(missing.c_str(), &size), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_exists(file.c_str()), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCFile_exists(dir.path().c_str()), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCFile_exists(missing.c_str()), QOXC_FILE_FAILED);
    EXPECT_EQ(QoxCFile_isNotDirectory(file.c_str()), 1);
    EXPECT_EQ(QoxCFile_isNotDirectory(missing.c_str()), 1);
    EXPECT_EQ(QoxCFile_isNotDirectory(dir.path().c_str()), 0);
    EXPECT_EQ(QoxCFile_isRegular(file.c_str()), 1);
    EXPECT_EQ(QoxCFile_isRegular(missing.c_str()), 0);
    EXPECT_EQ(QoxCFile_isRegular(dir.path().c_str()), 0);
#ifndef _WIN32
    EXPECT_EQ(QoxCFile_isRegular("/dev/null"), 0); // a device, never read whole
    // A size past 4 GiB (a disk image) comes whole; the file is sparse.
    std::string big = dir.path("big.img");
    putFile(big, "");
    fs::resize_file(big, (5ull << 30) + 3);
    EXPECT_EQ(QoxCFile_size(big.c_str(), &size), QOXC_STATUS_OK);
    EXPECT_EQ(size, (5ull << 30) + 3);
#endif

    std::string other = dir.path("g.txt");
    putFile(other, "other");
    EXPECT_EQ(QoxCFile_move(file.c_str(), other.c_str()), QOXC_STATUS_OK);  // replaces
    EXPECT_EQ(getFile(other), "12345");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(QoxCFile_move(missing.c_str(), file.c_str()), QOXC_FILE_FAILED);
    EXPECT_EQ(QoxCFile_move(nullptr, file.c_str()), QOXC_STATUS_INVALID_ARGUMENT);

    EXPECT_EQ(QoxCFile_remove(other.c_str()), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCFile_remove(other.c_str()), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_remove(dir.path().c_str()), QOXC_FILE_FAILED);  // a folder is not removed here
    EXPECT_EQ(QoxCFile_remove(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
}

TEST(PathQuestions, TimesRoundTripAndClock)
{
    ScratchDir dir;
    std::string file = dir.path("t.txt");
    putFile(file, "t");
    const int64_t modified = 1600000000, accessed = 1500000000;
    ASSERT_EQ(QoxCFile_setTimes(file.c_str(), modified, accessed), QOXC_STATUS_OK);
    int64_t m = 0, a = 0, third = 5;
    ASSERT_EQ(QoxCFile_getTimes(file.c_str(), &m, &a, &third), QOXC_STATUS_OK);
    EXPECT_EQ(m, modified);
    EXPECT_EQ(a, accessed);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(QoxCFile_getTimes("-", &m, &a, &third), QOXC_STATUS_OS_REFUSED);
    EXPECT_EQ(QoxCFile_getTimes(dir.path("missing").c_str(), &m, &a, &third), QOXC_STATUS_OS_REFUSED);
    EXPECT_EQ(QoxCFile_setTimes(dir.path("missing").c_str(), modified, accessed), QOXC_STATUS_OS_REFUSED);

    // The clock counts milliseconds as they pass: a 50 ms pause shows as about
    // 50 (a tick of Windows is up to 16 ms), not as 0 and not as 50000.
    uint64_t before = QoxCFile_nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t after = QoxCFile_nowMs();
    EXPECT_GE(after, before + 30);
    EXPECT_LT(after, before + 5000);
}

// ---- Directories ----------------------------------------------------------------------

TEST(Directories, MkdirsCreatesEveryLevelAndStopsAtAFile)
{
    ScratchDir dir;
    std::string deep = dir.path("a/b//c/d/");
    ASSERT_EQ(QoxCFile_mkdirs(deep.c_str(), 0755), QOXC_STATUS_OK);
    EXPECT_TRUE(fs::is_directory(dir.path("a/b/c/d")));
    EXPECT_EQ(QoxCFile_mkdirs(deep.c_str(), 0755), QOXC_STATUS_OK);  // all there already
    EXPECT_EQ(QoxCFile_mkdirs("", 0755), QOXC_STATUS_OK);
    std::string huge(0x8000, 'x');
    EXPECT_EQ(QoxCFile_mkdirs(huge.c_str(), 0755), QOXC_STATUS_OK);  // refused quietly, nothing made
    EXPECT_FALSE(fs::exists(huge.substr(0, 200)));

    putFile(dir.path("a/file"), "x");
    EXPECT_EQ(QoxCFile_mkdirs(dir.path("a/file/e/f").c_str(), 0755), QOXC_STATUS_OS_REFUSED);
    EXPECT_EQ(QoxCFile_mkdir(dir.path("a/file").c_str(), 0755), QOXC_STATUS_OS_REFUSED);
    EXPECT_EQ(QoxCFile_mkdir(dir.path("a").c_str(), 0755), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCFile_mkdir(dir.path("x/y").c_str(), 0755), QOXC_STATUS_OS_REFUSED);  // parent missing
#ifdef _WIN32
    // a drive-letter path: the prefix scan starts after "C:\"
    std::string native = fs::path(dir.path("w\\v")).make_preferred().string();
    ASSERT_EQ(QoxCFile_mkdirs(native.c_str(), 0755), QOXC_STATUS_OK);
    EXPECT_TRUE(fs::is_directory(dir.path("w/v")));
    // the long-path form: "\\?\" and "\\?\C:" are no levels to create
    std::string extended = "\\\\?\\" + fs::path(dir.path("l\\m\\n")).make_preferred().string();
    ASSERT_EQ(QoxCFile_mkdirs(extended.c_str(), 0755), QOXC_STATUS_OK) << extended;
    EXPECT_TRUE(fs::is_directory(dir.path("l/m/n")));
#endif
}

#ifndef _WIN32
TEST(Directories, MkdirGivesExactlyTheModeWhateverTheUmask)
{
    ScratchDir dir;
    mode_t old = umask(0077);
    for (int mode : {0700, 0755, 0777, 0750}) {
        std::string path = dir.path(std::to_string(mode));
        ASSERT_EQ(QoxCFile_mkdir(path.c_str(), mode), QOXC_STATUS_OK);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<int>(st.st_mode & 07777), mode);
    }
    // every level mkdirs makes gets the mode, not only the last
    ASSERT_EQ(QoxCFile_mkdirs(dir.path("deep/er/est").c_str(), 0750), QOXC_STATUS_OK);
    for (const char *level : {"deep", "deep/er", "deep/er/est"}) {
        struct stat st;
        ASSERT_EQ(stat(dir.path(level).c_str(), &st), 0);
        EXPECT_EQ(static_cast<int>(st.st_mode & 07777), 0750) << level;
    }
    umask(old);
}
#endif

TEST(Directories, ListingSkipsDotEntries)
{
    ScratchDir dir;
    putFile(dir.path("one"), "1");
    putFile(dir.path("two"), "2");
    fs::create_directory(dir.path("sub"));
    QoxCFileDir *list = QoxCFile_dirOpen(dir.path().c_str());
    ASSERT_NE(list, nullptr);
    std::set<std::string> names;
    while (const char *name = QoxCFile_dirNext(list))
        names.insert(name);
    EXPECT_EQ(QoxCFile_dirClose(list), QOXC_STATUS_OK);
    EXPECT_EQ(names, (std::set<std::string>{"one", "two", "sub"}));
    EXPECT_EQ(QoxCFile_dirOpen(dir.path("missing").c_str()), nullptr);
    EXPECT_EQ(QoxCFile_dirClose(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
}

// ---- Trees ---------------------------------------------------------------------------

// Builds: tree/{f1, d1/{f2, d2/{f3}}, empty/} and, where links can be made,
// tree/d1/outside-link -> outside/ and tree/file-link -> outside/keep.
bool buildTree(const ScratchDir &dir)
{
    fs::create_directories(dir.path("tree/d1/d2"));
    fs::create_directories(dir.path("tree/empty"));
    fs::create_directories(dir.path("outside"));
    putFile(dir.path("tree/f1"), "1");
    putFile(dir.path("tree/d1/f2"), "22");
    putFile(dir.path("tree/d1/d2/f3"), "333");
    putFile(dir.path("outside/keep"), "keep");
    return QoxCFile_symlink(dir.path("outside").c_str(), dir.path("tree/d1/outside-link").c_str()) == QOXC_STATUS_OK &&
           QoxCFile_symlink(dir.path("outside/keep").c_str(), dir.path("tree/file-link").c_str()) == QOXC_STATUS_OK;
}

TEST(Trees, RemoveTreeDeletesLinksButNotWhatTheyPointAt)
{
    ScratchDir dir;
    bool links = buildTree(dir);
#ifndef _WIN32
    ASSERT_TRUE(links);
#endif
    ASSERT_EQ(QoxCFile_removeTree(dir.path("tree").c_str()), QOXC_STATUS_OK);
    EXPECT_FALSE(fs::exists(dir.path("tree")));
    EXPECT_EQ(getFile(dir.path("outside/keep")), "keep");
    EXPECT_TRUE(fs::is_directory(dir.path("outside")));
    if (!links)
        std::printf("symbolic links unavailable here; removal checked without them\n");

    EXPECT_EQ(QoxCFile_removeTree(dir.path("tree").c_str()), QOXC_STATUS_OK);  // missing: success
    putFile(dir.path("plain"), "p");
    EXPECT_EQ(QoxCFile_removeTree(dir.path("plain").c_str()), QOXC_STATUS_OK);
    EXPECT_FALSE(fs::exists(dir.path("plain")));
    for (const char *refused : {"", "/", ".", ".."})
        EXPECT_EQ(QoxCFile_removeTree(refused), QOXC_STATUS_INVALID_ARGUMENT) << "'" << refused << "'";
    EXPECT_EQ(QoxCFile_removeTree(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
}

TEST(Trees, RemoveTreeRefusesOtherSpellingsOfAParentAndKeepsALinkedStartALink)
{
    ScratchDir dir;
    // Each names the folder itself or a parent: "tree/sub/.." would empty tree.
    std::vector<const char *> aliases = {"tree/sub/..", "tree/sub/../", "tree/sub/..//", "tree/.", "tree/./", "tree/sub/."};
#ifdef _WIN32
    aliases.push_back("tree\\sub\\..\\");
#endif
    for (const char *alias : aliases) {
        SCOPED_TRACE(alias);
        fs::create_directories(dir.path("tree/sub"));
        putFile(dir.path("tree/keep"), "keep");
        EXPECT_EQ(QoxCFile_removeTree(dir.path(alias).c_str()), QOXC_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(getFile(dir.path("tree/keep")), "keep");
        EXPECT_TRUE(fs::is_directory(dir.path("tree/sub")));
    }

    // A trailing separator after a link to a folder elsewhere: the link goes, the folder stays.
    fs::create_directories(dir.path("outside"));
    putFile(dir.path("outside/keep"), "keep");
    if (QoxCFile_symlink(dir.path("outside").c_str(), dir.path("tree/link").c_str()) != QOXC_STATUS_OK)
        GTEST_SKIP() << "symbolic links cannot be made here";
    EXPECT_EQ(QoxCFile_removeTree(dir.path("tree/link/").c_str()), QOXC_STATUS_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path("tree/link"))));
    EXPECT_EQ(getFile(dir.path("outside/keep")), "keep");
    // An ordinary folder given with trailing separators is still removed.
    EXPECT_EQ(QoxCFile_removeTree(dir.path("tree/sub//").c_str()), QOXC_STATUS_OK);
    EXPECT_FALSE(fs::exists(dir.path("tree/sub")));
}

#ifdef _WIN32
// "C:", "C:." and "C:.." name the current folder of drive C (or its parent)
// without any separator before the dots.
TEST(Trees, RemoveTreeRefusesADrivesCurrentFolderAndItsParent)
{
    ScratchDir dir;
    char previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(sizeof previous, previous), 0u);
    struct Case {
        const char *suffix;  // after the drive letter
        const char *cwd;     // the current folder while it is tried
        const char *named;   // what the spelling names there
    };
    for (const Case &c : {Case{":", "tree", "tree"}, Case{":.", "tree", "tree"}, Case{":..", "tree/sub", "tree"}}) {
        SCOPED_TRACE(c.suffix);
        fs::create_directories(dir.path("tree/sub"));
        putFile(dir.path("tree/keep"), "keep");
        std::string cwd = fs::path(dir.path(c.cwd)).make_preferred().string();
        ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));
        std::string spelling = cwd.substr(0, 1) + c.suffix;
        // Only ever tried where it names the scratch folder.
        auto native = [](std::string s) {
            std::replace(s.begin(), s.end(), '/', '\\');
            while (s.size() > 3 && s.back() == '\\')
                s.pop_back();
            return s;
        };
        char full[MAX_PATH] = "";
        DWORD n = GetFullPathNameA(spelling.c_str(), sizeof full, full, nullptr);
        bool safe = n > 0 && n < sizeof full && native(full) == native(dir.path(c.named));
        QoxCStatus status = QOXC_STATUS_OK;
        if (safe)
            status = QoxCFile_removeTree(spelling.c_str());
        SetCurrentDirectoryA(previous);
        ASSERT_TRUE(safe) << spelling << " names " << full;
        EXPECT_EQ(status, QOXC_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(getFile(dir.path("tree/keep")), "keep");
        EXPECT_TRUE(fs::is_directory(dir.path("tree/sub")));
    }
}

// The root of a share or of a volume in the long-path and device forms is
// refused like "C:\" (names that exist nowhere: nothing may be lost if not).
TEST(Trees, RemoveTreeRefusesShareAndVolumeRoots)
{
    char spare[2] = "?";
    const DWORD used = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D' && spare[0] == '?'; --letter)
        if (!(used & (1u << (letter - 'A'))))
            spare[0] = letter;
    ASSERT_NE(spare[0], '?') << "no unused drive letter";
    const std::string d = spare;
    const std::vector<std::string> roots = {"\\\\qoxc-nohost\\share", "\\\\qoxc-nohost\\share\\", "//qoxc-nohost/share/",
                                            "\\\\qoxc-nohost", "\\\\?\\" + d + ":\\", "\\\\.\\" + d + ":",
                                            "\\\\?\\UNC\\qoxc-nohost\\share\\", "\\\\?\\unc\\qoxc-nohost\\share"};
    for (const std::string &root : roots)
        EXPECT_EQ(QoxCFile_removeTree(root.c_str()), QOXC_STATUS_INVALID_ARGUMENT) << root;
    // One level below such a root is an ordinary folder (missing: success).
    const std::vector<std::string> below = {"\\\\qoxc-nohost\\share\\sub", "\\\\?\\" + d + ":\\sub"};
    for (const std::string &path : below)
        EXPECT_NE(QoxCFile_removeTree(path.c_str()), QOXC_STATUS_INVALID_ARGUMENT) << path;
}
#endif

// A walk entry kept after the callback returned (its texts copied).
struct Kept {
    std::string path;
    int kind, depth, errorKind, errorNumber;
    uint64_t size;
    int64_t modified;
};

struct Seen {
    std::map<std::string, Kept> entries;                // by path relative to the start
    std::map<std::string, int> answers;                 // what to answer for a name (default continue)
    size_t prefix = 0;                                  // length of the start path plus "/"
    int calls = 0;
};

int remember(const QoxCFileWalkEntry *entry, void *user)
{
    Seen *seen = static_cast<Seen *>(user);
    ++seen->calls;
    if (entry->errorKind == QOXC_FILE_WALK_ERROR_TOO_LONG) {
        seen->entries[std::string("too long: ") + entry->name] =
            Kept{entry->path, entry->kind, entry->depth, entry->errorKind, entry->errorNumber, entry->size, entry->modified};
        return QOXC_FILE_WALK_CONTINUE;
    }
    std::string path = entry->path;
    std::string relative = path.size() > seen->prefix ? path.substr(seen->prefix) : path;
    seen->entries[relative] =
        Kept{path, entry->kind, entry->depth, entry->errorKind, entry->errorNumber, entry->size, entry->modified};
    EXPECT_EQ(std::string(entry->name), relative.substr(relative.find_last_of('/') + 1));
    auto answer = seen->answers.find(entry->name);
    return answer == seen->answers.end() ? QOXC_FILE_WALK_CONTINUE : answer->second;
}

TEST(Trees, WalkReportsKindsDepthsAndObeysTheCallback)
{
    ScratchDir dir;
    bool links = buildTree(dir);
    std::string start = dir.path("tree");
    ASSERT_EQ(QoxCFile_setTimes(dir.path("tree/d1/f2").c_str(), 1234567890, 1234567890), QOXC_STATUS_OK);
    {
        Seen seen;
        seen.prefix = start.size() + 1;
        ASSERT_EQ(QoxCFile_walk(start.c_str(), 0, remember, &seen), QOXC_STATUS_OK);
        std::map<std::string, std::pair<int, int>> expected = {
            {"f1", {QOXC_FILE_KIND_REGULAR, 0}},     {"d1", {QOXC_FILE_KIND_DIRECTORY, 0}},
            {"empty", {QOXC_FILE_KIND_DIRECTORY, 0}}, {"d1/f2", {QOXC_FILE_KIND_REGULAR, 1}},
            {"d1/d2", {QOXC_FILE_KIND_DIRECTORY, 1}}, {"d1/d2/f3", {QOXC_FILE_KIND_REGULAR, 2}},
        };
        if (links) {
            expected["d1/outside-link"] = {QOXC_FILE_KIND_OTHER, 1};  // never entered
            expected["file-link"] = {QOXC_FILE_KIND_OTHER, 0};
        }
        ASSERT_EQ(seen.entries.size(), expected.size());
        for (const auto &[path, kindDepth] : expected) {
            SCOPED_TRACE(path);
            ASSERT_EQ(seen.entries.count(path), 1u);
            const Kept &e = seen.entries[path];
            EXPECT_EQ(e.kind, kindDepth.first);
            EXPECT_EQ(e.depth, kindDepth.second);
            EXPECT_EQ(e.errorKind, 0);
        }
        EXPECT_EQ(seen.entries["d1/d2/f3"].size, 3u);
        EXPECT_EQ(seen.entries["d1/f2"].modified, 1234567890);
    }
    {
        Seen seen;  // skip d1: nothing below it
        seen.prefix = start.size() + 1;
        seen.answers["d1"] = QOXC_FILE_WALK_SKIP;
        ASSERT_EQ(QoxCFile_walk(start.c_str(), 0, remember, &seen), QOXC_STATUS_OK);
        EXPECT_EQ(seen.entries.count("d1"), 1u);
        EXPECT_EQ(seen.entries.count("d1/f2"), 0u);
    }
    {
        Seen seen;  // depth limit 2: d1's children yes, d2's not
        seen.prefix = start.size() + 1;
        ASSERT_EQ(QoxCFile_walk(start.c_str(), 2, remember, &seen), QOXC_STATUS_OK);
        EXPECT_EQ(seen.entries.count("d1/d2"), 1u);
        EXPECT_EQ(seen.entries.count("d1/d2/f3"), 0u);
    }
    {
        Seen seen;  // stop at the first entry
        seen.prefix = start.size() + 1;
        for (const char *name : {"f1", "d1", "empty", "file-link"})
            seen.answers[name] = QOXC_FILE_WALK_STOP;
        ASSERT_EQ(QoxCFile_walk(start.c_str(), 0, remember, &seen), QOXC_STATUS_OK);
        EXPECT_EQ(seen.calls, 1);
    }
    Seen none;
    EXPECT_EQ(QoxCFile_walk(dir.path("tree/f1").c_str(), 0, remember, &none), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_walk(dir.path("missing").c_str(), 0, remember, &none), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_walk("", 0, remember, &none), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(none.calls, 0);
}

// Stopping ends the whole walk, also when asked below the top or on an entry
// that reports an error: nothing is reported after it.
struct Stopper {
    bool onError;                   // stop on the first error entry, else on the first entry below the top
    std::vector<std::string> seen;  // paths; an error entry's with "!" after it
};

int stopWhenAsked(const QoxCFileWalkEntry *entry, void *user)
{
    Stopper *s = static_cast<Stopper *>(user);
    s->seen.push_back(std::string(entry->path) + (entry->errorKind != 0 ? "!" : ""));
    if (!s->onError)
        return entry->depth == 1 ? QOXC_FILE_WALK_STOP : QOXC_FILE_WALK_CONTINUE;
    if (entry->errorKind != 0)
        return QOXC_FILE_WALK_STOP;
    fs::remove_all(entry->path);  // so it cannot be opened when the walk enters it
    return QOXC_FILE_WALK_CONTINUE;
}

TEST(Trees, WalkStopEndsTheWholeWalk)
{
    for (bool onError : {false, true}) {
        SCOPED_TRACE(onError ? "stop on an error entry" : "stop below the top");
        ScratchDir dir;
        for (const char *sub : {"a/x", "b/x", "c/x"})  // only folders at the top: the first is entered at once
            fs::create_directories(dir.path(sub));
        Stopper s{onError, {}};
        ASSERT_EQ(QoxCFile_walk(dir.path().c_str(), 0, stopWhenAsked, &s), QOXC_STATUS_OK);
        ASSERT_EQ(s.seen.size(), 2u);
        EXPECT_EQ(s.seen[1], s.seen[0] + (onError ? "!" : "/x"));
    }
}

struct Vanishing {
    std::string folder;  // removed when the walk reports it, before it is entered
    std::vector<Kept> seen;
};

int removeWhenSeen(const QoxCFileWalkEntry *entry, void *user)
{
    Vanishing *v = static_cast<Vanishing *>(user);
    v->seen.push_back(Kept{entry->path, entry->kind, entry->depth, entry->errorKind, entry->errorNumber, entry->size,
                           entry->modified});
    if (entry->errorKind == 0 && v->folder == entry->path)
        fs::remove_all(v->folder);
    return QOXC_FILE_WALK_CONTINUE;
}

TEST(Trees, WalkReportsAFolderThatCannotBeOpened)
{
    ScratchDir dir;
    fs::create_directories(dir.path("top/gone/inner"));
    Vanishing v;
    v.folder = dir.path("top/gone");
    ASSERT_EQ(QoxCFile_walk(dir.path("top").c_str(), 0, removeWhenSeen, &v), QOXC_STATUS_OK);
    ASSERT_EQ(v.seen.size(), 2u);
    EXPECT_EQ(v.seen[0].errorKind, 0);
    const Kept &failed = v.seen[1];  // the same folder again, now with the reason
    EXPECT_EQ(failed.path, v.folder);
    EXPECT_EQ(failed.kind, QOXC_FILE_KIND_DIRECTORY);
    EXPECT_EQ(failed.depth, 0);
    EXPECT_EQ(failed.errorKind, QOXC_FILE_WALK_ERROR_OPEN_DIR);
    EXPECT_EQ(failed.errorNumber, ENOENT);
}

TEST(Trees, WalkReportsPathsTooLongAndRemovalMarksThem)
{
    ScratchDir dir;
    std::string start = dir.path("long");
    ASSERT_LT(start.size(), 100u) << "temporary folder path too long for this test";
    std::string child = start + "/" + std::string(250 - start.size(), 'd');  // 250 characters
    fs::create_directories(child);
    putFile(child + "/" + std::string(20, 'f'), "x");  // 271 characters
    Seen seen;
    seen.prefix = start.size() + 1;
    ASSERT_EQ(QoxCFile_walk(start.c_str(), 0, remember, &seen), QOXC_STATUS_OK);
    ASSERT_EQ(seen.calls, 2);
    auto tooLong = seen.entries.find("too long: " + std::string(20, 'f'));
    ASSERT_NE(tooLong, seen.entries.end());
    EXPECT_EQ(tooLong->second.path, child);  // reported with its parent's path
    EXPECT_EQ(tooLong->second.errorKind, QOXC_FILE_WALK_ERROR_TOO_LONG);
    EXPECT_EQ(tooLong->second.errorNumber, ENAMETOOLONG);
    EXPECT_EQ(tooLong->second.depth, 1);
    // removal cannot name that file: it fails, keeps going, and leaves what it could not remove
    EXPECT_EQ(QoxCFile_removeTree(start.c_str()), QOXC_FILE_FAILED);
    EXPECT_TRUE(fs::exists(child));
}

// A folder named with a trailing separator is the same folder; a file so
// named is no file (the runtime's stat refuses the former on Windows).
TEST(PathQuestions, ATrailingSeparatorStillNamesAFolderButNoFile)
{
    ScratchDir dir;
    fs::create_directories(dir.path("sub/inner"));
    putFile(dir.path("sub/f.txt"), "f");
    std::vector<std::string> folders = {dir.path("sub/"), dir.path("sub//")};
#ifdef _WIN32
    folders.push_back(fs::path(dir.path("sub")).make_preferred().string() + "\\");
#endif
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(QoxCFile_exists(folder.c_str()), QOXC_STATUS_OK);
        EXPECT_EQ(QoxCFile_isNotDirectory(folder.c_str()), 0);
        EXPECT_EQ(QoxCFile_mkdir(folder.c_str(), 0755), QOXC_STATUS_OK);  // exists already
        int64_t modified = 0;
        EXPECT_EQ(QoxCFile_getTimes(folder.c_str(), &modified, nullptr, nullptr), QOXC_STATUS_OK);
        Seen seen;
        seen.prefix = folder.size();
        EXPECT_EQ(QoxCFile_walk(folder.c_str(), 0, remember, &seen), QOXC_STATUS_OK);
        EXPECT_EQ(seen.calls, 2);
    }
    const std::string file = dir.path("sub/f.txt/");
    uint64_t size = 0;
    EXPECT_EQ(QoxCFile_exists(file.c_str()), QOXC_FILE_FAILED);
    EXPECT_EQ(QoxCFile_size(file.c_str(), &size), QOXC_STATUS_NOT_FOUND);
    EXPECT_EQ(QoxCFile_isRegular(file.c_str()), 0);
}

// ---- Permissions, links, final paths --------------------------------------------------------

TEST(Permissions, OwnerAndWorldRoundTrip)
{
    ScratchDir dir;
    std::string file = dir.path("p.txt");
    putFile(file, "p");
    int mode = -1;
    if (qoxc_test::runningUnderWine())
        GTEST_SKIP() << "Wine keeps no access lists on its files";
    const int cases[] = {0700, 0600, 0400, 0200, 0100, 0604, 0706, 0705, 0701, 0777};
    for (int wanted : cases) {
        SCOPED_TRACE("mode " + std::to_string(wanted));
        ASSERT_EQ(QoxCFile_setPermissions(file.c_str(), wanted), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCFile_getPermissions(file.c_str(), &mode), QOXC_STATUS_OK);
        EXPECT_EQ(mode, wanted & 0707);  // group bits have no counterpart
    }
#ifndef _WIN32
    // so setting clears them, and bits set by others are not reported
    ASSERT_EQ(QoxCFile_setPermissions(file.c_str(), 0777), QOXC_STATUS_OK);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0707u);
    ASSERT_EQ(chmod(file.c_str(), 0770), 0);
    ASSERT_EQ(QoxCFile_getPermissions(file.c_str(), &mode), QOXC_STATUS_OK);
    EXPECT_EQ(mode, 0700);
#endif
    QoxCFile_setPermissions(file.c_str(), 0600);
    EXPECT_EQ(QoxCFile_getPermissions(dir.path("missing").c_str(), &mode), QOXC_STATUS_OS_REFUSED);
    EXPECT_EQ(QoxCFile_setPermissions(dir.path("missing").c_str(), 0600), QOXC_STATUS_OS_REFUSED);
}

TEST(Links, FinalPathOfFilesAndFolders)
{
    ScratchDir dir;
    std::string target = dir.path("real.txt");
    putFile(target, "real");
    char direct[300];
    ASSERT_EQ(QoxCFile_finalPath(target.c_str(), direct, sizeof direct), QOXC_STATUS_OK);
    EXPECT_NE(strncmp(direct, "\\\\?\\", 4), 0);  // no "\\?\" prefix
    EXPECT_TRUE(fs::equivalent(fs::path(direct), fs::path(target)));
    char folder[300];
    ASSERT_EQ(QoxCFile_finalPath(dir.path().c_str(), folder, sizeof folder), QOXC_STATUS_OK);
    EXPECT_TRUE(fs::equivalent(fs::path(folder), fs::path(dir.path())));

    // A buffer one byte short would hold a cut path naming another file: refused, left empty.
    std::string full = direct;
    std::vector<char> exact(full.size() + 1, 'x'), small(full.size(), 'x');
    ASSERT_EQ(QoxCFile_finalPath(target.c_str(), exact.data(), exact.size()), QOXC_STATUS_OK);
    EXPECT_EQ(std::string(exact.data()), full);
    EXPECT_EQ(QoxCFile_finalPath(target.c_str(), small.data(), small.size()), QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(QoxCFile_finalPath(dir.path("missing").c_str(), direct, sizeof direct), QOXC_FILE_FAILED);
    EXPECT_EQ(QoxCFile_finalPath(target.c_str(), direct, 0), QOXC_STATUS_INVALID_ARGUMENT);
}

TEST(Links, SymlinkResolvesToItsTarget)
{
    ScratchDir dir;
    std::string target = dir.path("real.txt");
    putFile(target, "real");
    std::string link = dir.path("link.txt");
    if (QoxCFile_symlink(target.c_str(), link.c_str()) != QOXC_STATUS_OK)
        GTEST_SKIP() << "symbolic links cannot be made here";
    EXPECT_EQ(getFile(link), "real");
    EXPECT_EQ(QoxCFile_symlink(target.c_str(), link.c_str()), QOXC_STATUS_OS_REFUSED);  // already there
    char viaLink[300], direct[300];
    ASSERT_EQ(QoxCFile_finalPath(link.c_str(), viaLink, sizeof viaLink), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCFile_finalPath(target.c_str(), direct, sizeof direct), QOXC_STATUS_OK);
    EXPECT_STREQ(viaLink, direct);
    EXPECT_EQ(QoxCFile_symlink(target.c_str(), dir.path("no/such/folder/link").c_str()), QOXC_STATUS_OS_REFUSED);
}

}  // namespace

// The buffered file stream: open flags, the read/write/seek model, faults
// through the platform-call seam, and the helpers that need a seekable
// stream (size, readAll by size, pattern search).
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "foundation/qoxc_mem.h"
#include "stream/qoxc_filesys.h"
#include "stream/qoxc_iostream.h"
#include "stream/scratch_dir.h"

namespace {

using qoxc_test::getFile;
using qoxc_test::patternBytes;
using qoxc_test::putFile;
using qoxc_test::ScratchDir;

struct FileStream {
    QoxCIoStream *s = nullptr;
    FileStream() { EXPECT_EQ(QoxCIoStream_newFile(&s), QOXC_STATUS_OK); }
    ~FileStream() { QoxCIoStream_destroy(&s); }
};

// ---- A seam that counts calls and fails on request ------------------------------

struct Faults {
    int seeks = 0;            // seek calls seen
    int failFlush = 0;        // reason the flush answers
    int failClose = 0;        // reason the close answers
    long readsBeforeFail = -1; // successful reads before reads fail with EIO (-1 never)
    long writesBeforeFail = -1;
    long seeksBeforeFail = -1; // successful seeks before seeks fail with EIO (-1 never)
    size_t writeChunk = 0;     // most bytes one write puts (0 = all it is given)
    bool writePutsNothing = false; // writes answer success having put no byte
};
Faults faults;

int countingSeek(QoxCFileHandle h, int64_t offset, int whence, int64_t *out)
{
    ++faults.seeks;
    if (faults.seeksBeforeFail == 0)
        return QOXC_FILESYS_EIO;
    if (faults.seeksBeforeFail > 0)
        --faults.seeksBeforeFail;
    return QoxCFileSys_default()->seek(h, offset, whence, out);
}
int faultyRead(QoxCFileHandle h, void *buffer, size_t length, size_t *got)
{
    if (faults.readsBeforeFail == 0) {
        *got = 0;
        return QOXC_FILESYS_EIO;
    }
    if (faults.readsBeforeFail > 0)
        --faults.readsBeforeFail;
    return QoxCFileSys_default()->read(h, buffer, length, got);
}
int faultyWrite(QoxCFileHandle h, const void *data, size_t length, size_t *put)
{
    if (faults.writesBeforeFail == 0) {
        *put = 0;
        return QOXC_FILESYS_ENOSPC;
    }
    if (faults.writesBeforeFail > 0)
        --faults.writesBeforeFail;
    if (faults.writePutsNothing) {
        *put = 0;
        return 0;
    }
    if (faults.writeChunk != 0 && length > faults.writeChunk)
        length = faults.writeChunk;
    return QoxCFileSys_default()->write(h, data, length, put);
}
int faultyFlush(QoxCFileHandle h)
{
    return faults.failFlush != 0 ? faults.failFlush : QoxCFileSys_default()->flush(h);
}
int faultyClose(QoxCFileHandle h)
{
    int real = QoxCFileSys_default()->close(h);  // the handle is released either way
    return faults.failClose != 0 ? faults.failClose : real;
}

struct SeamGuard {
    QoxCFileSys table;
    SeamGuard()
    {
        faults = Faults();
        table = *QoxCFileSys_default();
        table.seek = countingSeek;
        table.read = faultyRead;
        table.write = faultyWrite;
        table.flush = faultyFlush;
        table.close = faultyClose;
        QoxCFileSys_set(&table);
    }
    ~SeamGuard() { QoxCFileSys_set(nullptr); }
};

// ---- Opening -----------------------------------------------------------------------

TEST(FileStream, OpenFlagsTable)
{
    ScratchDir dir;
    std::string existing = dir.path("existing.bin");
    putFile(existing, "0123456789");
    struct Case {
        const char *name;   // file name inside the folder ("" = the existing file)
        int flags;
        QoxCStatus status;
        bool createsFile;   // a missing file exists afterwards
        int64_t position;   // tell after a good open
    };
    const Case cases[] = {
        {"missing-2", QOXC_FILE_OPEN_WRITE, QOXC_STATUS_CANNOT_OPEN, false, 0},
        {"missing-0", 0, QOXC_STATUS_CANNOT_OPEN, false, 0},
        {"missing-6", QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_APPEND, QOXC_STATUS_CANNOT_OPEN, false, 0},
        {"missing-1", QOXC_FILE_OPEN_READ, QOXC_STATUS_CANNOT_OPEN, false, 0},
        {"missing-10", QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_CREATE, QOXC_STATUS_OK, true, 0},
        {"", QOXC_FILE_OPEN_READ, QOXC_STATUS_OK, false, 0},
        {"", QOXC_FILE_OPEN_READ | QOXC_FILE_OPEN_APPEND, QOXC_STATUS_OK, false, 10},
        {"", QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_APPEND, QOXC_STATUS_OK, false, 10},
        {"", QOXC_FILE_OPEN_READ | QOXC_FILE_OPEN_WRITE, QOXC_STATUS_CANNOT_OPEN, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        std::string path = c.name[0] ? dir.path(c.name) : existing;
        FileStream f;
        EXPECT_EQ(QoxCIoStream_open(f.s, path.c_str(), c.flags), c.status);
        if (c.name[0]) {
            EXPECT_EQ(std::filesystem::exists(path), c.createsFile);
        }
        if (c.status == QOXC_STATUS_OK)
            EXPECT_EQ(QoxCIoStream_tell(f.s), c.position);
        else
            EXPECT_EQ(QoxCIoStream_ready(f.s), QOXC_STATUS_NOT_READY);
    }
    EXPECT_EQ(getFile(existing), "0123456789");  // nothing above changed it

    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, dir.path("nope").c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_ENOENT);  // readable after a failed open
    EXPECT_EQ(QoxCIoStream_open(f.s, dir.path().c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_EACCES);  // a folder is not a file

#ifndef _WIN32
    // A private file is the owner's alone, whatever the mask would let others have.
    namespace fs = std::filesystem;
    const struct {
        const char *name;
        int flags;
        fs::perms perms;
    } modes[] = {
        {"shared", QOXC_FILE_OPEN_CREATE, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                              fs::perms::others_read},
        {"private", QOXC_FILE_OPEN_CREATE | QOXC_FILE_OPEN_PRIVATE, fs::perms::owner_read | fs::perms::owner_write},
    };
    const mode_t mask = umask(022);
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        FileStream made;
        EXPECT_EQ(QoxCIoStream_open(made.s, dir.path(m.name).c_str(), m.flags), QOXC_STATUS_OK);
        EXPECT_EQ(fs::status(dir.path(m.name)).permissions() & fs::perms::all, m.perms);
    }
    umask(mask);
#endif
}

// Opening an open stream again closes the first file, with its pending
// bytes, before the second one is touched.
TEST(FileStream, ReopeningFinishesTheFirstFile)
{
    ScratchDir dir;
    std::string first = dir.path("first.txt");
    std::string second = dir.path("second.txt");
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, first.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_write(f.s, "one", 3), 3);  // still in the buffer
    ASSERT_EQ(QoxCIoStream_open(f.s, second.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_write(f.s, "two", 3), 3);
    ASSERT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);
    EXPECT_EQ(getFile(first), "one");
    EXPECT_EQ(getFile(second), "two");
}

// Reopening must not hide that the first file lost its last writes, and a
// stream over a pipe (nothing seeks) closes cleanly after reading ahead.
TEST(FileStreamFaults, ReopenReportsTheFirstFileAndCloseNeedsNoSeek)
{
    ScratchDir dir;
    std::string first = dir.path("first.txt"), second = dir.path("second.txt");
    SeamGuard seam;
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, first.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_write(f.s, "one", 3), 3);  // still in the buffer
    faults.writesBeforeFail = 0;
    EXPECT_EQ(QoxCIoStream_open(f.s, second.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_CLOSE_FAILED);
    faults.writesBeforeFail = -1;
    EXPECT_EQ(QoxCIoStream_ready(f.s), QOXC_STATUS_NOT_READY);  // the first is closed, the second not opened
    EXPECT_FALSE(std::filesystem::exists(second));

    putFile(first, "0123456789");
    ASSERT_EQ(QoxCIoStream_open(f.s, first.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    char c[2] = {};
    ASSERT_EQ(QoxCIoStream_read(f.s, c, 2), 2);  // the rest is read ahead
    faults.seeksBeforeFail = 0;
    faults.seeks = 0;
    EXPECT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);
    EXPECT_EQ(faults.seeks, 0);
    faults.seeksBeforeFail = -1;
}

TEST(FileStream, AppendThenSeekBackReadsWhatWasJustWritten)
{
    ScratchDir dir;
    std::string path = dir.path("empty.bin");
    putFile(path, "");
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_APPEND), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_write(f.s, "ABCDEFGHIJ", 10), 10);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 3, QOXC_SEEK_SET), QOXC_STATUS_OK);
    char buf[4];
    ASSERT_EQ(QoxCIoStream_read(f.s, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "DEFG");
    EXPECT_EQ(QoxCIoStream_tell(f.s), 7);
}

TEST(FileStream, CreateOnlyCannotReadAndClosedIsNotReady)
{
    ScratchDir dir;
    std::string path = dir.path("w.bin");
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
    char buf[4];
    EXPECT_EQ(QoxCIoStream_read(f.s, buf, 4), -QOXC_STATUS_SHORT_READ);
    EXPECT_NE(QoxCIoStream_lastError(f.s), 0);
    EXPECT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);  // closing twice is harmless
    EXPECT_EQ(QoxCIoStream_read(f.s, buf, 4), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_write(f.s, buf, 4), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_tell(f.s), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_seek(f.s, 0, QOXC_SEEK_SET), QOXC_STATUS_NOT_READY);
    int64_t value;
    EXPECT_EQ(QoxCIoStream_query(f.s, 1, &value), QOXC_STATUS_INVALID_ARGUMENT);  // no query slot
}

// ---- The read/write/seek model ---------------------------------------------------

// Random reads, writes and seeks of every size class (inside the buffer,
// crossing it, bypassing it) against a plain string holding what the file
// must contain. Reopening and reading it back must agree too.
TEST(FileStream, RandomOperationsMatchAModel)
{
    ScratchDir dir;
    std::string path = dir.path("model.bin");
    std::string model = patternBytes(100000, 9);
    putFile(path, model);
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ | QOXC_FILE_OPEN_WRITE | QOXC_FILE_OPEN_APPEND),
              QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 0, QOXC_SEEK_SET), QOXC_STATUS_OK);
    std::mt19937 rng(1234);
    const size_t sizes[] = {1, 7, 4000, 65535, 65536, 70000, 200000};
    size_t pos = 0;
    std::string buf;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        size_t n = sizes[rng() % 7] * (1 + rng() % 2) / 2 + 1;
        switch (rng() % 4) {
        case 0: {  // read
            buf.assign(n, '\0');
            int64_t got = QoxCIoStream_read(f.s, buf.data(), n);
            size_t expected = pos < model.size() ? std::min(n, model.size() - pos) : 0;
            ASSERT_EQ(got, static_cast<int64_t>(expected));
            ASSERT_EQ(buf.substr(0, expected), model.substr(pos, expected));
            pos += expected;
            break;
        }
        case 1: {  // write
            std::string data = patternBytes(n, static_cast<unsigned>(step));
            ASSERT_EQ(QoxCIoStream_write(f.s, data.data(), n), static_cast<int64_t>(n));
            if (model.size() < pos + n)
                model.resize(pos + n, '\0');
            model.replace(pos, n, data);
            pos += n;
            break;
        }
        case 2: {  // seek from the start or the current position
            int64_t target = static_cast<int64_t>(rng() % (model.size() + 1));
            if (rng() % 2) {
                ASSERT_EQ(QoxCIoStream_seek(f.s, target, QOXC_SEEK_SET), QOXC_STATUS_OK);
            } else {
                ASSERT_EQ(QoxCIoStream_seek(f.s, target - static_cast<int64_t>(pos), QOXC_SEEK_CUR), QOXC_STATUS_OK);
            }
            pos = static_cast<size_t>(target);
            break;
        }
        default: {  // seek from the end, or ask the size
            if (rng() % 2) {
                int64_t back = static_cast<int64_t>(rng() % (model.size() + 1));
                ASSERT_EQ(QoxCIoStream_seek(f.s, -back, QOXC_SEEK_END), QOXC_STATUS_OK);
                pos = model.size() - static_cast<size_t>(back);
            } else {
                int64_t size = -1;
                ASSERT_EQ(QoxCIoStream_size(f.s, &size), QOXC_STATUS_OK);
                ASSERT_EQ(size, static_cast<int64_t>(model.size()));
            }
            break;
        }
        }
        ASSERT_EQ(QoxCIoStream_tell(f.s), static_cast<int64_t>(pos));
    }
    ASSERT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);
    EXPECT_TRUE(getFile(path) == model);
}

TEST(FileStream, SeekErrors)
{
    ScratchDir dir;
    std::string path = dir.path("s.bin");
    putFile(path, "0123456789");
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 4, QOXC_SEEK_SET), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_seek(f.s, -1, QOXC_SEEK_SET), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_seek(f.s, -5, QOXC_SEEK_CUR), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_seek(f.s, -11, QOXC_SEEK_END), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_seek(f.s, 0, 3), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_seek(f.s, INT64_MAX, QOXC_SEEK_CUR), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_tell(f.s), 4);  // failed seeks moved nothing
    char c;
    ASSERT_EQ(QoxCIoStream_read(f.s, &c, 1), 1);
    EXPECT_EQ(c, '4');
    // past the end is allowed and reads nothing
    ASSERT_EQ(QoxCIoStream_seek(f.s, 100, QOXC_SEEK_SET), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_read(f.s, &c, 1), 0);
}

// A seek that fails while the buffer holds read-ahead leaves the stream
// where it was: the unread bytes are neither skipped nor read twice.
TEST(FileStream, FailedSeekKeepsThePositionInsideTheReadBuffer)
{
    ScratchDir dir;
    std::string path = dir.path("k.bin");
    std::string data = patternBytes(200000, 5);
    putFile(path, data);
    struct Case {
        int64_t offset;
        int whence;
        bool seamFails; // false: the system itself refuses the target
    };
    const Case cases[] = {
        {-300000, QOXC_SEEK_END, false}, // before the start
        {150000, QOXC_SEEK_SET, true},
        {100000, QOXC_SEEK_CUR, true},
        {0, QOXC_SEEK_END, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " whence " << c.whence);
        SeamGuard seam;
        FileStream f;
        ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
        char buf[10];
        ASSERT_EQ(QoxCIoStream_read(f.s, buf, 10), 10);  // 64 KiB read ahead, 10 used
        if (c.seamFails)
            faults.seeksBeforeFail = 0;
        EXPECT_EQ(QoxCIoStream_seek(f.s, c.offset, c.whence), QOXC_STATUS_SEEK_FAILED);
        faults.seeksBeforeFail = -1;
        EXPECT_EQ(QoxCIoStream_tell(f.s), 10);
        ASSERT_EQ(QoxCIoStream_read(f.s, buf, 10), 10);
        EXPECT_EQ(std::string(buf, 10), data.substr(10, 10));
        // and a real seek afterwards lands where it should
        ASSERT_EQ(QoxCIoStream_seek(f.s, 100000, QOXC_SEEK_SET), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCIoStream_read(f.s, buf, 10), 10);
        EXPECT_EQ(std::string(buf, 10), data.substr(100000, 10));
    }
}

// readAll that went to the end to learn the size and cannot come back must
// say so, not hand out the nothing it finds at the end as the whole data.
TEST(FileStreamHelpers, ReadAllReportsASeekBackThatFails)
{
    ScratchDir dir;
    std::string path = dir.path("back.bin");
    putFile(path, patternBytes(5000, 6));
    SeamGuard seam;
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 1000, QOXC_SEEK_SET), QOXC_STATUS_OK);
    faults.seeksBeforeFail = 1;  // to the end works, back to 1000 fails
    char *all = reinterpret_cast<char *>(&f);  // anything but null
    size_t length = 1;
    EXPECT_EQ(QoxCIoStream_readAll(f.s, &all, &length), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(all, nullptr);
    EXPECT_EQ(length, 0u);
    QoxCMem_free(all);
}

TEST(FileStream, SeekWithinTheReadBufferMakesNoSystemCall)
{
    ScratchDir dir;
    std::string path = dir.path("b.bin");
    std::string data = patternBytes(200000, 4);
    putFile(path, data);
    SeamGuard seam;
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    char buf[100];
    ASSERT_EQ(QoxCIoStream_read(f.s, buf, 100), 100);  // fills the 64 KiB buffer
    int before = faults.seeks;
    for (int64_t target : {5000, 0, 123, 65536}) {  // the last one refills at the end of the window
        ASSERT_EQ(QoxCIoStream_seek(f.s, target, QOXC_SEEK_SET), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCIoStream_read(f.s, buf, 10), 10);
        EXPECT_EQ(std::string(buf, 10), data.substr(static_cast<size_t>(target), 10));
    }
    EXPECT_EQ(faults.seeks, before);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 150000, QOXC_SEEK_SET), QOXC_STATUS_OK);  // outside: a real seek
    EXPECT_EQ(faults.seeks, before + 1);
    ASSERT_EQ(QoxCIoStream_read(f.s, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), data.substr(150000, 10));
}

// ---- Faults through the seam -------------------------------------------------------

TEST(FileStreamFaults, ReadFailureGivesGatheredBytesOrShortRead)
{
    ScratchDir dir;
    std::string path = dir.path("r.bin");
    std::string data = patternBytes(300000, 8);
    putFile(path, data);
    SeamGuard seam;
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    std::string buf(200000, '\0');
    faults.readsBeforeFail = 1;  // the buffer fills once, then every read fails
    ASSERT_EQ(QoxCIoStream_read(f.s, buf.data(), 100), 100);
    // 65436 bytes come from the buffer, the direct read for the rest fails
    int64_t got = QoxCIoStream_read(f.s, buf.data(), buf.size());
    ASSERT_EQ(got, 65536 - 100);
    EXPECT_EQ(buf.substr(0, static_cast<size_t>(got)), data.substr(100, static_cast<size_t>(got)));
    EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_EIO);
    EXPECT_EQ(QoxCIoStream_read(f.s, buf.data(), 10), -QOXC_STATUS_SHORT_READ);
    uint32_t value = 1;
    EXPECT_EQ(QoxCIoStream_readU32(f.s, &value), QOXC_STATUS_NOT_READY);  // last error set: not "end of data"
    EXPECT_EQ(value, 0u);
}

TEST(FileStreamFaults, WriteFlushAndCloseFailures)
{
    ScratchDir dir;
    std::string path = dir.path("w.bin");
    SeamGuard seam;
    {
        FileStream f;
        ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCIoStream_write(f.s, "abc", 3), 3);  // buffered: no system call yet
        faults.failFlush = QOXC_FILESYS_EIO;
        EXPECT_EQ(QoxCIoStream_control(f.s, QOXC_IOSTREAM_CONTROL_FLUSH, 0), QOXC_STATUS_FLUSH_FAILED);
        EXPECT_EQ(QoxCIoStream_control(f.s, 99, 0), QOXC_IOSTREAM_UNSUPPORTED_KEY);
        faults.failFlush = 0;
        faults.writesBeforeFail = 0;
        ASSERT_EQ(QoxCIoStream_write(f.s, "def", 3), 3);
        EXPECT_EQ(QoxCIoStream_control(f.s, QOXC_IOSTREAM_CONTROL_FLUSH, 0), QOXC_STATUS_FLUSH_FAILED);
        EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_ENOSPC);
        std::string big(100000, 'b');  // bypasses the buffer: fails at once
        EXPECT_EQ(QoxCIoStream_write(f.s, big.data(), big.size()), -QOXC_STATUS_WRITE_FAILED);
        faults.writesBeforeFail = -1;
        faults.writePutsNothing = true;  // a write that takes nothing has failed: no endless retry
        EXPECT_EQ(QoxCIoStream_write(f.s, big.data(), big.size()), -QOXC_STATUS_WRITE_FAILED);
        EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_EIO);
        faults.writePutsNothing = false;
        ASSERT_EQ(QoxCIoStream_write(f.s, "ghi", 3), 3);
        faults.failClose = QOXC_FILESYS_EIO;
        EXPECT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_CLOSE_FAILED);
        faults.failClose = 0;
        EXPECT_EQ(QoxCIoStream_ready(f.s), QOXC_STATUS_NOT_READY);  // marked closed anyway
    }
    {
        FileStream f;
        ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCIoStream_write(f.s, "abc", 3), 3);
        faults.writesBeforeFail = 0;
        EXPECT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_CLOSE_FAILED);  // the buffer could not go out
        faults.writesBeforeFail = -1;
    }
    {
        // Pending bytes that cannot go out fail the read that needs them out.
        FileStream f;
        ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_APPEND), QOXC_STATUS_OK);
        ASSERT_EQ(QoxCIoStream_write(f.s, "xyz", 3), 3);
        faults.writesBeforeFail = 0;
        char c = 0;
        EXPECT_EQ(QoxCIoStream_read(f.s, &c, 1), -QOXC_STATUS_SHORT_READ);
        faults.writesBeforeFail = -1;
    }
}

// An append that cannot reach the end of the file must not open at its
// start, where the first write would overwrite the data.
TEST(FileStreamFaults, AppendThatCannotReachTheEndDoesNotOpen)
{
    ScratchDir dir;
    std::string path = dir.path("a.bin");
    putFile(path, "0123456789");
    SeamGuard seam;
    FileStream f;
    faults.seeksBeforeFail = 0;
    EXPECT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_APPEND), QOXC_STATUS_CANNOT_OPEN);
    EXPECT_EQ(QoxCIoStream_ready(f.s), QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_EIO);
}

// The system may put fewer bytes than asked; the rest follows, and the
// position counts what really went out. Writes that fill the buffer
// exactly or pass it by one byte land whole too.
TEST(FileStreamFaults, ShortSystemWritesAndBufferEdgesKeepEveryByte)
{
    ScratchDir dir;
    std::string path = dir.path("c.bin");
    SeamGuard seam;
    faults.writeChunk = 1000;
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_CREATE), QOXC_STATUS_OK);
    std::string expected;
    int64_t position = 0;
    for (size_t n : {size_t(100000), size_t(65535), size_t(2), size_t(65534), size_t(1), size_t(1)}) {
        SCOPED_TRACE(n);
        std::string data = patternBytes(n, static_cast<unsigned>(n));
        ASSERT_EQ(QoxCIoStream_write(f.s, data.data(), n), static_cast<int64_t>(n));
        expected += data;
        position += static_cast<int64_t>(n);
        EXPECT_EQ(QoxCIoStream_tell(f.s), position);
    }
    ASSERT_EQ(QoxCIoStream_close(f.s), QOXC_STATUS_OK);
    EXPECT_TRUE(getFile(path) == expected);
}

TEST(FileStreamFaults, ShortBufferAllocationReadsDirect)
{
    ScratchDir dir;
    std::string path = dir.path("m.bin");
    putFile(path, "some bytes");
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    char buf[10];
    QoxCMem_failAfter(1);  // the 64 KiB buffer
    int64_t got = QoxCIoStream_read(f.s, buf, 4);
    QoxCMem_failAfter(0);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(buf, 4), "some");
    EXPECT_EQ(QoxCIoStream_lastError(f.s), QOXC_FILESYS_ENOMEM);
}

// ---- Helpers over a seekable stream -------------------------------------------------

TEST(FileStreamHelpers, ReadAllFromTheMiddleBySize)
{
    ScratchDir dir;
    std::string path = dir.path("a.bin");
    std::string data = patternBytes(3 * 1024 * 1024 + 5, 11);  // several 1 MiB pieces
    putFile(path, data);
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(f.s, 1000, QOXC_SEEK_SET), QOXC_STATUS_OK);
    char *all = nullptr;
    size_t length = 0;
    ASSERT_EQ(QoxCIoStream_readAll(f.s, &all, &length), QOXC_STATUS_OK);
    EXPECT_EQ(length, data.size() - 1000);
    EXPECT_TRUE(std::string(all, length) == data.substr(1000));
    EXPECT_EQ(all[length], '\0');
    QoxCMem_free(all);
}

// A stream with only a read slot that forwards to another: readAll cannot
// learn its size and has to grow its buffer.
struct Unseekable {
    QoxCIoStream base;
    QoxCIoStream *inner;
};
int64_t unseekableRead(QoxCIoStream *stream, void *buffer, size_t length)
{
    return QoxCIoStream_read(reinterpret_cast<Unseekable *>(stream)->inner, buffer, length);
}
const QoxCIoStreamOps unseekableOps = {
    .open = nullptr,
    .ready = nullptr,
    .read = unseekableRead,
    .write = nullptr,
    .tell = nullptr,
    .seek = nullptr,
    .close = nullptr,
    .lastError = nullptr,
    .create = nullptr,
    .destroy = nullptr,
    .query = nullptr,
    .control = nullptr,
};

// A read that fails midway must not pass for the end of the data: the
// caller would take the first part of the file for all of it.
TEST(FileStreamHelpers, ReadAllReportsAFailingReadInsteadOfCuttingTheData)
{
    ScratchDir dir;
    std::string path = dir.path("cut.bin");
    putFile(path, patternBytes(3 * 1024 * 1024, 12));
    for (bool bySize : {true, false}) {
        SCOPED_TRACE(bySize ? "size known" : "growing buffer");
        SeamGuard seam;
        FileStream f;
        ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
        Unseekable unseekable = {{&unseekableOps}, f.s};
        faults.readsBeforeFail = 1;
        char *all = reinterpret_cast<char *>(&unseekable);  // anything but null
        size_t length = 1;
        EXPECT_EQ(QoxCIoStream_readAll(bySize ? f.s : &unseekable.base, &all, &length), QOXC_STATUS_NOT_READY);
        EXPECT_EQ(all, nullptr);
        EXPECT_EQ(length, 0u);
        QoxCMem_free(all);
    }
}

TEST(FileStreamHelpers, FindForwardAndBackward)
{
    ScratchDir dir;
    std::string path = dir.path("f.bin");
    std::string data(5000, '.');
    data.replace(1020, 8, "NEEDLE01");  // across the first 1024-byte piece
    data.replace(3000, 8, "NEEDLE02");
    data.replace(4990, 8, "NEEDLE03");
    putFile(path, data);
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    int64_t at = 0;
    struct Case {
        bool forward;
        int64_t start;
        int64_t range;
        const char *pattern;
        int64_t found;  // -1: none
    };
    const Case cases[] = {
        {true, 0, 5000, "NEEDLE", 1020},
        {true, 1021, 5000, "NEEDLE", 3000},
        {true, 0, 1027, "NEEDLE01", -1},   // the match would end one byte past the range
        {true, 0, 1028, "NEEDLE01", 1020},
        {true, 0, 5000, "NEEDLE03", 4990},
        {true, 0, 5000, "MISSING", -1},
        {true, 0, 0, "NEEDLE", -1},
        {false, 5000, 5000, "NEEDLE", 4990},
        {false, 4995, 5000, "NEEDLE", 3000},  // the match at 4990 ends after the position
        {false, 2999, 5000, "NEEDLE", 1020},
        {false, 2047, 5000, "NEEDLE01", 1020},  // across the boundary of two backward pieces
        {false, 5000, 5000, ".", 4999},          // the nearest of many matches in one piece
        {false, 3008, 8, "NEEDLE02", 3000},
        {false, 3008, 7, "NEEDLE02", -1},
        {false, 1500, 100, "NEEDLE", -1},
        {false, 100, -1, "NEEDLE", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.forward ? "forward " : "backward ") + c.pattern + " from " +
                     std::to_string(c.start) + " range " + std::to_string(c.range));
        ASSERT_EQ(QoxCIoStream_seek(f.s, c.start, QOXC_SEEK_SET), QOXC_STATUS_OK);
        QoxCStatus status = c.forward ? QoxCIoStream_findForward(f.s, c.pattern, strlen(c.pattern), c.range, &at)
                                      : QoxCIoStream_findBackward(f.s, c.pattern, strlen(c.pattern), c.range, &at);
        EXPECT_EQ(at, c.found);
        if (c.found >= 0) {
            EXPECT_EQ(status, QOXC_STATUS_OK);
            EXPECT_EQ(QoxCIoStream_tell(f.s), c.found);  // left at the match
        } else {
            EXPECT_EQ(status, QOXC_IOSTREAM_NO_MATCH);
            EXPECT_EQ(QoxCIoStream_tell(f.s), c.start);  // back where it began
        }
    }
    std::string tooLong(1024, 'x');
    EXPECT_EQ(QoxCIoStream_findForward(f.s, tooLong.data(), tooLong.size(), 100, &at), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(at, -1);

    QoxCIoStream *memory = QoxCIoStream_newMemoryReader(data.data(), data.size());
    EXPECT_EQ(QoxCIoStream_findForward(memory, "NEEDLE", 6, 5000, &at), QOXC_IOSTREAM_NO_MATCH);  // no tell
    QoxCIoStream_destroy(&memory);
}

TEST(FileStreamHelpers, SizeKeepsThePositionAndPassThroughForwards)
{
    ScratchDir dir;
    std::string path = dir.path("z.bin");
    putFile(path, std::string(12345, 'z'));
    FileStream f;
    ASSERT_EQ(QoxCIoStream_open(f.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    QoxCIoStream *p = nullptr;
    ASSERT_EQ(QoxCIoStream_new(&p), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_setInner(p, f.s), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(p, 100, QOXC_SEEK_SET), QOXC_STATUS_OK);
    int64_t size = 0;
    ASSERT_EQ(QoxCIoStream_size(p, &size), QOXC_STATUS_OK);
    EXPECT_EQ(size, 12345);
    EXPECT_EQ(QoxCIoStream_tell(p), 100);
    EXPECT_EQ(QoxCIoStream_close(p), QOXC_STATUS_OK);  // closes the file underneath
    EXPECT_EQ(QoxCIoStream_ready(f.s), QOXC_STATUS_NOT_READY);
    QoxCIoStream_destroy(&p);
    EXPECT_EQ(p, nullptr);

    QoxCIoStream *memory = QoxCIoStream_newMemoryReader("abc", 3);
    EXPECT_EQ(QoxCIoStream_size(memory, &size), QOXC_STATUS_TELL_FAILED);
    QoxCIoStream_destroy(&memory);

    // A size that cannot go back to where it began says so.
    SeamGuard seam;
    FileStream g;
    ASSERT_EQ(QoxCIoStream_open(g.s, path.c_str(), QOXC_FILE_OPEN_READ), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_seek(g.s, 100, QOXC_SEEK_SET), QOXC_STATUS_OK);
    faults.seeksBeforeFail = 1;  // to the end works, back to 100 fails
    EXPECT_EQ(QoxCIoStream_size(g.s, &size), QOXC_STATUS_SEEK_FAILED);
}

}  // namespace

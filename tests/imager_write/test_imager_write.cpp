/* test_imager_write.cpp - the platform-free write engine: the copy over an
 * image file and a disk in memory, and jobs driven through the four slots. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fake_disk.h"
#include "imager_write.h"

// Tests the copy engine and write jobs against image files and a fake disk held in memory.
// ImageFile writes a patterned image into a temporary folder, and FakeScope installs a fake disk
// filled with 0xEE as g_fake. That global is how fake_take finds the disk, so a FakeScope must
// exist before any job starts. copy_file calls imager_copy directly on a target built from the
// fake, so nothing is taken; ProgressLog records each callback and can answer stop. Job tests
// start imager_start_write_with on fake_ops and poll it, and Gate pauses the worker inside a fake
// hook so the test can act at a known chunk.
FakeDisk *g_fake = nullptr;

namespace {

// The same value as the one in linux_fixtures.h, which this file does not include; it is also the
// engine's chunk length, as the expected write offsets show.
constexpr uint64_t MiB = 1048576;

/* Deterministic bytes that differ from chunk to chunk and byte to byte. */
std::vector<unsigned char> pattern(size_t size, uint32_t seed = 1)
{
    // A linear congruential sequence, with the seed mixed in first, so different seeds give
    // different images. Bytes come from bits 16 to 23 of the state, because the low bits of such a
    // generator repeat with short periods.
    std::vector<unsigned char> out(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = (unsigned char)(x >> 16);
    }
    return out;
}

/* A temporary folder with an image file in it. */
struct ImageFile {
    std::filesystem::path dir;
    std::string path;
    std::vector<unsigned char> bytes;

    explicit ImageFile(size_t size, uint32_t seed = 1) : bytes(pattern(size, seed))
    {
        // mkdtemp replaces the XXXXXX in this buffer in place and returns it, so the buffer must
        // be writable and must outlive that call.
        char tmpl[] = "/tmp/imager_write_XXXXXX";
#ifdef _WIN32
        // On Windows the folder name comes from std::rand, which is never seeded here, so repeated
        // runs draw the same names.
        dir = std::filesystem::temp_directory_path() / ("imager_write_" + std::to_string(std::rand()));
        std::filesystem::create_directories(dir);
        (void)tmpl;
#else
        dir = mkdtemp(tmpl);
#endif
        // The image's bytes stay in `bytes`, so tests can compare the disk against them after a
        // copy.
        path = (dir / "lumenwick.img").string();
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    // Removes the folder and the image in it, including any pipe a test made there.
    ~ImageFile() { std::filesystem::remove_all(dir); }
};

/* A fake disk filled with 0xEE (so zero padding shows), installed as g_fake. */
struct FakeScope {
    FakeDisk disk;
    explicit FakeScope(uint64_t size, uint32_t sector = 512)
    {
        // 0xEE everywhere, so any byte the copy leaves alone, and any zero padding it adds, can be
        // told apart from written data.
        disk.bytes.assign(size, 0xEE);
        disk.sector_size = sector;
        // Only one FakeScope may live at a time: the destructor clears g_fake, and fake_take
        // dereferences it without a check.
        g_fake = &disk;
    }
    ~FakeScope() { g_fake = nullptr; }
};

// Builds the record a job receives. Size and sector size are copied from the fake, so the job's
// checks before taking the disk see the same geometry as the target that take later reports. The
// device path "/dev/fake" is the name that appears in every job message the tests compare.
imager_disk disk_record(const FakeDisk &fake)
{
    imager_disk d{};
    d.number = 7;
    std::snprintf(d.device_path, sizeof d.device_path, "/dev/fake");
    std::snprintf(d.bus, sizeof d.bus, "USB");
    d.size = fake.bytes.size();
    d.sector_size = fake.sector_size;
    d.removable_kind = 1;
    return d;
}

/* Every progress call the copy makes. */
struct ProgressLog {
    struct Call {
        int phase;
        uint64_t done, total;
    };
    std::vector<Call> calls;
    // With stop_after = 2, the first two calls return true and the third returns false; -1 never
    // stops.
    int stop_after = -1; /* answer false on this call (counted from 0) */
};

bool log_progress(int phase, uint64_t done, uint64_t total, void *user)
{
    ProgressLog *log = (ProgressLog *)user;
    log->calls.push_back({phase, done, total});
    // calls.size() - 1 is the index of the call just recorded, so the comparison picks out exactly
    // one call.
    return log->stop_after < 0 || (int)log->calls.size() - 1 != log->stop_after;
}

// The fake's take slot is bypassed, so takes and gives stay 0 here. offset receives the byte at
// which the copy ended or failed, as the tests below check.
imager_status copy_file(const ImageFile &image, FakeDisk *disk, bool compare, ProgressLog *log, uint64_t *offset)
{
    imager_source source;
    char why[300];
    EXPECT_TRUE(imager_source_open(image.path.c_str(), &source, why, sizeof why)) << why;
    imager_target target = fake_target(disk);
    imager_status status = imager_copy(&source, &target, compare, log_progress, log, offset);
    imager_source_close(&source);
    return status;
}

/* A fake disk whose write of one chosen chunk waits until the test lets it
 * go, so that the test can act at a known point. */
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false, open = false;
    // Runs on the worker thread, inside a fake hook. It signals that the point was reached, then
    // blocks with the mutex released until release() is called. Once open, any later arrive passes
    // straight through.
    void arrive()
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        // notify_all rather than notify_one, because the test thread waits on the same condition
        // variable for a different predicate.
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void wait_reached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return reached; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

/* Runs a job to its end and returns the last snapshot. */
imager_progress run_job(const std::string &path, const imager_disk &disk, bool compare,
                        std::vector<imager_progress> *seen = nullptr)
{
    // Goes through fake_ops, so this path exercises take and give_back, unlike copy_file.
    imager_write_job *job = imager_start_write_with(&fake_ops, path.c_str(), &disk, compare);
    EXPECT_NE(job, nullptr);
    imager_progress p{};
    if (!job)
        return p;
    // Polls every millisecond until the job reports finished, for at most 60 seconds. If the limit
    // passes, the last unfinished snapshot is returned and the assertions on it fail.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        imager_poll_write(job, &p);
        if (seen)
            seen->push_back(p);
    } while (!p.finished && std::chrono::steady_clock::now() < limit);
    // Called even when the job finished, to free it.
    imager_end_write(job);
    return p;
}

} // namespace

/* ---- the copy ---------------------------------------------------------------- */

TEST(ImagerCopy, WritesEveryChunkWithTheFirstMebibyteLastThenCompares)
{
    // 3 MiB + 1000 bytes gives chunks of 1 MiB at 0, 1 MiB and 2 MiB, and a 1000-byte chunk at 3
    // MiB. That last chunk is padded to 1024 bytes, two 512-byte sectors. The disk has room to
    // spare, so the size check passes.
    ImageFile image(3 * MiB + 1000);
    FakeScope fake(8 * MiB);
    ProgressLog log;
    // Set to a value the copy must overwrite: success reports offset 0.
    uint64_t offset = 99;
    ASSERT_EQ(copy_file(image, &fake.disk, true, &log, &offset), IMAGER_STATUS_WRITTEN);
    EXPECT_EQ(offset, 0u);

    std::vector<std::pair<uint64_t, size_t>> order = {
        {1 * MiB, MiB}, {2 * MiB, MiB}, {3 * MiB, 1024}, {0, MiB}};
    EXPECT_EQ(fake.disk.writes, order);
    EXPECT_EQ(fake.disk.flushes, 1);
    EXPECT_EQ(fake.disk.reads, (std::vector<uint64_t>{0, 1 * MiB, 2 * MiB, 3 * MiB}));
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), fake.disk.bytes.begin()));
    /* the last chunk's tail is padded with zeros up to its sector */
    for (uint64_t i = image.bytes.size(); i < 3 * MiB + 1024; i++)
        ASSERT_EQ(fake.disk.bytes[i], 0) << i;
    // Padding stops at the sector boundary: the byte just past 3 MiB + 1024 keeps the fake's fill.
    EXPECT_EQ(fake.disk.bytes[3 * MiB + 1024], 0xEE); /* nothing past it */

    /* progress after every chunk, counting unrounded lengths */
    uint64_t total = image.bytes.size();
    // Write progress sums unpadded lengths in write order: 1 MiB, 2 MiB, then 2 MiB + 1000 after
    // the short chunk, then the total once chunk 0 lands. Compare progress runs 1, 2 and 3 MiB,
    // then the total.
    std::vector<std::pair<int, uint64_t>> expected = {
        {0, MiB}, {0, 2 * MiB}, {0, 2 * MiB + 1000}, {0, total},
        {1, MiB}, {1, 2 * MiB}, {1, 3 * MiB}, {1, total}};
    ASSERT_EQ(log.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(log.calls[i].phase, expected[i].first) << i;
        EXPECT_EQ(log.calls[i].done, expected[i].second) << i;
        EXPECT_EQ(log.calls[i].total, total) << i;
    }
}

TEST(ImagerCopy, SmallAndEmptyImages)
{
    { /* at most 1 MiB: the single chunk 0 */
        // 4096 bytes fit in chunk 0, so that chunk is the only write. compare is false, so nothing
        // is read back.
        ImageFile image(4096);
        FakeScope fake(MiB);
        ProgressLog log;
        EXPECT_EQ(copy_file(image, &fake.disk, false, &log, nullptr), IMAGER_STATUS_WRITTEN);
        EXPECT_EQ(fake.disk.writes, (std::vector<std::pair<uint64_t, size_t>>{{0, 4096}}));
        EXPECT_TRUE(fake.disk.reads.empty());
    }
    { /* 1 MiB + 1 byte: the 1-byte chunk goes out as one zero-padded sector, first */
        // MiB + 1 makes a second chunk of one byte at 1 MiB. It is padded to 512 bytes and, as a
        // non-zero chunk, written before chunk 0.
        ImageFile image(MiB + 1);
        FakeScope fake(2 * MiB);
        ProgressLog log;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, nullptr), IMAGER_STATUS_WRITTEN);
        EXPECT_EQ(fake.disk.writes, (std::vector<std::pair<uint64_t, size_t>>{{MiB, 512}, {0, MiB}}));
        EXPECT_EQ(fake.disk.bytes[MiB], image.bytes[MiB]);
        for (uint64_t i = MiB + 1; i < MiB + 512; i++)
            ASSERT_EQ(fake.disk.bytes[i], 0);
    }
    { /* empty: nothing written, still flushed */
        // A zero-length image still succeeds and flushes once, but makes no progress calls.
        ImageFile image(0);
        FakeScope fake(MiB);
        ProgressLog log;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, nullptr), IMAGER_STATUS_WRITTEN);
        EXPECT_TRUE(fake.disk.writes.empty());
        EXPECT_EQ(fake.disk.flushes, 1);
        EXPECT_TRUE(log.calls.empty());
    }
}

TEST(ImagerCopy, SectorSizeAndDiskSizeDecideBeforeAnythingIsWritten)
{
    struct Case {
        uint32_t sector;
        uint64_t image_size, disk_size;
        imager_status expected;
    } cases[] = {
        {4096, 2 * MiB + 1, 2 * MiB + 4096, IMAGER_STATUS_WRITTEN},    /* rounded up to one 4096 sector */
        {4096, 2 * MiB + 1, 2 * MiB + 4095, IMAGER_STATUS_DISK_TOO_SMALL},
        {512, 3 * MiB + 100, 3 * MiB + 512, IMAGER_STATUS_WRITTEN},    /* exactly the rounded size */
        {512, 3 * MiB + 100, 3 * MiB + 511, IMAGER_STATUS_DISK_TOO_SMALL},
        {520, MiB, 4 * MiB, IMAGER_STATUS_BAD_SECTOR_SIZE},
        {0, MiB, 4 * MiB, IMAGER_STATUS_BAD_SECTOR_SIZE},
        {2 * MiB, MiB, 4 * MiB, IMAGER_STATUS_BAD_SECTOR_SIZE},        /* does not divide the chunk */
    };
    for (const Case &c : cases) {
        ImageFile image(c.image_size);
        FakeScope fake(c.disk_size, c.sector);
        ProgressLog log;
        uint64_t offset = 77;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, &offset), c.expected) << c.sector << " " << c.disk_size;
        if (c.expected == IMAGER_STATUS_WRITTEN) {
            EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), fake.disk.bytes.begin()));
        } else {
            // Every refusal comes before any write or flush, and it still resets offset, here from
            // 77 to 0.
            EXPECT_TRUE(fake.disk.writes.empty());
            EXPECT_EQ(fake.disk.flushes, 0);
            EXPECT_EQ(offset, 0u);
        }
    }
}

TEST(ImagerCopy, FailuresReportTheStatusAndTheChunkOffset)
{
    struct Case {
        const char *what;
        uint64_t fail_write, fail_read;
        bool fail_flush;
        imager_status expected;
        uint64_t offset;
        size_t writes; /* how many writes landed */
    } cases[] = {
        {"write at 5 MiB", 5 * MiB, UINT64_MAX, false, IMAGER_STATUS_WRITE_FAILED, 5 * MiB, 4},
        {"write of chunk 0", 0, UINT64_MAX, false, IMAGER_STATUS_WRITE_FAILED, 0, 7},
        {"flush", UINT64_MAX, UINT64_MAX, true, IMAGER_STATUS_WRITE_FAILED, 0, 8},
        {"read-back at 2 MiB", UINT64_MAX, 2 * MiB, false, IMAGER_STATUS_READ_BACK_FAILED, 2 * MiB, 8},
    };
    for (const Case &c : cases) {
        ImageFile image(8 * MiB);
        FakeScope fake(16 * MiB);
        fake.disk.fail_write_at = c.fail_write;
        fake.disk.fail_read_at = c.fail_read;
        fake.disk.fail_flush = c.fail_flush;
        ProgressLog log;
        uint64_t offset = 1;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, &offset), c.expected) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_EQ(fake.disk.writes.size(), c.writes) << c.what;
    }
}

TEST(ImagerCopy, CompareFindsAChangedByteAndStopsAreHonouredAtChunkBoundaries)
{
    { /* the disk gives back something else in the chunk at 5 MiB */
        ImageFile image(8 * MiB);
        FakeScope fake(8 * MiB);
        // The flush hook runs after every write and before any read-back. A byte flipped here
        // therefore survives into the compare, which reports the chunk that holds it, 5 MiB.
        fake.disk.hook = [&](const char *what, uint64_t) {
            if (std::string(what) == "flush")
                fake.disk.bytes[5 * MiB + 12345] ^= 0x01;
        };
        ProgressLog log;
        uint64_t offset = 0;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, &offset), IMAGER_STATUS_MISMATCH);
        EXPECT_EQ(offset, 5 * MiB);
        /* without a compare the same disk counts as written */
        fake.disk.writes.clear();
        EXPECT_EQ(copy_file(image, &fake.disk, false, &log, &offset), IMAGER_STATUS_WRITTEN);
    }
    { /* stop while writing: after the third chunk (at 3 MiB); chunk 0 never written */
        ImageFile image(8 * MiB);
        FakeScope fake(8 * MiB);
        ProgressLog log;
        // The third progress call follows the third write, the chunk at 3 MiB, and the offset
        // reported is that chunk's. Chunk 0 and the flush never happen.
        log.stop_after = 2;
        uint64_t offset = 0;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, &offset), IMAGER_STATUS_STOPPED);
        EXPECT_EQ(offset, 3 * MiB);
        EXPECT_EQ(fake.disk.writes.size(), 3u);
        EXPECT_EQ(fake.disk.bytes[0], 0xEE);
        EXPECT_EQ(fake.disk.flushes, 0);
    }
    { /* stop while comparing: everything is written, still "stopped" */
        ImageFile image(8 * MiB);
        FakeScope fake(8 * MiB);
        ProgressLog log;
        // Eight write-phase calls come first, indices 0 to 7. Index 8 is the compare of chunk 0,
        // and index 9 is the chunk at 1 MiB, after two reads.
        log.stop_after = 8 + 1; /* the second compare chunk */
        uint64_t offset = 0;
        EXPECT_EQ(copy_file(image, &fake.disk, true, &log, &offset), IMAGER_STATUS_STOPPED);
        EXPECT_EQ(offset, 1 * MiB);
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), fake.disk.bytes.begin()));
        EXPECT_EQ(fake.disk.reads.size(), 2u);
    }
}

TEST(ImagerCopy, StatusTexts)
{
    EXPECT_STREQ(imager_status_text(IMAGER_STATUS_WRITTEN), "written");
    EXPECT_STREQ(imager_status_text(IMAGER_STATUS_BAD_SECTOR_SIZE),
                 "the disk's sector size is not one this program writes");
    EXPECT_STREQ(imager_status_text(IMAGER_STATUS_MISMATCH), "what the disk gives back is not what was written");
    // Values outside the known statuses, above or below, map to "unknown".
    EXPECT_STREQ(imager_status_text(9), "unknown");
    EXPECT_STREQ(imager_status_text(-1), "unknown");
}

/* ---- jobs ------------------------------------------------------------------- */

TEST(ImagerWriteJob, FinalMessagesOfSuccess)
{
#ifdef _WIN32
    const char *advice = "Windows may offer to format the partitions it cannot read: say no, and take the disk "
                         "out with \"Safely remove hardware\".";
#else
    const char *advice = "Eject it before you take it out.";
#endif
    for (bool compare : {true, false}) {
        ImageFile image(3 * MiB);
        FakeScope fake(4 * MiB);
        /* Held in the middle of the copy: a snapshot of a job that is
         * certainly still running (a small copy would often end before the
         * first poll). */
        Gate gate;
        // Pausing the write at 2 MiB means exactly the chunk at 1 MiB has been counted, so the
        // running snapshot must show 1 MiB done.
        fake.disk.hook = [&](const char *what, uint64_t offset) {
            if (std::string(what) == "write" && offset == 2 * MiB)
                gate.arrive();
        };
        imager_disk disk = disk_record(fake.disk);
        imager_write_job *job = imager_start_write_with(&fake_ops, image.path.c_str(), &disk, compare);
        ASSERT_NE(job, nullptr);
        gate.wait_reached();
        imager_progress running{};
        imager_poll_write(job, &running);
        // Releases the worker only after the snapshot, so the job cannot have moved past the gate
        // while it was taken.
        gate.release();
        EXPECT_FALSE(running.finished);
        EXPECT_EQ(running.bytes_done, MiB);
        EXPECT_STREQ(running.message, "") << "a message before the job was finished";
        imager_progress p{};
        // Up to 60000 polls a millisecond apart, about a minute, before the expectations below
        // judge whatever snapshot was last seen.
        for (int i = 0; i < 60000 && !p.finished; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            imager_poll_write(job, &p);
        }
        imager_end_write(job);
        EXPECT_TRUE(p.finished);
        EXPECT_TRUE(p.succeeded);
        std::string expected = std::string("Done: /dev/fake holds the image") +
                               (compare ? ", read back and compared. " : " (not compared). ") + advice;
        EXPECT_EQ(std::string(p.message), expected);
        EXPECT_EQ(p.total, 3 * MiB);
        EXPECT_EQ(p.bytes_done, 3 * MiB);
        // The final phase is the last one run: comparing when compare is on, writing otherwise.
        EXPECT_EQ(p.phase, compare ? IMAGER_PHASE_COMPARING : IMAGER_PHASE_WRITING);
        EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), fake.disk.bytes.begin()));
        // One take and one give_back, because the job goes through fake_ops.
        EXPECT_EQ(fake.disk.takes, 1);
        EXPECT_EQ(fake.disk.gives, 1);
    }
}

TEST(ImagerWriteJob, WriteFailureAtFiveMebibytes)
{
    ImageFile image(8 * MiB);
    FakeScope fake(8 * MiB);
    fake.disk.fail_write_at = 5 * MiB;
    imager_progress p = run_job(image.path, disk_record(fake.disk), true);
    EXPECT_TRUE(p.finished);
    EXPECT_FALSE(p.succeeded);
    // 5242880 is 5 MiB, the failing chunk's offset, printed in bytes.
    EXPECT_STREQ(p.message, "Not written: the disk could not be written, at byte 5242880. "
                            "/dev/fake is not a usable disk now: write it again.");
    EXPECT_EQ(fake.disk.gives, 1); /* the disk is given back after a failure too */
}

TEST(ImagerWriteJob, NothingIsTakenOrWrittenWhenTheStartFails)
{
    { /* the image cannot be opened */
        FakeScope fake(8 * MiB);
        // The open fails before the disk is touched, so the message ends with "Nothing was
        // written." and take is never called.
        imager_progress p = run_job("/nonexistent/folder/lumenwick.img", disk_record(fake.disk), true);
        EXPECT_TRUE(p.finished);
        EXPECT_FALSE(p.succeeded);
        std::string m = p.message;
        EXPECT_EQ(m.rfind("The image: it could not be opened: ", 0), 0u) << m;
        EXPECT_NE(m.find(". Nothing was written."), std::string::npos) << m;
        EXPECT_EQ(fake.disk.takes, 0);
    }
    { /* a path too long for the job: never cut to name another file */
        ImageFile image(MiB);
        FakeScope fake(8 * MiB);
        std::string longer = image.path;
        // Inserts "/." (or "\.") just before the last separator until the path reaches
        // IMAGER_IMAGE_PATH_SIZE. Each added segment names the current folder, so the longer path
        // still names the same image file.
        size_t cut = longer.find_last_of("/\\");
        std::string dot = std::string(1, longer[cut]) + ".";       /* "/." or "\\." */
        while (longer.size() < IMAGER_IMAGE_PATH_SIZE)
            longer.insert(cut, dot);
        imager_progress p = run_job(longer, disk_record(fake.disk), true);
        // At that length the job refuses the path as too long instead of cutting it short, which
        // could name a different file.
        EXPECT_STREQ(p.message, "The image: its path is too long. Nothing was written.");
        EXPECT_EQ(fake.disk.takes, 0);
#ifndef _WIN32 /* the A-functions of Windows stop at 259 characters anyway */
        /* one byte shorter fits: the same file, written */
        while (longer.size() > IMAGER_IMAGE_PATH_SIZE - 1)
            longer.erase(cut, 2);
        // The loop removes one "/." pair at a time until the path has at most
        // IMAGER_IMAGE_PATH_SIZE - 1 characters, leaving room for the terminating zero; the same
        // file is then written.
        p = run_job(longer, disk_record(fake.disk), true);
        EXPECT_TRUE(p.succeeded) << p.message;
#endif
    }
    { /* the disk cannot be taken */
        ImageFile image(2 * MiB);
        FakeScope fake(8 * MiB);
        fake.disk.refuse_take = "/dev/fake cannot be written: Read-only file system (error 30)";
        imager_progress p = run_job(image.path, disk_record(fake.disk), true);
        // The text take wrote into its message buffer is passed through, with ". Nothing was
        // written." appended. No give_back follows, because take returned no claim.
        EXPECT_STREQ(p.message, "/dev/fake cannot be written: Read-only file system (error 30). Nothing was written.");
        EXPECT_FALSE(p.succeeded);
        EXPECT_TRUE(fake.disk.writes.empty());
        EXPECT_EQ(fake.disk.gives, 0);
    }
    { /* too small, or a sector size the copy refuses: refused before the disk is taken */
        struct Case {
            uint64_t disk_size;
            uint32_t sector;
            const char *message;
        } cases[] = {
            {2 * MiB - 512, 512, "the disk is smaller than the image. Nothing was written."},
            {8 * MiB, 520, "the disk's sector size is not one this program writes. Nothing was written."},
        };
        for (const Case &c : cases) {
            ImageFile image(2 * MiB);
            FakeScope fake(c.disk_size, c.sector);
            imager_progress p = run_job(image.path, disk_record(fake.disk), true);
            EXPECT_STREQ(p.message, c.message);
            EXPECT_FALSE(p.succeeded);
            EXPECT_EQ(fake.disk.takes, 0);
        }
    }
}

TEST(ImagerWriteJob, StopWhileWritingAndWhileComparing)
{
    struct Case {
        const char *at;  /* "write" or "read" */
        uint64_t offset; /* the chunk during which the stop comes */
        bool all_written;
    } cases[] = {{"write", 3 * MiB, false}, {"read", 2 * MiB, true}};
    for (const Case &c : cases) {
        ImageFile image(8 * MiB);
        FakeScope fake(8 * MiB);
        Gate gate;
        fake.disk.hook = [&](const char *what, uint64_t offset) {
            if (std::string(what) == c.at && offset == c.offset)
                gate.arrive();
        };
        imager_disk disk = disk_record(fake.disk);
        imager_write_job *job = imager_start_write_with(&fake_ops, image.path.c_str(), &disk, true);
        ASSERT_NE(job, nullptr);
        gate.wait_reached();
        imager_stop_write(job);
        gate.release();
        imager_progress p{};
        for (int i = 0; i < 60000 && !p.finished; i++) {
            imager_poll_write(job, &p);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        imager_end_write(job);
        char expected[400];
        std::snprintf(expected, sizeof expected,
                      "Not written: stopped before the end, at byte %llu. /dev/fake is not a usable disk now: write it again.",
                      (unsigned long long)c.offset);
        EXPECT_STREQ(p.message, expected) << c.at;
        EXPECT_FALSE(p.succeeded);
        EXPECT_EQ(fake.disk.gives, 1);
        EXPECT_EQ(std::equal(image.bytes.begin(), image.bytes.end(), fake.disk.bytes.begin()), c.all_written) << c.at;
    }
}

TEST(ImagerWriteJob, EndWhileRunningStopsAfterTheCurrentChunkAndWaits)
{
    ImageFile image(16 * MiB);
    FakeScope fake(16 * MiB);
    Gate gate;
    fake.disk.hook = [&](const char *what, uint64_t offset) {
        if (std::string(what) == "write" && offset == 2 * MiB)
            gate.arrive();
    };
    imager_disk disk = disk_record(fake.disk);
    imager_write_job *job = imager_start_write_with(&fake_ops, image.path.c_str(), &disk, true);
    ASSERT_NE(job, nullptr);
    gate.wait_reached();
    // imager_end_write blocks until the worker exits, and the worker is held in the gate. The
    // release must therefore come from another thread, here after 200 ms.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
    });
    imager_end_write(job); /* returns only once the worker is done */
    opener.join();
    EXPECT_EQ(fake.disk.gives, 1);
    EXPECT_FALSE(fake.disk.taken);
    // Only the chunks at 1 MiB and 2 MiB land before the stop; chunk 0 keeps 0xEE, and the disk is
    // given back.
    EXPECT_EQ(fake.disk.writes.size(), 2u); /* 1 MiB and 2 MiB, then the stop */
    EXPECT_EQ(fake.disk.bytes[0], 0xEE);
}

TEST(ImagerWriteJob, ProgressSnapshotsOnlyGrowWithinAPhase)
{
    ImageFile image(24 * MiB);
    FakeScope fake(24 * MiB);
    std::vector<imager_progress> seen;
    imager_progress last = run_job(image.path, disk_record(fake.disk), true, &seen);
    EXPECT_TRUE(last.succeeded);
    int phase = 0;
    uint64_t done = 0;
    for (const imager_progress &s : seen) {
        // Phases never go backward. Within one phase bytes_done never shrinks and never exceeds
        // the image size, and done restarts from 0 whenever the phase changes.
        ASSERT_GE(s.phase, phase);
        if (s.phase != phase) {
            phase = s.phase;
            done = 0;
        }
        ASSERT_GE(s.bytes_done, done);
        ASSERT_LE(s.bytes_done, 24 * MiB);
        done = s.bytes_done;
        // The total is checked only once bytes are done, since earlier snapshots may not carry it
        // yet.
        if (s.bytes_done) {
            ASSERT_EQ(s.total, 24 * MiB);
        }
    }
}

#ifndef _WIN32
TEST(ImagerWriteJob, APipeNamedAsTheImageIsRefusedWithoutWaitingForAWriter)
{
    // A zero-byte image, used only for its temporary folder.
    ImageFile folder(0);
    std::string pipe = (folder.dir / "pipe.img").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    FakeScope fake(8 * MiB);
    imager_disk disk = disk_record(fake.disk);
    imager_write_job *job = imager_start_write_with(&fake_ops, pipe.c_str(), &disk, true);
    ASSERT_NE(job, nullptr);
    imager_progress p{};
    // About ten seconds for the job to refuse the pipe on its own; a worker still blocked in its
    // open would leave p unfinished.
    for (int i = 0; i < 10000 && !p.finished; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        imager_poll_write(job, &p);
    }
    if (!p.finished) {
        /* the worker waits in the open: a writer coming and going lets it on,
         * so that the job can be ended */
        int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
    }
    imager_end_write(job);
    ASSERT_TRUE(p.finished) << "the job still waited for a writer on the pipe";
    EXPECT_FALSE(p.succeeded);
    std::string m = p.message;
    EXPECT_EQ(m.rfind("The image: its size could not be read: ", 0), 0u) << m;
    EXPECT_EQ(fake.disk.takes, 0);
}
#endif

TEST(ImagerWriteJob, BadArgumentsMakeNoJob)
{
    FakeScope fake(MiB);
    imager_disk disk = disk_record(fake.disk);
    // A table without a take slot, a null path and a null disk each produce no job.
    imager_target_ops no_take = {.take = nullptr, .give_back = fake_give_back};
    EXPECT_EQ(imager_start_write_with(&no_take, "x.img", &disk, true), nullptr);
    EXPECT_EQ(imager_start_write_with(&fake_ops, nullptr, &disk, true), nullptr);
    EXPECT_EQ(imager_start_write_with(&fake_ops, "x.img", nullptr, true), nullptr);
    // Null jobs passed to poll, stop and end must return without acting, which the test shows by
    // not crashing.
    imager_poll_write(nullptr, nullptr);
    imager_stop_write(nullptr);
    imager_end_write(nullptr);
    EXPECT_EQ(fake.disk.takes, 0);
}

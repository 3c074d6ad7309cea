// The block source over files and memory, its fault seam, and the two text
// helpers. Platform-free: files live in the system's temporary folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image_builder.h"
#include "imager_image.h"
#include "imager_source.h"
#include "imager_text.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder removed at the end of the test.
struct TempDir {
    // Made unique by a random number and the test's name, so separate runs and tests do not share
    // a folder.
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() /
               ("imager-inspect-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(path);
    }
    // The error_code overload is used so a failed removal cannot throw from a destructor.
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Writes the bytes and returns the full path. The stream is closed when the function returns,
    // so the file is complete before the caller opens it.
    std::string file(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        std::string p = (path / name).string();
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
};

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size check comes first so that s.size() - tail.size() cannot wrap.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Restores the real system calls whatever a test did to the seam.
struct SeamGuard {
    // Runs even when an ASSERT ends the test early, so a replaced system call never leaks into the
    // next test.
    ~SeamGuard() { imager_source_sys_reset(); }
};

}  // namespace

// The table covers each rule of the formatter. Below 1 MiB it prints whole KiB, rounded down (1023
// becomes "0 KiB"). Below 1 GiB it prints whole MiB, rounded down. From 1 GiB up it prints one
// decimal, also rounded down, so 2 GiB minus one byte is "1.9 GiB", not "2.0".
TEST(ImagerText, FormatSize)
{
    struct Case {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 KiB"},
        {1023, "0 KiB"},
        {1048575, "1023 KiB"},
        {1048576, "1 MiB"},
        {(1ull << 30) - 1, "1023 MiB"},
        {1ull << 30, "1.0 GiB"},
        {(1ull << 30) + 1, "1.0 GiB"},
        {1610612736, "1.5 GiB"},
        {(2ull << 30) - 1, "1.9 GiB"},
        {8053063680ull, "7.5 GiB"},
        {~0ull, "17179869183.9 GiB"},
    };
    for (const Case &c : cases) {
        char text[IMAGER_SIZE_TEXT_SIZE];
        imager_format_size(c.bytes, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
    // Four bytes hold three characters and the terminator.
    char tiny[4];
    imager_format_size(1ull << 30, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "1.0");  // cut, still terminated
}

TEST(ImagerText, SystemErrorTextShape)
{
    // Code 2 is "file not found" on both systems.
    imager_set_last_error_code(2);
    char text[300];
    imager_system_error_text(text, sizeof text, "it could not be opened");
    std::string s = text;
    // The text has the shape "context: system words (error N)".
    EXPECT_EQ(s.rfind("it could not be opened: ", 0), 0u) << s;
    EXPECT_TRUE(ends_with(s, " (error 2)")) << s;
    // 24 is the length of "it could not be opened: " and 10 is the length of " (error 2)", so this
    // leaves only the system's own words.
    std::string words = s.substr(24, s.size() - 24 - 10);
    ASSERT_FALSE(words.empty()) << s;
    // The system words must lose line breaks and any trailing period or space.
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << s;
    EXPECT_NE(words.back(), '.') << s;
    EXPECT_NE(words.back(), ' ') << s;

    // Cut to the buffer and terminated.
    imager_set_last_error_code(2);
    // Ten bytes keep nine characters and the terminator.
    char small[10];
    imager_system_error_text(small, sizeof small, "context that is long");
    EXPECT_STREQ(small, "context t");
}

TEST(ImagerSource, MemoryReadsStayInBounds)
{
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i);
    imager_source src;
    // A memory source reports its byte count as its size, with one-byte units.
    imager_source_from_memory(&src, bytes.data(), bytes.size());
    EXPECT_EQ(src.size, 100u);
    EXPECT_EQ(src.unit_size, 1u);
    uint8_t out[16] = {};
    ASSERT_TRUE(imager_source_read(&src, 90, out, 10));
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(out[9], 99);
    // A zero-length read exactly at the end succeeds. The same read one byte past the end (next
    // lines) fails, as does 91 + 10 = 101 bytes against a size of 100.
    EXPECT_TRUE(imager_source_read(&src, 100, out, 0));
    EXPECT_FALSE(imager_source_read(&src, 91, out, 10));
    EXPECT_FALSE(imager_source_read(&src, 101, out, 0));
    // ~0 - 2 + 8 wraps around to 5, which would pass a naive end check.
    EXPECT_FALSE(imager_source_read(&src, ~0ull - 2, out, 8));  // offset + length wraps
    imager_source_close(&src);
    // Closing clears ops. Later reads then fail, and a second close does nothing.
    EXPECT_EQ(src.ops, nullptr);
    EXPECT_FALSE(imager_source_read(&src, 0, out, 1));
    imager_source_close(&src);  // twice is harmless
}

TEST(ImagerSource, FileReadsAndRefusals)
{
    TempDir dir;
    std::vector<uint8_t> bytes(70000);
    // Each byte is its index times 7, so a byte read from the wrong offset shows up.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7);
    std::string path = dir.file("data.bin", bytes);

    imager_source src;
    char why[300];
    ASSERT_TRUE(imager_source_open(path.c_str(), &src, why, sizeof why)) << why;
    EXPECT_EQ(src.size, 70000u);
    EXPECT_EQ(src.unit_size, 1u);
    std::vector<uint8_t> back(bytes.size());
    ASSERT_TRUE(imager_source_read(&src, 0, back.data(), back.size()));
    EXPECT_EQ(back, bytes);
    uint8_t tail[4];
    ASSERT_TRUE(imager_source_read(&src, 69996, tail, 4));
    EXPECT_EQ(tail[3], uint8_t(69999 * 7));
    // 69997 + 4 = 70001 runs one byte past the end.
    EXPECT_FALSE(imager_source_read(&src, 69997, tail, 4));
    imager_source_close(&src);

    // A missing file gives the "could not be opened" context and the system code 2.
    std::string missing = (dir.path / "no-such.img").string();
    EXPECT_FALSE(imager_source_open(missing.c_str(), &src, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("it could not be opened: ", 0), 0u) << why;
    EXPECT_TRUE(ends_with(why, "(error 2)")) << why;

    // A folder is not an image, on either system.
    std::string folder = dir.path.string();
    EXPECT_FALSE(imager_source_open(folder.c_str(), &src, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("it could not be opened: ", 0), 0u) << why;
}

namespace {

// Counts fake_close calls, so tests can check that a failed open closes the handle exactly once.
int g_closes;
int g_piece;  // how many bytes each fake read delivers; 0 = nothing, -1 = fail

// Hands back a non-null handle that the other calls never dereference.
bool fake_open(const char *, void **out)
{
    *out = reinterpret_cast<void *>(uintptr_t(0x1234));
    return true;
}
// Sets error code 5 and fails, so the message must end in "(error 5)".
bool fake_size_fails(void *, uint64_t *)
{
    imager_set_last_error_code(5);
    return false;
}
bool fake_size(void *, uint64_t *out)
{
    *out = 4096;
    return true;
}
// Each byte written is offset + i (mod 256), so the buffer shows which offset every call was asked
// for. Each call delivers at most g_piece bytes.
bool fake_read(void *, uint64_t offset, void *buffer, uint32_t length, uint32_t *done)
{
    if (g_piece < 0) {
        imager_set_last_error_code(5);
        return false;
    }
    uint32_t n = std::min<uint32_t>(length, uint32_t(g_piece));
    for (uint32_t i = 0; i < n; i++) static_cast<uint8_t *>(buffer)[i] = uint8_t(offset + i);
    *done = n;
    return true;
}
void fake_close(void *) { g_closes++; }

}  // namespace

// Opening succeeds but reading the size fails. The source must close the handle it opened and
// report the size context.
TEST(ImagerSource, SizeFailureClosesTheFileAndSaysWhy)
{
    SeamGuard guard;
    g_closes = 0;
    imager_source_sys_calls.open_read = fake_open;
    imager_source_sys_calls.get_size = fake_size_fails;
    imager_source_sys_calls.close = fake_close;
    imager_source src;
    char why[300];
    EXPECT_FALSE(imager_source_open("whatever.img", &src, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("its size could not be read: ", 0), 0u) << why;
    EXPECT_TRUE(ends_with(why, " (error 5)")) << why;
    EXPECT_EQ(g_closes, 1);

    // And through inspect_image, with the info left cleared.
    imager_image_info info;
    // The record is filled with 0xFF so the checks below show that imager_inspect_image cleared it
    // on failure.
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_FALSE(imager_inspect_image("whatever.img", &info, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("its size could not be read: ", 0), 0u) << why;
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.partition_count, 0u);
    // The second close comes from the source inside imager_inspect_image.
    EXPECT_EQ(g_closes, 2);
}

TEST(ImagerSource, ReadsRepeatUntilAllArrivedAndFailOnNothing)
{
    SeamGuard guard;
    g_closes = 0;
    imager_source_sys_calls.open_read = fake_open;
    imager_source_sys_calls.get_size = fake_size;
    imager_source_sys_calls.read_at = fake_read;
    imager_source_sys_calls.close = fake_close;
    imager_source src;
    char why[300];
    ASSERT_TRUE(imager_source_open("whatever.img", &src, why, sizeof why));
    uint8_t buffer[1000];

    // 1000 bytes at 7 per call take 143 calls: 142 full ones and a final 6. The byte check proves
    // that each call started where the last one ended.
    g_piece = 7;  // short reads: the source asks again, at the right offsets
    ASSERT_TRUE(imager_source_read(&src, 300, buffer, sizeof buffer));
    for (size_t i = 0; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], uint8_t(300 + i)) << i;

    // A read that returns zero bytes counts as a failure, so the source does not spin forever.
    g_piece = 0;  // the system brings nothing: a failure, not a loop
    EXPECT_FALSE(imager_source_read(&src, 0, buffer, 10));
    g_piece = -1;
    EXPECT_FALSE(imager_source_read(&src, 0, buffer, 10));

    // A judgement whose first sectors cannot be read.
    imager_image_info info;
    // g_piece is still -1, so the judgement's first read fails.
    EXPECT_FALSE(imager_judge_image(&src, &info, why, sizeof why));
    EXPECT_STREQ(why, "its first sectors could not be read");
    imager_source_close(&src);
    EXPECT_EQ(g_closes, 1);
}

TEST(ImagerInspect, FileAndMemoryGiveTheSameJudgement)
{
    TempDir dir;
    // The same built image is judged from a file and from memory, and the two records must match
    // byte for byte.
    image_builder::Bytes image = image_builder::hybrid_image();
    std::string path = dir.file("lumenwick.img", image);

    imager_image_info from_file;
    char why[IMAGER_MESSAGE_SIZE];
    ASSERT_TRUE(imager_inspect_image(path.c_str(), &from_file, why, sizeof why)) << why;

    imager_image_info from_memory;
    imager_source src;
    imager_source_from_memory(&src, image.data(), image.size());
    ASSERT_TRUE(imager_judge_image(&src, &from_memory, why, sizeof why));
    EXPECT_EQ(std::memcmp(&from_file, &from_memory, sizeof from_file), 0);
    EXPECT_EQ(from_file.root_label_found, 1);

    // A 1023-byte file is refused by its size, with the size stated in the message.
    std::string short_path = dir.file("short.img", image_builder::Bytes(1023));
    EXPECT_FALSE(imager_inspect_image(short_path.c_str(), &from_file, why, sizeof why));
    EXPECT_STREQ(why, "it is 1023 bytes: too short to be a disk image");

    // An empty path fails at open, before any judgement.
    EXPECT_FALSE(imager_inspect_image("", &from_file, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("it could not be opened: ", 0), 0u) << why;
}

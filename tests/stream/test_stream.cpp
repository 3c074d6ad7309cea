// Memory and pass-through streams, the generic dispatch and the helpers
// built on it (typed values, readAll, printf, copy, find).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_iostream.h"
#include "stream/scratch_dir.h"

namespace {

using qoxc_test::patternBytes;

// Frees a stream at the end of a test.
struct StreamGuard {
    // Handed to QoxCIoStream_destroy by address; the Dispatch test shows destroy accepts the
    // address of a null pointer, so a guard around a failed constructor is harmless.
    QoxCIoStream *s;
    explicit StreamGuard(QoxCIoStream *stream) : s(stream) {}
    ~StreamGuard() { QoxCIoStream_destroy(&s); }
};

// Uses EXPECT rather than ASSERT so a value can still be returned; a failure is recorded and
// whatever p holds is returned. The tests declare the guard for inner before the pass-through, so
// guards destroy the pass-through first.
QoxCIoStream *newPassThrough(QoxCIoStream *inner)
{
    QoxCIoStream *p = nullptr;
    EXPECT_EQ(QoxCIoStream_new(&p), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_setInner(p, inner), QOXC_STATUS_OK);
    return p;
}

// ---- A test kind that records its writes and can be told to refuse ----------

struct Recorder {
    // Must stay the first member: recorderWrite casts the stream pointer straight back to
    // Recorder.
    QoxCIoStream base;
    std::vector<size_t> *writes;  // size of every write call
    std::string *data;            // bytes accepted
    // Compared against the running total plus the new length, so a write that would cross the
    // limit is refused whole. For example, with limit 3 a 4-byte writeU32 finds 0 + 4 > 3 and gets
    // refuse.
    size_t acceptLimit;           // total bytes it takes before answering refuse
    // Returned unchanged: 0 models a stream that takes nothing, and a negated status models a
    // failure.
    int64_t refuse;               // what a write answers once the limit is reached
};

// The length is recorded before the limit check, so refused writes also appear in writes; the
// printf tests count calls this way.
int64_t recorderWrite(QoxCIoStream *stream, const void *data, size_t length)
{
    Recorder *r = reinterpret_cast<Recorder *>(stream);
    r->writes->push_back(length);
    if (r->data->size() + length > r->acceptLimit)
        return r->refuse;
    r->data->append(static_cast<const char *>(data), length);
    return static_cast<int64_t>(length);
}

// Only a write slot: every other generic operation must answer "no such slot".
const QoxCIoStreamOps recorderOps = {
    .open = nullptr,
    .ready = nullptr,
    .read = nullptr,
    .write = recorderWrite,
    .tell = nullptr,
    .seek = nullptr,
    .close = nullptr,
    .lastError = nullptr,
    .create = nullptr,
    .destroy = nullptr,
    .query = nullptr,
    .control = nullptr,
};

// ---- Memory streams -----------------------------------------------------------

TEST(MemoryStream, WriterGrowsKeepsEveryByteAndDetaches)
{
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    ASSERT_NE(w.s, nullptr);
    std::string expected;
    // single bytes across the first 1024-byte capacity, then a piece that
    // needs several doublings at once
    for (int i = 0; i < 1500; ++i) {
        char c = static_cast<char>('a' + i % 26);
        ASSERT_EQ(QoxCIoStream_write(w.s, &c, 1), 1);
        expected += c;
    }
    std::string big = patternBytes(70000, 3);
    ASSERT_EQ(QoxCIoStream_write(w.s, big.data(), big.size()), static_cast<int64_t>(big.size()));
    expected += big;
    // A zero-length write answers 0 and adds nothing, so expected needs no update.
    EXPECT_EQ(QoxCIoStream_write(w.s, "x", 0), 0);
    ASSERT_EQ(QoxCIoStream_memoryLength(w.s), expected.size());
    EXPECT_EQ(std::string(QoxCIoStream_memoryData(w.s), expected.size()), expected);
    // The buffer keeps a zero byte after the last byte written, which lets memoryData be compared
    // as a C string.
    EXPECT_EQ(QoxCIoStream_memoryData(w.s)[expected.size()], '\0');

    size_t length = 0;
    // Detach hands the buffer and its length to the caller, who frees it with QoxCMem_free; the
    // writer is left empty.
    char *taken = QoxCIoStream_memoryDetach(w.s, &length);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::string(taken, length), expected);
    QoxCMem_free(taken);
    // the writer is empty and usable again
    EXPECT_EQ(QoxCIoStream_memoryLength(w.s), 0u);
    // With nothing held, detach answers null rather than an empty buffer.
    EXPECT_EQ(QoxCIoStream_memoryDetach(w.s, &length), nullptr);
    ASSERT_EQ(QoxCIoStream_writeString(w.s, "again"), QOXC_STATUS_OK);
    EXPECT_STREQ(QoxCIoStream_memoryData(w.s), "again");
}

TEST(MemoryStream, FailedGrowthAnswersMinusTwoAndKeepsTheData)
{
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    ASSERT_EQ(QoxCIoStream_writeString(w.s, "kept"), QOXC_STATUS_OK);
    std::string big(5000, 'z');
    // One injected allocation failure is armed just for this write so that growing past the small
    // buffer for 5000 bytes fails.
    QoxCMem_failAfter(1);
    int64_t answer = QoxCIoStream_write(w.s, big.data(), big.size());
    // Disarmed at once so later allocations, including the retried 5000-byte write, succeed.
    QoxCMem_failAfter(0);
    // A failed write reports the negated status code, so a negative count carries the reason.
    EXPECT_EQ(answer, -QOXC_STATUS_NO_MEMORY);
    // Failed growth keeps the old buffer, so the earlier content survives intact.
    EXPECT_STREQ(QoxCIoStream_memoryData(w.s), "kept");
    EXPECT_EQ(QoxCIoStream_write(w.s, big.data(), big.size()), 5000);
}

TEST(MemoryStream, ReaderShortReadsAndRefusals)
{
    const char data[] = "0123456789";
    // Length 10 leaves out the array's terminating zero; the reader borrows data, which outlives
    // the stream here.
    StreamGuard r(QoxCIoStream_newMemoryReader(data, 10));
    char buf[16] = {};
    EXPECT_EQ(QoxCIoStream_read(r.s, buf, 6), 6);
    EXPECT_EQ(QoxCIoStream_read(r.s, buf, 16), 4);  // only what is left
    EXPECT_EQ(std::string(buf, 4), "6789");
    // At the end a read answers 0, not a negative value, so 0 means end of data.
    EXPECT_EQ(QoxCIoStream_read(r.s, buf, 16), 0);
    EXPECT_EQ(QoxCIoStream_write(r.s, "x", 1), -1);  // a reader is not written
    EXPECT_LT(QoxCIoStream_tell(r.s), 0);            // no position to tell: never a valid-looking one
    EXPECT_EQ(QoxCIoStream_seek(r.s, 0, QOXC_SEEK_SET), QOXC_STATUS_SEEK_FAILED);
    int64_t value = 0;
    EXPECT_EQ(QoxCIoStream_query(r.s, QOXC_IOSTREAM_QUERY_BYTES_READ, &value), QOXC_IOSTREAM_UNSUPPORTED_KEY);
    EXPECT_EQ(QoxCIoStream_control(r.s, QOXC_IOSTREAM_CONTROL_FLUSH, 0), QOXC_IOSTREAM_UNSUPPORTED_KEY);
    EXPECT_EQ(QoxCIoStream_open(r.s, "ignored", 1), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_close(r.s), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_lastError(r.s), 0);
    size_t length = 99;
    EXPECT_EQ(QoxCIoStream_memoryDetach(r.s, &length), nullptr);  // borrowed data is never handed over
    // Detach clears the length even when it returns null.
    EXPECT_EQ(length, 0u);

    StreamGuard w(QoxCIoStream_newMemoryWriter());
    EXPECT_EQ(QoxCIoStream_read(w.s, buf, 1), -1);  // a writer is not read
}

// ---- Typed values -------------------------------------------------------------

TEST(TypedValues, LittleEndianRoundTripWithKnownBytes)
{
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    // Each value is written least significant byte first, so the five values give bytes 1 through
    // 15 in order, and -2 in 64-bit two's complement gives FE followed by seven FF.
    ASSERT_EQ(QoxCIoStream_writeU8(w.s, 0x01), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_writeU16(w.s, 0x0302), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_writeU32(w.s, 0x07060504u), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_writeU64(w.s, 0x0F0E0D0C0B0A0908ull), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_writeI64(w.s, -2), QOXC_STATUS_OK);
    const unsigned char expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(QoxCIoStream_memoryLength(w.s), sizeof expected);
    EXPECT_EQ(memcmp(QoxCIoStream_memoryData(w.s), expected, sizeof expected), 0);

    // Reading the same bytes back in the same order must restore each value exactly.
    StreamGuard r(QoxCIoStream_newMemoryReader(expected, sizeof expected));
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    EXPECT_EQ(QoxCIoStream_readU8(r.s, &u8), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_readU16(r.s, &u16), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_readU32(r.s, &u32), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_readU64(r.s, &u64), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_readI64(r.s, &i64), QOXC_STATUS_OK);
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0302);
    EXPECT_EQ(u32, 0x07060504u);
    EXPECT_EQ(u64, 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(i64, -2);
}

TEST(TypedValues, ShortReadGivesEndOfDataAndZero)
{
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    StreamGuard r(QoxCIoStream_newMemoryReader(data, sizeof data));
    uint32_t u32 = 0xDEADBEEF;
    // Consumes 4 of the 6 bytes, leaving 2.
    ASSERT_EQ(QoxCIoStream_readU32(r.s, &u32), QOXC_STATUS_OK);
    // Reset to a non-zero value so the check below proves the failed read itself stored zero.
    u32 = 0xDEADBEEF;
    EXPECT_EQ(QoxCIoStream_readU32(r.s, &u32), QOXC_STATUS_END_OF_DATA);  // 2 bytes before the end
    EXPECT_EQ(u32, 0u);

    // a refused write is 12, not success
    std::vector<size_t> writes;
    std::string taken;
    // Limit 3 with refuse 0: the 4-byte write finds 0 + 4 > 3 and answers 0, which writeU32 turns
    // into QOXC_STATUS_NOT_READY.
    Recorder full = {{&recorderOps}, &writes, &taken, 3, 0};
    EXPECT_EQ(QoxCIoStream_writeU32(&full.base, 1), QOXC_STATUS_NOT_READY);
    uint8_t u8 = 7;
    // Recorder has no read slot; readU8 still clears its output.
    EXPECT_EQ(QoxCIoStream_readU8(&full.base, &u8), QOXC_STATUS_INVALID_ARGUMENT);  // no read slot
    EXPECT_EQ(u8, 0);
}

// ---- Pass-through -------------------------------------------------------------

TEST(PassThrough, LimitAndCounts)
{
    std::string data = patternBytes(1000, 1);
    StreamGuard inner(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    StreamGuard p(newPassThrough(inner.s));
    // The limit caps the total read through this stream: 60 + 40 reach 100, and then reads answer
    // 0 as at end of data.
    ASSERT_EQ(QoxCIoStream_control(p.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 100), QOXC_STATUS_OK);
    char buf[1000];
    EXPECT_EQ(QoxCIoStream_read(p.s, buf, 60), 60);
    EXPECT_EQ(QoxCIoStream_read(p.s, buf + 60, 1000), 40);
    EXPECT_EQ(QoxCIoStream_read(p.s, buf, 1000), 0);
    EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
    int64_t count = -1;
    EXPECT_EQ(QoxCIoStream_query(p.s, QOXC_IOSTREAM_QUERY_BYTES_READ, &count), QOXC_STATUS_OK);
    EXPECT_EQ(count, 100);
    // An unknown key answers UNSUPPORTED_KEY, unlike a missing slot, which answers
    // INVALID_ARGUMENT.
    EXPECT_EQ(QoxCIoStream_query(p.s, 77, &count), QOXC_IOSTREAM_UNSUPPORTED_KEY);
    EXPECT_EQ(QoxCIoStream_control(p.s, 77, 0), QOXC_IOSTREAM_UNSUPPORTED_KEY);
    // lifting the limit delivers the rest
    ASSERT_EQ(QoxCIoStream_control(p.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 0), QOXC_STATUS_OK);
    // The inner reader still holds 1000 - 100 = 900 bytes, so a 1000-byte request gets 900.
    EXPECT_EQ(QoxCIoStream_read(p.s, buf, 1000), 900);
    EXPECT_EQ(QoxCIoStream_query(p.s, QOXC_IOSTREAM_QUERY_BYTES_READ, &count), QOXC_STATUS_OK);
    EXPECT_EQ(count, 1000);  // what came through, not what was asked for

    StreamGuard out(QoxCIoStream_newMemoryWriter());
    StreamGuard wp(newPassThrough(out.s));
    ASSERT_EQ(QoxCIoStream_writeString(wp.s, "hello "), QOXC_STATUS_OK);
    // printf answers the number of characters it wrote, 2 for "42", and the written count is 6 + 2
    // = 8.
    ASSERT_EQ(QoxCIoStream_printf(wp.s, "%d", 42), 2);
    EXPECT_EQ(QoxCIoStream_query(wp.s, QOXC_IOSTREAM_QUERY_BYTES_WRITTEN, &count), QOXC_STATUS_OK);
    EXPECT_EQ(count, 8);
    EXPECT_STREQ(QoxCIoStream_memoryData(out.s), "hello 42");

    // A second pass-through over the same reader; it is declared after inner, so its guard runs
    // first.
    StreamGuard refusing(newPassThrough(inner.s));  // a reader refuses writes
    EXPECT_LT(QoxCIoStream_write(refusing.s, "x", 1), 0);
    EXPECT_EQ(QoxCIoStream_query(refusing.s, QOXC_IOSTREAM_QUERY_BYTES_WRITTEN, &count), QOXC_STATUS_OK);
    // Only bytes the inner stream accepted are counted, so a refused write leaves the count at 0.
    EXPECT_EQ(count, 0);
}

TEST(PassThrough, ChainsCountAtEveryLevelAndForwardToTheEnd)
{
    std::string data = patternBytes(500, 2);
    StreamGuard inner(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    StreamGuard middle(newPassThrough(inner.s));
    StreamGuard outer(newPassThrough(middle.s));
    // Middle allows 300 and outer 200; readAll through outer stops at outer's 200 first.
    ASSERT_EQ(QoxCIoStream_control(middle.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 300), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCIoStream_control(outer.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 200), QOXC_STATUS_OK);
    char *all = nullptr;
    size_t length = 0;
    ASSERT_EQ(QoxCIoStream_readAll(outer.s, &all, &length), QOXC_STATUS_OK);
    EXPECT_EQ(std::string(all, length), data.substr(0, 200));  // the tighter limit wins
    QoxCMem_free(all);
    int64_t outerCount = 0, middleCount = 0;
    QoxCIoStream_query(outer.s, QOXC_IOSTREAM_QUERY_BYTES_READ, &outerCount);
    QoxCIoStream_query(middle.s, QOXC_IOSTREAM_QUERY_BYTES_READ, &middleCount);
    EXPECT_EQ(outerCount, 200);
    // Middle only saw what outer asked for, so its count is also 200, not 300.
    EXPECT_EQ(middleCount, 200);
    // forwarded slots reach the memory reader at the end of the chain
    EXPECT_EQ(QoxCIoStream_seek(outer.s, 0, QOXC_SEEK_SET), QOXC_STATUS_SEEK_FAILED);
    EXPECT_EQ(QoxCIoStream_lastError(outer.s), 0);
    // a chain may not lead back to itself
    EXPECT_EQ(QoxCIoStream_setInner(middle.s, outer.s), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_setInner(inner.s, middle.s), QOXC_STATUS_INVALID_ARGUMENT);  // not a pass-through
}

// ---- A seekable test kind of a petabyte whose byte at i is i * 7 ------------------

struct Huge {
    QoxCIoStream base;
    int64_t position;
};

// Two to the fiftieth bytes, far larger than any buffer readAll could allocate.
const int64_t kHugeSize = int64_t(1) << 50;

// Fills byte by byte with the low eight bits of position * 7, stopping at kHugeSize; position 1030
// gives 7210, whose low byte is 42.
int64_t hugeRead(QoxCIoStream *stream, void *buffer, size_t length)
{
    Huge *h = reinterpret_cast<Huge *>(stream);
    size_t n = 0;
    for (; n < length && h->position < kHugeSize; ++n, ++h->position)
        static_cast<unsigned char *>(buffer)[n] = static_cast<unsigned char>(h->position * 7);
    return static_cast<int64_t>(n);
}

int64_t hugeTell(QoxCIoStream *stream) { return reinterpret_cast<Huge *>(stream)->position; }

// SEEK_SET counts from 0, SEEK_CUR from the position, and any other whence from kHugeSize; the
// target must lie in 0..kHugeSize, so seeking -10 from the end lands on kHugeSize - 10.
QoxCStatus hugeSeek(QoxCIoStream *stream, int64_t offset, int whence)
{
    Huge *h = reinterpret_cast<Huge *>(stream);
    int64_t base = whence == QOXC_SEEK_SET ? 0 : whence == QOXC_SEEK_CUR ? h->position : kHugeSize;
    if (base + offset < 0 || base + offset > kHugeSize)
        return QOXC_STATUS_SEEK_FAILED;
    h->position = base + offset;
    return QOXC_STATUS_OK;
}

// Built in a lambda so the value-initialized table leaves every slot null except read, tell and
// seek.
const QoxCIoStreamOps hugeOps = [] {
    QoxCIoStreamOps ops = {};
    ops.read = hugeRead;
    ops.tell = hugeTell;
    ops.seek = hugeSeek;
    return ops;
}();

// Reading a limited view to its end sizes the buffer by what the limits
// leave, not by the size of the stream underneath: a 100-byte view of a
// petabyte is 100 bytes, not an allocation failure.
TEST(PassThrough, ReadAllOfALimitedViewTakesOnlyWhatTheLimitLeaves)
{
    // Starts at position 1000, so the view begins in the middle of the data.
    Huge huge = {{&hugeOps}, 1000};
    StreamGuard middle(newPassThrough(&huge.base));
    StreamGuard outer(newPassThrough(middle.s));
    ASSERT_EQ(QoxCIoStream_control(middle.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 150), QOXC_STATUS_OK);
    char skip[30];
    // Reading through middle directly uses 30 of its 150 and moves huge to 1030.
    ASSERT_EQ(QoxCIoStream_read(middle.s, skip, sizeof skip), 30);  // 120 left in the middle
    // Outer allows 200, but middle has only 120 left, and readAll must size its buffer by that.
    ASSERT_EQ(QoxCIoStream_control(outer.s, QOXC_IOSTREAM_CONTROL_READ_LIMIT, 200), QOXC_STATUS_OK);
    char *all = nullptr;
    size_t length = 0;
    ASSERT_EQ(QoxCIoStream_readAll(outer.s, &all, &length), QOXC_STATUS_OK);
    ASSERT_EQ(length, 120u);
    for (size_t i = 0; i < length; ++i)
        ASSERT_EQ(static_cast<unsigned char>(all[i]), static_cast<unsigned char>((1030 + i) * 7)) << i;
    EXPECT_EQ(all[length], '\0');
    QoxCMem_free(all);
    EXPECT_EQ(huge.position, 1150);  // read exactly through the view, and left there

    // A view whose limit is used up reads as empty.
    ASSERT_EQ(QoxCIoStream_readAll(outer.s, &all, &length), QOXC_STATUS_OK);
    EXPECT_EQ(length, 0u);
    QoxCMem_free(all);
}

TEST(PassThrough, WithoutInnerIsNotReady)
{
    QoxCIoStream *p = nullptr;
    ASSERT_EQ(QoxCIoStream_new(&p), QOXC_STATUS_OK);
    StreamGuard guard(p);
    char c;
    EXPECT_EQ(QoxCIoStream_ready(p), QOXC_STATUS_NOT_READY);
    // Without an inner stream, read, write and tell answer the negated NOT_READY status.
    EXPECT_EQ(QoxCIoStream_read(p, &c, 1), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_write(p, &c, 1), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_tell(p), -QOXC_STATUS_NOT_READY);
    EXPECT_EQ(QoxCIoStream_open(p, "x", 0), QOXC_STATUS_OK);  // opening a pass-through succeeds at once
}

// ---- Dispatch -------------------------------------------------------------------

TEST(Dispatch, MissingSlotsAndNullStreams)
{
    std::vector<size_t> writes;
    std::string taken;
    // Limit 1000 so the writes below are accepted.
    Recorder r = {{&recorderOps}, &writes, &taken, 1000, 0};
    QoxCIoStream *s = &r.base;
    char c = 0;
    int64_t value;
    // A null slot answers INVALID_ARGUMENT, negated for calls that return counts or positions and
    // plain for status calls; lastError uses the negated form too.
    EXPECT_EQ(QoxCIoStream_read(s, &c, 1), -QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_tell(s), -QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_seek(s, 0, QOXC_SEEK_SET), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_open(s, "x", 1), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_close(s), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_query(s, 1, &value), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_control(s, 1, 0), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_lastError(s), -QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_write(s, "ab", 2), 2);  // the one slot it has works, ready or not
    // A null stream or null data is rejected before any slot is reached.
    EXPECT_EQ(QoxCIoStream_write(nullptr, "ab", 2), -QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_write(s, nullptr, 2), -QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_writeAll(nullptr, "ab", 2), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCIoStream_writeAll(s, nullptr, 2), QOXC_STATUS_INVALID_ARGUMENT);
    // Null as the address of the pointer is rejected, but the address of a null pointer is
    // accepted as nothing to destroy.
    EXPECT_EQ(QoxCIoStream_destroy(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    QoxCIoStream *none = nullptr;
    EXPECT_EQ(QoxCIoStream_destroy(&none), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_destroy(&s), QOXC_STATUS_INVALID_ARGUMENT);  // no destroy slot
}

TEST(Dispatch, NewSlotMakesTheSameKind)
{
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    QoxCIoStream *fresh = nullptr;
    // The create slot is called straight through the ops table; the new stream shares the memory
    // ops table but has its own buffer, so writing to it leaves w empty.
    ASSERT_EQ(w.s->ops->create(&fresh), QOXC_STATUS_OK);
    StreamGuard guard(fresh);
    EXPECT_EQ(fresh->ops, &QoxCIoStream_memoryOps);
    EXPECT_EQ(QoxCIoStream_writeString(fresh, "abc"), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCIoStream_memoryLength(w.s), 0u);
}

// ---- printf ------------------------------------------------------------------------

TEST(Printf, StagesThroughFiveHundredTwelveBytes)
{
    std::vector<size_t> writes;
    std::string taken;
    Recorder r = {{&recorderOps}, &writes, &taken, SIZE_MAX, 0};
    std::string text(1300, 'q');
    // 1300 + 1 + 5 = 1306 characters go out in 512-byte stages: 512, 512, then 1306 - 1024 = 282.
    EXPECT_EQ(QoxCIoStream_printf(&r.base, "%s|%05d", text.c_str(), 42), 1306);
    EXPECT_EQ(taken, text + "|00042");
    EXPECT_EQ(writes, (std::vector<size_t>{512, 512, 282}));

    writes.clear();
    taken.clear();
    EXPECT_EQ(QoxCIoStream_printf(&r.base, "%s", std::string(1024, 'e').c_str()), 1024);
    // Exactly two full stages: the output ends on a stage boundary.
    EXPECT_EQ(writes, (std::vector<size_t>{512, 512}));  // no empty write at the end

    writes.clear();
    EXPECT_EQ(QoxCIoStream_printf(&r.base, "%s", ""), 0);
    // Empty output makes no write call at all.
    EXPECT_TRUE(writes.empty());
}

TEST(Printf, FailuresAreNegative)
{
    std::vector<size_t> writes;
    std::string taken;
    // Accepts 600 bytes: the first 512 fit, the second 512 would make 1024 > 600 and are refused
    // with the negated WRITE_FAILED.
    Recorder r = {{&recorderOps}, &writes, &taken, 600, -QOXC_STATUS_WRITE_FAILED};
    std::string text(1300, 'q');
    // printf passes on the refusing write's answer rather than the count so far.
    EXPECT_EQ(QoxCIoStream_printf(&r.base, "%s", text.c_str()), -QOXC_STATUS_WRITE_FAILED);
    EXPECT_EQ(writes.size(), 2u);  // stops at the first failing write

    const char *malformed = "%y";
    // An unknown conversion makes printf answer the negated INVALID_ARGUMENT.
    EXPECT_EQ(QoxCIoStream_printf(&r.base, malformed, 1), -QOXC_STATUS_INVALID_ARGUMENT);
}

// ---- readAll, copy, copyAll -----------------------------------------------------------

TEST(ReadAll, UnseekableStreamGrowsItsBuffer)
{
    std::string data = patternBytes(20000, 5);  // several doublings from 4096
    StreamGuard r(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    char *all = nullptr;
    size_t length = 0;
    ASSERT_EQ(QoxCIoStream_readAll(r.s, &all, &length), QOXC_STATUS_OK);
    EXPECT_EQ(std::string(all, length), data);
    EXPECT_EQ(all[length], '\0');
    QoxCMem_free(all);

    // An empty source still yields a buffer holding just the terminating zero, which must be
    // freed.
    StreamGuard empty(QoxCIoStream_newMemoryReader("", 0));
    ASSERT_EQ(QoxCIoStream_readAll(empty.s, &all, &length), QOXC_STATUS_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(all[0], '\0');
    QoxCMem_free(all);

    StreamGuard again(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    // With an allocation failing, readAll answers NO_MEMORY and sets the output pointer to null,
    // so nothing is left to free.
    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCIoStream_readAll(again.s, &all, &length), QOXC_STATUS_NO_MEMORY);
    QoxCMem_failAfter(0);
    EXPECT_EQ(all, nullptr);
}

TEST(Copy, ExactCountAndShortSource)
{
    std::string data = patternBytes(40000, 6);
    StreamGuard r(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    // Null function arguments; exactly 35000 bytes move and the reader keeps its place after them.
    ASSERT_EQ(QoxCIoStream_copy(w.s, nullptr, r.s, nullptr, 35000), QOXC_STATUS_OK);
    EXPECT_EQ(std::string(QoxCIoStream_memoryData(w.s), QoxCIoStream_memoryLength(w.s)), data.substr(0, 35000));
    // Asking for more than remains fails the copy with NOT_READY.
    EXPECT_EQ(QoxCIoStream_copy(w.s, nullptr, r.s, nullptr, 5001), QOXC_STATUS_NOT_READY);  // 5000 left

    // A destination that takes less than it is given fails the copy.
    StreamGuard again(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    std::vector<size_t> writes;
    std::string taken;
    Recorder full = {{&recorderOps}, &writes, &taken, 20000, 0};
    EXPECT_EQ(QoxCIoStream_copy(&full.base, nullptr, again.s, nullptr, 35000), QOXC_STATUS_NOT_READY);
    // The accepted prefix is 16384 bytes: copy's pieces add up to that before the next one would
    // cross 20000 and be refused whole.
    EXPECT_EQ(taken, data.substr(0, 16384));
}

struct Captured {
    std::vector<std::string> texts;
};

// Appends each message text in arrival order, so the test can check which warning came first.
void captureMessage(void *user, int, const char *text)
{
    static_cast<Captured *>(user)->texts.push_back(text);
}

TEST(Copy, CopyAllWarnsAboutMissingFunctionsAndStopsOnShortWrites)
{
    std::string data = patternBytes(50000, 7);
    StreamGuard r(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    StreamGuard w(QoxCIoStream_newMemoryWriter());
    Captured captured;
    // The hook points at a local, so it is removed right after copyAll, before the local can go
    // out of scope.
    QoxCMessage_setHook(captureMessage, &captured);
    QoxCStatus status = QoxCIoStream_copyAll(w.s, nullptr, r.s, nullptr);
    QoxCMessage_setHook(nullptr, nullptr);
    ASSERT_EQ(status, QOXC_STATUS_OK);
    EXPECT_EQ(std::string(QoxCIoStream_memoryData(w.s), QoxCIoStream_memoryLength(w.s)), data);
    // One warning per null function argument: the write warning comes before the read warning.
    ASSERT_EQ(captured.texts.size(), 2u);
    EXPECT_NE(captured.texts[0].find("Stream with no WRITE ability detected us defaults"), std::string::npos);
    EXPECT_NE(captured.texts[1].find("Stream with no READ ability detected us defaults"), std::string::npos);

    StreamGuard r2(QoxCIoStream_newMemoryReader(data.data(), data.size()));
    std::vector<size_t> writes;
    std::string taken;
    Recorder full = {{&recorderOps}, &writes, &taken, 20000, 0};
    // Explicit read and write functions, so no warnings are expected; the short write stops the
    // copy after the same 16384-byte prefix as copy.
    EXPECT_EQ(QoxCIoStream_copyAll(&full.base, QoxCIoStream_write, r2.s, QoxCIoStream_read),
              QOXC_STATUS_NOT_READY);
    EXPECT_EQ(taken, data.substr(0, 16384));

    StreamGuard writer(QoxCIoStream_newMemoryWriter());  // its read answers -1
    // The source is a writer whose read fails, so copyAll answers NOT_READY.
    EXPECT_EQ(QoxCIoStream_copyAll(w.s, QoxCIoStream_write, writer.s, QoxCIoStream_read), QOXC_STATUS_NOT_READY);
}

}  // namespace

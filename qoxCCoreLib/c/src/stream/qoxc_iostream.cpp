/* qoxc_iostream.cpp - the generic stream operations.
 *
 * Sections:
 *   1. Dispatch: slot and readiness checks, pass-through chains
 *   2. One wrapper per slot
 *   3. Typed little-endian values
 *   4. Whole-stream read and write, printf
 *   5. Copying
 *   6. Size and pattern search
 *
 * Open, close, last error and destroy skip the readiness check: a closed
 * file stream is "not ready", yet it must be openable, closable without
 * harm, and able to say why it failed.
 */
#include "stream/qoxc_iostream.h"

#include <string.h>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_iostream_internal.h"

namespace {

/* ---- 1. Dispatch -------------------------------------------------------------- */

/* Slots that a pass-through stream only forwards go straight to the first
 * stream of the chain that is not a pass-through. Null when the chain ends
 * without one. */
QoxCIoStream *forwardTarget(QoxCIoStream *stream)
{
    // Follows the inner links for as long as the stream uses the pass-through ops table. A
    // pass-through over a pass-through over a file stream yields the file stream; a chain whose
    // last inner link is null yields null.
    while (stream != nullptr && stream->ops == &QoxCIoStream_passThroughOps)
        stream = reinterpret_cast<QoxCPassThroughStream *>(stream)->inner;
    return stream;
}

// A stream whose ops have no ready slot counts as ready. Any non-OK answer from the slot is
// collapsed to NOT_READY, so callers see a single status.
QoxCStatus readiness(QoxCIoStream *stream)
{
    if (stream->ops->ready == nullptr)
        return QOXC_STATUS_OK;
    return stream->ops->ready(stream) == QOXC_STATUS_OK ? QOXC_STATUS_OK : QOXC_STATUS_NOT_READY;
}

/* Reads until length bytes arrived or a read answers less than 1. Answers
 * the bytes gathered, or the failing read's answer when there are none. */
int64_t readFull(QoxCIoStream *stream, QoxCIoStreamReadFn read, void *buffer, size_t length)
{
    // Short reads are normal, for example from pipes or from file calls capped at 1 GiB, so this
    // loops. Asking 8 bytes and getting 5 then 0 answers 5; getting -5 straight away answers -5.
    // An error after some bytes have arrived is dropped and the partial count is returned.
    size_t got = 0;
    while (got < length) {
        int64_t n = read(stream, static_cast<unsigned char *>(buffer) + got, length - got);
        if (n < 1) {
            if (got == 0 && n < 0)
                return n;
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

}  // namespace

/* ---- 2. One wrapper per slot --------------------------------------------------- */

extern "C" QoxCStatus QoxCIoStream_open(QoxCIoStream *stream, const char *path, int flags)
{
    // Open skips the readiness check so that a closed stream can still be opened.
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    QOXC_CHECK_ARG(stream->ops->open != NULL);
    return stream->ops->open(stream, path, flags);
}

extern "C" QoxCStatus QoxCIoStream_ready(QoxCIoStream *stream)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    // Readiness is asked of the first stream in the chain that is not a pass-through. A chain that
    // ends without such a stream is never ready.
    QoxCIoStream *target = forwardTarget(stream);
    if (target == nullptr)
        return QOXC_STATUS_NOT_READY;
    return readiness(target);
}

extern "C" int64_t QoxCIoStream_read(QoxCIoStream *stream, void *buffer, size_t length)
{
    // Errors come back as the negated status, so any answer of 0 or more stays a byte count.
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    QOXC_CHECK_ARG_RET(stream->ops->read != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    QOXC_CHECK_ARG_RET(buffer != NULL || length == 0, -QOXC_STATUS_INVALID_ARGUMENT);
    // Read and write call the stream's own slot rather than the chain's target, so a pass-through
    // stream handles them itself; only the readiness check comes from the target.
    if (QoxCIoStream_ready(stream) != QOXC_STATUS_OK)
        return -QOXC_STATUS_NOT_READY;
    return stream->ops->read(stream, buffer, length);
}

extern "C" int64_t QoxCIoStream_write(QoxCIoStream *stream, const void *data, size_t length)
{
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    QOXC_CHECK_ARG_RET(stream->ops->write != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    QOXC_CHECK_ARG_RET(data != NULL || length == 0, -QOXC_STATUS_INVALID_ARGUMENT);
    if (QoxCIoStream_ready(stream) != QOXC_STATUS_OK)
        return -QOXC_STATUS_NOT_READY;
    return stream->ops->write(stream, data, length);
}

extern "C" int64_t QoxCIoStream_tell(QoxCIoStream *stream)
{
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    // Tell, seek, close and lastError skip the pass-through layers and act on the target directly.
    QoxCIoStream *target = forwardTarget(stream);
    if (target == nullptr)
        return -QOXC_STATUS_NOT_READY;
    QOXC_CHECK_ARG_RET(target->ops->tell != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    if (readiness(target) != QOXC_STATUS_OK)
        return -QOXC_STATUS_NOT_READY;
    return target->ops->tell(target);
}

extern "C" QoxCStatus QoxCIoStream_seek(QoxCIoStream *stream, int64_t offset, int whence)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    QoxCIoStream *target = forwardTarget(stream);
    if (target == nullptr)
        return QOXC_STATUS_NOT_READY;
    QOXC_CHECK_ARG(target->ops->seek != NULL);
    // A negative absolute offset is refused before the stream is touched and before readiness is
    // checked.
    if (whence == QOXC_SEEK_SET && offset < 0)
        return QOXC_STATUS_SEEK_FAILED;
    if (readiness(target) != QOXC_STATUS_OK)
        return QOXC_STATUS_NOT_READY;
    return target->ops->seek(target, offset, whence);
}

extern "C" QoxCStatus QoxCIoStream_close(QoxCIoStream *stream)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    // Close skips the readiness check, so a stream that is already closed can be closed again.
    QoxCIoStream *target = forwardTarget(stream);
    if (target == nullptr)
        return QOXC_STATUS_NOT_READY;
    QOXC_CHECK_ARG(target->ops->close != NULL);
    return target->ops->close(target);
}

extern "C" int QoxCIoStream_lastError(QoxCIoStream *stream)
{
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    QoxCIoStream *target = forwardTarget(stream);
    // A chain with no target has no failure to report, so the answer is 0.
    if (target == nullptr)
        return 0;
    QOXC_CHECK_ARG_RET(target->ops->lastError != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    return target->ops->lastError(target);
}

extern "C" QoxCStatus QoxCIoStream_query(QoxCIoStream *stream, int key, int64_t *out_value)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && out_value != NULL);
    QOXC_CHECK_ARG(stream->ops->query != NULL);
    if (QoxCIoStream_ready(stream) != QOXC_STATUS_OK)
        return QOXC_STATUS_NOT_READY;
    return stream->ops->query(stream, key, out_value);
}

extern "C" QoxCStatus QoxCIoStream_control(QoxCIoStream *stream, int key, int64_t value)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    QOXC_CHECK_ARG(stream->ops->control != NULL);
    if (QoxCIoStream_ready(stream) != QOXC_STATUS_OK)
        return QOXC_STATUS_NOT_READY;
    return stream->ops->control(stream, key, value);
}

// Takes the address of the caller's pointer so it can be set to null after destroy. An
// already-null pointer is accepted, so a second destroy on the same variable does nothing.
extern "C" QoxCStatus QoxCIoStream_destroy(QoxCIoStream **stream)
{
    QOXC_CHECK_ARG(stream != NULL);
    if (*stream == nullptr)
        return QOXC_STATUS_OK;
    QOXC_CHECK_ARG((*stream)->ops != NULL && (*stream)->ops->destroy != NULL);
    (*stream)->ops->destroy(stream);
    *stream = nullptr;
    return QOXC_STATUS_OK;
}

/* ---- 3. Typed little-endian values -------------------------------------------- */

namespace {

// Writes the low `size` bytes of value, least significant first: 0x1234 with size 2 writes 0x34
// and then 0x12. Any write failure other than a bad argument becomes NOT_READY.
QoxCStatus writeLittle(QoxCIoStream *stream, uint64_t value, size_t size)
{
    unsigned char bytes[8];
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    QoxCStatus status = QoxCIoStream_writeAll(stream, bytes, size);
    if (status == QOXC_STATUS_OK || status == QOXC_STATUS_INVALID_ARGUMENT)
        return status;
    return QOXC_STATUS_NOT_READY;
}

QoxCStatus readLittle(QoxCIoStream *stream, uint64_t *out_value, size_t size)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && stream->ops->read != NULL);
    // Readiness is checked before any byte is read, so a stream that is not ready reports
    // NOT_READY rather than going through the short-read path below.
    if (QoxCIoStream_ready(stream) != QOXC_STATUS_OK)
        return QOXC_STATUS_NOT_READY;
    unsigned char bytes[8];
    int64_t got = readFull(stream, QoxCIoStream_read, bytes, size);
    // A short read is told apart by the stream's last error. A positive error means the read
    // failed; otherwise the data simply ran out.
    if (got != static_cast<int64_t>(size))
        return QoxCIoStream_lastError(stream) > 0 ? QOXC_STATUS_NOT_READY : QOXC_STATUS_END_OF_DATA;
    uint64_t value = 0;
    // Reassembles the value least significant byte first, the inverse of writeLittle.
    for (size_t i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    *out_value = value;
    return QOXC_STATUS_OK;
}

}  // namespace

extern "C" QoxCStatus QoxCIoStream_writeU8(QoxCIoStream *s, uint8_t v) { return writeLittle(s, v, 1); }
extern "C" QoxCStatus QoxCIoStream_writeU16(QoxCIoStream *s, uint16_t v) { return writeLittle(s, v, 2); }
extern "C" QoxCStatus QoxCIoStream_writeU32(QoxCIoStream *s, uint32_t v) { return writeLittle(s, v, 4); }
extern "C" QoxCStatus QoxCIoStream_writeU64(QoxCIoStream *s, uint64_t v) { return writeLittle(s, v, 8); }
extern "C" QoxCStatus QoxCIoStream_writeI64(QoxCIoStream *s, int64_t v)
{
    // A negative value is written as its two's-complement bit pattern through the unsigned cast.
    return writeLittle(s, static_cast<uint64_t>(v), 8);
}

// Each reader zeroes the output first so a failed read leaves 0. The value is narrowed to the
// target type only on success.
#define QOXC_DEFINE_READ(name, type, size)                                   \
    extern "C" QoxCStatus name(QoxCIoStream *stream, type *out_value)        \
    {                                                                        \
        QOXC_CHECK_ARG(out_value != NULL);                                   \
        *out_value = 0;                                                      \
        uint64_t value = 0;                                                  \
        QoxCStatus status = readLittle(stream, &value, size);                \
        if (status == QOXC_STATUS_OK)                                        \
            *out_value = static_cast<type>(value);                           \
        return status;                                                       \
    }

QOXC_DEFINE_READ(QoxCIoStream_readU8, uint8_t, 1)
QOXC_DEFINE_READ(QoxCIoStream_readU16, uint16_t, 2)
QOXC_DEFINE_READ(QoxCIoStream_readU32, uint32_t, 4)
QOXC_DEFINE_READ(QoxCIoStream_readU64, uint64_t, 8)
QOXC_DEFINE_READ(QoxCIoStream_readI64, int64_t, 8)

/* ---- 4. Whole-stream read and write, printf ------------------------------------ */

namespace {

// readAll asks for at most 1 MiB per read call.
const size_t kReadAllPiece = 0x100000;

/* The size from the position to the end in *out_size, or -1 when the
 * stream cannot say. Status 15 when the stream went to its end and cannot
 * come back: reading on from there would find nothing and pass it off as
 * the data. Tell and seek reach the end of a pass-through chain, so the read
 * limits along the chain are applied here: a small view of a large stream
 * must not be sized by the large stream. */
QoxCStatus remainingSize(QoxCIoStream *stream, int64_t *out_size)
{
    *out_size = -1;
    // A stream that cannot tell, or cannot seek to its end, is left unsized (-1) and is read until
    // it answers 0. Only a failure to seek back is an error, because the position is then stuck at
    // the end.
    int64_t start = QoxCIoStream_tell(stream);
    if (start < 0 || QoxCIoStream_seek(stream, 0, QOXC_SEEK_END) != QOXC_STATUS_OK)
        return QOXC_STATUS_OK;
    int64_t end = QoxCIoStream_tell(stream);
    if (QoxCIoStream_seek(stream, start, QOXC_SEEK_SET) != QOXC_STATUS_OK)
        return QOXC_STATUS_SEEK_FAILED;
    if (end < start)
        return QOXC_STATUS_OK;
    // Each pass-through layer caps the size at what it may still hand out. A pass-through with 100
    // bytes left over a file with 5000 bytes to go yields 100.
    uint64_t size = static_cast<uint64_t>(end - start);
    for (QoxCIoStream *s = stream; s != nullptr && s->ops == &QoxCIoStream_passThroughOps;
         s = reinterpret_cast<QoxCPassThroughStream *>(s)->inner) {
        const uint64_t left = QoxCPassThrough_readLeft(reinterpret_cast<const QoxCPassThroughStream *>(s));
        if (left < size)
            size = left;
    }
    *out_size = static_cast<int64_t>(size);
    return QOXC_STATUS_OK;
}

}  // namespace

extern "C" QoxCStatus QoxCIoStream_readAll(QoxCIoStream *stream, char **out_data, size_t *out_length)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && out_data != NULL && out_length != NULL);
    *out_data = nullptr;
    *out_length = 0;
    int64_t size = -1;
    QoxCStatus sized = remainingSize(stream, &size);
    if (sized != QOXC_STATUS_OK)
        return sized;
    size_t length = 0;
    char *data = nullptr;
    bool failed = false;
    // With a known size, one buffer of size+1 bytes is taken and filled. A read that answers 0
    // before the size is reached ends the loop, and the shorter length is kept.
    if (size > 0) {
        // The size must leave room for the NUL byte within size_t.
        if (static_cast<uint64_t>(size) >= SIZE_MAX)
            return QOXC_STATUS_NO_MEMORY;
        data = static_cast<char *>(QoxCMem_alloc(static_cast<size_t>(size) + 1));
        if (data == nullptr)
            return QOXC_STATUS_NO_MEMORY;
        while (length < static_cast<size_t>(size)) {
            size_t want = static_cast<size_t>(size) - length;
            int64_t n = QoxCIoStream_read(stream, data + length, want < kReadAllPiece ? want : kReadAllPiece);
            if (n < 1) {
                failed = n < 0;
                break;
            }
            length += static_cast<size_t>(n);
        }
    } else {
        // With an unknown size, the buffer starts at 4096 bytes and doubles whenever the data
        // reaches its last byte, which stays reserved for the NUL.
        size_t capacity = 4096;
        data = static_cast<char *>(QoxCMem_alloc(capacity));
        if (data == nullptr)
            return QOXC_STATUS_NO_MEMORY;
        for (;;) {
            if (length + 1 == capacity) {
                // Doubling is refused before it would overflow size_t, and that case is reported
                // as out of memory.
                char *grown = capacity <= SIZE_MAX / 2
                                  ? static_cast<char *>(QoxCMem_realloc(data, capacity * 2))
                                  : nullptr;
                if (grown == nullptr) {
                    QoxCMem_free(data);
                    return QOXC_STATUS_NO_MEMORY;
                }
                data = grown;
                capacity *= 2;
            }
            size_t room = capacity - length - 1;  /* one byte stays free for the NUL */
            int64_t n = QoxCIoStream_read(stream, data + length, room < kReadAllPiece ? room : kReadAllPiece);
            if (n < 1) {
                failed = n < 0;
                break;
            }
            length += static_cast<size_t>(n);
        }
    }
    /* A failed read is not the end of the data: handing out the part read
     * so far as the whole would cut the caller's file without a word. */
    if (failed) {
        QoxCMem_free(data);
        return QOXC_STATUS_NOT_READY;
    }
    // Every successful result is NUL-terminated, even an empty one, so the data can be used as a C
    // string. The length does not count the NUL.
    data[length] = '\0';
    *out_data = data;
    *out_length = length;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCIoStream_writeAll(QoxCIoStream *stream, const void *data, size_t length)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL);
    QOXC_CHECK_ARG(data != NULL || length == 0);
    size_t done = 0;
    // Loops over partial writes. A write of 0 counts as failure, so the loop cannot spin forever;
    // only a bad argument keeps its own status and everything else becomes NOT_READY.
    while (done < length) {
        int64_t n = QoxCIoStream_write(stream, static_cast<const unsigned char *>(data) + done, length - done);
        if (n < 1)
            return n == -QOXC_STATUS_INVALID_ARGUMENT ? QOXC_STATUS_INVALID_ARGUMENT : QOXC_STATUS_NOT_READY;
        done += static_cast<size_t>(n);
    }
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCIoStream_writeString(QoxCIoStream *stream, const char *text)
{
    QOXC_CHECK_ARG(text != NULL);
    return QoxCIoStream_writeAll(stream, text, strlen(text));
}

// Formats into a 512-byte stage first. The answer is the formatted length in bytes, or a negated
// status.
extern "C" int QoxCIoStream_printfV(QoxCIoStream *stream, const char *format, va_list args)
{
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops != NULL && format != NULL, -QOXC_STATUS_INVALID_ARGUMENT);
    char stage[512];
    va_list again;
    // The first format uses up args, so a copy is kept for the second, full-length format.
    va_copy(again, args);
    int total = QoxCString_formatV(stage, sizeof stage, format, args);
    if (total < 0) {
        va_end(again);
        return -QOXC_STATUS_INVALID_ARGUMENT;
    }
    /* A longer text is formatted once more in full and then handed out in
     * staging-buffer pieces, so the stream sees the same writes as if it
     * had been produced 512 bytes at a time. */
    const char *text = stage;
    char *whole = nullptr;
    // Example: a 700-character text makes the first pass return 700, so 701 bytes are allocated,
    // and the text is then written as 512 bytes followed by 188.
    if (static_cast<size_t>(total) >= sizeof stage) {
        whole = static_cast<char *>(QoxCMem_alloc(static_cast<size_t>(total) + 1));
        if (whole == nullptr) {
            va_end(again);
            return -QOXC_STATUS_NO_MEMORY;
        }
        QoxCString_formatV(whole, static_cast<size_t>(total) + 1, format, again);
        text = whole;
    }
    va_end(again);
    int result = total;
    for (size_t done = 0; done < static_cast<size_t>(total);) {
        size_t piece = static_cast<size_t>(total) - done;
        if (piece > sizeof stage)
            piece = sizeof stage;
        int64_t n = QoxCIoStream_write(stream, text + done, piece);
        // Any short write ends the output. A count of 0 or more becomes -NOT_READY, so the caller
        // never sees a success count for a partial text.
        if (n != static_cast<int64_t>(piece)) {
            result = n < 0 ? static_cast<int>(n) : -QOXC_STATUS_NOT_READY;
            break;
        }
        done += piece;
    }
    QoxCMem_free(whole);
    return result;
}

extern "C" int QoxCIoStream_printf(QoxCIoStream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = QoxCIoStream_printfV(stream, format, args);
    va_end(args);
    return result;
}

/* ---- 5. Copying -------------------------------------------------------------------- */

namespace {
const size_t kCopyPiece = 16384;
}

// Copies exactly count bytes in 16 KiB pieces; a null read or write function falls back to the
// generic one. The source must supply all count bytes, and running out early is reported as
// NOT_READY.
extern "C" QoxCStatus QoxCIoStream_copy(QoxCIoStream *to, QoxCIoStreamWriteFn write, QoxCIoStream *from,
                                        QoxCIoStreamReadFn read, uint64_t count)
{
    QOXC_CHECK_ARG(to != NULL && from != NULL);
    if (write == nullptr)
        write = QoxCIoStream_write;
    if (read == nullptr)
        read = QoxCIoStream_read;
    // The piece buffer lives on the stack, 16 KiB per call.
    unsigned char piece[kCopyPiece];
    while (count > 0) {
        size_t want = count < kCopyPiece ? static_cast<size_t>(count) : kCopyPiece;
        if (readFull(from, read, piece, want) != static_cast<int64_t>(want))
            return QOXC_STATUS_NOT_READY;
        if (write(to, piece, want) != static_cast<int64_t>(want))
            return QOXC_STATUS_NOT_READY;
        count -= want;
    }
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCIoStream_copyAll(QoxCIoStream *to, QoxCIoStreamWriteFn write, QoxCIoStream *from,
                                           QoxCIoStreamReadFn read)
{
    QOXC_CHECK_ARG(to != NULL && from != NULL);
    if (write == nullptr) {
        QoxCMessage_print(QOXC_MSG_WARNING, "Stream with no WRITE ability detected us defaults \n");
        write = QoxCIoStream_write;
    }
    if (read == nullptr) {
        QoxCMessage_print(QOXC_MSG_WARNING, "Stream with no READ ability detected us defaults \n");
        read = QoxCIoStream_read;
    }
    unsigned char piece[kCopyPiece];
    for (;;) {
        // Reads until a read answers 0. Each piece is written in one call, and a shorter write
        // fails the copy.
        int64_t n = read(from, piece, sizeof piece);
        if (n == 0)
            return QOXC_STATUS_OK;
        if (n < 0 || write(to, piece, static_cast<size_t>(n)) < n)
            return QOXC_STATUS_NOT_READY;
    }
}

/* ---- 6. Size and pattern search ---------------------------------------------------- */

extern "C" QoxCStatus QoxCIoStream_size(QoxCIoStream *stream, int64_t *out_size)
{
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && out_size != NULL);
    // Answers the absolute position of the end, not the bytes left from the current position, and
    // then returns to where it began.
    int64_t start = QoxCIoStream_tell(stream);
    if (start < 0)
        return QOXC_STATUS_TELL_FAILED;
    if (QoxCIoStream_seek(stream, 0, QOXC_SEEK_END) != QOXC_STATUS_OK)
        return QOXC_STATUS_SEEK_FAILED;
    int64_t end = QoxCIoStream_tell(stream);
    if (end < 0)
        return QOXC_STATUS_TELL_FAILED;
    if (QoxCIoStream_seek(stream, start, QOXC_SEEK_SET) != QOXC_STATUS_OK)
        return QOXC_STATUS_SEEK_FAILED;
    *out_size = end;
    return QOXC_STATUS_OK;
}

namespace {

const size_t kFindPiece = 1024;

/* Leaves the stream where the search began and reports no match. */
QoxCStatus noMatch(QoxCIoStream *stream, int64_t start)
{
    (void)QoxCIoStream_seek(stream, start, QOXC_SEEK_SET);
    return QOXC_IOSTREAM_NO_MATCH;
}

}  // namespace

extern "C" QoxCStatus QoxCIoStream_findForward(QoxCIoStream *stream, const void *pattern, size_t patternLength,
                                               int64_t range, int64_t *out_position)
{
    // out_position is set to -1 before the other checks, so every later failure leaves -1.
    QOXC_CHECK_ARG(out_position != NULL);
    *out_position = -1;
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && pattern != NULL);
    QOXC_CHECK_ARG(patternLength > 0 && patternLength < kFindPiece);
    // range is the number of bytes read from the current position; the search never looks past
    // start + range.
    if (range <= 0)
        return QOXC_IOSTREAM_NO_MATCH;
    int64_t start = QoxCIoStream_tell(stream);
    if (start < 0)
        return QOXC_IOSTREAM_NO_MATCH;
    /* window = carried tail of the previous piece + the new piece */
    unsigned char window[2 * kFindPiece];
    // The window holds the last patternLength-1 bytes of the previous piece followed by the new
    // piece, so a match spanning two pieces is still found.
    size_t carried = 0;
    int64_t windowStart = start;  /* absolute position of window[0] */
    int64_t scanned = 0;
    while (scanned < range) {
        size_t want = kFindPiece;
        if (static_cast<int64_t>(want) > range - scanned)
            want = static_cast<size_t>(range - scanned);
        int64_t got = readFull(stream, QoxCIoStream_read, window + carried, want);
        if (got < 1)
            break;
        scanned += got;
        size_t filled = carried + static_cast<size_t>(got);
        // Starts are tried left to right, so the first occurrence wins and the stream is left
        // positioned at it.
        for (size_t i = 0; i + patternLength <= filled; ++i) {
            if (memcmp(window + i, pattern, patternLength) == 0) {
                int64_t found = windowStart + static_cast<int64_t>(i);
                if (QoxCIoStream_seek(stream, found, QOXC_SEEK_SET) != QOXC_STATUS_OK)
                    return noMatch(stream, start);
                *out_position = found;
                return QOXC_STATUS_OK;
            }
        }
        // Example: with a 4-byte pattern and 1024 bytes filled, the last 3 bytes move to the front
        // and windowStart advances by 1021.
        size_t keep = patternLength - 1 < filled ? patternLength - 1 : filled;
        memmove(window, window + filled - keep, keep);
        windowStart += static_cast<int64_t>(filled - keep);
        carried = keep;
        // A piece shorter than asked means the data ran out.
        if (got < static_cast<int64_t>(want))
            break;
    }
    return noMatch(stream, start);
}

extern "C" QoxCStatus QoxCIoStream_findBackward(QoxCIoStream *stream, const void *pattern, size_t patternLength,
                                                int64_t range, int64_t *out_position)
{
    QOXC_CHECK_ARG(out_position != NULL);
    *out_position = -1;
    QOXC_CHECK_ARG(stream != NULL && stream->ops != NULL && pattern != NULL);
    QOXC_CHECK_ARG(patternLength > 0 && patternLength < kFindPiece);
    if (range <= 0)
        return QOXC_IOSTREAM_NO_MATCH;
    int64_t start = QoxCIoStream_tell(stream);
    if (start < 0)
        return QOXC_IOSTREAM_NO_MATCH;
    // lowest is the first byte the search may reach. It stops at 0 when range reaches back past
    // the start of the stream.
    int64_t lowest = range < start ? start - range : 0;
    /* window = the new piece + the carried head of the piece after it */
    unsigned char window[2 * kFindPiece];
    unsigned char head[kFindPiece];
    size_t carried = 0;
    int64_t pieceEnd = start;
    // Pieces of at most 1 KiB are read from start back towards lowest. A match may begin at or
    // after lowest but never extends past start.
    while (pieceEnd > lowest) {
        size_t want = kFindPiece;
        if (static_cast<int64_t>(want) > pieceEnd - lowest)
            want = static_cast<size_t>(pieceEnd - lowest);
        int64_t pieceStart = pieceEnd - static_cast<int64_t>(want);
        if (QoxCIoStream_seek(stream, pieceStart, QOXC_SEEK_SET) != QOXC_STATUS_OK)
            return noMatch(stream, start);
        if (readFull(stream, QoxCIoStream_read, window, want) != static_cast<int64_t>(want))
            return noMatch(stream, start);
        // head holds the first patternLength-1 bytes of the later piece, appended so a match
        // straddling the two pieces is found.
        memcpy(window + want, head, carried);
        size_t filled = want + carried;
        // i counts down from the last start where the pattern still fits, so the match closest to
        // the original position wins.
        for (size_t i = filled >= patternLength ? filled - patternLength + 1 : 0; i-- > 0;) {
            if (memcmp(window + i, pattern, patternLength) == 0) {
                int64_t found = pieceStart + static_cast<int64_t>(i);
                if (QoxCIoStream_seek(stream, found, QOXC_SEEK_SET) != QOXC_STATUS_OK)
                    return noMatch(stream, start);
                *out_position = found;
                return QOXC_STATUS_OK;
            }
        }
        // Example: with a 4-byte pattern, the first 3 bytes of this piece become the head carried
        // into the next, earlier piece.
        carried = patternLength - 1 < filled ? patternLength - 1 : filled;
        memcpy(head, window, carried);
        pieceEnd = pieceStart;
    }
    return noMatch(stream, start);
}

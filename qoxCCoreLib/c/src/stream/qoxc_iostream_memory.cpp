/* qoxc_iostream_memory.cpp - the memory and pass-through stream kinds.
 *
 * Memory streams have no position of their own to tell or seek: tell answers
 * -16 and seek 15, so callers that need the size (readAll) fall back to
 * reading until the end. A writer keeps a NUL after its data, so a text
 * built in one can be used as it stands.
 */
#include <string.h>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_iostream_internal.h"

namespace {

/* ---- Memory streams ------------------------------------------------------------ */

const uint32_t kFirstCapacity = 1024;

// The cast works because base is the first member of QoxCMemoryStream; in this file it is reached
// only through the memory ops table or after the ops pointer has been checked.
QoxCMemoryStream *asMemory(QoxCIoStream *stream) { return reinterpret_cast<QoxCMemoryStream *>(stream); }

// Memory has nothing to open, flush or release, so open, ready and close succeed without effect,
// the error number stays 0 and no query or control key is known.
QoxCStatus memOpen(QoxCIoStream *, const char *, int) { return QOXC_STATUS_OK; }
QoxCStatus memReady(QoxCIoStream *) { return QOXC_STATUS_OK; }
QoxCStatus memClose(QoxCIoStream *) { return QOXC_STATUS_OK; }
int memLastError(QoxCIoStream *) { return 0; }
int64_t memTell(QoxCIoStream *) { return -QOXC_STATUS_TELL_FAILED; }
QoxCStatus memSeek(QoxCIoStream *, int64_t, int) { return QOXC_STATUS_SEEK_FAILED; }
QoxCStatus memQuery(QoxCIoStream *, int, int64_t *) { return QOXC_IOSTREAM_UNSUPPORTED_KEY; }
QoxCStatus memControl(QoxCIoStream *, int, int64_t) { return QOXC_IOSTREAM_UNSUPPORTED_KEY; }

// Copies from the borrowed bytes at position and advances it; for example, capacity 25, position
// 20 and length 10 give n = 5, and every later call returns 0, which callers read as the end.
int64_t memRead(QoxCIoStream *stream, void *buffer, size_t length)
{
    QoxCMemoryStream *m = asMemory(stream);
    if (m->ownsData)
        return -1;  /* a writer cannot be read */
    // n never exceeds left, so position stays at or below capacity and this subtraction cannot
    // wrap.
    size_t left = m->capacity - m->position;
    size_t n = length < left ? length : left;
    if (n > 0)
        memcpy(buffer, m->data + m->position, n);
    m->position += static_cast<uint32_t>(n);
    return static_cast<int64_t>(n);
}

int64_t memWrite(QoxCIoStream *stream, const void *data, size_t length)
{
    QoxCMemoryStream *m = asMemory(stream);
    if (!m->ownsData)
        return -1;  /* a reader's data is not ours to change */
    // An empty write returns before any allocation, so a writer that has only been given empty
    // writes keeps a null data pointer.
    if (length == 0)
        return 0;
    /* room for the data and the trailing NUL, within the 32-bit capacity */
    uint64_t needed = static_cast<uint64_t>(m->position) + length + 1;
    if (needed > UINT32_MAX)
        return -QOXC_STATUS_NO_MEMORY;
    // Capacity doubles from 1024 or from the current size until it covers needed: position 1000
    // and length 30 give needed 1031, so capacity becomes 2048.
    if (needed > m->capacity) {
        uint64_t capacity = m->capacity == 0 ? kFirstCapacity : m->capacity;
        while (capacity < needed)
            capacity *= 2;
        // Clamping cannot drop below needed, because needed was checked to fit in 32 bits above.
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        unsigned char *grown = static_cast<unsigned char *>(QoxCMem_realloc(m->data, static_cast<size_t>(capacity)));
        // On failure the old buffer, capacity and position are left as they were, so the earlier
        // contents stay readable.
        if (grown == nullptr)
            return -QOXC_STATUS_NO_MEMORY;
        m->data = grown;
        m->capacity = static_cast<uint32_t>(capacity);
    }
    memcpy(m->data + m->position, data, length);
    m->position += static_cast<uint32_t>(length);
    // This index is in range because needed counted this byte; it keeps the written data usable as
    // a C string.
    m->data[m->position] = '\0';
    return static_cast<int64_t>(length);
}

// The create entry always makes an empty writer, whichever memory stream it is reached through.
QoxCStatus memCreate(QoxCIoStream **out_stream)
{
    QOXC_CHECK_ARG(out_stream != NULL);
    *out_stream = QoxCIoStream_newMemoryWriter();
    return *out_stream != nullptr ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

// A reader's bytes belong to its caller, so only a writer's buffer is freed along with the record.
void memDestroy(QoxCIoStream **stream)
{
    QoxCMemoryStream *m = asMemory(*stream);
    if (m->ownsData)
        QoxCMem_free(m->data);
    QoxCMem_free(m);
    *stream = nullptr;
}

/* ---- Pass-through streams ----------------------------------------------------------- */

QoxCPassThroughStream *asPass(QoxCIoStream *stream) { return reinterpret_cast<QoxCPassThroughStream *>(stream); }

QoxCStatus passOpen(QoxCIoStream *, const char *, int) { return QOXC_STATUS_OK; }

// Without an inner stream the wrapper is not ready; otherwise the inner stream's answer is passed
// on unchanged.
QoxCStatus passReady(QoxCIoStream *stream)
{
    QoxCIoStream *inner = asPass(stream)->inner;
    if (inner == nullptr)
        return QOXC_STATUS_NOT_READY;
    return QoxCIoStream_ready(inner);
}

int64_t passRead(QoxCIoStream *stream, void *buffer, size_t length)
{
    QoxCPassThroughStream *p = asPass(stream);
    if (p->inner == nullptr)
        return -QOXC_STATUS_NOT_READY;
    // The request is cut to what the limit leaves: with readLimit 100, bytesRead 90 and length 64,
    // only 10 bytes are asked for, and after that every call returns 0, as at the end of a stream.
    const uint64_t left = QoxCPassThrough_readLeft(p);
    if (left == 0)
        return 0;
    if (left < length)
        length = static_cast<size_t>(left);
    int64_t n = QoxCIoStream_read(p->inner, buffer, length);
    // Only positive results are counted, so errors and end-of-stream leave bytesRead unchanged.
    if (n > 0)
        p->bytesRead += static_cast<uint64_t>(n);
    return n;
}

int64_t passWrite(QoxCIoStream *stream, const void *data, size_t length)
{
    QoxCPassThroughStream *p = asPass(stream);
    if (p->inner == nullptr)
        return -QOXC_STATUS_NOT_READY;
    // Writes have no limit; only what the inner stream reports as accepted is added to
    // bytesWritten.
    int64_t n = QoxCIoStream_write(p->inner, data, length);
    if (n > 0)
        p->bytesWritten += static_cast<uint64_t>(n);
    return n;
}

/* The generic layer skips these and goes to the end of the chain itself;
 * they are here for callers that use the table directly. */
int64_t passTell(QoxCIoStream *stream)
{
    QoxCIoStream *inner = asPass(stream)->inner;
    return inner != nullptr ? QoxCIoStream_tell(inner) : -QOXC_STATUS_NOT_READY;
}

QoxCStatus passSeek(QoxCIoStream *stream, int64_t offset, int whence)
{
    QoxCIoStream *inner = asPass(stream)->inner;
    if (inner == nullptr)
        return QOXC_STATUS_NOT_READY;
    return QoxCIoStream_seek(inner, offset, whence);
}

QoxCStatus passClose(QoxCIoStream *stream)
{
    // Closing is forwarded to the inner stream, while destroying the wrapper leaves the inner
    // stream alone.
    QoxCIoStream *inner = asPass(stream)->inner;
    if (inner == nullptr)
        return QOXC_STATUS_NOT_READY;
    return QoxCIoStream_close(inner);
}

int passLastError(QoxCIoStream *stream)
{
    QoxCIoStream *inner = asPass(stream)->inner;
    return inner != nullptr ? QoxCIoStream_lastError(inner) : 0;
}

// A new pass-through starts with no inner stream, zero counts and no limit.
QoxCStatus passCreate(QoxCIoStream **out_stream) { return QoxCIoStream_new(out_stream); }

void passDestroy(QoxCIoStream **stream)
{
    QoxCMem_free(*stream);  /* the inner stream is borrowed */
    *stream = nullptr;
}

QoxCStatus passQuery(QoxCIoStream *stream, int key, int64_t *out_value)
{
    QoxCPassThroughStream *p = asPass(stream);
    // The counters are returned as signed 64-bit values; any other key leaves out_value untouched.
    if (key == QOXC_IOSTREAM_QUERY_BYTES_READ)
        *out_value = static_cast<int64_t>(p->bytesRead);
    else if (key == QOXC_IOSTREAM_QUERY_BYTES_WRITTEN)
        *out_value = static_cast<int64_t>(p->bytesWritten);
    else
        return QOXC_IOSTREAM_UNSUPPORTED_KEY;
    return QOXC_STATUS_OK;
}

QoxCStatus passControl(QoxCIoStream *stream, int key, int64_t value)
{
    if (key != QOXC_IOSTREAM_CONTROL_READ_LIMIT)
        return QOXC_IOSTREAM_UNSUPPORTED_KEY;
    // The limit is compared with the total bytesRead, so it counts reads made before it was set:
    // after 50 bytes, a limit of 60 lets 10 more through, and 0 removes the limit.
    QOXC_CHECK_ARG(value >= 0);
    asPass(stream)->readLimit = static_cast<uint64_t>(value);
    return QOXC_STATUS_OK;
}

}  // namespace

// The addresses of these tables also serve as type tags: the accessors below compare stream->ops
// with them before casting.
extern "C" const QoxCIoStreamOps QoxCIoStream_memoryOps = {
    .open = memOpen,
    .ready = memReady,
    .read = memRead,
    .write = memWrite,
    .tell = memTell,
    .seek = memSeek,
    .close = memClose,
    .lastError = memLastError,
    .create = memCreate,
    .destroy = memDestroy,
    .query = memQuery,
    .control = memControl,
};

extern "C" const QoxCIoStreamOps QoxCIoStream_passThroughOps = {
    .open = passOpen,
    .ready = passReady,
    .read = passRead,
    .write = passWrite,
    .tell = passTell,
    .seek = passSeek,
    .close = passClose,
    .lastError = passLastError,
    .create = passCreate,
    .destroy = passDestroy,
    .query = passQuery,
    .control = passControl,
};

extern "C" QoxCIoStream *QoxCIoStream_newMemoryWriter(void)
{
    // calloc leaves data null and capacity and position at 0, so the first non-empty write
    // allocates 1024 bytes.
    QoxCMemoryStream *m = static_cast<QoxCMemoryStream *>(QoxCMem_calloc(1, sizeof *m));
    if (m == nullptr)
        return nullptr;
    m->base.ops = &QoxCIoStream_memoryOps;
    m->ownsData = 1;
    return &m->base;
}

extern "C" QoxCIoStream *QoxCIoStream_newMemoryReader(const void *data, size_t length)
{
    // A null pointer is accepted only for an empty reader, and the length must fit the 32-bit
    // capacity field.
    QOXC_CHECK_ARG_RET(data != NULL || length == 0, NULL);
    QOXC_CHECK_ARG_RET(length <= UINT32_MAX, NULL);
    QoxCMemoryStream *m = static_cast<QoxCMemoryStream *>(QoxCMem_calloc(1, sizeof *m));
    if (m == nullptr)
        return nullptr;
    m->base.ops = &QoxCIoStream_memoryOps;
    m->data = static_cast<unsigned char *>(const_cast<void *>(data));  /* never written: ownsData is 0 */
    m->capacity = static_cast<uint32_t>(length);
    return &m->base;
}

extern "C" const char *QoxCIoStream_memoryData(QoxCIoStream *stream)
{
    // A writer's bytes end in NUL once something has been written, but a writer that has received
    // no data yet answers null; a reader gives back the caller's bytes as they were passed in.
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops == &QoxCIoStream_memoryOps, NULL);
    return reinterpret_cast<const char *>(asMemory(stream)->data);
}

extern "C" size_t QoxCIoStream_memoryLength(QoxCIoStream *stream)
{
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops == &QoxCIoStream_memoryOps, 0);
    QoxCMemoryStream *m = asMemory(stream);
    // A writer's length is what it has written; a reader's is its whole data length, however much
    // has been read.
    return m->ownsData ? m->position : m->capacity;
}

extern "C" char *QoxCIoStream_memoryDetach(QoxCIoStream *stream, size_t *out_length)
{
    // Zeroed first so the caller also sees 0 on every failure path.
    if (out_length != nullptr)
        *out_length = 0;
    QOXC_CHECK_ARG_RET(stream != NULL && stream->ops == &QoxCIoStream_memoryOps, NULL);
    QoxCMemoryStream *m = asMemory(stream);
    // A reader owns nothing to hand over; a writer's buffer goes to the caller and the stream is
    // reset to empty, so its next write allocates afresh.
    if (!m->ownsData)
        return nullptr;
    char *data = reinterpret_cast<char *>(m->data);
    if (out_length != nullptr)
        *out_length = m->position;
    m->data = nullptr;
    m->capacity = 0;
    m->position = 0;
    return data;
}

extern "C" QoxCStatus QoxCIoStream_new(QoxCIoStream **out_stream)
{
    QOXC_CHECK_ARG(out_stream != NULL);
    QoxCPassThroughStream *p = static_cast<QoxCPassThroughStream *>(QoxCMem_calloc(1, sizeof *p));
    *out_stream = nullptr;
    if (p == nullptr)
        return QOXC_STATUS_NO_MEMORY;
    p->base.ops = &QoxCIoStream_passThroughOps;
    *out_stream = &p->base;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCIoStream_setInner(QoxCIoStream *passThrough, QoxCIoStream *inner)
{
    // Attaching a null inner stream detaches the wrapper; otherwise the walk follows inner links
    // only through pass-through streams and refuses the link if passThrough itself turns up,
    // including when inner is passThrough.
    QOXC_CHECK_ARG(passThrough != NULL && passThrough->ops == &QoxCIoStream_passThroughOps);
    /* a chain that leads back to itself would never end */
    for (QoxCIoStream *s = inner; s != nullptr && s->ops == &QoxCIoStream_passThroughOps; s = asPass(s)->inner)
        QOXC_CHECK_ARG(s != passThrough);
    asPass(passThrough)->inner = inner;
    return QOXC_STATUS_OK;
}

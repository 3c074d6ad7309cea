/* qoxc_iostream_file.cpp - the buffered file stream.
 *
 * One 64 KiB buffer serves both directions: it holds either data read ahead
 * (mode READ) or data not yet written (mode WRITE), never both. The logical
 * position the caller sees is the operating system's file pointer, plus the
 * pending bytes in write mode, minus the unread bytes in read mode. Every
 * system call goes through the QoxCFileSys table so tests can make it fail.
 */
#include <string.h>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "stream/qoxc_iostream_internal.h"

namespace {

QoxCFileStream *asFile(QoxCIoStream *stream) { return reinterpret_cast<QoxCFileStream *>(stream); }

const QoxCFileSys *sys() { return QoxCFileSys_current(); }

/* The buffer, made on first use; null (reason 12 recorded) when memory is short. */
unsigned char *buffer(QoxCFileStream *f)
{
    if (f->buffer == nullptr) {
        f->buffer = static_cast<unsigned char *>(QoxCMem_alloc(QOXC_FILE_STREAM_BUFFER));
        if (f->buffer == nullptr)
            f->lastError = QOXC_FILESYS_ENOMEM;
    }
    return f->buffer;
}

void dropBuffer(QoxCFileStream *f)
{
    f->bufferMode = QOXC_FILE_BUFFER_NONE;
    f->bufferLength = 0;
    f->bufferPosition = 0;
}

/* Writes until everything is out; a failure or a zero-byte write fails. */
bool writeRaw(QoxCFileStream *f, const unsigned char *data, size_t length)
{
    while (length > 0) {
        size_t put = 0;
        int reason = sys()->write(f->handle, data, length, &put);
        if (reason != 0 || put == 0) {
            f->lastError = reason != 0 ? reason : QOXC_FILESYS_EIO;
            return false;
        }
        f->filePosition += static_cast<int64_t>(put);
        data += put;
        length -= put;
    }
    return true;
}

/* Pending writes go out; read-ahead is given back (the file pointer moves
 * back to the logical position). */
QoxCStatus settleBuffer(QoxCFileStream *f)
{
    if (f->bufferMode == QOXC_FILE_BUFFER_WRITE) {
        bool ok = writeRaw(f, f->buffer, f->bufferLength);
        dropBuffer(f);
        return ok ? QOXC_STATUS_OK : QOXC_STATUS_WRITE_FAILED;
    }
    if (f->bufferMode == QOXC_FILE_BUFFER_READ) {
        size_t unread = f->bufferLength - f->bufferPosition;
        dropBuffer(f);
        if (unread > 0) {
            int64_t position = 0;
            int reason = sys()->seek(f->handle, f->filePosition - static_cast<int64_t>(unread), QOXC_SEEK_SET,
                                     &position);
            if (reason != 0) {
                f->lastError = reason;
                return QOXC_STATUS_SEEK_FAILED;
            }
            f->filePosition = position;
        }
    }
    return QOXC_STATUS_OK;
}

/* Takes back read-ahead that was dropped for a seek the system refused. */
void restoreReadAhead(QoxCFileStream *f, const QoxCFileStream &before)
{
    f->bufferMode = before.bufferMode;
    f->bufferLength = before.bufferLength;
    f->bufferPosition = before.bufferPosition;
}

int64_t logicalPosition(const QoxCFileStream *f)
{
    if (f->bufferMode == QOXC_FILE_BUFFER_WRITE)
        return f->filePosition + static_cast<int64_t>(f->bufferLength);
    if (f->bufferMode == QOXC_FILE_BUFFER_READ)
        return f->filePosition - static_cast<int64_t>(f->bufferLength - f->bufferPosition);
    return f->filePosition;
}

/* ---- Slots ------------------------------------------------------------------------ */

QoxCStatus fileClose(QoxCIoStream *stream);
QoxCStatus fileSeek(QoxCIoStream *stream, int64_t offset, int whence);

QoxCStatus fileOpen(QoxCIoStream *stream, const char *path, int flags)
{
    QoxCFileStream *f = asFile(stream);
    QOXC_CHECK_ARG(path != NULL && path[0] != '\0');
    // The file open before is finished first; when its last writes cannot go
    // out, that is reported rather than lost behind the new file.
    if (f->isOpen) {
        QoxCStatus closed = fileClose(stream);
        if (closed != QOXC_STATUS_OK)
            return closed;
    }
    int how;
    bool toEnd = false;
    if ((flags & (QOXC_FILE_OPEN_READ | QOXC_FILE_OPEN_WRITE)) == QOXC_FILE_OPEN_READ) {
        how = QOXC_FILESYS_READ;
        toEnd = (flags & QOXC_FILE_OPEN_APPEND) != 0;
    } else if (flags & QOXC_FILE_OPEN_APPEND) {
        how = QOXC_FILESYS_READ_WRITE;
        toEnd = true;
    } else if (flags & QOXC_FILE_OPEN_CREATE) {
        how = (flags & QOXC_FILE_OPEN_PRIVATE) ? QOXC_FILESYS_CREATE_PRIVATE : QOXC_FILESYS_CREATE;
    } else {
        return QOXC_STATUS_CANNOT_OPEN;
    }
    QoxCFileHandle handle = QOXC_FILE_HANDLE_INVALID;
    int reason = sys()->open(path, how, &handle);
    if (reason != 0) {
        f->lastError = reason;
        return QOXC_STATUS_CANNOT_OPEN;
    }
    f->handle = handle;
    f->isOpen = 1;
    f->filePosition = 0;
    dropBuffer(f);
    if (toEnd && fileSeek(stream, 0, QOXC_SEEK_END) != QOXC_STATUS_OK) {
        (void)fileClose(stream);
        return QOXC_STATUS_CANNOT_OPEN;
    }
    return QOXC_STATUS_OK;
}

QoxCStatus fileReady(QoxCIoStream *stream)
{
    return asFile(stream)->isOpen ? QOXC_STATUS_OK : QOXC_STATUS_NOT_READY;
}

int64_t fileRead(QoxCIoStream *stream, void *out, size_t length)
{
    QoxCFileStream *f = asFile(stream);
    if (!f->isOpen)
        return -QOXC_STATUS_SHORT_READ;
    if (f->bufferMode == QOXC_FILE_BUFFER_WRITE && settleBuffer(f) != QOXC_STATUS_OK)
        return -QOXC_STATUS_SHORT_READ;
    unsigned char *target = static_cast<unsigned char *>(out);
    size_t done = 0;
    while (done < length) {
        size_t wanted = length - done;
        if (f->bufferMode == QOXC_FILE_BUFFER_READ && f->bufferPosition < f->bufferLength) {
            size_t n = f->bufferLength - f->bufferPosition;
            if (n > wanted)
                n = wanted;
            memcpy(target + done, f->buffer + f->bufferPosition, n);
            f->bufferPosition += n;
            done += n;
            continue;
        }
        dropBuffer(f);
        size_t got = 0;
        int reason;
        if (wanted < QOXC_FILE_STREAM_BUFFER && buffer(f) != nullptr) {
            reason = sys()->read(f->handle, f->buffer, QOXC_FILE_STREAM_BUFFER, &got);
            if (reason == 0 && got > 0) {
                f->bufferMode = QOXC_FILE_BUFFER_READ;
                f->bufferLength = got;
            }
        } else {
            reason = sys()->read(f->handle, target + done, wanted, &got);
            done += got;
        }
        if (reason != 0) {
            f->lastError = reason;
            return done > 0 ? static_cast<int64_t>(done) : -QOXC_STATUS_SHORT_READ;
        }
        f->filePosition += static_cast<int64_t>(got);
        if (got == 0)
            break;  /* end of the data */
    }
    return static_cast<int64_t>(done);
}

int64_t fileWrite(QoxCIoStream *stream, const void *data, size_t length)
{
    QoxCFileStream *f = asFile(stream);
    if (!f->isOpen)
        return -QOXC_STATUS_WRITE_FAILED;
    if (length == 0)
        return 0;
    /* read-ahead is given back so the write lands at the logical position */
    if (f->bufferMode == QOXC_FILE_BUFFER_READ && settleBuffer(f) != QOXC_STATUS_OK)
        return -QOXC_STATUS_WRITE_FAILED;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    if (length < QOXC_FILE_STREAM_BUFFER && buffer(f) != nullptr) {
        if (f->bufferLength + length > QOXC_FILE_STREAM_BUFFER && settleBuffer(f) != QOXC_STATUS_OK)
            return -QOXC_STATUS_WRITE_FAILED;
        memcpy(f->buffer + f->bufferLength, bytes, length);
        f->bufferLength += length;
        f->bufferMode = QOXC_FILE_BUFFER_WRITE;
        return static_cast<int64_t>(length);
    }
    if (settleBuffer(f) != QOXC_STATUS_OK || !writeRaw(f, bytes, length))
        return -QOXC_STATUS_WRITE_FAILED;
    return static_cast<int64_t>(length);
}

int64_t fileTell(QoxCIoStream *stream)
{
    QoxCFileStream *f = asFile(stream);
    return f->isOpen ? logicalPosition(f) : -QOXC_STATUS_TELL_FAILED;
}

QoxCStatus fileSeek(QoxCIoStream *stream, int64_t offset, int whence)
{
    QoxCFileStream *f = asFile(stream);
    if (!f->isOpen || whence < QOXC_SEEK_SET || whence > QOXC_SEEK_END)
        return QOXC_STATUS_SEEK_FAILED;
    int64_t position = 0;
    /* Read-ahead is dropped before an absolute move; a move the system
     * refuses leaves the file pointer where it was, so the read-ahead comes
     * back and the stream stays at its position. */
    const QoxCFileStream before = *f;
    if (whence == QOXC_SEEK_END) {
        /* pending writes go out; read-ahead is simply dropped, as the
         * pointer moves from the end anyway */
        if (f->bufferMode == QOXC_FILE_BUFFER_READ)
            dropBuffer(f);
        else if (settleBuffer(f) != QOXC_STATUS_OK)
            return QOXC_STATUS_SEEK_FAILED;
        int reason = sys()->seek(f->handle, offset, QOXC_SEEK_END, &position);
        if (reason != 0) {
            f->lastError = reason;
            if (before.bufferMode == QOXC_FILE_BUFFER_READ)
                restoreReadAhead(f, before);
            return QOXC_STATUS_SEEK_FAILED;
        }
        f->filePosition = position;
        return QOXC_STATUS_OK;
    }
    int64_t base = whence == QOXC_SEEK_CUR ? logicalPosition(f) : 0;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return QOXC_STATUS_SEEK_FAILED;
    int64_t target = base + offset;
    if (f->bufferMode == QOXC_FILE_BUFFER_READ) {
        int64_t windowStart = f->filePosition - static_cast<int64_t>(f->bufferLength);
        if (target >= windowStart && target <= f->filePosition) {
            f->bufferPosition = static_cast<size_t>(target - windowStart);
            return QOXC_STATUS_OK;
        }
        dropBuffer(f);  /* the file pointer moves absolutely below, nothing to give back */
    } else if (settleBuffer(f) != QOXC_STATUS_OK) {
        return QOXC_STATUS_SEEK_FAILED;
    }
    int reason = sys()->seek(f->handle, target, QOXC_SEEK_SET, &position);
    if (reason != 0) {
        f->lastError = reason;
        if (before.bufferMode == QOXC_FILE_BUFFER_READ)
            restoreReadAhead(f, before);
        return QOXC_STATUS_SEEK_FAILED;
    }
    f->filePosition = position;
    return QOXC_STATUS_OK;
}

QoxCStatus fileClose(QoxCIoStream *stream)
{
    QoxCFileStream *f = asFile(stream);
    if (!f->isOpen)
        return QOXC_STATUS_OK;
    // Pending writes go out; read-ahead is simply dropped. Giving it back
    // would mean a seek, which a pipe refuses, for a handle about to go.
    QoxCStatus status = QOXC_STATUS_OK;
    if (f->bufferMode == QOXC_FILE_BUFFER_WRITE && settleBuffer(f) != QOXC_STATUS_OK)
        status = QOXC_STATUS_CLOSE_FAILED;
    int reason = sys()->close(f->handle);
    if (reason != 0) {
        f->lastError = reason;
        status = QOXC_STATUS_CLOSE_FAILED;
    }
    dropBuffer(f);
    f->handle = QOXC_FILE_HANDLE_INVALID;
    f->isOpen = 0;
    f->filePosition = 0;
    return status;
}

int fileLastError(QoxCIoStream *stream) { return asFile(stream)->lastError; }

QoxCStatus fileCreate(QoxCIoStream **out_stream) { return QoxCIoStream_newFile(out_stream); }

void fileDestroy(QoxCIoStream **stream)
{
    QoxCFileStream *f = asFile(*stream);
    (void)fileClose(*stream);
    QoxCMem_free(f->buffer);
    QoxCMem_free(f);
    *stream = nullptr;
}

QoxCStatus fileControl(QoxCIoStream *stream, int key, int64_t)
{
    QoxCFileStream *f = asFile(stream);
    if (key != QOXC_IOSTREAM_CONTROL_FLUSH)
        return QOXC_IOSTREAM_UNSUPPORTED_KEY;
    if (!f->isOpen)
        return QOXC_STATUS_FLUSH_FAILED;
    if (f->bufferMode == QOXC_FILE_BUFFER_WRITE && settleBuffer(f) != QOXC_STATUS_OK)
        return QOXC_STATUS_FLUSH_FAILED;
    int reason = sys()->flush(f->handle);
    if (reason != 0) {
        f->lastError = reason;
        return QOXC_STATUS_FLUSH_FAILED;
    }
    return QOXC_STATUS_OK;
}

}  // namespace

extern "C" const QoxCIoStreamOps QoxCIoStream_fileOps = {
    .open = fileOpen,
    .ready = fileReady,
    .read = fileRead,
    .write = fileWrite,
    .tell = fileTell,
    .seek = fileSeek,
    .close = fileClose,
    .lastError = fileLastError,
    .create = fileCreate,
    .destroy = fileDestroy,
    .query = nullptr,  /* a file stream has nothing to query */
    .control = fileControl,
};

extern "C" QoxCStatus QoxCIoStream_newFile(QoxCIoStream **out_stream)
{
    QOXC_CHECK_ARG(out_stream != NULL);
    *out_stream = nullptr;
    QoxCFileStream *f = static_cast<QoxCFileStream *>(QoxCMem_calloc(1, sizeof *f));
    if (f == nullptr)
        return QOXC_STATUS_NO_MEMORY;
    f->base.ops = &QoxCIoStream_fileOps;
    f->handle = QOXC_FILE_HANDLE_INVALID;
    *out_stream = &f->base;
    return QOXC_STATUS_OK;
}

/* qoxc_iostream_internal.h - records of the stream kinds made in this folder.
 * Only the stream module includes this; everyone else sees QoxCIoStream.
 */
#ifndef QOXC_IOSTREAM_INTERNAL_H
#define QOXC_IOSTREAM_INTERNAL_H

#include "stream/qoxc_filesys.h"
#include "stream/qoxc_iostream.h"

/* A buffered operating-system file. */
typedef struct QoxCFileStream {
    QoxCIoStream base;          /* ops = &QoxCIoStream_fileOps */
    int lastError;              /* last failure reason, errno numbering */
    int isOpen;                 /* 1 between a good open and close */
    QoxCFileHandle handle;      /* QOXC_FILE_HANDLE_INVALID when closed */
    unsigned char *buffer;      /* QOXC_FILE_STREAM_BUFFER bytes, made on first use */
    int bufferMode;             /* QOXC_FILE_BUFFER_... */
    size_t bufferLength;        /* bytes held */
    size_t bufferPosition;      /* next unread byte (read mode) */
    int64_t filePosition;       /* where the operating system's file pointer is */
} QoxCFileStream;

enum {
    QOXC_FILE_BUFFER_NONE = 0,     /* empty */
    QOXC_FILE_BUFFER_READ = 1,     /* holds data read ahead */
    QOXC_FILE_BUFFER_WRITE = 2     /* holds data not yet written */
};

#define QOXC_FILE_STREAM_BUFFER ((size_t)0x10000)

/* A memory buffer: a writer owns and grows it, a reader borrows it. */
typedef struct QoxCMemoryStream {
    QoxCIoStream base;          /* ops = &QoxCIoStream_memoryOps */
    unsigned char *data;        /* the bytes (writer: NUL after position) */
    uint32_t capacity;          /* writer: allocated bytes; reader: data length */
    uint32_t position;          /* next byte; for a writer also the length written */
    int ownsData;               /* 1 writer, 0 reader */
} QoxCMemoryStream;

/* Counts and limits what flows through another stream. */
typedef struct QoxCPassThroughStream {
    QoxCIoStream base;          /* ops = &QoxCIoStream_passThroughOps */
    QoxCIoStream *inner;        /* borrowed; null until setInner */
    uint64_t bytesRead;         /* delivered to callers */
    uint64_t bytesWritten;      /* accepted from callers */
    uint64_t readLimit;         /* 0 = none */
} QoxCPassThroughStream;

/* What a pass-through's read limit still lets through; UINT64_MAX without
 * a limit. */
static inline uint64_t QoxCPassThrough_readLeft(const QoxCPassThroughStream *p)
{
    if (p->readLimit == 0)
        return UINT64_MAX;
    return p->readLimit > p->bytesRead ? p->readLimit - p->bytesRead : 0;
}

#endif

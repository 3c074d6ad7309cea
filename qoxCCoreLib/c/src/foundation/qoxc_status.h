/* qoxc_status.h - the status values every fallible core-library operation returns.
 *
 * A status is a 16-bit unsigned number; 0 is success. Each value keeps one
 * meaning wherever it occurs, so callers may test for a specific failure
 * (a timed-out pop, a closed queue) without knowing which module produced it.
 * Code names these constants; it never writes the bare numbers.
 */
#ifndef QOXC_STATUS_H
#define QOXC_STATUS_H

#include <stdint.h>

typedef uint16_t QoxCStatus;

enum {
    QOXC_STATUS_OK = 0,                  /* success */
    QOXC_STATUS_TIMEOUT = 1,             /* timed out, would block, or refused */
    QOXC_STATUS_NO_MEMORY = 2,           /* out of memory; also output larger than a caller's bound */
    QOXC_STATUS_BUFFER_TOO_SMALL = 3,    /* the caller's buffer is too small */
    QOXC_STATUS_OVERFLOW = 4,            /* numeric overflow */
    QOXC_STATUS_UNDERFLOW = 5,           /* numeric underflow */
    QOXC_STATUS_NOT_A_NUMBER = 6,        /* text is not a number */
    QOXC_STATUS_CONFLICT = 7,            /* empty, given twice, or conflicting */
    QOXC_STATUS_INVALID_ARGUMENT = 8,    /* null or empty required input, missing operation slot */
    QOXC_STATUS_INVALID_DATA = 9,        /* invalid or malformed data */
    QOXC_STATUS_NOT_FOUND = 10,          /* not found */
    QOXC_STATUS_OS_REFUSED = 11,         /* the operating system refused */
    QOXC_STATUS_NOT_READY = 12,          /* stream not ready, or the transfer failed */
    QOXC_STATUS_CANNOT_OPEN = 13,        /* cannot open, create, or move into place */
    QOXC_STATUS_CLOSE_FAILED = 14,       /* close failed */
    QOXC_STATUS_SEEK_FAILED = 15,        /* seek failed */
    QOXC_STATUS_TELL_FAILED = 16,        /* position cannot be read */
    QOXC_STATUS_SHORT_READ = 17,         /* short read */
    QOXC_STATUS_WRITE_FAILED = 18,       /* buffered write failed */
    QOXC_STATUS_END_OF_DATA = 20,        /* end of data in a fixed-size read */
    QOXC_STATUS_NOT_SUPPORTED = 22,      /* not supported */
    QOXC_STATUS_CLOSED = 23,             /* closed */
    QOXC_STATUS_VAULT_SHORT_ENTRY = 42,  /* vault: a stored entry is too short to be valid */
    QOXC_STATUS_VAULT_BAD_PASSWORD = 43, /* vault: wrong password or malformed meta record */
    QOXC_STATUS_VAULT_NO_ENTRY = 44,     /* vault: no such entry */
    QOXC_STATUS_VAULT_RESERVED = 45,     /* vault: the name is the reserved meta record name */
    QOXC_STATUS_FLUSH_FAILED = 48,       /* flush to the device failed */
    QOXC_STATUS_VAULT_UNREGISTERED = 58  /* "vault://" reference without a registered vault */
};

#endif

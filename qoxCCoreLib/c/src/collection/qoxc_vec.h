/* qoxc_vec.h - growable arrays: QoxCVec for elements of any fixed size, and
 * QoxCByteStr, a byte-string builder for texts assembled piece by piece.
 *
 * Both are plain records the caller owns (on the stack or inside another
 * record); init makes them empty without allocating, release frees the data.
 *
 *   QoxCVec v;
 *   QoxCVec_init(&v, sizeof(Point));
 *   QoxCVec_append(&v, &p);              // grows to max(2 x capacity, count + 1)
 *   Point *q = (Point *)QoxCVec_at(&v, 0);
 *   QoxCVec_release(&v);
 *
 *   QoxCByteStr s;
 *   QoxCByteStr_init(&s);
 *   QoxCByteStr_appendFormat(&s, "%d MiB", 12);   // 16 bytes first, then doubling
 *   char *text = QoxCByteStr_detach(&s, NULL);    // caller frees with QoxCMem_free
 *
 * A failed allocation answers status 2 and leaves the contents unchanged.
 * An element pointer may point into the array itself.
 */
#ifndef QOXC_VEC_H
#define QOXC_VEC_H

#include <stdarg.h>
#include <stddef.h>

#include "foundation/qoxc_status.h"
#include "string/qoxc_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A growable array of fixed-size elements. */
typedef struct QoxCVec {
    size_t elem_size; /* bytes per element */
    size_t count;     /* elements held */
    size_t capacity;  /* elements the allocation can hold */
    void *data;       /* count elements, contiguous; null while empty-handed */
} QoxCVec;

void QoxCVec_init(QoxCVec *vec, size_t elem_size);
void QoxCVec_release(QoxCVec *vec); /* frees the data; the vector is empty again */

QoxCStatus QoxCVec_reserve(QoxCVec *vec, size_t capacity); /* never shrinks */
QoxCStatus QoxCVec_append(QoxCVec *vec, const void *elem);
/* 0 <= index <= count; the tail moves up. 8 outside the range. */
QoxCStatus QoxCVec_insert(QoxCVec *vec, size_t index, const void *elem);
/* 0 <= index < count; the tail moves down. 8 outside the range. */
QoxCStatus QoxCVec_remove(QoxCVec *vec, size_t index);
/* Copies the last element to out_elem (may be null) and drops it; 7 when empty. */
QoxCStatus QoxCVec_pop(QoxCVec *vec, void *out_elem);
/* The element at index, or null outside the range. */
void *QoxCVec_at(const QoxCVec *vec, size_t index);

/* A byte-string builder; data is always NUL-terminated once allocated. */
typedef struct QoxCByteStr {
    char *data;      /* length bytes and a NUL; null until the first append */
    size_t length;   /* bytes held, without the NUL */
    size_t capacity; /* bytes allocated, NUL included (16, 32, 64, ...) */
} QoxCByteStr;

void QoxCByteStr_init(QoxCByteStr *str);
void QoxCByteStr_release(QoxCByteStr *str);
void QoxCByteStr_clear(QoxCByteStr *str); /* length 0, keeps the allocation */

QoxCStatus QoxCByteStr_appendBytes(QoxCByteStr *str, const void *bytes, size_t length);
QoxCStatus QoxCByteStr_appendText(QoxCByteStr *str, const char *text);
QoxCStatus QoxCByteStr_appendChar(QoxCByteStr *str, char c);
/* Status 9 for a malformed format. */
QoxCStatus QoxCByteStr_appendFormat(QoxCByteStr *str, const char *format, ...) QOXC_PRINTF(2, 3);
QoxCStatus QoxCByteStr_appendFormatV(QoxCByteStr *str, const char *format, va_list args);

/* The text so far, lent; "" before anything was appended. */
const char *QoxCByteStr_text(const QoxCByteStr *str);

/* Hands over the buffer (free with QoxCMem_free) and leaves the builder
 * empty. An empty builder gives a fresh "" (null only when out of memory). */
char *QoxCByteStr_detach(QoxCByteStr *str, size_t *out_length);

#ifdef __cplusplus
}
#endif

#endif

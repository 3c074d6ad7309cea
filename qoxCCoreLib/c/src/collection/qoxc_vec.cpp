/* qoxc_vec.cpp - QoxCVec and the QoxCByteStr builder. */
#include "collection/qoxc_vec.h"

#include <stdint.h>
#include <string.h>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

// Capacity of a builder's first allocation, NUL included; growth doubles from here, so 16, 32, 64
// and so on.
constexpr size_t kByteStrFirstCapacity = 16;

/* Reallocates the vector to exactly `capacity` elements. */
QoxCStatus vec_set_capacity(QoxCVec *vec, size_t capacity)
{
    // Guards the byte count against overflow: with elem_size 8 any capacity above SIZE_MAX / 8 is
    // refused as out of memory instead of wrapping. Callers check that elem_size is not 0 before
    // getting here.
    if (capacity > SIZE_MAX / vec->elem_size) {
        return QOXC_STATUS_NO_MEMORY;
    }
    // On failure the old block and capacity stay as they were, so the vector keeps its elements.
    void *data = QoxCMem_realloc(vec->data, capacity * vec->elem_size);
    if (data == nullptr) {
        return QOXC_STATUS_NO_MEMORY;
    }
    vec->data = data;
    vec->capacity = capacity;
    return QOXC_STATUS_OK;
}

/* Room for one more element: max(2 x capacity, count + 1). */
QoxCStatus vec_grow_for_one(QoxCVec *vec)
{
    if (vec->count < vec->capacity) {
        return QOXC_STATUS_OK;
    }
    // A vector holding SIZE_MAX elements cannot take one more.
    if (vec->count == SIZE_MAX) {
        return QOXC_STATUS_NO_MEMORY;
    }
    // Doubling is capped at SIZE_MAX to avoid wrapping. An empty vector doubles 0 to 0, so the
    // count + 1 branch picks 1; growth then runs 1, 2, 4, 8.
    size_t doubled = vec->capacity > SIZE_MAX / 2 ? SIZE_MAX : vec->capacity * 2;
    return vec_set_capacity(vec, doubled > vec->count + 1 ? doubled : vec->count + 1);
}

/* Offset of elem inside the vector's data, or SIZE_MAX when it lies outside;
 * lets insert and append take an element from the vector itself. */
size_t offset_inside(const QoxCVec *vec, const void *elem)
{
    // Addresses are compared as integers, and only the used part (count elements) counts as
    // inside.
    uintptr_t start = reinterpret_cast<uintptr_t>(vec->data);
    uintptr_t at = reinterpret_cast<uintptr_t>(elem);
    if (vec->data == nullptr || at < start || at >= start + vec->count * vec->elem_size) {
        return SIZE_MAX;
    }
    return at - start;
}

QoxCStatus bytestr_reserve(QoxCByteStr *str, size_t extra)
{
    // Written as a subtraction so that length + extra + 1 cannot overflow; a request too large for
    // that answers NO_MEMORY.
    if (extra > SIZE_MAX - 1 - str->length) {
        return QOXC_STATUS_NO_MEMORY;
    }
    size_t needed = str->length + extra + 1;
    if (needed <= str->capacity) {
        return QOXC_STATUS_OK;
    }
    // Example: an empty builder appending 20 bytes needs 21, so the capacity goes 16 then 32. With
    // length 10 and capacity 32, appending 25 needs 36 and the capacity doubles to 64.
    size_t capacity = str->capacity != 0 ? str->capacity : kByteStrFirstCapacity;
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            return QOXC_STATUS_NO_MEMORY;
        }
        capacity *= 2;
    }
    char *data = static_cast<char *>(QoxCMem_realloc(str->data, capacity));
    if (data == nullptr) {
        return QOXC_STATUS_NO_MEMORY;
    }
    // A first allocation is terminated at once, so the text is valid even before any byte is
    // appended; detach relies on this for an empty builder.
    if (str->data == nullptr) {
        data[0] = '\0';
    }
    str->data = data;
    str->capacity = capacity;
    return QOXC_STATUS_OK;
}

} // namespace

/* ---- QoxCVec ------------------------------------------------------------------ */

extern "C" void QoxCVec_init(QoxCVec *vec, size_t elem_size)
{
    if (vec == nullptr) {
        return;
    }
    vec->elem_size = elem_size;
    vec->count = 0;
    vec->capacity = 0;
    vec->data = nullptr;
}

extern "C" void QoxCVec_release(QoxCVec *vec)
{
    if (vec == nullptr) {
        return;
    }
    QoxCMem_free(vec->data);
    vec->data = nullptr;
    vec->count = 0;
    vec->capacity = 0;
}

extern "C" QoxCStatus QoxCVec_reserve(QoxCVec *vec, size_t capacity)
{
    QOXC_CHECK_ARG(vec != NULL && vec->elem_size > 0);
    // Requests at or below the current capacity succeed without touching the block, so reserve
    // never shrinks.
    if (capacity <= vec->capacity) {
        return QOXC_STATUS_OK;
    }
    return vec_set_capacity(vec, capacity);
}

extern "C" QoxCStatus QoxCVec_append(QoxCVec *vec, const void *elem)
{
    QOXC_CHECK_ARG(vec != NULL);
    return QoxCVec_insert(vec, vec->count, elem);
}

extern "C" QoxCStatus QoxCVec_insert(QoxCVec *vec, size_t index, const void *elem)
{
    // The elem_size check keeps the division in vec_set_capacity away from 0.
    QOXC_CHECK_ARG(vec != NULL && vec->elem_size > 0);
    QOXC_CHECK_ARG(elem != NULL);
    QOXC_CHECK_ARG(index <= vec->count);
    // Taken before growing because the reallocation may move the block and leave elem pointing at
    // freed memory; the offset stays valid and is turned back into a pointer after the move.
    size_t offset = offset_inside(vec, elem);
    QoxCStatus status = vec_grow_for_one(vec);
    if (status != QOXC_STATUS_OK) {
        return status;
    }
    char *data = static_cast<char *>(vec->data);
    size_t size = vec->elem_size;
    // Opens a slot at index by moving the tail up one element; at index == count the length is 0
    // and nothing moves.
    memmove(data + (index + 1) * size, data + index * size, (vec->count - index) * size);
    if (offset != SIZE_MAX) {
        // A source at or past the opened slot was shifted up one element by the memmove. Example:
        // size 4, inserting at index 1 a copy of element 2 (offset 8): after the shift it sits at
        // offset 12, so 4 is added.
        elem = data + offset + (offset >= index * size ? size : 0);
    }
    memcpy(data + index * size, elem, size);
    vec->count++;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCVec_remove(QoxCVec *vec, size_t index)
{
    QOXC_CHECK_ARG(vec != NULL);
    QOXC_CHECK_ARG(index < vec->count);
    char *data = static_cast<char *>(vec->data);
    size_t size = vec->elem_size;
    // Closes the gap by moving the tail down; removing the last element moves zero bytes. The
    // capacity is kept.
    memmove(data + index * size, data + (index + 1) * size, (vec->count - index - 1) * size);
    vec->count--;
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCVec_pop(QoxCVec *vec, void *out_elem)
{
    QOXC_CHECK_ARG(vec != NULL);
    if (vec->count == 0) {
        return QOXC_STATUS_CONFLICT;
    }
    // Decremented first, so count then indexes the element being dropped; its bytes stay in the
    // block until overwritten.
    vec->count--;
    if (out_elem != nullptr) {
        memcpy(out_elem, static_cast<char *>(vec->data) + vec->count * vec->elem_size, vec->elem_size);
    }
    return QOXC_STATUS_OK;
}

extern "C" void *QoxCVec_at(const QoxCVec *vec, size_t index)
{
    if (vec == nullptr || index >= vec->count) {
        return nullptr;
    }
    return static_cast<char *>(vec->data) + index * vec->elem_size;
}

/* ---- QoxCByteStr --------------------------------------------------------------- */

extern "C" void QoxCByteStr_init(QoxCByteStr *str)
{
    if (str != nullptr) {
        str->data = nullptr;
        str->length = 0;
        str->capacity = 0;
    }
}

extern "C" void QoxCByteStr_release(QoxCByteStr *str)
{
    if (str != nullptr) {
        QoxCMem_free(str->data);
        QoxCByteStr_init(str);
    }
}

extern "C" void QoxCByteStr_clear(QoxCByteStr *str)
{
    // Before the first allocation there is nothing to reset: length is already 0 and text answers
    // "".
    if (str != nullptr && str->data != nullptr) {
        str->length = 0;
        str->data[0] = '\0';
    }
}

extern "C" QoxCStatus QoxCByteStr_appendBytes(QoxCByteStr *str, const void *bytes, size_t length)
{
    QOXC_CHECK_ARG(str != NULL);
    QOXC_CHECK_ARG(bytes != NULL || length == 0);
    /* The bytes may come from the builder itself; remember where. */
    uintptr_t start = reinterpret_cast<uintptr_t>(str->data);
    uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    // Only bytes within the current text count as inside; reserve may move the block, so the
    // offset is reapplied to the new block afterwards.
    bool inside = str->data != nullptr && at >= start && at < start + str->length;
    QoxCStatus status = bytestr_reserve(str, length);
    if (status != QOXC_STATUS_OK) {
        return status;
    }
    if (inside) {
        bytes = str->data + (at - start);
    }
    memmove(str->data + str->length, bytes, length);
    str->length += length;
    // Keeps the NUL after the new length; reserve left room for it.
    str->data[str->length] = '\0';
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCByteStr_appendText(QoxCByteStr *str, const char *text)
{
    QOXC_CHECK_ARG(text != NULL);
    return QoxCByteStr_appendBytes(str, text, strlen(text));
}

extern "C" QoxCStatus QoxCByteStr_appendChar(QoxCByteStr *str, char c)
{
    // The char lives on this frame and is copied before the call returns.
    return QoxCByteStr_appendBytes(str, &c, 1);
}

extern "C" QoxCStatus QoxCByteStr_appendFormatV(QoxCByteStr *str, const char *format, va_list args)
{
    QOXC_CHECK_ARG(str != NULL);
    QOXC_CHECK_ARG(format != NULL);
    // A one-byte probe measures the text without storing it; the return value is taken as the full
    // length needed, NUL not counted.
    char probe[1];
    va_list measure;
    // The measuring pass consumes a va_list, so it runs on a copy and args stays usable for the
    // second pass.
    va_copy(measure, args);
    int length = QoxCString_formatV(probe, sizeof probe, format, measure);
    va_end(measure);
    // A negative length means the format could not be rendered; nothing has been appended.
    if (length < 0) {
        return QOXC_STATUS_INVALID_DATA;
    }
    QoxCStatus status = bytestr_reserve(str, static_cast<size_t>(length));
    if (status != QOXC_STATUS_OK) {
        return status;
    }
    // reserve made capacity - length at least length + 1, so the whole text and its NUL fit.
    // Example: "%d MiB" with 12 measures 6, needs 7, and an empty builder gets 16 bytes.
    QoxCString_formatV(str->data + str->length, str->capacity - str->length, format, args);
    str->length += static_cast<size_t>(length);
    return QOXC_STATUS_OK;
}

extern "C" QoxCStatus QoxCByteStr_appendFormat(QoxCByteStr *str, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    QoxCStatus status = QoxCByteStr_appendFormatV(str, format, args);
    va_end(args);
    return status;
}

extern "C" const char *QoxCByteStr_text(const QoxCByteStr *str)
{
    // For an unallocated builder this is a static empty literal, which the caller must not free.
    return (str != nullptr && str->data != nullptr) ? str->data : "";
}

extern "C" char *QoxCByteStr_detach(QoxCByteStr *str, size_t *out_length)
{
    // Reserving zero extra bytes forces an allocation for an empty builder, so the caller always
    // gets a writable NUL-terminated block; null means str was null or that allocation failed.
    if (str == nullptr || bytestr_reserve(str, 0) != QOXC_STATUS_OK) {
        return nullptr;
    }
    char *data = str->data;
    if (out_length != nullptr) {
        *out_length = str->length;
    }
    // init, not release: the buffer now belongs to the caller, and the builder starts over empty.
    QoxCByteStr_init(str);
    return data;
}

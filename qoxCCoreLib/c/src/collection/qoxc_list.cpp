/* qoxc_list.cpp - QoxCList: the twelve operations, their table, and the
 * checked wrappers.
 *
 * Index
 *   1. Storage (resize, growth, items taken from the list itself)
 *   2. Operations of the table
 *   3. Dump
 *   4. The table, new, and the wrappers
 */
#include "collection/qoxc_list.h"

#include <stdint.h>
#include <string.h>

#include "collection/qoxc_vec.h"
#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

/* ---- 1. Storage ------------------------------------------------------------------ */

char *item_at(const QoxCListState *p, int32_t n)
{
    // n is widened to size_t before the multiply, so the byte offset is not computed in int32_t.
    // For example, n 3 with 8-byte items gives byte 24. Callers check that n lies in range first.
    return static_cast<char *>(p->items) + static_cast<size_t>(n) * p->item_size;
}

/* Offset of item inside the list's items, or SIZE_MAX when it lies outside. */
size_t offset_inside(const QoxCListState *p, const void *item)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(p->items);
    uintptr_t at = reinterpret_cast<uintptr_t>(item);
    // Only occupied items count, not the whole capacity. list_insert uses this to notice an item
    // taken from the list itself.
    if (p->items == nullptr || at < start || at >= start + static_cast<size_t>(p->count) * p->item_size) {
        return SIZE_MAX;
    }
    return at - start;
}

bool list_resize(QoxCList *list, int32_t n)
{
    QoxCListState *p = list->p;
    // Shrinking below count would drop items, so the request is refused and the list stays as it
    // was.
    if (n < p->count) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Can not realloc to '%i' size - count is '%i'\n", n, p->count);
        QOXC_ASSERT(n >= p->count);
        return false;
    }
    /* An empty list never goes below two slots, so growth runs 2, 4, 8, ... */
    int32_t capacity = n == 0 ? 2 : n;
    void *items = nullptr;
    // The check keeps capacity x item_size from wrapping. item_size is never 0, so the division is
    // defined.
    if (static_cast<size_t>(capacity) <= SIZE_MAX / p->item_size) {
        items = QoxCMem_realloc(p->items, static_cast<size_t>(capacity) * p->item_size);
    }
    // A failed realloc keeps the old block, and p has not been touched yet, so the list stays
    // usable.
    if (items == nullptr) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Can not reallocate memory!\n");
        return false;
    }
    p->items = items;
    p->capacity = capacity;
    return true;
}

/* Doubles a full list. */
bool grow_if_full(QoxCList *list)
{
    QoxCListState *p = list->p;
    if (p->count < p->capacity) {
        return true;
    }
    // Doubling above INT32_MAX / 2 would overflow int32_t. A fresh list has capacity 0, and 0 x 2
    // asks list_resize for 0, which gives 2 slots. The first appends therefore grow the list to 2,
    // 4, then 8.
    if (p->capacity > INT32_MAX / 2) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Can not reallocate memory!\n");
        return false;
    }
    return list_resize(list, p->capacity * 2);
}

/* ---- 2. Operations ---------------------------------------------------------------- */

bool list_insert(QoxCList *list, const void *item, int32_t n)
{
    QoxCListState *p = list->p;
    // n may equal count, which appends at the end.
    if (!(n >= 0 && n <= p->count)) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Insert position outside range - %d; n - %d.\n", p->count, n);
        QOXC_ASSERT(n >= 0 && n <= p->count);
        return false;
    }
    if (item == nullptr) {
        return false;
    }
    // The offset is taken before growth because realloc may move the block. An offset survives the
    // move where a pointer would not.
    size_t offset = offset_inside(p, item);
    if (!grow_if_full(list)) {
        return false;
    }
    size_t size = p->item_size;
    // Shifts items n to count-1 up one slot. When n equals count, zero bytes move.
    memmove(item_at(p, n + 1), item_at(p, n), static_cast<size_t>(p->count - n) * size);
    if (offset != SIZE_MAX) {
        // If the source was at or after slot n, the memmove shifted it up one slot. For example,
        // with 4-byte items, copying item 1 (offset 4) into slot 0 reads from offset 8. Source and
        // destination are then distinct, so memcpy is enough.
        item = static_cast<char *>(p->items) + offset + (offset >= static_cast<size_t>(n) * size ? size : 0);
    }
    memcpy(item_at(p, n), item, size);
    p->count++;
    return true;
}

bool list_append(QoxCList *list, const void *item)
{
    return list_insert(list, item, list->p->count);
}

bool list_replace(QoxCList *list, const void *item, int32_t n)
{
    QoxCListState *p = list->p;
    if (!(n >= 0 && n < p->count)) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Replace position outside range - %d; n - %d.\n", p->count, n);
        QOXC_ASSERT(n >= 0 && n < p->count);
        return false;
    }
    if (item == nullptr) {
        return false;
    }
    // memmove rather than memcpy because item may point into the list, even at slot n itself.
    memmove(item_at(p, n), item, p->item_size);
    return true;
}

bool list_remove(QoxCList *list, int32_t n)
{
    QoxCListState *p = list->p;
    if (!(n >= 0 && n < p->count)) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Remove position outside range - %d; n - %d.\n", p->count, n);
        QOXC_ASSERT(n >= 0 && n < p->count);
        return false;
    }
    // Closes the gap with count-n-1 items. Removing the last item moves nothing.
    memmove(item_at(p, n), item_at(p, n + 1), static_cast<size_t>(p->count - n - 1) * p->item_size);
    p->count--;
    // The limit is 3 x count, but never below 3, and is computed in int64_t so the product cannot
    // overflow. For example, capacity 16 with 5 items left: the limit is 15, so the list halves to
    // 8. An empty list with capacity 4 halves to 2, and capacity 2 then stays.
    int64_t limit = static_cast<int64_t>(p->count) * 3 > 3 ? static_cast<int64_t>(p->count) * 3 : 3;
    if (p->capacity > limit) {
        // capacity > 3 x count makes half the capacity at least count, so this never hits the
        // refusal in list_resize.
        list_resize(list, p->capacity / 2); /* on failure the larger block simply stays */
    }
    return true;
}

void *list_get(QoxCList *list, int32_t n)
{
    QoxCListState *p = list->p;
    if (!(n >= 0 && n < p->count)) {
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Get position outside range - %d; n - %d.\n", p->count, n);
        QOXC_ASSERT(n >= 0 && n < p->count);
        return nullptr;
    }
    // The pointer is good only until the storage changes: an insert that grows, a remove that
    // shrinks, or clear.
    return item_at(p, n);
}

int32_t list_index_of(const QoxCList *list, const void *item)
{
    const QoxCListState *p = list->p;
    for (int32_t i = 0; item != nullptr && i < p->count; ++i) {
        // Equality means the same bytes over item_size, padding bytes included.
        if (memcmp(item_at(p, i), item, p->item_size) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t list_last_index_of(const QoxCList *list, const void *item)
{
    const QoxCListState *p = list->p;
    for (int32_t i = p->count - 1; item != nullptr && i >= 0; --i) {
        if (memcmp(item_at(p, i), item, p->item_size) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t list_count(const QoxCList *list)
{
    return list->p->count;
}

void list_clear(QoxCList *list)
{
    QoxCListState *p = list->p;
    // The block is released, not kept, so the next insert starts again from 2 slots.
    QoxCMem_free(p->items);
    p->items = nullptr;
    p->count = 0;
    p->capacity = 0;
}

void list_free(QoxCList *list)
{
    QoxCMem_free(list->p->items);
    QoxCMem_free(list->p);
    QoxCMem_free(list);
}

/* ---- 3. Dump ------------------------------------------------------------------------- */

/* Reads an item as T without reading past it when the item is smaller. */
template <typename T>
T read_as(const char *item, size_t item_size)
{
    // Zero-initialised, so when an item is smaller than T the bytes not copied read as zero.
    T value{};
    memcpy(&value, item, item_size < sizeof(T) ? item_size : sizeof(T));
    return value;
}

/* Appends one item in the form its type name asks for; false for an unknown name.
 * Sizes go through %llu/%llx: the same text as %zu/%zx, and the Windows
 * compiler's format check accepts them. */
bool dump_item(QoxCByteStr *out, const char *type, const char *item, size_t size)
{
    if (type == nullptr) {
        QoxCByteStr_appendFormat(out, "%p  ", static_cast<const void *>(item));
    } else if (strcmp(type, "char") == 0) {
        QoxCByteStr_appendFormat(out, "%c ", read_as<char>(item, size));
    } else if (strcmp(type, "short") == 0) {
        QoxCByteStr_appendFormat(out, "%hi  ", read_as<short>(item, size));
    } else if (strcmp(type, "int") == 0) {
        QoxCByteStr_appendFormat(out, "%i  ", read_as<int>(item, size));
    } else if (strcmp(type, "long") == 0) {
        QoxCByteStr_appendFormat(out, "%li  ", read_as<long>(item, size));
    } else if (strcmp(type, "uintptr_t") == 0) {
        // A uintptr_t item is read through size_t and printed in hex.
        QoxCByteStr_appendFormat(out, "%llx  ", static_cast<unsigned long long>(read_as<size_t>(item, size)));
    } else if (strcmp(type, "size_t") == 0) {
        QoxCByteStr_appendFormat(out, "%llu  ", static_cast<unsigned long long>(read_as<size_t>(item, size)));
    } else if (strcmp(type, "double") == 0) {
        QoxCByteStr_appendFormat(out, "%f  ", read_as<double>(item, size));
    } else if (strcmp(type, "string") == 0) {
        /* The item's bytes up to its first NUL, never past the item. */
        size_t length = strnlen(item, size);
        // strnlen stops at the item's end, so an item with no NUL is printed only up to its size.
        QoxCByteStr_appendFormat(out, "%.*s\n", static_cast<int>(length), item);
    } else {
        return false;
    }
    return true;
}

void list_dump(const QoxCList *list, int32_t max_items, const char *type)
{
    const QoxCListState *p = list->p;
    QoxCByteStr out;
    QoxCByteStr_init(&out);
    QoxCByteStr_appendFormat(&out, "\nCList: count = %i  item_size = %llu  alloc_size = %i \n", p->count,
                             static_cast<unsigned long long>(p->item_size), p->capacity);
    for (int32_t i = 0; i < p->count && i < max_items; ++i) {
        // An unknown type name ends the loop after a single note instead of repeating it for every
        // item.
        if (!dump_item(&out, type, item_at(p, i), p->item_size)) {
            QoxCByteStr_appendText(&out, "Unknown type.");
            break;
        }
    }
    QoxCByteStr_appendText(&out, "\n\n");
    /* One message, so that a hook sees the dump as one text. Out of memory
     * the dump is simply not printed. */
    if (out.data != nullptr) {
        // The dump goes out through "%s", so a percent sign inside it is printed as text.
        QoxCMessage_print(QOXC_MSG_PLAIN, "%s", out.data);
    }
    QoxCByteStr_release(&out);
}

/* ---- 4. Table, new, wrappers ----------------------------------------------------------- */

const QoxCListOps kListOps = {
    .append = list_append,
    .insert = list_insert,
    .replace = list_replace,
    .remove = list_remove,
    .get = list_get,
    .resize = list_resize,
    .indexOf = list_index_of,
    .lastIndexOf = list_last_index_of,
    .count = list_count,
    .clear = list_clear,
    .free = list_free,
    .dump = list_dump,
};

} // namespace

extern "C" QoxCList *QoxCList_new(size_t item_size)
{
    // A size of 0 is rejected. list_resize divides by item_size, and equal-index arithmetic would
    // collapse.
    QOXC_CHECK_ARG_RET(item_size > 0, NULL);
    QoxCList *list = static_cast<QoxCList *>(QoxCMem_alloc(sizeof(QoxCList)));
    // calloc leaves items null and count and capacity 0, so nothing is allocated for items until
    // the first insert.
    QoxCListState *state = static_cast<QoxCListState *>(QoxCMem_calloc(1, sizeof(QoxCListState)));
    if (list == nullptr || state == nullptr) {
        QoxCMem_free(list);
        QoxCMem_free(state);
        QoxCMessage_print(QOXC_MSG_ERROR, "CList: ERROR! Can not allocate CList!\n");
        return nullptr;
    }
    state->item_size = item_size;
    // Every list points at the same static operations table, and each wrapper below dispatches
    // through it.
    list->ops = &kListOps;
    list->p = state;
    return list;
}

/* The wrappers check the list and its slot, then dispatch through the table. */
#define QOXC_LIST_DISPATCH(list, slot, fail, ...)                                       \
    do {                                                                                \
        QOXC_CHECK_ARG_RET((list) != NULL && (list)->ops != NULL && (list)->p != NULL, fail); \
        QOXC_CHECK_ARG_RET((list)->ops->slot != NULL, fail);                            \
        return (list)->ops->slot(__VA_ARGS__);                                          \
    } while (0)

extern "C" bool QoxCList_append(QoxCList *list, const void *item)
{
    QOXC_LIST_DISPATCH(list, append, false, list, item);
}

extern "C" bool QoxCList_insert(QoxCList *list, const void *item, int32_t n)
{
    QOXC_LIST_DISPATCH(list, insert, false, list, item, n);
}

extern "C" bool QoxCList_replace(QoxCList *list, const void *item, int32_t n)
{
    QOXC_LIST_DISPATCH(list, replace, false, list, item, n);
}

extern "C" bool QoxCList_remove(QoxCList *list, int32_t n)
{
    QOXC_LIST_DISPATCH(list, remove, false, list, n);
}

extern "C" void *QoxCList_get(QoxCList *list, int32_t n)
{
    QOXC_LIST_DISPATCH(list, get, NULL, list, n);
}

extern "C" bool QoxCList_resize(QoxCList *list, int32_t capacity)
{
    QOXC_LIST_DISPATCH(list, resize, false, list, capacity);
}

extern "C" int32_t QoxCList_indexOf(const QoxCList *list, const void *item)
{
    QOXC_LIST_DISPATCH(list, indexOf, -1, list, item);
}

extern "C" int32_t QoxCList_lastIndexOf(const QoxCList *list, const void *item)
{
    QOXC_LIST_DISPATCH(list, lastIndexOf, -1, list, item);
}

extern "C" int32_t QoxCList_count(const QoxCList *list)
{
    QOXC_LIST_DISPATCH(list, count, 0, list);
}

extern "C" int32_t QoxCList_capacity(const QoxCList *list)
{
    // The operations table has no capacity slot, so this wrapper reads the state directly.
    QOXC_CHECK_ARG_RET(list != NULL && list->p != NULL, 0);
    return list->p->capacity;
}

extern "C" void QoxCList_clear(QoxCList *list)
{
    // The empty fail argument turns into a bare return, as a void function needs.
    QOXC_LIST_DISPATCH(list, clear, , list);
}

extern "C" void QoxCList_free(QoxCList *list)
{
    // A null list returns here without going through the argument check that the dispatch macro
    // would make.
    if (list == nullptr) {
        return;
    }
    QOXC_LIST_DISPATCH(list, free, , list);
}

extern "C" void QoxCList_dump(const QoxCList *list, int32_t max_items, const char *type)
{
    QOXC_LIST_DISPATCH(list, dump, , list, max_items, type);
}

/* qoxc_list.h - QoxCList, a dynamic array of fixed-size items.
 *
 * Items are stored by value, contiguously. A list is a table of twelve
 * operations followed by a pointer to its state; call the operations through
 * the table or through the QoxCList_... wrappers, which check for a null list:
 *
 *   QoxCList *list = QoxCList_new(sizeof(int));
 *   int v = 7;
 *   list->ops->append(list, &v);            // same as QoxCList_append(list, &v)
 *   int *first = (int *)QoxCList_get(list, 0);
 *   QoxCList_free(list);
 *
 * Capacity. Appending or inserting into a full list doubles the capacity
 * (2, 4, 8, ...). Removing halves it once it exceeds max(3, 3 x count).
 *
 * Errors. An index out of range prints "CList: ERROR! <Op> position outside
 * range - <count>; n - <index>.\n" and fails an assertion (QoxCAssert_fail);
 * if the assertion handler lets the caller carry on, the operation does
 * nothing and answers false or null. A failed reallocation prints
 * "CList: ERROR! Can not reallocate memory!\n" and leaves the list as it was.
 *
 * The list does not lock. An item pointer may point into the list itself
 * (appending a copy of item 0 is fine).
 */
#ifndef QOXC_LIST_H
#define QOXC_LIST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QoxCList QoxCList;

/* The list's operations, in slot order. */
typedef struct QoxCListOps {
    bool (*append)(QoxCList *list, const void *item);                        /* 0 */
    bool (*insert)(QoxCList *list, const void *item, int32_t n);             /* 1: 0 <= n <= count */
    bool (*replace)(QoxCList *list, const void *item, int32_t n);            /* 2: 0 <= n < count */
    bool (*remove)(QoxCList *list, int32_t n);                               /* 3: 0 <= n < count */
    void *(*get)(QoxCList *list, int32_t n);                                 /* 4: pointer to the item */
    bool (*resize)(QoxCList *list, int32_t capacity);                        /* 5: not below count */
    int32_t (*indexOf)(const QoxCList *list, const void *item);              /* 6: bytewise, or -1 */
    int32_t (*lastIndexOf)(const QoxCList *list, const void *item);          /* 7: bytewise, or -1 */
    int32_t (*count)(const QoxCList *list);                                  /* 8 */
    void (*clear)(QoxCList *list);                                           /* 9: count, capacity 0 */
    void (*free)(QoxCList *list);                                            /* 10: items, state, list */
    void (*dump)(const QoxCList *list, int32_t max_items, const char *type); /* 11 */
} QoxCListOps;

/* The list's state. */
typedef struct QoxCListState {
    int32_t count;    /* items held */
    int32_t capacity; /* items the allocation can hold */
    size_t item_size; /* bytes per item */
    void *items;      /* count items, contiguous; null while the capacity is 0 */
} QoxCListState;

/* A list: its operation table and its state. */
struct QoxCList {
    const QoxCListOps *ops; /* the twelve operations */
    QoxCListState *p;       /* count, capacity, item size, items */
};

/* A new empty list (capacity 0). Null for item size 0 or when out of memory
 * ("CList: ERROR! Can not allocate CList!\n"). */
QoxCList *QoxCList_new(size_t item_size);

bool QoxCList_append(QoxCList *list, const void *item);
bool QoxCList_insert(QoxCList *list, const void *item, int32_t n);
bool QoxCList_replace(QoxCList *list, const void *item, int32_t n);
bool QoxCList_remove(QoxCList *list, int32_t n);
void *QoxCList_get(QoxCList *list, int32_t n);
bool QoxCList_resize(QoxCList *list, int32_t capacity);
int32_t QoxCList_indexOf(const QoxCList *list, const void *item);
int32_t QoxCList_lastIndexOf(const QoxCList *list, const void *item);
int32_t QoxCList_count(const QoxCList *list);
int32_t QoxCList_capacity(const QoxCList *list);
void QoxCList_clear(QoxCList *list);
void QoxCList_free(QoxCList *list);

/* Prints the header line and at most max_items items on the diagnostic
 * channel. Type names: "char", "short", "int", "long", "uintptr_t", "size_t",
 * "double", "string" (the item's bytes as text); null prints addresses; any
 * other name prints "Unknown type." instead of the items. */
void QoxCList_dump(const QoxCList *list, int32_t max_items, const char *type);

#ifdef __cplusplus
}
#endif

#endif

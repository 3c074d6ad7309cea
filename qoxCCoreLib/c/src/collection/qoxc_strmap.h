/* qoxc_strmap.h - string-keyed hash maps and the string set.
 *
 * QoxCStrMap is a front over one of two tables, chosen at creation:
 *   kind 0 (QOXC_STRMAP_CHAINED): entries {owned key copy, value, next};
 *   kind 1 (QOXC_STRMAP_INLINE): the key bytes inline after the value, over
 *          the byte-keyed table (QoxCByteMap), which also shrinks again
 *          after many removals.
 * Both hash the key bytes with 32-bit FNV-1a, start with 16 buckets (or the
 * next power of two not below the size hint; a hint of 1 gives 1 bucket) and
 * double before the load would exceed 3/4. New entries go to the front of
 * their chain, and iteration visits the buckets in order, so the order is
 * neither sorted nor insertion order.
 *
 *   QoxCStrMap *map = QoxCStrMap_new(QOXC_STRMAP_CHAINED, 0);
 *   QoxCStrMap_put(map, "imager.image", path);   // the key is copied
 *   const char *p = (const char *)QoxCStrMap_get(map, "imager.image");
 *   QoxCStrMap_free(map);                          // not the values
 *
 * Values are opaque pointers owned by the caller. Allocation failures answer
 * null or -1 (status 2 from the Ext form) and leave the map unchanged.
 *
 * The string set (QoxCStrSet) is a kind-1 map used only for membership.
 * Neither locks.
 */
#ifndef QOXC_STRMAP_H
#define QOXC_STRMAP_H

#include <stdbool.h>
#include <stddef.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_STRMAP_CHAINED = 0, /* owned key copies in separate blocks */
    QOXC_STRMAP_INLINE = 1   /* key bytes inline in the entry; shrinks after removals */
};

typedef struct QoxCStrMap QoxCStrMap;

/* Visitor of forEach. It must not change the map. */
typedef void (*QoxCStrMapVisit)(const char *key, void *value, void *user);

/* Null for an unknown kind or when out of memory. */
QoxCStrMap *QoxCStrMap_new(int kind, size_t size_hint);
void QoxCStrMap_free(QoxCStrMap *map); /* frees the entries, not the values */

/* Sets key's value (copying the key for a new entry); returns the previous
 * value, or null for a new key and when out of memory. */
void *QoxCStrMap_put(QoxCStrMap *map, const char *key, void *value);
/* The same with a status (0, 2 out of memory, 8 null argument). */
QoxCStatus QoxCStrMap_putExt(QoxCStrMap *map, const char *key, void *value, void **out_previous);
/* Inserts without looking for an existing key: 0, or -1 on failure. */
int QoxCStrMap_add(QoxCStrMap *map, const char *key, void *value);

void *QoxCStrMap_get(const QoxCStrMap *map, const char *key);
bool QoxCStrMap_contains(const QoxCStrMap *map, const char *key);
/* The removed entry's value, or null when the key was absent. */
void *QoxCStrMap_remove(QoxCStrMap *map, const char *key);
void QoxCStrMap_clear(QoxCStrMap *map);
size_t QoxCStrMap_count(const QoxCStrMap *map);
size_t QoxCStrMap_bucketCount(const QoxCStrMap *map);
int QoxCStrMap_kind(const QoxCStrMap *map);
void QoxCStrMap_forEach(const QoxCStrMap *map, QoxCStrMapVisit visit, void *user);

/* ---- String set ------------------------------------------------------------- */

typedef struct QoxCStrSet QoxCStrSet;

QoxCStrSet *QoxCStrSet_new(size_t size_hint);
void QoxCStrSet_free(QoxCStrSet *set);
/* Adds the text: 0 when it is new, 7 when it was there already, 2 out of memory. */
QoxCStatus QoxCStrSet_add(QoxCStrSet *set, const char *text);
bool QoxCStrSet_contains(const QoxCStrSet *set, const char *text);
bool QoxCStrSet_remove(QoxCStrSet *set, const char *text); /* true when it was there */
void QoxCStrSet_clear(QoxCStrSet *set);
size_t QoxCStrSet_count(const QoxCStrSet *set);

#ifdef __cplusplus
}
#endif

#endif

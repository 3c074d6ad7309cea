/* qoxc_bytemap.h - a hash table keyed by byte strings, values opaque pointers.
 *
 * Each entry carries its key bytes inline after the value (one allocation per
 * entry), followed by a NUL so that text keys can be read back as texts. It is
 * the table under the string map of kind 1 and the string set.
 *
 * Sizing: 16 buckets without a hint, else the next power of two not below
 * the hint; doubles before the load would exceed 3/4; halves after a removal
 * while it has more than 16 buckets and at least 4 x the remaining entries.
 * Iteration visits buckets in order and each chain front to back (newest
 * first), so the order is neither sorted nor insertion order.
 *
 * Values belong to the caller; freeing the map frees only its entries.
 * Allocation failures answer status 2 (or null/-1) and leave the map
 * unchanged. No locking.
 */
#ifndef QOXC_BYTEMAP_H
#define QOXC_BYTEMAP_H

#include <stdbool.h>
#include <stddef.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QoxCByteMap QoxCByteMap;

/* Visitor of forEach: key bytes (NUL-terminated copy), their length, value. */
typedef void (*QoxCByteMapVisit)(const void *key, size_t length, void *value, void *user);

QoxCByteMap *QoxCByteMap_new(size_t size_hint); /* null when out of memory */
void QoxCByteMap_free(QoxCByteMap *map);

/* Sets the value of key, adding an entry when there is none; the previous
 * value (or null) goes to *out_previous. */
QoxCStatus QoxCByteMap_put(QoxCByteMap *map, const void *key, size_t length, void *value, void **out_previous);
/* Adds an entry without looking for an existing one: 0, or -1 on failure. */
int QoxCByteMap_add(QoxCByteMap *map, const void *key, size_t length, void *value);

void *QoxCByteMap_get(const QoxCByteMap *map, const void *key, size_t length);
bool QoxCByteMap_contains(const QoxCByteMap *map, const void *key, size_t length);
/* Removes the key's entry; true when there was one, its value in *out_value. */
bool QoxCByteMap_remove(QoxCByteMap *map, const void *key, size_t length, void **out_value);
void QoxCByteMap_clear(QoxCByteMap *map);

size_t QoxCByteMap_count(const QoxCByteMap *map);
size_t QoxCByteMap_bucketCount(const QoxCByteMap *map);

/* The visitor must not change the map. */
void QoxCByteMap_forEach(const QoxCByteMap *map, QoxCByteMapVisit visit, void *user);

#ifdef __cplusplus
}
#endif

#endif

/* qox_cache.h - per-object bitmap cache for objects flagged CACHED.
 *
 * Off until a byte budget is set. A CACHED object (not OVERFLOW_VISIBLE)
 * whose extended area has at most 16,777,216 pixels then gets a 32-bit
 * bitmap of that area: drawing it re-renders only the bitmap's dirty part
 * (invalidations inside the object mark it) and copies the bitmap into the
 * draw buffer. Entries not in use are evicted least recently used first when
 * the budget would be exceeded.
 *
 *   qox_cache_set_budget(8u << 20);           // 8 MiB of bitmaps
 *   qox_obj_set_cached(panel, true);
 */
#ifndef QOX_CACHE_H
#define QOX_CACHE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "gui/core/qox_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOX_CACHE_MAX_PX 16777216u /* largest cached extended area */

/* What the cache did so far. */
typedef struct qox_cache_stats {
    uint32_t entries; /* bitmaps held */
    size_t bytes;     /* their size */
    uint64_t hits;    /* draws served from a clean bitmap */
    uint64_t misses;  /* draws that had to render (part of) the bitmap */
    uint64_t time_us; /* time spent rendering and copying bitmaps */
} qox_cache_stats;

/* Sets or clears QOX_OBJ_FLAG_CACHED; clearing frees the bitmap. */
void qox_obj_set_cached(qox_obj *obj, bool on);
bool qox_obj_is_cached(const qox_obj *obj);
/* 0 turns the cache off and frees every bitmap. */
void qox_cache_set_budget(size_t bytes);
void qox_cache_get_stats(qox_cache_stats *out_stats);

#ifdef __cplusplus
}
#endif

#endif

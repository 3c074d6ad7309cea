/* qox_cache.cpp - bitmaps of CACHED objects.
 *
 * Entries sit in a 512-bucket hash keyed by the object's address and in
 * one list for eviction. A bitmap holds the object's extended area with
 * premultiplied pixels (the fill blends "over" in that form), so copying it
 * into the draw buffer is src + dst * (255 - src alpha). Its dirty part is
 * kept relative to the bitmap, so a moved object keeps its pixels.
 */
#include <algorithm>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/display/qox_display_private.h"
#include "thread/qoxc_time.h"

namespace {

// Keeps one bitmap per cached object, found through a hash on the object's address and also
// chained in one list that eviction and teardown walk. qox_cache_draw_ gets or creates the entry,
// re-renders only its dirty rectangle by pointing the drawing context at the bitmap, then blends
// the bitmap into the caller's buffer. qox_cache_invalidate_ grows the dirty rectangles of an
// object and its cached ancestors. Bytes held are counted in g.stats and kept under g.budget by
// evicting the entry with the smallest stamp that is not in use.
constexpr uint32_t kBuckets = 512;

/* One cached bitmap. */
struct Entry {
    Entry *bucket_next;  /* hash chain */
    Entry *list_next;    /* every entry */
    const qox_obj *obj;  /* owner */
    qox_color *px;       /* w * h premultiplied pixels */
    int32_t w, h;        /* bitmap size */
    qox_area dirty;      /* part to re-render, bitmap coordinates */
    bool has_dirty;      /* dirty holds something */
    bool in_use;         /* being rendered or copied: not evictable */
    uint64_t stamp;      /* last use, for least-recently-used eviction */
};

/* The cache's state. */
struct CacheState {
    Entry *buckets[kBuckets] = {}; /* hash of entries */
    Entry *list = nullptr;         /* all entries */
    size_t budget = 0;             /* bytes; 0 = off */
    uint64_t clock = 0;            /* use counter */
    qox_cache_stats stats = {};    /* totals */
};

CacheState g;

// Drops the low four address bits before taking the bucket: an object at 0x1230 gives 0x123 = 291,
// and 291 % 512 puts it in bucket 291.
uint32_t bucket_of(const qox_obj *obj)
{
    return (uint32_t)(((uintptr_t)obj >> 4) % kBuckets);
}

Entry *find(const qox_obj *obj)
{
    for (Entry *e = g.buckets[bucket_of(obj)]; e; e = e->bucket_next) {
        if (e->obj == obj)
            return e;
    }
    return nullptr;
}

// Pointer-to-pointer walks unlink the entry from its chain and from the list with no special case
// for a head, then its pixel bytes come off the totals before both blocks are freed.
void free_entry(Entry *e)
{
    for (Entry **p = &g.buckets[bucket_of(e->obj)]; *p; p = &(*p)->bucket_next) {
        if (*p == e) {
            *p = e->bucket_next;
            break;
        }
    }
    for (Entry **p = &g.list; *p; p = &(*p)->list_next) {
        if (*p == e) {
            *p = e->list_next;
            break;
        }
    }
    g.stats.entries--;
    g.stats.bytes -= (size_t)e->w * e->h * sizeof(qox_color);
    QoxCMem_free(e->px);
    QoxCMem_free(e);
}

/* Frees unused entries, oldest first, until need more bytes fit. */
bool make_room(size_t need)
{
    // Each pass scans the whole list for the oldest entry not in use; false means every remaining
    // entry is in use and need still does not fit.
    while (g.stats.bytes + need > g.budget) {
        Entry *oldest = nullptr;
        for (Entry *e = g.list; e; e = e->list_next) {
            if (!e->in_use && (!oldest || e->stamp < oldest->stamp))
                oldest = e;
        }
        if (!oldest)
            return false;
        free_entry(oldest);
    }
    return true;
}

Entry *get_entry(const qox_obj *obj, const qox_area &ext)
{
    int32_t w = qox_area_get_width(&ext);
    int32_t h = qox_area_get_height(&ext);
    // The 64-bit product keeps a large width times height from wrapping before it is compared with
    // QOX_CACHE_MAX_PX.
    if (w <= 0 || h <= 0 || (uint64_t)w * (uint64_t)h > QOX_CACHE_MAX_PX)
        return nullptr;
    Entry *e = find(obj);
    if (e && (e->w != w || e->h != h)) {
        free_entry(e); /* resized: the pixels are useless */
        e = nullptr;
    }
    if (e)
        return e;
    // A 100 x 50 area needs 5000 qox_color pixels. Checking against the whole budget first keeps
    // make_room from evicting everything for a bitmap that could never fit.
    size_t bytes = (size_t)w * h * sizeof(qox_color);
    if (bytes > g.budget || !make_room(bytes))
        return nullptr;
    e = (Entry *)QoxCMem_calloc(1, sizeof(Entry));
    qox_color *px = e ? (qox_color *)QoxCMem_alloc(bytes) : nullptr;
    if (!px) {
        QoxCMem_free(e);
        return nullptr;
    }
    e->obj = obj;
    e->px = px;
    e->w = w;
    e->h = h;
    // A new bitmap is dirty everywhere, so its first draw renders the whole area.
    e->dirty = {0, 0, (qox_coord)(w - 1), (qox_coord)(h - 1)};
    e->has_dirty = true;
    uint32_t b = bucket_of(obj);
    e->bucket_next = g.buckets[b];
    g.buckets[b] = e;
    e->list_next = g.list;
    g.list = e;
    g.stats.entries++;
    g.stats.bytes += bytes;
    return e;
}

void copy_over(qox_draw_ctx_head *ctx, const Entry *e, const qox_area &ext)
{
    qox_area r;
    if (!qox_area_intersect(&r, ctx->clip_area, &ext) || !qox_area_intersect(&r, &r, ctx->buf_area))
        return;
    auto *dst = static_cast<qox_color *>(ctx->buf);
    int32_t stride = qox_area_get_width(ctx->buf_area);
    for (int32_t y = r.y1; y <= r.y2; y++) {
        const qox_color *s = e->px + (size_t)(y - ext.y1) * e->w + (r.x1 - ext.x1);
        qox_color *d = dst + (size_t)(y - ctx->buf_area->y1) * stride + (r.x1 - ctx->buf_area->x1);
        for (int32_t x = 0; x <= r.x2 - r.x1; x++) {
            uint32_t sa = s[x] >> 24;
            if (sa == 255) {
                d[x] = s[x];
                continue;
            }
            // Every byte, alpha included, becomes src + dst * inv / 255 rounded, capped at 255:
            // with sa 128, inv is 127, a destination byte 200 adds (200 * 127 + 127) / 255 = 100,
            // and a source byte 60 ends as 160.
            uint32_t inv = 255 - sa;
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t c = ((s[x] >> shift) & 0xFF) + (((d[x] >> shift) & 0xFF) * inv + 127) / 255;
                out |= std::min<uint32_t>(c, 255) << shift;
            }
            d[x] = out;
        }
    }
}

} // namespace

void qox_cache_invalidate_(const qox_obj *obj, const qox_area *area, bool moving)
{
    if (g.budget == 0 || !g.list)
        return;
    // A change inside a child also stales each cached ancestor's bitmap. When moving, obj's own
    // bitmap is skipped because its pixels are relative to itself.
    for (const qox_obj *o = obj; o; o = qox_obj_get_parent(o)) {
        if (moving && o == obj)
            continue;
        Entry *e = find(o);
        if (!e)
            continue;
        qox_area ext = qox_obj_ext_draw_area_(o);
        qox_area part;
        if (!qox_area_intersect(&part, area, &ext))
            continue;
        // Into bitmap coordinates: with ext starting at (100, 40), the area 110..119 x 50..59
        // becomes 10..19 x 10..19.
        qox_area_move(&part, (qox_coord)-ext.x1, (qox_coord)-ext.y1);
        if (e->has_dirty)
            qox_area_join(&e->dirty, &e->dirty, &part);
        else
            e->dirty = part;
        e->has_dirty = true;
    }
}

void qox_cache_drop_(qox_obj *obj)
{
    Entry *e = find(obj);
    if (e)
        free_entry(e);
}

bool qox_cache_draw_(qox_obj *obj, qox_draw_ctx_head *ctx, void (*draw_subtree)(qox_draw_ctx_head *ctx, qox_obj *obj))
{
    // false tells the caller to draw obj the usual way.
    if (g.budget == 0 || qox_obj_has_flag(obj, QOX_OBJ_FLAG_OVERFLOW_VISIBLE))
        return false;
    qox_area ext = qox_obj_ext_draw_area_(obj);
    Entry *e = get_entry(obj, ext);
    if (!e)
        return false;
    uint64_t t0 = QoxCTime_monotonicMicros();
    // While draw_subtree runs, make_room skips this entry, so it cannot be freed mid-render.
    e->in_use = true;
    e->stamp = ++g.clock;
    if (e->has_dirty) {
        g.stats.misses++;
        qox_area dirty_abs = e->dirty;
        qox_area_move(&dirty_abs, ext.x1, ext.y1);
        // The dirty part, moved back to screen coordinates, is filled with colour 0 before
        // draw_subtree paints it again.
        qox_refr_fill_(e->px, &ext, &dirty_abs, &dirty_abs, 0, QOX_OPA_COVER);
        qox_draw_ctx_head inner = {e->px, &ext, &dirty_abs};
        // The caller's context is swapped for one whose buffer is the bitmap over ext, clipped to
        // the dirty part, and restored so copy_over uses the caller's buffer and clip.
        qox_draw_ctx_head saved = *ctx;
        *ctx = inner;
        draw_subtree(ctx, obj);
        *ctx = saved;
        e->has_dirty = false;
    } else {
        g.stats.hits++;
    }
    copy_over(ctx, e, ext);
    e->in_use = false;
    g.stats.time_us += QoxCTime_monotonicMicros() - t0;
    return true;
}

void qox_obj_set_cached(qox_obj *obj, bool on)
{
    if (!obj)
        return;
    if (on) {
        qox_obj_add_flag(obj, QOX_OBJ_FLAG_CACHED);
    } else {
        qox_obj_clear_flag(obj, QOX_OBJ_FLAG_CACHED);
        qox_cache_drop_(obj);
    }
    qox_obj_invalidate(obj);
}

bool qox_obj_is_cached(const qox_obj *obj)
{
    return obj && qox_obj_has_flag(obj, QOX_OBJ_FLAG_CACHED);
}

void qox_cache_set_budget(size_t bytes)
{
    // A smaller budget evicts at once; 0 frees every entry not in use and makes later draws return
    // false.
    g.budget = bytes;
    make_room(0);
}

void qox_cache_get_stats(qox_cache_stats *out_stats)
{
    if (out_stats)
        *out_stats = g.stats;
}

void qox_cache_deinit_(void)
{
    while (g.list)
        free_entry(g.list);
    // Resetting the state also sets the budget to 0, turning the cache off.
    g = CacheState{};
}

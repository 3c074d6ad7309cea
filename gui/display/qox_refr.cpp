/* qox_refr.cpp - invalidation and the refresh cycle.
 *
 * Sections: 1. invalidation  2. drawing objects  3. flushing and rotation
 * 4. the refresh (join, bands, parts)  5. the background painter and stats.
 *
 * The refresh renders each invalid area in parts: with a partial buffer in
 * full-width bands, with a screen-sized buffer as one part. A part starts at
 * the deepest object that covers it (objects below it cannot show), draws
 * that subtree, then walks up drawing the later siblings of each ancestor,
 * then the top and the system layer, and is flushed at once.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_display_private.h"
#include "thread/qoxc_time.h"

namespace {

// Pixel capacity of the quarter-turn scratch buffer; flush_rotated sends kRotateChunkPx / width
// rows per chunk, and at least one.
constexpr uint32_t kRotateChunkPx = 10240 / 4; /* pixels of the rotation buffer */

/* The refresh's view of the part being rendered. */
struct RefrState {
    qox_disp *disp = nullptr;          /* display being refreshed */
    uint32_t px = 0;                   /* pixels rendered in this refresh */
    qox_refr_painter_t painter = nullptr; /* paints an object's own look */
    qox_refr_layout_cb_t layout = nullptr; /* updates a screen's layout */
    // ring is circular: ring_next is the slot written next, and ring_cnt stops at
    // QOX_REFR_STAT_RING, so the oldest record is overwritten once the ring is full.
    qox_refr_stat ring[QOX_REFR_STAT_RING] = {}; /* last refreshes */
    uint32_t ring_next = 0;            /* slot of the next record */
    uint32_t ring_cnt = 0;             /* records held */
};

// Starts with the built-in background painter; qox_refr_set_painter replaces it.
RefrState g = {.painter = qox_refr_paint_bg};

// The flushing flags are plain ints in the draw buffer. They are read and written through
// atomic_ref, so an acquire load here sees the release stores made by store_flag.
int load_flag(volatile int &flag)
{
    return std::atomic_ref<int>(const_cast<int &>(flag)).load(std::memory_order_acquire);
}

void store_flag(volatile int &flag, int value)
{
    std::atomic_ref<int>(const_cast<int &>(flag)).store(value, std::memory_order_release);
}

// Spins until the flushing flag drops, calling the driver's wait_cb on each turn when it has one
// and yielding the thread otherwise; it does not return while the flag stays set.
void wait_flush(qox_disp_drv *drv)
{
    while (load_flag(drv->draw_buf->flushing)) {
        if (drv->wait_cb)
            drv->wait_cb(drv);
        else
            std::this_thread::yield();
    }
}

// The whole screen in inclusive coordinates: a 320x240 display gives {0, 0, 319, 239}.
qox_area screen_area(qox_disp *disp)
{
    return {0, 0, (qox_coord)(qox_disp_get_hor_res(disp) - 1), (qox_coord)(qox_disp_get_ver_res(disp) - 1)};
}

bool is_hidden(const qox_obj *obj)
{
    return qox_obj_has_flag(obj, QOX_OBJ_FLAG_HIDDEN);
}

} // namespace

/* ---- 1. Invalidation ------------------------------------------------------------- */

void qox_inv_area(qox_disp *disp, const qox_area *area)
{
    disp = qox_disp_or_default_(disp);
    // Invalidations made while the display renders are dropped, so drawing code cannot add to the
    // list being rendered.
    if (!disp || disp->rendering)
        return;
    // A null area empties the list instead of adding to it.
    if (!area) {
        disp->inv_p = 0;
        return;
    }
    qox_area scr = screen_area(disp);
    qox_area a;
    // Areas wholly off screen are ignored; the rest are clipped to the screen.
    if (!qox_area_intersect(&a, area, &scr))
        return;
    qox_disp_drv *drv = disp->driver;
    // With full refresh every change redraws the whole screen, so the list collapses to one
    // screen-sized entry.
    if (drv->full_refresh) {
        disp->inv_areas[0] = scr;
        disp->inv_p = 1;
        qox_timer_resume(disp->refr_timer);
        return;
    }
    // The driver may adjust the area first; both the containment test and the stored entry use the
    // adjusted area.
    if (drv->rounder_cb)
        drv->rounder_cb(drv, &a);
    // An area already inside a stored one adds nothing.
    for (uint16_t i = 0; i < disp->inv_p; i++) {
        if (qox_area_is_in(&a, &disp->inv_areas[i], 0))
            return;
    }
    // A full list is replaced by one whole-screen entry; every later area then lies inside it and
    // returns at the containment test.
    if (disp->inv_p < QOX_INV_BUF_SIZE) {
        disp->inv_areas[disp->inv_p++] = a;
    } else {
        disp->inv_p = 1;
        disp->inv_areas[0] = scr;
    }
    // Wakes the refresh timer; refresh pauses it again at its start.
    qox_timer_resume(disp->refr_timer);
}

namespace {

/* The visibility walk for an object already known to be on disp. */
bool area_visible_on(qox_disp *disp, const qox_obj *obj, qox_area *area)
{
    // Only objects on the active or previous screen, or on the top or system layer, can be seen.
    qox_obj *scr = qox_obj_get_screen(obj);
    if (scr != disp->act_scr && scr != disp->prev_scr && scr != disp->top_layer && scr != disp->sys_layer)
        return false;
    if (is_hidden(obj))
        return false;
    // The area is narrowed in place. It is first cut to the object's extended draw area, unless
    // its overflow is visible, and then to each ancestor's coordinates. An ancestor with visible
    // overflow leaves it uncut, and a hidden ancestor hides it.
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        const qox_area own = qox_obj_ext_draw_area_(obj);
        if (!qox_area_intersect(area, area, &own))
            return false;
    }
    for (const qox_obj *p = qox_obj_get_parent(obj); p; p = qox_obj_get_parent(p)) {
        if (is_hidden(p))
            return false;
        if (qox_obj_has_flag(p, QOX_OBJ_FLAG_OVERFLOW_VISIBLE))
            continue;
        if (!qox_area_intersect(area, area, &p->coords))
            return false;
    }
    return true;
}

} // namespace

bool qox_obj_area_is_visible(const qox_obj *obj, qox_area *area)
{
    // A null object or area, or an object with no display, is not visible.
    qox_disp *disp = obj && area ? qox_obj_get_disp(obj) : nullptr;
    return disp && area_visible_on(disp, obj, area);
}

void qox_refr_obj_invalidated_(qox_disp *disp, const qox_obj *obj, const qox_area *area, bool moving)
{
    if (!disp || !obj || !area || disp->rendering)
        return;
    /* Bitmaps hear of changes that cannot be seen now as well: an object on
     * a screen not shown, under a hidden parent or clipped away keeps its
     * bitmap and shows it again later. Each entry clips to its own area. */
    qox_cache_invalidate_(obj, area, moving);
    // A copy, because area is const and the visibility walk narrows its argument.
    qox_area a = *area;
    if (!area_visible_on(disp, obj, &a))
        return;
    // Only the visible part reaches the display's list.
    qox_inv_area(disp, &a);
}

void qox_obj_invalidate_area(const qox_obj *obj, const qox_area *area)
{
    qox_disp *disp = qox_obj_get_disp(obj);
    if (disp && area)
        qox_refr_obj_invalidated_(disp, obj, area, false);
}

/* ---- 2. Drawing objects ----------------------------------------------------------- */

namespace {

void send_draw(qox_obj *obj, uint32_t code, qox_draw_ctx_head *ctx)
{
    qox_obj_send_event(obj, code, ctx);
}

void draw_subtree(qox_draw_ctx_head *ctx, qox_obj *obj);

void draw_subtree_plain(qox_draw_ctx_head *ctx, qox_obj *obj)
{
    // clip_in is put back at the end, so callers keep their clip after drawing a subtree.
    const qox_area *clip_in = ctx->clip_area;
    const qox_area grown = qox_obj_ext_draw_area_(obj);
    qox_area clip;
    // The object's own drawing is clipped to its extended draw area.
    bool visible = qox_area_intersect(&clip, clip_in, &grown);
    bool overflow = qox_obj_has_flag(obj, QOX_OBJ_FLAG_OVERFLOW_VISIBLE);
    if (visible) {
        ctx->clip_area = &clip;
        send_draw(obj, QOX_EVENT_DRAW_MAIN_BEGIN, ctx);
        if (g.painter)
            g.painter(ctx, obj);
        send_draw(obj, QOX_EVENT_DRAW_MAIN, ctx);
        send_draw(obj, QOX_EVENT_DRAW_MAIN_END, ctx);
    } else if (!overflow) {
        return;
    }
    // Children are clipped to the object's coordinates unless overflow is visible, in which case
    // they get the caller's clip; if the coordinates miss the clip, no child is drawn.
    qox_area child_clip = *clip_in;
    bool children = overflow || qox_area_intersect(&child_clip, clip_in, &obj->coords);
    if (children) {
        // Children draw in index order, so a later child paints over an earlier one; hidden
        // children are skipped along with their subtrees.
        for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); i++) {
            qox_obj *child = qox_obj_child_at_(obj, i);
            if (is_hidden(child))
                continue;
            ctx->clip_area = &child_clip;
            draw_subtree(ctx, child);
        }
    }
    // The POST events come after all the children, so they paint over them.
    if (visible) {
        ctx->clip_area = &clip;
        send_draw(obj, QOX_EVENT_DRAW_POST_BEGIN, ctx);
        send_draw(obj, QOX_EVENT_DRAW_POST, ctx);
        send_draw(obj, QOX_EVENT_DRAW_POST_END, ctx);
    }
    ctx->clip_area = clip_in;
}

void draw_subtree(qox_draw_ctx_head *ctx, qox_obj *obj)
{
    // A cached object is drawn from its bitmap when qox_cache_draw_ can do so, with
    // draw_subtree_plain re-rendering the dirty part; otherwise it is drawn normally.
    if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_CACHED) && qox_cache_draw_(obj, ctx, draw_subtree_plain))
        return;
    draw_subtree_plain(ctx, obj);
}

/* The drawing of one object can cover the area on its own. */
uint8_t bg_cover(const qox_obj *obj, const qox_area *area)
{
    // An object covers only when its opacity and its background opacity are both full and the area
    // lies inside its coordinates, with the style radius passed to qox_area_is_in.
    if (qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_OPA).num < QOX_OPA_COVER)
        return QOX_COVER_RES_NOT_COVER;
    if (qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_BG_OPA).num < QOX_OPA_COVER)
        return QOX_COVER_RES_NOT_COVER;
    qox_coord radius = (qox_coord)qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_RADIUS).num;
    return qox_area_is_in(area, &obj->coords, radius) ? QOX_COVER_RES_COVER : QOX_COVER_RES_NOT_COVER;
}

qox_obj *find_top(qox_obj *obj, const qox_area *area)
{
    // A hidden object, or one whose coordinates do not fully contain the area, cannot start a
    // part.
    if (!obj || is_hidden(obj) || !qox_area_is_in(area, &obj->coords, 0))
        return nullptr;
    qox_cover_check_info info = {bg_cover(obj, area), area};
    // A COVER_CHECK handler may change the result from bg_cover; a masked result ends the search
    // in this branch.
    qox_obj_send_event(obj, QOX_EVENT_COVER_CHECK, &info);
    if (info.res == QOX_COVER_RES_MASKED)
        return nullptr;
    /* A cached object is drawn whole from its bitmap: start at it. */
    if (!qox_obj_has_flag(obj, QOX_OBJ_FLAG_CACHED)) {
        // The search descends first, so a covering descendant starts the part deeper. Children are
        // tried in index order and the first that returns an object wins; later siblings are still
        // drawn by draw_from.
        for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); i++) {
            qox_obj *found = find_top(qox_obj_child_at_(obj, i), area);
            if (found)
                return found;
        }
    }
    // With no covering descendant, the object itself starts the part only when it covers the area.
    return info.res == QOX_COVER_RES_COVER ? obj : nullptr;
}

void draw_from(qox_draw_ctx_head *ctx, qox_obj *start)
{
    // Drawing climbs from start: at each ancestor, the siblings after the child just left are
    // drawn, then the ancestor's POST events. Example: start is child 2 of five, so children 3 and
    // 4 follow it, then the parent's POST events, then the same at the grandparent.
    const qox_area *clip = ctx->clip_area;
    draw_subtree(ctx, start);
    qox_obj *child = start;
    for (qox_obj *parent = qox_obj_get_parent(child); parent; child = parent, parent = qox_obj_get_parent(parent)) {
        uint32_t cnt = qox_obj_child_cnt_(parent);
        for (uint32_t i = qox_obj_get_index(child) + 1; i < cnt; i++) {
            qox_obj *sib = qox_obj_child_at_(parent, i);
            if (!is_hidden(sib)) {
                ctx->clip_area = clip;
                draw_subtree(ctx, sib);
            }
        }
        ctx->clip_area = clip;
        send_draw(parent, QOX_EVENT_DRAW_POST_BEGIN, ctx);
        send_draw(parent, QOX_EVENT_DRAW_POST, ctx);
        send_draw(parent, QOX_EVENT_DRAW_POST_END, ctx);
    }
    // Leaves ctx->clip_area as it was on entry.
    ctx->clip_area = clip;
}

/* ---- 3. Flushing and rotation --------------------------------------------------------- */

void flush_rotated(qox_disp_drv *drv, const qox_area *area, qox_color *px, bool last)
{
    qox_coord w = qox_area_get_width(area);
    qox_coord h = qox_area_get_height(area);
    // A half turn reverses the pixel order and mirrors the area: with hor_res 320, x1..x2 of 0..9
    // becomes 310..319.
    if (drv->rotated == QOX_DISP_ROT_180) {
        std::reverse(px, px + (size_t)w * h);
        qox_area m = {(qox_coord)(drv->hor_res - 1 - area->x2), (qox_coord)(drv->ver_res - 1 - area->y2),
                      (qox_coord)(drv->hor_res - 1 - area->x1), (qox_coord)(drv->ver_res - 1 - area->y1)};
        drv->flush_cb(drv, &m, px);
        return;
    }
    /* Quarter turns go through a small buffer, a few rows at a time; each
     * chunk must be taken by the driver before the buffer is reused. */
    uint32_t rows_per = std::max<uint32_t>(1, kRotateChunkPx / (uint32_t)w);
    // At a quarter turn, a 100 px wide area gives 2560 / 100 = 25 rows per chunk, which become 100
    // rows of 25 px in tmp. An area wider than kRotateChunkPx gets one row per chunk, and tmp is
    // sized to hold that row.
    auto *tmp = (qox_color *)QoxCMem_alloc(std::max<size_t>(kRotateChunkPx, (size_t)w) * sizeof(qox_color));
    // On allocation failure both flags are cleared so the next wait_flush does not spin forever;
    // the area is not sent.
    if (!tmp) {
        QoxCMessage_print(0, "qox_refr: out of memory rotating a flush; area dropped\n");
        store_flag(drv->draw_buf->flushing, 0);
        store_flag(drv->draw_buf->flushing_last, 0);
        return;
    }
    qox_coord panel_w = drv->hor_res; /* native panel width (logical height at 90/270) */
    qox_coord logical_w = drv->ver_res;
    for (qox_coord y0 = area->y1; y0 <= area->y2; y0 = (qox_coord)(y0 + rows_per)) {
        qox_coord y1 = (qox_coord)std::min<int32_t>(area->y2, y0 + (int32_t)rows_per - 1);
        uint32_t n = (uint32_t)(y1 - y0 + 1);
        qox_area out;
        for (qox_coord y = y0; y <= y1; y++) {
            const qox_color *row = px + (size_t)(y - area->y1) * w;
            for (qox_coord x = area->x1; x <= area->x2; x++) {
                // At 90 degrees the chunk's last row becomes column 0 and x maps straight to row
                // r; at 270 the first row becomes column 0 and x runs backwards.
                uint32_t col = drv->rotated == QOX_DISP_ROT_90 ? (uint32_t)(y1 - y) : (uint32_t)(y - y0);
                uint32_t r = drv->rotated == QOX_DISP_ROT_90 ? (uint32_t)(x - area->x1) : (uint32_t)(area->x2 - x);
                tmp[r * n + col] = row[x - area->x1];
            }
        }
        // At 90 degrees the logical rows map to panel columns counted back from panel_w - 1 and x
        // maps to panel rows; at 270 the rows map straight to columns and x is mirrored by
        // logical_w.
        if (drv->rotated == QOX_DISP_ROT_90)
            out = {(qox_coord)(panel_w - 1 - y1), area->x1, (qox_coord)(panel_w - 1 - y0), area->x2};
        else
            out = {y0, (qox_coord)(logical_w - 1 - area->x2), y1, (qox_coord)(logical_w - 1 - area->x1)};
        bool final_chunk = y1 == area->y2;
        store_flag(drv->draw_buf->flushing, 1);
        // Only the final chunk of the last part carries flushing_last, and each chunk waits for
        // the driver before tmp is refilled.
        store_flag(drv->draw_buf->flushing_last, (last && final_chunk) ? 1 : 0);
        drv->flush_cb(drv, &out, tmp);
        wait_flush(drv);
    }
    QoxCMem_free(tmp);
}

void flush(qox_disp *disp, const qox_area *area)
{
    qox_disp_drv *drv = disp->driver;
    qox_disp_draw_buf *db = drv->draw_buf;
    // With two buffers the other one may still be flushing, so the wait comes here; with one
    // buffer, render_part waited before drawing.
    if (db->buf2)
        wait_flush(drv);
    // last marks the final part of the final area in this refresh.
    bool last = db->last_area && db->last_part;
    store_flag(db->flushing, 1);
    store_flag(db->flushing_last, last ? 1 : 0);
    auto *px = static_cast<qox_color *>(db->buf_act);
    // Without a flush callback the buffer is released at once.
    if (!drv->flush_cb) {
        qox_disp_flush_ready(drv);
    } else if (drv->sw_rotate && drv->rotated != QOX_DISP_ROT_NONE && !drv->full_refresh && !drv->direct_mode) {
        // Software rotation applies only when neither full refresh nor direct mode is on;
        // otherwise the buffer goes to flush_cb unchanged.
        flush_rotated(drv, area, px, last);
    } else {
        drv->flush_cb(drv, area, px);
    }
    // With two buffers the next part renders into the other one while this one flushes.
    if (db->buf2)
        db->buf_act = db->buf_act == db->buf1 ? db->buf2 : db->buf1;
}

/* ---- 4. The refresh ------------------------------------------------------------------- */

/* Renders one part: buf_area is what the buffer represents, clip what is
 * redrawn of it. */
void render_part(qox_disp *disp, const qox_area *buf_area, const qox_area *clip)
{
    qox_disp_drv *drv = disp->driver;
    qox_disp_draw_buf *db = drv->draw_buf;
    // A single buffer may still be flushing the previous part, and drawing into it must wait.
    if (!db->buf2)
        wait_flush(drv);
    auto *ctx = static_cast<qox_draw_ctx_head *>(drv->draw_ctx);
    ctx->buf = db->buf_act;
    ctx->buf_area = buf_area;
    ctx->clip_area = clip;
    // A transparent screen starts from colour 0 at full cover, which clears every channel of the
    // clip, alpha included.
    if (drv->screen_transp)
        qox_refr_fill_(static_cast<qox_color *>(ctx->buf), buf_area, clip, clip, 0, QOX_OPA_COVER);

    // Each shown screen starts at its deepest covering object; nothing below that object is drawn.
    qox_obj *top_act = find_top(disp->act_scr, clip);
    qox_obj *top_prev = disp->prev_scr ? find_top(disp->prev_scr, clip) : nullptr;
    // When neither screen covers the clip, the display's background colour is filled first.
    if (!top_act && !top_prev) {
        /* Images are the drawing layer's; until then the colour stands in. */
        qox_refr_fill_(static_cast<qox_color *>(ctx->buf), buf_area, clip, clip, disp->bg_color, disp->bg_opa);
    }
    // The previous screen is drawn first, so the active one lies above it while both are shown.
    if (disp->prev_scr)
        draw_from(ctx, top_prev ? top_prev : disp->prev_scr);
    draw_from(ctx, top_act ? top_act : disp->act_scr);
    // The top and system layers are drawn whole, over both screens.
    if (disp->top_layer)
        draw_subtree(ctx, disp->top_layer);
    if (disp->sys_layer)
        draw_subtree(ctx, disp->sys_layer);
    g.px += qox_area_get_size(clip);
    // Full refresh flushes once, at the end of refresh; direct mode sends only the clip, because
    // its buffer maps the whole screen.
    if (!drv->full_refresh)
        flush(disp, drv->direct_mode ? clip : buf_area);
}

void render_area(qox_disp *disp, const qox_area *area)
{
    qox_disp_drv *drv = disp->driver;
    qox_disp_draw_buf *db = drv->draw_buf;
    // Full refresh and direct mode render one part into a screen-sized buffer; full refresh
    // redraws the whole screen, direct mode only the area.
    if (drv->full_refresh || drv->direct_mode) {
        qox_area scr = screen_area(disp);
        db->last_part = drv->full_refresh ? 1 : db->last_area;
        render_part(disp, &scr, drv->full_refresh ? &scr : area);
        return;
    }
    int32_t w = qox_area_get_width(area);
    // A 32000 px buffer and a 320 px wide area give 100 rows, so a 250-row area renders as bands
    // of 100, 100 and 50 rows.
    int32_t max_rows = w > 0 ? (int32_t)(db->size / (uint32_t)w) : 0;
    // When not even one row fits, or the width is not positive, the area is skipped.
    if (max_rows <= 0) {
        QoxCMessage_print(1, "qox_refr: draw buffer narrower than an area row; area skipped\n");
        return;
    }
    for (int32_t y = area->y1; y <= area->y2;) {
        int32_t rows = std::min<int32_t>(max_rows, area->y2 - y + 1);
        qox_area band = {area->x1, (qox_coord)y, area->x2, (qox_coord)(y + rows - 1)};
        // The rounder may widen a band; rows are removed until the rounded band fits, and if not
        // even one row fits, the rest of the area is not drawn.
        if (drv->rounder_cb) {
            for (;;) {
                qox_area rounded = {area->x1, (qox_coord)y, area->x2, (qox_coord)(y + rows - 1)};
                drv->rounder_cb(drv, &rounded);
                if (qox_area_get_size(&rounded) <= db->size) {
                    band = rounded;
                    break;
                }
                if (--rows < 1)
                    return; /* even one rounded row does not fit */
            }
        }
        // The band that reaches the area's bottom is its last part.
        db->last_part = band.y2 >= area->y2;
        render_part(disp, &band, &band);
        // The next band starts after this band's own bottom, so rows the rounder added below are
        // not drawn twice.
        y = band.y2 + 1;
    }
}

/* Merges areas that touch or overlap when their bounding box is smaller
 * than the two together. */
void join_areas(qox_disp *disp)
{
    // Example: {0,0,9,9} and {5,0,14,9} overlap, and their box {0,0,14,9} has 150 px against 200,
    // so they merge. {0,0,9,9} and {10,0,19,9} touch, but their box has 200 px, not fewer, so they
    // stay apart.
    for (uint16_t i = 0; i < disp->inv_p; i++) {
        if (disp->inv_area_joined[i])
            continue;
        for (uint16_t j = 0; j < disp->inv_p; j++) {
            if (i == j || disp->inv_area_joined[j])
                continue;
            qox_area &a = disp->inv_areas[i];
            const qox_area &b = disp->inv_areas[j];
            bool touch = a.x1 <= b.x2 + 1 && b.x1 <= a.x2 + 1 && a.y1 <= b.y2 + 1 && b.y1 <= a.y2 + 1;
            if (!touch)
                continue;
            qox_area box;
            qox_area_join(&box, &a, &b);
            if (qox_area_get_size(&box) < qox_area_get_size(&a) + qox_area_get_size(&b)) {
                a = box;
                // A merged area is only marked; later loops skip it and refresh does not render
                // it. The grown area may absorb more areas later in the same inner loop.
                disp->inv_area_joined[j] = 1;
            }
        }
    }
}

void refresh(qox_disp *disp)
{
    uint64_t t0 = QoxCTime_monotonicMicros();
    // The timer is paused for the refresh; qox_inv_area resumes it when new areas arrive.
    qox_timer_pause(disp->refr_timer);
    // The layout callback runs on each shown screen before anything is drawn.
    if (g.layout) {
        qox_obj *screens[] = {disp->act_scr, disp->prev_scr, disp->top_layer, disp->sys_layer};
        for (qox_obj *scr : screens) {
            if (scr)
                g.layout(scr);
        }
    }
    /* Layout may have invalidated: the timer is resumed again, pause it. */
    qox_timer_pause(disp->refr_timer);
    // Without an active screen nothing is drawn and the pending areas are dropped.
    if (!disp->act_scr) {
        disp->inv_p = 0;
        return;
    }
    join_areas(disp);
    // last is the index of the final unjoined area, or -1 when there is none; it decides which
    // area carries last_area.
    int32_t last = -1;
    for (uint16_t i = 0; i < disp->inv_p; i++) {
        if (!disp->inv_area_joined[i])
            last = i;
    }
    qox_disp_drv *drv = disp->driver;
    qox_disp_draw_buf *db = drv->draw_buf;
    uint64_t t_render = QoxCTime_monotonicMicros();
    uint32_t areas = 0;
    g.disp = disp;
    g.px = 0;
    // While rendering is set, qox_inv_area and the invalidation hook ignore new areas.
    disp->rendering = 1;
    db->last_area = 0;
    db->last_part = 0;
    for (int32_t i = 0; i <= last; i++) {
        if (disp->inv_area_joined[i])
            continue;
        db->last_area = i == last;
        db->last_part = 0;
        render_area(disp, &disp->inv_areas[i]);
        areas++;
    }
    // Full refresh renders every area into the screen-sized buffer without flushing, then sends
    // the whole screen once.
    if (drv->full_refresh && last >= 0) {
        db->last_area = 1;
        db->last_part = 1;
        qox_area scr = screen_area(disp);
        flush(disp, &scr);
    }
    disp->rendering = 0;
    g.disp = nullptr;
    // The list and its joined marks are cleared for the next refresh.
    disp->inv_p = 0;
    std::memset(disp->inv_area_joined, 0, sizeof(disp->inv_area_joined));

    uint64_t t_end = QoxCTime_monotonicMicros();
    // A refresh that drew nothing leaves no record. A record holds whole milliseconds since the
    // refresh began (layout included) and since rendering began, the count of areas and the pixels
    // rendered; monitor_cb gets refr_ms and the pixel count.
    if (areas > 0) {
        qox_refr_stat &s = g.ring[g.ring_next];
        s = {(uint32_t)((t_end - t0) / 1000), (uint32_t)((t_end - t_render) / 1000), areas, g.px};
        g.ring_next = (g.ring_next + 1) % QOX_REFR_STAT_RING;
        g.ring_cnt = std::min<uint32_t>(g.ring_cnt + 1, QOX_REFR_STAT_RING);
        if (drv->monitor_cb)
            drv->monitor_cb(drv, s.refr_ms, s.px);
    }
}

} // namespace

/* ---- 5. The background painter ---------------------------------------------------------- */

void qox_refr_paint_bg(void *draw_ctx, qox_obj *obj)
{
    auto *ctx = static_cast<qox_draw_ctx_head *>(draw_ctx);
    qox_opa opa = (qox_opa)qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_BG_OPA).num;
    qox_opa obj_opa = (qox_opa)qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_OPA).num;
    // Background opacity is scaled by the object's opacity: 128 and 128 give 128 * 128 / 255 = 64.
    opa = (qox_opa)((uint32_t)opa * obj_opa / 255u);
    if (opa == QOX_OPA_TRANSP)
        return;
    qox_color color = qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_BG_COLOR).color;
    // The style's colour filter is applied before filling.
    color = qox_obj_style_apply_color_filter(obj, QOX_PART_MAIN, color);
    // Fills the object's coordinates, limited by the current clip and by the buffer.
    qox_refr_fill_(static_cast<qox_color *>(ctx->buf), ctx->buf_area, ctx->clip_area, &obj->coords, color, opa);
}

void qox_refr_timer_cb_(qox_timer *timer)
{
    // The timer's user data is the display it refreshes; with none there is nothing to do.
    auto *disp = static_cast<qox_disp *>(qox_timer_get_user_data(timer));
    if (disp)
        refresh(disp);
}

void qox_refr_now(qox_disp *disp)
{
    // A null display refreshes every display in turn.
    if (disp) {
        refresh(disp);
        return;
    }
    for (qox_disp *d = qox_disp_get_next(nullptr); d; d = qox_disp_get_next(d))
        refresh(d);
}

void qox_refr_set_painter(qox_refr_painter_t painter)
{
    // A null painter skips each object's own look; the draw events are still sent.
    g.painter = painter;
}

void qox_refr_set_layout_cb(qox_refr_layout_cb_t cb)
{
    // A null callback skips the layout step in refresh.
    g.layout = cb;
}

bool qox_refr_get_stat(uint32_t index, qox_refr_stat *out_stat)
{
    if (!out_stat || index >= g.ring_cnt)
        return false;
    // Index 0 is the newest record: with ring_next 3, index 0 reads slot 2 and index 2 reads slot
    // 0.
    uint32_t slot = (g.ring_next + QOX_REFR_STAT_RING - 1 - index) % QOX_REFR_STAT_RING;
    *out_stat = g.ring[slot];
    return true;
}

void qox_refr_reset_(void)
{
    // The records stay in the ring but cannot be read, since qox_refr_get_stat checks the index
    // against ring_cnt.
    g.ring_cnt = 0;
    g.ring_next = 0;
    g.disp = nullptr;
}

void qox_refr_fill_(qox_color *buf, const qox_area *buf_area, const qox_area *clip, const qox_area *area,
                    qox_color color, qox_opa opa)
{
    qox_area r;
    // The filled rectangle is area cut by clip and then by the buffer's own area; nothing is drawn
    // when either cut is empty.
    if (!buf || !qox_area_intersect(&r, area, clip) || !qox_area_intersect(&r, &r, buf_area))
        return;
    // The buffer's width is its stride, so row y starts (y - buf_area->y1) * stride pixels in.
    int32_t stride = qox_area_get_width(buf_area);
    for (int32_t y = r.y1; y <= r.y2; y++) {
        qox_color *row = buf + (size_t)(y - buf_area->y1) * stride + (r.x1 - buf_area->x1);
        int32_t n = r.x2 - r.x1 + 1;
        // Full cover overwrites the pixels, alpha included.
        if (opa >= QOX_OPA_COVER) {
            std::fill(row, row + n, color);
            continue;
        }
        uint32_t inv = 255u - opa;
        for (int32_t x = 0; x < n; x++) {
            qox_color d = row[x];
            uint32_t out = 0;
            // The low three bytes are blended channel by channel with rounding: 255 over 0 at opa
            // 128 gives (255 * 128 + 127) / 255 = 128.
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c = (((color >> shift) & 0xFF) * opa + ((d >> shift) & 0xFF) * inv + 127) / 255;
                out |= c << shift;
            }
            // The top byte is alpha: opa plus the rest of the destination alpha, capped at 255, so
            // opa 128 over 255 gives 128 + 127 = 255.
            uint32_t a = opa + (((d >> 24) & 0xFF) * inv + 127) / 255;
            row[x] = out | (std::min<uint32_t>(a, 255) << 24);
        }
    }
}

/* qox_disp.cpp - display registration, the display list, getters, and the
 * hook table the object core calls.
 *
 * Sections: 1. list and hooks  2. driver and registration  3. getters and
 * setters. Screens and their loading live in qox_disp_scr.cpp, invalidation
 * and the refresh in qox_refr.cpp.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_event.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_anim.h"
#include "gui/display/qox_disp_indev.h"
#include "gui/display/qox_display_private.h"

/* ---- 1. The display list and the core's hooks ---------------------------------- */

namespace {

// Registers displays in a singly linked list with one default and gives the object core a hook
// table, kCoreOps, for screens, resolution, theme, invalidation, animations and the cache.
// Registration allocates a drawing context when the driver has none, creates the refresh timer,
// appends the display, and builds its active screen and two layers while it is temporarily the
// default so those objects land on it. Getters take null for the default display and swap axes at
// quarter turns; removal deletes layers and screens before unlinking and freeing the display.
qox_disp *g_head = nullptr;    /* registered displays, in order */
qox_disp *g_default = nullptr; /* where new screens go */

bool add_screen(qox_disp *disp, qox_obj *scr)
{
    // Grows the array by one slot per screen; on failure the old array and count stay as they were
    // and the caller gets false.
    auto *grown = (qox_obj **)QoxCMem_realloc(disp->screens, (disp->screen_cnt + 1) * sizeof(qox_obj *));
    if (!grown)
        return false;
    disp->screens = grown;
    disp->screens[disp->screen_cnt++] = scr;
    return true;
}

void remove_screen(qox_disp *disp, qox_obj *scr)
{
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        if (disp->screens[i] != scr)
            continue;
        // Shifts later screens down one slot, keeping their order; a screen not in the array
        // leaves the count unchanged.
        std::memmove(&disp->screens[i], &disp->screens[i + 1], (disp->screen_cnt - i - 1) * sizeof(qox_obj *));
        disp->screen_cnt--;
        break;
    }
    /* A deleted screen must not linger in any role. */
    if (disp->act_scr == scr)
        disp->act_scr = nullptr;
    if (disp->prev_scr == scr)
        disp->prev_scr = nullptr;
    if (disp->scr_to_load == scr)
        disp->scr_to_load = nullptr;
    if (disp->top_layer == scr)
        disp->top_layer = nullptr;
    if (disp->sys_layer == scr)
        disp->sys_layer = nullptr;
}

uint32_t get_screen_cnt(qox_disp *disp)
{
    return disp->screen_cnt;
}

qox_obj *get_screen(qox_disp *disp, uint32_t index)
{
    return index < disp->screen_cnt ? disp->screens[index] : nullptr;
}

void clear_act_screen(qox_disp *disp)
{
    disp->act_scr = nullptr;
}

void refr_timer_resume(qox_disp *disp)
{
    if (disp && disp->refr_timer)
        qox_timer_resume(disp->refr_timer);
}

void anim_delete_obj(qox_obj *obj)
{
    qox_anim_del(obj, nullptr);
}

/* The core's animations run as ordinary ones; their callback table rides
 * in user_data. */
const qox_core_anim_ops *core_ops_of(const qox_anim *a)
{
    return static_cast<const qox_core_anim_ops *>(a->user_data);
}

void core_anim_started(qox_anim *a)
{
    // Both callbacks are optional and receive the animated variable, not the animation.
    if (core_ops_of(a)->start_cb)
        core_ops_of(a)->start_cb(a->var);
}

void core_anim_ready(qox_anim *a)
{
    if (core_ops_of(a)->ready_cb)
        core_ops_of(a)->ready_cb(a->var);
}

bool core_anim_start(const qox_core_anim *ca)
{
    if (!ca || !ca->ops || !ca->ops->exec_cb)
        return false;
    // The core's description becomes an ordinary animation: exec_cb runs as given, start and ready
    // go through the two trampolines above, and any path other than EASE_OUT maps to linear.
    qox_anim a;
    qox_anim_init(&a);
    qox_anim_set_var(&a, ca->var);
    qox_anim_set_exec_cb(&a, ca->ops->exec_cb);
    qox_anim_set_start_cb(&a, core_anim_started);
    qox_anim_set_ready_cb(&a, core_anim_ready);
    qox_anim_set_values(&a, ca->start_value, ca->end_value);
    qox_anim_set_time(&a, ca->time_ms);
    qox_anim_set_delay(&a, ca->delay_ms);
    qox_anim_set_early_apply(&a, false);
    qox_anim_set_path_cb(&a, ca->path == QOX_CORE_ANIM_PATH_EASE_OUT ? qox_anim_path_ease_out : qox_anim_path_linear);
    // Stored as user_data for core_ops_of; the const is cast away but the table is only read.
    qox_anim_set_user_data(&a, const_cast<qox_core_anim_ops *>(ca->ops));
    return qox_anim_start(&a) != nullptr;
}

bool core_anim_del(void *var, void (*exec_cb)(void *, int32_t))
{
    // A null var or exec_cb returns false without reaching qox_anim_del.
    return var && exec_cb && qox_anim_del(var, exec_cb);
}

bool core_anim_get_end(void *var, void (*exec_cb)(void *, int32_t), int32_t *end)
{
    qox_anim *a = var && exec_cb ? qox_anim_get(var, exec_cb) : nullptr;
    // end is written only when an animation for var and exec_cb is found; the return says whether
    // one was.
    if (a && end)
        *end = a->end_value;
    return a != nullptr;
}

void layer_init()
{
    qox_anim_core_init();
}

void layer_deinit()
{
    // qox_disp_remove unlinks each display, so this loop empties the list; the screens are deleted
    // before the animation core, cache, loop, refresh state and timers are torn down.
    while (g_head)
        qox_disp_remove(g_head);
    qox_anim_core_deinit();
    qox_cache_deinit_();
    qox_loop_deinit_();
    qox_refr_reset_();
    qox_timer_deinit();
}

const qox_core_disp_ops kCoreOps = {
    .init = layer_init,
    .deinit = layer_deinit,
    .get_default = qox_disp_get_default,
    .get_next = qox_disp_get_next,
    .add_screen = add_screen,
    .remove_screen = remove_screen,
    .get_screen_cnt = get_screen_cnt,
    .get_screen = get_screen,
    .get_act_screen = qox_disp_get_scr_act,
    .clear_act_screen = clear_act_screen,
    .get_hor_res = qox_disp_get_hor_res,
    .get_ver_res = qox_disp_get_ver_res,
    .get_dpi = qox_disp_get_dpi,
    .get_theme = qox_disp_get_theme,
    .invalidate_area = qox_refr_obj_invalidated_,
    .refr_timer_resume = refr_timer_resume,
    .anim_delete_obj = anim_delete_obj,
    .cache_drop = qox_cache_drop_,
    .anim_start = core_anim_start,
    .anim_del = core_anim_del,
    .anim_get_end = core_anim_get_end,
};

bool buffer_holds_screen(const qox_disp_drv *drv)
{
    // Compares pixel counts in 64 bits so the product cannot overflow: an 800 x 480 screen needs
    // 384000 pixels, so an 800 x 40 buffer of 32000 fails.
    return drv->draw_buf && (uint64_t)drv->draw_buf->size >= (uint64_t)drv->hor_res * (uint64_t)drv->ver_res;
}

/* Full refresh and direct mode address the buffer as the whole screen: with
 * a smaller one they would draw past its end, so fall back to bands. */
void fit_modes_to_buffer(qox_disp_drv *drv)
{
    if (buffer_holds_screen(drv))
        return;
    if (drv->full_refresh) {
        drv->full_refresh = 0;
        QoxCMessage_print(1, "full_refresh requires at least screen sized draw buffer(s)\n");
    }
    if (drv->direct_mode) {
        drv->direct_mode = 0;
        QoxCMessage_print(1, "direct_mode requires at least screen sized draw buffer(s)\n");
    }
}

void make_layer(qox_obj *layer)
{
    // Layers lose every style and their clickability; if the special attributes cannot be
    // allocated, only the scrollbar setting is skipped.
    qox_obj_remove_style_all(layer);
    qox_obj_clear_flag(layer, QOX_OBJ_FLAG_CLICKABLE);
    qox_obj_spec_attr *attr = qox_obj_allocate_spec_attr(layer);
    if (attr)
        attr->scrollbar_mode = QOX_SCROLLBAR_MODE_OFF;
}

void unlink_disp(qox_disp *disp)
{
    // A pointer-to-pointer walk, so unlinking the head needs no special case; a display not in the
    // list is left alone.
    for (qox_disp **p = &g_head; *p; p = &(*p)->next) {
        if (*p == disp) {
            *p = disp->next;
            return;
        }
    }
}

} // namespace

const qox_core_disp_ops *qox_disp_core_ops(void)
{
    return &kCoreOps;
}

void qox_disp_install(void)
{
    qox_core_set_disp_ops(&kCoreOps);
    qox_indev_set_host_ops(qox_disp_indev_host_ops());
}

void qox_builtin_layers_install_(void)
{
    qox_disp_install();
    qox_event_layer_install();
}

void qox_builtin_layers_remove_(void)
{
    // Clears the core's input hooks as well as the display and host tables.
    qox_core_set_disp_ops(nullptr);
    qox_core_set_indev_ops(nullptr);
    qox_indev_set_host_ops(nullptr);
}

/* ---- 2. Driver and registration -------------------------------------------------- */

void qox_disp_drv_init(qox_disp_drv *drv)
{
    if (!drv)
        return;
    *drv = qox_disp_drv{};
    // Every field is zeroed first, then the non-zero defaults set; physical resolutions of -1 make
    // the physical getters fall back to the logical ones.
    drv->hor_res = 320;
    drv->ver_res = 240;
    drv->physical_hor_res = -1;
    drv->physical_ver_res = -1;
    drv->antialiasing = 1;
    drv->dpi = QOX_DPI_DEF;
    drv->color_chroma_key = 0xFF00FF00u;
    drv->draw_ctx_size = QOX_DISP_DRAW_CTX_SIZE_DEF;
}

void qox_disp_draw_buf_init(qox_disp_draw_buf *draw_buf, void *buf1, void *buf2, uint32_t size_px)
{
    if (!draw_buf)
        return;
    *draw_buf = qox_disp_draw_buf{};
    // Rendering starts in the first buffer.
    draw_buf->buf1 = buf1;
    draw_buf->buf2 = buf2;
    draw_buf->buf_act = buf1;
    draw_buf->size = size_px;
}

qox_disp *qox_disp_drv_register(qox_disp_drv *drv)
{
    // A driver without a draw buffer or with a non-positive resolution is refused before anything
    // is allocated.
    if (!drv || !drv->draw_buf || drv->hor_res <= 0 || drv->ver_res <= 0)
        return nullptr;
    auto *disp = (qox_disp *)QoxCMem_calloc(1, sizeof(qox_disp));
    if (!disp)
        return nullptr;
    // own_ctx records whether this call allocated the context, so a failure frees only a context
    // it created and leaves a caller's context untouched.
    bool own_ctx = false;
    if (!drv->draw_ctx) {
        /* The refresh writes the context's first fields itself. */
        size_t size = std::max<size_t>(drv->draw_ctx_size, sizeof(qox_draw_ctx_head));
        // Sized to at least qox_draw_ctx_head: a draw_ctx_size of 0 still gets room for its three
        // fields.
        drv->draw_ctx = QoxCMem_calloc(1, size);
        if (!drv->draw_ctx) {
            QoxCMem_free(disp);
            return nullptr;
        }
        own_ctx = true;
        if (drv->draw_ctx_init)
            drv->draw_ctx_init(drv, drv->draw_ctx);
    }
    disp->driver = drv;
    // The new display is default while the timer, screen and layers are created, so
    // qox_obj_create(nullptr) below puts them on it.
    qox_disp *prev_default = g_default;
    g_default = disp;
    disp->refr_timer = qox_timer_create(qox_refr_timer_cb_, QOX_DISP_REFR_PERIOD, disp);
    if (!disp->refr_timer) {
        // On timer failure the default, the context (deinit first) and the node are undone, and
        // draw_ctx is null again if this call set it.
        g_default = prev_default;
        if (own_ctx) {
            if (drv->draw_ctx_deinit)
                drv->draw_ctx_deinit(drv, drv->draw_ctx);
            QoxCMem_free(drv->draw_ctx);
            drv->draw_ctx = nullptr;
        }
        QoxCMem_free(disp);
        return nullptr;
    }
    // Appended at the tail so qox_disp_get_next visits displays in registration order.
    qox_disp **tail = &g_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = disp;

    QoxCMessage_print(3, "qox_disp_drv_register -> full_refresh: %d and buffer size %d and w = %d and h %d\n",
                      (int)drv->full_refresh, (int)drv->draw_buf->size, (int)drv->hor_res, (int)drv->ver_res);
    // A full_refresh or direct_mode request with a buffer smaller than the screen is switched off
    // with a message rather than refused.
    fit_modes_to_buffer(drv);
    disp->bg_color = 0xFFFFFFFFu;
    disp->bg_opa = QOX_OPA_COVER;
    disp->inv_p = 0;

    /* One default theme serves every display. */
    if (prev_default && prev_default->theme && qox_theme_default_is_inited())
        disp->theme = prev_default->theme;
    else
        disp->theme = qox_theme_default_init(disp, qox_palette_main(QOX_PALETTE_BLUE), qox_palette_main(QOX_PALETTE_RED),
                                             false, qox_font_default());

    // Invalidating the active screen makes the first refresh draw it.
    disp->act_scr = qox_obj_create(nullptr);
    disp->top_layer = qox_obj_create(nullptr);
    disp->sys_layer = qox_obj_create(nullptr);
    if (disp->top_layer)
        make_layer(disp->top_layer);
    if (disp->sys_layer)
        make_layer(disp->sys_layer);
    qox_obj_invalidate(disp->act_scr);

    // Only the first registered display becomes default; later ones hand it back to the earlier
    // default.
    g_default = prev_default ? prev_default : disp;
    qox_timer_ready(disp->refr_timer);
    return disp;
}

void qox_disp_drv_update(qox_disp *disp, qox_disp_drv *new_drv)
{
    disp = qox_disp_or_default_(disp);
    if (!disp || !new_drv)
        return;
    // When the new record brings no context, the old record's is moved over and nulled there, so
    // qox_disp_remove frees it once through the current record; passing the same record skips
    // this.
    if (new_drv->draw_ctx == nullptr && disp->driver != new_drv) {
        new_drv->draw_ctx = disp->driver->draw_ctx; /* the context stays with the display */
        disp->driver->draw_ctx = nullptr;
    }
    disp->driver = new_drv;
    fit_modes_to_buffer(new_drv);
    qox_coord w = qox_disp_get_hor_res(disp);
    qox_coord h = qox_disp_get_ver_res(disp);
    // Every screen, layers included, is reset to the new logical size, which already reflects
    // rotation, and gets SIZE_CHANGED with its old coordinates.
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        qox_obj *scr = disp->screens[i];
        qox_area old = scr->coords;
        qox_area_set(&scr->coords, 0, 0, (qox_coord)(w - 1), (qox_coord)(h - 1));
        qox_obj_send_event(scr, QOX_EVENT_SIZE_CHANGED, &old);
    }
    // Pending areas are dropped since they were measured for the old size; the active screen is
    // then invalidated whole.
    qox_inv_area(disp, nullptr);
    if (disp->act_scr)
        qox_obj_invalidate(disp->act_scr);
    for (uint32_t i = 0; i < disp->screen_cnt; i++) {
        // Marks the layout of every object in every screen dirty so the next refresh repositions
        // them for the new size.
        QoxCObject_walk(&disp->screens[i]->base,
                        [](QoxCObject *o, void *) -> int {
                            qox_obj_mark_layout_as_dirty(reinterpret_cast<qox_obj *>(o));
                            return 0;
                        },
                        nullptr);
    }
    if (new_drv->drv_update_cb)
        new_drv->drv_update_cb(new_drv);
}

void qox_disp_remove(qox_disp *disp)
{
    if (!disp)
        return;
    /* Devices stay registered but no longer point at a freed display. */
    for (qox_indev *indev = qox_indev_get_next(nullptr); indev; indev = qox_indev_get_next(indev)) {
        if (indev->driver && indev->driver->disp == disp)
            indev->driver->disp = nullptr;
    }
    /* The layers first, then the screens, newest first. */
    if (disp->sys_layer)
        qox_obj_delete(disp->sys_layer);
    if (disp->top_layer)
        qox_obj_delete(disp->top_layer);
    // Each qox_obj_delete must take its screen out of the array through remove_screen, or this
    // loop would not end; deleting the last entry means nothing has to shift.
    while (disp->screen_cnt > 0)
        qox_obj_delete(disp->screens[disp->screen_cnt - 1]);
    QoxCMem_free(disp->screens);
    unlink_disp(disp);
    // The context is freed through the current driver record, which qox_disp_drv_update keeps as
    // its owner.
    qox_timer_del(disp->refr_timer);
    qox_disp_drv *drv = disp->driver;
    if (drv && drv->draw_ctx) {
        if (drv->draw_ctx_deinit)
            drv->draw_ctx_deinit(drv, drv->draw_ctx);
        QoxCMem_free(drv->draw_ctx);
        drv->draw_ctx = nullptr;
    }
    // The default falls back to the first remaining display, or null when none is left.
    if (g_default == disp)
        g_default = g_head;
    QoxCMem_free(disp);
}

void qox_disp_set_default(qox_disp *disp)
{
    g_default = disp;
}

qox_disp *qox_disp_get_default(void)
{
    return g_default;
}

qox_disp *qox_disp_get_next(qox_disp *disp)
{
    // Null starts at the head; the last display returns null.
    return disp ? disp->next : g_head;
}

/* ---- 3. Getters and setters ---------------------------------------------------------- */

namespace {

bool turned(const qox_disp_drv *drv)
{
    return drv->rotated == QOX_DISP_ROT_90 || drv->rotated == QOX_DISP_ROT_270;
}

} // namespace

qox_coord qox_disp_get_hor_res(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    // At 90 or 270 degrees the driver's sizes swap, so an 800 x 480 driver reports 480 wide.
    return turned(disp->driver) ? disp->driver->ver_res : disp->driver->hor_res;
}

qox_coord qox_disp_get_ver_res(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    return turned(disp->driver) ? disp->driver->hor_res : disp->driver->ver_res;
}

qox_coord qox_disp_get_physical_hor_res(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    const qox_disp_drv *d = disp->driver;
    qox_coord phys = turned(d) ? d->physical_ver_res : d->physical_hor_res;
    // A physical size of 0 or -1 falls back to the logical one.
    return phys > 0 ? phys : qox_disp_get_hor_res(disp);
}

qox_coord qox_disp_get_physical_ver_res(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    const qox_disp_drv *d = disp->driver;
    qox_coord phys = turned(d) ? d->physical_hor_res : d->physical_ver_res;
    return phys > 0 ? phys : qox_disp_get_ver_res(disp);
}

/* The display's corner seen in the rotated panel: a quarter turn brings the
 * other axis in, a half turn measures from the far edge. */
qox_coord qox_disp_get_offset_x(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    const qox_disp_drv *d = disp->driver;
    switch (d->rotated) {
    case QOX_DISP_ROT_90: return d->offset_y;
    // Turned half way, with a 480-wide panel, hor_res 400 and offset_x 20, the corner lies 480 -
    // 400 - 20 = 60 from the far edge.
    case QOX_DISP_ROT_180: return (qox_coord)(qox_disp_get_physical_hor_res(disp) - d->hor_res - d->offset_x);
    case QOX_DISP_ROT_270: return (qox_coord)(qox_disp_get_physical_hor_res(disp) - d->ver_res - d->offset_y);
    default: return d->offset_x;
    }
}

qox_coord qox_disp_get_offset_y(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return 0;
    const qox_disp_drv *d = disp->driver;
    switch (d->rotated) {
    case QOX_DISP_ROT_90: return (qox_coord)(qox_disp_get_physical_ver_res(disp) - d->hor_res - d->offset_x);
    case QOX_DISP_ROT_180: return (qox_coord)(qox_disp_get_physical_ver_res(disp) - d->ver_res - d->offset_y);
    case QOX_DISP_ROT_270: return d->offset_x;
    default: return d->offset_y;
    }
}

bool qox_disp_get_antialiasing(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    // With no display at all the answer is false.
    return disp && disp->driver->antialiasing;
}

qox_coord qox_disp_get_dpi(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    // Falls back to QOX_DPI_DEF when no display exists.
    return disp ? (qox_coord)disp->driver->dpi : (qox_coord)QOX_DPI_DEF;
}

void qox_disp_set_scale(qox_disp *disp, uint32_t scale)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return;
    // dpi follows the scale: 512 gives 512 * 130 / 256 = 260, and the upper clamp 1920 gives 975,
    // inside the 10-bit dpi field.
    disp->scale = std::clamp<uint32_t>(scale, 128, 1920);
    disp->driver->dpi = disp->scale * QOX_DPI_DEF / QOX_DISP_SCALE_ONE;
}

uint32_t qox_disp_get_scale(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    // An unset scale of 0 reads as 1.0.
    return (disp && disp->scale) ? disp->scale : QOX_DISP_SCALE_ONE;
}

int32_t qox_disp_scale(qox_disp *disp, int32_t value)
{
    int64_t s = qox_disp_get_scale(disp);
    // Rounds the magnitude half up and restores the sign, so negatives mirror positives: scale 384
    // and -5 give (5 * 384 + 128) >> 8 = 8, then -8.
    int64_t mag = ((value < 0 ? -(int64_t)value : value) * s + 128) >> 8;
    return (int32_t)(value < 0 ? -mag : mag);
}

void qox_disp_flush_ready(qox_disp_drv *drv)
{
    if (!drv || !drv->draw_buf)
        return;
    // Release stores through atomic_ref, paired with the acquire load below, let a driver thread
    // clear both flags while the GUI thread reads them.
    std::atomic_ref<int>(const_cast<int &>(drv->draw_buf->flushing)).store(0, std::memory_order_release);
    std::atomic_ref<int>(const_cast<int &>(drv->draw_buf->flushing_last)).store(0, std::memory_order_release);
}

bool qox_disp_flush_is_last(qox_disp_drv *drv)
{
    return drv && drv->draw_buf &&
           std::atomic_ref<int>(const_cast<int &>(drv->draw_buf->flushing_last)).load(std::memory_order_acquire) != 0;
}

qox_theme *qox_disp_get_theme(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->theme : nullptr;
}

void qox_disp_set_theme(qox_disp *disp, qox_theme *theme)
{
    disp = qox_disp_or_default_(disp);
    if (disp)
        disp->theme = theme;
}

void qox_disp_set_bg_color(qox_disp *disp, qox_color color)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return;
    disp->bg_color = color;
    // Covers the whole logical screen so the new background is redrawn everywhere.
    qox_area all = {0, 0, (qox_coord)(qox_disp_get_hor_res(disp) - 1), (qox_coord)(qox_disp_get_ver_res(disp) - 1)};
    qox_inv_area(disp, &all);
}

void qox_disp_set_bg_opa(qox_disp *disp, qox_opa opa)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return;
    disp->bg_opa = opa;
    qox_area all = {0, 0, (qox_coord)(qox_disp_get_hor_res(disp) - 1), (qox_coord)(qox_disp_get_ver_res(disp) - 1)};
    qox_inv_area(disp, &all);
}

void qox_disp_set_bg_image(qox_disp *disp, const void *img_src)
{
    disp = qox_disp_or_default_(disp);
    if (!disp)
        return;
    disp->bg_img = img_src;
    qox_area all = {0, 0, (qox_coord)(qox_disp_get_hor_res(disp) - 1), (qox_coord)(qox_disp_get_ver_res(disp) - 1)};
    qox_inv_area(disp, &all);
}

uint32_t qox_disp_get_inactive_time(qox_disp *disp)
{
    // With null, the smallest elapsed time over all displays; UINT32_MAX when none is registered.
    if (disp)
        return qox_tick_elaps(disp->last_activity_time);
    uint32_t least = UINT32_MAX;
    for (qox_disp *d = g_head; d; d = d->next)
        least = std::min(least, qox_tick_elaps(d->last_activity_time));
    return least;
}

void qox_disp_trig_activity(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    if (disp)
        disp->last_activity_time = qox_tick_get();
}

qox_timer *qox_disp_get_refr_timer(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->refr_timer : nullptr;
}

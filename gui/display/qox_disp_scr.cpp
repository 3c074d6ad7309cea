/* qox_disp_scr.cpp - screens and layers: loading a screen, with or without
 * an animation.
 *
 * An animated load keeps scr_to_load set until the new screen's animation
 * starts (then it becomes active and the old one prev_scr) and ends (then
 * the old one is told, and deleted when the load asked for it). Screens are
 * moved by shifting the coordinates of their whole tree: coordinates are
 * absolute and screens are outside any layout.
 */
#include "debugger/qoxc_message.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_anim.h"
#include "gui/display/qox_display_private.h"

namespace {

struct Shift {
    qox_coord dx; /* horizontal move */
    qox_coord dy; /* vertical move */
};

int shift_one(QoxCObject *o, void *user)
{
    auto *obj = reinterpret_cast<qox_obj *>(o);
    const Shift *s = static_cast<const Shift *>(user);
    qox_area_move(&obj->coords, s->dx, s->dy);
    return 0;
}

void move_screen(qox_obj *scr, qox_coord x, qox_coord y)
{
    Shift s = {(qox_coord)(x - scr->coords.x1), (qox_coord)(y - scr->coords.y1)};
    if (s.dx == 0 && s.dy == 0)
        return;
    qox_obj_invalidate(scr);
    QoxCObject_walk(&scr->base, shift_one, &s);
    qox_obj_invalidate(scr);
}

void set_x_cb(void *var, int32_t v)
{
    auto *scr = static_cast<qox_obj *>(var);
    move_screen(scr, (qox_coord)v, scr->coords.y1);
}

void set_y_cb(void *var, int32_t v)
{
    auto *scr = static_cast<qox_obj *>(var);
    move_screen(scr, scr->coords.x1, (qox_coord)v);
}

void set_opa_cb(void *var, int32_t v)
{
    qox_obj_set_local_style_prop(static_cast<qox_obj *>(var), QOX_STYLE_OPA, qox_style_value_num(v), QOX_PART_MAIN);
}

void reset_screen(qox_obj *scr)
{
    qox_anim_del(scr, nullptr);
    move_screen(scr, 0, 0);
    qox_obj_remove_local_style_prop(scr, QOX_STYLE_OPA, QOX_PART_MAIN);
}

/* Finishes an earlier animated load at once. */
void complete_pending(qox_disp *disp, qox_obj *keep)
{
    qox_obj *s = disp->scr_to_load;
    qox_obj *old = disp->prev_scr ? disp->prev_scr : (disp->act_scr != s ? disp->act_scr : nullptr);
    reset_screen(s);
    if (old)
        reset_screen(old);
    disp->act_scr = s;
    disp->prev_scr = nullptr;
    disp->scr_to_load = nullptr;
    if (disp->del_prev && old && old != keep)
        qox_obj_delete(old);
    disp->del_prev = 0;
    qox_obj_invalidate(s);
}

void load_started(qox_anim *a)
{
    auto *scr = static_cast<qox_obj *>(a->var);
    qox_disp *disp = qox_obj_get_disp(scr);
    if (!disp)
        return;
    disp->prev_scr = disp->act_scr;
    disp->act_scr = scr;
    qox_obj_send_event(scr, QOX_EVENT_SCREEN_LOAD_START, nullptr);
}

void load_ready(qox_anim *a)
{
    auto *scr = static_cast<qox_obj *>(a->var);
    qox_disp *disp = qox_obj_get_disp(scr);
    if (!disp)
        return;
    qox_obj *prev = disp->prev_scr;
    /* A handler may delete either screen: the new one's SCREEN_LOADED
     * handler, say, frees the previous screen. */
    QoxCObjectEvent scr_guard, prev_guard;
    qox_obj_guard_push_(&scr_guard, scr);
    qox_obj_guard_push_(&prev_guard, prev);
    qox_obj_send_event(scr, QOX_EVENT_SCREEN_LOADED, nullptr);
    if (prev && qox_obj_guard_alive_(&prev_guard))
        qox_obj_send_event(prev, QOX_EVENT_SCREEN_UNLOADED, nullptr);
    /* The events may have deleted or replaced the previous screen. */
    prev = disp->prev_scr;
    disp->prev_scr = nullptr;
    disp->scr_to_load = nullptr;
    if (disp->del_prev && prev) {
        disp->del_prev = 0;
        qox_obj_delete(prev);
    }
    if (qox_obj_guard_alive_(&scr_guard)) {
        qox_obj_remove_local_style_prop(scr, QOX_STYLE_OPA, QOX_PART_MAIN);
        qox_obj_invalidate(scr);
    }
    qox_obj_guard_pop_(&prev_guard);
    qox_obj_guard_pop_(&scr_guard);
}

} // namespace

qox_obj *qox_disp_get_scr_act(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->act_scr : nullptr;
}

qox_obj *qox_disp_get_scr_prev(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->prev_scr : nullptr;
}

qox_obj *qox_disp_get_layer_top(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->top_layer : nullptr;
}

qox_obj *qox_disp_get_layer_sys(qox_disp *disp)
{
    disp = qox_disp_or_default_(disp);
    return disp ? disp->sys_layer : nullptr;
}

void qox_disp_load_scr(qox_obj *scr)
{
    qox_disp *disp = qox_obj_get_disp(scr);
    if (!disp || qox_obj_get_parent(scr) != nullptr || disp->act_scr == scr)
        return;
    qox_obj *old = disp->act_scr;
    /* A handler may delete either screen (the old one is often freed as
     * soon as it is unloaded, or once the new one is loaded). */
    QoxCObjectEvent scr_guard, old_guard;
    qox_obj_guard_push_(&scr_guard, scr);
    qox_obj_guard_push_(&old_guard, old);
    if (old) {
        qox_obj_send_event(old, QOX_EVENT_SCREEN_UNLOAD_START, nullptr);
        if (qox_obj_guard_alive_(&scr_guard))
            qox_obj_send_event(scr, QOX_EVENT_SCREEN_LOAD_START, nullptr);
    }
    bool loaded = qox_obj_guard_alive_(&scr_guard);
    if (loaded) {
        disp->act_scr = scr;
        qox_obj_send_event(scr, QOX_EVENT_SCREEN_LOADED, nullptr);
    }
    if (loaded && old && qox_obj_guard_alive_(&old_guard))
        qox_obj_send_event(old, QOX_EVENT_SCREEN_UNLOADED, nullptr);
    if (qox_obj_guard_alive_(&scr_guard))
        qox_obj_invalidate(scr);
    qox_obj_guard_pop_(&old_guard);
    qox_obj_guard_pop_(&scr_guard);
}

void qox_scr_load_anim(qox_obj *scr, qox_scr_load_anim_t anim_type, uint32_t time, uint32_t delay, bool auto_del)
{
    qox_disp *disp = qox_obj_get_disp(scr);
    if (!disp || qox_obj_get_parent(scr) != nullptr)
        return;
    if (disp->scr_to_load)
        complete_pending(disp, scr);
    qox_obj *act = disp->act_scr;
    if (act == scr)
        return;

    disp->scr_to_load = scr;
    if (disp->prev_scr && disp->del_prev) {
        qox_obj *left = disp->prev_scr;
        disp->prev_scr = nullptr;
        qox_obj_delete(left);
    }
    disp->prev_scr = nullptr;
    disp->del_prev = auto_del ? 1 : 0;

    reset_screen(scr);
    if (act)
        reset_screen(act);

    if (act) {
        /* The handler may delete the old screen (then nothing moves it out)
         * or the new one (then there is nothing to load). */
        QoxCObjectEvent scr_guard, act_guard;
        qox_obj_guard_push_(&scr_guard, scr);
        qox_obj_guard_push_(&act_guard, act);
        qox_obj_send_event(act, QOX_EVENT_SCREEN_UNLOAD_START, nullptr);
        bool act_alive = qox_obj_guard_pop_(&act_guard);
        if (!qox_obj_guard_pop_(&scr_guard))
            return;
        if (!act_alive)
            act = nullptr;
    }

    qox_coord w = qox_disp_get_hor_res(disp);
    qox_coord h = qox_disp_get_ver_res(disp);
    qox_anim a_new;
    qox_anim_init(&a_new);
    qox_anim_set_var(&a_new, scr);
    qox_anim_set_start_cb(&a_new, load_started);
    qox_anim_set_ready_cb(&a_new, load_ready);
    qox_anim_set_time(&a_new, time);
    qox_anim_set_delay(&a_new, delay);
    qox_anim_set_early_apply(&a_new, false);
    qox_anim a_old = a_new;
    a_old.var = act;
    a_old.start_cb = nullptr;
    a_old.ready_cb = nullptr;

    struct Move {
        qox_anim_exec_cb_t cb; /* axis */
        int32_t new_from;      /* where the new screen starts */
        int32_t old_to;        /* where the old one goes; 0 stays */
    };
    Move m = {nullptr, 0, 0};
    switch (anim_type) {
    case QOX_SCR_LOAD_ANIM_OVER_LEFT: m = {set_x_cb, w, 0}; break;
    case QOX_SCR_LOAD_ANIM_OVER_RIGHT: m = {set_x_cb, -w, 0}; break;
    case QOX_SCR_LOAD_ANIM_OVER_TOP: m = {set_y_cb, h, 0}; break;
    case QOX_SCR_LOAD_ANIM_OVER_BOTTOM: m = {set_y_cb, -h, 0}; break;
    case QOX_SCR_LOAD_ANIM_MOVE_LEFT: m = {set_x_cb, w, -w}; break;
    case QOX_SCR_LOAD_ANIM_MOVE_RIGHT: m = {set_x_cb, -w, w}; break;
    case QOX_SCR_LOAD_ANIM_MOVE_TOP: m = {set_y_cb, h, -h}; break;
    case QOX_SCR_LOAD_ANIM_MOVE_BOTTOM: m = {set_y_cb, -h, h}; break;
    case QOX_SCR_LOAD_ANIM_FADE_ON: m = {set_opa_cb, QOX_OPA_TRANSP, 0}; break;
    default: break;
    }
    if (m.cb) {
        qox_anim_set_exec_cb(&a_new, m.cb);
        qox_anim_set_values(&a_new, m.new_from, m.cb == set_opa_cb ? QOX_OPA_COVER : 0);
    }
    if (!qox_anim_start(&a_new)) {
        QoxCMessage_print(1, "qox_scr_load_anim: out of memory, loading without animation\n");
        disp->scr_to_load = nullptr;
        qox_disp_load_scr(scr);
        if (auto_del && act)
            qox_obj_delete(act);
        return;
    }
    if (act && m.old_to != 0) {
        qox_anim_set_exec_cb(&a_old, m.cb);
        qox_anim_set_values(&a_old, 0, m.old_to);
        qox_anim_start(&a_old);
    }
}

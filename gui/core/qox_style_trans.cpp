/* qox_style_trans.cpp - style transitions: properties that move from their
 * old-state value to their new-state value when an object's state changes;
 * and the fades, which animate the object's local opacity.
 *
 * A running transition is a record in a list plus a value in the object's
 * transition style (an entry flagged is_trans, placed first so it wins the
 * lookup). Each record is driven by an animation of the display layer from
 * 0 to 255 that waits out the delay; without a display layer (or when the
 * animation cannot start) its own clock, started at -delay, is advanced by
 * qox_style_trans_advance instead. The progress 0..255 decides the value
 * written. At the end the property leaves the transition style, and the
 * lookup falls through to the new state's own value.
 */
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj_style.h"

namespace {

constexpr uint32_t kMaxCollected = 32;

/* One running transition. */
struct TransRecord {
    TransRecord *next;         /* list link (newest first) */
    qox_obj *obj;              /* the object */
    qox_style_prop prop;       /* the property */
    qox_part part;             /* the part */
    qox_style_value start;     /* value at the start */
    qox_style_value end;       /* value at the end */
    int32_t act_time;          /* ms since the start; negative while delayed */
    uint32_t time;             /* duration in ms */
    qox_style_trans_path_cb path; /* null: linear */
    bool started;              /* the delay has passed */
    bool animated;             /* driven by an animation, not by qox_style_trans_advance */
};

TransRecord *g_records = nullptr;

void trans_anim_exec(void *var, int32_t value);
void trans_anim_start(void *var);
void trans_anim_ready(void *var);

const qox_core_anim_ops kTransAnimOps = {
    .exec_cb = trans_anim_exec,
    .start_cb = trans_anim_start,
    .ready_cb = trans_anim_ready,
};

/* Frees an unlinked record and stops its animation. */
void free_record(TransRecord *record)
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    if (record->animated && ops != nullptr && ops->anim_del != nullptr) {
        ops->anim_del(record, trans_anim_exec);
    }
    QoxCMem_free(record);
}

/* A property collected for a state change. */
struct Collected {
    qox_style_prop prop;                    /* the property */
    qox_part part;                          /* its part */
    qox_state mask;                         /* state mask of the style that listed it */
    const qox_style_transition_dsc *dsc;    /* how it animates */
};

qox_obj_style *find_trans_entry(qox_obj *obj, qox_part part)
{
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        if (obj->styles[i].is_trans && QOX_SELECTOR_PART(obj->styles[i].selector) == part) {
            return &obj->styles[i];
        }
    }
    return nullptr;
}

qox_style *get_or_add_trans_style(qox_obj *obj, qox_part part)
{
    qox_obj_style *entry = find_trans_entry(obj, part);
    if (entry != nullptr) {
        return entry->style;
    }
    if (obj->style_cnt >= QOX_OBJ_STYLE_MAX) {
        return nullptr;
    }
    auto *style = static_cast<qox_style *>(QoxCMem_alloc(sizeof(qox_style)));
    void *grown = QoxCMem_realloc(obj->styles, (obj->style_cnt + 1u) * sizeof(qox_obj_style));
    if (style == nullptr || grown == nullptr) {
        QoxCMem_free(style);
        if (grown != nullptr) {
            obj->styles = static_cast<qox_obj_style *>(grown);
        }
        return nullptr;
    }
    qox_style_init(style);
    obj->styles = static_cast<qox_obj_style *>(grown);
    memmove(&obj->styles[1], &obj->styles[0], obj->style_cnt * sizeof(qox_obj_style));
    memset(&obj->styles[0], 0, sizeof(qox_obj_style));
    obj->styles[0].style = style;
    obj->styles[0].selector = part;
    obj->styles[0].is_trans = 1;
    obj->style_cnt = static_cast<uint16_t>(obj->style_cnt + 1) & 0x3F;
    qox_style_cache_bump();
    return style;
}

/* Drops empty transition entries of the object's part (any part with QOX_PART_ANY). */
void drop_empty_trans_entries(qox_obj *obj, qox_part part)
{
    for (uint32_t i = 0; i < obj->style_cnt;) {
        qox_obj_style &e = obj->styles[i];
        if (e.is_trans && (part == QOX_PART_ANY || QOX_SELECTOR_PART(e.selector) == part) &&
            qox_style_is_empty(e.style)) {
            qox_style_reset(e.style);
            QoxCMem_free(e.style);
            memmove(&obj->styles[i], &obj->styles[i + 1], (obj->style_cnt - i - 1u) * sizeof(qox_obj_style));
            obj->style_cnt = static_cast<uint16_t>(obj->style_cnt - 1) & 0x3F;
            if (obj->style_cnt == 0) {
                QoxCMem_free(obj->styles);
                obj->styles = nullptr;
            }
            qox_style_cache_bump();
            continue;
        }
        i++;
    }
}

void unlink_record(TransRecord *record)
{
    for (TransRecord **link = &g_records; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            free_record(record);
            return;
        }
    }
}

bool is_listed(const TransRecord *record)
{
    for (const TransRecord *r = g_records; r != nullptr; r = r->next) {
        if (r == record) {
            return true;
        }
    }
    return false;
}

bool other_record_exists(const TransRecord *record)
{
    for (const TransRecord *r = g_records; r != nullptr; r = r->next) {
        if (r != record && r->obj == record->obj && r->part == record->part && r->prop == record->prop) {
            return true;
        }
    }
    return false;
}

/* Deletes the records of (obj, part, prop) older than `keep`: those after it
 * in the list (newest first). A newer one still waiting for its delay stays,
 * since it holds the state the object is heading for. */
void delete_older(TransRecord *keep)
{
    if (!is_listed(keep)) {
        return;
    }
    TransRecord **link = &keep->next;
    while (*link != nullptr) {
        TransRecord *r = *link;
        if (r->obj == keep->obj && r->part == keep->part && r->prop == keep->prop) {
            *link = r->next;
            free_record(r);
            continue;
        }
        link = &r->next;
    }
}

uint32_t mix_channel(uint32_t start, uint32_t end, int32_t v)
{
    return (end * static_cast<uint32_t>(v) + start * static_cast<uint32_t>(255 - v) + 127u) / 255u;
}

qox_style_value interpolate(qox_style_prop prop, qox_style_value start, qox_style_value end, int32_t v)
{
    if (qox_style_prop_is_color(prop)) {
        if (v <= 0) {
            return start;
        }
        if (v >= 255) {
            return end;
        }
        qox_color out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            out |= mix_channel((start.color >> shift) & 0xFF, (end.color >> shift) & 0xFF, v) << shift;
        }
        uint32_t alpha = (((start.color >> 24) & 0xFF) * static_cast<uint32_t>(255 - v) + 255u * v + 127u) / 255u;
        return qox_style_value_color(out | (alpha << 24));
    }
    switch (prop) {
    case QOX_STYLE_COLOR_FILTER_DSC:
        return (start.ptr != nullptr && (end.ptr == nullptr || v <= 127)) ? start : end;
    case QOX_STYLE_BORDER_SIDE:
    case QOX_STYLE_BORDER_POST:
    case QOX_STYLE_TEXT_FONT:
    case QOX_STYLE_TRANSITION:
    case QOX_STYLE_BLEND_MODE:
        return v >= 255 ? end : start;
    default:
        break;
    }
    /* Other pointers would be meaningless halfway: they switch at the end. */
    if (qox_style_prop_is_ptr(prop)) {
        return v >= 255 ? end : start;
    }
    if (v <= 0) {
        return start;
    }
    if (v >= 255) {
        return end;
    }
    return qox_style_value_num(start.num + ((end.num - start.num) * v >> 8));
}

/* The value shown in `state`, with or without running transitions. */
qox_style_value value_in_state(qox_obj *obj, qox_part part, qox_style_prop prop, qox_state state, bool skip_trans)
{
    qox_state saved = obj->state;
    obj->state = state;
    obj->skip_trans = skip_trans ? 1 : 0;
    qox_style_value value = qox_obj_get_style_prop(obj, part, prop);
    obj->skip_trans = 0;
    obj->state = saved;
    return value;
}

qox_style_value circle_to_radius(const qox_obj *obj, qox_style_value v)
{
    if (v.num != QOX_RADIUS_CIRCLE) {
        return v;
    }
    int32_t w = qox_area_get_width(&obj->coords);
    int32_t h = qox_area_get_height(&obj->coords);
    return qox_style_value_num((w / 2 < h / 2 ? w / 2 : h / 2) + 1);
}

void create_transition(qox_obj *obj, const Collected &c, qox_state old_state, qox_state new_state)
{
    qox_style_value v1 = value_in_state(obj, c.part, c.prop, old_state, true);
    qox_style_value v2 = value_in_state(obj, c.part, c.prop, new_state, true);
    if (qox_style_value_equal(c.prop, v1, v2)) {
        return;
    }
    qox_style_value start = value_in_state(obj, c.part, c.prop, old_state, false);
    qox_style_value end = v2;
    if (c.prop == QOX_STYLE_RADIUS) {
        start = circle_to_radius(obj, start);
        end = circle_to_radius(obj, end);
    }
    qox_style *trans = get_or_add_trans_style(obj, c.part);
    auto *record = static_cast<TransRecord *>(QoxCMem_calloc(1, sizeof(TransRecord)));
    if (trans == nullptr || record == nullptr) {
        QoxCMem_free(record);
        return;
    }
    qox_style_set_prop(trans, c.prop, start);
    record->obj = obj;
    record->prop = c.prop;
    record->part = c.part;
    record->start = start;
    record->end = end;
    record->act_time = -static_cast<int32_t>(c.dsc->delay);
    record->time = c.dsc->time;
    record->path = c.dsc->path;
    record->next = g_records;
    g_records = record;
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    if (ops != nullptr && ops->anim_start != nullptr) {
        qox_core_anim anim = {};
        anim.ops = &kTransAnimOps;
        anim.var = record;
        anim.start_value = 0;
        anim.end_value = 255;
        anim.time_ms = c.dsc->time;
        anim.delay_ms = c.dsc->delay;
        anim.path = QOX_CORE_ANIM_PATH_LINEAR;
        record->animated = ops->anim_start(&anim);
    }
}

void write_value(TransRecord *r, qox_style_value value)
{
    qox_obj_style *entry = find_trans_entry(r->obj, r->part);
    if (entry == nullptr) {
        return;
    }
    qox_style_value old;
    bool had = qox_style_get_prop(entry->style, r->prop, &old);
    if (had && qox_style_value_equal(r->prop, old, value)) {
        return;
    }
    qox_style_set_prop(entry->style, r->prop, value);
    qox_obj_refresh_style(r->obj, r->part, r->prop);
}

/* The end of a record: its value leaves the transition style unless a newer
 * transition of the same property still runs. */
void finish(TransRecord *r)
{
    if (!other_record_exists(r)) {
        qox_obj_style *entry = find_trans_entry(r->obj, r->part);
        if (entry != nullptr) {
            qox_style_remove_prop(entry->style, r->prop);
            drop_empty_trans_entries(r->obj, r->part);
        }
    }
    unlink_record(r);
}

/* The delay is over: the shown value is read again as the start, and older
 * transitions of the same property give way. */
void record_start(TransRecord *r)
{
    r->started = true;
    qox_obj_style *entry = find_trans_entry(r->obj, r->part);
    r->start = qox_obj_get_style_prop(r->obj, r->part, r->prop);
    delete_older(r);
    if (entry != nullptr) {
        qox_style_set_prop(entry->style, r->prop, r->start);
    }
}

void record_step(TransRecord *r, int32_t progress)
{
    int32_t v = r->path != nullptr ? r->path(progress) : progress;
    write_value(r, interpolate(r->prop, r->start, r->end, v));
}

void trans_anim_start(void *var)
{
    auto *r = static_cast<TransRecord *>(var);
    if (is_listed(r) && !r->started) {
        record_start(r);
    }
}

void trans_anim_exec(void *var, int32_t value)
{
    auto *r = static_cast<TransRecord *>(var);
    if (is_listed(r) && r->started) {
        record_step(r, value);
    }
}

void trans_anim_ready(void *var)
{
    auto *r = static_cast<TransRecord *>(var);
    if (is_listed(r)) {
        /* Its animation is over and gone: nothing left to stop. */
        r->animated = false;
        finish(r);
    }
}

} // namespace

/* Forgets the object's records on part without touching its styles. */
void qox_style_trans_forget_obj_(qox_obj *obj, qox_part part)
{
    TransRecord **link = &g_records;
    while (*link != nullptr) {
        TransRecord *r = *link;
        if (r->obj == obj && (part == QOX_PART_ANY || r->part == part)) {
            *link = r->next;
            free_record(r);
            continue;
        }
        link = &r->next;
    }
}

extern "C" void qox_obj_style_delete_transitions(qox_obj *obj, qox_part part)
{
    if (obj == nullptr) {
        return;
    }
    TransRecord **link = &g_records;
    while (*link != nullptr) {
        TransRecord *r = *link;
        if (r->obj == obj && (part == QOX_PART_ANY || r->part == part)) {
            qox_obj_style *entry = find_trans_entry(obj, r->part);
            if (entry != nullptr) {
                qox_style_remove_prop(entry->style, r->prop);
            }
            *link = r->next;
            free_record(r);
            continue;
        }
        link = &r->next;
    }
    drop_empty_trans_entries(obj, part);
}

extern "C" void qox_obj_style_start_state_transitions(qox_obj *obj, qox_state old_state)
{
    if (obj == nullptr) {
        return;
    }
    qox_state new_state = obj->state;
    Collected collected[kMaxCollected];
    uint32_t count = 0;
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        const qox_obj_style &e = obj->styles[i];
        qox_state mask = QOX_SELECTOR_STATE(e.selector);
        qox_style_value v;
        if (e.is_trans || (mask & ~new_state) != 0 || !qox_style_get_prop(e.style, QOX_STYLE_TRANSITION, &v) ||
            v.ptr == nullptr) {
            continue;
        }
        auto *dsc = static_cast<const qox_style_transition_dsc *>(v.ptr);
        qox_part part = QOX_SELECTOR_PART(e.selector);
        for (const qox_style_prop *p = dsc->props; p != nullptr && *p != 0; ++p) {
            uint32_t k = 0;
            while (k < count && !(collected[k].prop == *p && collected[k].part == part)) {
                k++;
            }
            if (k < count) {
                if (mask > collected[k].mask) { /* the more specific state wins */
                    collected[k].mask = mask;
                    collected[k].dsc = dsc;
                }
            } else if (count < kMaxCollected) {
                collected[count++] = Collected{*p, part, mask, dsc};
            }
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        create_transition(obj, collected[k], old_state, new_state);
    }
}

extern "C" void qox_style_trans_advance(uint32_t elapsed_ms)
{
    /* Collect first: refreshing an object may send events whose handlers
     * start or delete transitions. */
    uint32_t count = qox_style_trans_count();
    if (count == 0) {
        return;
    }
    auto **list = static_cast<TransRecord **>(QoxCMem_alloc(count * sizeof(TransRecord *)));
    if (list == nullptr) {
        return;
    }
    uint32_t n = 0;
    for (TransRecord *r = g_records; r != nullptr && n < count; r = r->next) {
        list[n++] = r;
    }
    for (uint32_t i = 0; i < n; ++i) {
        TransRecord *r = list[i];
        if (!is_listed(r)) {
            continue; /* deleted by an earlier step */
        }
        if (r->animated) {
            continue; /* its animation keeps its time */
        }
        r->act_time += static_cast<int32_t>(elapsed_ms);
        if (r->act_time < 0) {
            continue;
        }
        if (!r->started) {
            record_start(r);
        }
        int32_t progress = r->time == 0 || static_cast<uint32_t>(r->act_time) >= r->time
                               ? 255
                               : static_cast<int32_t>(static_cast<uint32_t>(r->act_time) * 255u / r->time);
        record_step(r, progress);
        /* The refresh may have deleted the object, and with it this record. */
        if (progress >= 255 && is_listed(r)) {
            finish(r);
        }
    }
    QoxCMem_free(list);
}

extern "C" uint32_t qox_style_trans_count(void)
{
    uint32_t count = 0;
    for (const TransRecord *r = g_records; r != nullptr; r = r->next) {
        count++;
    }
    return count;
}

extern "C" void qox_style_trans_forget_all(void)
{
    while (g_records != nullptr) {
        TransRecord *next = g_records->next;
        free_record(g_records);
        g_records = next;
    }
}

/* ---- Fades ------------------------------------------------------------------------------------ */

namespace {

void fade_exec(void *var, int32_t value)
{
    qox_obj_set_local_style_prop(static_cast<qox_obj *>(var), QOX_STYLE_OPA, qox_style_value_num(value),
                                 QOX_PART_MAIN);
}

void fade_in_ready(void *var)
{
    qox_obj_remove_local_style_prop(static_cast<qox_obj *>(var), QOX_STYLE_OPA, QOX_PART_MAIN);
}

const qox_core_anim_ops kFadeInOps = {.exec_cb = fade_exec, .start_cb = nullptr, .ready_cb = fade_in_ready};
const qox_core_anim_ops kFadeOutOps = {.exec_cb = fade_exec, .start_cb = nullptr, .ready_cb = nullptr};

/* Both fades share fade_exec, so a new one replaces a running one. */
bool start_fade(qox_obj *obj, const qox_core_anim_ops *ops, int32_t from, int32_t to, uint32_t time, uint32_t delay)
{
    const qox_core_disp_ops *host = qox_core_get_disp_ops();
    if (host == nullptr || host->anim_start == nullptr) {
        return false;
    }
    qox_core_anim anim = {};
    anim.ops = ops;
    anim.var = obj;
    anim.start_value = from;
    anim.end_value = to;
    anim.time_ms = time;
    anim.delay_ms = delay;
    anim.path = QOX_CORE_ANIM_PATH_LINEAR;
    return host->anim_start(&anim);
}

} // namespace

extern "C" void qox_obj_fade_in(qox_obj *obj, uint32_t time, uint32_t delay)
{
    if (obj == nullptr) {
        return;
    }
    fade_exec(obj, QOX_OPA_TRANSP);
    if (!start_fade(obj, &kFadeInOps, QOX_OPA_TRANSP, QOX_OPA_COVER, time, delay)) {
        fade_in_ready(obj);
    }
}

extern "C" void qox_obj_fade_out(qox_obj *obj, uint32_t time, uint32_t delay)
{
    if (obj == nullptr) {
        return;
    }
    int32_t from = qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_OPA).num;
    if (!start_fade(obj, &kFadeOutOps, from, QOX_OPA_TRANSP, time, delay)) {
        fade_exec(obj, QOX_OPA_TRANSP);
    }
}

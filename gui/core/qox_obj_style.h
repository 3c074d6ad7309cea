/* qox_obj_style.h - styles on objects: entries, local styles, the cascading
 * lookup, change reporting, transitions and the property cache.
 *
 * An object keeps an ordered list of entries (style + selector). Local and
 * transition entries come first, then shared styles, newest first. A lookup
 * for (part, property) takes the best entry whose part matches and whose
 * state mask is a subset of the object's state (an exact state match wins at
 * once, otherwise the largest mask, the earlier entry on ties); inheritable
 * properties of the main part fall back to the parent; the rest to the
 * built-in default.
 *
 *   qox_obj_set_style_bg_color(btn, qox_color_hex(0xFF0000), QOX_PART_MAIN | QOX_STATE_PRESSED);
 *   qox_color c = qox_obj_get_style_bg_color(btn, QOX_PART_MAIN);
 *
 * Transitions: when the state changes, properties listed in a matching
 * style's QOX_STYLE_TRANSITION descriptor move from the old to the new value
 * over the descriptor's time. Each runs as an animation of the display
 * layer (0..255 over the time, after the delay); only when no display layer
 * is installed do they wait for qox_style_trans_advance to move them on.
 */
#ifndef QOX_OBJ_STYLE_H
#define QOX_OBJ_STYLE_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_obj.h"
#include "gui/core/qox_style.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of an object's style list. */
struct qox_obj_style {
    qox_style *style;       /* the style (owned by the object when local or transition) */
    uint32_t selector : 24; /* part | state mask */
    uint32_t is_local : 1;  /* owned by the object */
    uint32_t is_trans : 1;  /* holds running transition values */
    uint32_t reserved : 6;  /* unused */
};

#define QOX_OBJ_STYLE_MAX 63 /* the 6-bit count's limit */

/* ---- Entries ------------------------------------------------------------------- */

void qox_obj_add_style(qox_obj *obj, qox_style *style, qox_style_selector selector);
/* Removes entries of this style (any with null) whose state equals the
 * selector's (any with 0xFFFF) and whose part equals it (any with QOX_PART_ANY). */
void qox_obj_remove_style(qox_obj *obj, qox_style *style, qox_style_selector selector);
void qox_obj_remove_style_all(qox_obj *obj);

void qox_obj_set_local_style_prop(qox_obj *obj, qox_style_prop prop, qox_style_value value,
                                  qox_style_selector selector);
/* True when the object has a local value for exactly this selector. */
bool qox_obj_get_local_style_prop(const qox_obj *obj, qox_style_prop prop, qox_style_value *out_value,
                                  qox_style_selector selector);
bool qox_obj_remove_local_style_prop(qox_obj *obj, qox_style_prop prop, qox_style_selector selector);

/* ---- Lookup ------------------------------------------------------------------------ */

qox_style_value qox_obj_get_style_prop(const qox_obj *obj, qox_part part, qox_style_prop prop);

/* The text alignment with AUTO resolved: a right-to-left base direction
 * gives RIGHT, anything else LEFT. The toolkit has no right-to-left text
 * detection, so with base direction AUTO the text counts as left-to-right. */
uint8_t qox_obj_get_style_text_align_resolved(const qox_obj *obj, qox_part part, const char *txt);

/* Property cache counters (hits and misses since start). */
void qox_style_cache_get_stats(uint64_t *out_hits, uint64_t *out_misses);

/* ---- Change reporting ---------------------------------------------------------------- */

void qox_obj_refresh_style(qox_obj *obj, qox_part part, qox_style_prop prop);
/* Refreshes every object on every display that uses the style (all objects for null). */
void qox_obj_report_style_change(qox_style *style);
void qox_obj_enable_style_refresh(bool enable);
bool qox_obj_style_refresh_enabled(void);

/* How the styles that apply differ between two states: 0 not at all,
 * 1 only drawing, 2 the extended draw size may change, 3 layout. */
uint8_t qox_obj_style_state_compare(qox_obj *obj, qox_state state1, qox_state state2);

/* Largest extended draw size the part's shadow, outline and transform need. */
qox_coord qox_obj_calculate_ext_draw_size(qox_obj *obj, qox_part part);

/* The colour after the part's colour filter (unchanged without one). */
qox_color qox_obj_style_apply_color_filter(const qox_obj *obj, qox_part part, qox_color color);

/* ---- Transitions ------------------------------------------------------------------------- */

/* Starts transitions for the state change old_state -> obj->state (called
 * by the state setters after storing the new state). */
void qox_obj_style_start_state_transitions(qox_obj *obj, qox_state old_state);
/* Advances by elapsed_ms the transitions that no animation drives (those
 * started while no display layer was installed). */
void qox_style_trans_advance(uint32_t elapsed_ms);
/* Number of running transition records (all objects). */
uint32_t qox_style_trans_count(void);
/* Deletes the object's transitions on part (QOX_PART_ANY for all). */
void qox_obj_style_delete_transitions(qox_obj *obj, qox_part part);
/* Forgets every transition record without touching objects (deinit). */
void qox_style_trans_forget_all(void);

/* ---- Fades ------------------------------------------------------------------------------------ */

/* Fade in: the object's local QOX_STYLE_OPA (main part) drops to 0 at once
 * and rises to 255 over time ms once delay ms have passed; at the end the
 * local value is removed. Fade out: it falls from the current opacity to 0
 * and stays. A new fade replaces a running one. Without a display layer
 * the end is applied at once. */
void qox_obj_fade_in(qox_obj *obj, uint32_t time, uint32_t delay);
void qox_obj_fade_out(qox_obj *obj, uint32_t time, uint32_t delay);

/* ---- Typed setters and getters ------------------------------------------------------------- */

#define QOX_OBJ_STYLE_SETTER_(id, NAME, name, type, kind)                                               \
    static inline void qox_obj_set_style_##name(qox_obj *obj, type value, qox_style_selector selector) \
    {                                                                                                   \
        qox_obj_set_local_style_prop(obj, QOX_STYLE_##NAME, QOX_STYLE_VALUE_##kind##_(value), selector); \
    }
QOX_STYLE_PROP_LIST(QOX_OBJ_STYLE_SETTER_)
#undef QOX_OBJ_STYLE_SETTER_

#define QOX_OBJ_STYLE_GET_NUM_(v, type) ((type)(v).num)
#define QOX_OBJ_STYLE_GET_COLOR_(v, type) ((v).color)
#define QOX_OBJ_STYLE_GET_PTR_(v, type) ((type)(v).ptr)
#define QOX_OBJ_STYLE_GETTER_(id, NAME, name, type, kind)                                 \
    static inline type qox_obj_get_style_##name(const qox_obj *obj, qox_part part)       \
    {                                                                                     \
        qox_style_value v = qox_obj_get_style_prop(obj, part, QOX_STYLE_##NAME);         \
        return QOX_OBJ_STYLE_GET_##kind##_(v, type);                                      \
    }
QOX_STYLE_PROP_LIST(QOX_OBJ_STYLE_GETTER_)
#undef QOX_OBJ_STYLE_GETTER_

/* Paddings on all sides at once (the five paddings and the two gaps). */
static inline void qox_obj_set_style_pad_all(qox_obj *obj, qox_coord value, qox_style_selector selector)
{
    qox_obj_set_style_pad_top(obj, value, selector);
    qox_obj_set_style_pad_bottom(obj, value, selector);
    qox_obj_set_style_pad_left(obj, value, selector);
    qox_obj_set_style_pad_right(obj, value, selector);
}

#ifdef __cplusplus
}
#endif

#endif

/* qox_core_private.h - what the object core's files share among themselves.
 * Not for use outside gui/core, except by the display layer: it walks the
 * children arrays, reads the drawn area and defines the built-in layer
 * installation declared here. */
#ifndef QOX_CORE_PRIVATE_H
#define QOX_CORE_PRIVATE_H

#include "gui/core/qox_obj.h"

/* Children array of an object (the base object's), in creation order. */
uint32_t qox_obj_child_cnt_(const qox_obj *obj);
qox_obj *qox_obj_child_at_(const qox_obj *obj, uint32_t index);
/* Appends child under parent; false when out of memory. */
bool qox_obj_link_child_(qox_obj *parent, qox_obj *child);
/* Takes child out of its parent's array (or its display's screen array). */
void qox_obj_unlink_(qox_obj *obj);

/* A record on the running-event stack that is marked when obj is deleted:
 * push it before calling out, pop it after, then ask whether obj survived.
 * Works whichever dispatcher is installed; obj may be null. */
void qox_obj_guard_push_(QoxCObjectEvent *guard, qox_obj *obj);
bool qox_obj_guard_pop_(QoxCObjectEvent *guard); /* true: obj still exists */
/* While the guard is pushed: whether its object still exists. */
static inline bool qox_obj_guard_alive_(const QoxCObjectEvent *guard)
{
    return (guard->flags & QOXC_OBJECT_EVENT_FLAG_DELETED) == 0;
}

/* The object's coordinates grown on every side by its extra draw size:
 * all its drawing can touch. */
qox_area qox_obj_ext_draw_area_(const qox_obj *obj);

/* Stores the new state and updates styles, transitions and drawing. */
void qox_obj_set_state_(qox_obj *obj, qox_state new_state);

/* While set, invalidations come from an object that only moved. */
void qox_obj_set_invalidate_moving_(const qox_obj *obj);

/* Applies the display's theme chain to a new object (qox_theme.cpp). */
void qox_theme_apply_on_init_(qox_obj *obj);

/* The built-in display and event layers, put into (and taken out of) the
 * hook tables by qox_init/qox_deinit when the program installed none. The
 * display layer defines these, as it is the one that knows both. */
void qox_builtin_layers_install_(void);
void qox_builtin_layers_remove_(void);

/* Clears the property cache arrays (qox_obj_style.cpp). */
void qox_style_cache_clear_arrays();

/* Removes every style entry of the object, freeing local and transition styles. */
void qox_obj_style_free_all_(qox_obj *obj);

#endif

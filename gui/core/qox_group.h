/* qox_group.h - focus groups: an ordered set of objects that keypads and
 * encoders move the focus through.
 *
 *   qox_group *g = qox_group_create();
 *   qox_group_add_obj(g, a);          // the first member is focused at once
 *   qox_group_add_obj(g, b);
 *   qox_indev_set_group(keypad, g);
 *   qox_group_focus_next(g);          // a -> b (and back to a: wrap is on)
 *
 * A new group focuses the previous member when the focused one is removed
 * and wraps at the ends. All calls belong to the GUI thread.
 */
#ifndef QOX_GROUP_H
#define QOX_GROUP_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_group qox_group;
typedef void (*qox_group_focus_cb)(qox_group *group);

enum {
    QOX_GROUP_REFOCUS_POLICY_NEXT = 0,
    QOX_GROUP_REFOCUS_POLICY_PREV = 1
};

/* A focus group. */
struct qox_group {
    qox_group *next;             /* group list */
    qox_obj **objs;              /* members in insertion order */
    uint32_t obj_cnt;            /* members in use */
    uint32_t obj_cap;            /* slots allocated */
    qox_obj *obj_focus;          /* the focused member or null */
    qox_group_focus_cb focus_cb; /* called after the focus moved */
    void *user_data;             /* the application's */
    uint8_t frozen : 1;          /* focus moves are refused */
    uint8_t editing : 1;         /* keys go to the focused member */
    uint8_t refocus_policy : 1;  /* QOX_GROUP_REFOCUS_POLICY_... */
    uint8_t wrap : 1;            /* focus walks wrap at the ends */
};

qox_group *qox_group_create(void); /* null when out of memory */
void qox_group_delete(qox_group *group);
void qox_group_set_default(qox_group *group);
qox_group *qox_group_get_default(void);
void qox_group_add_obj(qox_group *group, qox_obj *obj);
void qox_group_remove_obj(qox_obj *obj);
void qox_group_remove_all_objs(qox_group *group);
void qox_group_swap_obj(qox_obj *obj1, qox_obj *obj2);
void qox_group_focus_obj(qox_obj *obj);
void qox_group_focus_next(qox_group *group);
void qox_group_focus_prev(qox_group *group);
void qox_group_focus_freeze(qox_group *group, bool frozen);
/* Sends the key to the focused member as KEY; false when there is none or
 * the member was deleted by it. */
bool qox_group_send_data(qox_group *group, uint32_t key);
void qox_group_set_focus_cb(qox_group *group, qox_group_focus_cb cb);
void qox_group_set_refocus_policy(qox_group *group, uint32_t policy);
void qox_group_set_editing(qox_group *group, bool editing);
void qox_group_set_wrap(qox_group *group, bool wrap);
qox_obj *qox_group_get_focused(const qox_group *group);
bool qox_group_get_editing(const qox_group *group);
uint32_t qox_group_get_obj_count(const qox_group *group);
qox_group *qox_obj_get_group(const qox_obj *obj);

#ifdef __cplusplus
}
#endif

#endif

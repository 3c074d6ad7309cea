/* qox_indev_private.h - what the event, device, group, scrolling and
 * notification files share. Not for use outside gui/core. */
#ifndef QOX_INDEV_PRIVATE_H
#define QOX_INDEV_PRIVATE_H

#include "gui/core/qox_group.h"
#include "gui/core/qox_indev.h"

/* Devices (qox_indev.cpp). */
uint32_t qox_indev_tick_get_(); /* the host's tick, 0 without one */
void qox_indev_list_forget_();
void qox_indev_obj_deleted_(qox_obj *obj);
bool qox_indev_act_is_scrolling_();
bool qox_indev_is_keypad_like_(void *indev);
void qox_indev_group_deleted_(qox_group *group);
/* The device that should hear a group's focus changes. */
qox_indev *qox_indev_for_group_(const qox_group *group);
/* The pointer helper of the active device (0,0 without one). */
void qox_indev_act_point_(qox_point *out_point);

/* Groups (qox_group.cpp). */
void qox_group_list_forget_();
void qox_group_add_default_(qox_obj *obj);
bool qox_group_is_editing_(qox_obj *obj);

/* Event callbacks (qox_event.cpp): frees the descriptors of a dying object. */
void qox_event_free_dsc_(qox_obj *obj);

/* Scrolling (qox_indev_scroll.cpp). */
void qox_scroll_readjust_hook_(qox_obj *obj);
void qox_scrollbar_invalidate_hook_(qox_obj *obj);
void qox_scroll_by_key_hook_(qox_obj *obj, uint32_t key);
void qox_scroll_to_view_hook_(qox_obj *obj);
void qox_scroll_to_zero_hook_(qox_obj *obj);
/* Drag scrolling during a press, and the throw after it. */
void qox_indev_scroll_handler_(qox_indev *indev);
void qox_indev_scroll_throw_handler_(qox_indev *indev);
/* Ends a running throw at once (a new press came). */
void qox_indev_scroll_end_(qox_indev *indev);

#endif

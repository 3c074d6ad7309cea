/* qox_event_code.h - the toolkit's event codes and the event record.
 *
 * An event is the core library's object event (QoxCObjectEvent): it is built
 * on the sender's stack and pushed on the per-thread stack of running events,
 * so that deleting an object marks every running event aimed at it.
 * The dispatcher (callbacks, bubbling, input) lives with the input layer;
 * the object core only sends through qox_obj_send_event (qox_obj.h).
 */
#ifndef QOX_EVENT_CODE_H
#define QOX_EVENT_CODE_H

#include "foundation/qoxc_object.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef QoxCObjectEvent qox_event;

typedef enum qox_event_code {
    QOX_EVENT_ALL = 0,
    QOX_EVENT_PRESSED = 1,
    QOX_EVENT_PRESSING = 2,
    QOX_EVENT_PRESS_LOST = 3,
    QOX_EVENT_SHORT_CLICKED = 4,
    QOX_EVENT_LONG_PRESSED = 5,
    QOX_EVENT_LONG_PRESSED_REPEAT = 6,
    QOX_EVENT_CLICKED = 7,
    QOX_EVENT_RELEASED = 8,
    QOX_EVENT_SCROLL_BEGIN = 9,
    QOX_EVENT_SCROLL_END = 10,
    QOX_EVENT_SCROLL = 11,
    QOX_EVENT_GESTURE = 12,
    QOX_EVENT_KEY = 13,
    QOX_EVENT_FOCUSED = 14,
    QOX_EVENT_DEFOCUSED = 15,
    QOX_EVENT_LEAVE = 16,
    QOX_EVENT_HIT_TEST = 17,
    QOX_EVENT_COVER_CHECK = 18,
    QOX_EVENT_REFR_EXT_DRAW_SIZE = 19,
    QOX_EVENT_DRAW_MAIN_BEGIN = 20,
    QOX_EVENT_DRAW_MAIN = 21,
    QOX_EVENT_DRAW_MAIN_END = 22,
    QOX_EVENT_DRAW_POST_BEGIN = 23,
    QOX_EVENT_DRAW_POST = 24,
    QOX_EVENT_DRAW_POST_END = 25,
    QOX_EVENT_DRAW_PART_BEGIN = 26,
    QOX_EVENT_DRAW_PART_END = 27,
    QOX_EVENT_VALUE_CHANGED = 28,
    QOX_EVENT_INSERT = 29,
    /* 30 is kept free */
    QOX_EVENT_READY = 31,
    QOX_EVENT_CANCEL = 32,
    QOX_EVENT_DELETE = 33,
    QOX_EVENT_CHILD_CHANGED = 34,
    QOX_EVENT_CHILD_CREATED = 35,
    QOX_EVENT_CHILD_DELETED = 36,
    QOX_EVENT_SCREEN_UNLOAD_START = 37,
    QOX_EVENT_SCREEN_LOAD_START = 38,
    QOX_EVENT_SCREEN_LOADED = 39,
    QOX_EVENT_SCREEN_UNLOADED = 40,
    QOX_EVENT_SIZE_CHANGED = 41,
    QOX_EVENT_STYLE_CHANGED = 42,
    QOX_EVENT_LAYOUT_CHANGED = 43,
    QOX_EVENT_GET_SELF_SIZE = 44,
    QOX_EVENT_KEY_RELEASED = 45
} qox_event_code;

/* The last built-in code; qox_event_register_id counts up from here. In a
 * callback filter bit 7 marks a pre-process callback. */
#define QOX_EVENT_LAST_BUILTIN 45u
#define QOX_EVENT_PREPROCESS 0x80u
#define QOX_EVENT_CODE_MASK 0x7Fu

/* Key codes of keypads and encoders; other values are characters. */
typedef uint32_t qox_key;
enum {
    QOX_KEY_HOME = 2,
    QOX_KEY_END = 3,
    QOX_KEY_BACKSPACE = 8,
    QOX_KEY_NEXT = 9,
    QOX_KEY_ENTER = 10,
    QOX_KEY_PREV = 11,
    QOX_KEY_UP = 17,
    QOX_KEY_DOWN = 18,
    QOX_KEY_RIGHT = 19,
    QOX_KEY_LEFT = 20,
    QOX_KEY_ESC = 27,
    QOX_KEY_DEL = 127
};

#ifdef __cplusplus
}
#endif

#endif

/* qox_obj.h - toolkit objects: the object record, class descriptors, flags
 * and states, creation and deletion, the tree, and the toolkit start-up.
 *
 * Every visible thing is a qox_obj in a tree whose root is a screen. An
 * object begins with the core library's base object header, so parent and
 * children are the base object's. A class is a constant qox_obj_class that
 * points at its base class; fields left 0 are taken from the nearest base.
 *
 *   qox_init(QOX_SETTINGS_KEY);            // aborts when built with other settings
 *   qox_obj *panel = qox_obj_create(screen);
 *   qox_obj_add_flag(panel, QOX_OBJ_FLAG_HIDDEN);
 *   qox_obj_delete(panel);                 // children first, deepest first
 *
 * Layers above the object core (displays and refresh, input and focus
 * groups, fonts) plug in through the hook tables at the end of this header;
 * with a slot left null the core simply does without that service.
 *
 * All calls belong to the GUI thread; nothing here locks.
 */
#ifndef QOX_OBJ_H
#define QOX_OBJ_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_object.h"
#include "gui/core/qox_event_code.h"
#include "gui/core/qox_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_obj qox_obj;
typedef struct qox_obj_class qox_obj_class;
typedef struct qox_obj_style qox_obj_style; /* style entry, qox_style.h */
typedef struct qox_disp qox_disp;           /* display, owned by the display layer */
typedef struct qox_theme qox_theme;         /* qox_theme.h */
typedef struct qox_font qox_font;           /* owned by the font layer */

/* ---- Settings check and start-up -------------------------------------------- */

/* The library's settings word: colour depth in bits 0-5, one bit per build
 * setting in bits 6-15, the word's version in bits 24-31. */
#define QOX_SETTINGS_KEY 0x100CC20u
#define QOX_SETTINGS_VERSION 1u
#define QOX_SETTINGS_MSG_SIZE 512u

/* Compares the caller's settings word with the library's. On a mismatch the
 * list of differences ("QOX_COLOR_DEPTH program 16 library 32; ...") is
 * written into out_msg (cut at size) and false is returned. */
bool qox_settings_check(uint32_t key, char *out_msg, size_t size);

/* Initialises the toolkit once: the one start call a program needs. When no
 * layer has been put into the hook tables below, the built-in display,
 * event and input layers are installed first (and qox_deinit takes them
 * out again); a program or test that installs its own calls the install
 * functions before. A settings mismatch writes the reason to standard error
 * and aborts the process. */
void qox_init(uint32_t key);
/* Forgets the toolkit's global state (lists are dropped, not freed). */
void qox_deinit(void);
bool qox_is_initialized(void);

/* ---- Flags and states ------------------------------------------------------------ */

typedef uint32_t qox_obj_flag;
enum {
    QOX_OBJ_FLAG_HIDDEN = 0x1,
    QOX_OBJ_FLAG_CLICKABLE = 0x2,
    QOX_OBJ_FLAG_CLICK_FOCUSABLE = 0x4,
    QOX_OBJ_FLAG_CHECKABLE = 0x8,
    QOX_OBJ_FLAG_SCROLLABLE = 0x10,
    QOX_OBJ_FLAG_SCROLL_ELASTIC = 0x20,
    QOX_OBJ_FLAG_SCROLL_MOMENTUM = 0x40,
    QOX_OBJ_FLAG_SCROLL_ONE = 0x80,
    QOX_OBJ_FLAG_SCROLL_CHAIN_HOR = 0x100,
    QOX_OBJ_FLAG_SCROLL_CHAIN_VER = 0x200,
    QOX_OBJ_FLAG_SCROLL_ON_FOCUS = 0x400,
    QOX_OBJ_FLAG_SCROLL_WITH_ARROW = 0x800,
    QOX_OBJ_FLAG_SNAPPABLE = 0x1000,
    QOX_OBJ_FLAG_PRESS_LOCK = 0x2000,
    QOX_OBJ_FLAG_EVENT_BUBBLE = 0x4000,
    QOX_OBJ_FLAG_GESTURE_BUBBLE = 0x8000,
    QOX_OBJ_FLAG_ADV_HITTEST = 0x10000,
    QOX_OBJ_FLAG_IGNORE_LAYOUT = 0x20000,
    QOX_OBJ_FLAG_FLOATING = 0x40000,
    QOX_OBJ_FLAG_OVERFLOW_VISIBLE = 0x80000,
    QOX_OBJ_FLAG_CACHED = 0x100000,
    QOX_OBJ_FLAG_WIDGET_1 = 0x200000,
    QOX_OBJ_FLAG_TAKES_NEXT_PREV = 0x400000,
    QOX_OBJ_FLAG_LAYOUT_1 = 0x800000,
    QOX_OBJ_FLAG_LAYOUT_2 = 0x1000000,
    QOX_OBJ_FLAG_USER_1 = 0x2000000,
    QOX_OBJ_FLAG_USER_2 = 0x4000000,
    QOX_OBJ_FLAG_USER_3 = 0x8000000,
    QOX_OBJ_FLAG_USER_4 = 0x10000000
};

/* Flags the base constructor gives a screen, and any other object. */
#define QOX_OBJ_FLAGS_SCREEN_DEFAULT 0x1876u
#define QOX_OBJ_FLAGS_CHILD_DEFAULT 0xBB76u

typedef uint16_t qox_state;
enum {
    QOX_STATE_DEFAULT = 0,
    QOX_STATE_CHECKED = 0x1,
    QOX_STATE_FOCUSED = 0x2,
    QOX_STATE_FOCUS_KEY = 0x4,
    QOX_STATE_EDITED = 0x8,
    QOX_STATE_HOVERED = 0x10,
    QOX_STATE_PRESSED = 0x20,
    QOX_STATE_SCROLLED = 0x40,
    QOX_STATE_DISABLED = 0x80,
    QOX_STATE_USER_1 = 0x1000,
    QOX_STATE_USER_2 = 0x2000,
    QOX_STATE_USER_3 = 0x4000,
    QOX_STATE_USER_4 = 0x8000,
    QOX_STATE_ANY = 0xFFFF
};

/* ---- Records ---------------------------------------------------------------------- */

/* Scrollbar modes and scroll directions of the special attributes. */
enum {
    QOX_SCROLLBAR_MODE_OFF = 0,
    QOX_SCROLLBAR_MODE_ON = 1,
    QOX_SCROLLBAR_MODE_ACTIVE = 2,
    QOX_SCROLLBAR_MODE_AUTO = 3
};
enum {
    QOX_DIR_NONE = 0,
    QOX_DIR_LEFT = 0x1,
    QOX_DIR_RIGHT = 0x2,
    QOX_DIR_TOP = 0x4,
    QOX_DIR_BOTTOM = 0x8,
    QOX_DIR_HOR = 0x3,
    QOX_DIR_VER = 0xC,
    QOX_DIR_ALL = 0xF
};

/* Rarely needed per-object data, allocated on first need. */
typedef struct qox_obj_spec_attr {
    void *group_p;              /* focus group the object belongs to (input layer) */
    void *event_dsc;            /* event callback descriptors (input layer) */
    qox_point scroll;           /* amount scrolled; getters return it negated */
    qox_coord ext_click_pad;    /* extra margin that still hits */
    qox_coord ext_draw_size;    /* how far drawing exceeds coords */
    uint8_t scrollbar_mode : 2; /* QOX_SCROLLBAR_MODE_... */
    uint8_t scroll_snap_x : 2;  /* 0 none, 1 start, 2 end, 3 centre */
    uint8_t scroll_snap_y : 2;  /* likewise vertically */
    uint8_t scroll_dir : 4;     /* QOX_DIR_... bits */
    uint8_t event_dsc_cnt;      /* number of event descriptors */
    uint8_t event_nesting;      /* running dispatches of this object's callbacks */
} qox_obj_spec_attr;

/* A toolkit object. Widget classes append their own fields. */
struct qox_obj {
    QoxCObject base;                 /* type record, parent, children */
    const qox_obj_class *class_p;    /* the object's class */
    qox_obj_spec_attr *spec_attr;    /* null until needed */
    qox_obj_style *styles;           /* style entries, locals first */
    void *draw_cache;                /* computed draw descriptors; null until drawn */
    qox_area coords;                 /* absolute screen coordinates */
    uint32_t flags;                  /* QOX_OBJ_FLAG_... */
    qox_state state;                 /* QOX_STATE_... */
    uint16_t layout_inv : 1;         /* own layout must be recomputed */
    uint16_t scr_layout_inv : 1;     /* screen: something below needs layout */
    uint16_t skip_trans : 1;         /* style lookup ignores transitions */
    uint16_t style_cnt : 6;          /* entries in styles (0..63) */
    uint16_t deleting : 1;           /* its DELETE went out: it is on its way out */
    uint16_t reserved : 6;           /* unused */
};

typedef void (*qox_obj_class_life_cb)(const qox_obj_class *class_p, qox_obj *obj);
typedef void (*qox_obj_class_event_cb)(const qox_obj_class *class_p, qox_event *event);

enum {
    QOX_OBJ_CLASS_EDITABLE_INHERIT = 0,
    QOX_OBJ_CLASS_EDITABLE_TRUE = 1,
    QOX_OBJ_CLASS_EDITABLE_FALSE = 2
};
enum {
    QOX_OBJ_CLASS_GROUP_DEF_INHERIT = 0,
    QOX_OBJ_CLASS_GROUP_DEF_TRUE = 1,
    QOX_OBJ_CLASS_GROUP_DEF_FALSE = 2
};

/* A class: constant descriptor; zero fields are taken from the base class. */
struct qox_obj_class {
    const qox_obj_class *base_class;      /* null only for the base object class */
    const QoxCObjectType *type_record;    /* core type record; null = the base's */
    qox_obj_class_life_cb constructor_cb; /* may be null */
    qox_obj_class_life_cb destructor_cb;  /* may be null */
    qox_obj_class_event_cb event_cb;      /* may be null */
    qox_coord width_def;                  /* default width; 0 = the base's */
    qox_coord height_def;                 /* default height; 0 = the base's */
    uint32_t editable : 2;                /* QOX_OBJ_CLASS_EDITABLE_... */
    uint32_t group_def : 2;               /* QOX_OBJ_CLASS_GROUP_DEF_... */
    uint32_t instance_size : 16;          /* bytes; 0 = the base's */
};

/* The base object class (130 x 130, not editable, not grouped). */
extern const qox_obj_class qox_obj_class_base;

/* ---- Creation and deletion ---------------------------------------------------------- */

/* A base object under parent; null parent makes a new screen of the default
 * display. Null when out of memory or without a display for a screen. */
qox_obj *qox_obj_create(qox_obj *parent);
/* Allocates and links an instance of any class (zeroed, not constructed). */
qox_obj *qox_obj_class_create_obj(const qox_obj_class *class_p, qox_obj *parent);
/* Runs the theme, the constructors and the rest of the set-up. */
void qox_obj_class_init_obj(qox_obj *obj);

void qox_obj_delete(qox_obj *obj);
/* Deletes the object at the next pass of the main loop. */
void qox_obj_delete_async(qox_obj *obj);
/* Deletes the object once delay_ms have passed. */
void qox_obj_delete_delayed(qox_obj *obj, uint32_t delay_ms);
/* Deletes all children and scrolls the object back to 0,0. */
void qox_obj_clean(qox_obj *obj);
/* Whether obj is an object in the tree of any display's screen. */
bool qox_obj_is_valid(const qox_obj *obj);

/* ---- Tree ----------------------------------------------------------------------------- */

qox_obj *qox_obj_get_parent(const qox_obj *obj);
/* A negative index counts from the end (-1 the last); null outside. */
qox_obj *qox_obj_get_child(const qox_obj *obj, int32_t index);
uint32_t qox_obj_get_child_cnt(const qox_obj *obj);
/* Position among the siblings; 0 for a screen. */
uint32_t qox_obj_get_index(const qox_obj *obj);
qox_obj *qox_obj_get_screen(const qox_obj *obj);
qox_disp *qox_obj_get_disp(const qox_obj *obj);
void qox_obj_set_parent(qox_obj *obj, qox_obj *parent);
void qox_obj_move_to_index(qox_obj *obj, int32_t index);
void qox_obj_swap(qox_obj *obj1, qox_obj *obj2);

/* ---- Flags, states, class ------------------------------------------------------------ */

void qox_obj_add_flag(qox_obj *obj, qox_obj_flag flags);
void qox_obj_clear_flag(qox_obj *obj, qox_obj_flag flags);
bool qox_obj_has_flag(const qox_obj *obj, qox_obj_flag flags);     /* all of them */
bool qox_obj_has_flag_any(const qox_obj *obj, qox_obj_flag flags); /* any of them */
void qox_obj_add_state(qox_obj *obj, qox_state state);
void qox_obj_clear_state(qox_obj *obj, qox_state state);
qox_state qox_obj_get_state(const qox_obj *obj);
bool qox_obj_has_state(const qox_obj *obj, qox_state state); /* any of them */

const qox_obj_class *qox_obj_get_class(const qox_obj *obj);
bool qox_obj_check_type(const qox_obj *obj, const qox_obj_class *class_p); /* exact */
bool qox_obj_has_class(const qox_obj *obj, const qox_obj_class *class_p);  /* or a base */
bool qox_obj_is_editable(const qox_obj *obj);
bool qox_obj_is_group_def(const qox_obj *obj);

/* The special attributes, allocated on first call (null when out of memory). */
qox_obj_spec_attr *qox_obj_allocate_spec_attr(qox_obj *obj);

/* ---- Services the core uses ----------------------------------------------------------- */

/* Sends an event through the input layer's dispatcher (or, without one,
 * to the class handler only). False when the object was deleted meanwhile;
 * always true for DELETE. */
bool qox_obj_send_event(qox_obj *obj, uint32_t code, void *param);

/* Marks the object's own layout (and its screen's) invalid. */
void qox_obj_mark_layout_as_dirty(qox_obj *obj);
/* Invalidates the object's area grown by its extended draw size (or its
 * parent's, while it is OVERFLOW_VISIBLE). */
void qox_obj_invalidate(const qox_obj *obj);
/* The extended draw size recorded in the special attributes (0 without). */
qox_coord qox_obj_get_ext_draw_size(const qox_obj *obj);
/* Asks the object (REFR_EXT_DRAW_SIZE) and stores the answer. */
void qox_obj_refresh_ext_draw_size(qox_obj *obj);

/* ---- Hooks of the layers above ------------------------------------------------------------ */

/* What an animation the core starts does at its moments; var is the
 * animation's var. A constant table, kept by pointer while it runs. */
typedef struct qox_core_anim_ops {
    void (*exec_cb)(void *var, int32_t value); /* applies a value; identifies the animation */
    void (*start_cb)(void *var);               /* the delay is over; may be null */
    void (*ready_cb)(void *var);               /* it ended (not when deleted); may be null */
} qox_core_anim_ops;

/* Paths the core's animations can ask for. */
enum { QOX_CORE_ANIM_PATH_LINEAR = 0, QOX_CORE_ANIM_PATH_EASE_OUT = 1 };

/* An animation the core asks the display layer to run: value moves from
 * start_value to end_value in time_ms once delay_ms have passed. Nothing is
 * applied before the delay is over. A running animation with the same var
 * and exec_cb is replaced. */
typedef struct qox_core_anim {
    const qox_core_anim_ops *ops; /* callbacks */
    void *var;                    /* what is animated */
    int32_t start_value;          /* value at the start */
    int32_t end_value;            /* value at the end */
    uint32_t time_ms;             /* duration */
    uint32_t delay_ms;            /* wait before the start */
    uint8_t path;                 /* QOX_CORE_ANIM_PATH_... */
} qox_core_anim;

/* Filled by the display layer: displays, their screens, invalidation,
 * animations and cached bitmaps. */
typedef struct qox_core_disp_ops {
    void (*init)(void);                                           /* at qox_init */
    void (*deinit)(void);                                         /* at qox_deinit */
    qox_disp *(*get_default)(void);                               /* default display */
    qox_disp *(*get_next)(qox_disp *disp);                        /* null: the first */
    bool (*add_screen)(qox_disp *disp, qox_obj *scr);             /* append to screen array */
    void (*remove_screen)(qox_disp *disp, qox_obj *scr);          /* order of the rest kept */
    uint32_t (*get_screen_cnt)(qox_disp *disp);                   /* screens of the display */
    qox_obj *(*get_screen)(qox_disp *disp, uint32_t index);       /* screen by index */
    qox_obj *(*get_act_screen)(qox_disp *disp);                   /* active screen */
    void (*clear_act_screen)(qox_disp *disp);                     /* forget the active screen */
    qox_coord (*get_hor_res)(qox_disp *disp);                     /* horizontal resolution */
    qox_coord (*get_ver_res)(qox_disp *disp);                     /* vertical resolution */
    qox_coord (*get_dpi)(qox_disp *disp);                         /* dots per inch */
    qox_theme *(*get_theme)(qox_disp *disp);                      /* the display's theme */
    void (*invalidate_area)(qox_disp *disp, const qox_obj *obj, const qox_area *area, bool moving); /* clip, record */
    void (*refr_timer_resume)(qox_disp *disp);                    /* layout needs a pass */
    void (*anim_delete_obj)(qox_obj *obj);                        /* drop the object's animations */
    void (*cache_drop)(qox_obj *obj);                             /* drop its cached bitmap */
    bool (*anim_start)(const qox_core_anim *anim);                /* false: not started */
    bool (*anim_del)(void *var, void (*exec_cb)(void *, int32_t)); /* without ready_cb; true if one ran */
    bool (*anim_get_end)(void *var, void (*exec_cb)(void *, int32_t), int32_t *end); /* false: none runs */
} qox_core_disp_ops;

/* Filled by the input layer: dispatch, devices, groups and scrolling. */
typedef struct qox_core_indev_ops {
    void (*init)(void);                                          /* at qox_init */
    void (*deinit)(void);                                        /* at qox_deinit */
    bool (*event_send)(qox_obj *obj, uint32_t code, void *param); /* full dispatch */
    void (*obj_deleted)(qox_obj *obj);                           /* reset device references */
    bool (*act_is_scrolling)(void);                              /* releasing device scrolls */
    bool (*is_keypad_like)(void *indev);                         /* keypad or encoder (null: active) */
    void (*group_add_default)(qox_obj *obj);                     /* join the default group, if any */
    void (*group_remove_obj)(qox_obj *obj);                      /* leave its group */
    void (*group_swap_obj)(qox_obj *a, qox_obj *b);              /* exchange group order */
    bool (*group_is_editing)(qox_obj *obj);                      /* object's group in editing mode */
    void (*scroll_readjust)(qox_obj *obj);                       /* after a child left */
    void (*scrollbar_invalidate)(qox_obj *obj);                  /* both scrollbar areas */
    void (*scroll_by_key)(qox_obj *obj, uint32_t key);           /* arrow-key scrolling */
    void (*scroll_to_view)(qox_obj *obj);                        /* animated, with ancestors */
    void (*scroll_to_zero)(qox_obj *obj);                        /* no animation */
} qox_core_indev_ops;

/* The tables are kept by pointer; null removes a layer. */
void qox_core_set_disp_ops(const qox_core_disp_ops *ops);
void qox_core_set_indev_ops(const qox_core_indev_ops *ops);
const qox_core_disp_ops *qox_core_get_disp_ops(void);
const qox_core_indev_ops *qox_core_get_indev_ops(void);

/* The font layer's built-in default font (null until fonts exist). */
void qox_core_set_font_default_cb(const qox_font *(*cb)(void));
const qox_font *qox_font_default(void);

#ifdef __cplusplus
}
#endif

#endif

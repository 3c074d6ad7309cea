/* qox_indev.h - input devices: pointer, keypad, button and encoder.
 *
 * A device is registered with a driver record whose read callback fills a
 * qox_indev_data; a timer (30 ms) reads it and turns each read into events:
 * PRESSED, PRESSING, RELEASED, SHORT_CLICKED, CLICKED, LONG_PRESSED(_REPEAT),
 * scrolling with momentum and elastic ends, gestures and keyboard focus.
 *
 *   static void read_mouse(qox_indev_drv *drv, qox_indev_data *data) {
 *       data->point = ...; data->state = QOX_INDEV_STATE_PRESSED;
 *   }
 *   qox_indev_drv drv;
 *   qox_indev_drv_init(&drv);
 *   drv.type = QOX_INDEV_TYPE_POINTER;
 *   drv.read_cb = read_mouse;
 *   qox_indev *mouse = qox_indev_drv_register(&drv);   // null without a display
 *
 * The clock, the timers, the display's layers and the asynchronous call come
 * from the display layer through qox_indev_host_ops; without a timer service
 * a device reads only when qox_indev_read is called.
 *
 * All calls belong to the GUI thread.
 */
#ifndef QOX_INDEV_H
#define QOX_INDEV_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_event.h"
#include "gui/core/qox_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qox_timer qox_timer; /* the display layer's timer */
typedef struct qox_group qox_group; /* qox_group.h */

enum {
    QOX_INDEV_TYPE_NONE = 0,
    QOX_INDEV_TYPE_POINTER = 1,
    QOX_INDEV_TYPE_KEYPAD = 2,
    QOX_INDEV_TYPE_BUTTON = 3,
    QOX_INDEV_TYPE_ENCODER = 4
};

enum {
    QOX_INDEV_STATE_RELEASED = 0,
    QOX_INDEV_STATE_PRESSED = 1
};

/* Period of a device's read timer, ms. Scroll and gesture directions are
 * QOX_DIR_... values (qox_obj.h). */
#define QOX_INDEV_READ_PERIOD 30u

/* What one read reports; zeroed and pre-filled before each read. */
typedef struct qox_indev_data {
    qox_point point;          /* pointer position */
    uint32_t key;             /* keypad key (packed UTF-8 for letters) */
    uint32_t btn_id;          /* button device: index into the button points */
    int16_t enc_diff;         /* encoder steps since the last read */
    uint32_t state;           /* QOX_INDEV_STATE_... */
    uint8_t continue_reading; /* read again at once */
    uint8_t key_up;           /* this keypad release is a real key-up */
} qox_indev_data;

typedef struct qox_indev_drv qox_indev_drv;

/* How a device is read; filled by the application or the window driver. */
struct qox_indev_drv {
    uint32_t type;                                             /* QOX_INDEV_TYPE_... */
    void (*read_cb)(qox_indev_drv *drv, qox_indev_data *data); /* fills data */
    void (*feedback_cb)(qox_indev_drv *drv, uint32_t code);    /* told of every event sent while reading */
    qox_disp *disp;                                            /* the display it belongs to */
    qox_timer *read_timer;                                     /* reads it every 30 ms */
    uint8_t scroll_limit;                                      /* pixels before a drag scrolls [10] */
    uint8_t scroll_throw;                                      /* throw slow-down in percent per read [10] */
    uint8_t gesture_min_velocity;                              /* pixels per read that count [3] */
    uint8_t gesture_limit;                                     /* summed pixels that make a gesture [50] */
    uint16_t long_press_time;                                  /* ms [400] */
    uint16_t long_press_repeat_time;                           /* ms [100] */
    void *user_data;                                           /* the driver's own */
};

/* Bits of qox_indev_proc.flags. */
enum {
    QOX_INDEV_FLAG_LONG_PR_SENT = 1,
    QOX_INDEV_FLAG_RESET_QUERY = 2,
    QOX_INDEV_FLAG_DISABLED = 4,
    QOX_INDEV_FLAG_WAIT_UNTIL_RELEASE = 8,
    QOX_INDEV_FLAG_GESTURE_SENT = 16
};

/* A device's processing state between reads. */
typedef struct qox_indev_proc {
    uint32_t state;            /* this read's state */
    uint32_t prev_state;       /* the previous read's state */
    qox_point act_point;       /* current point */
    qox_point last_point;      /* point of the previous read */
    qox_point vect;            /* movement of the last read */
    qox_point scroll_sum;      /* movement before a scroll object was chosen */
    qox_point scroll_throw_vect; /* momentum after release */
    qox_point gesture_sum;     /* movement summed for a gesture */
    int32_t scroll_min;        /* lowest scroll position allowed (SCROLL_ONE) */
    int32_t scroll_max;        /* highest scroll position allowed (SCROLL_ONE) */
    qox_obj *act_obj;          /* the pressed object */
    qox_obj *last_obj;         /* the object pressed last */
    qox_obj *scroll_obj;       /* the object being scrolled */
    qox_obj *last_pressed;     /* last object focused by a click */
    uint32_t last_key;         /* keypad: key of the last read */
    uint8_t scroll_dir;        /* QOX_DIR_HOR or QOX_DIR_VER while scrolling */
    uint8_t gesture_dir;       /* QOX_DIR_LEFT/RIGHT/TOP/BOTTOM once detected */
    uint8_t flags;             /* QOX_INDEV_FLAG_... */
    uint32_t pr_timestamp;     /* tick of the press */
    uint32_t longpr_rep_timestamp; /* tick of the last long-press repeat */
} qox_indev_proc;

/* A registered input device. */
typedef struct qox_indev {
    struct qox_indev *next;     /* device list */
    qox_indev_drv *driver;      /* the caller's driver record */
    qox_indev_proc proc;        /* processing state */
    qox_obj *cursor;            /* pointer: object moved to the point */
    qox_group *group;           /* keypad and encoder: the focus group */
    const qox_point *btn_points; /* button: one point per button id */
    uint32_t btn_point_cnt;     /* entries in btn_points */
} qox_indev;

/* What the display layer lends the input devices. Null slots: no clock (the
 * time stands at 0), no timers (read by hand), no layers, no async calls. */
typedef struct qox_indev_host_ops {
    uint32_t (*tick_get)(void);                                                      /* ms counter */
    qox_timer *(*timer_create)(void (*cb)(qox_timer *), uint32_t period, void *user); /* a periodic timer */
    void (*timer_del)(qox_timer *timer);                                             /* delete it */
    void *(*timer_get_user_data)(qox_timer *timer);                                  /* as created */
    qox_obj *(*get_layer_top)(qox_disp *disp);                                       /* top layer */
    qox_obj *(*get_layer_sys)(qox_disp *disp);                                       /* system layer */
    uint32_t (*get_rotation)(qox_disp *disp);                                        /* 0..3 quarter turns */
    void (*trig_activity)(qox_disp *disp);                                           /* input was read now */
    bool (*async_call)(void (*cb)(void *), void *user);                              /* run on the GUI thread */
} qox_indev_host_ops;

void qox_indev_set_host_ops(const qox_indev_host_ops *ops); /* kept by pointer */
const qox_indev_host_ops *qox_indev_get_host_ops(void);

void qox_indev_drv_init(qox_indev_drv *drv);
/* Null when no display exists or out of memory. The driver record must
 * outlive the device. */
qox_indev *qox_indev_drv_register(qox_indev_drv *drv);
void qox_indev_drv_update(qox_indev *indev, qox_indev_drv *new_drv);
void qox_indev_delete(qox_indev *indev);
qox_indev *qox_indev_get_next(qox_indev *indev); /* null: the first */
qox_indev *qox_indev_get_act(void);              /* null outside processing */
uint32_t qox_indev_get_type(const qox_indev *indev);

/* One read pass: what the read timer runs. */
void qox_indev_read(qox_indev *indev);
void qox_indev_read_timer_cb(qox_timer *timer);

/* indev null: every device. obj null: a full reset before the next read;
 * else only the references to obj are dropped. */
void qox_indev_reset(qox_indev *indev, qox_obj *obj);
void qox_indev_reset_long_press(qox_indev *indev);
void qox_indev_set_cursor(qox_indev *indev, qox_obj *cursor);
void qox_indev_set_group(qox_indev *indev, qox_group *group);
/* The array must outlive the device; count entries. */
void qox_indev_set_button_points(qox_indev *indev, const qox_point *points, uint32_t count);
void qox_indev_get_point(const qox_indev *indev, qox_point *out_point);
uint32_t qox_indev_get_key(const qox_indev *indev);
uint8_t qox_indev_get_scroll_dir(const qox_indev *indev);
uint8_t qox_indev_get_gesture_dir(const qox_indev *indev);
void qox_indev_get_vect(const qox_indev *indev, qox_point *out_point);
qox_obj *qox_indev_get_scroll_obj(const qox_indev *indev);
qox_obj *qox_indev_get_obj_act(void); /* the object being pressed now */
void qox_indev_wait_release(qox_indev *indev);
void qox_indev_enable(qox_indev *indev, bool on); /* null: every device */
qox_timer *qox_indev_get_read_timer(const qox_indev *indev);
/* The deepest clickable object under the point, from obj down. */
qox_obj *qox_indev_search_obj(qox_obj *obj, const qox_point *point);

#ifdef __cplusplus
}
#endif

#endif

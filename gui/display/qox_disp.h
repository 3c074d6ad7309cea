/* qox_disp.h - displays: the driver record, draw buffers, screens and
 * layers, invalidation and the refresh, screen-load animations.
 *
 * A display is registered with a driver record that says how big the screen
 * is, where to render and how to hand finished pixels over:
 *
 *   static qox_color buf[800 * 40];
 *   static qox_disp_draw_buf draw_buf;
 *   qox_disp_draw_buf_init(&draw_buf, buf, NULL, 800 * 40);
 *   static qox_disp_drv drv;
 *   qox_disp_drv_init(&drv);
 *   drv.hor_res = 800; drv.ver_res = 480;
 *   drv.draw_buf = &draw_buf;
 *   drv.flush_cb = my_flush;     // copies the area, then qox_disp_flush_ready(drv)
 *   qox_disp *disp = qox_disp_drv_register(&drv);
 *
 * Nothing is drawn at once: changes invalidate rectangles (at most 32 per
 * display, then the whole screen) and the display's refresh timer (30 ms,
 * paused while nothing is invalid) redraws them object by object into the
 * draw buffer and flushes them. With a partial buffer an area is rendered
 * in full-width bands of as many rows as the buffer holds.
 *
 * Pixels are 32-bit qox_color (0xAARRGGBB). The driver record, the buffer
 * record and the pixel memory belong to the caller and must outlive the
 * display. Everything here belongs to the GUI thread, except that a driver
 * may call qox_disp_flush_ready from another thread.
 */
#ifndef QOX_DISP_H
#define QOX_DISP_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_event.h"
#include "gui/core/qox_obj.h"
#include "gui/core/qox_theme.h"
#include "gui/core/qox_types.h"
#include "gui/display/qox_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QOX_INV_BUF_SIZE 32     /* invalid areas kept per display */
#define QOX_DPI_DEF 130         /* dots per inch without a display */
#define QOX_DISP_REFR_PERIOD 30 /* ms of the refresh timer */
#define QOX_DISP_SCALE_ONE 256  /* qox_disp_set_scale: 1.0 */
#define QOX_DISP_DRAW_CTX_SIZE_DEF 144

/* Rotations (the driver's `rotated` field). */
enum {
    QOX_DISP_ROT_NONE = 0,
    QOX_DISP_ROT_90 = 1,
    QOX_DISP_ROT_180 = 2,
    QOX_DISP_ROT_270 = 3
};

/* Screen-load animations. */
typedef enum qox_scr_load_anim_t {
    QOX_SCR_LOAD_ANIM_NONE = 0,
    QOX_SCR_LOAD_ANIM_OVER_LEFT = 1,   /* enters from the right edge moving left */
    QOX_SCR_LOAD_ANIM_OVER_RIGHT = 2,  /* from the left */
    QOX_SCR_LOAD_ANIM_OVER_TOP = 3,    /* from the bottom moving up */
    QOX_SCR_LOAD_ANIM_OVER_BOTTOM = 4, /* from the top */
    QOX_SCR_LOAD_ANIM_MOVE_LEFT = 5,   /* new enters from the right, old leaves left */
    QOX_SCR_LOAD_ANIM_MOVE_RIGHT = 6,
    QOX_SCR_LOAD_ANIM_MOVE_TOP = 7,
    QOX_SCR_LOAD_ANIM_MOVE_BOTTOM = 8,
    QOX_SCR_LOAD_ANIM_FADE_ON = 9      /* opacity 0 to 255 */
} qox_scr_load_anim_t;

/* The memory a display renders into. */
typedef struct qox_disp_draw_buf {
    void *buf1;             /* first buffer */
    void *buf2;             /* second buffer or null */
    void *buf_act;          /* the buffer being rendered */
    uint32_t size;          /* pixels in each buffer */
    volatile int flushing;  /* 1 while a flush is in progress */
    volatile int flushing_last; /* 1 while the last flush of a refresh is in progress */
    uint32_t last_area : 1; /* rendering the last invalid area */
    uint32_t last_part : 1; /* rendering the last band of it */
} qox_disp_draw_buf;

typedef struct qox_disp_drv qox_disp_drv;

/* What the caller tells the toolkit about one display. */
struct qox_disp_drv {
    qox_coord hor_res;                 /* resolution [320] */
    qox_coord ver_res;                 /* [240] */
    qox_coord physical_hor_res;        /* the whole panel; -1 = hor_res */
    qox_coord physical_ver_res;        /* -1 = ver_res */
    qox_coord offset_x;                /* position in the physical panel */
    qox_coord offset_y;
    qox_disp_draw_buf *draw_buf;       /* where to render */
    uint32_t direct_mode : 1;          /* the buffer is the screen; only areas are redrawn */
    uint32_t full_refresh : 1;         /* always redraw and flush the whole screen */
    uint32_t sw_rotate : 1;            /* rotate the pixels before the flush */
    uint32_t antialiasing : 1;         /* [1] */
    uint32_t rotated : 2;              /* QOX_DISP_ROT_... */
    uint32_t screen_transp : 1;        /* the screen may be transparent */
    uint32_t dpi : 10;                 /* [130] */
    void (*flush_cb)(qox_disp_drv *drv, const qox_area *area, qox_color *px); /* must end in qox_disp_flush_ready */
    void (*rounder_cb)(qox_disp_drv *drv, qox_area *area); /* may enlarge an area */
    void (*set_px_cb)(qox_disp_drv *drv, uint8_t *buf, qox_coord buf_w, qox_coord x, qox_coord y,
                      qox_color color, qox_opa opa); /* unused by the software renderer */
    void (*clear_cb)(qox_disp_drv *drv, uint8_t *buf, uint32_t size); /* unused */
    void (*monitor_cb)(qox_disp_drv *drv, uint32_t time_ms, uint32_t px); /* after each refresh */
    void (*wait_cb)(qox_disp_drv *drv);          /* while a flush is awaited */
    void (*clean_dcache_cb)(qox_disp_drv *drv);  /* unused */
    void (*drv_update_cb)(qox_disp_drv *drv);    /* after qox_disp_drv_update */
    qox_color color_chroma_key;        /* [0xFF00FF00] */
    void *draw_ctx;                    /* drawing context, allocated at registration */
    void (*draw_ctx_init)(qox_disp_drv *drv, void *ctx);   /* [the software renderer's] */
    void (*draw_ctx_deinit)(qox_disp_drv *drv, void *ctx);
    uint32_t draw_ctx_size;            /* [144] */
    void *user_data;                   /* the caller's */
};

/* The first fields of every drawing context: what the refresh sets before
 * an object draws. */
typedef struct qox_draw_ctx_head {
    void *buf;                  /* first pixel of the buffer */
    const qox_area *buf_area;   /* screen area the buffer represents */
    const qox_area *clip_area;  /* current clip, screen coordinates */
} qox_draw_ctx_head;

/* A registered display. */
struct qox_disp {
    qox_disp *next;                 /* display list */
    qox_disp_drv *driver;           /* the caller's record */
    qox_timer *refr_timer;          /* runs the refresh */
    qox_theme *theme;               /* theme of new objects */
    qox_obj **screens;              /* every screen, the two layers included */
    uint32_t screen_cnt;            /* entries in screens */
    qox_obj *act_scr;               /* shown screen */
    qox_obj *prev_scr;              /* leaving screen during a load animation */
    qox_obj *scr_to_load;           /* screen a load animation brings in */
    qox_obj *top_layer;             /* drawn above every screen */
    qox_obj *sys_layer;             /* above the top layer */
    uint32_t del_prev : 1;          /* delete prev_scr when the load ends */
    uint32_t rendering : 1;         /* a refresh runs; invalidations are ignored */
    qox_opa bg_opa;                 /* [255] */
    qox_color bg_color;             /* [0xFFFFFFFF] behind every screen */
    const void *bg_img;             /* image behind every screen, or null */
    qox_area inv_areas[QOX_INV_BUF_SIZE]; /* areas to redraw */
    uint8_t inv_area_joined[QOX_INV_BUF_SIZE]; /* merged into another area */
    uint16_t inv_p;                 /* areas stored */
    uint32_t last_activity_time;    /* tick of the last input read */
    uint32_t scale;                 /* 0 unset, else 128..1920 (256 = 1.0) */
};

/* ---- Driver and registration --------------------------------------------------- */

void qox_disp_drv_init(qox_disp_drv *drv);
void qox_disp_draw_buf_init(qox_disp_draw_buf *draw_buf, void *buf1, void *buf2, uint32_t size_px);
/* Null when memory runs out (node, drawing context or refresh timer). */
qox_disp *qox_disp_drv_register(qox_disp_drv *drv);
void qox_disp_drv_update(qox_disp *disp, qox_disp_drv *new_drv);
/* Deletes the display's screens and layers and unregisters it. */
void qox_disp_remove(qox_disp *disp);
void qox_disp_set_default(qox_disp *disp);
qox_disp *qox_disp_get_default(void);
qox_disp *qox_disp_get_next(qox_disp *disp); /* null: the first */

/* Getters take null for the default display. */
qox_coord qox_disp_get_hor_res(qox_disp *disp); /* swapped at 90 and 270 degrees */
qox_coord qox_disp_get_ver_res(qox_disp *disp);
qox_coord qox_disp_get_physical_hor_res(qox_disp *disp);
qox_coord qox_disp_get_physical_ver_res(qox_disp *disp);
qox_coord qox_disp_get_offset_x(qox_disp *disp);
qox_coord qox_disp_get_offset_y(qox_disp *disp);
bool qox_disp_get_antialiasing(qox_disp *disp);
qox_coord qox_disp_get_dpi(qox_disp *disp);
void qox_disp_set_scale(qox_disp *disp, uint32_t scale); /* clamped to 128..1920 */
uint32_t qox_disp_get_scale(qox_disp *disp);
int32_t qox_disp_scale(qox_disp *disp, int32_t value);

/* The driver calls this when its flush is done (any thread). */
void qox_disp_flush_ready(qox_disp_drv *drv);
/* In flush_cb: whether this is the last flush of the refresh. */
bool qox_disp_flush_is_last(qox_disp_drv *drv);

qox_theme *qox_disp_get_theme(qox_disp *disp);
void qox_disp_set_theme(qox_disp *disp, qox_theme *theme);
void qox_disp_set_bg_color(qox_disp *disp, qox_color color);
void qox_disp_set_bg_opa(qox_disp *disp, qox_opa opa);
void qox_disp_set_bg_image(qox_disp *disp, const void *img_src);
/* ms since the last input read; null: the least over every display. */
uint32_t qox_disp_get_inactive_time(qox_disp *disp);
void qox_disp_trig_activity(qox_disp *disp);
qox_timer *qox_disp_get_refr_timer(qox_disp *disp);

/* ---- Screens and layers --------------------------------------------------------------- */

qox_obj *qox_disp_get_scr_act(qox_disp *disp);
qox_obj *qox_disp_get_scr_prev(qox_disp *disp);
qox_obj *qox_disp_get_layer_top(qox_disp *disp);
qox_obj *qox_disp_get_layer_sys(qox_disp *disp);
void qox_disp_load_scr(qox_obj *scr);
void qox_scr_load_anim(qox_obj *scr, qox_scr_load_anim_t anim_type, uint32_t time, uint32_t delay, bool auto_del);
static inline qox_obj *qox_scr_act(void) { return qox_disp_get_scr_act(NULL); }
static inline void qox_scr_load(qox_obj *scr) { qox_disp_load_scr(scr); }

/* ---- Invalidation and refresh ------------------------------------------------------------ */

/* Null area: forget every invalid area. */
void qox_inv_area(qox_disp *disp, const qox_area *area);
void qox_obj_invalidate_area(const qox_obj *obj, const qox_area *area);
/* Clips area to what of obj can be seen; false when nothing can. */
bool qox_obj_area_is_visible(const qox_obj *obj, qox_area *area);
/* Runs the refresh of disp (null: every display) now. */
void qox_refr_now(qox_disp *disp);

/* COVER_CHECK answers, written into qox_cover_check_info.res. */
enum {
    QOX_COVER_RES_COVER = 0,
    QOX_COVER_RES_NOT_COVER = 1,
    QOX_COVER_RES_MASKED = 2
};

/* The refresh presets qox_cover_check_info.res (qox_event.h) from the
 * object's background; a class handler may lower it. */

/* Paints an object's own look during DRAW_MAIN (ctx is the display's drawing
 * context). The refresh paints plain backgrounds until a drawing layer
 * installs its painter; null turns painting off. */
typedef void (*qox_refr_painter_t)(void *draw_ctx, qox_obj *obj);
void qox_refr_set_painter(qox_refr_painter_t painter);
/* The built-in painter: the object's background colour at its opacity. */
void qox_refr_paint_bg(void *draw_ctx, qox_obj *obj);
/* Updates the layout of a screen (installed by the layout layer). */
typedef void (*qox_refr_layout_cb_t)(qox_obj *scr);
void qox_refr_set_layout_cb(qox_refr_layout_cb_t cb);

/* One refresh as the statistics ring records it. */
typedef struct qox_refr_stat {
    uint32_t refr_ms;   /* the whole refresh */
    uint32_t render_ms; /* rendering and flushing */
    uint32_t areas;     /* areas rendered */
    uint32_t px;        /* pixels rendered */
} qox_refr_stat;
#define QOX_REFR_STAT_RING 256
/* The index-th most recent refresh (0 the last); false when none. */
bool qox_refr_get_stat(uint32_t index, qox_refr_stat *out_stat);

/* The display layer's hook table for the object core. qox_init installs
 * it (with the event layer) by itself when no layer is installed; call
 * qox_disp_install before qox_init only to combine it with layers of your
 * own. qox_init then starts the timers and animations. */
const qox_core_disp_ops *qox_disp_core_ops(void);
void qox_disp_install(void);

#ifdef __cplusplus
}
#endif

#endif

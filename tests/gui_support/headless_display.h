/* headless_display.h - a display without a window for toolkit tests: the
 * flush copies the rendered pixels into a frame in memory and records every
 * flushed area in order.
 *
 *   headless::start();                          // qox_init with the built-in layers
 *   headless::Display *d = headless::create({.hor = 200, .ver = 100, .buf_rows = 10});
 *   ... make objects, qox_refr_now(d->disp) ...
 *   EXPECT_EQ(headless::pixel(d, 5, 5), 0xFFFF0000u);
 *   headless::stop();                           // frees every display
 */
#ifndef HEADLESS_DISPLAY_H
#define HEADLESS_DISPLAY_H

#include <vector>

#include "gui/display/qox_disp.h"

namespace headless {

/* How to build the display. */
struct Options {
    qox_coord hor = 320;        /* resolution */
    qox_coord ver = 240;
    uint32_t buf_rows = 0;      /* rows of a partial buffer; 0 = screen-sized */
    bool double_buf = false;    /* two buffers */
    bool full_refresh = false;  /* driver flag */
    bool direct_mode = false;   /* driver flag */
    bool sw_rotate = false;     /* driver flag */
    uint8_t rotated = 0;        /* QOX_DISP_ROT_... */
    bool manual_ready = false;  /* flush_cb leaves the flush running; call ready() */
};

/* One call of flush_cb. */
struct Flush {
    qox_area area;      /* as handed over */
    bool last;          /* qox_disp_flush_is_last during the call */
    const void *buf;    /* the buffer it came from */
};

/* A headless display; the records must stay where they are. */
struct Display {
    Options opt;                        /* as created */
    qox_disp_drv drv;                   /* driver record */
    qox_disp_draw_buf draw_buf;         /* buffer record */
    std::vector<qox_color> buf1, buf2;  /* render buffers */
    std::vector<qox_color> frame;       /* what the panel shows, native orientation */
    qox_coord frame_w = 0;              /* panel width */
    std::vector<Flush> flushes;         /* every flush, in order */
    std::vector<uint32_t> monitor_px;   /* monitor_cb pixel counts */
    qox_disp *disp = nullptr;           /* the registered display */
};

/* Initialises the toolkit, which installs its built-in layers itself. */
void start();
/* Removes every display, deinitialises the toolkit and removes the layers. */
void stop();
/* Registers a display (null on failure). */
Display *create(const Options &opt);
/* Ends a flush left running by manual_ready. */
void ready(Display *d);
qox_color pixel(const Display *d, int x, int y);

} // namespace headless

#endif

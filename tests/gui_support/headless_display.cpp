/* headless_display.cpp - the in-memory display driver for tests. */
#include "headless_display.h"

#include <memory>

namespace headless {

namespace {

// Holds every display that create registers. The unique_ptr keeps each Display at one address,
// which matters because drv.user_data and the registered driver point into it. stop clears the
// list.
std::vector<std::unique_ptr<Display>> g_displays;

void flush_cb(qox_disp_drv *drv, const qox_area *area, qox_color *px)
{
    auto *d = static_cast<Display *>(drv->user_data);
    // The flush is recorded before any pixel is copied, so a test sees every area in order,
    // including flushes that manual_ready leaves running.
    d->flushes.push_back({*area, qox_disp_flush_is_last(drv), px});
    /* A buffer for the whole screen is addressed in screen coordinates;
     * a partial one holds just the area. */
    bool whole = drv->full_refresh || drv->direct_mode;
    int w = qox_area_get_width(area);
    for (int y = area->y1; y <= area->y2; y++) {
        for (int x = area->x1; x <= area->x2; x++) {
            // Example for a partial buffer with area x 10..19 starting at y1 5: pixel (12, 6) is
            // read from (6-5)*10 + (12-10) = 12. A whole-screen buffer reads it from 6*frame_w +
            // 12.
            size_t src = whole ? (size_t)y * d->frame_w + x : (size_t)(y - area->y1) * w + (x - area->x1);
            d->frame[(size_t)y * d->frame_w + x] = px[src];
        }
    }
    // With manual_ready the flush stays open until ready() is called, so a test can watch what
    // happens while a flush is pending.
    if (!d->opt.manual_ready)
        qox_disp_flush_ready(drv);
}

void monitor_cb(qox_disp_drv *drv, uint32_t, uint32_t px)
{
    static_cast<Display *>(drv->user_data)->monitor_px.push_back(px);
}

} // namespace

void start()
{
    qox_init(QOX_SETTINGS_KEY);
}

void stop()
{
    qox_deinit(); /* also takes out the layers qox_init put in */
    g_displays.clear();
}

Display *create(const Options &opt)
{
    auto d = std::make_unique<Display>();
    d->opt = opt;
    // buf_rows 0 means a screen-sized buffer. At 200x100 that is 20000 pixels, and buf_rows 10
    // gives 2000. The count is the same whether or not the panel is turned.
    size_t px = (size_t)opt.hor * (opt.buf_rows ? opt.buf_rows : opt.ver);
    d->buf1.assign(px, 0);
    if (opt.double_buf)
        d->buf2.assign(px, 0);
    qox_disp_draw_buf_init(&d->draw_buf, d->buf1.data(), opt.double_buf ? d->buf2.data() : nullptr, (uint32_t)px);
    qox_disp_drv_init(&d->drv);
    bool turned = opt.rotated == QOX_DISP_ROT_90 || opt.rotated == QOX_DISP_ROT_270;
    /* hor/ver are what the screen shows; the panel is turned for 90/270. */
    d->drv.hor_res = turned ? opt.ver : opt.hor;
    // Example: hor 240, ver 120 and rotated 90 register a 120x240 panel, so frame_w is 120.
    d->drv.ver_res = turned ? opt.hor : opt.ver;
    d->drv.draw_buf = &d->draw_buf;
    d->drv.full_refresh = opt.full_refresh;
    d->drv.direct_mode = opt.direct_mode;
    d->drv.sw_rotate = opt.sw_rotate;
    d->drv.rotated = opt.rotated;
    d->drv.flush_cb = flush_cb;
    d->drv.monitor_cb = monitor_cb;
    d->drv.user_data = d.get();
    d->frame_w = d->drv.hor_res;
    d->frame.assign((size_t)d->drv.hor_res * d->drv.ver_res, 0);
    d->disp = qox_disp_drv_register(&d->drv);
    // On failure the unique_ptr frees the Display as the function returns.
    if (!d->disp)
        return nullptr;
    g_displays.push_back(std::move(d));
    return g_displays.back().get();
}

void ready(Display *d)
{
    qox_disp_flush_ready(&d->drv);
}

qox_color pixel(const Display *d, int x, int y)
{
    // Row-major in the panel's native orientation, with no bounds check on x or y.
    return d->frame[(size_t)y * d->frame_w + x];
}

} // namespace headless

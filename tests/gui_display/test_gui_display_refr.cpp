/* Invalidation, area joining, the refresh cycle and its flushes, measured on
 * the headless display. */
#include <gtest/gtest.h>

#include <vector>

#include "gui/core/qox_event.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_cache.h"
#include "gui/display/qox_disp.h"
#include "headless_display.h"

namespace {

// The screen background differs from every box color, so a pixel check can tell a spot nothing was
// drawn on from one a box covered.
constexpr qox_color kScreenBg = 0xFF101010u;
constexpr qox_color kRed = 0xFFFF0000u;
constexpr qox_color kBlue = 0xFF0000FFu;

// Compares all four inclusive corners one by one; areas here are written {x1, y1, x2, y2}, so {0,
// 0, 319, 239} is the whole 320 by 240 screen.
bool same(const qox_area &a, const qox_area &b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

class Refr : public ::testing::Test {
protected:
    void SetUp() override { headless::start(); }
    // Some tests install recording_painter or a cache budget; both are reset here so that state
    // cannot leak into the next test, before the headless display goes away.
    void TearDown() override
    {
        qox_refr_set_painter(qox_refr_paint_bg);
        qox_cache_set_budget(0);
        headless::stop();
    }

    // Builds a display whose active screen is an opaque, square-cornered flat background, draws it
    // once so the first whole-screen refresh is out of the way, then forgets those flushes so each
    // test counts only its own.
    headless::Display *make(headless::Options opt)
    {
        headless::Display *d = headless::create(opt);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_NE(d, nullptr);
        qox_obj *scr = qox_disp_get_scr_act(d->disp);
        qox_obj_set_style_bg_color(scr, kScreenBg, QOX_PART_MAIN);
        qox_obj_set_style_bg_opa(scr, QOX_OPA_COVER, QOX_PART_MAIN);
        qox_obj_set_style_radius(scr, 0, QOX_PART_MAIN);
        qox_refr_now(d->disp);
        d->flushes.clear();
        return d;
    }

    /* A plain square-cornered box; placed by hand as no layout runs here. */
    static qox_obj *box(qox_obj *parent, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2, qox_color color,
                        qox_opa opa = QOX_OPA_COVER)
    {
        // Removing all styles drops whatever the screen would otherwise add, so only the
        // background color and opacity set below are drawn.
        qox_obj *o = qox_obj_create(parent);
        qox_obj_remove_style_all(o);
        qox_area_set(&o->coords, x1, y1, x2, y2);
        qox_obj_set_style_bg_color(o, color, QOX_PART_MAIN);
        qox_obj_set_style_bg_opa(o, opa, QOX_PART_MAIN);
        // Coords were written directly, so the box must be invalidated by hand for the next
        // refresh to draw it.
        qox_obj_invalidate(o);
        return o;
    }

    static void inv(qox_disp *disp, qox_coord x1, qox_coord y1, qox_coord x2, qox_coord y2)
    {
        qox_area a = {x1, y1, x2, y2};
        qox_inv_area(disp, &a);
    }
};

TEST_F(Refr, InvalidationKeepsDistinctAreasAndCollapsesAtThe33rd)
{
    headless::Display *d = make({.hor = 320, .ver = 240});
    qox_disp *disp = d->disp;
    // This duplicate and the contained area at the next line add nothing, the clipped one becomes
    // {0, 0, 4, 4} and the outside one is dropped: two areas remain.
    inv(disp, 10, 10, 19, 19);
    inv(disp, 10, 10, 19, 19); /* the same again */
    inv(disp, 12, 12, 15, 15); /* inside the first */
    inv(disp, -50, -50, 4, 4); /* clipped to the screen */
    inv(disp, 400, 0, 500, 10); /* wholly outside */
    ASSERT_EQ(disp->inv_p, 2);
    EXPECT_TRUE(same(disp->inv_areas[1], {0, 0, 4, 4}));

    // A null area empties the list, as the next check shows.
    qox_inv_area(disp, nullptr);
    EXPECT_EQ(disp->inv_p, 0);
    // Areas 5 wide with 4-pixel gaps, at x 0..4, 9..13, and so on up to 279..283, all on screen;
    // joining any two would draw the gap, so all 32 stay separate.
    for (int i = 0; i < 32; i++)
        inv(disp, (qox_coord)(i * 9), 0, (qox_coord)(i * 9 + 4), 4);
    ASSERT_EQ(disp->inv_p, 32);
    // A 33rd area does not fit the list: everything collapses into one whole-screen area.
    inv(disp, 0, 100, 4, 104);
    ASSERT_EQ(disp->inv_p, 1);
    EXPECT_TRUE(same(disp->inv_areas[0], {0, 0, 319, 239}));

    /* The whole-screen refresh is what reaches the driver. */
    qox_refr_now(disp);
    ASSERT_EQ(d->flushes.size(), 1u);
    EXPECT_TRUE(same(d->flushes[0].area, {0, 0, 319, 239}));
    EXPECT_EQ(disp->inv_p, 0);
}

TEST_F(Refr, AreasAreJoinedOnlyWhenThatSavesPixels)
{
    struct Case {
        const char *name;
        qox_area a, b;
        std::vector<qox_area> flushed;
    } cases[] = {
        {"overlap by one pixel", {10, 10, 19, 19}, {11, 11, 20, 20}, {{10, 10, 20, 20}}},
        {"far apart", {10, 10, 19, 19}, {200, 100, 209, 109}, {{10, 10, 19, 19}, {200, 100, 209, 109}}},
        /* Touching diagonally: the box (400 px) is bigger than both (200). */
        {"corner to corner", {0, 0, 9, 9}, {10, 10, 19, 19}, {{0, 0, 9, 9}, {10, 10, 19, 19}}},
        /* Side by side: the box is exactly both; no saving, no join. */
        {"side by side", {0, 0, 9, 9}, {10, 0, 19, 9}, {{0, 0, 9, 9}, {10, 0, 19, 9}}},
    };
    // One display serves all cases; each case clears the recorded flushes, and the refresh empties
    // the invalid list, so cases do not mix.
    headless::Display *d = make({.hor = 320, .ver = 240});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        d->flushes.clear();
        qox_inv_area(d->disp, &c.a);
        qox_inv_area(d->disp, &c.b);
        qox_refr_now(d->disp);
        ASSERT_EQ(d->flushes.size(), c.flushed.size());
        for (size_t i = 0; i < c.flushed.size(); i++)
            EXPECT_TRUE(same(d->flushes[i].area, c.flushed[i])) << i;
    }
}

TEST_F(Refr, PartialBufferFlushesFullWidthBandsInOrderAndMarksTheLast)
{
    // The buffer holds 100 by 20 = 2000 pixels; how many rows a band gets depends on the area's
    // width.
    headless::Display *d = make({.hor = 100, .ver = 100, .buf_rows = 20});
    // 2000 / 50 = 40 rows per band, so this 50-row area goes out as rows 0..39 then 40..49.
    inv(d->disp, 10, 0, 59, 49);  /* 50 wide: 40 rows fit */
    // Full width: 2000 / 100 = 20 rows, exactly this area in one band.
    inv(d->disp, 0, 70, 99, 89);  /* 100 wide: 20 rows fit */
    qox_refr_now(d->disp);
    const qox_area expect[] = {{10, 0, 59, 39}, {10, 40, 59, 49}, {0, 70, 99, 89}};
    ASSERT_EQ(d->flushes.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_TRUE(same(d->flushes[i].area, expect[i])) << i;
        // Only the final flush of the refresh carries the last flag.
        EXPECT_EQ(d->flushes[i].last, i == 2) << i;
    }
    // The monitor total is every rendered pixel: 50 * 50 + 100 * 20 = 4500.
    EXPECT_EQ(d->monitor_px.back(), 50u * 50 + 100u * 20);
}

TEST_F(Refr, RounderEnlargesAreasAndBandsStillFitTheBuffer)
{
    headless::Display *d = make({.hor = 64, .ver = 64, .buf_rows = 12});
    /* Whole 8-row stripes, as a panel with 8-row pages would want. */
    d->drv.rounder_cb = [](qox_disp_drv *, qox_area *a) {
        // Clearing the low three bits rounds down to a multiple of 8: y1 = 3 becomes 0.
        a->y1 = (qox_coord)(a->y1 & ~7);
        // Setting the low three bits rounds up to a row ending in 7: y2 = 20 becomes 23.
        a->y2 = (qox_coord)(a->y2 | 7);
    };
    inv(d->disp, 0, 3, 63, 20); /* rounded to rows 0..23 */
    qox_refr_now(d->disp);
    /* 12 rows fit, but 12 rounds to 16: the band shrinks to 8. */
    const qox_area expect[] = {{0, 0, 63, 7}, {0, 8, 63, 15}, {0, 16, 63, 23}};
    ASSERT_EQ(d->flushes.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_TRUE(same(d->flushes[i].area, expect[i])) << i;
}

TEST_F(Refr, ObjectsAreDrawnInTreeOrderAndHiddenOnesAreSkipped)
{
    // A 100-pixel-wide, 7-row buffer for 60 rows forces many bands, so both buffers take turns.
    headless::Display *d = make({.hor = 100, .ver = 60, .buf_rows = 7, .double_buf = true});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *back = box(scr, 10, 10, 49, 49, kRed);
    box(scr, 30, 30, 69, 54, kBlue); /* later sibling: on top */
    // Coords are absolute screen coordinates, so the child's 0..19 overlaps its parent only at
    // 10..19.
    qox_obj *half = box(back, 0, 0, 19, 19, 0xFF00FF00u, 128); /* half-transparent child, clipped to back */
    qox_obj *ghost = box(scr, 80, 0, 99, 9, kRed);
    // The hidden box's area is still invalid, yet (85, 5) must keep the screen background.
    qox_obj_add_flag(ghost, QOX_OBJ_FLAG_HIDDEN);
    qox_refr_now(d->disp);

    EXPECT_EQ(headless::pixel(d, 5, 5), kScreenBg);
    EXPECT_EQ(headless::pixel(d, 25, 15), kRed);
    EXPECT_EQ(headless::pixel(d, 35, 35), kBlue);
    EXPECT_EQ(headless::pixel(d, 60, 50), kBlue);
    EXPECT_EQ(headless::pixel(d, 85, 5), kScreenBg);
    /* The child reaches to the screen corner but only its part inside its
     * parent shows, blended over the red. */
    EXPECT_EQ(headless::pixel(d, 12, 12), 0xFF7F8000u);
    (void)half;
    /* Two buffers alternate. */
    ASSERT_GE(d->flushes.size(), 2u);
    // Consecutive flushes come from different buffers, and every second one from the same buffer.
    EXPECT_NE(d->flushes[0].buf, d->flushes[1].buf);
    EXPECT_EQ(d->flushes[0].buf, d->flushes[2].buf);
}

/* Painting starts at the deepest object that covers the area: nothing
 * beneath it is painted for that area. */
std::vector<qox_obj *> g_painted;

// Records each object handed to the painter, then paints it the default way so the pixels stay the
// same.
void recording_painter(void *ctx, qox_obj *obj)
{
    g_painted.push_back(obj);
    qox_refr_paint_bg(ctx, obj);
}

TEST_F(Refr, DrawingStartsAtTheTopmostCoveringObject)
{
    headless::Display *d = make({.hor = 100, .ver = 100});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *panel = box(scr, 0, 0, 79, 79, kRed);
    qox_obj *inner = box(panel, 10, 10, 49, 49, kBlue);
    // Opacity 100 is below cover, so this box never counts as covering.
    qox_obj *glass = box(panel, 20, 20, 29, 29, kRed, 100); /* does not cover */
    qox_obj *after = box(scr, 25, 25, 89, 89, kBlue);         /* later sibling of panel */
    qox_refr_now(d->disp);
    // Cleared after the first refresh, so only the second refresh below is recorded.
    g_painted.clear();
    qox_refr_set_painter(recording_painter);

    // Rows and columns 22..25 lie inside inner (10..49) and glass (20..29) and touch after at 25.
    inv(d->disp, 22, 22, 25, 25);
    qox_refr_now(d->disp);
    /* inner covers: from it, then glass (a later sibling), then the
     * screen's later child and the two layers; neither panel nor the screen. */
    EXPECT_EQ(g_painted, (std::vector<qox_obj *>{inner, glass, after, qox_disp_get_layer_top(d->disp),
                                                 qox_disp_get_layer_sys(d->disp)}));

    g_painted.clear();
    // No area is invalidated by hand before the next refresh; the style change alone must bring
    // the redraw the assertion below needs.
    qox_obj_set_style_bg_opa(inner, 200, QOX_PART_MAIN); /* now nothing inside panel covers */
    qox_refr_now(d->disp);
    ASSERT_FALSE(g_painted.empty());
    EXPECT_EQ(g_painted.front(), panel);
}

TEST_F(Refr, InvalidationOfAnObjectIsClippedToWhatCanBeSeen)
{
    headless::Display *d = make({.hor = 100, .ver = 100});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    // Parent spans 10..29 and the child 20..59, so only 20..29 of the child can be seen.
    qox_obj *parent = box(scr, 10, 10, 29, 29, kRed);
    qox_obj *child = box(parent, 20, 20, 59, 59, kBlue);
    qox_refr_now(d->disp);

    qox_obj_invalidate(child);
    ASSERT_EQ(d->disp->inv_p, 1);
    EXPECT_TRUE(same(d->disp->inv_areas[0], {20, 20, 29, 29}));
    // Empties the list so the next part starts from zero areas.
    qox_inv_area(d->disp, nullptr);

    // With the parent hidden, the child's invalidation must add nothing.
    qox_obj_add_flag(parent, QOX_OBJ_FLAG_HIDDEN);
    qox_inv_area(d->disp, nullptr);
    qox_obj_invalidate(child);
    EXPECT_EQ(d->disp->inv_p, 0);
    qox_obj_clear_flag(parent, QOX_OBJ_FLAG_HIDDEN);
    // Cleared again so areas from unhiding do not reach the next part.
    qox_inv_area(d->disp, nullptr);

    /* A screen that is not shown invalidates nothing. */
    qox_obj *other = qox_obj_create(nullptr);
    qox_obj *hidden_box = box(other, 0, 0, 9, 9, kRed);
    qox_inv_area(d->disp, nullptr);
    qox_obj_invalidate(hidden_box);
    EXPECT_EQ(d->disp->inv_p, 0);
}

TEST_F(Refr, FullRefreshRedrawsAndFlushesTheWholeScreenOnce)
{
    headless::Display *d = make({.hor = 80, .ver = 50, .full_refresh = true});
    ASSERT_TRUE(d->drv.full_refresh);
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    box(scr, 5, 5, 9, 9, kRed);
    // Only two small areas are invalid, yet the single flush must cover the whole 80 by 50 screen.
    inv(d->disp, 60, 40, 61, 41);
    qox_refr_now(d->disp);
    ASSERT_EQ(d->flushes.size(), 1u);
    EXPECT_TRUE(same(d->flushes[0].area, {0, 0, 79, 49}));
    EXPECT_TRUE(d->flushes[0].last);
    EXPECT_EQ(headless::pixel(d, 7, 7), kRed);

    /* Too small a buffer switches full refresh off at registration. */
    headless::Display *small = headless::create({.hor = 80, .ver = 50, .buf_rows = 10, .full_refresh = true});
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(small->drv.full_refresh);
}

TEST_F(Refr, DirectModeFlushesEachAreaFromTheScreenSizedBuffer)
{
    // Direct mode: the buffer is screen sized and each invalid area is flushed on its own from its
    // place in it.
    headless::Display *d = make({.hor = 80, .ver = 50, .direct_mode = true});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    box(scr, 5, 5, 9, 9, kRed);
    box(scr, 50, 30, 59, 39, kBlue);
    qox_refr_now(d->disp);
    ASSERT_EQ(d->flushes.size(), 2u);
    EXPECT_TRUE(same(d->flushes[0].area, {5, 5, 9, 9}));
    EXPECT_TRUE(same(d->flushes[1].area, {50, 30, 59, 39}));
    // Of the two flushes, only the second carries the last flag.
    EXPECT_FALSE(d->flushes[0].last);
    EXPECT_TRUE(d->flushes[1].last);
    EXPECT_EQ(headless::pixel(d, 55, 35), kBlue);

    /* A buffer smaller than the screen cannot stand for it: direct mode is
     * switched off (at registration and at a driver update) and the areas
     * go out in bands instead of being drawn past the buffer's end. */
    for (bool update : {false, true}) {
        SCOPED_TRACE(update);
        // Without update, direct mode is asked for at creation; with update, it is set later
        // through qox_disp_drv_update.
        headless::Display *small = make({.hor = 80, .ver = 50, .buf_rows = 10, .direct_mode = !update});
        if (update) {
            small->drv.direct_mode = 1;
            qox_disp_drv_update(small->disp, &small->drv);
            // The refresh after the update is drawn, then its flushes are forgotten so only the
            // box's refresh is counted.
            qox_refr_now(small->disp);
            small->flushes.clear();
        }
        EXPECT_FALSE(small->drv.direct_mode);
        box(qox_disp_get_scr_act(small->disp), 0, 30, 79, 49, kBlue);
        qox_refr_now(small->disp);
        // The 20-row box in a 10-row, full-width buffer goes out as rows 30..39 then 40..49.
        ASSERT_EQ(small->flushes.size(), 2u); /* 10 rows each */
        EXPECT_TRUE(same(small->flushes[1].area, {0, 40, 79, 49}));
        EXPECT_EQ(headless::pixel(small, 79, 49), kBlue);
    }
}

TEST_F(Refr, SoftwareRotationDeliversPanelCoordinates)
{
    for (uint8_t rot : {QOX_DISP_ROT_90, QOX_DISP_ROT_180, QOX_DISP_ROT_270}) {
        SCOPED_TRACE(rot);
        // buf_rows 30 holds the whole 30-row screen, so each rotation draws in one pass.
        headless::Display *d = make({.hor = 40, .ver = 30, .buf_rows = 30, .sw_rotate = true, .rotated = rot});
        // With software rotation the logical width stays at 40 whatever the rotation.
        ASSERT_EQ(qox_disp_get_hor_res(d->disp), 40);
        qox_obj *scr = qox_disp_get_scr_act(d->disp);
        box(scr, 0, 0, 0, 0, kRed); /* the screen's top-left pixel */
        qox_refr_now(d->disp);
        // The screen's (0, 0) maps to panel (29, 0) at 90, (39, 29) at 180 and (0, 39) at 270.
        int px = 0, py = 0; /* where the panel has it */
        if (rot == QOX_DISP_ROT_90) {
            px = 29;
        } else if (rot == QOX_DISP_ROT_180) {
            px = 39;
            py = 29;
        } else {
            py = 39;
        }
        EXPECT_EQ(headless::pixel(d, px, py), kRed);
        int reds = 0;
        for (qox_color c : d->frame)
            reds += c == kRed;
        EXPECT_EQ(reds, 1);
        // Removes this rotation's display so the next iteration starts from one of its own.
        qox_disp_remove(d->disp);
    }
}

TEST_F(Refr, SingleBufferWaitsForTheDriverBeforeRenderingAgain)
{
    headless::Display *d = make({.hor = 50, .ver = 50, .buf_rows = 10});
    // With manual_ready set, the test supplies the readiness for the waits through wait_cb below.
    d->opt.manual_ready = true;
    // Static so the captureless lambda, which becomes a plain function pointer, can reach it.
    static int waits;
    waits = 0;
    /* The "hardware" finishes the transfer after the toolkit waited once. */
    d->drv.wait_cb = [](qox_disp_drv *drv) {
        waits++;
        qox_disp_flush_ready(drv);
    };
    // 30 rows through a 10-row buffer: three bands.
    inv(d->disp, 0, 0, 49, 29); /* three bands */
    qox_refr_now(d->disp);
    EXPECT_EQ(d->flushes.size(), 3u);
    // Three bands but two waits: one before each band rendered after the first.
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(d->flushes.back().last);
    // Finishes the last flush, which no wait has finished, before teardown.
    headless::ready(d);
}

TEST_F(Refr, CachedObjectLooksTheSameAndIsServedFromItsBitmap)
{
    headless::Display *d = make({.hor = 100, .ver = 100});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    // The card is half-transparent with a half-transparent child, so the cached bitmap must blend
    // exactly as direct drawing does.
    qox_obj *card = box(scr, 10, 10, 59, 59, kRed, 180);
    box(card, 20, 20, 29, 29, kBlue, 100);
    qox_refr_now(d->disp);
    // The frame drawn without caching is the reference for every later check.
    std::vector<qox_color> plain = d->frame;

    qox_cache_set_budget(1u << 20);
    qox_obj_set_cached(card, true);
    qox_refr_now(d->disp);
    EXPECT_EQ(d->frame, plain);
    qox_cache_stats s;
    qox_cache_get_stats(&s);
    EXPECT_EQ(s.entries, 1u);
    // The 50 by 50 card at 4 bytes per pixel: 10000 bytes, one entry, filled by one miss.
    EXPECT_EQ(s.bytes, 50u * 50 * 4);
    EXPECT_EQ(s.misses, 1u);

    /* Invalidating around it redraws from the clean bitmap. */
    inv(d->disp, 0, 0, 99, 99);
    qox_refr_now(d->disp);
    EXPECT_EQ(d->frame, plain);
    qox_cache_get_stats(&s);
    // The second whole-screen redraw reuses the bitmap: one hit.
    EXPECT_EQ(s.hits, 1u);

    /* A budget too small for it: drawn directly, same pixels. */
    qox_cache_set_budget(100);
    qox_cache_get_stats(&s);
    EXPECT_EQ(s.entries, 0u);
    inv(d->disp, 0, 0, 99, 99);
    qox_refr_now(d->disp);
    EXPECT_EQ(d->frame, plain);

    qox_cache_set_budget(1u << 20);
    // Restoring the budget, one refresh then one whole-screen redraw put the card back in the
    // cache before it is deleted.
    qox_refr_now(d->disp);
    inv(d->disp, 0, 0, 99, 99);
    qox_refr_now(d->disp);
    qox_obj_delete(card);
    qox_cache_get_stats(&s);
    // Deleting the cached object also frees its entry.
    EXPECT_EQ(s.entries, 0u);
}

/* Moves a subtree down by dy, as scrolling does. */
void shift_tree(qox_obj *obj, qox_coord dy)
{
    // The captureless callback gets the shift through the user pointer and moves each visited
    // object's coords by 0 across and dy down.
    QoxCObject_walk(&obj->base,
                    [](QoxCObject *o, void *user) -> int {
                        qox_area_move(&reinterpret_cast<qox_obj *>(o)->coords, 0, *static_cast<qox_coord *>(user));
                        return 0;
                    },
                    &dy);
}

/* A change inside a cached object while it cannot be seen must still reach
 * its bitmap: it is shown again later without its own pixels changing. */
TEST_F(Refr, CachedObjectChangedWhileUnseenIsRedrawnWhenShownAgain)
{
    enum Unseen { kOtherScreen, kHiddenParent, kScrolledAway };
    for (Unseen how : {kOtherScreen, kHiddenParent, kScrolledAway}) {
        SCOPED_TRACE(how);
        headless::Display *d = make({.hor = 100, .ver = 100});
        qox_obj *scr = qox_disp_get_scr_act(d->disp);
        // A full-screen frame in the background color, so moving the card past its bottom clips
        // the card out of sight.
        qox_obj *frame = box(scr, 0, 0, 99, 99, kScreenBg);
        qox_obj *card = box(frame, 10, 10, 59, 59, kRed);
        qox_obj *inner = box(card, 20, 20, 29, 29, kBlue);
        qox_cache_set_budget(1u << 20);
        qox_obj_set_cached(card, true);
        // The first refresh fills the card's bitmap with the blue inner box.
        qox_refr_now(d->disp);
        ASSERT_EQ(headless::pixel(d, 25, 25), kBlue);

        qox_obj *other = qox_obj_create(nullptr);
        switch (how) {
        case kOtherScreen:
            qox_disp_load_scr(other);
            break;
        case kHiddenParent:
            qox_obj_add_flag(frame, QOX_OBJ_FLAG_HIDDEN);
            break;
        case kScrolledAway: /* the parent clips it off: moved below it */
            // Invalidated before the move, so its old place is redrawn without it.
            qox_obj_invalidate(card);
            // 200 down puts the card at 210..259, below the frame's 0..99.
            shift_tree(card, 200);
            break;
        }
        qox_refr_now(d->disp);
        // The change happens while the card cannot be seen; the bitmap must not keep the old blue.
        qox_obj_set_style_bg_color(inner, 0xFF00FF00u, QOX_PART_MAIN);
        switch (how) {
        case kOtherScreen:
            qox_disp_load_scr(scr);
            break;
        case kHiddenParent:
            qox_obj_clear_flag(frame, QOX_OBJ_FLAG_HIDDEN);
            break;
        case kScrolledAway: /* back in view; a pure move keeps the bitmap */
            shift_tree(card, -200);
            // A pure move invalidates nothing, so the frame is invalidated to redraw where the
            // card now is.
            qox_obj_invalidate(frame);
            break;
        }
        qox_refr_now(d->disp);
        EXPECT_EQ(headless::pixel(d, 25, 25), 0xFF00FF00u);
        EXPECT_EQ(headless::pixel(d, 15, 15), kRed);
        qox_obj_delete(other);
        qox_obj_delete(frame);
        qox_cache_set_budget(0);
        // A fresh headless session so the next way of hiding starts with no screens, cache or
        // areas from this one.
        headless::stop();
        headless::start();
    }
}

} // namespace

namespace {

// Each record pairs the object told with the event code, in the order they arrive.
std::vector<std::pair<qox_obj *, uint32_t>> g_events;

void record_event(qox_event *e)
{
    g_events.push_back({qox_event_get_current_target(e), qox_event_get_code(e)});
}

void refuse_cover(qox_event *e)
{
    // Overrides the cover check answer, so the object never counts as covering whatever its
    // opacity.
    static_cast<qox_cover_check_info *>(qox_event_get_param(e))->res = QOX_COVER_RES_NOT_COVER;
}

void invalidate_while_drawn(qox_event *e)
{
    // Invalidates the very object being drawn, from inside its own draw.
    qox_obj_invalidate(qox_event_get_current_target(e));
}

// Same fixture, grouping the event and driver tests.
class RefrEvents : public Refr {};

TEST_F(RefrEvents, LoadingAScreenTellsBothScreensInOrder)
{
    headless::Display *d = make({.hor = 60, .ver = 40});
    qox_obj *old_scr = qox_disp_get_scr_act(d->disp);
    qox_obj *next = qox_obj_create(nullptr);
    g_events.clear();
    for (qox_obj *s : {old_scr, next}) {
        for (uint32_t code : {QOX_EVENT_SCREEN_UNLOAD_START, QOX_EVENT_SCREEN_LOAD_START, QOX_EVENT_SCREEN_LOADED,
                              QOX_EVENT_SCREEN_UNLOADED})
            qox_obj_add_event_cb(s, record_event, code, nullptr);
    }
    qox_disp_load_scr(next);
    const std::vector<std::pair<qox_obj *, uint32_t>> want = {{old_scr, QOX_EVENT_SCREEN_UNLOAD_START},
                                                              {next, QOX_EVENT_SCREEN_LOAD_START},
                                                              {next, QOX_EVENT_SCREEN_LOADED},
                                                              {old_scr, QOX_EVENT_SCREEN_UNLOADED}};
    // Old screen first, then the new one's load start and loaded, then the old one's unloaded.
    EXPECT_EQ(g_events, want);
    EXPECT_EQ(qox_disp_get_scr_act(d->disp), next);
    ASSERT_EQ(d->disp->inv_p, 1);
    // Loading a screen invalidates the whole 60 by 40 screen as one area.
    EXPECT_TRUE(same(d->disp->inv_areas[0], {0, 0, 59, 39}));
}

/* Deletes the screen its slot names, once. */
void delete_slot_cb(qox_event *e)
{
    // The slot is cleared before the delete, so the test sees nullptr once the handler has run.
    auto **slot = static_cast<qox_obj **>(qox_event_get_user_data(e));
    qox_obj *victim = *slot;
    *slot = nullptr;
    qox_obj_delete(victim);
}

/* A screen's handler may delete the old or the new screen while the load
 * goes on; what is gone is neither told nor moved any more. */
TEST_F(RefrEvents, ScreenLoadSurvivesHandlersThatDeleteAScreen)
{
    enum Which { old_one, new_one };
    struct Case {
        const char *what;
        bool animated;
        Which owner;    /* carries the deleting handler */
        uint32_t code;  /* on which event */
        Which victim;   /* what it deletes */
        Which active;   /* the active screen afterwards */
    } cases[] = {
        {"new one loaded frees the old", false, new_one, QOX_EVENT_SCREEN_LOADED, old_one, new_one},
        {"old one frees itself at unload start", false, old_one, QOX_EVENT_SCREEN_UNLOAD_START, old_one, new_one},
        {"old one frees the new one first", false, old_one, QOX_EVENT_SCREEN_UNLOAD_START, new_one, old_one},
        {"animated: new one loaded frees the old", true, new_one, QOX_EVENT_SCREEN_LOADED, old_one, new_one},
        {"animated: old one frees itself at unload start", true, old_one, QOX_EVENT_SCREEN_UNLOAD_START, old_one,
         new_one},
    };
    headless::Display *d = make({.hor = 60, .ver = 40});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Index 0 is the screen active now, index 1 a fresh one to load.
        qox_obj *scr[2] = {qox_disp_get_scr_act(d->disp), qox_obj_create(nullptr)};
        qox_obj *victim = scr[c.victim];
        // The handler gets the address of this iteration's victim variable.
        ASSERT_NE(qox_obj_add_event_cb(scr[c.owner], delete_slot_cb, c.code, &victim), nullptr);
        if (c.animated) {
            // A 100 ms move with no delay; the old screen is not deleted by the load itself.
            qox_scr_load_anim(scr[new_one], QOX_SCR_LOAD_ANIM_MOVE_LEFT, 100, 0, false);
            // 30 steps of 10 ms give 300 ms of ticks, well past the animation, with timers run at
            // each step.
            for (int i = 0; i < 30; i++) {
                qox_tick_inc(10);
                qox_timer_handler();
            }
        } else {
            qox_disp_load_scr(scr[new_one]);
        }
        EXPECT_EQ(victim, nullptr); /* the handler ran */
        EXPECT_EQ(qox_disp_get_scr_act(d->disp), scr[c.active]);
        EXPECT_EQ(qox_disp_get_scr_prev(d->disp), nullptr);
        EXPECT_EQ(scr[c.active]->coords.x1, 0);
        EXPECT_EQ(d->disp->screen_cnt, 3u); /* the survivor and the two layers */
        // The survivor becomes the next case's old screen; its handler still points at this
        // iteration's victim variable, which goes out of scope, so it must come off.
        qox_obj_remove_event_cb(scr[c.active], delete_slot_cb);
    }
}

TEST_F(RefrEvents, CoverCheckAnswerAndInvalidationWhileDrawing)
{
    headless::Display *d = make({.hor = 60, .ver = 40});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    qox_obj *panel = box(scr, 0, 0, 49, 39, kRed);
    qox_obj *pane = box(panel, 10, 10, 29, 29, kBlue);
    // Pane refuses to cover, though it is opaque over 12..14.
    qox_obj_add_event_cb(pane, refuse_cover, QOX_EVENT_COVER_CHECK, nullptr);
    qox_obj_add_event_cb(pane, invalidate_while_drawn, QOX_EVENT_DRAW_MAIN, nullptr);
    qox_refr_now(d->disp);
    g_painted.clear();
    qox_refr_set_painter(recording_painter);
    inv(d->disp, 12, 12, 14, 14);
    qox_refr_now(d->disp);
    /* pane said it does not cover: drawing starts at panel. */
    ASSERT_GE(g_painted.size(), 2u);
    EXPECT_EQ(g_painted[0], panel);
    EXPECT_EQ(g_painted[1], pane);
    /* Its own invalidation during drawing was ignored. */
    EXPECT_EQ(d->disp->inv_p, 0);
    // Nothing is left to draw, so the refresh timer rests paused.
    EXPECT_TRUE(qox_disp_get_refr_timer(d->disp)->paused);
}

TEST_F(RefrEvents, ResolutionScaleAndOffsetsFollowTheRotation)
{
    headless::Display *d = make({.hor = 60, .ver = 40});
    // A 100 by 80 panel holding the 60 by 40 screen at offset (10, 5).
    d->drv.physical_hor_res = 100;
    d->drv.physical_ver_res = 80;
    d->drv.offset_x = 10;
    d->drv.offset_y = 5;
    struct Case {
        uint8_t rot;
        qox_coord hor, ver, phys_hor, off_x, off_y;
    } cases[] = {
        {QOX_DISP_ROT_NONE, 60, 40, 100, 10, 5},
        {QOX_DISP_ROT_90, 40, 60, 80, 5, 30},
        {QOX_DISP_ROT_180, 60, 40, 100, 30, 35},
        {QOX_DISP_ROT_270, 40, 60, 80, 35, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rot);
        d->drv.rotated = c.rot;
        EXPECT_EQ(qox_disp_get_hor_res(d->disp), c.hor);
        EXPECT_EQ(qox_disp_get_ver_res(d->disp), c.ver);
        EXPECT_EQ(qox_disp_get_physical_hor_res(d->disp), c.phys_hor);
        EXPECT_EQ(qox_disp_get_offset_x(d->disp), c.off_x);
        EXPECT_EQ(qox_disp_get_offset_y(d->disp), c.off_y);
    }
    // Rotation reset so the scale checks below run unrotated.
    d->drv.rotated = QOX_DISP_ROT_NONE;

    // 256 is scale 1, as 384 is 1.5.
    EXPECT_EQ(qox_disp_get_scale(d->disp), 256u);
    qox_disp_set_scale(d->disp, 5000);
    // Too large a scale is clamped, here to 1920, that is 7.5.
    EXPECT_EQ(qox_disp_get_scale(d->disp), 1920u);
    qox_disp_set_scale(d->disp, 384); /* 1.5 */
    // 195 is 1.5 times 130.
    EXPECT_EQ(qox_disp_get_dpi(d->disp), 195);
    EXPECT_EQ(qox_disp_scale(d->disp, 3), 5);   /* 4.5 rounds away from zero */
    EXPECT_EQ(qox_disp_scale(d->disp, -3), -5);
    // 1.5 times -2 is exactly -3; no rounding needed.
    EXPECT_EQ(qox_disp_scale(d->disp, -2), -3);
}

TEST_F(RefrEvents, DriverUpdateResizesTheScreensAndRedrawsAll)
{
    headless::Display *d = make({.hor = 60, .ver = 40});
    qox_obj *scr = qox_disp_get_scr_act(d->disp);
    g_events.clear();
    qox_obj_add_event_cb(scr, record_event, QOX_EVENT_SIZE_CHANGED, nullptr);
    // Static so the buffer outlives this function while the display still uses it until teardown.
    static qox_color big[80 * 50];
    static qox_disp_draw_buf big_buf;
    qox_disp_draw_buf_init(&big_buf, big, nullptr, 80 * 50);
    qox_disp_drv next = d->drv;
    // The draw context is not copied from the old driver.
    next.draw_ctx = nullptr;
    next.hor_res = 80;
    next.ver_res = 50;
    next.draw_buf = &big_buf;
    // The headless frame grows to 80 by 50 to match the new resolution.
    d->frame.assign(80 * 50, 0);
    d->frame_w = 80;
    // Static for the same reason as the buffer: the display keeps using this driver after the
    // update.
    static qox_disp_drv keep;
    keep = next;
    qox_disp_drv_update(d->disp, &keep);
    EXPECT_EQ(scr->coords.x2, 79);
    EXPECT_EQ(scr->coords.y2, 49);
    EXPECT_EQ(qox_disp_get_layer_top(d->disp)->coords.x2, 79);
    // One size change reaches the screen.
    ASSERT_EQ(g_events.size(), 1u);
    d->flushes.clear();
    qox_refr_now(d->disp);
    // The whole new 80 by 50 screen goes out in one flush, since the buffer holds all of it.
    ASSERT_EQ(d->flushes.size(), 1u);
    EXPECT_TRUE(same(d->flushes[0].area, {0, 0, 79, 49}));
    EXPECT_EQ(headless::pixel(d, 79, 49), kScreenBg);
}

} // namespace

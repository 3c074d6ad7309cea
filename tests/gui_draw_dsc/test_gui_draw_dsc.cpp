/* Draw descriptors: their defaults, how objects fill them from styles
 * (opacity scaling, colour filter, gradients, borders, text, lines, arcs,
 * images) and the per-object cache of the main part's rectangle. */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_obj.h"
#include "gui/core/qox_obj_draw.h"
#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_disp.h"
#include "gui/draw/qox_draw_dsc.h"
#include "gui/font/qox_font.h"
#include "headless_display.h"

namespace {

// Colours keep alpha in the top byte, which marking_filter preserves.
constexpr qox_color kRed = 0xFFFF0000u;
constexpr qox_color kGreen = 0xFF00FF00u;
constexpr qox_color kBlue = 0xFF0000FFu;
constexpr qox_color kGrey = 0xFF808080u;

/* Marks a filtered colour unmistakably: its alpha is kept and the rest
 * becomes the filter opacity, so both the call and its opa show. */
qox_color marking_filter(const qox_color_filter_dsc *, qox_color color, qox_opa opa)
{
    // The low bits become the filter opacity. For example, kRed at opa 35 becomes 0xFF000023.
    return (color & 0xFF000000u) | opa;
}
const qox_color_filter_dsc kMarkingFilter = {marking_filter, nullptr};

// Each test draws from obj, a child of parent on the active screen. Style tests set inherited text
// styles on parent.
class GuiDrawDsc : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::start();
        disp = headless::create({.hor = 200, .ver = 100});
        ASSERT_NE(disp, nullptr);
        parent = qox_obj_create(qox_disp_get_scr_act(disp->disp));
        obj = qox_obj_create(parent);
        ASSERT_NE(obj, nullptr);
        /* Start from the built-in defaults, not the theme's card look. */
        qox_obj_remove_style_all(parent);
        // Both objects lose every style, so unset properties fall back to built-in defaults. The
        // expected default values below depend on this.
        qox_obj_remove_style_all(obj);
    }
    void TearDown() override { headless::stop(); }

    // Initialises the descriptor first because qox_obj_init_draw_rect_dsc reads some fields the
    // caller preset. For example, a preset transparent bg_opa skips the background.
    qox_draw_rect_dsc rect(qox_part part = QOX_PART_MAIN)
    {
        qox_draw_rect_dsc dsc;
        qox_draw_rect_dsc_init(&dsc);
        qox_obj_init_draw_rect_dsc(obj, part, &dsc);
        return dsc;
    }

    headless::Display *disp = nullptr;
    qox_obj *parent = nullptr;
    qox_obj *obj = nullptr;
};

TEST_F(GuiDrawDsc, InitDefaults)
{
    qox_draw_rect_dsc r;
    qox_draw_rect_dsc_init(&r);
    // These defaults survive whenever styles cause a part to be skipped. Later tests check for
    // white bg_color and black border_color.
    EXPECT_EQ(r.bg_color, 0xFFFFFFFFu);
    EXPECT_EQ(r.bg_opa, 255);
    EXPECT_EQ(r.border_color, 0xFF000000u);
    EXPECT_EQ(r.outline_color, 0xFF000000u);
    EXPECT_EQ(r.shadow_color, 0xFF000000u);
    EXPECT_EQ(r.border_opa, 255);
    EXPECT_EQ(r.outline_opa, 255);
    EXPECT_EQ(r.shadow_opa, 255);
    EXPECT_EQ(r.border_side, QOX_BORDER_SIDE_FULL);
    EXPECT_EQ(r.bg_img_opa, 255);
    EXPECT_EQ(r.bg_grad.stops_count, 2);
    EXPECT_EQ(r.bg_grad.dir, QOX_GRAD_DIR_NONE);
    EXPECT_EQ(r.bg_img_symbol_font, qox_font_default());
    EXPECT_NE(r.bg_img_symbol_font, nullptr);
    EXPECT_EQ(r.radius, 0);
    EXPECT_EQ(r.border_width, 0);
    EXPECT_EQ(r.bg_img_src, nullptr);

    qox_draw_label_dsc l;
    qox_draw_label_dsc_init(&l);
    EXPECT_EQ(l.font, qox_font_default());
    EXPECT_EQ(l.selection_start, 0xFFFFu);
    EXPECT_EQ(l.selection_end, 0xFFFFu);
    EXPECT_EQ(l.color, 0xFF000000u);
    EXPECT_EQ(l.sel_color, 0xFF000000u);
    EXPECT_EQ(l.sel_bg_color, 0xFF2196F3u);
    EXPECT_EQ(l.opa, 255);
    EXPECT_EQ(l.flag, 0);
    EXPECT_EQ(l.letter_space, 0);

    qox_draw_img_dsc i;
    qox_draw_img_dsc_init(&i);
    EXPECT_EQ(i.zoom, 256);
    EXPECT_EQ(i.opa, 255);
    EXPECT_EQ(i.antialias, 1);
    EXPECT_EQ(i.angle, 0);
    EXPECT_EQ(i.recolor_opa, 0);

    qox_draw_line_dsc ln;
    qox_draw_line_dsc_init(&ln);
    EXPECT_EQ(ln.width, 1);
    EXPECT_EQ(ln.opa, 255);
    EXPECT_EQ(ln.color, 0xFF000000u);
    EXPECT_EQ(ln.dash_width, 0);
    EXPECT_EQ(ln.round_start, 0);

    qox_draw_arc_dsc a;
    qox_draw_arc_dsc_init(&a);
    EXPECT_EQ(a.width, 0);
    EXPECT_EQ(a.opa, 255);
    EXPECT_EQ(a.img_src, nullptr);
}

TEST_F(GuiDrawDsc, RectTakesEveryElementFromStyles)
{
    qox_obj_set_style_radius(obj, 6, 0);
    qox_obj_set_style_blend_mode(obj, QOX_BLEND_MODE_ADDITIVE, 0);
    qox_obj_set_style_bg_opa(obj, 200, 0);
    qox_obj_set_style_bg_color(obj, kRed, 0);
    qox_obj_set_style_border_width(obj, 3, 0);
    qox_obj_set_style_border_color(obj, kGreen, 0);
    qox_obj_set_style_border_side(obj, QOX_BORDER_SIDE_LEFT | QOX_BORDER_SIDE_TOP, 0);
    qox_obj_set_style_border_post(obj, 1, 0);
    qox_obj_set_style_outline_width(obj, 2, 0);
    qox_obj_set_style_outline_pad(obj, 4, 0);
    qox_obj_set_style_outline_opa(obj, 127, 0);
    qox_obj_set_style_outline_color(obj, kBlue, 0);
    qox_obj_set_style_shadow_width(obj, 8, 0);
    qox_obj_set_style_shadow_ofs_x(obj, -2, 0);
    qox_obj_set_style_shadow_ofs_y(obj, 5, 0);
    qox_obj_set_style_shadow_spread(obj, 1, 0);
    qox_obj_set_style_shadow_opa(obj, 100, 0);
    qox_obj_set_style_shadow_color(obj, kGrey, 0);

    // border_opa is not set, so it stays 255. No gradient direction is set, so the gradient stays
    // NONE.
    qox_draw_rect_dsc d = rect();
    EXPECT_EQ(d.radius, 6);
    EXPECT_EQ(d.blend_mode, QOX_BLEND_MODE_ADDITIVE);
    EXPECT_EQ(d.bg_opa, 200);
    EXPECT_EQ(d.bg_color, kRed);
    EXPECT_EQ(d.bg_grad.dir, QOX_GRAD_DIR_NONE);
    EXPECT_EQ(d.border_width, 3);
    EXPECT_EQ(d.border_opa, 255);
    EXPECT_EQ(d.border_color, kGreen);
    EXPECT_EQ(d.border_side, QOX_BORDER_SIDE_LEFT | QOX_BORDER_SIDE_TOP);
    EXPECT_EQ(d.border_post, 1);
    EXPECT_EQ(d.outline_width, 2);
    EXPECT_EQ(d.outline_pad, 4);
    EXPECT_EQ(d.outline_opa, 127);
    EXPECT_EQ(d.outline_color, kBlue);
    EXPECT_EQ(d.shadow_width, 8);
    EXPECT_EQ(d.shadow_ofs_x, -2);
    EXPECT_EQ(d.shadow_ofs_y, 5);
    EXPECT_EQ(d.shadow_spread, 1);
    EXPECT_EQ(d.shadow_opa, 100);
    EXPECT_EQ(d.shadow_color, kGrey);
}

TEST_F(GuiDrawDsc, RectOpacityScaling)
{
    qox_obj_set_style_bg_opa(obj, 200, 0);
    qox_obj_set_style_border_width(obj, 1, 0);
    qox_obj_set_style_border_opa(obj, 100, 0);
    qox_obj_set_style_shadow_width(obj, 4, 0);
    qox_obj_set_style_outline_width(obj, 1, 0);

    /* Part opacity -> background and border opacity. */
    struct Case {
        qox_opa opa;
        qox_opa bg, border, shadow;
    } const cases[] = {
        {0, 0, 0, 0},
        {2, 0, 0, 0},                          /* below 3: nothing at all */
        {3, 200 * 3 >> 8, 100 * 3 >> 8, 255 * 3 >> 8},
        {128, 100, 50, 127},
        {252, 200 * 252 >> 8, 100 * 252 >> 8, 255 * 252 >> 8},
        {253, 200, 100, 255},                  /* 253 and up: untouched */
        {255, 200, 100, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opa);
        qox_obj_set_style_opa(obj, c.opa, 0);
        qox_draw_rect_dsc d = rect();
        EXPECT_EQ(d.bg_opa, c.bg);
        EXPECT_EQ(d.border_opa, c.border);
        EXPECT_EQ(d.shadow_opa, c.shadow);
        EXPECT_EQ(d.outline_opa, c.shadow);
        // Shadow, outline and background image keep their style opacity of 255, so they share the
        // shadow column.
        EXPECT_EQ(d.bg_img_opa, c.shadow);
    }
}

TEST_F(GuiDrawDsc, OtherPartsCombineWithTheMainOpacity)
{
    qox_obj_set_style_bg_opa(obj, 255, QOX_PART_INDICATOR);
    qox_obj_set_style_opa(obj, 128, QOX_PART_MAIN);
    // Main opa 128 first scales the part's opa: 255 * 128 >> 8 = 127. That then scales bg_opa: 127
    // * 255 >> 8 = 126.
    EXPECT_EQ(rect(QOX_PART_INDICATOR).bg_opa, (255 * 128 >> 8) * 255 >> 8);
    qox_obj_set_style_opa(obj, 200, QOX_PART_INDICATOR);
    EXPECT_EQ(rect(QOX_PART_INDICATOR).bg_opa, (200 * 128 >> 8) * 255 >> 8);
    qox_obj_set_style_opa(obj, 2, QOX_PART_MAIN);
    // A main opacity below 3 makes every other part fully transparent too.
    EXPECT_EQ(rect(QOX_PART_INDICATOR).bg_opa, 0);
    /* A covering main part leaves the part's own opacity alone. */
    qox_obj_set_style_opa(obj, 255, QOX_PART_MAIN);
    // With main at 255 there is no combining: 200 * 255 >> 8 = 199.
    EXPECT_EQ(rect(QOX_PART_INDICATOR).bg_opa, 200 * 255 >> 8);
}

TEST_F(GuiDrawDsc, ColourFilterReachesEveryRectColour)
{
    qox_obj_set_style_bg_opa(obj, 255, 0);
    qox_obj_set_style_bg_color(obj, kRed, 0);
    qox_obj_set_style_bg_grad_dir(obj, QOX_GRAD_DIR_VER, 0);
    qox_obj_set_style_bg_grad_color(obj, kBlue, 0);
    qox_obj_set_style_border_width(obj, 1, 0);
    qox_obj_set_style_border_color(obj, kGreen, 0);
    qox_obj_set_style_outline_width(obj, 1, 0);
    qox_obj_set_style_shadow_width(obj, 1, 0);
    qox_obj_set_style_color_filter_dsc(obj, &kMarkingFilter, 0);

    /* Filter opacity 0: no filtering. */
    qox_draw_rect_dsc d = rect();
    EXPECT_EQ(d.bg_color, kRed);
    EXPECT_EQ(d.bg_grad.stops[1].color, kBlue);

    qox_obj_set_style_color_filter_opa(obj, 35, 0);
    d = rect();
    // The 35 becomes the low byte. The same value appears in every rect colour, both gradient
    // stops included.
    EXPECT_EQ(d.bg_color, 0xFF000023u);
    EXPECT_EQ(d.bg_grad.stops[0].color, 0xFF000023u);
    EXPECT_EQ(d.bg_grad.stops[1].color, 0xFF000023u);
    EXPECT_EQ(d.border_color, 0xFF000023u);
    EXPECT_EQ(d.outline_color, 0xFF000023u);
    EXPECT_EQ(d.shadow_color, 0xFF000023u);

    /* Only in the state the filter is set for. */
    qox_obj_remove_local_style_prop(obj, QOX_STYLE_COLOR_FILTER_OPA, 0);
    // Filter opacity is set for the pressed state only, so the filter applies only while obj is
    // pressed.
    qox_obj_set_style_color_filter_opa(obj, 35, QOX_STATE_PRESSED);
    EXPECT_EQ(rect().bg_color, kRed);
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    EXPECT_EQ(rect().bg_color, 0xFF000023u);
}

TEST_F(GuiDrawDsc, GradientSimpleOrFullDescriptor)
{
    qox_obj_set_style_bg_opa(obj, 255, 0);
    qox_obj_set_style_bg_color(obj, kRed, 0);
    qox_obj_set_style_bg_grad_dir(obj, QOX_GRAD_DIR_VER, 0);
    qox_obj_set_style_bg_grad_color(obj, kBlue, 0);
    qox_obj_set_style_bg_main_stop(obj, 10, 0);
    qox_obj_set_style_bg_grad_stop(obj, 200, 0);
    qox_draw_rect_dsc d = rect();
    EXPECT_EQ(d.bg_grad.dir, QOX_GRAD_DIR_VER);
    EXPECT_EQ(d.bg_grad.stops_count, 2);
    EXPECT_EQ(d.bg_grad.stops[0].color, kRed);
    // bg_main_stop and bg_grad_stop become the fracs of stop 0 and stop 1.
    EXPECT_EQ(d.bg_grad.stops[0].frac, 10);
    EXPECT_EQ(d.bg_grad.stops[1].color, kBlue);
    EXPECT_EQ(d.bg_grad.stops[1].frac, 200);

    /* A full descriptor with a direction wins over the simple properties. */
    qox_grad_dsc full{};
    full.stops[0] = {kGreen, 0};
    full.stops[1] = {kGrey, 255};
    full.stops_count = 2;
    full.dir = QOX_GRAD_DIR_HOR;
    qox_obj_set_style_bg_grad(obj, &full, 0);
    d = rect();
    EXPECT_EQ(d.bg_grad.dir, QOX_GRAD_DIR_HOR);
    EXPECT_EQ(d.bg_grad.stops[0].color, kGreen);
    EXPECT_EQ(d.bg_grad.stops[1].color, kGrey);
    EXPECT_EQ(d.bg_grad.stops[1].frac, 255);

    /* Without a direction it is ignored. (Setting the pointer again is what
     * tells the styles that the record behind it changed.) */
    full.dir = QOX_GRAD_DIR_NONE;
    qox_obj_set_style_bg_grad(obj, &full, 0);
    d = rect();
    EXPECT_EQ(d.bg_grad.dir, QOX_GRAD_DIR_VER);
    EXPECT_EQ(d.bg_grad.stops[1].color, kBlue);

    /* A transparent background takes nothing else. */
    qox_obj_set_style_bg_opa(obj, 2, 0);
    d = rect();
    EXPECT_EQ(d.bg_opa, 2);
    EXPECT_EQ(d.bg_color, 0xFFFFFFFFu);
    EXPECT_EQ(d.bg_grad.dir, QOX_GRAD_DIR_NONE);
}

TEST_F(GuiDrawDsc, UnwantedBackgroundAndZeroWidthBorderStayAsGiven)
{
    qox_obj_set_style_bg_opa(obj, 255, 0);
    qox_obj_set_style_bg_color(obj, kRed, 0);
    qox_obj_set_style_border_side(obj, QOX_BORDER_SIDE_LEFT, 0);
    qox_obj_set_style_border_color(obj, kGreen, 0);

    qox_draw_rect_dsc d;
    qox_draw_rect_dsc_init(&d);
    d.bg_opa = QOX_OPA_TRANSP;
    d.border_side = QOX_BORDER_SIDE_NONE;
    // A caller's transparent bg_opa keeps the background unread, so bg_color stays default white.
    qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &d);
    EXPECT_EQ(d.bg_opa, 0);
    EXPECT_EQ(d.bg_color, 0xFFFFFFFFu);
    EXPECT_EQ(d.border_width, 0);
    EXPECT_EQ(d.border_side, QOX_BORDER_SIDE_NONE); /* width 0: sides not read */
    EXPECT_EQ(d.border_color, 0xFF000000u);

    qox_obj_set_style_border_width(obj, 2, 0);
    qox_draw_rect_dsc_init(&d);
    d.border_side = QOX_BORDER_SIDE_NONE;
    // With a nonzero border width, the style's side replaces the caller's NONE.
    qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &d);
    EXPECT_EQ(d.border_side, QOX_BORDER_SIDE_LEFT);
    EXPECT_EQ(d.border_color, kGreen);
    EXPECT_EQ(d.bg_color, kRed);

    /* A transparent border keeps the given sides too. */
    qox_obj_set_style_border_opa(obj, 2, 0);
    qox_draw_rect_dsc_init(&d);
    d.border_side = QOX_BORDER_SIDE_NONE;
    // A border opacity below 3 is copied, but the sides stay as the caller gave them.
    qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &d);
    EXPECT_EQ(d.border_opa, 2);
    EXPECT_EQ(d.border_side, QOX_BORDER_SIDE_NONE);
}

TEST_F(GuiDrawDsc, BackgroundImageSymbolOrImage)
{
    static const char kSymbol[] = "\xEF\x80\x8C"; /* U+F00C */
    static const char kFile[] = "A:/check.bin";
    qox_obj_set_style_bg_img_src(obj, kSymbol, QOX_PART_INDICATOR);
    qox_obj_set_style_text_color(obj, kBlue, QOX_PART_INDICATOR);
    qox_obj_set_style_bg_img_recolor(obj, kRed, QOX_PART_INDICATOR);
    qox_obj_set_style_bg_img_recolor_opa(obj, 90, QOX_PART_INDICATOR);
    qox_obj_set_style_bg_img_tiled(obj, 1, QOX_PART_INDICATOR);
    // A symbol source is recoloured with the text colour. The recolour opacity and tiling styles
    // are not taken for it.
    qox_draw_rect_dsc d = rect(QOX_PART_INDICATOR);
    EXPECT_EQ(d.bg_img_src, kSymbol);
    EXPECT_EQ(d.bg_img_recolor, kBlue); /* a symbol is text in the text colour */
    EXPECT_EQ(d.bg_img_symbol_font, qox_font_default());
    EXPECT_EQ(d.bg_img_recolor_opa, 0);
    EXPECT_EQ(d.bg_img_tiled, 0);

    qox_obj_set_style_bg_img_src(obj, kFile, QOX_PART_INDICATOR);
    qox_obj_set_style_bg_img_opa(obj, 150, QOX_PART_INDICATOR);
    // An image source takes its own opacity, recolour and tiling from the styles.
    d = rect(QOX_PART_INDICATOR);
    EXPECT_EQ(d.bg_img_src, kFile);
    EXPECT_EQ(d.bg_img_opa, 150);
    EXPECT_EQ(d.bg_img_recolor, kRed);
    EXPECT_EQ(d.bg_img_recolor_opa, 90);
    EXPECT_EQ(d.bg_img_tiled, 1);
}

TEST_F(GuiDrawDsc, LabelFromStylesInheritsTextProperties)
{
    qox_obj_set_style_text_color(parent, kRed, 0);
    qox_obj_set_style_text_letter_space(parent, 2, 0);
    qox_obj_set_style_text_line_space(obj, 3, 0);
    qox_obj_set_style_text_decor(obj, QOX_TEXT_DECOR_UNDERLINE, 0);
    qox_obj_set_style_text_align(obj, QOX_TEXT_ALIGN_CENTER, 0);
    qox_obj_set_style_base_dir(obj, QOX_BASE_DIR_RTL, 0);
    qox_obj_set_style_text_opa(obj, 200, 0);
    qox_obj_set_style_opa(obj, 128, 0);

    qox_draw_label_dsc l;
    qox_draw_label_dsc_init(&l);
    // Text colour and letter space come from parent through inheritance. opa is 200 * 128 >> 8 =
    // 100.
    qox_obj_init_draw_label_dsc(obj, QOX_PART_MAIN, &l);
    EXPECT_EQ(l.color, kRed);
    EXPECT_EQ(l.letter_space, 2);
    EXPECT_EQ(l.line_space, 3);
    EXPECT_EQ(l.decor, QOX_TEXT_DECOR_UNDERLINE);
    EXPECT_EQ(l.align, QOX_TEXT_ALIGN_CENTER);
    EXPECT_EQ(l.bidi_dir, QOX_BASE_DIR_RTL);
    EXPECT_EQ(l.opa, 200 * 128 >> 8);
    EXPECT_EQ(l.font, qox_font_default());

    /* Below 3 nothing else is read. */
    qox_obj_set_style_text_opa(obj, 2, 0);
    qox_draw_label_dsc_init(&l);
    qox_obj_init_draw_label_dsc(obj, QOX_PART_MAIN, &l);
    // A text opacity below 3 stops the rest from being read, so the colour stays default black.
    EXPECT_LE(l.opa, 2);
    EXPECT_EQ(l.color, 0xFF000000u);
}

TEST_F(GuiDrawDsc, LineAndArcFromStyles)
{
    qox_draw_line_dsc ln;
    qox_draw_line_dsc_init(&ln);
    qox_obj_init_draw_line_dsc(obj, QOX_PART_MAIN, &ln);
    EXPECT_EQ(ln.width, 0); /* the style's 0: nothing to draw */

    qox_obj_set_style_line_width(obj, 4, 0);
    qox_obj_set_style_line_color(obj, kGreen, 0);
    qox_obj_set_style_line_opa(obj, 100, 0);
    qox_obj_set_style_line_dash_gap(obj, 3, 0);
    qox_obj_set_style_line_rounded(obj, 1, 0);
    qox_obj_set_style_color_filter_dsc(obj, &kMarkingFilter, 0);
    qox_draw_line_dsc_init(&ln);
    qox_obj_init_draw_line_dsc(obj, QOX_PART_MAIN, &ln);
    EXPECT_EQ(ln.width, 4);
    EXPECT_EQ(ln.opa, 100);
    EXPECT_EQ(ln.color, kGreen);
    // A dash gap is taken only when a dash width is also set, as the lines after confirm.
    EXPECT_EQ(ln.dash_gap, 0); /* a gap without a dash width is not taken */
    EXPECT_EQ(ln.round_start, 1);
    EXPECT_EQ(ln.round_end, 1);
    qox_obj_set_style_line_dash_width(obj, 5, 0);
    qox_obj_set_style_color_filter_opa(obj, 9, 0);
    qox_draw_line_dsc_init(&ln);
    qox_obj_init_draw_line_dsc(obj, QOX_PART_MAIN, &ln);
    EXPECT_EQ(ln.dash_width, 5);
    EXPECT_EQ(ln.dash_gap, 3);
    // Filter opacity 9 turns kGreen into 0xFF000009.
    EXPECT_EQ(ln.color, 0xFF000009u);

    qox_draw_arc_dsc a;
    qox_draw_arc_dsc_init(&a);
    static const char kRing[] = "A:/ring.bin";
    qox_obj_set_style_arc_width(obj, 6, QOX_PART_INDICATOR);
    qox_obj_set_style_arc_color(obj, kBlue, QOX_PART_INDICATOR);
    qox_obj_set_style_arc_rounded(obj, 1, QOX_PART_INDICATOR);
    qox_obj_set_style_arc_img_src(obj, kRing, QOX_PART_INDICATOR);
    qox_obj_set_style_blend_mode(obj, QOX_BLEND_MODE_MULTIPLY, QOX_PART_INDICATOR);
    qox_obj_init_draw_arc_dsc(obj, QOX_PART_INDICATOR, &a);
    EXPECT_EQ(a.width, 6);
    EXPECT_EQ(a.opa, 255);
    // The filter is set on the main part, so the indicator's arc colour is not filtered.
    EXPECT_EQ(a.color, kBlue); /* the filter is on the main part only */
    EXPECT_EQ(a.rounded, 1);
    EXPECT_EQ(a.img_src, kRing);
    EXPECT_EQ(a.blend_mode, QOX_BLEND_MODE_MULTIPLY);

    qox_obj_set_style_opa(obj, 2, QOX_PART_INDICATOR);
    qox_draw_arc_dsc_init(&a);
    qox_obj_init_draw_arc_dsc(obj, QOX_PART_INDICATOR, &a);
    // A part opacity below 3 gives opa 0 and leaves the colour unread.
    EXPECT_EQ(a.opa, 0);
    EXPECT_EQ(a.color, 0xFF000000u);
}

TEST_F(GuiDrawDsc, ImageFromStyles)
{
    // The object spans x 10..49 and y 20..39, so the pivot at the centre is (20, 10) relative to
    // the object.
    qox_area_set(&obj->coords, 10, 20, 49, 39); /* 40 x 20 */
    qox_obj_set_style_img_opa(obj, 180, 0);
    qox_obj_set_style_img_recolor(obj, kRed, 0);
    qox_obj_set_style_img_recolor_opa(obj, 60, 0);
    qox_obj_set_style_transform_angle(obj, 450, 0); /* not the image's own angle */
    qox_draw_img_dsc i;
    qox_draw_img_dsc_init(&i);
    i.angle = 77;
    // The caller's angle 77 is overwritten with 0. transform_angle does not become the image
    // angle.
    qox_obj_init_draw_img_dsc(obj, QOX_PART_MAIN, &i);
    EXPECT_EQ(i.opa, 180);
    EXPECT_EQ(i.angle, 0);
    EXPECT_EQ(i.zoom, 256);
    EXPECT_EQ(i.pivot.x, 20);
    EXPECT_EQ(i.pivot.y, 10);
    EXPECT_EQ(i.recolor, kRed);
    EXPECT_EQ(i.recolor_opa, 60);
}

/* Label, image, line and arc descriptors: each scales its opacity by the
 * part's, passes its colour through the filter and takes the part's blend
 * mode; the label takes the part's font but the main part's direction. A
 * background symbol takes the part's font too. */
TEST_F(GuiDrawDsc, OtherDescriptorsScaleOpacityFilterColourAndTakeTheirStyles)
{
    static const char kSymbol[] = "\xEF\x80\x8C";
    const qox_part part = QOX_PART_INDICATOR;
    qox_obj_set_style_opa(obj, 128, part);
    qox_obj_set_style_color_filter_dsc(obj, &kMarkingFilter, part);
    qox_obj_set_style_color_filter_opa(obj, 35, part);
    qox_obj_set_style_blend_mode(obj, QOX_BLEND_MODE_SUBTRACTIVE, part);
    qox_obj_set_style_text_font(obj, &qox_font_text_20, part);
    qox_obj_set_style_base_dir(obj, QOX_BASE_DIR_RTL, QOX_PART_MAIN);
    qox_obj_set_style_text_color(obj, kRed, part);
    qox_obj_set_style_img_recolor(obj, kRed, part);
    qox_obj_set_style_line_width(obj, 2, part);
    qox_obj_set_style_line_color(obj, kRed, part);
    qox_obj_set_style_arc_width(obj, 2, part);
    qox_obj_set_style_arc_color(obj, kRed, part);
    // The marking filter at opa 35 gives this value. half is 255 * 128 >> 8 = 127.
    const qox_color filtered = 0xFF000023u;
    const qox_opa half = 255 * 128 >> 8;

    qox_draw_label_dsc l;
    qox_draw_label_dsc_init(&l);
    qox_obj_init_draw_label_dsc(obj, part, &l);
    EXPECT_EQ(l.opa, half);
    EXPECT_EQ(l.color, filtered);
    EXPECT_EQ(l.blend_mode, QOX_BLEND_MODE_SUBTRACTIVE);
    EXPECT_EQ(l.font, &qox_font_text_20);
    EXPECT_EQ(l.bidi_dir, QOX_BASE_DIR_RTL);

    qox_draw_img_dsc i;
    qox_draw_img_dsc_init(&i);
    qox_obj_init_draw_img_dsc(obj, part, &i);
    EXPECT_EQ(i.opa, half);
    EXPECT_EQ(i.recolor, filtered);
    EXPECT_EQ(i.blend_mode, QOX_BLEND_MODE_SUBTRACTIVE);

    qox_draw_line_dsc ln;
    qox_draw_line_dsc_init(&ln);
    qox_obj_init_draw_line_dsc(obj, part, &ln);
    EXPECT_EQ(ln.opa, half);
    EXPECT_EQ(ln.color, filtered);
    EXPECT_EQ(ln.blend_mode, QOX_BLEND_MODE_SUBTRACTIVE);

    qox_draw_arc_dsc a;
    qox_draw_arc_dsc_init(&a);
    qox_obj_init_draw_arc_dsc(obj, part, &a);
    EXPECT_EQ(a.opa, half);
    EXPECT_EQ(a.color, filtered);
    EXPECT_EQ(a.blend_mode, QOX_BLEND_MODE_SUBTRACTIVE);

    qox_obj_set_style_bg_img_src(obj, kSymbol, part);
    EXPECT_EQ(rect(part).bg_img_symbol_font, &qox_font_text_20);

    /* The stops of a full gradient pass through the filter too. */
    qox_grad_dsc full{};
    full.stops[0] = {kGreen, 0};
    full.stops[1] = {kBlue, 255};
    full.stops_count = 2;
    full.dir = QOX_GRAD_DIR_HOR;
    qox_obj_set_style_bg_opa(obj, 255, part);
    qox_obj_set_style_bg_grad(obj, &full, part);
    qox_draw_rect_dsc d = rect(part);
    EXPECT_EQ(d.bg_grad.stops[0].color, filtered);
    EXPECT_EQ(d.bg_grad.stops[1].color, filtered);
}

TEST_F(GuiDrawDsc, DrawCacheHitsUntilStylesOrStateChange)
{
    qox_obj_set_style_bg_opa(obj, 255, 0);
    qox_obj_set_style_bg_color(obj, kRed, 0);
    qox_obj_set_style_bg_color(obj, kBlue, QOX_STATE_PRESSED);
    // The cache is created by the first rect descriptor request, not by setting styles.
    EXPECT_EQ(obj->draw_cache, nullptr);

    qox_draw_rect_dsc first = rect();
    EXPECT_EQ(first.bg_color, kRed);
    EXPECT_NE(obj->draw_cache, nullptr);

    /* A hit answers without a single style lookup. */
    uint64_t hits0, misses0, hits1, misses1;
    qox_style_cache_get_stats(&hits0, &misses0);
    qox_draw_rect_dsc again = rect();
    qox_style_cache_get_stats(&hits1, &misses1);
    // An unchanged hit plus miss count shows the second request used no style lookups at all.
    EXPECT_EQ(hits1 + misses1, hits0 + misses0);
    EXPECT_EQ(memcmp(&first, &again, sizeof(first)), 0);

    /* A second caller's descriptor gets the other slot; both then hit. */
    qox_draw_rect_dsc no_bg;
    qox_draw_rect_dsc_init(&no_bg);
    no_bg.bg_opa = QOX_OPA_TRANSP;
    qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &no_bg);
    EXPECT_EQ(no_bg.bg_opa, 0);
    qox_style_cache_get_stats(&hits0, &misses0);
    EXPECT_EQ(rect().bg_color, kRed);
    qox_draw_rect_dsc_init(&no_bg);
    no_bg.bg_opa = QOX_OPA_TRANSP;
    qox_obj_init_draw_rect_dsc(obj, QOX_PART_MAIN, &no_bg);
    EXPECT_EQ(no_bg.bg_opa, 0);
    qox_style_cache_get_stats(&hits1, &misses1);
    EXPECT_EQ(hits1 + misses1, hits0 + misses0);

    /* A state change misses by the state. */
    qox_obj_add_state(obj, QOX_STATE_PRESSED);
    // The cached entry is tied to the state, so adding pressed brings the pressed colour. Clearing
    // it brings red back.
    EXPECT_EQ(rect().bg_color, kBlue);
    qox_obj_clear_state(obj, QOX_STATE_PRESSED);
    EXPECT_EQ(rect().bg_color, kRed);

    /* A style change bumps the generation. */
    qox_obj_set_style_bg_color(obj, kGreen, 0);
    EXPECT_EQ(rect().bg_color, kGreen);
    static qox_style shared;
    qox_style_init(&shared);
    qox_obj_add_style(obj, &shared, 0);
    EXPECT_EQ(rect().bg_color, kGreen);
    // Only the shared style record changes, yet the next request already sees radius 9.
    qox_style_set_radius(&shared, 9); /* the shared record changed, not the object */
    EXPECT_EQ(rect().radius, 9);
    qox_obj_remove_style(obj, &shared, 0);
    EXPECT_EQ(rect().radius, 0);
}

TEST_F(GuiDrawDsc, DrawCacheOutOfMemoryStillAnswers)
{
    qox_obj_set_style_bg_opa(obj, 255, 0);
    qox_obj_set_style_bg_color(obj, kGreen, 0);
    // The next allocation fails. The test expects this to be the cache's allocation.
    QoxCMem_failAfter(1); /* the cache's allocation */
    // Without a cache, the descriptor is filled from styles directly, and draw_cache stays null.
    EXPECT_EQ(rect().bg_color, kGreen);
    QoxCMem_failAfter(0);
    EXPECT_EQ(obj->draw_cache, nullptr);
    EXPECT_EQ(rect().bg_color, kGreen); /* allocated now */
    EXPECT_NE(obj->draw_cache, nullptr);
}

TEST_F(GuiDrawDsc, DrawSummaryOfTheMainPart)
{
    qox_obj_set_style_radius(obj, 5, 0);
    qox_obj_set_style_transform_width(obj, 3, 0);
    qox_obj_set_style_transform_height(obj, 4, 0);
    qox_obj_set_style_bg_opa(obj, 77, 0);
    qox_obj_set_style_opa(obj, 99, 0);
    qox_obj_set_style_blend_mode(obj, QOX_BLEND_MODE_SUBTRACTIVE, 0);
    qox_obj_set_style_clip_corner(obj, 1, 0);
    qox_obj_set_style_border_post(obj, 1, 0);
    qox_obj_set_style_radius(obj, 12, QOX_STATE_CHECKED);

    qox_obj_draw_summary s;
    // The summary holds the main part's values in the current state. Properties set only for
    // checked do not show until that state is added.
    qox_obj_get_draw_summary(obj, &s);
    EXPECT_EQ(s.radius, 5);
    EXPECT_EQ(s.transform_width, 3);
    EXPECT_EQ(s.transform_height, 4);
    EXPECT_EQ(s.bg_opa, 77);
    EXPECT_EQ(s.opa, 99);
    EXPECT_EQ(s.blend_mode, QOX_BLEND_MODE_SUBTRACTIVE);
    EXPECT_EQ(s.clip_corner, 1);
    EXPECT_EQ(s.border_post, 1);

    uint64_t hits0, misses0, hits1, misses1;
    qox_style_cache_get_stats(&hits0, &misses0);
    qox_obj_get_draw_summary(obj, &s);
    qox_style_cache_get_stats(&hits1, &misses1);
    // A repeated summary request makes no style lookups.
    EXPECT_EQ(hits1 + misses1, hits0 + misses0);
    EXPECT_EQ(s.radius, 5);

    qox_obj_add_state(obj, QOX_STATE_CHECKED);
    qox_obj_get_draw_summary(obj, &s);
    EXPECT_EQ(s.radius, 12);
    // Changing a style refreshes the summary on the next request.
    qox_obj_set_style_opa(obj, 10, 0);
    qox_obj_get_draw_summary(obj, &s);
    EXPECT_EQ(s.opa, 10);
}

} // namespace

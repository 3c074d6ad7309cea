/* qox_draw_dsc.cpp - defaults of the draw descriptors. */
#include "gui/draw/qox_draw_dsc.h"

#include <string.h>

#include "gui/core/qox_obj.h"
#include "gui/core/qox_style.h"

// Sets each draw descriptor to its defaults. Every init function returns at once on a null
// pointer, zeroes the whole struct with memset, then sets only the fields whose default is not
// zero: full opacity, black or white colors, the default font and a few numbers.
extern "C" void qox_draw_rect_dsc_init(qox_draw_rect_dsc *dsc)
{
    if (dsc == nullptr) {
        return;
    }
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_opa = QOX_OPA_COVER;
    dsc->bg_color = qox_color_white();
    dsc->bg_grad.stops_count = QOX_GRAD_MAX_STOPS;
    dsc->bg_img_opa = QOX_OPA_COVER;
    dsc->bg_img_symbol_font = qox_font_default();
    dsc->border_color = qox_color_black();
    dsc->border_opa = QOX_OPA_COVER;
    dsc->border_side = QOX_BORDER_SIDE_FULL;
    dsc->outline_color = qox_color_black();
    dsc->outline_opa = QOX_OPA_COVER;
    dsc->shadow_color = qox_color_black();
    dsc->shadow_opa = QOX_OPA_COVER;
}

extern "C" void qox_draw_label_dsc_init(qox_draw_label_dsc *dsc)
{
    if (dsc == nullptr) {
        return;
    }
    // Zeroing first leaves any field not named below at 0 or null, so a field added to the struct
    // gets that value unless a line is added here.
    memset(dsc, 0, sizeof(*dsc));
    dsc->font = qox_font_default();
    // Both selection ends get QOX_DRAW_LABEL_NO_TXT_SEL in place of the zero left by memset.
    dsc->selection_start = QOX_DRAW_LABEL_NO_TXT_SEL;
    dsc->selection_end = QOX_DRAW_LABEL_NO_TXT_SEL;
    dsc->color = qox_color_black();
    dsc->sel_color = qox_color_black();
    dsc->sel_bg_color = qox_palette_main(QOX_PALETTE_BLUE);
    dsc->opa = QOX_OPA_COVER;
}

extern "C" void qox_draw_img_dsc_init(qox_draw_img_dsc *dsc)
{
    if (dsc == nullptr) {
        return;
    }
    memset(dsc, 0, sizeof(*dsc));
    dsc->zoom = 256;
    dsc->opa = QOX_OPA_COVER;
    dsc->antialias = 1;
}

extern "C" void qox_draw_line_dsc_init(qox_draw_line_dsc *dsc)
{
    if (dsc == nullptr) {
        return;
    }
    memset(dsc, 0, sizeof(*dsc));
    dsc->color = qox_color_black();
    dsc->width = 1;
    dsc->opa = QOX_OPA_COVER;
}

extern "C" void qox_draw_arc_dsc_init(qox_draw_arc_dsc *dsc)
{
    if (dsc == nullptr) {
        return;
    }
    // Every other arc field keeps the memset's zero.
    memset(dsc, 0, sizeof(*dsc));
    dsc->color = qox_color_black();
    dsc->opa = QOX_OPA_COVER;
}

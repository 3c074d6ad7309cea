/* qox_theme.cpp - theme application and the default theme.
 *
 * Index
 *   1. Applying themes
 *   2. Default theme: sizes, colours, filters, transitions
 *   3. Default theme: style records
 *   4. Default theme: recipes
 */
#include "gui/core/qox_theme.h"

#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj_style.h"

/* ---- 1. Applying themes ------------------------------------------------------------------- */

namespace {

// Applies themes to objects and builds the one default theme held in file-level globals. A theme's
// parent chain is walked root first, and each theme's apply_cb adds styles to the object.
// qox_theme_default_init fills g_theme, the mode colours and two transition descriptors, then
// make_styles builds the shared style records, sizing them from the display's DPI and horizontal
// resolution. default_apply, reached only through g_theme.apply_cb, adds those records to each
// object according to the recipe registered for its class. Because the records are shared, a later
// init rewrites the styles of every object already using them.
void apply_chain(qox_theme *theme, qox_obj *obj)
{
    // A null parent ends the recursion, so a chain of N themes calls apply_cb N times. The chain
    // must not loop back on itself.
    if (theme == nullptr) {
        return;
    }
    // The parent's styles are added before this theme's own, so a child theme builds on top of its
    // parent.
    apply_chain(theme->parent, obj);
    if (theme->apply_cb != nullptr) {
        theme->apply_cb(theme, obj);
    }
}

qox_disp *disp_of(const qox_obj *obj)
{
    // An object without a display of its own falls back to the default display, but only if the
    // display layer offers get_default.
    qox_disp *disp = qox_obj_get_disp(obj);
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    if (disp == nullptr && ops != nullptr && ops->get_default != nullptr) {
        disp = ops->get_default();
    }
    return disp;
}

} // namespace

extern "C" qox_theme *qox_theme_get_from_obj(const qox_obj *obj)
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    qox_disp *disp = disp_of(obj);
    // Any missing link (display, ops table or get_theme) yields null, and both appliers below then
    // do nothing.
    if (disp == nullptr || ops == nullptr || ops->get_theme == nullptr) {
        return nullptr;
    }
    return ops->get_theme(disp);
}

void qox_theme_apply_on_init_(qox_obj *obj)
{
    qox_theme *theme = qox_theme_get_from_obj(obj);
    if (theme == nullptr) {
        return;
    }
    // Clears the object's styles first, so applying again does not stack a second copy of every
    // theme style. Unlike qox_theme_apply, no refresh follows here.
    qox_obj_remove_style_all(obj);
    apply_chain(theme, obj);
}

extern "C" void qox_theme_apply(qox_obj *obj)
{
    qox_theme *theme = qox_theme_get_from_obj(obj);
    if (obj == nullptr || theme == nullptr) {
        return;
    }
    // Refresh is suspended while styles are removed and re-added, so the intermediate states cause
    // no refresh of their own. The previous setting is restored rather than forced on, and one
    // full refresh then covers every part and property.
    bool was_enabled = qox_obj_style_refresh_enabled();
    qox_obj_enable_style_refresh(false);
    qox_obj_remove_style_all(obj);
    apply_chain(theme, obj);
    qox_obj_enable_style_refresh(was_enabled);
    qox_obj_refresh_style(obj, QOX_PART_ANY, QOX_STYLE_PROP_ANY);
}

extern "C" void qox_theme_set_parent(qox_theme *theme, qox_theme *parent)
{
    // Only a theme naming itself as parent is refused. Longer cycles are not checked here, so
    // callers must keep chains acyclic.
    if (theme != nullptr && theme != parent) {
        theme->parent = parent;
    }
}

/* ---- 2. Default theme: sizes, colours, filters, transitions -------------------------------- */

namespace {

// Used when there is no display or no get_dpi, and when the layer reports a DPI of zero or less.
constexpr qox_coord kDefaultDpi = 130;

// Chosen from horizontal resolution by size_class. The values feed the padding and radius choices
// in make_styles.
enum SizeClass { kLarge = 1, kMedium = 2, kSmall = 3 };

/* Colours of the current mode. */
struct ThemeColors {
    qox_color screen; /* screen background */
    qox_color text;   /* text */
    qox_color card;   /* card background */
    qox_color grey;   /* neutral elements, borders */
};

/* Every style record the default theme owns. */
struct ThemeStyles {
    qox_style screen, scrollbar, scrollbar_scrolled, card, btn;
    qox_style bg_color_primary, bg_color_primary_muted, bg_color_secondary;
    qox_style pressed, disabled, outline_primary, outline_secondary;
    qox_style pad_gap, pad_small, pad_zero, circle, grow;
    qox_style transition_delayed, transition_normal;
    qox_style cb_marker, cb_marker_checked, ta_cursor, ta_placeholder;
};

/* One class with its recipe. */
struct ClassRecipe {
    const qox_obj_class *class_p; /* the widget class */
    qox_theme_recipe recipe;      /* what its objects get */
};

constexpr uint32_t kMaxClassRecipes = 16;

qox_theme g_theme;
ThemeStyles g_styles;
bool g_inited = false;
ThemeColors g_colors;
ClassRecipe g_class_recipes[kMaxClassRecipes];
uint32_t g_class_recipe_cnt = 0;

// Zero-terminated: the transition code stops reading the property list at the first 0.
constexpr qox_style_prop kTransProps[] = {
    QOX_STYLE_BG_OPA,         QOX_STYLE_BG_COLOR,        QOX_STYLE_TRANSFORM_WIDTH, QOX_STYLE_TRANSFORM_HEIGHT,
    QOX_STYLE_TRANSLATE_Y,    QOX_STYLE_TRANSLATE_X,     QOX_STYLE_TRANSFORM_ZOOM,  QOX_STYLE_TRANSFORM_ANGLE,
    QOX_STYLE_COLOR_FILTER_OPA, QOX_STYLE_COLOR_FILTER_DSC, 0};

// Filled by qox_theme_default_init. Styles store pointers to these descriptors, so they must
// outlive every object using the theme.
qox_style_transition_dsc g_trans_normal;
qox_style_transition_dsc g_trans_delayed;

// Blends the three low colour bytes: ratio 255 gives `towards`, and 0 gives `c`. Alpha moves from
// c's alpha towards 255. Example: a channel at 0x00 in towards and 0xFF in c with ratio 51 gives
// (0·51+255·204+127)/255 = 204, and an alpha of 128 becomes (128·204+255·51+127)/255 = 153.
qox_color mix(qox_color towards, qox_color c, qox_opa ratio)
{
    qox_color out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t a = (towards >> shift) & 0xFF;
        uint32_t b = (c >> shift) & 0xFF;
        out |= ((a * ratio + b * (255u - ratio) + 127u) / 255u) << shift;
    }
    uint32_t alpha = (((c >> 24) & 0xFF) * (255u - ratio) + 255u * ratio + 127u) / 255u;
    return out | (alpha << 24);
}

qox_color dark_filter_cb(const qox_color_filter_dsc *, qox_color color, qox_opa opa)
{
    return qox_color_darken(color, opa);
}

qox_color grey_filter_cb(const qox_color_filter_dsc *, qox_color color, qox_opa opa)
{
    // The target grey depends on the mode flag at filter time, so it follows g_theme.flags as last
    // set by init.
    bool dark = (g_theme.flags & QOX_THEME_FLAG_DARK) != 0;
    qox_color grey = dark ? qox_palette_darken(QOX_PALETTE_GREY, 2) : qox_palette_lighten(QOX_PALETTE_GREY, 2);
    return mix(grey, color, opa);
}

const qox_color_filter_dsc g_dark_filter = {.filter_cb = dark_filter_cb, .user_data = nullptr};
const qox_color_filter_dsc g_grey_filter = {.filter_cb = grey_filter_cb, .user_data = nullptr};

qox_coord disp_dpi(qox_disp *disp)
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    if (disp != nullptr && ops != nullptr && ops->get_dpi != nullptr) {
        // A positive DPI is used as reported. Anything else gives kDefaultDpi.
        qox_coord dpi = ops->get_dpi(disp);
        return dpi > 0 ? dpi : kDefaultDpi;
    }
    return kDefaultDpi;
}

SizeClass size_class(qox_disp *disp)
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    // With no display or no get_hor_res, hor stays 0 and the class is kSmall.
    int32_t hor = 0;
    if (disp != nullptr && ops != nullptr && ops->get_hor_res != nullptr) {
        hor = ops->get_hor_res(disp);
    }
    // Example: 320 gives small, 480 gives medium, and 720 or more gives large.
    if (hor <= 320) {
        return kSmall;
    }
    return hor < 720 ? kMedium : kLarge;
}

} // namespace

extern "C" int32_t qox_theme_dpx(qox_disp *disp, int32_t n)
{
    // Scales n from a 160-DPI base with rounding, and never returns less than 1. At the default
    // 130 DPI, n=24 gives (3120+80)/160 = 20. n=0 gives 1, not 0.
    int32_t v = (disp_dpi(disp) * n + 80) / 160;
    return v < 1 ? 1 : v;
}

/* ---- 3. Default theme: style records -------------------------------------------------------- */

namespace {

void init_or_reset(qox_style *style)
{
    // The first build initialises the records, and later builds reset them. g_inited turns true
    // only after the first make_styles call.
    if (g_inited) {
        qox_style_reset(style);
    } else {
        qox_style_init(style);
    }
}

void set_paddings(qox_style *style, qox_coord value)
{
    qox_style_set_pad_top(style, value);
    qox_style_set_pad_bottom(style, value);
    qox_style_set_pad_left(style, value);
    qox_style_set_pad_right(style, value);
}

void make_styles(qox_disp *disp)
{
    ThemeStyles &s = g_styles;
    // Must list every field of ThemeStyles. A field left out would be used uninitialised on the
    // first build and keep stale properties on a rebuild.
    qox_style *all[] = {&s.screen, &s.scrollbar, &s.scrollbar_scrolled, &s.card, &s.btn,
                        &s.bg_color_primary, &s.bg_color_primary_muted, &s.bg_color_secondary,
                        &s.pressed, &s.disabled, &s.outline_primary, &s.outline_secondary,
                        &s.pad_gap, &s.pad_small, &s.pad_zero, &s.circle, &s.grow,
                        &s.transition_delayed, &s.transition_normal,
                        &s.cb_marker, &s.cb_marker_checked, &s.ta_cursor, &s.ta_placeholder};
    for (qox_style *style : all) {
        init_or_reset(style);
    }
    auto dpx = [disp](int32_t n) { return static_cast<qox_coord>(qox_theme_dpx(disp, n)); };
    SizeClass size = size_class(disp);
    bool dark = (g_theme.flags & QOX_THEME_FLAG_DARK) != 0;
    // Base values of 24/20/16 for large/medium/small before DPI scaling. At 130 DPI on a small
    // display this gives dpx(16) = (2080+80)/160 = 13.
    qox_coord pad_def = dpx(size == kLarge ? 24 : size == kMedium ? 20 : 16);
    qox_coord pad_small = dpx(size == kLarge ? 14 : size == kMedium ? 12 : 10);
    qox_color primary = g_theme.color_primary;
    qox_color secondary = g_theme.color_secondary;
    qox_color white = qox_color_white();
    qox_color grey18 = qox_palette_main(QOX_PALETTE_GREY);

    qox_style_set_bg_opa(&s.screen, QOX_OPA_COVER);
    qox_style_set_bg_color(&s.screen, g_colors.screen);
    qox_style_set_text_color(&s.screen, g_colors.text);
    qox_style_set_text_font(&s.screen, g_theme.font_normal);
    qox_style_set_pad_row(&s.screen, pad_small);
    qox_style_set_pad_column(&s.screen, pad_small);

    // The scrollbar is half transparent normally and fully opaque in the scrolled state, and
    // g_trans_normal animates the change of bg_opa.
    qox_style_set_bg_color(&s.scrollbar, dark ? qox_palette_darken(QOX_PALETTE_GREY, 2) : grey18);
    qox_style_set_bg_opa(&s.scrollbar, 102);
    qox_style_set_radius(&s.scrollbar, QOX_RADIUS_CIRCLE);
    set_paddings(&s.scrollbar, dpx(7));
    qox_style_set_width(&s.scrollbar, dpx(5));
    qox_style_set_transition(&s.scrollbar, &g_trans_normal);
    qox_style_set_bg_opa(&s.scrollbar_scrolled, QOX_OPA_COVER);

    qox_style_set_radius(&s.card, dpx(size == kLarge ? 12 : 8));
    qox_style_set_bg_opa(&s.card, QOX_OPA_COVER);
    qox_style_set_bg_color(&s.card, g_colors.card);
    qox_style_set_border_color(&s.card, g_colors.grey);
    qox_style_set_border_width(&s.card, dpx(2));
    qox_style_set_border_post(&s.card, 1);
    qox_style_set_text_color(&s.card, g_colors.text);
    set_paddings(&s.card, pad_def);
    qox_style_set_pad_row(&s.card, pad_small);
    qox_style_set_pad_column(&s.card, pad_small);
    qox_style_set_line_color(&s.card, grey18);
    qox_style_set_line_width(&s.card, dpx(1));

    // Button radius shrinks with the size class: 16, 12 or 8 before scaling.
    qox_style_set_radius(&s.btn, dpx(size == kLarge ? 16 : size == kMedium ? 12 : 8));
    qox_style_set_bg_opa(&s.btn, QOX_OPA_COVER);
    qox_style_set_bg_color(&s.btn, g_colors.grey);
    // Light mode only: dark buttons get no shadow.
    if (!dark) {
        qox_style_set_shadow_color(&s.btn, grey18);
        qox_style_set_shadow_width(&s.btn, dpx(3));
        qox_style_set_shadow_opa(&s.btn, 127);
        // The offset is scaled twice. At 130 DPI, 130/40 = 3 and dpx(3) = (390+80)/160 = 2.
        qox_style_set_shadow_ofs_y(&s.btn, dpx(disp_dpi(disp) / 40));
    }
    qox_style_set_text_color(&s.btn, g_colors.text);
    qox_style_set_pad_left(&s.btn, pad_def);
    qox_style_set_pad_right(&s.btn, pad_def);
    qox_style_set_pad_top(&s.btn, pad_small);
    qox_style_set_pad_bottom(&s.btn, pad_small);
    qox_style_set_pad_row(&s.btn, dpx(5));
    qox_style_set_pad_column(&s.btn, dpx(5));

    qox_style_set_bg_color(&s.bg_color_primary, primary);
    qox_style_set_bg_opa(&s.bg_color_primary, QOX_OPA_COVER);
    qox_style_set_text_color(&s.bg_color_primary, white);
    qox_style_set_bg_color(&s.bg_color_primary_muted, primary);
    qox_style_set_bg_opa(&s.bg_color_primary_muted, 51);
    qox_style_set_text_color(&s.bg_color_primary_muted, primary);
    qox_style_set_bg_color(&s.bg_color_secondary, secondary);
    qox_style_set_bg_opa(&s.bg_color_secondary, QOX_OPA_COVER);
    qox_style_set_text_color(&s.bg_color_secondary, white);

    // Pressed objects are darkened through the colour filter, while disabled ones are mixed
    // towards grey by grey_filter_cb. Both are listed in kTransProps, so they animate.
    qox_style_set_color_filter_dsc(&s.pressed, &g_dark_filter);
    qox_style_set_color_filter_opa(&s.pressed, 35);
    qox_style_set_color_filter_dsc(&s.disabled, &g_grey_filter);
    qox_style_set_color_filter_opa(&s.disabled, 127);

    qox_style *outlines[2] = {&s.outline_primary, &s.outline_secondary};
    qox_color outline_colors[2] = {primary, secondary};
    // Both outline records get the same width, pad and opacity and differ only in colour.
    for (int i = 0; i < 2; ++i) {
        qox_style_set_outline_color(outlines[i], outline_colors[i]);
        qox_style_set_outline_width(outlines[i], dpx(3));
        qox_style_set_outline_pad(outlines[i], dpx(3));
        qox_style_set_outline_opa(outlines[i], 127);
    }

    qox_style_set_pad_row(&s.pad_gap, dpx(10));
    qox_style_set_pad_column(&s.pad_gap, dpx(10));
    set_paddings(&s.pad_small, pad_small);
    qox_style_set_pad_row(&s.pad_small, pad_small);
    qox_style_set_pad_column(&s.pad_small, pad_small);
    set_paddings(&s.pad_zero, 0);
    qox_style_set_pad_row(&s.pad_zero, 0);
    qox_style_set_pad_column(&s.pad_zero, 0);
    qox_style_set_radius(&s.circle, QOX_RADIUS_CIRCLE);
    qox_style_set_transform_width(&s.grow, dpx(3));
    qox_style_set_transform_height(&s.grow, dpx(3));
    qox_style_set_transition(&s.transition_delayed, &g_trans_delayed);
    qox_style_set_transition(&s.transition_normal, &g_trans_normal);

    set_paddings(&s.cb_marker, dpx(3));
    qox_style_set_border_width(&s.cb_marker, dpx(2));
    qox_style_set_border_color(&s.cb_marker, primary);
    qox_style_set_bg_color(&s.cb_marker, g_colors.card);
    qox_style_set_bg_opa(&s.cb_marker, QOX_OPA_COVER);
    // Half the card radius: at 130 DPI on a medium display dpx(8) = 7, so the marker radius is 3.
    qox_style_set_radius(&s.cb_marker, static_cast<qox_coord>(dpx(size == kLarge ? 12 : 8) / 2));
    qox_style_set_bg_img_src(&s.cb_marker_checked, "\xEF\x80\x8C"); /* U+F00C, the check mark */
    qox_style_set_text_color(&s.cb_marker_checked, white);
    qox_style_set_text_font(&s.cb_marker_checked, g_theme.font_small);

    qox_style_set_border_color(&s.ta_cursor, g_colors.text);
    qox_style_set_border_width(&s.ta_cursor, dpx(2));
    qox_style_set_text_color(&s.ta_placeholder,
                             dark ? qox_palette_darken(QOX_PALETTE_GREY, 2) : qox_palette_lighten(QOX_PALETTE_GREY, 1));
}

/* ---- 4. Default theme: recipes ----------------------------------------------------------------- */

qox_theme_recipe recipe_of(const qox_obj *obj)
{
    // Registered classes are tried in registration order and the first match wins. Other objects
    // get BASE if they pass the base-class check, and NONE otherwise.
    if (obj == nullptr) {
        return QOX_THEME_RECIPE_NONE;
    }
    for (uint32_t i = 0; i < g_class_recipe_cnt; ++i) {
        if (qox_obj_check_type(obj, g_class_recipes[i].class_p)) {
            return g_class_recipes[i].recipe;
        }
    }
    return qox_obj_check_type(obj, &qox_obj_class_base) ? QOX_THEME_RECIPE_BASE : QOX_THEME_RECIPE_NONE;
}

void add_scrollbars(qox_obj *obj)
{
    // Adds the plain scrollbar style plus the one applied only in the scrolled state.
    qox_obj_add_style(obj, &g_styles.scrollbar, QOX_PART_SCROLLBAR);
    qox_obj_add_style(obj, &g_styles.scrollbar_scrolled, QOX_PART_SCROLLBAR | QOX_STATE_SCROLLED);
}

void default_apply(qox_theme *, qox_obj *obj)
{
    ThemeStyles &s = g_styles;
    qox_obj *parent = qox_obj_get_parent(obj);
    // An object without a parent is treated as a screen and gets the screen style instead of a
    // recipe.
    if (parent == nullptr) {
        qox_obj_add_style(obj, &s.screen, QOX_PART_MAIN);
        add_scrollbars(obj);
        return;
    }
    switch (recipe_of(obj)) {
    case QOX_THEME_RECIPE_BASE:
        qox_obj_add_style(obj, &s.card, QOX_PART_MAIN);
        add_scrollbars(obj);
        break;
    case QOX_THEME_RECIPE_BUTTON:
        qox_obj_add_style(obj, &s.btn, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.bg_color_primary, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.transition_delayed, QOX_PART_MAIN);
        // Pressed adds the dark filter and grow, and transition_normal in the pressed state
        // replaces the delayed transition of the main state, so pressing reacts without delay.
        qox_obj_add_style(obj, &s.pressed, QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.transition_normal, QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.outline_primary, QOX_STATE_FOCUS_KEY);
        qox_obj_add_style(obj, &s.grow, QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.bg_color_secondary, QOX_STATE_CHECKED);
        qox_obj_add_style(obj, &s.disabled, QOX_STATE_DISABLED);
        break;
    case QOX_THEME_RECIPE_CHECKBOX:
        qox_obj_add_style(obj, &s.pad_gap, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.outline_primary, QOX_STATE_FOCUS_KEY);
        // The disabled filter applies to the indicator part only, not the checkbox's main part.
        qox_obj_add_style(obj, &s.disabled, QOX_PART_INDICATOR | QOX_STATE_DISABLED);
        qox_obj_add_style(obj, &s.cb_marker, QOX_PART_INDICATOR);
        qox_obj_add_style(obj, &s.bg_color_primary, QOX_PART_INDICATOR | QOX_STATE_CHECKED);
        qox_obj_add_style(obj, &s.cb_marker_checked, QOX_PART_INDICATOR | QOX_STATE_CHECKED);
        qox_obj_add_style(obj, &s.pressed, QOX_PART_INDICATOR | QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.grow, QOX_PART_INDICATOR | QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.transition_normal, QOX_PART_INDICATOR | QOX_STATE_PRESSED);
        qox_obj_add_style(obj, &s.transition_delayed, QOX_PART_INDICATOR);
        break;
    case QOX_THEME_RECIPE_BAR:
        qox_obj_add_style(obj, &s.bg_color_primary_muted, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.circle, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.outline_primary, QOX_STATE_FOCUS_KEY);
        qox_obj_add_style(obj, &s.outline_secondary, QOX_STATE_EDITED);
        qox_obj_add_style(obj, &s.bg_color_primary, QOX_PART_INDICATOR);
        qox_obj_add_style(obj, &s.circle, QOX_PART_INDICATOR);
        break;
    case QOX_THEME_RECIPE_TEXTAREA:
        qox_obj_add_style(obj, &s.card, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.pad_small, QOX_PART_MAIN);
        qox_obj_add_style(obj, &s.outline_primary, QOX_STATE_FOCUS_KEY);
        qox_obj_add_style(obj, &s.outline_secondary, QOX_STATE_EDITED);
        add_scrollbars(obj);
        qox_obj_add_style(obj, &s.ta_cursor, QOX_PART_CURSOR | QOX_STATE_FOCUSED);
        qox_obj_add_style(obj, &s.ta_placeholder, QOX_PART_CUSTOM_FIRST);
        break;
    case QOX_THEME_RECIPE_LABEL:
        // Only labels whose parent is a textarea get the selection colour, so the parent's recipe
        // is looked up as well.
        if (recipe_of(parent) == QOX_THEME_RECIPE_TEXTAREA) {
            qox_obj_add_style(obj, &s.bg_color_primary, QOX_PART_SELECTED);
        }
        break;
    case QOX_THEME_RECIPE_NONE:
        break;
    }
}

} // namespace

extern "C" bool qox_theme_default_set_class_recipe(const qox_obj_class *class_p, qox_theme_recipe recipe)
{
    if (class_p == nullptr) {
        return false;
    }
    // A class already registered has its recipe replaced rather than added twice.
    for (uint32_t i = 0; i < g_class_recipe_cnt; ++i) {
        if (g_class_recipes[i].class_p == class_p) {
            g_class_recipes[i].recipe = recipe;
            return true;
        }
    }
    // The table holds kMaxClassRecipes entries; once it is full, new classes are refused with
    // false.
    if (g_class_recipe_cnt == kMaxClassRecipes) {
        return false;
    }
    g_class_recipes[g_class_recipe_cnt++] = ClassRecipe{class_p, recipe};
    return true;
}

extern "C" bool qox_theme_default_is_inited(void)
{
    return g_inited;
}

extern "C" qox_theme *qox_theme_default_init(qox_disp *disp, qox_color color_primary, qox_color color_secondary,
                                             bool dark, const qox_font *font)
{
    // A null font falls back to the default font, and all three sizes share it.
    if (font == nullptr) {
        font = qox_font_default();
    }
    g_theme.apply_cb = default_apply;
    g_theme.parent = nullptr;
    g_theme.user_data = nullptr;
    g_theme.disp = disp;
    g_theme.color_primary = color_primary;
    g_theme.color_secondary = color_secondary;
    g_theme.font_small = font;
    g_theme.font_normal = font;
    g_theme.font_large = font;
    g_theme.flags = dark ? QOX_THEME_FLAG_DARK : 0;
    // The dark and light modes each fix screen, text, card and grey colours, with dark taking
    // fixed values for three of them.
    if (dark) {
        g_colors = ThemeColors{0xFF15171Au, qox_palette_lighten(QOX_PALETTE_GREY, 5), 0xFF282B30u, 0xFF2F3237u};
    } else {
        g_colors = ThemeColors{qox_palette_lighten(QOX_PALETTE_GREY, 4), qox_palette_darken(QOX_PALETTE_GREY, 4),
                               qox_color_white(), qox_palette_lighten(QOX_PALETTE_GREY, 2)};
    }
    // Both descriptors use kTransProps and differ only in the fifth argument, 0 versus 70.
    qox_style_transition_dsc_init(&g_trans_normal, kTransProps, nullptr, 80, 0, nullptr);
    qox_style_transition_dsc_init(&g_trans_delayed, kTransProps, nullptr, 80, 70, nullptr);
    // make_styles reads g_theme and g_colors, so both must be set before it runs.
    make_styles(disp);
    g_inited = true;
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    qox_disp *active = (ops != nullptr && ops->get_default != nullptr) ? ops->get_default() : nullptr;
    // Reports a style change with a null object only when the theme is for the active display or
    // for no display in particular.
    if (disp == nullptr || disp == active) {
        qox_obj_report_style_change(nullptr);
    }
    return &g_theme;
}

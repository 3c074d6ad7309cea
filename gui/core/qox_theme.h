/* qox_theme.h - themes: callbacks that give every new object its styles, and
 * the toolkit's default theme.
 *
 * A theme's apply_cb adds shared styles to an object when it is initialised;
 * a theme may name a parent theme that is applied first. Each display holds
 * a theme pointer (the display layer's qox_core_disp_ops.get_theme).
 *
 *   qox_theme *th = qox_theme_default_init(disp, qox_palette_main(QOX_PALETTE_BLUE),
 *                                          qox_palette_main(QOX_PALETTE_RED), false, NULL);
 *
 * The default theme knows the recipes of the base object and the screen by
 * itself. Widget classes (button, check box, bar, text area, label) tell it
 * their recipe with qox_theme_default_set_class_recipe when they are set up.
 */
#ifndef QOX_THEME_H
#define QOX_THEME_H

#include <stdbool.h>
#include <stdint.h>

#include "gui/core/qox_obj.h"
#include "gui/core/qox_style.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qox_theme_apply_cb)(qox_theme *theme, qox_obj *obj);

enum {
    QOX_THEME_FLAG_DARK = 0x1 /* dark mode */
};

/* A theme and its main colours and fonts. */
struct qox_theme {
    qox_theme_apply_cb apply_cb; /* adds the theme's styles to an object */
    qox_theme *parent;           /* applied before this one; may be null */
    void *user_data;             /* free for the theme */
    qox_disp *disp;              /* the display it was made for */
    qox_color color_primary;     /* primary colour */
    qox_color color_secondary;   /* secondary colour */
    const qox_font *font_small;  /* small text */
    const qox_font *font_normal; /* ordinary text */
    const qox_font *font_large;  /* large text */
    uint32_t flags;              /* QOX_THEME_FLAG_... */
};

/* Removes the object's styles, applies its display's theme chain (outermost
 * parent first) and refreshes the object. */
void qox_theme_apply(qox_obj *obj);
/* The theme of the object's display (the default display's for null). */
qox_theme *qox_theme_get_from_obj(const qox_obj *obj);
void qox_theme_set_parent(qox_theme *theme, qox_theme *parent);

/* Makes (or remakes) the default theme for disp (null: no display). A null
 * font means the built-in default font. Every object is then refreshed. */
qox_theme *qox_theme_default_init(qox_disp *disp, qox_color color_primary, qox_color color_secondary, bool dark,
                                  const qox_font *font);
/* Whether the default theme was made at least once. */
bool qox_theme_default_is_inited(void);

/* Recipes of the default theme for the widget classes the imager uses. */
typedef enum qox_theme_recipe {
    QOX_THEME_RECIPE_NONE = 0,  /* no theme style (labels outside text areas) */
    QOX_THEME_RECIPE_BASE,      /* card and scrollbars */
    QOX_THEME_RECIPE_BUTTON,
    QOX_THEME_RECIPE_CHECKBOX,
    QOX_THEME_RECIPE_BAR,
    QOX_THEME_RECIPE_TEXTAREA,
    QOX_THEME_RECIPE_LABEL      /* selection colour inside a text area, else nothing */
} qox_theme_recipe;

/* Tells the default theme which recipe objects of class_p get. False when
 * the table (16 classes) is full. */
bool qox_theme_default_set_class_recipe(const qox_obj_class *class_p, qox_theme_recipe recipe);

/* The default theme's scaled size: max(1, (dpi * n + 80) / 160). */
int32_t qox_theme_dpx(qox_disp *disp, int32_t n);

#ifdef __cplusplus
}
#endif

#endif

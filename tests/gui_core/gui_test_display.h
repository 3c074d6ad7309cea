/* gui_test_display.h - a headless stand-in for the display layer: displays
 * with screen arrays, a resolution, a theme pointer and a log of invalidated
 * areas, installed as the object core's display hooks. */
#ifndef GUI_TEST_DISPLAY_H
#define GUI_TEST_DISPLAY_H

#include <vector>

#include "gui/core/qox_obj.h"
#include "gui/core/qox_theme.h"

namespace guitest {

/* One fake display. */
struct Display {
    std::vector<qox_obj *> screens;   /* screen array, creation order */
    qox_obj *act = nullptr;           /* active screen */
    qox_coord hor = 800;              /* horizontal resolution */
    qox_coord ver = 480;              /* vertical resolution */
    qox_coord dpi = 130;              /* dots per inch */
    qox_theme *theme = nullptr;       /* the display's theme */
    std::vector<qox_area> invalid;    /* every invalidated area, in order */
    int layout_requests = 0;          /* refresh-timer resumes */
};

/* Installs the hooks and one default display of hor x ver; returns it. */
Display *install(qox_coord hor = 800, qox_coord ver = 480);
/* A further (non-default) display. */
Display *add_display(qox_coord hor, qox_coord ver);
/* Deletes every screen, drops the displays and removes the hooks. */
void uninstall();

qox_disp *as_disp(Display *d);

} // namespace guitest

#endif

/* gui_test_display.cpp - the headless display hooks used by the core tests. */
#include "gui_test_display.h"

#include <algorithm>
#include <memory>

namespace guitest {

namespace {

// The first entry is the default display and get_next walks in insertion order; unique_ptr keeps
// each Display at a fixed address while the vector grows, because the core holds these addresses
// as qox_disp handles.
std::vector<std::unique_ptr<Display>> g_displays;

// Each qox_disp handle handed to the core is a Display cast by as_disp, so this cast turns it
// back.
Display *of(qox_disp *disp)
{
    return reinterpret_cast<Display *>(disp);
}

qox_disp *get_default()
{
    return g_displays.empty() ? nullptr : as_disp(g_displays.front().get());
}

// Null starts the walk at the default display; the last display or an unknown one gives null,
// which ends the walk. For example, with two displays get_next(first) gives the second, and
// get_next(second) gives null.
qox_disp *get_next(qox_disp *disp)
{
    if (disp == nullptr) {
        return get_default();
    }
    for (size_t i = 0; i + 1 < g_displays.size(); ++i) {
        if (g_displays[i].get() == of(disp)) {
            return as_disp(g_displays[i + 1].get());
        }
    }
    return nullptr;
}

// Always succeeds and does not check for duplicates.
bool add_screen(qox_disp *disp, qox_obj *scr)
{
    of(disp)->screens.push_back(scr);
    return true;
}

// Erase-remove drops every copy of scr; a screen that is not in the array leaves it unchanged.
void remove_screen(qox_disp *disp, qox_obj *scr)
{
    auto &v = of(disp)->screens;
    v.erase(std::remove(v.begin(), v.end(), scr), v.end());
}

uint32_t get_screen_cnt(qox_disp *disp)
{
    return static_cast<uint32_t>(of(disp)->screens.size());
}

// An index past the end gives null.
qox_obj *get_screen(qox_disp *disp, uint32_t index)
{
    return index < of(disp)->screens.size() ? of(disp)->screens[index] : nullptr;
}

qox_obj *get_act_screen(qox_disp *disp)
{
    return of(disp)->act;
}

void clear_act_screen(qox_disp *disp)
{
    of(disp)->act = nullptr;
}

qox_coord get_hor_res(qox_disp *disp)
{
    return of(disp)->hor;
}

qox_coord get_ver_res(qox_disp *disp)
{
    return of(disp)->ver;
}

qox_coord get_dpi(qox_disp *disp)
{
    return of(disp)->dpi;
}

qox_theme *get_theme(qox_disp *disp)
{
    return of(disp)->theme;
}

// Only the area is logged; the object and the flag are ignored.
void invalidate_area(qox_disp *disp, const qox_obj *, const qox_area *area, bool)
{
    of(disp)->invalid.push_back(*area);
}

// Counts refresh requests in place of running a real timer.
void refr_timer_resume(qox_disp *disp)
{
    of(disp)->layout_requests++;
}

// Hooks set to null are ones this headless display does not supply.
const qox_core_disp_ops kOps = {
    .init = nullptr,
    .deinit = nullptr,
    .get_default = get_default,
    .get_next = get_next,
    .add_screen = add_screen,
    .remove_screen = remove_screen,
    .get_screen_cnt = get_screen_cnt,
    .get_screen = get_screen,
    .get_act_screen = get_act_screen,
    .clear_act_screen = clear_act_screen,
    .get_hor_res = get_hor_res,
    .get_ver_res = get_ver_res,
    .get_dpi = get_dpi,
    .get_theme = get_theme,
    .invalidate_area = invalidate_area,
    .refr_timer_resume = refr_timer_resume,
    .anim_delete_obj = nullptr,
    .cache_drop = nullptr,
    .anim_start = nullptr,
    .anim_del = nullptr,
    .anim_get_end = nullptr,
};

} // namespace

qox_disp *as_disp(Display *d)
{
    return reinterpret_cast<qox_disp *>(d);
}

Display *add_display(qox_coord hor, qox_coord ver)
{
    g_displays.push_back(std::make_unique<Display>());
    Display *d = g_displays.back().get();
    d->hor = hor;
    d->ver = ver;
    return d;
}

Display *install(qox_coord hor, qox_coord ver)
{
    qox_core_set_disp_ops(&kOps);
    return add_display(hor, ver);
}

// Each qox_obj_delete removes its screen from the array (the deletion test below checks this), so
// the loop ends once the array is empty; displays are dropped before the hooks are removed.
void uninstall()
{
    for (auto &d : g_displays) {
        while (!d->screens.empty()) {
            qox_obj_delete(d->screens.back());
        }
    }
    g_displays.clear();
    qox_core_set_disp_ops(nullptr);
}

} // namespace guitest

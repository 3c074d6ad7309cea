/* qox_obj.cpp - the toolkit start-up, hooks of the layers above, object
 * creation, initialisation and deletion, flags, states and the base class.
 *
 * Index
 *   1. Settings check and start-up
 *   2. Hooks and event sending
 *   3. The base object class
 *   4. Create and initialise
 *   5. Delete
 *   6. Flags, states, class queries
 *   7. Layout marks, invalidation, extended draw size
 */
#include "gui/core/qox_obj.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj_style.h"
#include "gui/core/qox_theme.h"
#include "gui/font/qox_font.h"
#include "string/qoxc_format.h"

/* ---- 1. Settings check and start-up ----------------------------------------------- */

namespace {

/* The build settings in bit order from bit 6. */
constexpr const char *kSettingNames[10] = {
    "QOX_COLOR_16_SWAP",        "QOX_COLOR_SCREEN_TRANSP",  "QOX_USE_LARGE_COORD",
    "QOX_USE_USER_DATA",        "QOX_LABEL_TEXT_SELECTION", "QOX_LABEL_LONG_TXT_HINT",
    "QOX_DITHER_GRADIENT",      "QOX_DITHER_ERROR_DIFFUSION", "QOX_DRAW_COMPLEX",
    "QOX_FILE_EXPLORER_QUICK_ACCESS"};

// The key packs the settings: the low six bits hold the colour depth, bits 6 to 15 hold one bit
// per entry of kSettingNames in order, and bits 24 and up hold the ABI version read at the version
// check.
constexpr uint32_t kDepthMask = 0x3F;
constexpr int kFirstSettingBit = 6;

bool g_initialized = false;
bool g_layers_installed_by_init = false; /* qox_deinit removes what qox_init installed */

/* Appends one "name program P library L" item, cut at the buffer's end. */
void append_item(char *buf, size_t size, size_t *used, const char *name, uint32_t program, uint32_t library)
{
    // Stops once only the terminator still fits. Example: size 64, used 63 gives 63 + 1 >= 64, so
    // later items are dropped and the message stays cut where it was.
    if (*used + 1 >= size) {
        return;
    }
    // The "; " separator goes before every item except the first, so the items join into a single
    // line.
    int n = QoxCString_format(buf + *used, size - *used, "%s%s program %u library %u", *used == 0 ? "" : "; ",
                              name, program, library);
    // A count at or beyond the remaining room is clamped to room minus one, which leaves used on
    // the terminator. Example: size 64, used 60, n 30 moves used to 63, not 90. A zero or negative
    // count leaves used unchanged.
    if (n > 0) {
        size_t wrote = static_cast<size_t>(n);
        *used += wrote < size - *used ? wrote : size - *used - 1;
    }
}

} // namespace

// Compares the program's key with the library's QOX_SETTINGS_KEY. A match returns true with an
// empty message. Otherwise it returns false and names each differing setting with both values,
// into out_msg or, when none is given, into a local buffer that is then thrown away.
extern "C" bool qox_settings_check(uint32_t key, char *out_msg, size_t size)
{
    if (out_msg != nullptr && size > 0) {
        out_msg[0] = '\0';
    }
    if (key == QOX_SETTINGS_KEY) {
        return true;
    }
    char local[QOX_SETTINGS_MSG_SIZE];
    // Both buffer and capacity are chosen by the same test, so a null out_msg with a non-zero size
    // never gets written.
    char *buf = (out_msg != nullptr && size > 0) ? out_msg : local;
    size_t cap = (out_msg != nullptr && size > 0) ? size : sizeof(local);
    size_t used = 0;
    uint32_t version = key >> 24;
    // A version mismatch stops the check after one item. Settings are compared only between keys
    // of the same version.
    if (version != QOX_SETTINGS_VERSION) {
        append_item(buf, cap, &used, "qoxCGui ABI version", version, QOX_SETTINGS_VERSION);
        return false;
    }
    if ((key & kDepthMask) != QOX_COLOR_DEPTH) {
        append_item(buf, cap, &used, "QOX_COLOR_DEPTH", key & kDepthMask, QOX_COLOR_DEPTH);
    }
    // Bit 6 + i of each key is compared. Example: i = 2 tests bit 8 and reports
    // QOX_USE_LARGE_COORD with program 1 and library 0 when only the program set it.
    for (int i = 0; i < 10; ++i) {
        uint32_t program = (key >> (kFirstSettingBit + i)) & 1u;
        uint32_t library = (QOX_SETTINGS_KEY >> (kFirstSettingBit + i)) & 1u;
        if (program != library) {
            append_item(buf, cap, &used, kSettingNames[i], program, library);
        }
    }
    // Keys can differ only in bits not compared above, such as bits 16 to 23. The whole keys are
    // then reported, so the message is never empty on failure.
    if (used == 0) {
        append_item(buf, cap, &used, "qoxCGui ABI key", key, QOX_SETTINGS_KEY);
    }
    return false;
}

extern "C" void qox_init(uint32_t key)
{
    // A second call does nothing, including the settings check, until qox_deinit clears the flag.
    if (g_initialized) {
        return;
    }
    char msg[QOX_SETTINGS_MSG_SIZE];
    // A settings mismatch is fatal: the message goes to stderr and is flushed before abort, so it
    // is not lost.
    if (!qox_settings_check(key, msg, sizeof(msg))) {
        fputs("qoxCGui: this program was built with other qoxCGui settings than the library it runs with "
              "-- rebuild it with the library's settings: ",
              stderr);
        fputs(msg, stderr);
        fputs("\n", stderr);
        fflush(stderr);
        abort();
    }
    /* A program that installed no layer of its own gets the built-in ones,
     * so that it cannot end up with a toolkit that draws and reads nothing. */
    if (qox_core_get_disp_ops() == nullptr && qox_core_get_indev_ops() == nullptr) {
        qox_builtin_layers_install_();
        // Recorded so that qox_deinit removes the built-in layers only when this call installed
        // them, and never layers the program set itself.
        g_layers_installed_by_init = true;
    }
    const qox_core_disp_ops *disp = qox_core_get_disp_ops();
    const qox_core_indev_ops *indev = qox_core_get_indev_ops();
    /* The theme's default font is the built-in 16-pixel text font until a
     * program chooses another. */
    qox_font_init();
    /* Timers, animations and displays come before groups and devices. */
    if (disp != nullptr && disp->init != nullptr) {
        disp->init();
    }
    qox_style_trans_forget_all();
    if (indev != nullptr && indev->init != nullptr) {
        indev->init();
    }
    g_initialized = true;
}

extern "C" void qox_deinit(void)
{
    // Teardown runs in the reverse order of qox_init: the input layer first, then the style
    // transitions, then the display layer, then the built-in layers.
    const qox_core_disp_ops *disp = qox_core_get_disp_ops();
    const qox_core_indev_ops *indev = qox_core_get_indev_ops();
    if (indev != nullptr && indev->deinit != nullptr) {
        indev->deinit();
    }
    qox_style_trans_forget_all();
    if (disp != nullptr && disp->deinit != nullptr) {
        disp->deinit();
    }
    if (g_layers_installed_by_init) {
        qox_builtin_layers_remove_();
        g_layers_installed_by_init = false;
    }
    g_initialized = false;
}

extern "C" bool qox_is_initialized(void)
{
    return g_initialized;
}

/* ---- 2. Hooks and event sending ---------------------------------------------------- */

namespace {

const qox_core_disp_ops *g_disp_ops = nullptr;
const qox_core_indev_ops *g_indev_ops = nullptr;
const qox_font *(*g_font_default_cb)(void) = nullptr;

/* Without the input layer an event reaches only the class handler. */
bool send_to_class(qox_obj *obj, uint32_t code, void *param)
{
    // The event is pushed onto the event stack for the duration of the handler. If the object is
    // deleted meanwhile, its events get the DELETED flag, which is read below.
    QoxCObjectEvent event = {};
    event.target = &obj->base;
    event.current_target = &obj->base;
    event.code = code;
    event.param = param;
    QoxCObject_pushEvent(&event);
    // Only the nearest class in the chain that has an event_cb is called, once, because of the
    // break.
    for (const qox_obj_class *c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c->event_cb != nullptr) {
            c->event_cb(c, &event);
            break;
        }
    }
    QoxCObject_popEvent(&event);
    // True means the object still exists. DELETE always reports true, because that event is the
    // one sent just before the object is torn down.
    return code == QOX_EVENT_DELETE || (event.flags & QOXC_OBJECT_EVENT_FLAG_DELETED) == 0;
}

} // namespace

extern "C" void qox_core_set_disp_ops(const qox_core_disp_ops *ops)
{
    // Only the pointer is stored, so the table must stay valid for as long as it is installed.
    // Passing null removes the layer.
    g_disp_ops = ops;
}

extern "C" void qox_core_set_indev_ops(const qox_core_indev_ops *ops)
{
    g_indev_ops = ops;
}

extern "C" const qox_core_disp_ops *qox_core_get_disp_ops(void)
{
    return g_disp_ops;
}

extern "C" const qox_core_indev_ops *qox_core_get_indev_ops(void)
{
    return g_indev_ops;
}

extern "C" void qox_core_set_font_default_cb(const qox_font *(*cb)(void))
{
    g_font_default_cb = cb;
}

extern "C" const qox_font *qox_font_default(void)
{
    // Without a registered callback the default font is null, and callers have to cope with that.
    return g_font_default_cb != nullptr ? g_font_default_cb() : nullptr;
}

extern "C" bool qox_obj_send_event(qox_obj *obj, uint32_t code, void *param)
{
    // A null object counts as having survived, so callers guarding on the result simply carry on.
    if (obj == nullptr) {
        return true;
    }
    // The input layer, when it provides event_send, takes over delivery entirely; send_to_class is
    // used only without it.
    if (g_indev_ops != nullptr && g_indev_ops->event_send != nullptr) {
        return g_indev_ops->event_send(obj, code, param);
    }
    return send_to_class(obj, code, param);
}

// Each macro yields null when the table or the slot is missing, so every call site fetches the
// slot and tests it before calling.
#define QOX_DISP_OP(slot) (g_disp_ops != nullptr ? g_disp_ops->slot : nullptr)
#define QOX_INDEV_OP(slot) (g_indev_ops != nullptr ? g_indev_ops->slot : nullptr)

/* ---- 3. The base object class ------------------------------------------------------- */

namespace {

// A parentless object is a screen and only gets the screen flags. Its coordinates are set in
// qox_obj_class_create_obj.
void base_constructor(const qox_obj_class *, qox_obj *obj)
{
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent == nullptr) {
        obj->flags = QOX_OBJ_FLAGS_SCREEN_DEFAULT;
        return;
    }
    /* Zero size at the parent's content origin until layout places it. */
    qox_coord scroll_x = parent->spec_attr != nullptr ? parent->spec_attr->scroll.x : 0;
    qox_coord scroll_y = parent->spec_attr != nullptr ? parent->spec_attr->scroll.y : 0;
    // Example: parent x1 = 10, pad_left = 5, scroll.x = -20 gives x1 = -5. The stored scroll is
    // the content offset, so a scrolled parent places new children where its content currently is.
    obj->coords.x1 = static_cast<qox_coord>(parent->coords.x1 + qox_obj_get_style_pad_left(parent, QOX_PART_MAIN) + scroll_x);
    obj->coords.y1 = static_cast<qox_coord>(parent->coords.y1 + qox_obj_get_style_pad_top(parent, QOX_PART_MAIN) + scroll_y);
    // x2 = x1 - 1 makes the width x2 - x1 + 1 equal to 0, and the same holds for the height.
    obj->coords.x2 = static_cast<qox_coord>(obj->coords.x1 - 1);
    obj->coords.y2 = static_cast<qox_coord>(obj->coords.y1 - 1);
    obj->flags = QOX_OBJ_FLAGS_CHILD_DEFAULT;
}

void base_destructor(const qox_obj_class *, qox_obj *obj)
{
    // Marks pending events first so that any guard on the stack sees the object as deleted before
    // its data is freed.
    QoxCObject_markEventsDeleted(&obj->base);
    qox_obj_style_free_all_(obj);
    if (auto anim_delete = QOX_DISP_OP(anim_delete_obj)) {
        anim_delete(obj);
    }
    // Group removal is asked only when the object belongs to a group, and only through the input
    // layer.
    if (obj->spec_attr != nullptr && obj->spec_attr->group_p != nullptr) {
        if (auto group_remove = QOX_INDEV_OP(group_remove_obj)) {
            group_remove(obj);
        }
    }
    // spec_attr is cleared after being freed, so later reads inside the destructor chain see no
    // attributes.
    if (obj->spec_attr != nullptr) {
        QoxCMem_free(obj->spec_attr->event_dsc);
        QoxCMem_free(obj->spec_attr);
        obj->spec_attr = nullptr;
    }
    QoxCMem_free(obj->draw_cache);
    obj->draw_cache = nullptr;
}

// Non-zero layout or align style means this object's own placement depends on its children or its
// size.
bool has_layout_or_align(const qox_obj *obj)
{
    return qox_obj_get_style_layout(obj, QOX_PART_MAIN) != 0 || qox_obj_get_style_align(obj, QOX_PART_MAIN) != 0;
}

void mark_children_layout_dirty(qox_obj *obj)
{
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        qox_obj_mark_layout_as_dirty(qox_obj_child_at_(obj, i));
    }
}

// Checkable objects: UP and RIGHT check, DOWN and LEFT uncheck, and any key sends VALUE_CHANGED
// and ends there, so a checkable object never scrolls by key.
void base_key(qox_obj *obj, uint32_t key)
{
    if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_CHECKABLE)) {
        if (key == QOX_KEY_UP || key == QOX_KEY_RIGHT) {
            qox_obj_add_state(obj, QOX_STATE_CHECKED);
        } else if (key == QOX_KEY_DOWN || key == QOX_KEY_LEFT) {
            qox_obj_clear_state(obj, QOX_STATE_CHECKED);
        }
        /* ENTER changes nothing, yet the value is reported for every key. */
        qox_obj_send_event(obj, QOX_EVENT_VALUE_CHANGED, nullptr);
        return;
    }
    // Scrolling by key needs both flags (qox_obj_has_flag tests every bit) and an object that is
    // not editable.
    if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLLABLE | QOX_OBJ_FLAG_SCROLL_WITH_ARROW) && !qox_obj_is_editable(obj)) {
        if (auto scroll_by_key = QOX_INDEV_OP(scroll_by_key)) {
            scroll_by_key(obj, key);
        }
    }
}

void base_event(const qox_obj_class *, qox_event *event)
{
    // current_target is taken as the object, so the handler acts on the object currently handling
    // the event.
    auto *obj = reinterpret_cast<qox_obj *>(event->current_target);
    switch (event->code) {
    case QOX_EVENT_PRESSED:
        qox_obj_add_state(obj, QOX_STATE_PRESSED);
        break;
    case QOX_EVENT_PRESS_LOST:
        qox_obj_clear_state(obj, QOX_STATE_PRESSED);
        break;
    case QOX_EVENT_RELEASED: {
        qox_obj_clear_state(obj, QOX_STATE_PRESSED);
        auto scrolling = QOX_INDEV_OP(act_is_scrolling);
        // A release ends a press without toggling CHECKED while the input layer reports scrolling,
        // so a drag that scrolled does not flip a checkbox.
        if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_CHECKABLE) && (scrolling == nullptr || !scrolling())) {
            if (qox_obj_has_state(obj, QOX_STATE_CHECKED)) {
                qox_obj_clear_state(obj, QOX_STATE_CHECKED);
            } else {
                qox_obj_add_state(obj, QOX_STATE_CHECKED);
            }
            qox_obj_send_event(obj, QOX_EVENT_VALUE_CHANGED, nullptr);
        }
        break;
    }
    case QOX_EVENT_SCROLL_BEGIN:
        qox_obj_add_state(obj, QOX_STATE_SCROLLED);
        break;
    case QOX_EVENT_SCROLL_END:
        qox_obj_clear_state(obj, QOX_STATE_SCROLLED);
        if (obj->spec_attr != nullptr && obj->spec_attr->scrollbar_mode == QOX_SCROLLBAR_MODE_ACTIVE) {
            if (auto bars = QOX_INDEV_OP(scrollbar_invalidate)) {
                bars(obj);
            }
        }
        break;
    case QOX_EVENT_KEY:
        if (event->param != nullptr) {
            base_key(obj, *static_cast<const uint32_t *>(event->param));
        }
        break;
    case QOX_EVENT_FOCUSED: {
        if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_SCROLL_ON_FOCUS)) {
            if (auto to_view = QOX_INDEV_OP(scroll_to_view)) {
                to_view(obj);
            }
        }
        // The new state is built in a local variable and set once, so style comparison and
        // transitions run a single time for FOCUSED plus FOCUS_KEY plus EDITED.
        qox_state state = static_cast<qox_state>(obj->state | QOX_STATE_FOCUSED);
        auto keypad_like = QOX_INDEV_OP(is_keypad_like);
        if (keypad_like != nullptr && keypad_like(event->param)) {
            state |= QOX_STATE_FOCUS_KEY;
        }
        auto editing = QOX_INDEV_OP(group_is_editing);
        if (editing != nullptr && editing(obj)) {
            state |= QOX_STATE_EDITED;
        } else {
            state = static_cast<qox_state>(state & ~QOX_STATE_EDITED);
        }
        qox_obj_set_state_(obj, state);
        break;
    }
    case QOX_EVENT_DEFOCUSED:
        qox_obj_clear_state(obj, QOX_STATE_FOCUSED | QOX_STATE_FOCUS_KEY | QOX_STATE_EDITED);
        break;
    case QOX_EVENT_REFR_EXT_DRAW_SIZE:
        if (event->param != nullptr) {
            auto *size = static_cast<qox_coord *>(event->param);
            qox_coord own = qox_obj_calculate_ext_draw_size(obj, QOX_PART_MAIN);
            // Each handler only raises the shared value, so the result is the largest extension
            // any class asked for. Example: the size arrives as 4, own is 6, so 6 is left.
            if (own > *size) {
                *size = own;
            }
        }
        break;
    // A child change matters only when the size follows the content or a layout or align places
    // things. Otherwise the event is ignored.
    case QOX_EVENT_CHILD_CHANGED:
        if (qox_obj_get_style_width(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT ||
            qox_obj_get_style_height(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT || has_layout_or_align(obj)) {
            qox_obj_mark_layout_as_dirty(obj);
        }
        break;
    // After a resize, every child is marked as well, because children placed relative to this
    // object may move.
    case QOX_EVENT_SIZE_CHANGED:
        if (has_layout_or_align(obj)) {
            qox_obj_mark_layout_as_dirty(obj);
        }
        mark_children_layout_dirty(obj);
        break;
    case QOX_EVENT_STYLE_CHANGED:
        mark_children_layout_dirty(obj);
        break;
    default:
        /* Drawing and cover checks belong to the drawing layer. */
        break;
    }
}

} // namespace

// The root of every class chain. It is the only class that has no base_class, it has its own
// handler, and it sets 130 × 130 as the default size.
extern "C" const qox_obj_class qox_obj_class_base = {
    .base_class = nullptr,
    .type_record = nullptr,
    .constructor_cb = base_constructor,
    .destructor_cb = base_destructor,
    .event_cb = base_event,
    .width_def = 130,
    .height_def = 130,
    .editable = QOX_OBJ_CLASS_EDITABLE_FALSE,
    .group_def = QOX_OBJ_CLASS_GROUP_DEF_FALSE,
    .instance_size = sizeof(qox_obj),
};

/* ---- 4. Create and initialise --------------------------------------------------------- */

namespace {

// The nearest non-zero instance_size in the chain wins, raised to at least sizeof(qox_obj) so the
// base fields always fit.
uint32_t class_instance_size(const qox_obj_class *c)
{
    for (; c != nullptr; c = c->base_class) {
        if (c->instance_size != 0) {
            return c->instance_size < sizeof(qox_obj) ? static_cast<uint32_t>(sizeof(qox_obj)) : c->instance_size;
        }
    }
    return sizeof(qox_obj);
}

// Falls back to QoxCObject_type when no class in the chain names a type record.
const QoxCObjectType *class_type_record(const qox_obj_class *c)
{
    for (; c != nullptr; c = c->base_class) {
        if (c->type_record != nullptr) {
            return c->type_record;
        }
    }
    return &QoxCObject_type;
}

// Recursing first runs the constructors from the root class down to class_p. class_p is set to
// each class while its own constructor runs, so queries during construction see that level.
void construct_from_top(qox_obj *obj, const qox_obj_class *c)
{
    if (c->base_class != nullptr) {
        construct_from_top(obj, c->base_class);
    }
    obj->class_p = c;
    if (c->constructor_cb != nullptr) {
        c->constructor_cb(c, obj);
    }
}

} // namespace

// Only allocates and links. The caller must then call qox_obj_class_init_obj, as qox_obj_create
// does. Returns null on a null class, an allocation failure or a failed link.
extern "C" qox_obj *qox_obj_class_create_obj(const qox_obj_class *class_p, qox_obj *parent)
{
    if (class_p == nullptr) {
        return nullptr;
    }
    auto *obj = static_cast<qox_obj *>(QoxCMem_calloc(1, class_instance_size(class_p)));
    if (obj == nullptr) {
        return nullptr;
    }
    // class_p is set before linking and screen registration, so both already see a typed object.
    obj->class_p = class_p;
    obj->base.type = class_type_record(class_p);
    obj->base.valid = 1;
    if (parent != nullptr) {
        if (!qox_obj_link_child_(parent, obj)) {
            QoxCMem_free(obj);
            return nullptr;
        }
    } else {
        auto get_default = QOX_DISP_OP(get_default);
        auto add_screen = QOX_DISP_OP(add_screen);
        qox_disp *disp = get_default != nullptr ? get_default() : nullptr;
        // A screen needs a default display and an add_screen hook. Without them the object is
        // freed and null is returned.
        if (disp == nullptr || add_screen == nullptr || !add_screen(disp, obj)) {
            QoxCMem_free(obj);
            return nullptr;
        }
        auto hor = QOX_DISP_OP(get_hor_res);
        auto ver = QOX_DISP_OP(get_ver_res);
        obj->coords.x1 = 0;
        obj->coords.y1 = 0;
        // Screens span the display resolution, for example 0..479 for 480 pixels. Without the
        // resolution hook x2 becomes -1, which is a zero width.
        obj->coords.x2 = static_cast<qox_coord>((hor != nullptr ? hor(disp) : 0) - 1);
        obj->coords.y2 = static_cast<qox_coord>((ver != nullptr ? ver(disp) : 0) - 1);
    }
    qox_style_cache_bump();
    return obj;
}

extern "C" void qox_obj_class_init_obj(qox_obj *obj)
{
    if (obj == nullptr) {
        return;
    }
    qox_obj_mark_layout_as_dirty(obj);
    // Style refresh stays off while the theme and the constructors set styles, so there is one
    // full refresh afterwards instead of one per setter.
    qox_obj_enable_style_refresh(false);
    qox_theme_apply_on_init_(obj);
    const qox_obj_class *own = obj->class_p;
    construct_from_top(obj, own);
    // Restored because construct_from_top leaves class_p on the class whose constructor ran last.
    obj->class_p = own;
    qox_obj_enable_style_refresh(true);
    /* A handler may delete the object when its styles are refreshed. */
    QoxCObjectEvent guard;
    qox_obj_guard_push_(&guard, obj);
    qox_obj_refresh_style(obj, QOX_PART_ANY, QOX_STYLE_PROP_ANY);
    // The object was deleted by a handler during the refresh, so none of it may be touched any
    // more.
    if (!qox_obj_guard_pop_(&guard)) {
        return;
    }
    if (qox_obj_get_style_width(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT ||
        qox_obj_get_style_height(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT) {
        qox_obj_mark_layout_as_dirty(obj);
    }
    if (qox_obj_is_group_def(obj)) {
        if (auto add_default = QOX_INDEV_OP(group_add_default)) {
            add_default(obj);
        }
    }
    // The parent hears of the child only after the child is fully built, first with CHILD_CHANGED,
    // then with CHILD_CREATED.
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent != nullptr) {
        qox_obj_send_event(parent, QOX_EVENT_CHILD_CHANGED, obj);
        qox_obj_send_event(parent, QOX_EVENT_CHILD_CREATED, obj);
        qox_obj_invalidate(obj);
    }
}

extern "C" qox_obj *qox_obj_create(qox_obj *parent)
{
    qox_obj *obj = qox_obj_class_create_obj(&qox_obj_class_base, parent);
    if (obj != nullptr) {
        qox_obj_class_init_obj(obj);
    }
    return obj;
}

void qox_obj_guard_push_(QoxCObjectEvent *guard, qox_obj *obj)
{
    *guard = QoxCObjectEvent{};
    // With a null target nothing is ever marked, so the pop reports the object as alive.
    guard->target = obj != nullptr ? &obj->base : nullptr; /* a null object is never deleted */
    guard->current_target = guard->target;
    QoxCObject_pushEvent(guard);
}

// Guards must be popped in reverse order of pushing, and every push needs a pop, including on
// early returns.
bool qox_obj_guard_pop_(QoxCObjectEvent *guard)
{
    QoxCObject_popEvent(guard);
    return (guard->flags & QOXC_OBJECT_EVENT_FLAG_DELETED) == 0;
}

/* ---- 5. Delete --------------------------------------------------------------------------- */

namespace {

// The entry point for async and delayed deletes, and the key under which delete_core cancels
// pending ones.
void deferred_delete(void *user)
{
    qox_obj_delete(static_cast<qox_obj *>(user));
}

/* Sends DELETE and tells whether the object survived the handlers. An
 * object whose DELETE already went out (a handler further up the stack is
 * running) is not told again: a handler that deletes the object's parent
 * would otherwise be called over and over. */
bool send_delete(qox_obj *obj)
{
    // The flag is set before sending, so a handler that deletes the same object again gets true
    // here at once and no second DELETE.
    if (obj->deleting) {
        return true;
    }
    obj->deleting = 1;
    QoxCObjectEvent guard;
    qox_obj_guard_push_(&guard, obj);
    qox_obj_send_event(obj, QOX_EVENT_DELETE, nullptr);
    return qox_obj_guard_pop_(&guard);
}

/* Deletes obj's subtree and obj itself, unless a handler on the way
 * deletes obj again from inside: that inner delete finishes the job. */
void delete_core(qox_obj *obj)
{
    /* Take the first child afresh each time: a DELETE handler may have
     * deleted or moved any of them, or obj itself. */
    QoxCObjectEvent guard;
    // The guard on obj tells whether a child's DELETE handler deleted obj itself. In that case the
    // inner delete has already freed it.
    qox_obj_guard_push_(&guard, obj);
    // Children are deleted depth-first: each child gets DELETE before its own subtree is deleted.
    // Index 0 is read again each pass because unlinking shifts the list.
    while (qox_obj_child_cnt_(obj) > 0) {
        qox_obj *child = qox_obj_child_at_(obj, 0);
        if (send_delete(child)) {
            delete_core(child);
        }
        if (!qox_obj_guard_alive_(&guard)) {
            qox_obj_guard_pop_(&guard);
            return;
        }
    }
    qox_obj_guard_pop_(&guard);
    // The input and display layers drop their references before the destructors run and the memory
    // is freed.
    if (auto deleted = QOX_INDEV_OP(obj_deleted)) {
        deleted(obj);
    }
    if (auto drop = QOX_DISP_OP(cache_drop)) {
        drop(obj);
    }
    const qox_obj_class *own = obj->class_p;
    // Destructors run from the object's own class up to the root, the opposite order of the
    // constructors, with class_p set to each level.
    for (const qox_obj_class *c = own; c != nullptr; c = c->base_class) {
        obj->class_p = c;
        if (c->destructor_cb != nullptr) {
            c->destructor_cb(c, obj);
        }
    }
    obj->class_p = own;
    // Cleared before freeing, so events still on the stack and the guards treat the object as
    // gone.
    obj->base.valid = 0;
    QoxCObject_markEventsDeleted(&obj->base);
    // Every queued deferred delete for this pointer is removed, so none fires on freed memory.
    while (QoxCDeferred_remove(deferred_delete, obj)) {
    }
    qox_obj_unlink_(obj);
    if (obj->base.base_spec_attr != nullptr) {
        QoxCMem_free(obj->base.base_spec_attr->children);
        QoxCMem_free(obj->base.base_spec_attr->event_dsc);
        QoxCMem_free(obj->base.base_spec_attr);
    }
    QoxCMem_free(obj);
    qox_style_cache_bump();
}

} // namespace

// Deletes obj and its whole subtree. A null object does nothing. For a child, the parent's scroll,
// scrollbars and events are refreshed afterwards, but only while the parent survives.
extern "C" void qox_obj_delete(qox_obj *obj)
{
    if (obj == nullptr) {
        return;
    }
    qox_obj_invalidate(obj);
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent != nullptr) {
        auto bars = QOX_INDEV_OP(scrollbar_invalidate);
        if (bars != nullptr) {
            bars(parent);
        }
        /* The handlers may delete the parent as well (a DELETE handler of
         * the child, or the parent's own CHILD_CHANGED handler). */
        QoxCObjectEvent parent_guard;
        qox_obj_guard_push_(&parent_guard, parent);
        // send_delete false means a handler already deleted obj, so delete_core is skipped.
        if (send_delete(obj)) {
            delete_core(obj);
        }
        // Each later step checks the parent guard again, because each event sent to the parent may
        // delete it.
        if (qox_obj_guard_alive_(&parent_guard)) {
            if (auto readjust = QOX_INDEV_OP(scroll_readjust)) {
                readjust(parent);
            }
        }
        if (qox_obj_guard_alive_(&parent_guard) && bars != nullptr) {
            bars(parent);
        }
        if (qox_obj_guard_alive_(&parent_guard)) {
            qox_obj_send_event(parent, QOX_EVENT_CHILD_CHANGED, nullptr);
        }
        if (qox_obj_guard_alive_(&parent_guard)) {
            qox_obj_send_event(parent, QOX_EVENT_CHILD_DELETED, nullptr);
        }
        qox_obj_guard_pop_(&parent_guard);
        return;
    }
    qox_disp *disp = qox_obj_get_disp(obj);
    auto act = QOX_DISP_OP(get_act_screen);
    // Read before the delete, since the screen can no longer be asked about once it is freed.
    bool was_active = disp != nullptr && act != nullptr && act(disp) == obj;
    if (send_delete(obj)) {
        delete_core(obj);
    }
    if (was_active) {
        if (auto clear = QOX_DISP_OP(clear_act_screen)) {
            clear(disp);
        }
    }
}

// Deletion runs later through the deferred queue with no delay. A pending entry is cancelled if
// the object is deleted directly first.
extern "C" void qox_obj_delete_async(qox_obj *obj)
{
    if (obj != nullptr) {
        QoxCDeferred_add(deferred_delete, obj, 0);
    }
}

extern "C" void qox_obj_delete_delayed(qox_obj *obj, uint32_t delay_ms)
{
    if (obj != nullptr) {
        QoxCDeferred_add(deferred_delete, obj, delay_ms);
    }
}

extern "C" void qox_obj_clean(qox_obj *obj)
{
    if (obj == nullptr) {
        return;
    }
    qox_obj_invalidate(obj);
    // Index 0 is taken each pass because each delete removes the child from the list, until none
    // remain.
    while (qox_obj_child_cnt_(obj) > 0) {
        qox_obj_delete(qox_obj_child_at_(obj, 0));
    }
    if (auto to_zero = QOX_INDEV_OP(scroll_to_zero)) {
        to_zero(obj);
    }
    // The scroll offset is also zeroed directly, so it is zero even without the input layer's
    // hook.
    if (obj->spec_attr != nullptr) {
        obj->spec_attr->scroll.x = 0;
        obj->spec_attr->scroll.y = 0;
    }
    qox_obj_invalidate(obj);
}

/* ---- 6. Flags, states, class queries ------------------------------------------------------ */

namespace {

// True only for a visible child of a parent with a layout that neither ignores the layout nor
// floats.
bool positioned_by_layout(const qox_obj *obj)
{
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent == nullptr ||
        qox_obj_has_flag_any(obj, QOX_OBJ_FLAG_HIDDEN | QOX_OBJ_FLAG_IGNORE_LAYOUT | QOX_OBJ_FLAG_FLOATING)) {
        return false;
    }
    return qox_obj_get_style_layout(parent, QOX_PART_MAIN) != 0;
}

} // namespace

extern "C" void qox_obj_add_flag(qox_obj *obj, qox_obj_flag flags)
{
    if (obj == nullptr) {
        return;
    }
    // Compared after the change, so a flag that moves the object into or out of layout control
    // marks both the parent and the object.
    bool was_laid = positioned_by_layout(obj);
    // Invalidated before and after the change, so the area is redrawn as the visibility changes.
    if (flags & QOX_OBJ_FLAG_HIDDEN) {
        qox_obj_invalidate(obj);
    }
    obj->flags |= flags;
    if (flags & QOX_OBJ_FLAG_HIDDEN) {
        qox_obj_invalidate(obj);
    }
    if (was_laid != positioned_by_layout(obj) || (flags & (QOX_OBJ_FLAG_LAYOUT_1 | QOX_OBJ_FLAG_LAYOUT_2))) {
        qox_obj_mark_layout_as_dirty(qox_obj_get_parent(obj));
        qox_obj_mark_layout_as_dirty(obj);
    }
    if (flags & QOX_OBJ_FLAG_SCROLLABLE) {
        if (auto bars = QOX_INDEV_OP(scrollbar_invalidate)) {
            bars(obj);
        }
    }
}

extern "C" void qox_obj_clear_flag(qox_obj *obj, qox_obj_flag flags)
{
    if (obj == nullptr) {
        return;
    }
    bool was_laid = positioned_by_layout(obj);
    // Scrollbars are invalidated before the flag is cleared, while the object is still scrollable,
    // whereas add_flag does this after setting it.
    if (flags & QOX_OBJ_FLAG_SCROLLABLE) {
        if (auto bars = QOX_INDEV_OP(scrollbar_invalidate)) {
            bars(obj);
        }
    }
    obj->flags &= ~flags;
    if (flags & QOX_OBJ_FLAG_HIDDEN) {
        qox_obj_invalidate(obj);
        if (positioned_by_layout(obj)) {
            qox_obj_mark_layout_as_dirty(qox_obj_get_parent(obj));
            qox_obj_mark_layout_as_dirty(obj);
        }
    }
    if (was_laid != positioned_by_layout(obj) || (flags & (QOX_OBJ_FLAG_LAYOUT_1 | QOX_OBJ_FLAG_LAYOUT_2))) {
        qox_obj_mark_layout_as_dirty(qox_obj_get_parent(obj));
    }
}

// has_flag needs every bit in flags, has_flag_any needs just one, and has_state below needs any of
// the bits.
extern "C" bool qox_obj_has_flag(const qox_obj *obj, qox_obj_flag flags)
{
    return obj != nullptr && (obj->flags & flags) == flags;
}

extern "C" bool qox_obj_has_flag_any(const qox_obj *obj, qox_obj_flag flags)
{
    return obj != nullptr && (obj->flags & flags) != 0;
}

void qox_obj_set_state_(qox_obj *obj, qox_state new_state)
{
    if (obj->state == new_state) {
        return;
    }
    qox_state old_state = obj->state;
    obj->state = new_state;
    qox_style_cache_bump();
    // The comparison result picks the work: 1 invalidates, 2 also refreshes the extended draw
    // size, 3 refreshes every style, and any other value does nothing.
    uint8_t cmp = qox_obj_style_state_compare(obj, old_state, new_state);
    // Transitions are started from the old state after the new one is stored.
    qox_obj_style_start_state_transitions(obj, old_state);
    if (cmp == 1) {
        qox_obj_invalidate(obj);
    } else if (cmp == 2) {
        qox_obj_invalidate(obj);
        qox_obj_refresh_ext_draw_size(obj);
    } else if (cmp == 3) {
        qox_obj_refresh_style(obj, QOX_PART_ANY, QOX_STYLE_PROP_ANY);
    }
}

extern "C" void qox_obj_add_state(qox_obj *obj, qox_state state)
{
    if (obj != nullptr) {
        qox_obj_set_state_(obj, static_cast<qox_state>(obj->state | state));
    }
}

extern "C" void qox_obj_clear_state(qox_obj *obj, qox_state state)
{
    if (obj != nullptr) {
        qox_obj_set_state_(obj, static_cast<qox_state>(obj->state & ~state));
    }
}

extern "C" qox_state qox_obj_get_state(const qox_obj *obj)
{
    // A null object reports QOX_STATE_DEFAULT.
    return obj != nullptr ? obj->state : static_cast<qox_state>(QOX_STATE_DEFAULT);
}

extern "C" bool qox_obj_has_state(const qox_obj *obj, qox_state state)
{
    return obj != nullptr && (obj->state & state) != 0;
}

extern "C" const qox_obj_class *qox_obj_get_class(const qox_obj *obj)
{
    return obj != nullptr ? obj->class_p : nullptr;
}

extern "C" bool qox_obj_check_type(const qox_obj *obj, const qox_obj_class *class_p)
{
    // Checks for the exact class only. qox_obj_has_class also accepts base classes.
    return obj != nullptr && obj->class_p == class_p;
}

extern "C" bool qox_obj_has_class(const qox_obj *obj, const qox_obj_class *class_p)
{
    if (obj == nullptr) {
        return false;
    }
    for (const qox_obj_class *c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c == class_p) {
            return true;
        }
    }
    return false;
}

extern "C" bool qox_obj_is_editable(const qox_obj *obj)
{
    if (obj == nullptr) {
        return false;
    }
    for (const qox_obj_class *c = obj->class_p; c != nullptr; c = c->base_class) {
        // The nearest class that is not INHERIT decides. Example: a subclass set to INHERIT over a
        // base set to TRUE is editable.
        if (c->editable != QOX_OBJ_CLASS_EDITABLE_INHERIT) {
            return c->editable == QOX_OBJ_CLASS_EDITABLE_TRUE;
        }
    }
    return false;
}

extern "C" bool qox_obj_is_group_def(const qox_obj *obj)
{
    if (obj == nullptr) {
        return false;
    }
    for (const qox_obj_class *c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c->group_def != QOX_OBJ_CLASS_GROUP_DEF_INHERIT) {
            return c->group_def == QOX_OBJ_CLASS_GROUP_DEF_TRUE;
        }
    }
    return false;
}

extern "C" qox_obj_spec_attr *qox_obj_allocate_spec_attr(qox_obj *obj)
{
    if (obj == nullptr) {
        return nullptr;
    }
    // Allocated on first use and then reused. New attributes start with auto scrollbars and every
    // scroll direction. Null means the allocation failed.
    if (obj->spec_attr == nullptr) {
        auto *attr = static_cast<qox_obj_spec_attr *>(QoxCMem_calloc(1, sizeof(qox_obj_spec_attr)));
        if (attr == nullptr) {
            return nullptr;
        }
        attr->scrollbar_mode = QOX_SCROLLBAR_MODE_AUTO;
        attr->scroll_dir = QOX_DIR_ALL;
        obj->spec_attr = attr;
    }
    return obj->spec_attr;
}

/* ---- 7. Layout marks, invalidation, extended draw size ---------------------------------------- */

namespace {

// The object whose position alone is changing, set through qox_obj_set_invalidate_moving_. Null
// when no object is moving.
const qox_obj *g_moving = nullptr;

} // namespace

void qox_obj_set_invalidate_moving_(const qox_obj *obj)
{
    g_moving = obj;
}

extern "C" void qox_obj_mark_layout_as_dirty(qox_obj *obj)
{
    if (obj == nullptr) {
        return;
    }
    // Marks the object and its screen, then resumes the display's refresh timer so the layout is
    // redone.
    obj->layout_inv = 1;
    qox_obj *scr = qox_obj_get_screen(obj);
    if (scr != nullptr) {
        scr->scr_layout_inv = 1;
    }
    if (auto resume = QOX_DISP_OP(refr_timer_resume)) {
        qox_disp *disp = qox_obj_get_disp(obj);
        if (disp != nullptr) {
            resume(disp);
        }
    }
}

extern "C" void qox_obj_invalidate(const qox_obj *obj)
{
    auto invalidate = QOX_DISP_OP(invalidate_area);
    if (obj == nullptr || invalidate == nullptr) {
        return;
    }
    // Climbs while the object draws outside itself, so the invalidated area is that of the nearest
    // ancestor that clips, or of the screen.
    while (qox_obj_get_parent(obj) != nullptr && qox_obj_has_flag(obj, QOX_OBJ_FLAG_OVERFLOW_VISIBLE)) {
        obj = qox_obj_get_parent(obj);
    }
    qox_disp *disp = qox_obj_get_disp(obj);
    if (disp == nullptr) {
        return;
    }
    qox_area area = qox_obj_ext_draw_area_(obj);
    /* Only the object's own position changed: its cached bitmap stays good. */
    invalidate(disp, obj, &area, g_moving != nullptr && g_moving == obj);
}

extern "C" qox_coord qox_obj_get_ext_draw_size(const qox_obj *obj)
{
    return (obj != nullptr && obj->spec_attr != nullptr) ? obj->spec_attr->ext_draw_size : 0;
}

qox_area qox_obj_ext_draw_area_(const qox_obj *obj)
{
    // Example: coords 10..49 with ext 3 give 7..52. Without spec_attr ext is 0 and the area equals
    // the coordinates.
    const qox_coord ext = qox_obj_get_ext_draw_size(obj);
    return {static_cast<qox_coord>(obj->coords.x1 - ext), static_cast<qox_coord>(obj->coords.y1 - ext),
            static_cast<qox_coord>(obj->coords.x2 + ext), static_cast<qox_coord>(obj->coords.y2 + ext)};
}

extern "C" void qox_obj_refresh_ext_draw_size(qox_obj *obj)
{
    if (obj == nullptr) {
        return;
    }
    // Handlers start from 0 and raise it, so the result is the largest extension requested.
    qox_coord size = 0;
    qox_obj_send_event(obj, QOX_EVENT_REFR_EXT_DRAW_SIZE, &size);
    if (size == qox_obj_get_ext_draw_size(obj)) {
        return;
    }
    // Attributes are not allocated only to store 0. An existing attribute block is updated even
    // when the new size is 0.
    if (size != 0 || obj->spec_attr != nullptr) {
        qox_obj_spec_attr *attr = qox_obj_allocate_spec_attr(obj);
        if (attr != nullptr) {
            attr->ext_draw_size = size;
        }
    }
    qox_obj_invalidate(obj);
}

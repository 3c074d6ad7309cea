/* qox_style.cpp - style records, property flags and defaults, registration.
 *
 * Storage of an ordinary style with n properties:
 *   n == 0  nothing
 *   n == 1  the value inline in v_p.value1, its id in prop1
 *   n >= 2  a heap block: n values of 8 bytes, then n u16 ids
 * Lookups compare ids last-set first, so a newer value shadows nothing but
 * is found soonest.
 */
#include "gui/core/qox_style.h"

#include <string.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj.h"

// The block arithmetic below, where ids start at prop_cnt * 8, relies on this size; a wider union
// would misplace every id in a heap block.
static_assert(sizeof(qox_style_value) == 8, "a style value is 8 bytes");

namespace {

constexpr size_t kValueSize = sizeof(qox_style_value);
// A block for n properties is n * 10 bytes; for n = 3, values fill bytes 0..23 and ids fill bytes
// 24..29.
constexpr size_t kSlotSize = kValueSize + sizeof(uint16_t); /* 10 bytes per property */
constexpr uint8_t kInherit = QOX_STYLE_PROP_FLAG_INHERITABLE;
constexpr uint8_t kExt = QOX_STYLE_PROP_FLAG_EXT_DRAW;
constexpr uint8_t kLayout = QOX_STYLE_PROP_FLAG_LAYOUT;
constexpr uint8_t kParent = QOX_STYLE_PROP_FLAG_PARENT_LAYOUT;

/* Flags of the built-in properties, indexed by id. */
struct FlagTable {
    // Indexed directly by id, so it has 112 entries for ids 0 to 111; ids not set in
    // make_flag_table, including gaps such as 12..15, keep flags 0.
    uint8_t flags[QOX_STYLE_LAST_BUILT_IN_PROP + 1];
};

// The table starts zeroed and only the ids listed get bits, so every other built-in id reads 0.
constexpr FlagTable make_flag_table()
{
    FlagTable t = {};
    t.flags[QOX_STYLE_WIDTH] = kLayout;
    t.flags[QOX_STYLE_MIN_WIDTH] = kLayout;
    t.flags[QOX_STYLE_MAX_WIDTH] = kLayout;
    t.flags[QOX_STYLE_HEIGHT] = kLayout;
    t.flags[QOX_STYLE_MIN_HEIGHT] = kLayout;
    t.flags[QOX_STYLE_MAX_HEIGHT] = kLayout;
    t.flags[QOX_STYLE_X] = kLayout;
    t.flags[QOX_STYLE_Y] = kLayout;
    t.flags[QOX_STYLE_ALIGN] = kLayout;
    t.flags[QOX_STYLE_LAYOUT] = kLayout;
    t.flags[QOX_STYLE_PAD_TOP] = kExt | kLayout;
    t.flags[QOX_STYLE_PAD_BOTTOM] = kExt | kLayout;
    t.flags[QOX_STYLE_PAD_LEFT] = kExt | kLayout;
    t.flags[QOX_STYLE_PAD_RIGHT] = kExt | kLayout;
    t.flags[QOX_STYLE_PAD_ROW] = kExt | kLayout;
    t.flags[QOX_STYLE_PAD_COLUMN] = kExt | kLayout;
    t.flags[QOX_STYLE_BASE_DIR] = kInherit | kLayout;
    t.flags[QOX_STYLE_BG_IMG_SRC] = kExt;
    t.flags[QOX_STYLE_BORDER_WIDTH] = kLayout;
    t.flags[QOX_STYLE_OUTLINE_WIDTH] = kExt;
    t.flags[QOX_STYLE_OUTLINE_OPA] = kExt;
    t.flags[QOX_STYLE_OUTLINE_PAD] = kExt;
    t.flags[QOX_STYLE_SHADOW_WIDTH] = kExt;
    t.flags[QOX_STYLE_SHADOW_OFS_X] = kExt;
    t.flags[QOX_STYLE_SHADOW_OFS_Y] = kExt;
    t.flags[QOX_STYLE_SHADOW_SPREAD] = kExt;
    t.flags[QOX_STYLE_SHADOW_OPA] = kExt;
    t.flags[QOX_STYLE_LINE_WIDTH] = kExt;
    t.flags[QOX_STYLE_ARC_WIDTH] = kExt;
    t.flags[QOX_STYLE_TEXT_COLOR] = kInherit;
    t.flags[QOX_STYLE_TEXT_OPA] = kInherit;
    t.flags[QOX_STYLE_TEXT_FONT] = kInherit | kLayout;
    t.flags[QOX_STYLE_TEXT_LETTER_SPACE] = kInherit | kLayout;
    t.flags[QOX_STYLE_TEXT_LINE_SPACE] = kInherit | kLayout;
    t.flags[QOX_STYLE_TEXT_DECOR] = kInherit;
    t.flags[QOX_STYLE_TEXT_ALIGN] = kInherit | kLayout;
    t.flags[QOX_STYLE_OPA] = kInherit;
    t.flags[QOX_STYLE_TRANSFORM_WIDTH] = kExt;
    t.flags[QOX_STYLE_TRANSFORM_HEIGHT] = kExt;
    t.flags[QOX_STYLE_TRANSLATE_X] = kLayout | kParent;
    t.flags[QOX_STYLE_TRANSLATE_Y] = kLayout | kParent;
    t.flags[QOX_STYLE_TRANSFORM_ZOOM] = kExt | kLayout | kParent;
    t.flags[QOX_STYLE_TRANSFORM_ANGLE] = kExt | kLayout | kParent;
    return t;
}

// Built at compile time, so qox_style_prop_get_flags reads a constant array that needs no start-up
// call.
constexpr FlagTable kBuiltInFlags = make_flag_table();

/* Registered properties: ids from 112 upward, flags grown in blocks of 32. */
constexpr uint32_t kRegisterBlock = 32;
// Flags of registered properties, indexed by id minus 112; g_custom_cnt entries are in use out of
// g_custom_capacity allocated.
uint8_t *g_custom_flags = nullptr;
uint32_t g_custom_cnt = 0;
uint32_t g_custom_capacity = 0;

// Starts at 1, and qox_style_cache_bump restarts it at 1 on wrap, so it never becomes 0.
uint32_t g_generation = 1;

// Maps an id to one of eight has_group bits, 16 ids per group. BG_COLOR (32) is group 2 and
// TEXT_COLOR (85) is group 5. Every id from 112 up, including registered ids and PROP_ANY, shares
// group 7.
uint8_t group_of(qox_style_prop prop)
{
    uint32_t group = prop / 16u;
    return static_cast<uint8_t>(group > 7 ? 7 : group);
}

// Values sit at the front of the heap block; only valid when prop_cnt >= 2, since for 0 or 1 the
// union does not hold a block pointer.
qox_style_value *block_values(const qox_style *style)
{
    return reinterpret_cast<qox_style_value *>(style->v_p.values_and_props);
}

// The id offset depends on the current prop_cnt (with 4 properties, ids begin at byte 32), which
// is why set_prop must move the ids whenever the count changes.
uint16_t *block_ids(const qox_style *style)
{
    return reinterpret_cast<uint16_t *>(style->v_p.values_and_props + style->prop_cnt * kValueSize);
}

} // namespace

/* ---- Properties ----------------------------------------------------------------- */

extern "C" uint8_t qox_style_prop_get_flags(qox_style_prop prop)
{
    // Built-in ids, 0 included, index the compile-time table directly.
    if (prop <= QOX_STYLE_LAST_BUILT_IN_PROP) {
        return kBuiltInFlags.flags[prop];
    }
    // Registered id 112 maps to index 0.
    uint32_t index = prop - (QOX_STYLE_LAST_BUILT_IN_PROP + 1u);
    // Without the PROP_ANY test, 0xFFFF would be read as registered index 65423; ids not yet
    // registered also get 0.
    if (prop == QOX_STYLE_PROP_ANY || index >= g_custom_cnt) {
        return 0;
    }
    return g_custom_flags[index];
}

extern "C" uint8_t qox_style_prop_group(qox_style_prop prop)
{
    return group_of(prop);
}

extern "C" qox_style_prop qox_style_register_prop(uint8_t flags)
{
    /* Ids must stay below the constant-style bit of the inline id. */
    if (g_custom_cnt + QOX_STYLE_LAST_BUILT_IN_PROP + 1u >= QOX_STYLE_CONST_FLAG) {
        return QOX_STYLE_PROP_INV;
    }
    // Grows the array 32 entries at a time; if realloc fails, the old array, count and capacity
    // stay as they were and INV is returned.
    if (g_custom_cnt == g_custom_capacity) {
        uint32_t capacity = g_custom_capacity + kRegisterBlock;
        void *grown = QoxCMem_realloc(g_custom_flags, capacity);
        if (grown == nullptr) {
            return QOX_STYLE_PROP_INV;
        }
        g_custom_flags = static_cast<uint8_t *>(grown);
        g_custom_capacity = capacity;
    }
    g_custom_flags[g_custom_cnt] = flags;
    g_custom_cnt++;
    // The count was just incremented, so the first registration returns 112 and the second returns
    // 113.
    return static_cast<qox_style_prop>(QOX_STYLE_LAST_BUILT_IN_PROP + g_custom_cnt);
}

extern "C" qox_style_value qox_style_prop_get_default(qox_style_prop prop)
{
    // Only the listed properties have nonzero defaults; every other id, registered ones included,
    // falls through to number 0.
    switch (prop) {
    case QOX_STYLE_MAX_WIDTH:
    case QOX_STYLE_MAX_HEIGHT:
        return qox_style_value_num(QOX_COORD_MAX);
    case QOX_STYLE_BG_COLOR:
        return qox_style_value_color(0xFFFFFFFFu);
    case QOX_STYLE_BG_GRAD_COLOR:
    case QOX_STYLE_BORDER_COLOR:
    case QOX_STYLE_OUTLINE_COLOR:
    case QOX_STYLE_SHADOW_COLOR:
    case QOX_STYLE_IMG_RECOLOR:
    case QOX_STYLE_LINE_COLOR:
    case QOX_STYLE_ARC_COLOR:
    case QOX_STYLE_TEXT_COLOR:
        return qox_style_value_color(0xFF000000u);
    case QOX_STYLE_BG_GRAD_STOP:
    case QOX_STYLE_BG_IMG_OPA:
    case QOX_STYLE_BORDER_OPA:
    case QOX_STYLE_OUTLINE_OPA:
    case QOX_STYLE_SHADOW_OPA:
    case QOX_STYLE_IMG_OPA:
    case QOX_STYLE_LINE_OPA:
    case QOX_STYLE_ARC_OPA:
    case QOX_STYLE_TEXT_OPA:
    case QOX_STYLE_OPA:
        return qox_style_value_num(255);
    case QOX_STYLE_BORDER_SIDE:
        return qox_style_value_num(QOX_BORDER_SIDE_FULL);
    case QOX_STYLE_TRANSFORM_ZOOM:
        return qox_style_value_num(256);
    case QOX_STYLE_TEXT_FONT:
        return qox_style_value_ptr(qox_font_default());
    default:
        return qox_style_value_num(0);
    }
}

extern "C" bool qox_style_prop_is_color(qox_style_prop prop)
{
    switch (prop) {
// Each QOX_STYLE_PROP_LIST entry becomes one case, and its kind token is pasted onto
// QOX_STYLE_KIND_IS_COLOR_ to select true or false, so a new COLOR entry joins this switch
// automatically.
#define QOX_STYLE_IS_COLOR_(id, NAME, name, type, kind) case id: return QOX_STYLE_KIND_IS_COLOR_##kind;
#define QOX_STYLE_KIND_IS_COLOR_NUM false
#define QOX_STYLE_KIND_IS_COLOR_PTR false
#define QOX_STYLE_KIND_IS_COLOR_COLOR true
        QOX_STYLE_PROP_LIST(QOX_STYLE_IS_COLOR_)
#undef QOX_STYLE_IS_COLOR_
    default:
        // Registered and unknown ids count as non-colour.
        return false;
    }
}

extern "C" bool qox_style_prop_is_ptr(qox_style_prop prop)
{
    switch (prop) {
#define QOX_STYLE_IS_PTR_(id, NAME, name, type, kind) case id: return QOX_STYLE_KIND_IS_PTR_##kind;
#define QOX_STYLE_KIND_IS_PTR_NUM false
#define QOX_STYLE_KIND_IS_PTR_PTR true
#define QOX_STYLE_KIND_IS_PTR_COLOR false
        QOX_STYLE_PROP_LIST(QOX_STYLE_IS_PTR_)
#undef QOX_STYLE_IS_PTR_
    default:
        return false;
    }
}

extern "C" bool qox_style_value_equal(qox_style_prop prop, qox_style_value a, qox_style_value b)
{
    // Only the member that matches the property's kind is compared: pointer kind first, then
    // colour, and everything else as the int32 num, so bytes outside that member play no part.
    if (qox_style_prop_is_ptr(prop)) {
        return a.ptr == b.ptr;
    }
    if (qox_style_prop_is_color(prop)) {
        return a.color == b.color;
    }
    return a.num == b.num;
}

extern "C" void qox_style_transition_dsc_init(qox_style_transition_dsc *dsc, const qox_style_prop *props,
                                              qox_style_trans_path_cb path, uint32_t time, uint32_t delay,
                                              void *user_data)
{
    if (dsc == nullptr) {
        return;
    }
    // Only the pointer to the id array is stored, so that array, ended by 0, has to stay valid as
    // long as the descriptor is used.
    dsc->props = props;
    dsc->path = path;
    dsc->time = time;
    dsc->delay = delay;
    dsc->user_data = user_data;
}

/* ---- Style records ------------------------------------------------------------------ */

extern "C" void qox_style_init(qox_style *style)
{
    if (style == nullptr) {
        return;
    }
    // Zeroing gives prop_cnt 0, has_group 0 and a prop1 without the constant bit, which is the
    // empty ordinary state the other functions expect.
    memset(style, 0, sizeof(*style));
    qox_style_cache_bump();
}

extern "C" void qox_style_init_const(qox_style *style, const qox_style_const_prop *props)
{
    if (style == nullptr) {
        return;
    }
    memset(style, 0, sizeof(*style));
    style->v_p.const_props = props;
    // The constant bit in prop1 is what qox_style_is_const tests; prop_cnt stays 0 from the
    // memset.
    style->prop1 = QOX_STYLE_CONST_FLAG;
    style->has_group = 0;
    // Walks up to the 0 entry so has_group covers the constant entries; a null array leaves
    // has_group at 0.
    for (const qox_style_const_prop *p = props; p != nullptr && p->prop != 0; ++p) {
        style->has_group = static_cast<uint8_t>(style->has_group | (1u << group_of(static_cast<qox_style_prop>(p->prop))));
    }
    qox_style_cache_bump();
}

extern "C" bool qox_style_is_const(const qox_style *style)
{
    return style != nullptr && (style->prop1 & QOX_STYLE_CONST_FLAG) != 0;
}

extern "C" bool qox_style_is_empty(const qox_style *style)
{
    if (style == nullptr) {
        return true;
    }
    if (qox_style_is_const(style)) {
        // A constant style is empty when it has no array or its first entry is already the
        // terminator.
        return style->v_p.const_props == nullptr || style->v_p.const_props[0].prop == 0;
    }
    return style->prop_cnt == 0;
}

extern "C" void qox_style_reset(qox_style *style)
{
    if (style == nullptr || qox_style_is_const(style)) {
        return;
    }
    // Only counts of 2 or more own a heap block; with 1 the union holds an inline value, which
    // must not be passed to free.
    if (style->prop_cnt > 1) {
        QoxCMem_free(style->v_p.values_and_props);
    }
    memset(style, 0, sizeof(*style));
    qox_style_cache_bump();
}

extern "C" void qox_style_set_prop(qox_style *style, qox_style_prop prop, qox_style_value value)
{
    /* An id with bit 15 set would mark the style constant once stored
     * inline; no valid id has it (PROP_ANY included). */
    if (style == nullptr || qox_style_is_const(style) || prop == QOX_STYLE_PROP_INV ||
        (prop & QOX_STYLE_CONST_FLAG) != 0) {
        return;
    }
    // The first property goes inline, with no allocation.
    if (style->prop_cnt == 0) {
        style->v_p.value1 = value;
        style->prop1 = prop;
        style->prop_cnt = 1;
    } else if (style->prop_cnt == 1) {
        // The same id is overwritten in place and the count is unchanged.
        if (style->prop1 == prop) {
            style->v_p.value1 = value;
        } else {
            // A second distinct id moves storage to the heap, with the old inline property first
            // and the new one second, so the newest sits last, where lookups start. If allocation
            // fails, the single property stays as it was.
            auto *block = static_cast<uint8_t *>(QoxCMem_alloc(2 * kSlotSize));
            if (block == nullptr) {
                return;
            }
            qox_style_value values[2] = {style->v_p.value1, value};
            uint16_t ids[2] = {style->prop1, prop};
            memcpy(block, values, sizeof(values));
            memcpy(block + 2 * kValueSize, ids, sizeof(ids));
            style->v_p.values_and_props = block;
            style->prop_cnt = 2;
        }
    } else {
        uint16_t *ids = block_ids(style);
        // Scans newest first; an existing id is overwritten in place and the call returns early,
        // because its group bit is already set.
        for (uint32_t i = style->prop_cnt; i-- > 0;) {
            if (ids[i] == prop) {
                block_values(style)[i] = value;
                qox_style_cache_bump();
                return;
            }
        }
        // prop_cnt is a uint8_t, so 255 properties is the ceiling, and further new ids are dropped
        // without notice.
        if (style->prop_cnt == UINT8_MAX) {
            return;
        }
        uint32_t n = style->prop_cnt;
        // realloc keeps the first n * 10 bytes, which are n values followed by n ids.
        auto *block = static_cast<uint8_t *>(QoxCMem_realloc(style->v_p.values_and_props, (n + 1) * kSlotSize));
        if (block == nullptr) {
            return;
        }
        /* The ids sit after the values: move them up by one value to make room. */
        memmove(block + (n + 1) * kValueSize, block + n * kValueSize, n * sizeof(uint16_t));
        // The new value takes index n, in the space freed by moving the ids.
        memcpy(block + n * kValueSize, &value, kValueSize);
        uint16_t id = prop;
        // The new id goes at index n of the moved id array, matching its value. For n = 2, the ids
        // move from bytes 16..19 to 24..27, the value lands at 16..23 and the id at 28..29.
        memcpy(block + (n + 1) * kValueSize + n * sizeof(uint16_t), &id, sizeof(id));
        style->v_p.values_and_props = block;
        style->prop_cnt = static_cast<uint8_t>(n + 1);
    }
    // Reached only after a new id was stored or the inline id overwritten, since block overwrites
    // and failed allocations return earlier.
    style->has_group = static_cast<uint8_t>(style->has_group | (1u << group_of(prop)));
    qox_style_cache_bump();
}

extern "C" bool qox_style_remove_prop(qox_style *style, qox_style_prop prop)
{
    if (style == nullptr || qox_style_is_const(style) || style->prop_cnt == 0) {
        return false;
    }
    if (style->prop_cnt == 1) {
        if (style->prop1 != prop) {
            return false;
        }
        qox_style_reset(style);
        return true;
    }
    uint32_t n = style->prop_cnt;
    uint16_t *ids = block_ids(style);
    qox_style_value *values = block_values(style);
    uint32_t at = n;
    // Scans from the front; set_prop never stores an id twice, so the first match is the only one.
    for (uint32_t i = 0; i < n; ++i) {
        if (ids[i] == prop) {
            at = i;
            break;
        }
    }
    if (at == n) {
        return false;
    }
    // Going from two properties to one returns the style to inline storage, because a block is
    // used only for 2 or more.
    if (n == 2) {
        uint32_t keep = at == 0 ? 1 : 0;
        qox_style_value value = values[keep];
        uint16_t id = ids[keep];
        QoxCMem_free(style->v_p.values_and_props);
        style->v_p.value1 = value;
        style->prop1 = id;
        style->prop_cnt = 1;
    } else {
        // The remaining n - 1 pairs are copied into a new block in their old order, keeping newest
        // last; the ids have to move anyway because their offset depends on the count.
        auto *block = static_cast<uint8_t *>(QoxCMem_alloc((n - 1) * kSlotSize));
        if (block == nullptr) {
            return false;
        }
        auto *new_values = reinterpret_cast<qox_style_value *>(block);
        auto *new_ids = reinterpret_cast<uint16_t *>(block + (n - 1) * kValueSize);
        for (uint32_t i = 0, j = 0; i < n; ++i) {
            if (i != at) {
                new_values[j] = values[i];
                new_ids[j] = ids[i];
                j++;
            }
        }
        QoxCMem_free(style->v_p.values_and_props);
        style->v_p.values_and_props = block;
        style->prop_cnt = static_cast<uint8_t>(n - 1);
    }
    /* Recompute the group bits from what is left. */
    uint8_t groups = 0;
    // Group bits are rebuilt rather than just cleared, because another property may share the
    // removed one's group.
    for (uint32_t i = 0; i < style->prop_cnt; ++i) {
        groups = static_cast<uint8_t>(groups | (1u << group_of(qox_style_get_prop_id(style, i))));
    }
    style->has_group = groups;
    qox_style_cache_bump();
    return true;
}

extern "C" bool qox_style_get_prop(const qox_style *style, qox_style_prop prop, qox_style_value *out_value)
{
    if (style == nullptr) {
        return false;
    }
    if (qox_style_is_const(style)) {
        // Constant entries are searched front to back up to the 0 terminator, and the first
        // matching entry wins.
        for (const qox_style_const_prop *p = style->v_p.const_props; p != nullptr && p->prop != 0; ++p) {
            if (p->prop == prop) {
                if (out_value != nullptr) {
                    *out_value = p->value;
                }
                return true;
            }
        }
        return false;
    }
    if (style->prop_cnt == 0) {
        return false;
    }
    if (style->prop_cnt == 1) {
        if (style->prop1 != prop) {
            return false;
        }
        if (out_value != nullptr) {
            *out_value = style->v_p.value1;
        }
        return true;
    }
    const uint16_t *ids = block_ids(style);
    // Newest-first scan over the block's ids.
    for (uint32_t i = style->prop_cnt; i-- > 0;) {
        if (ids[i] == prop) {
            if (out_value != nullptr) {
                *out_value = block_values(style)[i];
            }
            return true;
        }
    }
    return false;
}

extern "C" qox_style_prop qox_style_get_prop_id(const qox_style *style, uint32_t index)
{
    if (style == nullptr) {
        return QOX_STYLE_PROP_INV;
    }
    if (qox_style_is_const(style)) {
        // index counts down once per entry; when the terminator is reached first, the index is
        // past the end and INV is returned.
        for (const qox_style_const_prop *p = style->v_p.const_props; p != nullptr && p->prop != 0; ++p, --index) {
            if (index == 0) {
                return static_cast<qox_style_prop>(p->prop);
            }
        }
        return QOX_STYLE_PROP_INV;
    }
    if (index >= style->prop_cnt) {
        return QOX_STYLE_PROP_INV;
    }
    // With one property the id lives in prop1, not in a block.
    return style->prop_cnt == 1 ? style->prop1 : block_ids(style)[index];
}

/* ---- Style-cache generation ---------------------------------------------------------- */


extern "C" uint32_t qox_style_cache_generation(void)
{
    return g_generation;
}

extern "C" void qox_style_cache_bump(void)
{
    // Keeps the generation within 24 bits. At 0xFFFFFF the counter is not incremented;
    // qox_style_cache_clear_arrays is called and counting restarts at 1. Example: 0xFFFFFE bumps
    // to 0xFFFFFF, and the next bump calls the clear and yields 1.
    if (g_generation >= 0xFFFFFFu) {
        qox_style_cache_clear_arrays();
        g_generation = 1;
        return;
    }
    g_generation++;
}

/* qox_obj_style.cpp - style entries of objects, the cascading lookup with its
 * property cache, local styles, change reporting and state comparison.
 *
 * Index
 *   1. Property cache (4096 sets x 4 ways)
 *   2. Entries: add, remove, local properties
 *   3. Lookup
 *   4. Refresh and change reporting
 *   5. State comparison, extended draw size, colour filter
 */
#include "gui/core/qox_obj_style.h"

#include <string.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"

void qox_style_trans_forget_obj_(qox_obj *obj, qox_part part); /* qox_style_trans.cpp */

/* ---- 1. Property cache ------------------------------------------------------------------ */

namespace {

// Must stay a power of two, because cache_index masks with kCacheSets - 1. Four ways per set hold
// 16384 lookups in all.
constexpr uint32_t kCacheSets = 4096;
constexpr uint32_t kCacheWays = 4;

/* One set of the property cache. */
struct CacheSet {
    uint64_t key[kCacheWays];            /* generation | part | prop | state */
    const void *tag[kCacheWays];         /* the object */
    qox_style_value value[kCacheWays];   /* the looked-up value */
};

// Static storage starts zeroed, so every tag is null and matches no object until its way is
// written.
CacheSet g_cache[kCacheSets];
// Counters for qox_style_cache_get_stats; g_misses also picks the replacement way in cache_store.
uint64_t g_hits = 0;
uint64_t g_misses = 0;
// While false, qox_obj_refresh_style and the mutators skip invalidation and events; entries still
// change.
bool g_refresh_enabled = true;

// The generation sits from bit 40, the part's byte (bits 16..23 of the part value) at 32..39, the
// property from bit 16, and the state in the low bits. Bumping the generation makes every stored
// key unequal without clearing the arrays.
uint64_t cache_key(qox_part part, qox_style_prop prop, qox_state state)
{
    return (static_cast<uint64_t>(qox_style_cache_generation()) << 40) |
           (static_cast<uint64_t>((part >> 16) & 0xFF) << 32) | (static_cast<uint64_t>(prop) << 16) | state;
}

// Mixes the object pointer with the key through a 128-bit multiply, a byte swap and shifts, then
// keeps the low 12 bits as the set index. unsigned __int128 and __builtin_bswap64 are GCC/Clang
// extensions.
uint32_t cache_index(const void *obj, uint64_t k)
{
    uint64_t d = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj)) ^ 0x6782737BEA4239B9ull;
    uint64_t f = k ^ 0xAF56BC3B0996523Aull;
    unsigned __int128 m = static_cast<unsigned __int128>(d) * f;
    f = f + (static_cast<uint64_t>(m >> 64) ^ static_cast<uint64_t>(m)) + __builtin_bswap64(d) + 16;
    f = f ^ (f >> 37);
    f = f * 0x165667919E3779F9ull;
    return static_cast<uint32_t>((f ^ (f >> 32)) & (kCacheSets - 1));
}

// A hit needs both the key, which carries the generation, and the object pointer to match in one
// of the set's four ways.
bool cache_probe(const void *obj, uint64_t key, qox_style_value *out)
{
    CacheSet &set = g_cache[cache_index(obj, key)];
    for (uint32_t w = 0; w < kCacheWays; ++w) {
        if (set.key[w] == key && set.tag[w] == obj) {
            *out = set.value[w];
            g_hits++;
            return true;
        }
    }
    g_misses++;
    return false;
}

// Prefers the first way whose stored generation differs from the key's; a zeroed way counts as
// generation 0. Only when all four are current is the way taken from the low two bits of g_misses,
// e.g. way 2 after 10 misses.
void cache_store(const void *obj, uint64_t key, qox_style_value value)
{
    CacheSet &set = g_cache[cache_index(obj, key)];
    uint32_t generation = static_cast<uint32_t>(key >> 40);
    uint32_t way = static_cast<uint32_t>(g_misses & 3);
    for (uint32_t w = 0; w < kCacheWays; ++w) {
        if (static_cast<uint32_t>(set.key[w] >> 40) != generation) {
            way = w;
            break;
        }
    }
    set.key[way] = key;
    set.tag[way] = obj;
    set.value[way] = value;
}

} // namespace

namespace {

/* Calls visit(screen) for every screen of every display. visit answers
 * whether the screen is still there: one deleted on the way leaves its
 * index to the next. */
template <typename Visit> void each_screen(Visit visit)
{
    const qox_core_disp_ops *ops = qox_core_get_disp_ops();
    // Without all three screen callbacks and the display iterator there is nothing to walk.
    if (ops == nullptr || ops->get_next == nullptr || ops->get_screen_cnt == nullptr || ops->get_screen == nullptr) {
        return;
    }
    for (qox_disp *disp = ops->get_next(nullptr); disp != nullptr; disp = ops->get_next(disp)) {
        // The count is read anew each turn, and i advances only when visit reports the screen
        // still present. So a deleted screen's successor is visited at the same index.
        for (uint32_t i = 0; i < ops->get_screen_cnt(disp);) {
            qox_obj *scr = ops->get_screen(disp, i);
            if (scr == nullptr || visit(scr)) {
                ++i;
            }
        }
    }
}

/* Walks every object on every screen of every display (the callback must
 * not delete objects). */
void walk_every_object(QoxCObjectWalkCb callback, void *user)
{
    // The visit always reports true, which is why the callback must not delete screens or objects.
    each_screen([&](qox_obj *scr) {
        QoxCObject_walk(&scr->base, callback, user);
        return true;
    });
}

// Nulling the pointer makes cache_of allocate a fresh zeroed cache on the object's next draw.
int drop_draw_cache(QoxCObject *base, void *)
{
    auto *obj = reinterpret_cast<qox_obj *>(base);
    QoxCMem_free(obj->draw_cache);
    obj->draw_cache = nullptr;
    return QOXC_OBJECT_WALK_CONTINUE;
}

} // namespace

// Zeroes the keys and tags of all sets. The values stay behind, but a zeroed way never matches a
// real object again.
void qox_style_cache_clear_arrays()
{
    for (CacheSet &set : g_cache) {
        memset(set.key, 0, sizeof(set.key));
        memset(set.tag, 0, sizeof(set.tag));
    }
    /* The objects' draw caches are keyed by the generation as well: once it
     * restarts, a slot from the last round would match again. They are
     * made anew on the next draw. */
    walk_every_object(drop_draw_cache, nullptr);
}

// Either output pointer may be null to skip that counter.
extern "C" void qox_style_cache_get_stats(uint64_t *out_hits, uint64_t *out_misses)
{
    if (out_hits != nullptr) {
        *out_hits = g_hits;
    }
    if (out_misses != nullptr) {
        *out_misses = g_misses;
    }
}

/* ---- 2. Entries ---------------------------------------------------------------------------- */

namespace {

qox_part entry_part(const qox_obj_style &e)
{
    return QOX_SELECTOR_PART(e.selector);
}

qox_state entry_state(const qox_obj_style &e)
{
    return QOX_SELECTOR_STATE(e.selector);
}

/* Index of the first shared entry (locals and transitions come before it). */
uint32_t first_shared(const qox_obj *obj)
{
    uint32_t i = 0;
    while (i < obj->style_cnt && (obj->styles[i].is_local || obj->styles[i].is_trans)) {
        i++;
    }
    return i;
}

/* Opens a zeroed slot at index; null when full or out of memory. */
qox_obj_style *insert_entry(qox_obj *obj, uint32_t index)
{
    // Precondition: index is at most style_cnt. On a failed realloc the old array and count are
    // untouched. The new slot is zeroed, so is_local and is_trans start cleared.
    if (obj->style_cnt >= QOX_OBJ_STYLE_MAX) {
        return nullptr;
    }
    uint32_t cnt = obj->style_cnt;
    void *grown = QoxCMem_realloc(obj->styles, (cnt + 1) * sizeof(qox_obj_style));
    if (grown == nullptr) {
        return nullptr;
    }
    obj->styles = static_cast<qox_obj_style *>(grown);
    memmove(&obj->styles[index + 1], &obj->styles[index], (cnt - index) * sizeof(qox_obj_style));
    memset(&obj->styles[index], 0, sizeof(qox_obj_style));
    // The stored count is masked to six bits.
    obj->style_cnt = static_cast<uint16_t>(cnt + 1) & 0x3F;
    return &obj->styles[index];
}

// Precondition: index is below style_cnt. The entry's style is not freed here; callers free owned
// styles first. The bump retires cached lookups and draw slots that may hold the removed entry's
// values.
void erase_entry(qox_obj *obj, uint32_t index)
{
    uint32_t cnt = obj->style_cnt;
    memmove(&obj->styles[index], &obj->styles[index + 1], (cnt - index - 1) * sizeof(qox_obj_style));
    obj->style_cnt = static_cast<uint16_t>(cnt - 1) & 0x3F;
    // An empty array is freed and nulled rather than kept at size zero.
    if (obj->style_cnt == 0) {
        QoxCMem_free(obj->styles);
        obj->styles = nullptr;
    }
    qox_style_cache_bump();
}

// Only for styles an entry owns, namely local and transition ones; shared styles are left to
// whoever added them.
void free_owned_style(qox_style *style)
{
    qox_style_reset(style);
    QoxCMem_free(style);
}

// Compares on the low 24 bits, as entries store them, and returns the first local match or -1.
int32_t find_local(const qox_obj *obj, qox_style_selector selector)
{
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        if (obj->styles[i].is_local && obj->styles[i].selector == (selector & 0xFFFFFFu)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

} // namespace

void qox_obj_style_free_all_(qox_obj *obj)
{
    // Transitions are forgotten first so nothing refers to the transition styles freed below.
    // Shared styles are not freed; only the entry array is released.
    qox_style_trans_forget_obj_(obj, QOX_PART_ANY);
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        if (obj->styles[i].is_local || obj->styles[i].is_trans) {
            free_owned_style(obj->styles[i].style);
        }
    }
    QoxCMem_free(obj->styles);
    obj->styles = nullptr;
    obj->style_cnt = 0;
    qox_style_cache_bump();
}

extern "C" void qox_obj_add_style(qox_obj *obj, qox_style *style, qox_style_selector selector)
{
    if (obj == nullptr || style == nullptr) {
        return;
    }
    // Transitions of the selector's part are deleted before insertion, even if the insertion then
    // fails.
    qox_obj_style_delete_transitions(obj, QOX_SELECTOR_PART(selector));
    // The new shared style lands after locals and transitions but before older shared ones. Since
    // find_in keeps the earlier entry when masks tie, the newest shared style beats older ones of
    // the same state, and locals beat all of them.
    qox_obj_style *entry = insert_entry(obj, first_shared(obj));
    if (entry == nullptr) {
        return;
    }
    entry->style = style;
    entry->selector = selector & 0xFFFFFFu;
    // Bumped even with refresh disabled, so cached values do not outlive the change.
    qox_style_cache_bump();
    if (g_refresh_enabled) {
        qox_obj_refresh_style(obj, QOX_SELECTOR_PART(selector), QOX_STYLE_PROP_ANY);
    }
}

extern "C" void qox_obj_remove_style(qox_obj *obj, qox_style *style, qox_style_selector selector)
{
    if (obj == nullptr) {
        return;
    }
    // Each filter is open when it is QOX_STATE_ANY, QOX_PART_ANY or a null style; owned styles are
    // freed along with their entries.
    qox_state state = QOX_SELECTOR_STATE(selector);
    qox_part part = QOX_SELECTOR_PART(selector);
    bool removed = false;
    uint32_t i = 0;
    // i advances only when an entry is kept, because erase_entry shifts the next entry into index
    // i.
    while (i < obj->style_cnt) {
        qox_obj_style &e = obj->styles[i];
        if ((state != QOX_STATE_ANY && entry_state(e) != state) || (part != QOX_PART_ANY && entry_part(e) != part) ||
            (style != nullptr && e.style != style)) {
            i++;
            continue;
        }
        if (e.is_trans) {
            // The transition code forgets the entry's part before its style is freed.
            qox_style_trans_forget_obj_(obj, entry_part(e));
        }
        if (e.is_local || e.is_trans) {
            free_owned_style(e.style);
        }
        erase_entry(obj, i);
        removed = true;
    }
    if (removed && g_refresh_enabled) {
        // Refreshes the selector's part, which is QOX_PART_ANY when the caller passed that.
        qox_obj_refresh_style(obj, part, QOX_STYLE_PROP_ANY);
    }
}

extern "C" void qox_obj_remove_style_all(qox_obj *obj)
{
    // A null style with QOX_SELECTOR_ANY matches every entry, locals and transitions included.
    qox_obj_remove_style(obj, nullptr, QOX_SELECTOR_ANY);
}

extern "C" void qox_obj_set_local_style_prop(qox_obj *obj, qox_style_prop prop, qox_style_value value,
                                             qox_style_selector selector)
{
    if (obj == nullptr) {
        return;
    }
    // There is one local style per selector: an existing one is reused; otherwise a fresh one is
    // inserted in front of the shared entries. If insertion fails, the new style is freed and the
    // value dropped.
    int32_t index = find_local(obj, selector);
    qox_style *style;
    if (index >= 0) {
        style = obj->styles[index].style;
    } else {
        style = static_cast<qox_style *>(QoxCMem_alloc(sizeof(qox_style)));
        if (style == nullptr) {
            return;
        }
        qox_style_init(style);
        qox_obj_style *entry = insert_entry(obj, first_shared(obj));
        if (entry == nullptr) {
            QoxCMem_free(style);
            return;
        }
        entry->style = style;
        entry->selector = selector & 0xFFFFFFu;
        entry->is_local = 1;
    }
    qox_style_set_prop(style, prop, value);
    if (g_refresh_enabled) {
        // Only the given property of the selector's part is refreshed.
        qox_obj_refresh_style(obj, QOX_SELECTOR_PART(selector), prop);
    }
}

extern "C" bool qox_obj_get_local_style_prop(const qox_obj *obj, qox_style_prop prop, qox_style_value *out_value,
                                             qox_style_selector selector)
{
    if (obj == nullptr) {
        return false;
    }
    int32_t index = find_local(obj, selector);
    // False both when no local entry exists for the selector and when that entry lacks the
    // property.
    return index >= 0 && qox_style_get_prop(obj->styles[index].style, prop, out_value);
}

extern "C" bool qox_obj_remove_local_style_prop(qox_obj *obj, qox_style_prop prop, qox_style_selector selector)
{
    if (obj == nullptr) {
        return false;
    }
    int32_t index = find_local(obj, selector);
    // The local entry remains even after its last property is removed.
    if (index < 0 || !qox_style_remove_prop(obj->styles[index].style, prop)) {
        return false;
    }
    if (g_refresh_enabled) {
        qox_obj_refresh_style(obj, QOX_SELECTOR_PART(selector), prop);
    }
    return true;
}

/* ---- 3. Lookup --------------------------------------------------------------------------------- */

namespace {

enum class Found { none, value, transition };

/* The best entry of one object; `touched` is set when a transition entry
 * took part, which makes the result uncacheable. */
Found find_in(const qox_obj *obj, qox_part part, qox_style_prop prop, qox_style_value *out, bool *touched)
{
    // Entries whose style holds nothing from the property's group are skipped without a full
    // lookup.
    uint8_t group_bit = static_cast<uint8_t>(1u << qox_style_prop_group(prop));
    qox_state state = obj->state;
    int32_t best_mask = -1;
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        const qox_obj_style &e = obj->styles[i];
        const qox_style *style = e.style;
        if (entry_part(e) != part || (style->has_group & group_bit) == 0) {
            continue;
        }
        qox_state mask = entry_state(e);
        // An entry applies when every bit of its mask is set in the object's state. A mask of
        // PRESSED|FOCUSED on an object that is only PRESSED leaves FOCUSED in mask & ~state, so
        // the entry is skipped.
        if ((mask & ~state) != 0) {
            continue;
        }
        // A transition entry holding the property answers at once, ahead of every other entry.
        // With skip_trans set it is ignored but still marks the result as touched.
        if (e.is_trans) {
            if (obj->skip_trans) {
                *touched = true;
                continue;
            }
            if (qox_style_get_prop(style, prop, out)) {
                *touched = true;
                return Found::transition;
            }
            continue;
        }
        // Among ordinary entries the numerically largest mask wins; on equal masks the earlier
        // entry is kept, since later ones are skipped here.
        if (static_cast<int32_t>(mask) <= best_mask) {
            continue;
        }
        qox_style_value v;
        if (qox_style_get_prop(style, prop, &v)) {
            *out = v;
            // A mask equal to the whole state cannot be beaten, so the search stops.
            if (mask == state) {
                return Found::value;
            }
            best_mask = mask;
        }
    }
    return best_mask >= 0 ? Found::value : Found::none;
}

qox_style_value class_default(const qox_obj *obj, qox_style_prop prop)
{
    // Width and height take the nearest non-zero default along the base-class chain, else 0; every
    // other property uses its global default.
    if (prop == QOX_STYLE_WIDTH || prop == QOX_STYLE_HEIGHT) {
        for (const qox_obj_class *c = obj->class_p; c != nullptr; c = c->base_class) {
            qox_coord size = prop == QOX_STYLE_WIDTH ? c->width_def : c->height_def;
            if (size != 0) {
                return qox_style_value_num(size);
            }
        }
        return qox_style_value_num(0);
    }
    return qox_style_prop_get_default(prop);
}

} // namespace

// Probes the property cache, then searches the object's entries. For inheritable properties of the
// main part only, it also searches the object's ancestors; failing all, it takes the class
// default. The result is stored unless transitions were skipped or took part.
extern "C" qox_style_value qox_obj_get_style_prop(const qox_obj *obj, qox_part part, qox_style_prop prop)
{
    if (obj == nullptr) {
        return qox_style_prop_get_default(prop);
    }
    // skip_trans lookups bypass the cache entirely, neither reading nor writing it.
    bool cacheable = !obj->skip_trans;
    uint64_t key = 0;
    qox_style_value value;
    if (cacheable) {
        key = cache_key(part, prop, obj->state);
        if (cache_probe(obj, key, &value)) {
            return value;
        }
    }
    bool touched = false;
    bool inheritable = (qox_style_prop_get_flags(prop) & QOX_STYLE_PROP_FLAG_INHERITABLE) != 0;
    const qox_obj *cur = obj;
    Found found = Found::none;
    while (cur != nullptr) {
        found = find_in(cur, part, prop, &value, &touched);
        // Climbing stops at the first object with a value, at once for non-inheritable properties
        // or non-main parts, and at the root.
        if (found != Found::none || !inheritable || part != QOX_PART_MAIN) {
            break;
        }
        cur = qox_obj_get_parent(cur);
    }
    if (found == Found::none) {
        // The default comes from obj's own class, not from the ancestor where the climb ended.
        value = class_default(obj, prop);
    }
    // Values touched by transitions change from step to step, so they are not stored.
    if (cacheable && !touched) {
        cache_store(obj, key, value);
    }
    return value;
}

extern "C" uint8_t qox_obj_get_style_text_align_resolved(const qox_obj *obj, qox_part part, const char *txt)
{
    (void)txt; /* its own direction would matter only for right-to-left scripts */
    uint8_t align = static_cast<uint8_t>(qox_obj_get_style_prop(obj, part, QOX_STYLE_TEXT_ALIGN).num);
    // An explicit alignment is returned as is. AUTO resolves through the main part's base
    // direction: RTL gives right, anything else left.
    if (align != QOX_TEXT_ALIGN_AUTO) {
        return align;
    }
    int32_t base_dir = qox_obj_get_style_prop(obj, QOX_PART_MAIN, QOX_STYLE_BASE_DIR).num;
    return base_dir == QOX_BASE_DIR_RTL ? QOX_TEXT_ALIGN_RIGHT : QOX_TEXT_ALIGN_LEFT;
}

/* ---- 4. Refresh and change reporting ----------------------------------------------------------- */

namespace {

bool is_position_prop(qox_style_prop prop)
{
    return prop == QOX_STYLE_X || prop == QOX_STYLE_Y || prop == QOX_STYLE_ALIGN || prop == QOX_STYLE_TRANSLATE_X ||
           prop == QOX_STYLE_TRANSLATE_Y;
}

bool size_is_content(const qox_obj *obj)
{
    return qox_obj_get_style_width(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT ||
           qox_obj_get_style_height(obj, QOX_PART_MAIN) == QOX_SIZE_CONTENT;
}

/* Invalidates every descendant and tells it the style changed. Returns
 * false when a handler deleted obj itself. A handler that deletes a child
 * ends the walk below obj: the child array has changed under it. */
bool refresh_children(qox_obj *obj)
{
    // The child count is re-read each turn. obj and child are both guarded; the child is
    // invalidated before and after STYLE_CHANGED and then recursed into. Once either dies the walk
    // stops and reports whether obj survived.
    for (uint32_t i = 0; i < qox_obj_child_cnt_(obj); ++i) {
        qox_obj *child = qox_obj_child_at_(obj, i);
        QoxCObjectEvent guard_obj, guard_child;
        qox_obj_guard_push_(&guard_obj, obj);
        qox_obj_guard_push_(&guard_child, child);
        qox_obj_invalidate(child);
        qox_obj_send_event(child, QOX_EVENT_STYLE_CHANGED, nullptr);
        bool child_alive = qox_obj_guard_pop_(&guard_child);
        if (child_alive) {
            qox_obj_invalidate(child);
            child_alive = refresh_children(child);
        }
        bool obj_alive = qox_obj_guard_pop_(&guard_obj);
        if (!obj_alive || !child_alive) {
            return obj_alive;
        }
    }
    return true;
}

/* Sends STYLE_CHANGED; false when the handler deleted the object. */
bool send_style_changed(qox_obj *obj)
{
    QoxCObjectEvent guard;
    qox_obj_guard_push_(&guard, obj);
    qox_obj_send_event(obj, QOX_EVENT_STYLE_CHANGED, nullptr);
    return qox_obj_guard_pop_(&guard);
}

/* Refreshes one object for qox_obj_report_style_change. */
void report_one(qox_obj *obj, qox_style *style)
{
    // A null style refreshes every part and property. Otherwise only the part of the first entry
    // using the style is refreshed, and objects without it are left alone.
    if (style == nullptr) {
        qox_obj_refresh_style(obj, QOX_PART_ANY, QOX_STYLE_PROP_ANY);
        return;
    }
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        if (obj->styles[i].style == style) {
            qox_obj_refresh_style(obj, entry_part(obj->styles[i]), QOX_STYLE_PROP_ANY);
            break;
        }
    }
}

/* report_one for obj and then its descendants, depth first. The refreshes
 * run STYLE_CHANGED handlers, which may delete objects: a child that goes
 * away leaves its index to the sibling after it, and once obj itself is
 * gone its subtree is left alone. False when obj was deleted. */
bool report_subtree(qox_obj *obj, qox_style *style)
{
    QoxCObjectEvent guard;
    qox_obj_guard_push_(&guard, obj);
    report_one(obj, style);
    // The guard is checked before each child. The index advances only when the child survived, so
    // a deleted child's sibling takes its index.
    for (uint32_t i = 0; qox_obj_guard_alive_(&guard) && i < qox_obj_child_cnt_(obj);) {
        if (report_subtree(qox_obj_child_at_(obj, i), style)) {
            ++i;
        }
    }
    return qox_obj_guard_pop_(&guard);
}

} // namespace

// Invalidates first. For layout changes it sends STYLE_CHANGED and marks layouts dirty, then
// refreshes the extended draw size, invalidates again and refreshes descendants where the change
// can reach them. Nothing after the event runs if a handler deleted the object.
extern "C" void qox_obj_refresh_style(qox_obj *obj, qox_part part, qox_style_prop prop)
{
    if (obj == nullptr || !g_refresh_enabled) {
        return;
    }
    bool any = prop == QOX_STYLE_PROP_ANY;
    // QOX_STYLE_PROP_ANY counts as every kind of change, so its flags are not looked up.
    uint8_t flags = any ? 0 : qox_style_prop_get_flags(prop);
    bool main_or_any = part == QOX_PART_MAIN || part == QOX_PART_ANY;
    // Position properties run the refresh with the object registered through
    // qox_obj_set_invalidate_moving_, which is reset to null at the end.
    if (is_position_prop(prop)) {
        qox_obj_set_invalidate_moving_(obj);
    }
    qox_obj_invalidate(obj);
    bool alive = true;
    if (any || (flags & QOX_STYLE_PROP_FLAG_LAYOUT)) {
        // A layout property of a non-main part matters only when the object sizes to its content;
        // then its own layout is redone but not its parent's.
        if (!main_or_any) {
            if (size_is_content(obj)) {
                alive = send_style_changed(obj);
                if (alive) {
                    qox_obj_mark_layout_as_dirty(obj);
                }
            }
        } else {
            // A main-part change also dirties the parent's layout.
            alive = send_style_changed(obj);
            if (alive) {
                qox_obj_mark_layout_as_dirty(obj);
                qox_obj_mark_layout_as_dirty(qox_obj_get_parent(obj));
            }
        }
    }
    if (alive) {
        if (any && main_or_any) {
            qox_obj_mark_layout_as_dirty(qox_obj_get_parent(obj));
        }
        if (any || (flags & QOX_STYLE_PROP_FLAG_EXT_DRAW)) {
            qox_obj_refresh_ext_draw_size(obj);
        }
        qox_obj_invalidate(obj);
        bool inherit_geometry = (flags & QOX_STYLE_PROP_FLAG_INHERITABLE) &&
                                (flags & (QOX_STYLE_PROP_FLAG_EXT_DRAW | QOX_STYLE_PROP_FLAG_LAYOUT));
        // Descendants are refreshed only for any-property refreshes, or for inheritable properties
        // affecting layout or extended draw size, and never for the scrollbar part.
        if (part != QOX_PART_SCROLLBAR && (any || inherit_geometry)) {
            refresh_children(obj);
        }
    }
    // Cleared unconditionally, also after the object was deleted.
    qox_obj_set_invalidate_moving_(nullptr);
}

extern "C" void qox_obj_report_style_change(qox_style *style)
{
    if (!g_refresh_enabled) {
        return;
    }
    // Each screen's tree is walked depth first; a screen deleted by a handler leaves its index to
    // the next screen.
    each_screen([style](qox_obj *scr) { return report_subtree(scr, style); });
}

extern "C" void qox_obj_enable_style_refresh(bool enable)
{
    // While off, the mutators still change entries, but no object is invalidated or notified.
    g_refresh_enabled = enable;
}

extern "C" bool qox_obj_style_refresh_enabled(void)
{
    return g_refresh_enabled;
}

/* ---- 5. State comparison, extended draw size, colour filter -------------------------------------- */

namespace {

// Properties whose difference between two states needs a layout update;
// qox_obj_style_state_compare answers 3 for them.
constexpr qox_style_prop kLayoutProps[] = {
    QOX_STYLE_PAD_TOP,   QOX_STYLE_PAD_BOTTOM,  QOX_STYLE_PAD_LEFT,      QOX_STYLE_PAD_RIGHT,
    QOX_STYLE_PAD_ROW,   QOX_STYLE_PAD_COLUMN,  QOX_STYLE_LAYOUT,        QOX_STYLE_TRANSLATE_X,
    QOX_STYLE_TRANSLATE_Y, QOX_STYLE_WIDTH,     QOX_STYLE_HEIGHT,        QOX_STYLE_MIN_WIDTH,
    QOX_STYLE_MAX_WIDTH, QOX_STYLE_MIN_HEIGHT,  QOX_STYLE_MAX_HEIGHT,    QOX_STYLE_BORDER_WIDTH,
    QOX_STYLE_TRANSFORM_ANGLE, QOX_STYLE_TRANSFORM_ZOOM};

// Properties that change the extended draw area; state comparison answers 2 for them.
constexpr qox_style_prop kExtDrawProps[] = {
    QOX_STYLE_TRANSFORM_WIDTH, QOX_STYLE_TRANSFORM_HEIGHT, QOX_STYLE_OUTLINE_WIDTH, QOX_STYLE_OUTLINE_OPA,
    QOX_STYLE_OUTLINE_PAD,     QOX_STYLE_SHADOW_WIDTH,     QOX_STYLE_SHADOW_OFS_X,  QOX_STYLE_SHADOW_OFS_Y,
    QOX_STYLE_SHADOW_SPREAD,   QOX_STYLE_SHADOW_OPA,       QOX_STYLE_LINE_WIDTH};

bool holds_any(const qox_style *style, const qox_style_prop *props, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Passing a null output only asks whether the property is set.
        if (qox_style_get_prop(style, props[i], nullptr)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns 0 when no entry differs, 1 for other properties, 2 for an extended-draw property, and 3
// at the first layout property. Transition entries are ignored. An entry with mask FOCUSED holding
// a border width applies in FOCUSED but not in 0, so comparing those gives 3.
extern "C" uint8_t qox_obj_style_state_compare(qox_obj *obj, qox_state state1, qox_state state2)
{
    if (obj == nullptr) {
        return 0;
    }
    uint8_t result = 0;
    for (uint32_t i = 0; i < obj->style_cnt; ++i) {
        const qox_obj_style &e = obj->styles[i];
        if (e.is_trans) {
            continue;
        }
        qox_state mask = entry_state(e);
        bool in1 = (mask & ~state1) == 0;
        bool in2 = (mask & ~state2) == 0;
        // Entries that apply in both states, or in neither, cannot make the states differ.
        if (in1 == in2) {
            continue;
        }
        if (holds_any(e.style, kLayoutProps, sizeof(kLayoutProps) / sizeof(kLayoutProps[0]))) {
            return 3;
        }
        if (holds_any(e.style, kExtDrawProps, sizeof(kExtDrawProps) / sizeof(kExtDrawProps[0]))) {
            result = 2;
        } else if (result < 1) {
            result = 1;
        }
    }
    return result;
}

// Shadow reach and outline reach are compared, the larger kept, then the larger positive transform
// size added, clamped to INT16_MAX. Shadow width 10, offsets (3, -5), spread 2 gives 5 + 2 + 5 + 1
// = 13; outline 4 with pad 2 gives 6; transform width 5 makes 18.
extern "C" qox_coord qox_obj_calculate_ext_draw_size(qox_obj *obj, qox_part part)
{
    int32_t size = 0;
    qox_coord shadow_width = qox_obj_get_style_shadow_width(obj, part);
    if (shadow_width != 0 && qox_obj_get_style_shadow_opa(obj, part) >= 3) {
        int32_t ofs_x = qox_obj_get_style_shadow_ofs_x(obj, part);
        int32_t ofs_y = qox_obj_get_style_shadow_ofs_y(obj, part);
        int32_t ofs = ofs_x < 0 ? -ofs_x : ofs_x;
        int32_t ofs_y_abs = ofs_y < 0 ? -ofs_y : ofs_y;
        // Only the larger absolute offset counts, since one size covers every side.
        ofs = ofs > ofs_y_abs ? ofs : ofs_y_abs;
        int32_t shadow = ofs + qox_obj_get_style_shadow_spread(obj, part) + shadow_width / 2 + 1;
        /* A negative spread can pull the shadow inside the object: then it
         * adds nothing, and must not eat into the outline or transform. */
        size = shadow > INT16_MAX || shadow < 0 ? 0 : shadow;
    }
    qox_coord outline_width = qox_obj_get_style_outline_width(obj, part);
    if (outline_width != 0 && qox_obj_get_style_outline_opa(obj, part) > 2) {
        int32_t outline = outline_width + qox_obj_get_style_outline_pad(obj, part);
        size = outline > size ? outline : size;
    }
    int32_t transform_w = qox_obj_get_style_transform_width(obj, part);
    int32_t transform_h = qox_obj_get_style_transform_height(obj, part);
    int32_t transform = transform_w > transform_h ? transform_w : transform_h;
    // A negative transform size never shrinks the area.
    if (transform > 0) {
        size += transform;
    }
    return static_cast<qox_coord>(size > INT16_MAX ? INT16_MAX : size);
}

extern "C" qox_color qox_obj_style_apply_color_filter(const qox_obj *obj, qox_part part, qox_color color)
{
    const qox_color_filter_dsc *dsc = qox_obj_get_style_color_filter_dsc(obj, part);
    // The filter opacity is always read here. The colour passes unchanged without a descriptor, a
    // callback or a non-zero opacity.
    qox_opa opa = qox_obj_get_style_color_filter_opa(obj, part);
    if (dsc != nullptr && dsc->filter_cb != nullptr && opa != 0) {
        return dsc->filter_cb(dsc, color, opa);
    }
    return color;
}

/* qoxc_strmap.cpp - the string map front, its kind-0 table, and the string set.
 * Kind 1 is the byte-keyed table of qoxc_bytemap.cpp. */
#include "collection/qoxc_strmap.h"

#include <string.h>

#include "collection/qoxc_bytemap.h"
#include "collection/qoxc_chain_table.h"
#include "foundation/qoxc_check.h"

namespace {

/* A kind-0 entry: an owned copy of the key in its own block. */
struct StrEntry {
    // Allocated with QoxCMem_strdup when the entry is made and freed by free_entry; the map never
    // keeps the caller's key pointer.
    char *key;      /* owned copy */
    void *value;    /* caller's value */
    StrEntry *next; /* next entry of the chain */

    // Keys are compared as these bytes and this length, which stop at the first NUL, matching the
    // key and strlen(key) that every lookup in the front passes to find.
    static const char *key_bytes(const StrEntry *entry)
    {
        return entry->key;
    }
    static size_t key_length(const StrEntry *entry)
    {
        return strlen(entry->key);
    }
};

// Frees the key copy and then the entry block; the value is left alone because the caller owns it.
void free_entry(StrEntry *entry)
{
    QoxCMem_free(entry->key);
    QoxCMem_free(entry);
}

/* Links a fresh kind-0 entry, growing first; on failure nothing changed. */
bool chained_insert(qoxc_chain::Table<StrEntry> &table, const char *key, void *value)
{
    // Both blocks are allocated and the table is grown before anything is linked, so when any of
    // the three steps fails the frees below undo whichever allocation succeeded, and the table
    // keeps its entries and bucket count.
    StrEntry *entry = static_cast<StrEntry *>(QoxCMem_alloc(sizeof(StrEntry)));
    char *copy = QoxCMem_strdup(key);
    if (entry == nullptr || copy == nullptr || !qoxc_chain::make_room_for_one(table)) {
        QoxCMem_free(entry);
        QoxCMem_free(copy);
        return false;
    }
    entry->key = copy;
    entry->value = value;
    // Linked only after every step above succeeded; the entry holds its own copy, so the caller
    // may free its key once this returns.
    qoxc_chain::insert_front(table, entry);
    return true;
}

} // namespace

/* The front: one of the two tables. */
struct QoxCStrMap {
    // Fixed at creation and tested by every operation; only the member for this kind is ever set
    // up, and the other stays zero from calloc.
    int kind;                              /* QOXC_STRMAP_CHAINED or QOXC_STRMAP_INLINE */
    qoxc_chain::Table<StrEntry> chained;   /* kind 0 */
    QoxCByteMap *inline_table;             /* kind 1 */
};

// Kinds other than 0 and 1 are refused. The hint goes to the chained table's init or to
// QoxCByteMap_new; when that fails the half-built front is freed and null returned, so a non-null
// map always has a working table.
extern "C" QoxCStrMap *QoxCStrMap_new(int kind, size_t size_hint)
{
    QOXC_CHECK_ARG_RET(kind == QOXC_STRMAP_CHAINED || kind == QOXC_STRMAP_INLINE, NULL);
    QoxCStrMap *map = static_cast<QoxCStrMap *>(QoxCMem_calloc(1, sizeof(QoxCStrMap)));
    if (map == nullptr) {
        return nullptr;
    }
    map->kind = kind;
    // For kind 1 the assignment inside the condition stores the byte table and tests it in one
    // step.
    bool made = kind == QOXC_STRMAP_CHAINED ? qoxc_chain::init(map->chained, size_hint)
                                            : (map->inline_table = QoxCByteMap_new(size_hint)) != nullptr;
    if (!made) {
        QoxCMem_free(map);
        return nullptr;
    }
    return map;
}

extern "C" void QoxCStrMap_clear(QoxCStrMap *map)
{
    if (map == nullptr) {
        return;
    }
    if (map->kind == QOXC_STRMAP_INLINE) {
        QoxCByteMap_clear(map->inline_table);
        return;
    }
    // Every entry (key copy and block) is freed, then the bucket slots are zeroed and the count
    // reset; the bucket array itself is kept, so bucketCount is the same before and after.
    qoxc_chain::for_each(map->chained, free_entry);
    memset(map->chained.buckets, 0, map->chained.bucket_count * sizeof(StrEntry *));
    map->chained.count = 0;
}

extern "C" void QoxCStrMap_free(QoxCStrMap *map)
{
    if (map == nullptr) {
        return;
    }
    if (map->kind == QOXC_STRMAP_INLINE) {
        QoxCByteMap_free(map->inline_table);
    } else {
        // Clearing first frees every entry while the buckets that reach them still exist; only
        // then is the bucket array freed. Values are never freed.
        QoxCStrMap_clear(map);
        QoxCMem_free(map->chained.buckets);
    }
    QoxCMem_free(map);
}

extern "C" QoxCStatus QoxCStrMap_putExt(QoxCStrMap *map, const char *key, void *value, void **out_previous)
{
    QOXC_CHECK_ARG(map != NULL);
    QOXC_CHECK_ARG(key != NULL);
    if (map->kind == QOXC_STRMAP_INLINE) {
        return QoxCByteMap_put(map->inline_table, key, strlen(key), value, out_previous);
    }
    // Cleared first so a new key reports a null previous value.
    if (out_previous != nullptr) {
        *out_previous = nullptr;
    }
    StrEntry *entry = qoxc_chain::find(map->chained, key, strlen(key));
    // An existing key keeps its entry and key copy; only the value changes, so the count stays the
    // same and nothing can fail for lack of memory.
    if (entry != nullptr) {
        if (out_previous != nullptr) {
            *out_previous = entry->value;
        }
        entry->value = value;
        return QOXC_STATUS_OK;
    }
    // Example: putting "a" = x into an empty map gives OK with previous null; putting "a" = y then
    // gives OK with previous x and the count still 1.
    return chained_insert(map->chained, key, value) ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

// The status is dropped, so null stands for a new key, a key whose previous value was null, or a
// failure; putExt tells them apart.
extern "C" void *QoxCStrMap_put(QoxCStrMap *map, const char *key, void *value)
{
    void *previous = nullptr;
    QoxCStrMap_putExt(map, key, value, &previous);
    return previous;
}

extern "C" int QoxCStrMap_add(QoxCStrMap *map, const char *key, void *value)
{
    QOXC_CHECK_ARG_RET(map != NULL, -1);
    QOXC_CHECK_ARG_RET(key != NULL, -1);
    if (map->kind == QOXC_STRMAP_INLINE) {
        return QoxCByteMap_add(map->inline_table, key, strlen(key), value);
    }
    // No lookup: the count grows by one even when the key is present already, so callers that need
    // unique keys check contains first, as QoxCStrSet_add does.
    return chained_insert(map->chained, key, value) ? 0 : -1;
}

extern "C" void *QoxCStrMap_get(const QoxCStrMap *map, const char *key)
{
    if (map == nullptr || key == nullptr) {
        return nullptr;
    }
    if (map->kind == QOXC_STRMAP_INLINE) {
        return QoxCByteMap_get(map->inline_table, key, strlen(key));
    }
    StrEntry *entry = qoxc_chain::find(map->chained, key, strlen(key));
    // Null both for an absent key and for a key stored with a null value; contains separates the
    // two.
    return entry != nullptr ? entry->value : nullptr;
}

extern "C" bool QoxCStrMap_contains(const QoxCStrMap *map, const char *key)
{
    if (map == nullptr || key == nullptr) {
        return false;
    }
    if (map->kind == QOXC_STRMAP_INLINE) {
        return QoxCByteMap_contains(map->inline_table, key, strlen(key));
    }
    return qoxc_chain::find(map->chained, key, strlen(key)) != nullptr;
}

extern "C" void *QoxCStrMap_remove(QoxCStrMap *map, const char *key)
{
    if (map == nullptr || key == nullptr) {
        return nullptr;
    }
    void *value = nullptr;
    if (map->kind == QOXC_STRMAP_INLINE) {
        QoxCByteMap_remove(map->inline_table, key, strlen(key), &value);
        return value;
    }
    StrEntry **link = nullptr;
    // find also hands back the link that points at the entry, its bucket slot or the previous
    // entry's next, so unlinking is the single store below.
    StrEntry *entry = qoxc_chain::find(map->chained, key, strlen(key), &link);
    if (entry == nullptr) {
        return nullptr;
    }
    *link = entry->next;
    map->chained.count--;
    // The value is read before free_entry releases the block that holds it.
    value = entry->value;
    free_entry(entry);
    return value;
}

extern "C" size_t QoxCStrMap_count(const QoxCStrMap *map)
{
    if (map == nullptr) {
        return 0;
    }
    return map->kind == QOXC_STRMAP_INLINE ? QoxCByteMap_count(map->inline_table) : map->chained.count;
}

extern "C" size_t QoxCStrMap_bucketCount(const QoxCStrMap *map)
{
    if (map == nullptr) {
        return 0;
    }
    return map->kind == QOXC_STRMAP_INLINE ? QoxCByteMap_bucketCount(map->inline_table)
                                           : map->chained.bucket_count;
}

extern "C" int QoxCStrMap_kind(const QoxCStrMap *map)
{
    // -1 marks a null map, since 0 and 1 are both valid kinds.
    return map != nullptr ? map->kind : -1;
}

namespace {

/* Carries a string visitor through the byte table's visitor. */
struct VisitBridge {
    QoxCStrMapVisit visit;
    void *user;
};

// The byte table calls back with key bytes and a length; the length is dropped and the bytes are
// passed on as the key text, with the caller's visitor and user data taken from the bridge.
void bridge_visit(const void *key, size_t, void *value, void *user)
{
    VisitBridge *bridge = static_cast<VisitBridge *>(user);
    bridge->visit(static_cast<const char *>(key), value, bridge->user);
}

} // namespace

extern "C" void QoxCStrMap_forEach(const QoxCStrMap *map, QoxCStrMapVisit visit, void *user)
{
    if (map == nullptr || visit == nullptr) {
        return;
    }
    if (map->kind == QOXC_STRMAP_INLINE) {
        // The bridge lives on this frame, which outlasts the forEach call that uses it.
        VisitBridge bridge = {visit, user};
        QoxCByteMap_forEach(map->inline_table, bridge_visit, &bridge);
        return;
    }
    // Kind-0 entries hold the key copy itself, so the visitor is called directly without a bridge.
    qoxc_chain::for_each(map->chained, [&](StrEntry *entry) { visit(entry->key, entry->value, user); });
}

/* ---- String set ------------------------------------------------------------------- */

namespace {

/* Every member maps to this value; only membership matters. */
void *const kMember = reinterpret_cast<void *>(static_cast<uintptr_t>(1));

} // namespace

struct QoxCStrSet {
    // Always a kind-1 map, made by QoxCStrSet_new; its values are only markers.
    QoxCStrMap *map; /* a kind-1 map */
};

extern "C" QoxCStrSet *QoxCStrSet_new(size_t size_hint)
{
    QoxCStrSet *set = static_cast<QoxCStrSet *>(QoxCMem_alloc(sizeof(QoxCStrSet)));
    if (set == nullptr) {
        return nullptr;
    }
    set->map = QoxCStrMap_new(QOXC_STRMAP_INLINE, size_hint);
    // When the map cannot be made the set block is freed too, so a set is never returned without
    // its map.
    if (set->map == nullptr) {
        QoxCMem_free(set);
        return nullptr;
    }
    return set;
}

extern "C" void QoxCStrSet_free(QoxCStrSet *set)
{
    if (set != nullptr) {
        QoxCStrMap_free(set->map);
        QoxCMem_free(set);
    }
}

extern "C" QoxCStatus QoxCStrSet_add(QoxCStrSet *set, const char *text)
{
    QOXC_CHECK_ARG(set != NULL);
    QOXC_CHECK_ARG(text != NULL);
    // Needed because QoxCStrMap_add does not look for the key: without this check a repeated text
    // would be stored twice; with it the second add answers CONFLICT and the count stays put.
    if (QoxCStrMap_contains(set->map, text)) {
        return QOXC_STATUS_CONFLICT;
    }
    return QoxCStrMap_add(set->map, text, kMember) == 0 ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

extern "C" bool QoxCStrSet_contains(const QoxCStrSet *set, const char *text)
{
    return set != nullptr && QoxCStrMap_contains(set->map, text);
}

extern "C" bool QoxCStrSet_remove(QoxCStrSet *set, const char *text)
{
    // Each member's value is kMember, never null, so a non-null return from the map means the text
    // was present and is now gone.
    return set != nullptr && QoxCStrMap_remove(set->map, text) != nullptr;
}

extern "C" void QoxCStrSet_clear(QoxCStrSet *set)
{
    if (set != nullptr) {
        QoxCStrMap_clear(set->map);
    }
}

extern "C" size_t QoxCStrSet_count(const QoxCStrSet *set)
{
    return set != nullptr ? QoxCStrMap_count(set->map) : 0;
}

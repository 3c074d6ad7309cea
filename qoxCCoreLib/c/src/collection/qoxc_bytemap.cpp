/* qoxc_bytemap.cpp - the byte-keyed hash table with keys inline in the entries. */
#include "collection/qoxc_bytemap.h"

#include <stdint.h>

#include "collection/qoxc_chain_table.h"
#include "foundation/qoxc_check.h"

namespace {

/* One entry: the key bytes (and a NUL) follow the record. */
struct ByteEntry {
    // Chain link. insert_front and rehash rewrite it, and remove unlinks the entry by storing this
    // value through the link that find returned.
    ByteEntry *next; /* next entry of the chain */
    void *value;     /* caller's value */
    // find compares this length before any bytes, so keys of different lengths never reach memcmp.
    // A length of 0 is allowed and matches only another empty key.
    size_t length;   /* key bytes, without the NUL */

    // The key is stored in the same block right after the record, so entry + 1 is its first byte.
    // The chain table calls these two statics to hash and compare entries without knowing this
    // layout.
    static const char *key_bytes(const ByteEntry *entry)
    {
        return reinterpret_cast<const char *>(entry + 1);
    }
    static size_t key_length(const ByteEntry *entry)
    {
        return entry->length;
    }
};

ByteEntry *new_entry(const void *key, size_t length, void *value)
{
    // Keeps sizeof(ByteEntry) + length + 1 from wrapping past SIZE_MAX. A length that large yields
    // null, which callers report the same way as a failed allocation.
    if (length > SIZE_MAX - sizeof(ByteEntry) - 1) {
        return nullptr;
    }
    // Record, key and NUL share one block, so one free releases the whole entry together with its
    // key.
    ByteEntry *entry = static_cast<ByteEntry *>(QoxCMem_alloc(sizeof(ByteEntry) + length + 1));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->next = nullptr;
    entry->value = value;
    entry->length = length;
    char *bytes = reinterpret_cast<char *>(entry + 1);
    // An empty key may come with a null pointer (put and add accept that), so the copy is skipped
    // rather than given null.
    if (length > 0) {
        memcpy(bytes, key, length);
    }
    // The NUL lets forEach visitors read text keys as C strings. It is not counted in length.
    bytes[length] = '\0';
    return entry;
}

/* Links a fresh entry, growing first; on any failure the map is unchanged. */
bool insert_new(qoxc_chain::Table<ByteEntry> &table, const void *key, size_t length, void *value)
{
    // The entry is built before room is made. If growth then fails, the entry is freed, and rehash
    // has left the table as it was, so the map is unchanged either way.
    ByteEntry *entry = new_entry(key, length, value);
    if (entry == nullptr) {
        return false;
    }
    // For example, with 16 buckets and 12 entries, 4 x 13 = 52 > 48 = 3 x 16, so the table doubles
    // to 32 buckets before the 13th entry is linked.
    if (!qoxc_chain::make_room_for_one(table)) {
        QoxCMem_free(entry);
        return false;
    }
    qoxc_chain::insert_front(table, entry);
    return true;
}

} // namespace

struct QoxCByteMap {
    qoxc_chain::Table<ByteEntry> table; /* buckets and entries */
};

extern "C" QoxCByteMap *QoxCByteMap_new(size_t size_hint)
{
    QoxCByteMap *map = static_cast<QoxCByteMap *>(QoxCMem_alloc(sizeof(QoxCByteMap)));
    if (map == nullptr) {
        return nullptr;
    }
    // A hint of 100 gives 128 buckets, and a hint of 0 gives 16. If the bucket array cannot be
    // had, the half-built map is released.
    if (!qoxc_chain::init(map->table, size_hint)) {
        QoxCMem_free(map);
        return nullptr;
    }
    return map;
}

extern "C" void QoxCByteMap_clear(QoxCByteMap *map)
{
    if (map == nullptr) {
        return;
    }
    // for_each reads next before calling the visitor, which is what allows each entry to be freed
    // inside it.
    qoxc_chain::for_each(map->table, [](ByteEntry *entry) { QoxCMem_free(entry); });
    // After the frees, the heads still point at freed entries. Zeroing them leaves an empty,
    // reusable table that keeps its bucket count.
    memset(map->table.buckets, 0, map->table.bucket_count * sizeof(ByteEntry *));
    map->table.count = 0;
}

extern "C" void QoxCByteMap_free(QoxCByteMap *map)
{
    if (map == nullptr) {
        return;
    }
    // Entries go first, then the bucket array, then the map. Values stay with the caller.
    QoxCByteMap_clear(map);
    QoxCMem_free(map->table.buckets);
    QoxCMem_free(map);
}

extern "C" QoxCStatus QoxCByteMap_put(QoxCByteMap *map, const void *key, size_t length, void *value,
                                      void **out_previous)
{
    QOXC_CHECK_ARG(map != NULL);
    QOXC_CHECK_ARG(key != NULL || length == 0);
    if (out_previous != nullptr) {
        *out_previous = nullptr;
    }
    // An existing key keeps its entry and only its value changes, so neither the count nor the
    // buckets move.
    ByteEntry *entry = qoxc_chain::find(map->table, key, length);
    if (entry != nullptr) {
        if (out_previous != nullptr) {
            *out_previous = entry->value;
        }
        entry->value = value;
        return QOXC_STATUS_OK;
    }
    return insert_new(map->table, key, length, value) ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

extern "C" int QoxCByteMap_add(QoxCByteMap *map, const void *key, size_t length, void *value)
{
    QOXC_CHECK_ARG_RET(map != NULL, -1);
    QOXC_CHECK_ARG_RET(key != NULL || length == 0, -1);
    // No lookup is made, so a key already present gets a second entry. The newer entry sits at the
    // front of the same chain, find reaches it first, and get returns the newest value until that
    // entry is removed.
    return insert_new(map->table, key, length, value) ? 0 : -1;
}

extern "C" void *QoxCByteMap_get(const QoxCByteMap *map, const void *key, size_t length)
{
    if (map == nullptr || (key == nullptr && length > 0)) {
        return nullptr;
    }
    ByteEntry *entry = qoxc_chain::find(map->table, key, length);
    // Null comes back both for a missing key and for a stored null value. contains tells the two
    // apart.
    return entry != nullptr ? entry->value : nullptr;
}

extern "C" bool QoxCByteMap_contains(const QoxCByteMap *map, const void *key, size_t length)
{
    if (map == nullptr || (key == nullptr && length > 0)) {
        return false;
    }
    return qoxc_chain::find(map->table, key, length) != nullptr;
}

extern "C" bool QoxCByteMap_remove(QoxCByteMap *map, const void *key, size_t length, void **out_value)
{
    if (out_value != nullptr) {
        *out_value = nullptr;
    }
    if (map == nullptr || (key == nullptr && length > 0)) {
        return false;
    }
    ByteEntry **link = nullptr;
    // The link is either the bucket head or the previous entry's next, so unlinking takes one
    // store and no previous pointer has to be kept.
    ByteEntry *entry = qoxc_chain::find(map->table, key, length, &link);
    if (entry == nullptr) {
        return false;
    }
    *link = entry->next;
    map->table.count--;
    if (out_value != nullptr) {
        *out_value = entry->value;
    }
    QoxCMem_free(entry);
    /* Give memory back after many removals; if the smaller array cannot be
     * had, the larger one simply stays. */
    if (map->table.bucket_count > qoxc_chain::kDefaultBuckets &&
        map->table.bucket_count >= 4 * map->table.count) {
        // For example, 64 buckets with 15 entries left: 64 > 16 and 64 >= 60, so the table halves
        // to 32. It never drops below 16 buckets.
        qoxc_chain::rehash(map->table, map->table.bucket_count / 2);
    }
    return true;
}

extern "C" size_t QoxCByteMap_count(const QoxCByteMap *map)
{
    return map != nullptr ? map->table.count : 0;
}

extern "C" size_t QoxCByteMap_bucketCount(const QoxCByteMap *map)
{
    return map != nullptr ? map->table.bucket_count : 0;
}

extern "C" void QoxCByteMap_forEach(const QoxCByteMap *map, QoxCByteMapVisit visit, void *user)
{
    if (map == nullptr || visit == nullptr) {
        return;
    }
    // visit and user are captured by reference. Visiting order follows the buckets and then each
    // chain, newest first.
    qoxc_chain::for_each(map->table, [&](ByteEntry *entry) {
        visit(ByteEntry::key_bytes(entry), entry->length, entry->value, user);
    });
}

/* qoxc_chain_table.h - the chained hash table under both string-map kinds
 * (internal to the collection module).
 *
 * Buckets are a power of two; FNV-1a of the key bytes masked to the bucket
 * count picks the bucket; new entries go to the front of their chain. The
 * table doubles before an insertion would push the load above 3/4, that is
 * when 4 x (entries + 1) > 3 x buckets. Entry types provide `next` and the
 * static functions key_bytes(entry) and key_length(entry).
 */
#ifndef QOXC_CHAIN_TABLE_H
#define QOXC_CHAIN_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "collection/qoxc_fnv.h"
#include "foundation/qoxc_mem.h"

namespace qoxc_chain {

constexpr size_t kDefaultBuckets = 16;

/* Buckets for a size hint: 0 means the default, else the next power of two. */
inline size_t buckets_for_hint(size_t hint)
{
    if (hint == 0) {
        return kDefaultBuckets;
    }
    size_t buckets = 1;
    while (buckets < hint && buckets <= SIZE_MAX / 4) {
        buckets *= 2;
    }
    return buckets;
}

/* The bucket array and its bookkeeping. */
template <typename Entry>
struct Table {
    Entry **buckets;     /* bucket_count chain heads */
    size_t bucket_count; /* a power of two */
    size_t count;        /* entries in all chains */
};

template <typename Entry>
size_t bucket_of(const Table<Entry> &table, const void *key, size_t length)
{
    return QoxCHash_fnv1a32(key, length) & (table.bucket_count - 1);
}

template <typename Entry>
bool init(Table<Entry> &table, size_t hint)
{
    size_t buckets = buckets_for_hint(hint);
    table.buckets = static_cast<Entry **>(QoxCMem_calloc(buckets, sizeof(Entry *)));
    table.bucket_count = buckets;
    table.count = 0;
    return table.buckets != nullptr;
}

/* Moves every entry into a fresh bucket array; false (table unchanged) when
 * the array cannot be had. */
template <typename Entry>
bool rehash(Table<Entry> &table, size_t bucket_count)
{
    Entry **buckets = static_cast<Entry **>(QoxCMem_calloc(bucket_count, sizeof(Entry *)));
    if (buckets == nullptr) {
        return false;
    }
    Table<Entry> fresh = {buckets, bucket_count, table.count};
    for (size_t b = 0; b < table.bucket_count; ++b) {
        Entry *entry = table.buckets[b];
        while (entry != nullptr) {
            Entry *next = entry->next;
            size_t at = bucket_of(fresh, Entry::key_bytes(entry), Entry::key_length(entry));
            entry->next = fresh.buckets[at];
            fresh.buckets[at] = entry;
            entry = next;
        }
    }
    QoxCMem_free(table.buckets);
    table = fresh;
    return true;
}

/* Grows the table if one more entry would exceed the load limit. */
template <typename Entry>
bool make_room_for_one(Table<Entry> &table)
{
    if (4 * (table.count + 1) <= 3 * table.bucket_count) {
        return true;
    }
    if (table.bucket_count > SIZE_MAX / (2 * sizeof(Entry *))) {
        return false;
    }
    return rehash(table, table.bucket_count * 2);
}

/* Links a new entry at the front of its chain (room must have been made). */
template <typename Entry>
void insert_front(Table<Entry> &table, Entry *entry)
{
    size_t at = bucket_of(table, Entry::key_bytes(entry), Entry::key_length(entry));
    entry->next = table.buckets[at];
    table.buckets[at] = entry;
    table.count++;
}

/* The entry with this key, and the link that points at it. */
template <typename Entry>
Entry *find(const Table<Entry> &table, const void *key, size_t length, Entry ***out_link = nullptr)
{
    Entry **link = &table.buckets[bucket_of(table, key, length)];
    for (; *link != nullptr; link = &(*link)->next) {
        Entry *entry = *link;
        if (Entry::key_length(entry) == length &&
            (length == 0 || memcmp(Entry::key_bytes(entry), key, length) == 0)) {
            if (out_link != nullptr) {
                *out_link = link;
            }
            return entry;
        }
    }
    return nullptr;
}

/* Calls visit(entry) for every entry: buckets in order, chains front to back.
 * The visitor may free the entry it is given. */
template <typename Entry, typename Visit>
void for_each(const Table<Entry> &table, Visit visit)
{
    for (size_t b = 0; b < table.bucket_count; ++b) {
        Entry *entry = table.buckets[b];
        while (entry != nullptr) {
            Entry *next = entry->next;
            visit(entry);
            entry = next;
        }
    }
}

} // namespace qoxc_chain

#endif

/* fake_disk.h - a disk in memory behind the imager_target_ops table, for
 * the write engine's tests. It records every transfer, fails on cue and
 * lets a test act at a chosen moment (before a write, after the flush, ...).
 *
 * One fake at a time: the take/give_back slots reach it through g_fake.
 */
#ifndef TEST_FAKE_DISK_H
#define TEST_FAKE_DISK_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imager_target.h"

/* A disk in memory and what happened to it. */
struct FakeDisk {
    std::vector<unsigned char> bytes;                /* the disk's content */
    uint32_t sector_size = 512;                      /* reported in the target */
    std::vector<std::pair<uint64_t, size_t>> writes; /* offset, length in order */
    std::vector<uint64_t> reads;                     /* offsets read back */
    uint64_t fail_write_at = UINT64_MAX;             /* a write at this offset fails */
    uint64_t fail_read_at = UINT64_MAX;              /* a read-back at this offset fails */
    bool fail_flush = false;
    const char *refuse_take = nullptr;               /* take fails with this text */
    int takes = 0, gives = 0, flushes = 0;
    bool taken = false;                              /* between take and give_back */
    /* Called before a write or read-back ("write"/"read") and after the
     * flush ("flush"), with the offset (0 for the flush). */
    std::function<void(const char *what, uint64_t offset)> hook;
};

extern FakeDisk *g_fake;

/* The engine never looks inside a claim, so the fake's claim is the FakeDisk. */
inline FakeDisk *fake_of(imager_claim *claim) { return reinterpret_cast<FakeDisk *>(claim); }
inline imager_claim *claim_of(FakeDisk *disk) { return reinterpret_cast<imager_claim *>(disk); }

inline bool fake_write(imager_claim *claim, uint64_t offset, const void *buffer, size_t length)
{
    FakeDisk *d = fake_of(claim);
    if (d->hook)
        d->hook("write", offset);
    if (offset == d->fail_write_at || offset + length > d->bytes.size())
        return false;
    std::memcpy(d->bytes.data() + offset, buffer, length);
    d->writes.emplace_back(offset, length);
    return true;
}

inline bool fake_read_back(imager_claim *claim, uint64_t offset, void *buffer, size_t length)
{
    FakeDisk *d = fake_of(claim);
    if (d->hook)
        d->hook("read", offset);
    if (offset == d->fail_read_at || offset + length > d->bytes.size())
        return false;
    std::memcpy(buffer, d->bytes.data() + offset, length);
    d->reads.push_back(offset);
    return true;
}

inline bool fake_flush(imager_claim *claim)
{
    FakeDisk *d = fake_of(claim);
    d->flushes++;
    if (d->hook)
        d->hook("flush", 0);
    return !d->fail_flush;
}

inline imager_target fake_target(FakeDisk *disk)
{
    imager_target t{};
    t.claim = claim_of(disk);
    t.disk_size = disk->bytes.size();
    t.sector_size = disk->sector_size;
    t.read_back = fake_read_back;
    t.write = fake_write;
    t.flush = fake_flush;
    return t;
}

inline imager_claim *fake_take(const imager_disk *, imager_target *out, char *message, size_t size)
{
    g_fake->takes++;
    if (g_fake->refuse_take) {
        std::snprintf(message, size, "%s", g_fake->refuse_take);
        return nullptr;
    }
    *out = fake_target(g_fake);
    g_fake->taken = true;
    return out->claim;
}

inline void fake_give_back(imager_claim *claim)
{
    if (claim) {
        fake_of(claim)->gives++;
        fake_of(claim)->taken = false;
    }
}

inline const imager_target_ops fake_ops = {
    .take = fake_take,
    .give_back = fake_give_back,
};

#endif

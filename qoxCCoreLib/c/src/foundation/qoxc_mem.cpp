/* qoxc_mem.cpp - allocator front, zero-size sentinel, scratch pool, fault seam.
 *
 * Index
 *   1. Fault and release seams
 *   2. Allocation front
 *   3. Scratch pool
 */
#include "foundation/qoxc_mem.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

namespace {

// A zero-byte request answers this address: non-null, unique, never freed.
// Callers must not write through it.
char g_zero_sentinel[1];

inline bool isSentinel(const void *block)
{
    return block == static_cast<const void *>(g_zero_sentinel);
}

// ---- 1. Fault and release seams ------------------------------------------

std::atomic<unsigned long> g_fail_countdown{0};

// True when this allocation is the one chosen to fail. Counts down with a
// compare-exchange so that two threads never both take the same step.
bool injectFailure()
{
    unsigned long k = g_fail_countdown.load(std::memory_order_relaxed);
    while (k != 0) {
        if (g_fail_countdown.compare_exchange_weak(k, k - 1, std::memory_order_relaxed))
            return k == 1;
    }
    return false;
}

std::atomic<QoxCMemFreeObserver> g_free_observer{nullptr};

} // namespace

void QoxCMem_setFreeObserver(QoxCMemFreeObserver observer)
{
    g_free_observer.store(observer, std::memory_order_relaxed);
}

void QoxCMem_failAfter(unsigned long k)
{
    g_fail_countdown.store(k);
}

// ---- 2. Allocation front ---------------------------------------------------

void *QoxCMem_alloc(size_t size)
{
    if (size == 0)
        return g_zero_sentinel;
    if (injectFailure())
        return nullptr;
    return malloc(size);
}

void *QoxCMem_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    if (count == 0 || size == 0)
        return g_zero_sentinel;
    if (injectFailure())
        return nullptr;
    return calloc(count, size);
}

void *QoxCMem_realloc(void *block, size_t size)
{
    if (block == nullptr || isSentinel(block))
        return QoxCMem_alloc(size);
    if (size == 0) {
        free(block);
        return g_zero_sentinel;
    }
    if (injectFailure())
        return nullptr; // the old block stays valid, as with realloc
    return realloc(block, size);
}

void QoxCMem_free(void *block)
{
    if (block == nullptr || isSentinel(block))
        return;
    if (QoxCMemFreeObserver observer = g_free_observer.load(std::memory_order_relaxed))
        observer(block);
    free(block);
}

void QoxCMem_wipe(void *block, size_t size)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(block);
    while (size--)
        *p++ = 0;
}

void QoxCMem_freeSecret(void *block, size_t size)
{
    if (block == nullptr || isSentinel(block))
        return;
    QoxCMem_wipe(block, size);
    QoxCMem_free(block);
}

char *QoxCMem_strdup(const char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = strlen(text);
    char *copy = static_cast<char *>(QoxCMem_alloc(length + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

// ---- 3. Scratch pool -------------------------------------------------------

namespace {

enum { kScratchSlots = 16 };

// One reusable buffer of the pool.
struct ScratchSlot {
    void *buffer;  // null until first use
    uint32_t size; // bytes held by buffer
    bool in_use;   // handed out and not yet released
};

ScratchSlot g_slots[kScratchSlots];
std::mutex g_slots_lock; // cheap, and lets any thread use scratch buffers

// Picks the slot for a request of size bytes, or -1 when all are in use:
// an exact fit first, then the smallest larger buffer, then the first free
// slot (whose buffer the caller regrows).
int chooseSlot(uint32_t size)
{
    int best = -1;
    int first_free = -1;
    for (int i = 0; i < kScratchSlots; i++) {
        const ScratchSlot &slot = g_slots[i];
        if (slot.in_use)
            continue;
        if (slot.buffer && slot.size == size)
            return i;
        if (first_free < 0)
            first_free = i;
        if (slot.buffer && slot.size > size && (best < 0 || slot.size < g_slots[best].size))
            best = i;
    }
    return best >= 0 ? best : first_free;
}

} // namespace

void *QoxCMem_scratchGet(size_t size)
{
    if (size == 0)
        return nullptr;
    if (size > UINT32_MAX) // slot sizes are 32-bit: too large for the pool
        return QoxCMem_alloc(size);

    std::unique_lock<std::mutex> hold(g_slots_lock);
    int index = chooseSlot(static_cast<uint32_t>(size));
    if (index < 0) {
        hold.unlock();
        return QoxCMem_alloc(size); // untracked: release() frees it
    }
    ScratchSlot &slot = g_slots[index];
    if (!slot.buffer || slot.size < size) {
        void *grown = QoxCMem_realloc(slot.buffer, size);
        if (!grown)
            return nullptr; // the slot keeps its old buffer
        slot.buffer = grown;
        slot.size = static_cast<uint32_t>(size);
    }
    slot.in_use = true;
    return slot.buffer;
}

void QoxCMem_scratchRelease(void *block)
{
    if (block == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(g_slots_lock);
        for (ScratchSlot &slot : g_slots) {
            if (slot.buffer == block) {
                // A second release of a pool buffer is ignored: freeing it
                // would leave the pool holding a dangling pointer.
                slot.in_use = false;
                return;
            }
        }
    }
    QoxCMem_free(block);
}

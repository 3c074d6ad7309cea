/* qoxc_refcounted.cpp - atomic retain/release on the counted header. */
#include "foundation/qoxc_refcounted.h"

#include <atomic>

namespace {

/* The header stays a plain struct so that it can sit inside C-shaped records;
 * atomicity comes from viewing the count through std::atomic_ref. */
std::atomic_ref<int32_t> count_of(void *object)
{
    return std::atomic_ref<int32_t>(static_cast<QoxCRefCounted *>(object)->count);
}

static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(int32_t),
              "the count must be usable atomically in place");

} // namespace

extern "C" void QoxCRefCounted_init(void *object, QoxCRefCountedDestroy destroy)
{
    if (object == nullptr) {
        return;
    }
    QoxCRefCounted *header = static_cast<QoxCRefCounted *>(object);
    header->destroy = destroy;
    count_of(object).store(1, std::memory_order_release);
}

extern "C" void *QoxCRefCounted_retain(void *object)
{
    if (object != nullptr) {
        /* A new reference is made from an existing one, so no ordering is needed. */
        count_of(object).fetch_add(1, std::memory_order_relaxed);
    }
    return object;
}

extern "C" void QoxCRefCounted_release(void *object)
{
    if (object == nullptr) {
        return;
    }
    /* acq_rel: every write made through other references happens before destroy. */
    if (count_of(object).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        QoxCRefCountedDestroy destroy = static_cast<QoxCRefCounted *>(object)->destroy;
        if (destroy != nullptr) {
            destroy(object);
        }
    }
}

extern "C" int32_t QoxCRefCounted_count(const void *object)
{
    if (object == nullptr) {
        return 0;
    }
    return count_of(const_cast<void *>(object)).load(std::memory_order_acquire);
}

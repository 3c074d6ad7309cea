/* qoxc_deferred.cpp - the deferred-call list: a singly linked list, newest first. */
#include "foundation/qoxc_deferred.h"

#include <chrono>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

/* One queued call. */
struct DeferredEntry {
    DeferredEntry *next;    /* older entry */
    QoxCDeferredCb callback; /* what to call */
    void *user;             /* its argument */
    uint64_t due_ms;        /* monotonic milliseconds */
    bool in_pass;           /* queued before the running pass began */
};

DeferredEntry *g_head = nullptr;

/* Unlinks and frees the entry after `prev` (or the head when prev is null). */
void unlink_after(DeferredEntry *prev, DeferredEntry *entry)
{
    if (prev == nullptr) {
        g_head = entry->next;
    } else {
        prev->next = entry->next;
    }
    QoxCMem_free(entry);
}

} // namespace

extern "C" uint64_t QoxCDeferred_nowMs(void)
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

extern "C" QoxCStatus QoxCDeferred_add(QoxCDeferredCb callback, void *user, uint32_t delay_ms)
{
    QOXC_CHECK_ARG(callback != NULL);
    DeferredEntry *entry = static_cast<DeferredEntry *>(QoxCMem_alloc(sizeof(DeferredEntry)));
    if (entry == nullptr) {
        return QOXC_STATUS_NO_MEMORY;
    }
    entry->next = g_head;
    entry->callback = callback;
    entry->user = user;
    entry->due_ms = QoxCDeferred_nowMs() + delay_ms;
    entry->in_pass = false;
    g_head = entry;
    return QOXC_STATUS_OK;
}

extern "C" bool QoxCDeferred_remove(QoxCDeferredCb callback, void *user)
{
    DeferredEntry *prev = nullptr;
    for (DeferredEntry *entry = g_head; entry != nullptr; prev = entry, entry = entry->next) {
        if (entry->callback == callback && entry->user == user) {
            unlink_after(prev, entry);
            return true;
        }
    }
    return false;
}

extern "C" size_t QoxCDeferred_runDue(uint64_t now_ms)
{
    for (DeferredEntry *entry = g_head; entry != nullptr; entry = entry->next) {
        entry->in_pass = true;
    }
    /* A callback may add or remove any entry (deleting an object cancels its
     * own pending delete), so no pointer is kept across a call: each round
     * searches afresh for the first due entry of this pass. */
    size_t ran = 0;
    for (;;) {
        DeferredEntry *prev = nullptr;
        DeferredEntry *entry = g_head;
        while (entry != nullptr && !(entry->in_pass && entry->due_ms <= now_ms)) {
            prev = entry;
            entry = entry->next;
        }
        if (entry == nullptr) {
            break;
        }
        QoxCDeferredCb callback = entry->callback;
        void *user = entry->user;
        unlink_after(prev, entry);
        callback(user);
        ++ran;
    }
    for (DeferredEntry *entry = g_head; entry != nullptr; entry = entry->next) {
        entry->in_pass = false;
    }
    return ran;
}

extern "C" bool QoxCDeferred_nextDueIn(uint64_t now_ms, uint64_t *out_ms)
{
    if (g_head == nullptr) {
        return false;
    }
    uint64_t earliest = g_head->due_ms;
    for (DeferredEntry *entry = g_head->next; entry != nullptr; entry = entry->next) {
        if (entry->due_ms < earliest) {
            earliest = entry->due_ms;
        }
    }
    if (out_ms != nullptr) {
        *out_ms = earliest > now_ms ? earliest - now_ms : 0;
    }
    return true;
}

extern "C" size_t QoxCDeferred_count(void)
{
    size_t count = 0;
    for (DeferredEntry *entry = g_head; entry != nullptr; entry = entry->next) {
        ++count;
    }
    return count;
}

extern "C" void QoxCDeferred_clear(void)
{
    while (g_head != nullptr) {
        unlink_after(nullptr, g_head);
    }
}

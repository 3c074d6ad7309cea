/* qoxc_mem.h - the allocator front every part of the library frees through.
 *
 * A request for 0 bytes returns a shared, non-null sentinel that holds no
 * storage; freeing ignores null and the sentinel; reallocating the sentinel
 * allocates afresh; reallocating anything to 0 bytes frees it and returns the
 * sentinel. Allocation may fail (null) - callers report status 2.
 *
 * The scratch pool keeps 16 reusable buffers for short-lived work areas:
 * get(size) prefers a free buffer of exactly that size, then the smallest
 * larger one, then regrows the first free one; when all 16 are taken it hands
 * out an untracked block. release() returns a pool buffer or frees any other.
 */
#ifndef QOXC_MEM_H
#define QOXC_MEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *QoxCMem_alloc(size_t size);
void *QoxCMem_calloc(size_t count, size_t size); /* zero-filled; null on overflow */
void *QoxCMem_realloc(void *block, size_t size);
void QoxCMem_free(void *block);
char *QoxCMem_strdup(const char *text);           /* null for null or out of memory */
/* Secrets (vault keys, resolved "vault://" values) are overwritten before
 * their memory goes back: wipe zeroes `size` bytes in a way the optimiser
 * keeps; freeSecret wipes the first `size` bytes of a block, then frees it
 * (null and the sentinel are ignored). */
void QoxCMem_wipe(void *block, size_t size);
void QoxCMem_freeSecret(void *block, size_t size);

void *QoxCMem_scratchGet(size_t size);
void QoxCMem_scratchRelease(void *block);

/* Fault seam for out-of-memory tests: when set, the k-th allocation from now
 * (1 = the next one) fails, and every one after it succeeds again. 0 turns
 * it off. Not thread-safe; tests only. */
void QoxCMem_failAfter(unsigned long k);
/* Seam for tests that look at what is released: when set, called with every
 * block just before QoxCMem_free or QoxCMem_freeSecret gives it back. Not
 * thread-safe; tests only. Null turns it off. */
typedef void (*QoxCMemFreeObserver)(const void *block);
void QoxCMem_setFreeObserver(QoxCMemFreeObserver observer);

#ifdef __cplusplus
}
#endif

#endif

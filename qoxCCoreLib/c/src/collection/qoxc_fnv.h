/* qoxc_fnv.h - 32-bit FNV-1a, the hash of the library's string maps. */
#ifndef QOXC_FNV_H
#define QOXC_FNV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The standard 32-bit FNV-1a offset basis and prime. */
enum { QOXC_FNV1A32_OFFSET = 2166136261u, QOXC_FNV1A32_PRIME = 16777619u };

static inline uint32_t QoxCHash_fnv1a32(const void *data, size_t length)
{
    const unsigned char *bytes = (const unsigned char *)data;
    uint32_t hash = QOXC_FNV1A32_OFFSET;
    for (size_t i = 0; i < length; ++i) {
        /* Each byte is XORed in before the multiply, the order that makes this 1a. The multiply
           wraps modulo 2^32 because hash is uint32_t. */
        hash ^= bytes[i];
        hash *= QOXC_FNV1A32_PRIME;
    }
    return hash;
}

#ifdef __cplusplus
}
#endif

#endif

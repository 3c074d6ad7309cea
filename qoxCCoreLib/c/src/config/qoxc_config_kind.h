/* qoxc_config_kind.h - what a configuration store kind implements.
 *
 * For the kinds inside the library (memory, layered, scoped, and the
 * settings-file kinds) and for tests that need a store of their own. Every
 * store begins with QoxCConfig; a kind embeds it as its first member, fills
 * a static const QoxCConfigOps and calls QoxCConfig_initHeader.
 *
 * The slots are called with the store's mutex held by the public operation
 * (a layered store or a scoped view calls its inner stores' slots directly,
 * without their mutexes).
 */
#ifndef QOXC_CONFIG_KIND_H
#define QOXC_CONFIG_KIND_H

#include "config/qoxc_config.h"
#include "foundation/qoxc_refcounted.h"
#include "thread/qoxc_lock.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one child name during enumeration; the kind's own walk calls it. */
typedef void (*QoxCConfigNameSink)(void *sink_user, const char *name);

/* The per-kind operation table, in slot order. remove may be null. */
typedef struct QoxCConfigOps {
    int (*get)(QoxCConfig *store, const char *key, const char **out_value);        /* borrowed text */
    QoxCStatus (*set)(QoxCConfig *store, const char *key, const char *value);
    void (*enumerate)(QoxCConfig *store, const char *prefix, QoxCConfigNameSink sink, void *sink_user);
    QoxCStatus (*remove)(QoxCConfig *store, const char *key);
} QoxCConfigOps;

/* The header every store begins with. */
struct QoxCConfig {
    QoxCRefCounted ref;        /* count and the kind's destroy function */
    const QoxCConfigOps *ops;  /* the kind's table */
    QoxCLock *lock;            /* taken by every public read or write */
};

/* Fills the header: count 1, the kind's table, a fresh mutex. The kind's
 * destroy function frees its own data and then calls QoxCConfig_freeHeader.
 * Returns 0, or 2 when the mutex cannot be made. */
QoxCStatus QoxCConfig_initHeader(QoxCConfig *store, const QoxCConfigOps *ops, void (*destroy)(void *));
/* Frees the mutex and the store block itself. */
void QoxCConfig_freeHeader(QoxCConfig *store);

/* Child-name rule shared by the map-backed kinds: finds the name one level
 * below prefix inside key (start and length); 0 when key yields no name. */
int QoxCConfig_childName(const char *key, const char *prefix, const char **out_start, size_t *out_length);

/* Joins prefix and key as a scoped view does ("" + k = k, p + "" = p,
 * else p.k). A fresh heap text, or null when out of memory. */
char *QoxCConfig_joinKey(const char *prefix, const char *key);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_config_memory.cpp - the in-memory store: a hashed string map from key
 * to an owned copy of the value. The whole key is one opaque string here;
 * only enumeration looks at its dots. */
#include "config/qoxc_config_kind.h"

#include <cstring>

#include "collection/qoxc_strmap.h"
#include "foundation/qoxc_mem.h"

/* An in-memory store. */
struct MemoryStore {
    QoxCConfig header; /* must come first */
    QoxCStrMap *map;   /* key -> owned value text */
};

static int memoryGet(QoxCConfig *store, const char *key, const char **out_value)
{
    const char *v = static_cast<const char *>(QoxCStrMap_get(reinterpret_cast<MemoryStore *>(store)->map, key));
    if (!v) return 0;
    *out_value = v;
    return 1;
}

static QoxCStatus memorySet(QoxCConfig *store, const char *key, const char *value)
{
    QoxCStrMap *map = reinterpret_cast<MemoryStore *>(store)->map;
    char *copy = QoxCMem_strdup(value);
    if (!copy) return QOXC_STATUS_NO_MEMORY; /* the old value stays */
    if (QoxCStrMap_contains(map, key)) {
        QoxCMem_free(QoxCStrMap_put(map, key, copy));
        return QOXC_STATUS_OK;
    }
    if (QoxCStrMap_add(map, key, copy) != 0) {
        QoxCMem_free(copy);
        return QOXC_STATUS_NO_MEMORY;
    }
    return QOXC_STATUS_OK;
}

/* Walk state of one enumeration. */
struct NameWalk {
    const char *prefix;      /* the parent of the names wanted */
    QoxCConfigNameSink sink; /* receives each name */
    void *sink_user;         /* its user data */
    char small[128];         /* names that fit go here, longer ones to the heap */
};

static void visitKey(const char *key, void *value, void *user)
{
    (void)value;
    NameWalk *walk = static_cast<NameWalk *>(user);
    const char *start = nullptr;
    size_t len = 0;
    if (!QoxCConfig_childName(key, walk->prefix, &start, &len)) return;
    char *name = len < sizeof walk->small ? walk->small : static_cast<char *>(QoxCMem_alloc(len + 1));
    if (!name) return;
    memcpy(name, start, len);
    name[len] = '\0';
    walk->sink(walk->sink_user, name);
    if (name != walk->small) QoxCMem_free(name);
}

static void memoryEnumerate(QoxCConfig *store, const char *prefix, QoxCConfigNameSink sink, void *sink_user)
{
    NameWalk walk = {prefix, sink, sink_user, {}};
    QoxCStrMap_forEach(reinterpret_cast<MemoryStore *>(store)->map, visitKey, &walk);
}

static QoxCStatus memoryRemove(QoxCConfig *store, const char *key)
{
    void *old = QoxCStrMap_remove(reinterpret_cast<MemoryStore *>(store)->map, key);
    if (!old) return QOXC_STATUS_NOT_FOUND;
    QoxCMem_free(old);
    return QOXC_STATUS_OK;
}

static void freeValue(const char *key, void *value, void *user)
{
    (void)key;
    (void)user;
    QoxCMem_free(value);
}

static void memoryDestroy(void *object)
{
    MemoryStore *self = static_cast<MemoryStore *>(object);
    if (self->map) {
        QoxCStrMap_forEach(self->map, freeValue, nullptr);
        QoxCStrMap_free(self->map);
    }
    QoxCConfig_freeHeader(&self->header);
}

static const QoxCConfigOps kMemoryOps = {
    .get = memoryGet,
    .set = memorySet,
    .enumerate = memoryEnumerate,
    .remove = memoryRemove,
};

QoxCConfig *QoxCConfig_newMemory(void)
{
    MemoryStore *self = static_cast<MemoryStore *>(QoxCMem_calloc(1, sizeof(MemoryStore)));
    if (!self) return nullptr;
    if (QoxCConfig_initHeader(&self->header, &kMemoryOps, memoryDestroy) != QOXC_STATUS_OK ||
        !(self->map = QoxCStrMap_new(QOXC_STRMAP_CHAINED, 0))) {
        memoryDestroy(self);
        return nullptr;
    }
    return &self->header;
}

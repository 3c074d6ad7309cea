/* qoxc_config_layered.cpp - stores made of other stores.
 *
 * A layered store asks its layers in ascending priority (the lowest number
 * first) and writes to the first writable one. A scoped view puts its prefix
 * before every key and hands the joined key to its parent. Both call their
 * inner stores' slots directly: the outer store's mutex is the one held.
 */
#include "config/qoxc_config_kind.h"

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

/* ---- Layered store ------------------------------------------------------ */

/* One layer of a layered store, in a list sorted by ascending priority. */
struct LayerEntry {
    QoxCConfig *store; /* counted reference */
    int32_t priority;  /* lower numbers are asked first */
    uint8_t writable;  /* receives writes when it is the first writable entry */
    LayerEntry *next;  /* following entry */
};

/* A layered store. */
struct LayeredStore {
    QoxCConfig header;  /* must come first */
    LayerEntry *layers; /* sorted list */
};

static LayerEntry *layersOf(QoxCConfig *store) { return reinterpret_cast<LayeredStore *>(store)->layers; }

static int layeredGet(QoxCConfig *store, const char *key, const char **out_value)
{
    for (LayerEntry *e = layersOf(store); e; e = e->next)
        if (e->store->ops->get && e->store->ops->get(e->store, key, out_value)) return 1;
    return 0;
}

static QoxCStatus layeredSet(QoxCConfig *store, const char *key, const char *value)
{
    for (LayerEntry *e = layersOf(store); e; e = e->next)
        if (e->writable) {
            if (!e->store->ops->set) return QOXC_STATUS_NOT_SUPPORTED;
            return e->store->ops->set(e->store, key, value);
        }
    return QOXC_STATUS_NOT_SUPPORTED;
}

static void layeredEnumerate(QoxCConfig *store, const char *prefix, QoxCConfigNameSink sink, void *sink_user)
{
    /* The caller's set drops duplicates, so every layer may report into it. */
    for (LayerEntry *e = layersOf(store); e; e = e->next)
        if (e->store->ops->enumerate) e->store->ops->enumerate(e->store, prefix, sink, sink_user);
}

static QoxCStatus layeredRemove(QoxCConfig *store, const char *key)
{
    for (LayerEntry *e = layersOf(store); e; e = e->next) {
        const char *ignored = nullptr;
        if (!e->writable || !e->store->ops->remove || !e->store->ops->get) continue;
        if (e->store->ops->get(e->store, key, &ignored)) return e->store->ops->remove(e->store, key);
    }
    return QOXC_STATUS_NOT_FOUND;
}

static void layeredDestroy(void *object)
{
    LayeredStore *self = static_cast<LayeredStore *>(object);
    for (LayerEntry *e = self->layers; e;) {
        LayerEntry *next = e->next;
        QoxCConfig_release(e->store);
        QoxCMem_free(e);
        e = next;
    }
    QoxCConfig_freeHeader(&self->header);
}

static const QoxCConfigOps kLayeredOps = {
    .get = layeredGet,
    .set = layeredSet,
    .enumerate = layeredEnumerate,
    .remove = layeredRemove,
};

QoxCConfig *QoxCConfig_newLayered(void)
{
    LayeredStore *self = static_cast<LayeredStore *>(QoxCMem_calloc(1, sizeof(LayeredStore)));
    if (!self) return nullptr;
    if (QoxCConfig_initHeader(&self->header, &kLayeredOps, layeredDestroy) != QOXC_STATUS_OK) {
        layeredDestroy(self);
        return nullptr;
    }
    return &self->header;
}

QoxCStatus QoxCConfig_addLayer(QoxCConfig *store, QoxCConfig *layer, int32_t priority, int writable,
                               int take_reference)
{
    QOXC_CHECK_ARG(store != NULL && layer != NULL && store->ops == &kLayeredOps && layer != store);
    if (take_reference) QoxCConfig_retain(layer);
    LayerEntry *entry = static_cast<LayerEntry *>(QoxCMem_alloc(sizeof(LayerEntry)));
    if (!entry) {
        if (take_reference) QoxCConfig_release(layer);
        return QOXC_STATUS_NO_MEMORY;
    }
    *entry = LayerEntry{layer, priority, static_cast<uint8_t>(writable ? 1 : 0), nullptr};
    QoxCLock_lock(store->lock);
    /* Before the first entry with a greater priority: equal ones keep the order they came in. */
    LayerEntry **link = &reinterpret_cast<LayeredStore *>(store)->layers;
    while (*link && (*link)->priority <= priority) link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    QoxCLock_unlock(store->lock);
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCConfig_replaceLayer(QoxCConfig *store, QoxCConfig *old_layer, QoxCConfig *new_layer,
                                   int take_reference)
{
    QOXC_CHECK_ARG(store != NULL && old_layer != NULL && new_layer != NULL && store->ops == &kLayeredOps &&
                   new_layer != store);
    QoxCLock_lock(store->lock);
    LayerEntry *e = layersOf(store);
    while (e && e->store != old_layer) e = e->next;
    if (!e) {
        QoxCLock_unlock(store->lock);
        return QOXC_STATUS_NOT_FOUND;
    }
    if (take_reference) QoxCConfig_retain(new_layer);
    e->store = new_layer;
    QoxCLock_unlock(store->lock);
    QoxCConfig_release(old_layer);
    return QOXC_STATUS_OK;
}

/* ---- Scoped view -------------------------------------------------------- */

/* A view that prefixes every key. */
struct ScopedStore {
    QoxCConfig header;  /* must come first */
    char *prefix;       /* owned copy */
    QoxCConfig *parent; /* counted reference */
};

static ScopedStore *scopedOf(QoxCConfig *store) { return reinterpret_cast<ScopedStore *>(store); }

static int scopedGet(QoxCConfig *store, const char *key, const char **out_value)
{
    QoxCConfig *parent = scopedOf(store)->parent;
    char *joined = QoxCConfig_joinKey(scopedOf(store)->prefix, key);
    int found = joined && parent->ops->get && parent->ops->get(parent, joined, out_value);
    QoxCMem_free(joined);
    return found;
}

static QoxCStatus scopedSet(QoxCConfig *store, const char *key, const char *value)
{
    QoxCConfig *parent = scopedOf(store)->parent;
    if (!parent->ops->set) return QOXC_STATUS_NOT_SUPPORTED;
    char *joined = QoxCConfig_joinKey(scopedOf(store)->prefix, key);
    if (!joined) return QOXC_STATUS_NO_MEMORY;
    QoxCStatus st = parent->ops->set(parent, joined, value);
    QoxCMem_free(joined);
    return st;
}

static void scopedEnumerate(QoxCConfig *store, const char *prefix, QoxCConfigNameSink sink, void *sink_user)
{
    QoxCConfig *parent = scopedOf(store)->parent;
    char *joined = QoxCConfig_joinKey(scopedOf(store)->prefix, prefix);
    if (joined && parent->ops->enumerate) parent->ops->enumerate(parent, joined, sink, sink_user);
    QoxCMem_free(joined);
}

static QoxCStatus scopedRemove(QoxCConfig *store, const char *key)
{
    QoxCConfig *parent = scopedOf(store)->parent;
    if (!parent->ops->remove) return QOXC_STATUS_NOT_SUPPORTED;
    char *joined = QoxCConfig_joinKey(scopedOf(store)->prefix, key);
    if (!joined) return QOXC_STATUS_NO_MEMORY;
    QoxCStatus st = parent->ops->remove(parent, joined);
    QoxCMem_free(joined);
    return st;
}

static void scopedDestroy(void *object)
{
    ScopedStore *self = static_cast<ScopedStore *>(object);
    QoxCConfig_release(self->parent);
    QoxCMem_free(self->prefix);
    QoxCConfig_freeHeader(&self->header);
}

/* remove is filled: a parent without removal answers 22 through it. */
static const QoxCConfigOps kScopedOps = {
    .get = scopedGet,
    .set = scopedSet,
    .enumerate = scopedEnumerate,
    .remove = scopedRemove,
};

QoxCConfig *QoxCConfig_newScoped(QoxCConfig *parent, const char *prefix)
{
    if (!parent || !prefix) return nullptr;
    ScopedStore *self = static_cast<ScopedStore *>(QoxCMem_calloc(1, sizeof(ScopedStore)));
    if (!self) return nullptr;
    if (QoxCConfig_initHeader(&self->header, &kScopedOps, scopedDestroy) != QOXC_STATUS_OK ||
        !(self->prefix = QoxCMem_strdup(prefix))) {
        scopedDestroy(self);
        return nullptr;
    }
    self->parent = QoxCConfig_retain(parent);
    return &self->header;
}

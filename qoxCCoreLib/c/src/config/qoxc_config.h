/* qoxc_config.h - the configuration store: text values under dotted keys.
 *
 * A store is one of several kinds behind one operation table: an in-memory
 * store, a layered store that stacks other stores by priority, and a scoped
 * view that puts a prefix before every key (settings-file kinds plug into
 * the same table). Every value is a NUL-terminated text; typed reads parse
 * it on the way out, typed writes format it on the way in.
 *
 *   QoxCConfig *cfg = QoxCConfig_newMemory();
 *   QoxCConfig_setInt(cfg, "logging.level", 7);
 *   int32_t level = 0;
 *   QoxCConfig_getIntOr(cfg, "logging.level", 4, &level);   // 0, level 7
 *   QoxCConfig_release(cfg);
 *
 * Reads hand out a fresh heap copy (free it with QoxCMem_free). A value that
 * begins with "vault://" is resolved through the registered vault when read;
 * without one the read answers QOXC_STATUS_VAULT_UNREGISTERED (58) and no
 * text. "${key}" references in a text are expanded only on request
 * (QoxCConfig_expand), at most nine levels deep.
 *
 * Statuses: 0 success, 2 out of memory, 8 invalid argument, 9 a typed read
 * cannot parse the text or expansion nests too deeply, 10 not found,
 * 22 not supported (no writable layer, a kind without removal), 58 vault
 * reference without a vault, and whatever the vault answers.
 *
 * Each store has its own mutex, held by every public operation for the
 * duration of the kind's call. Stores are reference counted; layered stores
 * and scoped views hold counted references to the stores they sit on.
 */
#ifndef QOXC_CONFIG_H
#define QOXC_CONFIG_H

#include <stddef.h>
#include <stdint.h>
#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QoxCConfig QoxCConfig;
typedef struct QoxCVault QoxCVault;

/* Told each distinct child name once; the name is valid only during the call. */
typedef void (*QoxCConfigChildFn)(const char *name, void *user);

/* How a registered vault answers one entry: the secret's bytes into out
 * (at most capacity bytes) and their number into out_length; 0 or a status. */
typedef QoxCStatus (*QoxCConfigVaultRead)(QoxCVault *vault, const char *name, unsigned char *out,
                                          size_t capacity, size_t *out_length);

QoxCConfig *QoxCConfig_newMemory(void);
QoxCConfig *QoxCConfig_newLayered(void);
QoxCConfig *QoxCConfig_newScoped(QoxCConfig *parent, const char *prefix);

QoxCStatus QoxCConfig_addLayer(QoxCConfig *store, QoxCConfig *layer, int32_t priority, int writable,
                               int take_reference);
QoxCStatus QoxCConfig_replaceLayer(QoxCConfig *store, QoxCConfig *old_layer, QoxCConfig *new_layer,
                                   int take_reference);

QoxCConfig *QoxCConfig_retain(QoxCConfig *store);
void QoxCConfig_release(QoxCConfig *store);

int QoxCConfig_has(QoxCConfig *store, const char *key);
QoxCStatus QoxCConfig_getString(QoxCConfig *store, const char *key, char **out_text);
QoxCStatus QoxCConfig_getStringOr(QoxCConfig *store, const char *key, const char *fallback,
                                  char **out_text);
QoxCStatus QoxCConfig_getInt(QoxCConfig *store, const char *key, int32_t *out_value);
QoxCStatus QoxCConfig_getIntOr(QoxCConfig *store, const char *key, int32_t fallback, int32_t *out_value);
QoxCStatus QoxCConfig_getDouble(QoxCConfig *store, const char *key, double *out_value);
QoxCStatus QoxCConfig_getDoubleOr(QoxCConfig *store, const char *key, double fallback, double *out_value);
QoxCStatus QoxCConfig_getBool(QoxCConfig *store, const char *key, uint8_t *out_value);
QoxCStatus QoxCConfig_getBoolOr(QoxCConfig *store, const char *key, int fallback, uint8_t *out_value);

QoxCStatus QoxCConfig_setString(QoxCConfig *store, const char *key, const char *value);
QoxCStatus QoxCConfig_setInt(QoxCConfig *store, const char *key, int32_t value);
QoxCStatus QoxCConfig_setDouble(QoxCConfig *store, const char *key, double value);
QoxCStatus QoxCConfig_setBool(QoxCConfig *store, const char *key, int value);

QoxCStatus QoxCConfig_children(QoxCConfig *store, const char *prefix, QoxCConfigChildFn callback,
                               void *user);
QoxCStatus QoxCConfig_remove(QoxCConfig *store, const char *key);
QoxCStatus QoxCConfig_expand(QoxCConfig *store, const char *text, char **out_text);

/* The process-wide vault through which "vault://" values are resolved. The
 * vault module registers its read operation once; a vault set without a
 * reader answers like no vault at all. */
void QoxCConfig_setVault(QoxCVault *vault);
QoxCVault *QoxCConfig_getVault(void);
void QoxCConfig_setVaultReader(QoxCConfigVaultRead reader);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_config.cpp - the public operations every store kind shares.
 *
 * Index
 *   1. Header, reference counting, the vault pointer
 *   2. Reading a value (with the "vault://" rule)
 *   3. Typed reads and writes
 *   4. Enumeration, removal
 *   5. Reference expansion
 */
#include "config/qoxc_config_kind.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "collection/qoxc_strmap.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

/* ---- 1. Header, reference counting, the vault pointer -------------------- */

static QoxCVault *g_vault = nullptr;
static QoxCConfigVaultRead g_vault_read = nullptr;

void QoxCConfig_setVault(QoxCVault *vault) { g_vault = vault; }
QoxCVault *QoxCConfig_getVault(void) { return g_vault; }
void QoxCConfig_setVaultReader(QoxCConfigVaultRead reader) { g_vault_read = reader; }

// Sets up the count with the destroy callback, installs the operation table and creates the
// store's lock. When the lock cannot be made the answer is NO_MEMORY with lock left null, which
// freeHeader accepts.
QoxCStatus QoxCConfig_initHeader(QoxCConfig *store, const QoxCConfigOps *ops, void (*destroy)(void *))
{
    QOXC_CHECK_ARG(store != NULL && ops != NULL && destroy != NULL);
    QoxCRefCounted_init(&store->ref, destroy);
    store->ops = ops;
    store->lock = QoxCLock_new();
    return store->lock ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

// Frees the lock, if there is one, and then the store block itself, so it comes last in a store
// kind's teardown.
void QoxCConfig_freeHeader(QoxCConfig *store)
{
    if (!store) return;
    if (store->lock) QoxCLock_free(store->lock);
    QoxCMem_free(store);
}

// Returns its argument so a caller can retain and assign in one expression; null passes through.
QoxCConfig *QoxCConfig_retain(QoxCConfig *store)
{
    if (store) QoxCRefCounted_retain(&store->ref);
    return store;
}

void QoxCConfig_release(QoxCConfig *store)
{
    if (store) QoxCRefCounted_release(&store->ref);
}

// Examples: ("net", "proxy") gives "net.proxy"; an empty or null prefix gives a copy of key; an
// empty key gives a copy of prefix. The result is a heap copy.
char *QoxCConfig_joinKey(const char *prefix, const char *key)
{
    if (!prefix || !*prefix) return QoxCMem_strdup(key);
    if (!key || !*key) return QoxCMem_strdup(prefix);
    return QoxCString_formatAlloc("%s.%s", prefix, key);
}

// Finds the first component below prefix. Example: prefix "net", key "net.proxy.host" gives start
// at "proxy" and length 5; key "network" fails because the char after the prefix is not '.'. With
// an empty prefix the key's first component is taken. The name points into key and is not
// NUL-terminated.
int QoxCConfig_childName(const char *key, const char *prefix, const char **out_start, size_t *out_length)
{
    const char *rest = key;
    size_t plen = strlen(prefix);
    if (plen > 0) {
        if (strncmp(key, prefix, plen) != 0 || key[plen] != '.') return 0;
        rest = key + plen + 1;
    }
    size_t len = strcspn(rest, ".");
    if (len == 0) return 0; /* the prefix itself, "p." or an empty component */
    *out_start = rest;
    *out_length = len;
    return 1;
}

/* ---- 2. Reading a value ------------------------------------------------- */

enum { VAULT_BUFFER = 8192 };

/* Releases a text that may hold a resolved "vault://" value. */
static void freeText(char *text)
{
    if (text) QoxCMem_freeSecret(text, strlen(text));
}

static QoxCStatus resolveVault(char *reference, char **out_text)
{
    if (!g_vault || !g_vault_read) {
        QoxCMem_free(reference);
        return QOXC_STATUS_VAULT_UNREGISTERED;
    }
    // The secret lands in this stack buffer with one byte held back for the terminator, and the
    // buffer is wiped on every path after the read.
    unsigned char secret[VAULT_BUFFER];
    size_t length = 0;
    QoxCStatus st = g_vault_read(g_vault, reference + 8, secret, VAULT_BUFFER - 1, &length);
    QoxCMem_free(reference);
    // A reported length beyond the room given becomes BUFFER_TOO_SMALL, so the terminator store
    // below stays inside the buffer.
    if (st == QOXC_STATUS_OK && length > VAULT_BUFFER - 1) st = QOXC_STATUS_BUFFER_TOO_SMALL;
    if (st != QOXC_STATUS_OK) {
        QoxCMem_wipe(secret, sizeof secret);
        return st;
    }
    secret[length] = 0;
    // The copy is made before the wipe; if it fails, only the wipe happens and NO_MEMORY is
    // returned.
    char *copy = static_cast<char *>(QoxCMem_alloc(length + 1));
    if (copy) memcpy(copy, secret, length + 1);
    QoxCMem_wipe(secret, sizeof secret);
    if (!copy) return QOXC_STATUS_NO_MEMORY;
    *out_text = copy;
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCConfig_getString(QoxCConfig *store, const char *key, char **out_text)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_text != NULL);
    const char *borrowed = nullptr;
    QoxCLock_lock(store->lock);
    // A store kind without get, a missing key and a key with a null value all give NOT_FOUND.
    if (!store->ops->get || !store->ops->get(store, key, &borrowed) || !borrowed) {
        QoxCLock_unlock(store->lock);
        return QOXC_STATUS_NOT_FOUND;
    }
    // The borrowed text belongs to the store and is read only under the lock, so it is copied
    // before unlocking; the vault lookup then runs outside the lock.
    char *copy = QoxCMem_strdup(borrowed);
    QoxCLock_unlock(store->lock);
    if (!copy) return QOXC_STATUS_NO_MEMORY;
    if (strncmp(copy, "vault://", 8) != 0) {
        *out_text = copy;
        return QOXC_STATUS_OK;
    }
    return resolveVault(copy, out_text);
}

QoxCStatus QoxCConfig_getStringOr(QoxCConfig *store, const char *key, const char *fallback, char **out_text)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_text != NULL);
    QoxCStatus st = QoxCConfig_getString(store, key, out_text);
    // Only NOT_FOUND falls back; a vault or memory error from the read is returned as it is.
    if (st != QOXC_STATUS_NOT_FOUND) return st;
    // A null fallback yields OK with out_text null, so callers must allow for null.
    if (!fallback) {
        *out_text = nullptr;
        return QOXC_STATUS_OK;
    }
    *out_text = QoxCMem_strdup(fallback);
    return *out_text ? QOXC_STATUS_OK : QOXC_STATUS_NO_MEMORY;
}

int QoxCConfig_has(QoxCConfig *store, const char *key)
{
    if (!store || !key || !store->ops->get) return 0;
    const char *borrowed = nullptr;
    QoxCLock_lock(store->lock);
    // Answers presence only, with no copy and no vault lookup; unlike getString, a key whose value
    // is null still counts as present.
    int found = store->ops->get(store, key, &borrowed);
    QoxCLock_unlock(store->lock);
    return found ? 1 : 0;
}

/* ---- 3. Typed reads and writes ----------------------------------------- */

static int parseInt(const char *text, int32_t *out)
{
    // strtoll would skip leading spaces, so they are refused here. Examples: "42" and "-7" parse;
    // " 42", "42x", "" and "3000000000" (outside int32) do not.
    if (!*text || isspace(static_cast<unsigned char>(*text))) return 0;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno == ERANGE || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

static int parseDouble(const char *text, double *out)
{
    if (!*text) return 0;
    errno = 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    // The number must use the whole text: "1.5" parses, "1.5m" does not, and results strtod
    // reports as out of range are refused.
    if (errno == ERANGE || *end != '\0' || end == text) return 0;
    *out = v;
    return 1;
}

// Case-insensitive whole-word match: "YES" matches "yes", while "yess" and "ye" do not.
static int sameWord(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return 0;
    return *a == *b;
}

static int parseBool(const char *text, uint8_t *out)
{
    static const char *const yes[] = {"true", "yes", "on", "1"};
    static const char *const no[] = {"false", "no", "off", "0"};
    // The comma expression stores the result and then returns 1.
    for (const char *w : yes)
        if (sameWord(text, w)) return *out = 1, 1;
    for (const char *w : no)
        if (sameWord(text, w)) return *out = 0, 1;
    return 0;
}

/* One typed read: fetch, parse into a local, only then touch the output. */
template <typename T, typename Parse>
static QoxCStatus readTyped(QoxCConfig *store, const char *key, T *out, Parse parse)
{
    // Parses into a local and writes out only on success, so a failed read leaves the caller's
    // variable untouched. The text goes through freeText because it may be a resolved vault
    // secret.
    char *text = nullptr;
    QoxCStatus st = QoxCConfig_getString(store, key, &text);
    if (st != QOXC_STATUS_OK) return st;
    T value{};
    int ok = parse(text, &value);
    freeText(text);
    // A value that is present but does not parse gives INVALID_DATA.
    if (!ok) return QOXC_STATUS_INVALID_DATA;
    *out = value;
    return QOXC_STATUS_OK;
}

/* A typed read where a missing key gives the fallback. */
template <typename T, typename Parse>
static QoxCStatus readTypedOr(QoxCConfig *store, const char *key, T fallback, T *out, Parse parse)
{
    QoxCStatus st = readTyped(store, key, out, parse);
    // Only a missing key takes the fallback; a malformed value still fails with INVALID_DATA and
    // leaves out unchanged.
    if (st == QOXC_STATUS_NOT_FOUND) *out = fallback, st = QOXC_STATUS_OK;
    return st;
}

QoxCStatus QoxCConfig_getInt(QoxCConfig *store, const char *key, int32_t *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    return readTyped(store, key, out_value, parseInt);
}

QoxCStatus QoxCConfig_getIntOr(QoxCConfig *store, const char *key, int32_t fallback, int32_t *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    return readTypedOr(store, key, fallback, out_value, parseInt);
}

QoxCStatus QoxCConfig_getDouble(QoxCConfig *store, const char *key, double *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    return readTyped(store, key, out_value, parseDouble);
}

QoxCStatus QoxCConfig_getDoubleOr(QoxCConfig *store, const char *key, double fallback, double *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    return readTypedOr(store, key, fallback, out_value, parseDouble);
}

QoxCStatus QoxCConfig_getBool(QoxCConfig *store, const char *key, uint8_t *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    return readTyped(store, key, out_value, parseBool);
}

QoxCStatus QoxCConfig_getBoolOr(QoxCConfig *store, const char *key, int fallback, uint8_t *out_value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && out_value != NULL);
    // Any nonzero fallback becomes 1, the same values parseBool produces.
    return readTypedOr(store, key, static_cast<uint8_t>(fallback ? 1 : 0), out_value, parseBool);
}

QoxCStatus QoxCConfig_setString(QoxCConfig *store, const char *key, const char *value)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL && value != NULL);
    // Checked before locking, so a store kind without set answers NOT_SUPPORTED without taking the
    // lock.
    if (!store->ops->set) return QOXC_STATUS_NOT_SUPPORTED;
    QoxCLock_lock(store->lock);
    QoxCStatus st = store->ops->set(store, key, value);
    QoxCLock_unlock(store->lock);
    return st;
}

QoxCStatus QoxCConfig_setInt(QoxCConfig *store, const char *key, int32_t value)
{
    // 32 bytes hold any int32 in decimal, sign included.
    char text[32];
    QoxCString_format(text, sizeof text, "%d", static_cast<int>(value));
    return QoxCConfig_setString(store, key, text);
}

QoxCStatus QoxCConfig_setDouble(QoxCConfig *store, const char *key, double value)
{
    char text[64];
    // "%g" writes six significant digits, so 3.14159265 is stored as "3.14159" and reads back as
    // that.
    QoxCString_format(text, sizeof text, "%g", value);
    return QoxCConfig_setString(store, key, text);
}

QoxCStatus QoxCConfig_setBool(QoxCConfig *store, const char *key, int value)
{
    // Writes words that parseBool reads back.
    return QoxCConfig_setString(store, key, value ? "true" : "false");
}

/* ---- 4. Enumeration, removal ------------------------------------------- */

static void addName(void *sink_user, const char *name)
{
    // The enumerate sink may report a name more than once; the map keeps one copy of each, and the
    // value 1 is only a marker.
    QoxCStrMap *set = static_cast<QoxCStrMap *>(sink_user);
    if (!QoxCStrMap_contains(set, name)) QoxCStrMap_add(set, name, reinterpret_cast<void *>(1));
}

struct ChildCall {
    QoxCConfigChildFn callback; /* the caller's callback */
    void *user;                 /* and its user data */
};

static void tellChild(const char *name, void *value, void *user)
{
    (void)value;
    ChildCall *call = static_cast<ChildCall *>(user);
    call->callback(name, call->user);
}

QoxCStatus QoxCConfig_children(QoxCConfig *store, const char *prefix, QoxCConfigChildFn callback, void *user)
{
    QOXC_CHECK_ARG(store != NULL && prefix != NULL && callback != NULL);
    if (!store->ops->enumerate) return QOXC_STATUS_NOT_SUPPORTED;
    QoxCStrMap *names = QoxCStrMap_new(QOXC_STRMAP_INLINE, 0);
    if (!names) return QOXC_STATUS_NO_MEMORY;
    QoxCLock_lock(store->lock);
    // Names are only gathered while the lock is held; none reaches the callback until the lock is
    // released.
    store->ops->enumerate(store, prefix, addName, names);
    QoxCLock_unlock(store->lock);
    /* The callback runs outside the mutex, so it may read the store. */
    ChildCall call = {callback, user};
    // Names come in the map's bucket order, neither sorted nor in the order enumerate reported
    // them.
    QoxCStrMap_forEach(names, tellChild, &call);
    QoxCStrMap_free(names);
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCConfig_remove(QoxCConfig *store, const char *key)
{
    QOXC_CHECK_ARG(store != NULL && key != NULL);
    if (!store->ops->remove) return QOXC_STATUS_NOT_SUPPORTED;
    QoxCLock_lock(store->lock);
    QoxCStatus st = store->ops->remove(store, key);
    QoxCLock_unlock(store->lock);
    return st;
}

/* ---- 5. Reference expansion -------------------------------------------- */

enum { MAX_DEPTH = 9 };

/* A growable output text. */
struct Out {
    char *data;      /* heap block or null */
    size_t length;   /* bytes used, without terminator */
    size_t capacity; /* bytes allocated */
};

/* Grows by copying, not realloc: the old block may hold a resolved secret
 * and is wiped before it goes back. */
static int append(Out *out, const char *bytes, size_t n)
{
    // Grows when the bytes plus the terminator do not fit, doubling from the current capacity, or
    // from 64 for an empty record. Example: capacity 6, length 5, n 10 needs 16, so 6 becomes 12
    // then 24. Expects data already allocated and terminated, which expandText provides.
    if (out->length + n + 1 > out->capacity) {
        size_t cap = out->capacity ? out->capacity : 64;
        while (cap < out->length + n + 1) cap *= 2;
        char *grown = static_cast<char *>(QoxCMem_alloc(cap));
        if (!grown) return 0;
        // Copies the terminator along with the text.
        memcpy(grown, out->data, out->length + 1);
        QoxCMem_freeSecret(out->data, out->capacity);
        out->data = grown;
        out->capacity = cap;
    }
    memcpy(out->data + out->length, bytes, n);
    out->length += n;
    out->data[out->length] = '\0';
    return 1;
}

/* depth counts the levels of this one expansion; it lives on the caller's
 * stack, so expansions of the same store on other threads do not eat into
 * each other's nesting limit. */
static QoxCStatus expandText(QoxCConfig *store, const char *text, int depth, char **out_text)
{
    size_t len = strlen(text);
    // Starts with room for the text itself, which suffices when it holds no references.
    Out out = {static_cast<char *>(QoxCMem_alloc(len + 1)), 0, len + 1};
    if (!out.data) return QOXC_STATUS_NO_MEMORY;
    out.data[0] = '\0';
    const char *p = text;
    QoxCStatus st = QOXC_STATUS_OK;
    while (*p) {
        const char *open = strstr(p, "${");
        // A reference ends at the first '}' after "${"; a "${" with no '}' after it is copied
        // literally with the rest of the text.
        const char *close = open ? strchr(open + 2, '}') : nullptr;
        if (!open || !close) {
            if (!append(&out, p, strlen(p))) st = QOXC_STATUS_NO_MEMORY;
            break;
        }
        if (!append(&out, p, static_cast<size_t>(open - p))) { st = QOXC_STATUS_NO_MEMORY; break; }
        size_t keyLen = static_cast<size_t>(close - open - 2);
        char *key = static_cast<char *>(QoxCMem_alloc(keyLen + 1));
        if (!key) { st = QOXC_STATUS_NO_MEMORY; break; }
        memcpy(key, open + 2, keyLen);
        key[keyLen] = '\0';
        char *value = nullptr;
        // Any failed lookup, a missing key or a vault error alike, leaves the reference in the
        // output as it was, braces included: "${nope}" stays "${nope}".
        QoxCStatus found = QoxCConfig_getString(store, key, &value);
        QoxCMem_free(key);
        if (found == QOXC_STATUS_OK) {
            // depth starts at 1, so a reference found at depth 10 fails with INVALID_DATA; a key
            // whose value refers to itself stops there instead of recursing forever.
            if (depth > MAX_DEPTH) {
                freeText(value);
                st = QOXC_STATUS_INVALID_DATA;
                break;
            }
            char *inner = nullptr;
            // A value is expanded before it is inserted, so with a = "x${b}" and b = "y", "${a}!"
            // becomes "xy!". The inserted text is not scanned again at this level, since p moves
            // past the reference.
            st = expandText(store, value, depth + 1, &inner);
            freeText(value);
            if (st != QOXC_STATUS_OK) break;
            int ok = append(&out, inner, strlen(inner));
            freeText(inner);
            if (!ok) { st = QOXC_STATUS_NO_MEMORY; break; }
        } else if (!append(&out, open, static_cast<size_t>(close - open + 1))) {
            st = QOXC_STATUS_NO_MEMORY;
            break;
        }
        p = close + 1;
    }
    if (st != QOXC_STATUS_OK) {
        // Freed as a secret because the partial output may already hold resolved vault values.
        QoxCMem_freeSecret(out.data, out.capacity);
        return st;
    }
    *out_text = out.data;
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCConfig_expand(QoxCConfig *store, const char *text, char **out_text)
{
    QOXC_CHECK_ARG(store != NULL && text != NULL && out_text != NULL);
    // The top-level text is depth 1, the base that MAX_DEPTH is counted from.
    return expandText(store, text, 1, out_text);
}

/* qoxc_option.cpp - option records and the option table with its lookups. */
#include "application/qoxc_option.h"

#include <cctype>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

/* The table: option records by value, in insertion order. */
struct QoxCOptionTable {
    // Records are stored by value and the array moves when add grows it, so a pointer from
    // QoxCOptionTable_at or QoxCOptionTable_find can stop being valid after a later add.
    QoxCOption *items; /* heap array */
    size_t count;      /* records in use */
    size_t capacity;   /* records allocated */
};

/* ---- Records ------------------------------------------------------------ */

/* Replaces *field with a copy of text (null stays null); keeps the old text
 * when the copy fails. */
static void setText(char **field, const char *text)
{
    // A null text leaves copy null, so the old text is freed and the field becomes null. Only a
    // failed copy of a non-null text returns early and keeps the old value.
    char *copy = nullptr;
    if (text && !(copy = QoxCMem_strdup(text))) return;
    QoxCMem_free(*field);
    *field = copy;
}

QoxCOption *QoxCOption_init(QoxCOption *record, const char *long_name, const char *short_name)
{
    QOXC_CHECK_ARG_RET(record != NULL, NULL);
    memset(record, 0, sizeof *record);
    // Null names become "", so after init both names are heap copies. They stay null only when
    // their copy fails, and add then refuses a null long name with status 8.
    setText(&record->longName, long_name ? long_name : "");
    setText(&record->shortName, short_name ? short_name : "");
    return record;
}

QoxCOption *QoxCOption_setHelp(QoxCOption *record, const char *help)
{
    if (record) setText(&record->help, help);
    return record;
}

QoxCOption *QoxCOption_setRequired(QoxCOption *record, int required)
{
    if (record) record->required = required ? 1 : 0;
    return record;
}

QoxCOption *QoxCOption_setRepeatable(QoxCOption *record, int repeatable)
{
    if (record) record->repeatable = repeatable ? 1 : 0;
    return record;
}

QoxCOption *QoxCOption_setArgument(QoxCOption *record, const char *name, int mandatory)
{
    if (!record) return record;
    setText(&record->argumentName, name);
    record->argumentMandatory = mandatory ? 1 : 0;
    return record;
}

QoxCOption *QoxCOption_clearArgument(QoxCOption *record)
{
    if (!record) return record;
    setText(&record->argumentName, nullptr);
    record->argumentMandatory = 0;
    return record;
}

QoxCOption *QoxCOption_setGroup(QoxCOption *record, const char *group)
{
    if (record) setText(&record->group, group);
    return record;
}

QoxCOption *QoxCOption_setConfigKey(QoxCOption *record, const char *key, QoxCConfig *store)
{
    if (!record) return record;
    setText(&record->configKey, key);
    // The new store is retained before the old one is released. Passing the store the record
    // already holds therefore never drops its count to zero in between.
    QoxCConfig_retain(store);
    QoxCConfig_release(record->configStore);
    record->configStore = store;
    return record;
}

QoxCOption *QoxCOption_setValidator(QoxCOption *record, QoxCOptionValidator *validator)
{
    if (!record) return record;
    // Same order as for the config store, so setting the validator the record already holds is
    // harmless.
    QoxCRefCounted_retain(validator);
    QoxCRefCounted_release(record->validator);
    record->validator = validator;
    return record;
}

QoxCOption *QoxCOption_setCallback(QoxCOption *record, QoxCOptionCallback callback, void *user)
{
    if (!record) return record;
    record->callback = callback;
    record->callbackUser = user;
    return record;
}

void QoxCOption_release(QoxCOption *record)
{
    if (!record) return;
    QoxCMem_free(record->shortName);
    QoxCMem_free(record->longName);
    QoxCMem_free(record->help);
    QoxCMem_free(record->argumentName);
    QoxCMem_free(record->group);
    QoxCMem_free(record->configKey);
    QoxCConfig_release(record->configStore);
    QoxCRefCounted_release(record->validator);
    // Zeroing makes a second release, or a release after add has emptied the record, free nothing.
    memset(record, 0, sizeof *record);
}

int QoxCOption_takesArgument(const QoxCOption *option)
{
    // A null or empty argument name both mean the option takes no value.
    return option && option->argumentName && option->argumentName[0];
}

/* ---- The table ---------------------------------------------------------- */

QoxCOptionTable *QoxCOptionTable_new(void)
{
    return static_cast<QoxCOptionTable *>(QoxCMem_calloc(1, sizeof(QoxCOptionTable)));
}

void QoxCOptionTable_free(QoxCOptionTable *table)
{
    if (!table) return;
    for (size_t i = 0; i < table->count; ++i) QoxCOption_release(&table->items[i]);
    QoxCMem_free(table->items);
    QoxCMem_free(table);
}

QoxCStatus QoxCOptionTable_add(QoxCOptionTable *table, QoxCOption *record)
{
    QOXC_CHECK_ARG(table != NULL && record != NULL);
    // The duplicate check compares exact bytes, while lookups ignore case. Entries already in the
    // table always have non-null long names, because this same check ran for them.
    QOXC_CHECK_ARG(record->longName != NULL && record->longName[0] != '\0');
    for (size_t i = 0; i < table->count; ++i)
        if (strcmp(table->items[i].longName, record->longName) == 0) return QOXC_STATUS_CONFLICT;
    if (table->count == table->capacity) {
        // Capacity grows 8, 16, 32 and so on.
        size_t cap = table->capacity ? table->capacity * 2 : 8;
        QoxCOption *grown = static_cast<QoxCOption *>(QoxCMem_realloc(table->items, cap * sizeof(QoxCOption)));
        if (!grown) return QOXC_STATUS_NO_MEMORY;
        table->items = grown;
        table->capacity = cap;
    }
    // Ownership of every text and reference moves to the slot by a plain struct copy.
    QoxCOption *slot = &table->items[table->count++];
    *slot = *record;
    if (!slot->shortName) slot->shortName = QoxCMem_strdup(""); /* lookups may rely on it */
    // Clearing the caller's record keeps its later QoxCOption_release from freeing what the table
    // now owns.
    memset(record, 0, sizeof *record);
    return QOXC_STATUS_OK;
}

size_t QoxCOptionTable_count(const QoxCOptionTable *table) { return table ? table->count : 0; }

const QoxCOption *QoxCOptionTable_at(const QoxCOptionTable *table, size_t index)
{
    // An index at or past count answers null.
    return table && index < table->count ? &table->items[index] : nullptr;
}

/* ---- Lookups ------------------------------------------------------------ */

/* Length of the name part: everything before the first ':' or '='. */
static size_t namePartLength(const char *text) { return strcspn(text, ":="); }

/* 1 when the first n bytes of text begin `name`, compared without ASCII case. */
static int isPrefixNoCase(const char *text, size_t n, const char *name)
{
    // A name shorter than the typed part cannot match. For example, text "imagex" with n = 6
    // against "image" (5 bytes) answers 0.
    if (strlen(name) < n) return 0;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(name[i]))) return 0;
    return 1;
}

static int beginsWith(const char *text, const char *start)
{
    // A null or empty short name never matches, so options without a short name are skipped. The
    // short name only has to begin the text: "ifile" matches "i", and the rest is the attached
    // value.
    return start && *start && strncmp(text, start, strlen(start)) == 0;
}

const QoxCOption *QoxCOptionTable_find(const QoxCOptionTable *table, const char *text, int is_short,
                                       QoxCStatus *out_status)
{
    QoxCStatus ignored;
    // The status pointer is optional; results go to a local when it is null.
    if (!out_status) out_status = &ignored;
    if (!table || !text) {
        *out_status = QOXC_STATUS_INVALID_ARGUMENT;
        return nullptr;
    }
    const QoxCOption *found = nullptr;
    size_t matches = 0;
    // Every short name that begins the text counts. With short names "i" and "im", the text "im"
    // matches both and ends as status 7.
    if (is_short) {
        for (size_t i = 0; i < table->count; ++i)
            if (beginsWith(text, table->items[i].shortName)) found = &table->items[i], ++matches;
    } else {
        // For "ima=x" the name part is "ima", so n = 3.
        size_t n = namePartLength(text);
        for (size_t i = 0; i < table->count; ++i) {
            const QoxCOption *o = &table->items[i];
            if (!isPrefixNoCase(text, n, o->longName)) continue;
            // Given "image" and "images", the text "image" returns the first at once, although it
            // also abbreviates the second.
            if (strlen(o->longName) == n) { /* an exact match wins over any abbreviation */
                *out_status = QOXC_STATUS_OK;
                return o;
            }
            found = o, ++matches;
        }
    }
    if (matches == 1) {
        *out_status = QOXC_STATUS_OK;
        return found;
    }
    *out_status = matches ? QOXC_STATUS_CONFLICT : QOXC_STATUS_NOT_FOUND;
    return nullptr;
}

int QoxCOptionTable_exists(const QoxCOptionTable *table, const char *text, int is_short)
{
    if (!table || !text) return 0;
    size_t matches = 0;
    for (size_t i = 0; i < table->count; ++i) {
        const QoxCOption *o = &table->items[i];
        // Unlike find, a long name must be typed in full, with no ':' or '=' part, and only its
        // case may differ. A short name only has to begin the text.
        if (is_short ? beginsWith(text, o->shortName)
                     : strlen(o->longName) == strlen(text) && isPrefixNoCase(text, strlen(text), o->longName))
            ++matches;
    }
    // The answer is 1 only for exactly one match, so an ambiguous short prefix answers 0.
    return matches == 1;
}

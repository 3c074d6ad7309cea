/* qoxc_option_parser.cpp - classifies command-line arguments one by one.
 *
 * The parser keeps what one command line has shown so far: the "--" flag,
 * the exclusion groups and long names seen, and an option that still waits
 * for its argument (the next argument is then its value, whatever it looks
 * like).
 */
#include "application/qoxc_option.h"

#include <cctype>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"

/* A small set of owned texts; command lines are short, so a linear scan does. */
struct TextSet {
    char **items;    /* owned copies */
    size_t count;    /* in use */
    size_t capacity; /* allocated */
};

static int setHas(const TextSet *set, const char *text)
{
    for (size_t i = 0; i < set->count; ++i)
        if (strcmp(set->items[i], text) == 0) return 1;
    return 0;
}

static int setAdd(TextSet *set, const char *text)
{
    if (set->count == set->capacity) {
        size_t cap = set->capacity ? set->capacity * 2 : 8;
        char **grown = static_cast<char **>(QoxCMem_realloc(set->items, cap * sizeof(char *)));
        if (!grown) return 0;
        set->items = grown;
        set->capacity = cap;
    }
    char *copy = QoxCMem_strdup(text);
    if (!copy) return 0;
    set->items[set->count++] = copy;
    return 1;
}

static void setFree(TextSet *set)
{
    for (size_t i = 0; i < set->count; ++i) QoxCMem_free(set->items[i]);
    QoxCMem_free(set->items);
    memset(set, 0, sizeof *set);
}

/* The state of one command line's parse. */
struct QoxCOptionParser {
    const QoxCOptionTable *table; /* borrowed */
    int style;                    /* QOXC_OPTION_STYLE_... */
    int noMoreOptions;            /* "--" was seen */
    TextSet groups;               /* exclusion groups seen */
    TextSet names;                /* long names seen */
    char *waiting;                /* long name of an option waiting for its argument */
};

QoxCOptionParser *QoxCOptionParser_new(const QoxCOptionTable *table, int style)
{
    QOXC_CHECK_ARG_RET(table != NULL, NULL);
    QoxCOptionParser *p = static_cast<QoxCOptionParser *>(QoxCMem_calloc(1, sizeof(QoxCOptionParser)));
    if (!p) return nullptr;
    p->table = table;
    p->style = style;
    return p;
}

void QoxCOptionParser_free(QoxCOptionParser *parser)
{
    if (!parser) return;
    setFree(&parser->groups);
    setFree(&parser->names);
    QoxCMem_free(parser->waiting);
    QoxCMem_free(parser);
}

const char *QoxCOptionParser_waiting(const QoxCOptionParser *parser) { return parser ? parser->waiting : nullptr; }

int QoxCOptionParser_seen(const QoxCOptionParser *parser, const char *long_name)
{
    return parser && long_name && setHas(&parser->names, long_name);
}

static int isPrefixNoCase(const char *text, size_t n, const char *name)
{
    if (strlen(name) < n) return 0;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != tolower(static_cast<unsigned char>(name[i]))) return 0;
    return 1;
}

/* Parses the text of one option (after the dashes or the slash). With
 * `completing` the text is "<long name>=<argument>" for an option that was
 * waiting: it was counted already when its name came, so the given-twice and
 * group checks are not made again. */
static QoxCStatus parseOption(QoxCOptionParser *p, const char *text, int is_short, int completing,
                              char **out_long, char **out_value)
{
    if (!*text) return QOXC_STATUS_CONFLICT;
    QoxCStatus st = QOXC_STATUS_OK;
    const QoxCOption *o = QoxCOptionTable_find(p->table, text, is_short, &st);
    if (!o) return st;

    if (!completing) {
        if (o->group && o->group[0]) {
            if (setHas(&p->groups, o->group)) return QOXC_STATUS_CONFLICT;
            if (!setAdd(&p->groups, o->group)) return QOXC_STATUS_NO_MEMORY;
        }
        if (setHas(&p->names, o->longName)) {
            if (!o->repeatable) return QOXC_STATUS_CONFLICT;
        } else if (!setAdd(&p->names, o->longName)) {
            return QOXC_STATUS_NO_MEMORY;
        }
    }

    size_t nameLen = strcspn(text, ":=");
    int hasSeparator = text[nameLen] != '\0';
    int takesArgument = QoxCOption_takesArgument(o);
    if (takesArgument && o->argumentMandatory &&
        (is_short ? strcmp(text, o->shortName) == 0 : !hasSeparator)) {
        char *name = QoxCMem_strdup(o->longName);
        if (!name) return QOXC_STATUS_NO_MEMORY;
        QoxCMem_free(p->waiting);
        p->waiting = name;
        return QOXC_STATUS_OK; /* consumed; the value comes with the next argument */
    }

    const char *value = "";
    if (isPrefixNoCase(text, nameLen, o->longName)) {
        /* Long form: the first ':' or '=' separates the value. */
        if (!takesArgument && hasSeparator) return QOXC_STATUS_INVALID_DATA;
        if (takesArgument && o->argumentMandatory && !hasSeparator) return QOXC_STATUS_INVALID_DATA;
        if (takesArgument && hasSeparator) value = text + nameLen + 1;
    } else {
        /* Short form: the value is attached directly after the short name. */
        if (!o->shortName[0] || strncmp(text, o->shortName, strlen(o->shortName)) != 0)
            return QOXC_STATUS_NOT_FOUND;
        const char *rest = text + strlen(o->shortName);
        if (takesArgument) {
            if (o->argumentMandatory && !*rest) return QOXC_STATUS_INVALID_DATA;
            value = rest;
        } else if (*rest) {
            return QOXC_STATUS_INVALID_DATA;
        }
    }
    *out_long = QoxCMem_strdup(o->longName);
    *out_value = QoxCMem_strdup(value);
    if (!*out_long || !*out_value) {
        QoxCMem_free(*out_long);
        QoxCMem_free(*out_value);
        *out_long = *out_value = nullptr;
        return QOXC_STATUS_NO_MEMORY;
    }
    return QOXC_STATUS_OK;
}

QoxCStatus QoxCOptionParser_next(QoxCOptionParser *parser, const char *argument, int *out_is_option,
                                 char **out_long_name, char **out_value)
{
    QOXC_CHECK_ARG(parser != NULL && argument != NULL && out_is_option != NULL && out_long_name != NULL &&
                   out_value != NULL);
    *out_is_option = 0;
    *out_long_name = *out_value = nullptr;
    if (parser->noMoreOptions) return QOXC_STATUS_OK;

    if (parser->waiting) {
        *out_is_option = 1;
        char *text = QoxCString_formatAlloc("%s=%s", parser->waiting, argument);
        if (!text) return QOXC_STATUS_NO_MEMORY;
        QoxCMem_free(parser->waiting);
        parser->waiting = nullptr;
        QoxCStatus st = parseOption(parser, text, 0, 1, out_long_name, out_value);
        QoxCMem_free(text);
        return st;
    }

    if (parser->style == QOXC_OPTION_STYLE_DASH) {
        if (argument[0] != '-' || argument[1] == '\0') return QOXC_STATUS_OK; /* positional, or "-" */
        *out_is_option = 1;
        if (argument[1] == '-') {
            if (argument[2] == '\0') {
                parser->noMoreOptions = 1;
                return QOXC_STATUS_OK;
            }
            return parseOption(parser, argument + 2, 0, 0, out_long_name, out_value);
        }
        return parseOption(parser, argument + 1, 1, 0, out_long_name, out_value);
    }

    if (argument[0] != '/') return QOXC_STATUS_OK;
    *out_is_option = 1;
    return parseOption(parser, argument + 1, 0, 0, out_long_name, out_value);
}

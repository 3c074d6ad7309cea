/* qoxc_option.h - command-line options: records, the table, the parser and
 * the help text.
 *
 * A program builds each option in a record of its own and moves it into
 * the table; the table then owns every text and reference in it:
 *
 *   QoxCOption o;
 *   QoxCOption_init(&o, "image", "i");
 *   QoxCOption_setArgument(QoxCOption_setHelp(&o, "The image"), "file", 1);
 *   QoxCOptionTable_add(table, &o);      // o is cleared; release is harmless
 *   QoxCOption_release(&o);
 *
 * Styles: QOXC_OPTION_STYLE_SLASH ("/image:x") and QOXC_OPTION_STYLE_DASH
 * ("-i x", "-ix", "--image x", "--image=x", "--image:x", "--" ends the
 * options). Long names match case-insensitively and may be abbreviated while
 * the abbreviation is unique; short names match case-sensitively.
 *
 * Statuses: 2 out of memory, 7 empty, given twice, ambiguous or in conflict
 * with its exclusion group, 8 invalid argument, 9 a value is missing or not
 * allowed, 10 no such option (or a required one absent).
 */
#ifndef QOXC_OPTION_H
#define QOXC_OPTION_H

#include <stddef.h>
#include <stdint.h>
#include "config/qoxc_config.h"
#include "foundation/qoxc_refcounted.h"
#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOXC_OPTION_STYLE_SLASH = 0, /* "/long" only; the default of an application */
    QOXC_OPTION_STYLE_DASH = 1   /* "-s" and "--long" */
};

typedef struct QoxCOption QoxCOption;
typedef struct QoxCOptionValidator QoxCOptionValidator;
typedef struct QoxCOptionTable QoxCOptionTable;
typedef struct QoxCOptionParser QoxCOptionParser;

/* Told each accepted value: (long name, value, user data). */
typedef void (*QoxCOptionCallback)(const char *long_name, const char *value, void *user);

/* A counted check of option values; validate answers 0 or a status. */
struct QoxCOptionValidator {
    QoxCRefCounted ref;                                                           /* first: counted */
    QoxCStatus (*validate)(QoxCOptionValidator *self, const QoxCOption *option, const char *value);
    void *user;                                                                   /* the validator's own data */
};

/* One option; the table owns every text and reference in it. */
struct QoxCOption {
    char *shortName;                /* may be empty, e.g. "i" */
    char *longName;                 /* non-empty, unique in the table */
    char *help;                     /* shown by --help */
    uint8_t required;               /* parsing fails with 10 when absent */
    uint8_t repeatable;             /* may be given more than once */
    char *argumentName;             /* empty or null: takes no argument */
    uint8_t argumentMandatory;      /* the option must have a value */
    char *group;                    /* exclusion group, may be empty */
    char *configKey;                /* the value is written here, may be empty */
    QoxCConfig *configStore;        /* counted; null: the application's store */
    QoxCOptionValidator *validator; /* counted, may be null */
    QoxCOptionCallback callback;    /* may be null */
    void *callbackUser;             /* the callback's user data */
};

/* --- records (each setter returns the record, for chaining; a setter that
 *     cannot copy its text leaves the field as it was) --- */
QoxCOption *QoxCOption_init(QoxCOption *record, const char *long_name, const char *short_name);
QoxCOption *QoxCOption_setHelp(QoxCOption *record, const char *help);
QoxCOption *QoxCOption_setRequired(QoxCOption *record, int required);
QoxCOption *QoxCOption_setRepeatable(QoxCOption *record, int repeatable);
QoxCOption *QoxCOption_setArgument(QoxCOption *record, const char *name, int mandatory);
QoxCOption *QoxCOption_clearArgument(QoxCOption *record);
QoxCOption *QoxCOption_setGroup(QoxCOption *record, const char *group);
QoxCOption *QoxCOption_setConfigKey(QoxCOption *record, const char *key, QoxCConfig *store);
QoxCOption *QoxCOption_setValidator(QoxCOption *record, QoxCOptionValidator *validator); /* takes a reference */
QoxCOption *QoxCOption_setCallback(QoxCOption *record, QoxCOptionCallback callback, void *user);
void QoxCOption_release(QoxCOption *record);
int QoxCOption_takesArgument(const QoxCOption *option);

/* --- the table (insertion order is --help order) --- */
QoxCOptionTable *QoxCOptionTable_new(void);
void QoxCOptionTable_free(QoxCOptionTable *table);
QoxCStatus QoxCOptionTable_add(QoxCOptionTable *table, QoxCOption *record);
size_t QoxCOptionTable_count(const QoxCOptionTable *table);
const QoxCOption *QoxCOptionTable_at(const QoxCOptionTable *table, size_t index);
/* By short name (is_short) or long name as described above; null with the
 * status (7 ambiguous, 10 none) in out_status. */
const QoxCOption *QoxCOptionTable_find(const QoxCOptionTable *table, const char *text, int is_short,
                                       QoxCStatus *out_status);
int QoxCOptionTable_exists(const QoxCOptionTable *table, const char *text, int is_short);

/* --- the parser: one command line, argument by argument --- */
QoxCOptionParser *QoxCOptionParser_new(const QoxCOptionTable *table, int style);
void QoxCOptionParser_free(QoxCOptionParser *parser);
/* Classifies one argument. Answers 0 with *out_is_option 0 for a positional
 * argument; 0 with *out_is_option 1 for an option, and then, when it
 * produced a value, fresh copies of the long name and the value (both null
 * while an option still waits for its argument, or after "--"). */
QoxCStatus QoxCOptionParser_next(QoxCOptionParser *parser, const char *argument, int *out_is_option,
                                 char **out_long_name, char **out_value);
/* The long name of an option that still waits for its argument, or null. */
const char *QoxCOptionParser_waiting(const QoxCOptionParser *parser);
/* 1 when the option with this long name was given. */
int QoxCOptionParser_seen(const QoxCOptionParser *parser, const char *long_name);

/* --- the help text --- */
enum { QOXC_HELP_WIDTH = 78 };

/* Everything the help text is made from. */
typedef struct QoxCHelpFormatter {
    const QoxCOptionTable *table; /* options in table order */
    int width;                    /* line width, 78 */
    int column;                   /* help column, computed by the formatter */
    const char *programName;      /* after "usage: " */
    const char *usage;            /* may be null */
    const char *description;      /* may be null */
    const char *epilogue;         /* may be null */
    int style;                    /* QOXC_OPTION_STYLE_... */
} QoxCHelpFormatter;

/* The whole help text as a fresh heap text (null when out of memory). */
char *QoxCHelpFormatter_format(QoxCHelpFormatter *formatter);
/* Word wrapping as the help text does it: text laid out from column `start`,
 * continuation lines indented by `indent`; a fresh heap text or null. */
char *QoxCHelp_wrap(const char *text, int start, int indent, int width);

#ifdef __cplusplus
}
#endif

#endif

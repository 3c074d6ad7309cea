/* qoxc_help.cpp - the --help text and its word wrapping.
 *
 * The text is assembled in memory and handed out whole, so the caller
 * writes it in one piece.
 */
#include "application/qoxc_option.h"

#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"

namespace {

/* A growable text that remembers the column of its last line. */
struct Text {
    char *data;      /* heap block or null */
    size_t length;   /* bytes used */
    size_t capacity; /* bytes allocated */
    int column;      /* column after the last byte */
    int failed;      /* an allocation failed; the text is incomplete */
};

void put(Text *t, const char *bytes, size_t n)
{
    if (t->failed) return;
    if (t->length + n + 1 > t->capacity) {
        size_t cap = t->capacity ? t->capacity : 256;
        while (cap < t->length + n + 1) cap *= 2;
        char *grown = static_cast<char *>(QoxCMem_realloc(t->data, cap));
        if (!grown) {
            t->failed = 1;
            return;
        }
        t->data = grown;
        t->capacity = cap;
    }
    memcpy(t->data + t->length, bytes, n);
    t->length += n;
    t->data[t->length] = '\0';
    for (size_t i = 0; i < n; ++i) t->column = bytes[i] == '\n' ? 0 : t->column + 1;
}

void addText(Text *t, const char *s) { put(t, s, strlen(s)); }

void spaces(Text *t, int n)
{
    for (int i = 0; i < n; ++i) put(t, " ", 1);
}

void newline(Text *t, int indent)
{
    put(t, "\n", 1);
    spaces(t, indent);
}

/* Lays text out from the current column: words move to a fresh line when
 * they would pass `width`, and words longer than a line are cut. */
void wrap(Text *t, const char *text, int indent, int width)
{
    int piece = width - indent > 1 ? width - indent : 1;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            if (t->column < width) put(t, " ", 1);
            ++p;
        } else if (*p == '\n') {
            newline(t, indent);
            ++p;
        } else if (*p == '\t') {
            int next = (t->column / 4 + 1) * 4;
            if (next > width) next = width;
            spaces(t, next - t->column);
            ++p;
        } else {
            int len = static_cast<int>(strcspn(p, " \n\t"));
            while (len > 0) {
                int n = len < piece ? len : piece;
                if (t->column + n > width) newline(t, indent);
                put(t, p, static_cast<size_t>(n));
                p += n;
                len -= n;
            }
        }
    }
}

/* The label of one option, e.g. "-ifile, --image=file". */
void label(Text *t, const QoxCOption *o, int style)
{
    const char *arg = QoxCOption_takesArgument(o) ? o->argumentName : nullptr;
    if (style == QOXC_OPTION_STYLE_DASH) {
        if (o->shortName && o->shortName[0]) {
            addText(t, "-");
            addText(t, o->shortName);
            if (arg && o->argumentMandatory) addText(t, arg);
            if (arg && !o->argumentMandatory) addText(t, "["), addText(t, arg), addText(t, "]");
            if (o->longName && o->longName[0]) addText(t, ", ");
        }
        if (o->longName && o->longName[0]) addText(t, "--"), addText(t, o->longName);
    } else if (o->longName && o->longName[0]) {
        addText(t, "/");
        addText(t, o->longName);
    }
    if (o->longName && o->longName[0] && arg) {
        if (o->argumentMandatory) addText(t, "="), addText(t, arg);
        else addText(t, "[="), addText(t, arg), addText(t, "]");
    }
}

int labelWidth(const QoxCOption *o, int style)
{
    Text t = {};
    label(&t, o, style);
    int width = static_cast<int>(t.length);
    QoxCMem_free(t.data);
    return width;
}

char *finish(Text *t)
{
    if (t->failed || !t->data) {
        QoxCMem_free(t->data);
        return nullptr;
    }
    return t->data;
}

} // namespace

char *QoxCHelp_wrap(const char *text, int start, int indent, int width)
{
    QOXC_CHECK_ARG_RET(text != NULL, NULL);
    Text t = {};
    put(&t, "", 0);
    t.column = start;
    wrap(&t, text, indent, width);
    return finish(&t);
}

char *QoxCHelpFormatter_format(QoxCHelpFormatter *f)
{
    QOXC_CHECK_ARG_RET(f != NULL && f->table != NULL, NULL);
    int width = f->width > 0 ? f->width : QOXC_HELP_WIDTH;
    const char *name = f->programName ? f->programName : "application";
    Text t = {};
    addText(&t, "usage: ");
    addText(&t, name);
    if (f->usage && f->usage[0]) {
        /* The usage text wraps as if the line began with the program name. */
        int start = static_cast<int>(strlen(name)) + 1;
        addText(&t, " ");
        t.column = start;
        wrap(&t, f->usage, start, width);
    }
    addText(&t, "\n");
    if (f->description && f->description[0]) {
        wrap(&t, f->description, 0, width);
        addText(&t, "\n\n");
    }
    size_t count = QoxCOptionTable_count(f->table);
    f->column = 0;
    for (size_t i = 0; i < count; ++i) {
        int w = labelWidth(QoxCOptionTable_at(f->table, i), f->style) + 2;
        if (w > f->column) f->column = w;
    }
    for (size_t i = 0; i < count; ++i) {
        const QoxCOption *o = QoxCOptionTable_at(f->table, i);
        label(&t, o, f->style);
        spaces(&t, f->column - t.column);
        if (o->help) wrap(&t, o->help, f->column, width);
        addText(&t, "\n");
    }
    if (f->epilogue && f->epilogue[0]) {
        addText(&t, "\n");
        wrap(&t, f->epilogue, 0, width);
        addText(&t, "\n");
    }
    return finish(&t);
}

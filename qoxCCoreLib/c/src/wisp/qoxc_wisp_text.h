/* qoxc_wisp_text.h - path text reading and writing shared by the wisp
 * styling passes and the glyph renderer (module-internal).
 *
 * Reading: spaces and commas separate; a letter is a command; anything else
 * must be a decimal number (sign, digits, point, digits, exponent). Writing:
 * "%.2f " numbers into a fixed buffer that remembers when it overflowed, or
 * straight to the float a path reader would read back from that text.
 */
#ifndef QOXC_WISP_TEXT_H
#define QOXC_WISP_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

/* A cursor over skeleton text. */
struct QoxCWispReader {
    const char *text; /* terminated */
    size_t pos;       /* next character */
};

/* What the reader found next. */
enum QoxCWispToken {
    QOXC_WISP_TOKEN_END,     /* end of text */
    QOXC_WISP_TOKEN_COMMAND, /* a letter, in *out_letter */
    QOXC_WISP_TOKEN_NUMBER,  /* a number, in *out_value */
    QOXC_WISP_TOKEN_BAD      /* text that is neither */
};

QoxCWispToken QoxCWispReader_next(QoxCWispReader *r, char *out_letter, double *out_value);

/* Whole commands from path text: a letter with its numbers. Numbers keep
 * going to the last letter while they come (after M to L, after m to l);
 * numbers before any letter go to M. */
struct QoxCWispCommandReader {
    QoxCWispReader tokens;
    const char *allowed; /* the letters the caller takes */
    char current;        /* the letter numbers go to */
};

/* What the command reader found next. */
enum QoxCWispStep {
    QOXC_WISP_STEP_END,     /* end of text, between commands */
    QOXC_WISP_STEP_COMMAND, /* a whole command */
    QOXC_WISP_STEP_BAD      /* not path text, a letter not allowed, a command cut short, numbers after Z */
};

void QoxCWispCommandReader_init(QoxCWispCommandReader *r, const char *text, const char *allowed);
/* The next command: its letter as written (Z and z come alone) and its
 * numbers, QoxCWisp_commandArity of its upper-case letter, into v. */
QoxCWispStep QoxCWispCommandReader_next(QoxCWispCommandReader *r, char *out_cmd, double v[7]);

/* An output text under construction. */
struct QoxCWispWriter {
    char *out;       /* capacity bytes */
    size_t capacity; /* including the terminator */
    size_t length;   /* written so far, not counting the terminator */
    bool full;       /* something did not fit */
};

void QoxCWispWriter_init(QoxCWispWriter *w, char *out, size_t capacity);
void QoxCWispWriter_text(QoxCWispWriter *w, const char *text);
void QoxCWispWriter_letter(QoxCWispWriter *w, char letter); /* "%c " */
void QoxCWispWriter_number(QoxCWispWriter *w, double v);    /* "%.2f " */

/* The float a path or transform reader makes of v written "%.<places>f",
 * without the text: v rounded on its exact binary value (ties to even),
 * then the float nearest that decimal (ties to even), the sign (of zero
 * too) kept. False, with nothing written, for places outside 1..6, when
 * v × 10^places reaches 1e9 or when v is not finite: those take the text.
 * The hundredths form is what QoxCWispWriter_number's text reads back as. */
bool QoxCWisp_decimalFloat(double v, int places, float *out);
bool QoxCWisp_hundredthsFloat(double v, float *out);

/* What QoxCWispWriter_number writes for v, as the reader reads it back:
 * the text's length and the reader's value. False when the writer would
 * mark itself full instead; *out_readable false (value 0) when the text
 * would not read back as a number (v not finite). */
bool QoxCWisp_hundredthsDouble(double v, double *out_value, size_t *out_length, bool *out_readable);

/* ---- Commands ----------------------------------------------------------------
 * Path text read once into drawing commands with absolute coordinates, for
 * the renderer's walks over a styled skeleton. */

/* One drawing command. */
struct QoxCWispCommand {
    char op;     /* upper-case letter */
    double v[7]; /* its numbers (QoxCWisp_commandArity of them) */
};

/* A growing list of commands: a local array, the heap beyond it. */
struct QoxCWispCommands {
    QoxCWispCommand *items;     /* local or a heap block */
    uint32_t count;             /* held */
    uint32_t capacity;          /* room in items */
    bool unreadable;            /* a rewrite wrote a number that reads back as no number */
    QoxCWispCommand local[128]; /* enough for nearly every glyph */
};

void QoxCWispCommands_init(QoxCWispCommands *c);
void QoxCWispCommands_free(QoxCWispCommands *c); /* back to empty (and initialised) */
/* Appends op with its n numbers; false when out of memory. */
bool QoxCWispCommands_push(QoxCWispCommands *c, char op, const double *v, int n);

/* Reads path text into commands (relative ones, which only an unstyled
 * stored skeleton could hold, resolved against the current point; a
 * repeated M is L); false on text that is not path text, or no memory. */
bool QoxCWisp_readCommands(const char *text, QoxCWispCommands *out);

/* QoxCWisp_rewrite without the text: the commands QoxCWisp_readCommands
 * would read from its output at that capacity, and the same status. When
 * the status is OK but out->unreadable is set, reading the text would have
 * failed. */
QoxCStatus QoxCWisp_rewriteCommands(const char *skeleton, double second, int flag, size_t capacity,
                                    QoxCWispCommands *out);

/* Numbers each command takes: A 7, C 6, Q and S 4, H and V 1, Z 0, others 2. */
int QoxCWisp_commandArity(char command);

/* An elliptical arc in centre form (the SVG endpoint-to-centre conversion):
 * a point at angle a lies at (cos_phi*rx*cos a - sin_phi*ry*sin a + cx,
 * sin_phi*rx*cos a + cos_phi*ry*sin a + cy) for a from start to start + sweep. */
struct QoxCWispArc {
    double cx, cy;           /* centre */
    double rx, ry;           /* radii, grown when too small to reach the end */
    double cos_phi, sin_phi; /* rotation */
    double start, sweep;     /* start angle and signed sweep, radians */
};

/* Converts the arc from (sx, sy) to (ex, ey); the radii must be positive. */
void QoxCWisp_arcCentre(double sx, double sy, double ex, double ey, double rx, double ry, double phi_deg,
                        bool large, bool sweep, QoxCWispArc *out);

#endif

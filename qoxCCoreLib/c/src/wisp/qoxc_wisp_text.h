/* qoxc_wisp_text.h - path text reading and writing shared by the wisp
 * styling passes (module-internal).
 *
 * Reading: spaces and commas separate; a letter is a command; anything else
 * must be a decimal number (sign, digits, point, digits, exponent). Writing:
 * "%.2f " numbers into a fixed buffer that remembers when it overflowed.
 */
#ifndef QOXC_WISP_TEXT_H
#define QOXC_WISP_TEXT_H

#include <stddef.h>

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

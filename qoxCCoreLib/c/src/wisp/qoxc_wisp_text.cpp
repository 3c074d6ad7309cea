/* qoxc_wisp_text.cpp - path text reading and writing for the styling passes. */
#include "wisp/qoxc_wisp_text.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "string/qoxc_format.h"
#include "typeraster/qoxc_typeraster_number.h"

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

QoxCWispToken QoxCWispReader_next(QoxCWispReader *r, char *out_letter, double *out_value)
{
    const char *t = r->text;
    while (t[r->pos] == ' ' || t[r->pos] == ',')
        r->pos++;
    char c = t[r->pos];
    if (c == '\0')
        return QOXC_WISP_TOKEN_END;
    if (is_letter(c)) {
        r->pos++;
        *out_letter = c;
        return QOXC_WISP_TOKEN_COMMAND;
    }
    size_t p = r->pos, digits = 0;
    if (t[p] == '+' || t[p] == '-')
        p++;
    while (is_digit(t[p])) {
        p++;
        digits++;
    }
    if (t[p] == '.') {
        p++;
        while (is_digit(t[p])) {
            p++;
            digits++;
        }
    }
    if (digits == 0)
        return QOXC_WISP_TOKEN_BAD;
    if (t[p] == 'e' || t[p] == 'E') {
        size_t q = p + 1;
        if (t[q] == '+' || t[q] == '-')
            q++;
        if (is_digit(t[q])) {
            while (is_digit(t[q]))
                q++;
            p = q;
        }
    }
    /* The token is validated above. Short tokens (nearly all: the passes
     * write hundredths) convert exactly without strtod; the rest go to
     * strtod (C locale: the library never changes it), long tokens cut like
     * the path reader's. */
    char token[64];
    size_t n = p - r->pos;
    if (n > sizeof token - 1 || !QoxCTypeRasterNumber_quickDouble(t + r->pos, n, out_value)) {
        n = n < sizeof token - 1 ? n : sizeof token - 1;
        memcpy(token, t + r->pos, n);
        token[n] = '\0';
        *out_value = strtod(token, nullptr);
    }
    r->pos = p;
    return QOXC_WISP_TOKEN_NUMBER;
}

void QoxCWispWriter_init(QoxCWispWriter *w, char *out, size_t capacity)
{
    w->out = out;
    w->capacity = capacity;
    w->length = 0;
    w->full = capacity == 0;
    if (capacity)
        out[0] = '\0';
}

static void append(QoxCWispWriter *w, const char *s, size_t n)
{
    if (w->full)
        return;
    if (w->length + n + 1 > w->capacity) {
        w->full = true;
        return;
    }
    memcpy(w->out + w->length, s, n);
    w->length += n;
    w->out[w->length] = '\0';
}

void QoxCWispWriter_text(QoxCWispWriter *w, const char *text) { append(w, text, strlen(text)); }

void QoxCWispWriter_letter(QoxCWispWriter *w, char letter)
{
    char s[2] = {letter, ' '};
    append(w, s, 2);
}

void QoxCWispWriter_number(QoxCWispWriter *w, double v)
{
    char s[48];
    int n;
    /* Most coordinates are modest: write hundredths directly. Rounding the
     * scaled value agrees with "%.2f" except near a tie, where the exact
     * binary value decides; those, and extreme values, take the formatter. */
    double scaled = fabs(v) * 100.0;
    double frac = scaled - floor(scaled);
    if (fabs(v) < 1e12 && fabs(frac - 0.5) > 1e-6) {
        unsigned long long h = (unsigned long long)(scaled + 0.5);
        char digits[32];
        int len = 0;
        unsigned long long whole = h / 100;
        unsigned frac = (unsigned)(h % 100);
        do {
            digits[len++] = (char)('0' + whole % 10);
            whole /= 10;
        } while (whole);
        n = 0;
        if (signbit(v))
            s[n++] = '-';
        while (len)
            s[n++] = digits[--len];
        s[n++] = '.';
        s[n++] = (char)('0' + frac / 10);
        s[n++] = (char)('0' + frac % 10);
        s[n++] = ' ';
    } else {
        n = QoxCString_format(s, sizeof s, "%.2f ", v);
        if (n < 0 || (size_t)n >= sizeof s) {
            w->full = true;
            return;
        }
    }
    append(w, s, (size_t)n);
}

int QoxCWisp_commandArity(char command)
{
    switch (command) {
    case 'A': return 7;
    case 'C': return 6;
    case 'Q':
    case 'S': return 4;
    case 'H':
    case 'V': return 1;
    case 'Z': return 0;
    default: return 2;
    }
}

void QoxCWisp_arcCentre(double sx, double sy, double ex, double ey, double rx, double ry, double phi_deg,
                        bool large, bool sweep, QoxCWispArc *out)
{
    const double pi = 3.14159265358979323846;
    double phi = phi_deg * pi / 180.0, cp = cos(phi), sp = sin(phi);
    double hx = (sx - ex) / 2.0, hy = (sy - ey) / 2.0;
    double x1 = cp * hx + sp * hy, y1 = -sp * hx + cp * hy;
    double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1.0) {
        rx *= sqrt(lambda);
        ry *= sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = (num > 0 && den > 0) ? sqrt(num / den) : 0.0;
    if (large == sweep)
        coef = -coef;
    double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    out->cx = cp * cx1 - sp * cy1 + (sx + ex) / 2.0;
    out->cy = sp * cx1 + cp * cy1 + (sy + ey) / 2.0;
    out->rx = rx;
    out->ry = ry;
    out->cos_phi = cp;
    out->sin_phi = sp;
    out->start = atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double delta = atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - out->start;
    if (!sweep && delta > 0)
        delta -= 2.0 * pi;
    else if (sweep && delta < 0)
        delta += 2.0 * pi;
    out->sweep = delta;
}

/* qoxc_wisp_text.cpp - path text reading and writing for the styling passes.
 *
 * Sections: reading, decimals as floats (what written numbers read back
 * as, without the text), writing, commands, arity and arcs.
 */
#include "wisp/qoxc_wisp_text.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"
#include "typeraster/qoxc_typeraster_number.h"

/* Powers of ten that are exact doubles. */
static constexpr double k_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* ---- Reading ------------------------------------------------------------------ */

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
    /* Skeletons are almost all whole numbers: up to 15 digits, with no
     * point or exponent after them, are the double of their value exactly,
     * as the full reading below would give (a lone "-0" included). */
    {
        size_t i = r->pos + (c == '-' ? 1 : 0);
        const size_t first = i;
        uint64_t whole = 0;
        while (t[i] >= '0' && t[i] <= '9' && i - first < 15)
            whole = whole * 10 + (uint64_t)(t[i++] - '0');
        const char after = t[i];
        if (i > first && !(after >= '0' && after <= '9') && after != '.' && after != 'e' && after != 'E') {
            *out_value = c == '-' ? -(double)whole : (double)whole;
            r->pos = i;
            return QOXC_WISP_TOKEN_NUMBER;
        }
    }
    QoxCTypeRasterDecimal d;
    size_t end = 0;
    if (!QoxCTypeRasterNumber_token(t, SIZE_MAX, r->pos, &end, &d))
        return QOXC_WISP_TOKEN_BAD;
    *out_value = QoxCTypeRasterNumber_convertDouble(t + r->pos, end - r->pos, &d);
    r->pos = end;
    return QOXC_WISP_TOKEN_NUMBER;
}

/* ---- Decimals as floats ---------------------------------------------------- */

namespace {

constexpr float k_pow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};

// A 128-bit unsigned number as two halves.
struct Wide {
    uint64_t hi, lo; /* value = hi × 2^64 + lo */
};

// a × b for b below 2^32.
Wide wide_times(uint64_t a, uint32_t b)
{
    uint64_t low = (a & 0xFFFFFFFFu) * b;
    uint64_t mid = (a >> 32) * b + (low >> 32);
    return Wide{mid >> 32, (mid << 32) | (low & 0xFFFFFFFFu)};
}

// a × 2^shift for a below 2^32 and shift below 96.
Wide wide_shifted(uint64_t a, int shift)
{
    if (shift >= 64)
        return Wide{a << (shift - 64), 0};
    return Wide{shift ? a >> (64 - shift) : 0, a << shift};
}

int wide_compare(Wide x, Wide y)
{
    if (x.hi != y.hi)
        return x.hi > y.hi ? 1 : -1;
    return x.lo > y.lo ? 1 : x.lo < y.lo ? -1 : 0;
}

// Sign of v × 10^places - (k + 1/2) for a positive v with v × 10^places
// below 1e9 and k = floor of the rounded product, decided exactly: with
// v = m × 2^-shift (m below 2^53), compare m × 2 × 10^places with
// (2k + 1) × 2^shift in 128 bits.
int sign_against_half(double v, int places, double k)
{
    int ex = 0;
    double fr = frexp(v, &ex);
    const uint64_t m = (uint64_t)ldexp(fr, 53); /* exact: 53 bits */
    const int shift = 53 - ex;
    if (shift <= 0) /* v is a whole number: v × 10^places is too, never a half */
        return 1;
    if (shift >= 96)
        return -1; /* v is far too small to be near a half */
    const Wide lhs = wide_times(m, 2 * (uint32_t)k_pow10[places]);
    return wide_compare(lhs, wide_shifted(2 * (uint64_t)k + 1, shift));
}

// The float nearest n / 10^places (ties to even) for n below 1e9. Dividing
// in double and narrowing rounds twice; that differs from one rounding only
// when the double quotient lies exactly halfway between two floats, and
// there the exact product of that quotient and 10^places against n decides.
float float_of_decimal(uint64_t n, int places)
{
    if (n <= (uint64_t{1} << 24))
        return (float)n / k_pow10f[places]; /* both exact floats: one correct rounding */
    double q = (double)n / k_pow10[places];
    uint64_t bits;
    memcpy(&bits, &q, sizeof bits);
    const uint64_t dropped = (uint64_t{1} << 29) - 1; /* double bits a float drops */
    if ((bits & dropped) != (uint64_t{1} << 28))
        return (float)q;
    /* Halfway, q has at most 25 significant bits, so q × 10^places (20 bits
     * at most) is exact; it lies within a factor of two of n, so the
     * difference is exact too. */
    double diff = q * k_pow10[places] - (double)n;
    if (diff == 0)
        return (float)q; /* a true tie: narrowing rounds it to even */
    uint64_t low_bits = bits & ~dropped, high_bits = low_bits + (dropped + 1);
    double low, high;
    memcpy(&low, &low_bits, sizeof low);
    memcpy(&high, &high_bits, sizeof high);
    return (float)(diff > 0 ? low : high); /* q above the true value: the float below */
}

// The whole number of 10^-places units a positive v rounds to, as "%.<places>f"
// writes it, for v × 10^places below 1e9 (false beyond, or not finite).
bool decimal_units(double a, int places, uint64_t *out)
{
    if (!(a * k_pow10[places] < 1e9))
        return false;
    /* Rounding the scaled value is right away from a tie, as the writer
     * does; near one the exact binary value decides, ties to even. Below
     * 1e9 the scaled value is within 1e-7 of the exact one, so this is also
     * what the formatter would write. */
    const double scaled = a * k_pow10[places];
    const double k = (double)(uint64_t)scaled; /* floor: scaled is below 1e9 and not negative */
    if (fabs(scaled - k - 0.5) > 1e-6)
        *out = (uint64_t)(scaled + 0.5);
    else {
        int side = sign_against_half(a, places, k);
        *out = (uint64_t)k + (side > 0 || (side == 0 && ((uint64_t)k & 1)) ? 1 : 0);
    }
    return true;
}

// "[-]whole.hh " for n hundredths (as "%.2f " writes them), into s; its
// length. s holds at least 26 characters.
size_t hundredths_text(uint64_t n, bool negative, char *s)
{
    char digits[24];
    int count = 0;
    for (uint64_t whole = n / 100; count == 0 || whole != 0; whole /= 10)
        digits[count++] = (char)('0' + whole % 10);
    size_t length = 0;
    if (negative)
        s[length++] = '-';
    while (count)
        s[length++] = digits[--count];
    s[length++] = '.';
    s[length++] = (char)('0' + n % 100 / 10);
    s[length++] = (char)('0' + n % 10);
    s[length++] = ' ';
    return length;
}

// The length hundredths_text gives, without writing the text.
size_t hundredths_length(uint64_t n, bool negative)
{
    size_t digits = 1;
    for (uint64_t whole = n / 100; whole >= 10; whole /= 10)
        digits++;
    return (negative ? 1 : 0) + digits + 4;
}

} // namespace

bool QoxCWisp_decimalFloat(double v, int places, float *out)
{
    uint64_t n;
    if (places < 1 || places > 6 || !decimal_units(fabs(v), places, &n))
        return false;
    float f = float_of_decimal(n, places);
    *out = signbit(v) ? -f : f;
    return true;
}

bool QoxCWisp_hundredthsFloat(double v, float *out) { return QoxCWisp_decimalFloat(v, 2, out); }

bool QoxCWisp_hundredthsDouble(double v, double *out_value, size_t *out_length, bool *out_readable)
{
    uint64_t n;
    if (decimal_units(fabs(v), 2, &n)) {
        /* Its text reads back as n / 100 in one correct division. */
        double value = n == 0 ? 0.0 : (double)n / 100.0;
        *out_value = signbit(v) ? -value : value;
        *out_length = hundredths_length(n, signbit(v));
        *out_readable = true;
        return true;
    }
    /* Extremes: the writer's and the reader's own word. */
    char text[64];
    QoxCWispWriter w;
    QoxCWispWriter_init(&w, text, sizeof text);
    QoxCWispWriter_number(&w, v);
    *out_length = w.length;
    *out_value = 0;
    *out_readable = false;
    if (w.full)
        return false;
    QoxCWispReader rd = {text, 0};
    char letter = 0;
    *out_readable = QoxCWispReader_next(&rd, &letter, out_value) == QOXC_WISP_TOKEN_NUMBER;
    return true;
}

/* ---- Writing ------------------------------------------------------------------ */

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
    uint64_t n;
    int length;
    if (decimal_units(fabs(v), 2, &n))
        length = (int)hundredths_text(n, signbit(v), s);
    else {
        length = QoxCString_format(s, sizeof s, "%.2f ", v); /* extremes */
        if (length < 0 || (size_t)length >= sizeof s) {
            w->full = true;
            return;
        }
    }
    append(w, s, (size_t)length);
}

/* ---- Commands ------------------------------------------------------------------ */

void QoxCWispCommands_init(QoxCWispCommands *c)
{
    c->items = c->local;
    c->count = 0;
    c->capacity = sizeof c->local / sizeof c->local[0];
    c->unreadable = false;
}

void QoxCWispCommands_free(QoxCWispCommands *c)
{
    if (c->items != c->local)
        QoxCMem_free(c->items);
    QoxCWispCommands_init(c);
}

bool QoxCWispCommands_push(QoxCWispCommands *c, char op, const double *v, int n)
{
    if (c->count == c->capacity) {
        if (c->capacity > UINT32_MAX / 2 / sizeof(QoxCWispCommand))
            return false;
        uint32_t cap = c->capacity * 2;
        QoxCWispCommand *grown = (QoxCWispCommand *)QoxCMem_alloc((size_t)cap * sizeof(QoxCWispCommand));
        if (!grown)
            return false;
        memcpy(grown, c->items, (size_t)c->count * sizeof(QoxCWispCommand));
        if (c->items != c->local)
            QoxCMem_free(c->items);
        c->items = grown;
        c->capacity = cap;
    }
    QoxCWispCommand *cmd = &c->items[c->count++];
    cmd->op = op;
    for (int i = 0; i < n; i++)
        cmd->v[i] = v[i];
    return true;
}

bool QoxCWisp_readCommands(const char *text, QoxCWispCommands *out)
{
    QoxCWispCommandReader rd;
    QoxCWispCommandReader_init(&rd, text, "MLHVCSQTAZmlhvcsqtaz");
    double v[7] = {};
    double cx = 0, cy = 0, sx = 0, sy = 0;
    for (;;) {
        char cmd = 0;
        QoxCWispStep step = QoxCWispCommandReader_next(&rd, &cmd, v);
        if (step != QOXC_WISP_STEP_COMMAND)
            return step == QOXC_WISP_STEP_END;
        if (cmd == 'Z' || cmd == 'z') {
            cx = sx;
            cy = sy;
            if (!QoxCWispCommands_push(out, 'Z', v, 0))
                return false;
            continue;
        }
        const bool relative = cmd >= 'a';
        const char up = relative ? (char)(cmd - 'a' + 'A') : cmd;
        const int need = QoxCWisp_commandArity(up);
        if (relative) {
            if (up == 'H')
                v[0] += cx;
            else if (up == 'V')
                v[0] += cy;
            else if (up == 'A') {
                v[5] += cx;
                v[6] += cy;
            } else
                for (int i = 0; i < need; i += 2) {
                    v[i] += cx;
                    v[i + 1] += cy;
                }
        }
        if (up == 'H')
            cx = v[0];
        else if (up == 'V')
            cy = v[0];
        else {
            cx = v[need - 2];
            cy = v[need - 1];
        }
        if (up == 'M') {
            sx = cx;
            sy = cy;
        }
        if (!QoxCWispCommands_push(out, up, v, need))
            return false;
    }
}

void QoxCWispCommandReader_init(QoxCWispCommandReader *r, const char *text, const char *allowed)
{
    r->tokens = QoxCWispReader{text, 0};
    r->allowed = allowed;
    r->current = 'M';
}

QoxCWispStep QoxCWispCommandReader_next(QoxCWispCommandReader *r, char *out_cmd, double v[7])
{
    int have = 0;
    for (;;) {
        char letter = 0;
        double value = 0;
        QoxCWispToken t = QoxCWispReader_next(&r->tokens, &letter, &value);
        if (t == QOXC_WISP_TOKEN_END)
            return have == 0 ? QOXC_WISP_STEP_END : QOXC_WISP_STEP_BAD;
        if (t == QOXC_WISP_TOKEN_BAD)
            return QOXC_WISP_STEP_BAD;
        if (t == QOXC_WISP_TOKEN_COMMAND) {
            if (have != 0 || !strchr(r->allowed, letter))
                return QOXC_WISP_STEP_BAD;
            r->current = letter;
            if (letter == 'Z' || letter == 'z') {
                *out_cmd = letter;
                return QOXC_WISP_STEP_COMMAND;
            }
            continue;
        }
        const char cmd = r->current;
        const bool relative = cmd >= 'a';
        const int need = QoxCWisp_commandArity(relative ? (char)(cmd - 'a' + 'A') : cmd);
        if (need == 0)
            return QOXC_WISP_STEP_BAD; /* numbers after Z */
        v[have++] = value;
        if (have < need)
            continue;
        *out_cmd = cmd;
        if (cmd == 'M' || cmd == 'm')
            r->current = relative ? 'l' : 'L';
        return QOXC_WISP_STEP_COMMAND;
    }
}


/* ---- Arity and arcs ------------------------------------------------------------- */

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

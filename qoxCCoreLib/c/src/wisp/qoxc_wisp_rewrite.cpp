/* qoxc_wisp_rewrite.cpp - the family rewrite of a skeleton.
 *
 * The output is absolute path text with "%.2f " numbers: lines go through a
 * merger (collinear runs become one line, zero-length ones vanish), arcs
 * become cubics whose bulge the family's second factor sets, or, for the
 * octagon family, polylines through the corners of an octagon, and a
 * subpath drawn back to its start is closed so it gets joins, not caps.
 *
 * The renderer takes the same rewrite as commands instead of text: each
 * number goes straight to the value reading its text back would give.
 *
 * Sections: state and the line merger, arcs, the command loop.
 */
#include <math.h>

#include "wisp/qoxc_wisp.h"
#include "wisp/qoxc_wisp_text.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;

/* A point in font units. */
struct Pt {
    double x, y;
};

bool near_pt(Pt a, Pt b, double eps) { return fabs(a.x - b.x) <= eps && fabs(a.y - b.y) <= eps; }

/* ---- State and the line merger ---------------------------------------- */

/* The rewrite in progress. */
struct Rewrite {
    QoxCWispWriter w;       /* text output */
    QoxCWispCommands *cmds; /* or, when set, command output */
    size_t length;          /* commands: length the text would have */
    bool full;              /* commands: a number the writer could not write */
    bool no_memory;         /* commands: the list could not grow */
    double second;          /* arc bulge factor F */
    int flag;               /* 1: octagon arcs */
    Pt cur;                 /* current point */
    Pt start;               /* start of the current subpath */
    Pt written;             /* last written point W */
    Pt pending;             /* pending line end P */
    bool has_pending;       /* P is set */
    int segments;           /* drawn since the last M or Z */
};

/* Writes one command and its numbers: as text, or as the command reading
 * that text back would give, counting the text's length. */
void emit(Rewrite *r, char letter, const double *v, int n)
{
    if (!r->cmds) {
        QoxCWispWriter_letter(&r->w, letter);
        for (int i = 0; i < n; i++)
            QoxCWispWriter_number(&r->w, v[i]);
        return;
    }
    double read[7] = {};
    r->length += 2;
    for (int i = 0; i < n; i++) {
        size_t length = 0;
        bool readable = true;
        if (!QoxCWisp_hundredthsDouble(v[i], &read[i], &length, &readable))
            r->full = true;
        if (!readable)
            r->cmds->unreadable = true;
        r->length += length;
    }
    if (!QoxCWispCommands_push(r->cmds, letter, read, n))
        r->no_memory = true;
}

void write_point(Rewrite *r, char letter, Pt p)
{
    const double v[2] = {p.x, p.y};
    emit(r, letter, v, 2);
}

void flush_pending(Rewrite *r)
{
    if (!r->has_pending)
        return;
    write_point(r, 'L', r->pending);
    r->written = r->pending;
    r->has_pending = false;
}

void merge_line(Rewrite *r, Pt n)
{
    if (r->has_pending) {
        Pt p = r->pending, w = r->written;
        double ax = p.x - w.x, ay = p.y - w.y;
        double bx = n.x - p.x, by = n.y - p.y;
        double g = bx * ax + by * ay;
        if (g > 0 && fabs(ax * by - ay * bx) <= 0.002 * g) {
            r->pending = n;
            return;
        }
        flush_pending(r);
    }
    if (near_pt(n, r->written, 0.01))
        return;
    r->pending = n;
    r->has_pending = true;
}

/* Closes the subpath when it came back to its start after more than one
 * segment; called before a new M and at the end. */
void auto_close(Rewrite *r)
{
    if (r->segments > 1 && near_pt(r->cur, r->start, 0.01)) {
        if (r->has_pending && near_pt(r->pending, r->start, 0.01))
            r->has_pending = false; /* Z draws that line */
        flush_pending(r);
        emit(r, 'Z', nullptr, 0);
        r->cur = r->written = r->start;
    }
    r->segments = 0;
}

/* ---- Arcs ------------------------------------------------------------------ */

void arc_to(Rewrite *r, double rx, double ry, double phi_deg, bool large, bool sweep, Pt e)
{
    Pt s = r->cur;
    rx = fabs(rx);
    ry = fabs(ry);
    if (rx < 1e-9 || ry < 1e-9 || near_pt(s, e, 1e-9)) {
        merge_line(r, e);
        r->cur = e;
        return;
    }
    QoxCWispArc arc;
    QoxCWisp_arcCentre(s.x, s.y, e.x, e.y, rx, ry, phi_deg, large, sweep, &arc);
    rx = arc.rx;
    ry = arc.ry;
    const double cp = arc.cos_phi, sp = arc.sin_phi, cx = arc.cx, cy = arc.cy;
    const double t1 = arc.start, delta = arc.sweep;

    auto place = [&](double u, double v) {
        return Pt{cp * rx * u - sp * ry * v + cx, sp * rx * u + cp * ry * v + cy};
    };

    if (!r->flag) {
        int n = (int)ceil(fabs(delta) / (k_pi / 2.0) - 1e-6);
        if (n < 1)
            n = 1;
        double d = delta / n;
        double k = (4.0 / 3.0) * tan(d / 4.0) * r->second;
        flush_pending(r);
        for (int i = 0; i < n; i++) {
            double a1 = t1 + i * d, a2 = a1 + d;
            Pt c1 = place(cos(a1) - k * sin(a1), sin(a1) + k * cos(a1));
            Pt c2 = place(cos(a2) + k * sin(a2), sin(a2) - k * cos(a2));
            Pt end = (i == n - 1) ? e : place(cos(a2), sin(a2));
            const double v[6] = {c1.x, c1.y, c2.x, c2.y, end.x, end.y};
            emit(r, 'C', v, 6);
        }
        r->cur = r->written = e;
        return;
    }

    /* Octagon: the corners where the square's sides are cut at k. */
    double k = (4.0 / 3.0) * tan(k_pi / 8.0) * r->second;
    double ts = delta >= 0 ? t1 : t1 + delta, len = fabs(delta);
    double angles[16];
    int count = 0;
    for (int i = -8; i <= 8 && count < 16; i++) {
        double cand[2] = {atan2(k, 1.0) + i * k_pi / 2.0, atan2(1.0, k) + i * k_pi / 2.0};
        for (int j = 0; j < 2 && count < 16; j++)
            if (cand[j] > ts + 0.14 && cand[j] < ts + len - 0.14)
                angles[count++] = cand[j];
    }
    for (int n = 0; n < count; n++) {
        double a = angles[delta >= 0 ? n : count - 1 - n];
        double q = floor(a / (k_pi / 2.0)) * (k_pi / 2.0);
        double ux = 1.0, uy = k;
        if (a - q >= k_pi / 4.0) {
            ux = k;
            uy = 1.0;
        }
        double cq = cos(q), sq = sin(q);
        merge_line(r, place(cq * ux - sq * uy, sq * ux + cq * uy));
    }
    merge_line(r, e);
    r->cur = e;
}

/* ---- The command loop ------------------------------------------------------ */

bool act(Rewrite *r, char cmd, const double *v)
{
    switch (cmd) {
    case 'M':
        auto_close(r);
        flush_pending(r);
        r->cur = r->start = r->written = Pt{v[0], v[1]};
        write_point(r, 'M', r->cur);
        r->segments = 0;
        return true;
    case 'L':
        merge_line(r, Pt{v[0], v[1]});
        r->cur = Pt{v[0], v[1]};
        r->segments++;
        return true;
    case 'A':
        arc_to(r, v[0], v[1], v[2], v[3] != 0, v[4] != 0, Pt{v[5], v[6]});
        r->segments++;
        return true;
    case 'Z':
        flush_pending(r);
        emit(r, 'Z', nullptr, 0);
        r->cur = r->written = r->start;
        r->segments = 0;
        return true;
    case 'C':
    case 'Q':
    case 'S':
    case 'T':
    case 'H':
    case 'V': {
        flush_pending(r);
        int n = QoxCWisp_commandArity(cmd);
        emit(r, cmd, v, n);
        if (cmd == 'H')
            r->cur.x = v[0];
        else if (cmd == 'V')
            r->cur.y = v[0];
        else
            r->cur = Pt{v[n - 2], v[n - 1]};
        r->written = r->cur;
        r->segments++;
        return true;
    }
    default:
        return false;
    }
}

/* Reads the skeleton and rewrites it into r (its output set up). */
QoxCStatus run(Rewrite *r, const char *skeleton)
{
    QoxCWispCommandReader rd;
    QoxCWispCommandReader_init(&rd, skeleton, "MLHVCSQTAZ");
    double nums[7];
    for (;;) {
        char cmd = 0;
        QoxCWispStep step = QoxCWispCommandReader_next(&rd, &cmd, nums);
        if (step == QOXC_WISP_STEP_END)
            break;
        if (step == QOXC_WISP_STEP_BAD || !act(r, cmd, nums))
            return QOXC_STATUS_INVALID_DATA;
    }
    auto_close(r);
    flush_pending(r);
    return QOXC_STATUS_OK;
}

} // namespace

QoxCStatus QoxCWisp_rewrite(const char *skeleton, double second, int flag, char *out, size_t capacity)
{
    if (!skeleton || !out || capacity == 0)
        return QOXC_STATUS_INVALID_ARGUMENT;
    Rewrite r = {};
    QoxCWispWriter_init(&r.w, out, capacity);
    r.second = second;
    r.flag = flag;
    QoxCStatus st = run(&r, skeleton);
    if (st != QOXC_STATUS_OK)
        return st;
    return r.w.full ? QOXC_STATUS_BUFFER_TOO_SMALL : QOXC_STATUS_OK;
}

QoxCStatus QoxCWisp_rewriteCommands(const char *skeleton, double second, int flag, size_t capacity,
                                    QoxCWispCommands *out)
{
    if (!skeleton || !out || capacity == 0)
        return QOXC_STATUS_INVALID_ARGUMENT;
    Rewrite r = {};
    r.cmds = out;
    r.second = second;
    r.flag = flag;
    QoxCStatus st = run(&r, skeleton);
    if (st != QOXC_STATUS_OK)
        return st;
    if (r.no_memory)
        return QOXC_STATUS_NO_MEMORY;
    /* The writer fills up exactly when all its text and the terminator
     * exceed the capacity. */
    return r.full || r.length + 1 > capacity ? QOXC_STATUS_BUFFER_TOO_SMALL : QOXC_STATUS_OK;
}

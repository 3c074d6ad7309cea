/* qoxc_wisp_serif.cpp - the Serif family's pass over a skeleton.
 *
 * The skeleton is read into segments, its points are shaken by the style's
 * seed (a wobble along x, an x-height stretch, a bulge of the lower half),
 * and the free ends of its open strokes get serifs: a horizontal bar across
 * upright and steep strokes, a vertical bar on long horizontal arms. Ends
 * that meet another stroke get none; a horizontal stroke ending there is
 * pulled back a little so its square cap stays inside the stroke it meets.
 *
 * Only line ends take serifs: a curve's terminal is left as drawn, which is
 * what the Serif skeletons are drawn for. A horizontal serif on the upper
 * end of a lower-case stem is one-sided, reaching left, as in book faces.
 *
 * Sections: segments, variation, ends and serifs, writing back.
 */
#include <math.h>

#include "wisp/qoxc_wisp.h"
#include "wisp/qoxc_wisp_text.h"

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr int k_max_segments = 64;

/* A point in font units. */
struct Pt {
    double x, y;
};

/* One segment of the skeleton. */
struct Seg {
    char cmd;      /* M, L, C, Q, T, A or Z */
    int subpath;   /* index of its subpath */
    Pt start;      /* where it starts */
    Pt c1, c2;     /* controls (C: both, Q: c1) */
    Pt end;        /* where it ends */
    double arc[5]; /* A: rx, ry, rotation, large, sweep */
};

/* Which stroke ends take serifs. */
enum SerifMode { k_mode_none, k_mode_vertical_only, k_mode_all };

SerifMode mode_for(uint32_t c)
{
    if (c == 't')
        return k_mode_none;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return k_mode_all;
    if (c >= 0xC0 && c <= 0x17F && c != 0xD7 && c != 0xF7)
        return k_mode_all;
    if (c >= '0' && c <= '9')
        return k_mode_vertical_only;
    return k_mode_none;
}

bool is_lower_case(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }

/* ---- Segments --------------------------------------------------------------- */

/* Reads the skeleton; false refuses it (lower case, S, bad text, too many). */
bool read_segments(const char *skeleton, Seg *segs, int *out_count)
{
    QoxCWispCommandReader rd;
    QoxCWispCommandReader_init(&rd, skeleton, "MLHVCQTAZ"); /* no lower case, no S */
    double v[7];
    int count = 0, subpath = -1;
    Pt cur = {0, 0}, start = {0, 0};
    for (;;) {
        char cmd = 0;
        QoxCWispStep step = QoxCWispCommandReader_next(&rd, &cmd, v);
        if (step == QOXC_WISP_STEP_END)
            break;
        if (step == QOXC_WISP_STEP_BAD)
            return false;
        if (cmd == 'Z') {
            if (count >= k_max_segments)
                return false;
            Seg *s = &segs[count++];
            *s = Seg{};
            s->cmd = 'Z';
            s->subpath = subpath;
            s->start = cur;
            s->end = start;
            cur = start;
            continue;
        }
        if (count >= k_max_segments)
            return false;
        Seg *s = &segs[count++];
        *s = Seg{};
        s->start = cur;
        switch (cmd) {
        case 'M':
            subpath++;
            s->cmd = 'M';
            s->end = start = Pt{v[0], v[1]};
            break;
        case 'H': s->cmd = 'L'; s->end = Pt{v[0], cur.y}; break;
        case 'V': s->cmd = 'L'; s->end = Pt{cur.x, v[0]}; break;
        case 'L':
        case 'T': s->cmd = cmd; s->end = Pt{v[0], v[1]}; break;
        case 'Q': s->cmd = 'Q'; s->c1 = Pt{v[0], v[1]}; s->end = Pt{v[2], v[3]}; break;
        case 'C':
            s->cmd = 'C';
            s->c1 = Pt{v[0], v[1]};
            s->c2 = Pt{v[2], v[3]};
            s->end = Pt{v[4], v[5]};
            break;
        default: /* A */
            s->cmd = 'A';
            for (int i = 0; i < 5; i++)
                s->arc[i] = v[i];
            s->end = Pt{v[5], v[6]};
            break;
        }
        if (subpath < 0)
            subpath = 0; /* drawing before any M starts at the origin */
        s->subpath = subpath;
        cur = s->end;
    }
    *out_count = count;
    return true;
}

/* ---- Variation ------------------------------------------------------------- */

/* The seeded shake of one point. */
Pt vary(Pt p, const QoxCTypeRasterStyle *st)
{
    auto u = [st](int32_t key) { return QoxCTypeRasterStyle_uniform(st->variant, (uint32_t)key); };
    double l = st->x_height;
    double hy;
    if (p.y <= 44)
        hy = p.y;
    else if (p.y <= 440)
        hy = 44 + (p.y - 44) * l;
    else
        hy = (p.y - 440) * (744 - (44 + 396 * l)) / 304 + 44 + 396 * l;
    double x = p.x + 18 * u(326922068) * sin(2 * k_pi * p.x / (350 + 400 * u(-1721222721)) + 2 * k_pi * u(525599786));
    if (p.y > 44 && p.y < 440)
        hy += 30 * u(-1522545003) * sin((p.y - 44) * k_pi / 396) *
              sin(2 * k_pi * p.x / (300 + 400 * u(724277504)) + 2 * k_pi * u(-1323867285)) * l;
    return Pt{x, hy};
}

/* ---- Ends and serifs ------------------------------------------------------- */

double dist_to_segment(Pt p, Pt a, Pt b)
{
    double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return sqrt(ex * ex + ey * ey);
}

/* A point of a segment at t in [0, 1] (arcs through their centre form). */
Pt point_at(const Seg *s, double t)
{
    double m = 1 - t;
    switch (s->cmd) {
    case 'C':
        return Pt{m * m * m * s->start.x + 3 * m * m * t * s->c1.x + 3 * m * t * t * s->c2.x + t * t * t * s->end.x,
                  m * m * m * s->start.y + 3 * m * m * t * s->c1.y + 3 * m * t * t * s->c2.y + t * t * t * s->end.y};
    case 'Q':
        return Pt{m * m * s->start.x + 2 * m * t * s->c1.x + t * t * s->end.x,
                  m * m * s->start.y + 2 * m * t * s->c1.y + t * t * s->end.y};
    case 'A': {
        double rx = fabs(s->arc[0]), ry = fabs(s->arc[1]);
        if (rx < 1e-9 || ry < 1e-9)
            break;
        QoxCWispArc arc;
        QoxCWisp_arcCentre(s->start.x, s->start.y, s->end.x, s->end.y, rx, ry, s->arc[2], s->arc[3] != 0,
                           s->arc[4] != 0, &arc);
        double a = arc.start + arc.sweep * t;
        return Pt{arc.cos_phi * arc.rx * cos(a) - arc.sin_phi * arc.ry * sin(a) + arc.cx,
                  arc.sin_phi * arc.rx * cos(a) + arc.cos_phi * arc.ry * sin(a) + arc.cy};
    }
    default:
        break;
    }
    return Pt{s->start.x + (s->end.x - s->start.x) * t, s->start.y + (s->end.y - s->start.y) * t};
}

/* True when p lies within 40 units of the drawn segment s. */
bool near_segment(Pt p, const Seg *s)
{
    if (s->cmd == 'M')
        return false;
    if (s->cmd == 'L' || s->cmd == 'Z' || s->cmd == 'T')
        return dist_to_segment(p, s->start, s->end) <= 40;
    Pt prev = s->start;
    for (int k = 1; k <= 16; k++) {
        Pt q = point_at(s, k / 16.0);
        if (dist_to_segment(p, prev, q) <= 40)
            return true;
        prev = q;
    }
    return false;
}

/* True when p lies within 40 units of a drawn segment of another subpath. */
bool meets_other_stroke(Pt p, int subpath, const Seg *segs, int count)
{
    for (int i = 0; i < count; i++)
        if (segs[i].subpath != subpath && near_segment(p, &segs[i]))
            return true;
    return false;
}

/* True when the free end p of segs[end] lies on its own subpath further
 * along, as the start of the bar of "e" lies on its bowl. The end's own
 * segment and its neighbours are not counted. */
bool meets_own_stroke(Pt p, int end, const Seg *segs, int count)
{
    for (int i = 0; i < count; i++)
        if (segs[i].subpath == segs[end].subpath && (i < end - 1 || i > end + 1) && near_segment(p, &segs[i]))
            return true;
    return false;
}

/* One serif to draw. */
struct Serif {
    Pt a, b; /* its line */
};

/* Looks at one free end: segs[index] is its line, `at_end` whether the
 * free end is the line's end (else its start). Adds at most one serif, or
 * shortens a horizontal line that runs into another stroke. */
void serif_for_end(Seg *segs, int count, int index, bool at_end, uint32_t cp, SerifMode mode,
                   const QoxCTypeRasterStyle *st, double advance, Serif *serifs, int *serif_count)
{
    Seg *seg = &segs[index];
    Pt p = at_end ? seg->end : seg->start, q = at_end ? seg->start : seg->end;
    double dx = p.x - q.x, dy = p.y - q.y, e = sqrt(dx * dx + dy * dy);
    bool near_vertical = fabs(dx) <= 0.58 * fabs(dy);
    bool near_horizontal = fabs(dy) <= 0.58 * fabs(dx);
    if (meets_other_stroke(p, seg->subpath, segs, count)) {
        if (near_horizontal && e > 0) {
            double cut = e / 3 < 44 ? e / 3 : 44;
            Pt moved = {p.x - dx / e * cut, p.y - dy / e * cut};
            (at_end ? seg->end : seg->start) = moved;
        }
        return;
    }
    if (e < 60 || mode == k_mode_none)
        return;
    enum { none, horizontal, vertical } kind = none;
    if (near_vertical)
        kind = horizontal;
    else if (mode == k_mode_vertical_only)
        kind = none;
    else if (!near_horizontal)
        kind = horizontal;
    else if (e >= 350)
        kind = vertical;
    /* A bar that starts on its own curve (the bar of "e") is not an arm:
     * a vertical serif there would square off the curve. */
    if (kind == vertical && meets_own_stroke(p, index, segs, count))
        kind = none;
    if (kind == none || *serif_count >= 2 * k_max_segments)
        return;

    double f = st->factor > 1 ? st->factor : 1;
    /* The depth pulls a horizontal serif back into its stroke a little. */
    double push = fabs(dy) / e * 44 * (1 - 1 / f) - (kind == horizontal ? st->serif_depth : 0.0);
    Pt at = {p.x + dx / e * push, p.y + dy / e * push};
    double len = st->serif_length;
    Serif *s = &serifs[(*serif_count)++];
    if (kind == horizontal) {
        bool one_sided = fabs(dx) < 1 && dy > 0 && is_lower_case(cp);
        /* Never past the glyph's origin or advance: the skeletons leave
         * room for a pen there, not for a serif, and the neighbour's ink
         * would meet it. */
        double left = at.x - len, right = one_sided ? at.x + len / 3 : at.x + len;
        if (left < 44)
            left = at.x < 44 ? at.x : 44;
        if (advance > 0 && right > advance - 44)
            right = at.x > advance - 44 ? at.x : advance - 44;
        s->a = Pt{left, at.y};
        s->b = Pt{right, at.y};
    } else if (at.y > 410) {
        s->a = at;
        s->b = Pt{at.x, at.y - 2 * len};
    } else if (at.y < 290) {
        s->a = at;
        s->b = Pt{at.x, at.y + 2 * len};
    } else {
        s->a = Pt{at.x, at.y - 0.45 * len};
        s->b = Pt{at.x, at.y + 0.45 * len};
    }
}

/* ---- Writing back ------------------------------------------------------------ */

void write_pt(QoxCWispWriter *w, Pt p)
{
    QoxCWispWriter_number(w, p.x);
    QoxCWispWriter_number(w, p.y);
}

} // namespace

QoxCStatus QoxCWisp_serifPass(const char *skeleton, uint32_t code_point, const QoxCTypeRasterStyle *style,
                              double advance, char *out, size_t capacity)
{
    if (!skeleton || !style || !out || capacity == 0)
        return QOXC_STATUS_INVALID_ARGUMENT;
    Seg segs[k_max_segments];
    int count = 0;
    if (!read_segments(skeleton, segs, &count))
        return QOXC_STATUS_INVALID_DATA;

    if (style->variant != 0) {
        for (int i = 0; i < count; i++) {
            segs[i].start = vary(segs[i].start, style);
            segs[i].end = vary(segs[i].end, style);
            segs[i].c1 = vary(segs[i].c1, style);
            segs[i].c2 = vary(segs[i].c2, style);
        }
    }

    /* Free ends: the first and last drawn segment of every open subpath. */
    Serif serifs[2 * k_max_segments];
    int serif_count = 0;
    SerifMode mode = mode_for(code_point);
    for (int i = 0; i < count;) {
        int sub = segs[i].subpath, j = i;
        bool closed = false;
        while (j < count && segs[j].subpath == sub) {
            if (segs[j].cmd == 'Z')
                closed = true;
            j++;
        }
        int first = -1, last = -1;
        for (int k = i; k < j; k++)
            if (segs[k].cmd != 'M' && segs[k].cmd != 'Z') {
                if (first < 0)
                    first = k;
                last = k;
            }
        if (!closed && first >= 0) {
            if (segs[first].cmd == 'L')
                serif_for_end(segs, count, first, false, code_point, mode, style, advance, serifs, &serif_count);
            if (segs[last].cmd == 'L')
                serif_for_end(segs, count, last, true, code_point, mode, style, advance, serifs, &serif_count);
            /* A shortened start moves the subpath's M with it. */
            if (segs[first].cmd == 'L' && first > i && segs[first - 1].cmd == 'M')
                segs[first - 1].end = segs[first].start;
        }
        i = j;
    }

    QoxCWispWriter w;
    QoxCWispWriter_init(&w, out, capacity);
    for (int i = 0; i < count; i++) {
        const Seg *s = &segs[i];
        QoxCWispWriter_letter(&w, s->cmd);
        switch (s->cmd) {
        case 'Z': break;
        case 'C':
            write_pt(&w, s->c1);
            write_pt(&w, s->c2);
            write_pt(&w, s->end);
            break;
        case 'Q':
            write_pt(&w, s->c1);
            write_pt(&w, s->end);
            break;
        case 'A':
            for (int k = 0; k < 5; k++)
                QoxCWispWriter_number(&w, s->arc[k]);
            write_pt(&w, s->end);
            break;
        default: write_pt(&w, s->end); break;
        }
    }
    for (int i = 0; i < serif_count; i++) {
        QoxCWispWriter_letter(&w, 'M');
        write_pt(&w, serifs[i].a);
        QoxCWispWriter_letter(&w, 'L');
        write_pt(&w, serifs[i].b);
    }
    return w.full ? QOXC_STATUS_BUFFER_TOO_SMALL : QOXC_STATUS_OK;
}

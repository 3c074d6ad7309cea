/* qoxc_wisp_render.cpp - rendering a wisp glyph into a coverage box.
 *
 * A glyph is resolved for its request, its skeleton styled for the family,
 * its coordinates scaled, offset and (at small sizes) snapped to the pixel
 * grid, and the result stroked with the weight's pen into a plane of alpha
 * (all a raster buffer's pixels would add is the black) large enough for
 * the pen, the shear and the descender; the ink is then cropped out as
 * 8-bit coverage.
 *
 * The styled skeleton is read once into commands. Their placed numbers go
 * straight to the path builder as the floats that "%.2f" path text would
 * read back as, so the pixels are those of stroking that text (which is
 * still written for arcs, extreme numbers and the side-by-side check).
 *
 * Sections: hinting switch, snapping, styling, placing the coordinates,
 * building the placed path, cropping, rendering.
 */
#include <atomic>
#include <math.h>
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"
#include "typeraster/qoxc_typeraster.h"
#include "typeraster/qoxc_typeraster_build.h"
#include "wisp/qoxc_wisp_render.h"
#include "wisp/qoxc_wisp.h"
#include "wisp/qoxc_wisp_text.h"

/* ---- Hinting switch -------------------------------------------------------- */

static std::atomic<bool> g_hinting{true};

void QoxCTypeRasterGlyph_setHinting(bool on) { g_hinting.store(on, std::memory_order_relaxed); }

bool QoxCTypeRasterGlyph_hinting(void) { return g_hinting.load(std::memory_order_relaxed); }

/* ---- Snapping -------------------------------------------------------------- */

QoxCWispSnap QoxCWisp_snapMap(float size, double pen)
{
    QoxCWispSnap m = {};
    m.slope = 1.0;
    if (!(size > 0))
        return m;
    const double s = size / 1000.0, h = pen * s / 2.0;
    const double from[7] = {-166, 44, 260, 350, 476, 656, 700};
    const double to[7] = {
        floor(-210 * s + 0.5) / s + pen / 2,
        pen / 2,
        (floor(260 * s + h + 0.5) - h) / s,
        (floor(350 * s + h + 0.5) - h) / s,
        floor(520 * s + 0.5) / s - pen / 2,
        floor(700 * s + 0.5) / s - pen / 2,
        floor(744 * s + 0.5) / s - pen / 2,
    };
    /* A mapping that would rise by a quarter pixel or less would squash the
     * band below it; such a height is interpolated instead. */
    double t44 = 0, t476 = 0;
    bool have44 = false, have476 = false;
    for (int i = 0; i < 7; i++) {
        if (m.count > 0 && (to[i] - m.to[m.count - 1]) * s <= 0.25)
            continue;
        m.from[m.count] = from[i];
        m.to[m.count] = to[i];
        m.count++;
        if (from[i] == 44) {
            have44 = true;
            t44 = to[i];
        } else if (from[i] == 476) {
            have476 = true;
            t476 = to[i];
        }
    }
    if (have44 && have476)
        m.slope = (t476 - t44) / 432.0;
    return m;
}

double QoxCWisp_snapY(const QoxCWispSnap *snap, double y)
{
    if (!snap || snap->count == 0)
        return y;
    const uint32_t n = snap->count;
    if (y <= snap->from[0])
        return snap->to[0] + (y - snap->from[0]) * snap->slope;
    if (y >= snap->from[n - 1])
        return snap->to[n - 1] + (y - snap->from[n - 1]) * snap->slope;
    for (uint32_t i = 1; i < n; i++)
        if (y <= snap->from[i]) {
            double t = (y - snap->from[i - 1]) / (snap->from[i] - snap->from[i - 1]);
            return snap->to[i - 1] + t * (snap->to[i] - snap->to[i - 1]);
        }
    return y;
}

namespace {

/* ---- Styling ------------------------------------------------------------------ */

/* The styled commands of a skeleton, or those of the skeleton as stored
 * when a pass refuses it or overflows. The rewrite hands its commands over
 * directly, or (through_text) writes text that is read back, as the public
 * text functions would. False: no memory, or text that does not read. */
bool style_commands(const char *skeleton, uint32_t code_point, const QoxCTypeRasterStyle *style, bool serifs,
                    double advance, size_t slack, bool through_text, QoxCWispCommands *out)
{
    size_t len = strlen(skeleton);
    const char *input = skeleton;
    char *serifed = nullptr;
    if (serifs) {
        size_t cap = 14 * len + slack;
        serifed = (char *)QoxCMem_alloc(cap);
        if (!serifed)
            return false;
        if (QoxCWisp_serifPass(skeleton, code_point, style, advance, serifed, cap) != QOXC_STATUS_OK) {
            QoxCMem_free(serifed);
            return QoxCWisp_readCommands(skeleton, out);
        }
        input = serifed;
        len = strlen(serifed);
    }
    const size_t cap = 14 * len + slack;
    bool styled = false, ok = true;
    if (through_text) {
        char *text = (char *)QoxCMem_alloc(cap);
        if (!text)
            ok = false;
        else {
            styled = QoxCWisp_rewrite(input, style->second, style->flag, text, cap) == QOXC_STATUS_OK;
            ok = !styled || QoxCWisp_readCommands(text, out);
            QoxCMem_free(text);
        }
    } else {
        QoxCStatus st = QoxCWisp_rewriteCommands(input, style->second, style->flag, cap, out);
        styled = st == QOXC_STATUS_OK;
        ok = st != QOXC_STATUS_NO_MEMORY && !(styled && out->unreadable);
    }
    QoxCMem_free(serifed);
    if (!ok)
        return false;
    if (styled)
        return true;
    QoxCWispCommands_free(out); /* what a refused rewrite left */
    return QoxCWisp_readCommands(skeleton, out);
}

/* ---- Placing the coordinates ------------------------------------------------- */

/* How font-unit coordinates go to the stroked text. */
struct Placement {
    double x_scale, x_offset; /* x' = x × x_scale + x_offset */
    double y_scale, y_offset; /* y' = map(y × y_scale + y_offset) */
    const QoxCWispSnap *snap; /* null: no mapping */
};

double place_x(const Placement *p, double x) { return x * p->x_scale + p->x_offset; }

double place_y(const Placement *p, double y)
{
    double v = y * p->y_scale + p->y_offset;
    return p->snap ? QoxCWisp_snapY(p->snap, v) : v;
}

/* The x of the leftmost upright line (x changing by less than a unit over
 * at least 200 units of y); false when there is none. */
bool leftmost_stem(const QoxCWispCommands *c, double *out_x)
{
    double cx = 0, cy = 0, sx = 0, sy = 0, best = 0;
    bool found = false;
    for (uint32_t i = 0; i < c->count; i++) {
        const char cmd = c->items[i].op;
        const double *v = c->items[i].v;
        double nx = cx, ny = cy;
        switch (cmd) {
        case 'M': nx = sx = v[0]; ny = sy = v[1]; break;
        case 'Z': nx = sx; ny = sy; break;
        case 'H': nx = v[0]; break;
        case 'V': ny = v[0]; break;
        case 'A': nx = v[5]; ny = v[6]; break;
        default: {
            int n = QoxCWisp_commandArity(cmd);
            nx = v[n - 2];
            ny = v[n - 1];
        }
        }
        if ((cmd == 'L' || cmd == 'H' || cmd == 'V' || cmd == 'Z') && fabs(nx - cx) < 1.0 && fabs(ny - cy) >= 200.0) {
            double x = (nx + cx) / 2;
            if (!found || x < best)
                best = x;
            found = true;
        }
        cx = nx;
        cy = ny;
    }
    *out_x = best;
    return found;
}

/* Writes the commands with every point placed as path text; a fresh block
 * or null (no memory). */
char *place_text(const QoxCWispCommands *c, const Placement *p)
{
    size_t cap = 64 * (size_t)c->count + 256;
    for (int attempt = 0; attempt < 4; attempt++, cap *= 2) {
        char *out = (char *)QoxCMem_alloc(cap);
        if (!out)
            return nullptr;
        QoxCWispWriter w;
        QoxCWispWriter_init(&w, out, cap);
        for (uint32_t i = 0; i < c->count; i++) {
            const char cmd = c->items[i].op;
            const double *v = c->items[i].v;
            QoxCWispWriter_letter(&w, cmd);
            switch (cmd) {
            case 'Z': break;
            case 'H': QoxCWispWriter_number(&w, place_x(p, v[0])); break;
            case 'V': QoxCWispWriter_number(&w, place_y(p, v[0])); break;
            case 'A':
                /* Only unstyled skeletons still hold arcs; their radii take
                 * the plain scales (the snap map is nearly linear there). */
                QoxCWispWriter_number(&w, fabs(v[0] * p->x_scale));
                QoxCWispWriter_number(&w, fabs(v[1] * p->y_scale));
                QoxCWispWriter_number(&w, v[2]);
                QoxCWispWriter_text(&w, v[3] != 0 ? "1 " : "0 "); /* flags are single digits */
                QoxCWispWriter_text(&w, v[4] != 0 ? "1 " : "0 ");
                QoxCWispWriter_number(&w, place_x(p, v[5]));
                QoxCWispWriter_number(&w, place_y(p, v[6]));
                break;
            default: {
                int n = QoxCWisp_commandArity(cmd);
                for (int j = 0; j < n; j += 2) {
                    QoxCWispWriter_number(&w, place_x(p, v[j]));
                    QoxCWispWriter_number(&w, place_y(p, v[j + 1]));
                }
            }
            }
        }
        if (!w.full)
            return out;
        QoxCMem_free(out);
    }
    return nullptr;
}

/* ---- Building the placed path ------------------------------------------------- */

/* The outcome of building placed commands without text. */
enum BuildOutcome {
    BUILT,      /* the path holds them */
    NEEDS_TEXT, /* an arc or an extreme number: take the text route */
    FAILED      /* the builder's status says why */
};

/* The point a placed pair reads back as from "%.2f" text; false when only
 * the text can tell. The reader adds the origin of absolute commands (0) to
 * every coordinate, which turns -0 into +0: so does this. */
bool placed_point(const Placement *p, double x, double y, QoxCTypeRasterPoint *out)
{
    float fx, fy;
    if (!QoxCWisp_hundredthsFloat(place_x(p, x), &fx) || !QoxCWisp_hundredthsFloat(place_y(p, y), &fy))
        return false;
    *out = QoxCTypeRasterPoint{fx + 0.0f, fy + 0.0f};
    return true;
}

/* Feeds the placed commands to the path builder, exactly as the text
 * place_text writes would be read. */
BuildOutcome build_placed(const QoxCWispCommands *c, const Placement *p, QoxCTypeRasterBuild *b, QoxCStatus *out_status)
{
    QoxCStatus st = QOXC_STATUS_OK;
    for (uint32_t i = 0; i < c->count && st == QOXC_STATUS_OK; i++) {
        const char cmd = c->items[i].op;
        const double *v = c->items[i].v;
        QoxCTypeRasterPoint q[3];
        float f;
        switch (cmd) {
        case 'Z': st = QoxCTypeRasterBuild_close(b); break;
        case 'H':
            if (!QoxCWisp_hundredthsFloat(place_x(p, v[0]), &f))
                return NEEDS_TEXT;
            st = QoxCTypeRasterBuild_line(b, QoxCTypeRasterPoint{f + 0.0f, b->current.y});
            break;
        case 'V':
            if (!QoxCWisp_hundredthsFloat(place_y(p, v[0]), &f))
                return NEEDS_TEXT;
            st = QoxCTypeRasterBuild_line(b, QoxCTypeRasterPoint{b->current.x, f + 0.0f});
            break;
        case 'A': return NEEDS_TEXT;
        default: {
            int n = QoxCWisp_commandArity(cmd);
            for (int j = 0; j < n; j += 2)
                if (!placed_point(p, v[j], v[j + 1], &q[j / 2]))
                    return NEEDS_TEXT;
            switch (cmd) {
            case 'M': st = QoxCTypeRasterBuild_move(b, q[0]); break;
            case 'L': st = QoxCTypeRasterBuild_line(b, q[0]); break;
            case 'C': st = QoxCTypeRasterBuild_cubic(b, q[0], q[1], q[2]); break;
            case 'S': st = QoxCTypeRasterBuild_smoothCubic(b, q[0], q[1]); break;
            case 'Q': st = QoxCTypeRasterBuild_quad(b, q[0], q[1]); break;
            default: st = QoxCTypeRasterBuild_smoothQuad(b, q[0]); break; /* 'T' */
            }
        }
        }
    }
    *out_status = st;
    return st == QOXC_STATUS_OK ? BUILT : FAILED;
}

/* The device matrix of a glyph: x' = a·x + c·y + e, y' = d·y + f, as the
 * renderer writes it for the transform reader, "%.6f" for a, c and d, and
 * "%d" (whole offsets) or "%.4f" for e and f. */
struct Frame {
    double a, c, d; /* scale, shear, flipped scale */
    double e, f;    /* offsets */
    int places;     /* decimals of e and f; 0: written as whole numbers */
};

void frame_text(const Frame *fr, char *out, size_t size)
{
    if (fr->places == 0)
        QoxCString_format(out, size, "matrix(%.6f 0 %.6f %.6f %d %d)", fr->a, fr->c, fr->d, (int)fr->e, (int)fr->f);
    else
        QoxCString_format(out, size, "matrix(%.6f 0 %.6f %.6f %.4f %.4f)", fr->a, fr->c, fr->d, fr->e, fr->f);
}

/* The matrix the transform reader makes of the frame's text, without the
 * text when every number converts exactly (the reader composes the one
 * item onto the identity: so does this). */
QoxCTypeRasterMatrix frame_matrix(const Frame *fr)
{
    QoxCTypeRasterMatrix m = {0, 0.0f, 0, 0, 0, 0};
    bool exact = QoxCWisp_decimalFloat(fr->a, 6, &m.a) && QoxCWisp_decimalFloat(fr->c, 6, &m.c) &&
                 QoxCWisp_decimalFloat(fr->d, 6, &m.d);
    if (exact && fr->places == 0) {
        m.e = (float)(int)fr->e; /* a whole number reads back as its nearest float */
        m.f = (float)(int)fr->f;
    } else if (exact)
        exact = QoxCWisp_decimalFloat(fr->e, 4, &m.e) && QoxCWisp_decimalFloat(fr->f, 4, &m.f);
    if (exact)
        return QoxCTypeRasterTransform_multiply(QoxCTypeRasterTransform_identity(), m);
    char text[160];
    frame_text(fr, text, sizeof text);
    (void)QoxCTypeRasterTransform_parse(text, strlen(text), &m);
    return m;
}

/* Strokes the placed commands in the frame into the plane: straight
 * through the path builder, or through path and transform text when asked
 * to or when the builder route cannot be exact. Both give the same alpha.
 * *inked is widened to hold every pixel that may have changed: by the fill's
 * own account on the builder route, the whole plane on the text route. */
QoxCStatus stroke_placed(QoxCTypeRasterPlane *plane, const Frame *fr, const QoxCWispCommands *c, const Placement *p,
                         float pen, int cap, int join, bool through_text, QoxCTypeRasterArea *inked)
{
    if (!through_text) {
        const QoxCTypeRasterMatrix m = frame_matrix(fr);
        QoxCTypeRasterBuild b;
        QoxCTypeRasterPath path;
        QoxCTypeRasterBuild_begin(&b, QoxCTypeRaster_strokeTolerance(m), &path);
        QoxCStatus st = QOXC_STATUS_OK;
        BuildOutcome outcome = build_placed(c, p, &b, &st);
        if (outcome == NEEDS_TEXT)
            st = QOXC_STATUS_INVALID_DATA; /* only to drop what was built */
        st = QoxCTypeRasterBuild_finish(&b, st);
        if (outcome == BUILT && st == QOXC_STATUS_OK) {
            st = QoxCTypeRaster_strokeBuiltPlane(plane, m, &path, pen, cap, join, 1.5f, inked);
            QoxCTypeRasterPath_free(&path);
            return st;
        }
        if (outcome == FAILED)
            return st;
    }
    *inked = QoxCTypeRasterArea{0, 0, plane->width, plane->height};
    char *text = place_text(c, p);
    if (!text)
        return QOXC_STATUS_NO_MEMORY;
    char transform[160];
    frame_text(fr, transform, sizeof transform);
    /* The text route strokes into a buffer of its own; each of its pixels
     * is painted once, so its alpha is what the paint gave, and going over
     * the plane it blends as the paint would have there. */
    QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(plane->width, plane->height);
    QoxCStatus st = QOXC_STATUS_NO_MEMORY;
    if (buf)
        st = QoxCTypeRaster_strokePath(buf, transform, text, pen, cap, join, 1.5f);
    QoxCMem_free(text);
    if (st == QOXC_STATUS_OK) {
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(buf);
        const size_t n = (size_t)plane->width * plane->height;
        for (size_t i = 0; i < n; i++) {
            const uint8_t a = px[i * 4 + 3];
            if (a)
                plane->alpha[i] = QoxCTypeRaster_blendAlpha(plane->alpha[i], a);
        }
    }
    QoxCTypeRasterBuffer_free(&buf);
    return st;
}

/* ---- Cropping ------------------------------------------------------------------ */

/* Columns whose sums ink_box keeps on the stack at a time. */
constexpr uint32_t k_box_columns = 1024;

/* The box of pixels with any alpha within area (a plane bw wide, zero
 * outside area), inclusive; x1 stays -1 when there are none. One pass
 * without branches on pixels: each row is ORed into a row sum and into
 * per-column sums, which then give the box (scanning inward from each side
 * branched on every pixel of a glyph's empty margins). An area wider than
 * the stack's column sums is taken a band of columns at a time. */
void ink_box(const uint8_t *px, uint32_t bw, QoxCTypeRasterArea area, int32_t *x0, int32_t *y0, int32_t *x1,
             int32_t *y1)
{
    int32_t top = -1, bottom = -1, left = -1, right = -1;
    uint8_t cols[k_box_columns];
    for (uint32_t c0 = area.x0; c0 < area.x1; c0 += k_box_columns) {
        const uint32_t n = area.x1 - c0 < k_box_columns ? area.x1 - c0 : k_box_columns;
        memset(cols, 0, n);
        for (uint32_t y = area.y0; y < area.y1; y++) {
            const uint8_t *row = px + (size_t)y * bw + c0;
            uint8_t any = 0;
            for (uint32_t x = 0; x < n; x++) {
                cols[x] |= row[x];
                any |= row[x];
            }
            if (any) {
                if (top < 0 || (int32_t)y < top)
                    top = (int32_t)y;
                if ((int32_t)y > bottom)
                    bottom = (int32_t)y;
            }
        }
        for (uint32_t x = 0; x < n; x++)
            if (cols[x]) {
                if (left < 0)
                    left = (int32_t)(c0 + x);
                right = (int32_t)(c0 + x);
            }
    }
    if (left < 0)
        return;
    *x0 = left;
    *y0 = top;
    *x1 = right;
    *y1 = bottom;
}

} // namespace

/* ---- Rendering ------------------------------------------------------------------ */

/* Far beyond any screen font; keeps the plane's size arithmetic tame. */
static const float k_max_size = 4000.0f;

bool QoxCWisp_renderRoute(const QoxCWispGlyph *glyph, float size, const QoxCTypeRasterFontRequest *request,
                          QoxCTypeRasterGlyphImage *out, bool through_text)
{
    if (out)
        memset(out, 0, sizeof *out);
    if (!glyph || !request || !out || !(size > 0) || size > k_max_size)
        return false;

    const QoxCWispResolved res = QoxCWisp_resolve(glyph, request);
    const double s = size / 1000.0;
    out->advance = (int32_t)floor(res.advance * s * 16 + 0.5);
    if (!res.skeleton)
        return true;

    const QoxCTypeRasterStyle style = QoxCTypeRasterStyle_get(res.family, res.variant, nullptr, nullptr);
    const double pen = QoxCWisp_weightPen(request->weight);
    const double half = pen * s / 2;
    const double k = request->italic ? 0.19 : 0.0;
    const int32_t g = (int32_t)ceil(half) + (int32_t)ceil(280 * k * s) + 2;
    const int32_t a = (int32_t)ceil(half) + (int32_t)ceil(1000 * s) + 2;
    const bool snapping = QoxCTypeRasterGlyph_hinting() && size < 31 && !res.symbol;
    const QoxCWispSnap snap = snapping ? QoxCWisp_snapMap(size, pen) : QoxCWispSnap{};

    QoxCTypeRasterPlane plane = {nullptr, 0, 0};
    bool ok = false;
    uint32_t bw = 0, bh = 0;
    int cap = QoxCTypeRaster_capFromName(style.cap), join = QoxCTypeRaster_joinFromName(style.join);
    QoxCWispCommands cmds, mark_cmds;
    QoxCTypeRasterArea inked = {UINT32_MAX, UINT32_MAX, 0, 0}; /* nothing yet */
    QoxCWispCommands_init(&cmds);
    QoxCWispCommands_init(&mark_cmds);

    if (!style_commands(res.skeleton, res.code_point, &style, style.serif_length > 0,
                        res.x_scale > 0 ? (res.advance - res.x_offset) / res.x_scale : 0, 2048, through_text, &cmds))
        goto done;
    if (res.mark && !style_commands(res.mark, res.code_point, &style, false, 0, 256, through_text, &mark_cmds))
        goto done;

    {
        Placement place = {res.x_scale, res.x_offset, res.y_scale, res.y_offset, snapping ? &snap : nullptr};
        /* Centre the leftmost stem on a pixel column, so it is one crisp
         * column (or two even ones) rather than a smear over three. */
        double stem_x = 0;
        if (snapping && k == 0 && leftmost_stem(&cmds, &stem_x)) {
            double dev = place_x(&place, stem_x) * s + g;
            place.x_offset += (floor(dev) + 0.5 - dev) / s;
        }

        bw = (uint32_t)(ceil(res.advance * s) + 2 * g + ceil(1000 * k * s) + 4);
        bh = (uint32_t)(ceil(280 * s) + a + g);
        if (!QoxCTypeRasterPlane_make(&plane, bw, bh))
            goto done;
        const Frame frame = {s, k * s, -s, (double)g, (double)a, 0};
        if (stroke_placed(&plane, &frame, &cmds, &place, (float)pen, cap, join, through_text, &inked) !=
            QOXC_STATUS_OK)
            goto done;

        if (res.mark) {
            Placement mp = {res.x_scale, 0, res.y_scale, 0, nullptr};
            double mx = place_x(&place, res.mark_x), my = place_y(&place, res.mark_y);
            const Frame mark_frame = {s, k * s, -s, s * mx + k * s * my + g, a - s * my, 4};
            if (stroke_placed(&plane, &mark_frame, &mark_cmds, &mp, (float)pen, cap, join, through_text, &inked) !=
                QOXC_STATUS_OK)
                goto done;
        }
    }

    {
        /* Crop to the ink. */
        int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        ink_box(plane.alpha, bw, inked, &x0, &y0, &x1, &y1);
        if (x1 >= 0) {
            uint32_t w = (uint32_t)(x1 - x0 + 1), h = (uint32_t)(y1 - y0 + 1);
            uint8_t *cov = (uint8_t *)QoxCMem_alloc((size_t)w * h);
            if (!cov)
                goto done;
            for (uint32_t y = 0; y < h; y++)
                memcpy(cov + (size_t)y * w, plane.alpha + (size_t)(y0 + y) * bw + x0, w);
            out->coverage = cov;
            out->width = w;
            out->height = h;
            out->left = x0 - g;
            out->bottom = a - y1 - 1;
        }
        ok = true;
    }

done:
    QoxCMem_free(plane.alpha);
    QoxCWispCommands_free(&cmds);
    QoxCWispCommands_free(&mark_cmds);
    if (!ok)
        memset(out, 0, sizeof *out);
    return ok;
}

bool QoxCTypeRasterGlyph_render(const QoxCWispGlyph *glyph, float size, const QoxCTypeRasterFontRequest *request,
                                QoxCTypeRasterGlyphImage *out)
{
    return QoxCWisp_renderRoute(glyph, size, request, out, false);
}

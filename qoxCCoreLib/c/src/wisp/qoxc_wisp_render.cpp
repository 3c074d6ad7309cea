/* qoxc_wisp_render.cpp - rendering a wisp glyph into a coverage box.
 *
 * A glyph is resolved for its request, its skeleton styled for the family,
 * its coordinates scaled, offset and (at small sizes) snapped to the pixel
 * grid, and the result stroked with the weight's pen into a raster buffer
 * large enough for the pen, the shear and the descender; the ink is then
 * cropped out as 8-bit coverage.
 *
 * Sections: hinting switch, snapping, styling, placing the coordinates,
 * rendering.
 */
#include <atomic>
#include <math.h>
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "string/qoxc_format.h"
#include "typeraster/qoxc_typeraster.h"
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

/* The styled text of a skeleton in a fresh block, or the skeleton itself
 * (unstyled) when a pass refuses it or overflows. False: no memory. */
bool style_skeleton(const char *skeleton, uint32_t code_point, const QoxCTypeRasterStyle *style, bool serifs,
                    double advance, size_t slack, char **out_owned, const char **out_text)
{
    *out_owned = nullptr;
    *out_text = skeleton;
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
            return true;
        }
        input = serifed;
        len = strlen(serifed);
    }
    size_t cap = 14 * len + slack;
    char *out = (char *)QoxCMem_alloc(cap);
    if (!out) {
        QoxCMem_free(serifed);
        return false;
    }
    if (QoxCWisp_rewrite(input, style->second, style->flag, out, cap) != QOXC_STATUS_OK) {
        QoxCMem_free(out);
        QoxCMem_free(serifed);
        return true;
    }
    QoxCMem_free(serifed);
    *out_owned = out;
    *out_text = out;
    return true;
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

/* Walks path text calling back for each complete command group with
 * absolute coordinates (relative commands, which only an unstyled stored
 * skeleton could hold, are resolved against the current point); false on
 * text that is not path text. */
template <typename Fn> bool walk(const char *text, Fn fn)
{
    QoxCWispReader rd = {text, 0};
    char cmd = 'M';
    double v[7];
    double cx = 0, cy = 0, sx = 0, sy = 0;
    int have = 0;
    for (;;) {
        char letter = 0;
        double value = 0;
        QoxCWispToken t = QoxCWispReader_next(&rd, &letter, &value);
        if (t == QOXC_WISP_TOKEN_END)
            return have == 0;
        if (t == QOXC_WISP_TOKEN_BAD)
            return false;
        if (t == QOXC_WISP_TOKEN_COMMAND) {
            if (have != 0 || !strchr("MLHVCSQTAZmlhvcsqtaz", letter))
                return false;
            cmd = letter;
            if (cmd == 'Z' || cmd == 'z') {
                cx = sx;
                cy = sy;
                fn('Z', v);
            }
            continue;
        }
        const bool relative = cmd >= 'a';
        const char up = relative ? (char)(cmd - 'a' + 'A') : cmd;
        int need = QoxCWisp_commandArity(up);
        if (need == 0)
            return false;
        v[have++] = value;
        if (have < need)
            continue;
        have = 0;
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
        fn(up, v);
        if (up == 'M')
            cmd = relative ? 'l' : 'L';
    }
}

/* The x of the leftmost upright line (x changing by less than a unit over
 * at least 200 units of y); false when there is none. */
bool leftmost_stem(const char *text, double *out_x)
{
    double cx = 0, cy = 0, sx = 0, sy = 0, best = 0;
    bool found = false;
    bool ok = walk(text, [&](char cmd, const double *v) {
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
    });
    *out_x = best;
    return ok && found;
}

/* Rewrites text with every point placed; a fresh block or null (no memory,
 * or text that does not read as path text). */
char *place_text(const char *text, const Placement *p)
{
    size_t cap = 8 * strlen(text) + 256;
    for (int attempt = 0; attempt < 4; attempt++, cap *= 2) {
        char *out = (char *)QoxCMem_alloc(cap);
        if (!out)
            return nullptr;
        QoxCWispWriter w;
        QoxCWispWriter_init(&w, out, cap);
        bool ok = walk(text, [&](char cmd, const double *v) {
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
                for (int i = 0; i < n; i += 2) {
                    QoxCWispWriter_number(&w, place_x(p, v[i]));
                    QoxCWispWriter_number(&w, place_y(p, v[i + 1]));
                }
            }
            }
        });
        if (!ok) {
            QoxCMem_free(out);
            return nullptr;
        }
        if (!w.full)
            return out;
        QoxCMem_free(out);
    }
    return nullptr;
}

} // namespace

/* ---- Rendering ------------------------------------------------------------------ */

/* Far beyond any screen font; keeps the raster buffer's size arithmetic tame. */
static const float k_max_size = 4000.0f;

bool QoxCTypeRasterGlyph_render(const QoxCWispGlyph *glyph, float size, const QoxCTypeRasterFontRequest *request,
                                QoxCTypeRasterGlyphImage *out)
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

    char *styled_owned = nullptr, *mark_owned = nullptr, *text = nullptr, *mark_text = nullptr;
    const char *styled = nullptr, *mark_styled = nullptr;
    QoxCTypeRasterBuffer *buf = nullptr;
    bool ok = false;
    char transform[160];
    uint32_t bw = 0, bh = 0;
    int cap = QoxCTypeRaster_capFromName(style.cap), join = QoxCTypeRaster_joinFromName(style.join);

    if (!style_skeleton(res.skeleton, res.code_point, &style, style.serif_length > 0,
                        res.x_scale > 0 ? (res.advance - res.x_offset) / res.x_scale : 0, 2048, &styled_owned,
                        &styled))
        goto done;
    if (res.mark && !style_skeleton(res.mark, res.code_point, &style, false, 0, 256, &mark_owned, &mark_styled))
        goto done;

    {
        Placement place = {res.x_scale, res.x_offset, res.y_scale, res.y_offset, snapping ? &snap : nullptr};
        /* Centre the leftmost stem on a pixel column, so it is one crisp
         * column (or two even ones) rather than a smear over three. */
        double stem_x = 0;
        if (snapping && k == 0 && leftmost_stem(styled, &stem_x)) {
            double dev = place_x(&place, stem_x) * s + g;
            place.x_offset += (floor(dev) + 0.5 - dev) / s;
        }
        text = place_text(styled, &place);
        if (!text)
            goto done;

        bw = (uint32_t)(ceil(res.advance * s) + 2 * g + ceil(1000 * k * s) + 4);
        bh = (uint32_t)(ceil(280 * s) + a + g);
        buf = QoxCTypeRasterBuffer_new(bw, bh);
        if (!buf)
            goto done;
        QoxCString_format(transform, sizeof transform, "matrix(%.6f 0 %.6f %.6f %d %d)", s, k * s, -s, (int)g,
                          (int)a);
        if (QoxCTypeRaster_strokePath(buf, transform, text, (float)pen, cap, join, 1.5f) != QOXC_STATUS_OK)
            goto done;

        if (mark_styled) {
            Placement mp = {res.x_scale, 0, res.y_scale, 0, nullptr};
            mark_text = place_text(mark_styled, &mp);
            if (!mark_text)
                goto done;
            double mx = place_x(&place, res.mark_x), my = place_y(&place, res.mark_y);
            QoxCString_format(transform, sizeof transform, "matrix(%.6f 0 %.6f %.6f %.4f %.4f)", s, k * s, -s,
                              s * mx + k * s * my + g, a - s * my);
            if (QoxCTypeRaster_strokePath(buf, transform, mark_text, (float)pen, cap, join, 1.5f) != QOXC_STATUS_OK)
                goto done;
        }
    }

    {
        /* Crop to the ink. */
        const uint8_t *px = QoxCTypeRasterBuffer_getDataConst(buf);
        int32_t x0 = (int32_t)bw, y0 = (int32_t)bh, x1 = -1, y1 = -1;
        for (uint32_t y = 0; y < bh; y++)
            for (uint32_t x = 0; x < bw; x++)
                if (px[((size_t)y * bw + x) * 4 + 3]) {
                    if ((int32_t)x < x0) x0 = (int32_t)x;
                    if ((int32_t)x > x1) x1 = (int32_t)x;
                    if ((int32_t)y < y0) y0 = (int32_t)y;
                    if ((int32_t)y > y1) y1 = (int32_t)y;
                }
        if (x1 >= 0) {
            uint32_t w = (uint32_t)(x1 - x0 + 1), h = (uint32_t)(y1 - y0 + 1);
            uint8_t *cov = (uint8_t *)QoxCMem_alloc((size_t)w * h);
            if (!cov)
                goto done;
            for (uint32_t y = 0; y < h; y++)
                for (uint32_t x = 0; x < w; x++)
                    cov[(size_t)y * w + x] = px[(((size_t)(y0 + y)) * bw + (x0 + x)) * 4 + 3];
            out->coverage = cov;
            out->width = w;
            out->height = h;
            out->left = x0 - g;
            out->bottom = a - y1 - 1;
        }
        ok = true;
    }

done:
    QoxCTypeRasterBuffer_free(&buf);
    QoxCMem_free(text);
    QoxCMem_free(mark_text);
    QoxCMem_free(styled_owned);
    QoxCMem_free(mark_owned);
    if (!ok)
        memset(out, 0, sizeof *out);
    return ok;
}

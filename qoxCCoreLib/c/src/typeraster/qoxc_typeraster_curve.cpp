/* qoxc_typeraster_curve.cpp - Bezier flattening and elliptical arcs as cubics.
 *
 * Sections: flattening, arcs.
 */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>

#include "foundation/qoxc_check.h"

/* ---- Flattening ---------------------------------------------------------- */

namespace {

constexpr unsigned kMaxDepth = 24;

// A cubic piece waiting on the subdivision stack.
struct Piece {
    QoxCTypeRasterPoint p[4]; /* start, control 1, control 2, end */
    unsigned depth;           /* halvings that made it */
};

QoxCTypeRasterPoint mid(QoxCTypeRasterPoint a, QoxCTypeRasterPoint b)
{
    return QoxCTypeRasterPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

float cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// Flat when the controls' distances from the chord add up to no more than the
// tolerance. A piece whose ends meet has no chord to measure against (a loop
// would pass as flat and vanish), so there the controls must lie within the
// tolerance of the start instead.
bool isFlat(const QoxCTypeRasterPoint *p, float tolerance)
{
    float vx = p[3].x - p[0].x, vy = p[3].y - p[0].y;
    float chord2 = vx * vx + vy * vy;
    float t2 = tolerance * tolerance;
    if (chord2 <= 1e-12f) {
        float d1x = p[1].x - p[0].x, d1y = p[1].y - p[0].y;
        float d2x = p[2].x - p[0].x, d2y = p[2].y - p[0].y;
        return d1x * d1x + d1y * d1y <= t2 && d2x * d2x + d2y * d2y <= t2;
    }
    float c1 = std::fabs(cross(p[1].x - p[0].x, p[1].y - p[0].y, vx, vy));
    float c2 = std::fabs(cross(p[2].x - p[0].x, p[2].y - p[0].y, vx, vy));
    return chord2 * t2 >= (c1 + c2) * (c1 + c2);
}

} // namespace

QoxCStatus QoxCTypeRasterBezier_flattenCubic(QoxCTypeRasterPoint p0, QoxCTypeRasterPoint p1, QoxCTypeRasterPoint p2,
                                             QoxCTypeRasterPoint p3, float tolerance, QoxCTypeRasterPoint *out_points,
                                             uint32_t capacity, uint32_t *out_count)
{
    QOXC_CHECK_ARG(out_points != NULL);
    QOXC_CHECK_ARG(out_count != NULL);
    QOXC_CHECK_ARG(tolerance > 0.0f);
    // Each push goes one level deeper, so the stack never holds more than one
    // piece per level.
    Piece stack[kMaxDepth];
    unsigned top = 0;
    Piece cur = {{p0, p1, p2, p3}, 0};
    for (;;) {
        if (cur.depth >= kMaxDepth || isFlat(cur.p, tolerance)) {
            if (*out_count >= capacity)
                return QOXC_STATUS_BUFFER_TOO_SMALL;
            out_points[(*out_count)++] = cur.p[3];
            if (top == 0)
                return QOXC_STATUS_OK;
            cur = stack[--top];
            continue;
        }
        QoxCTypeRasterPoint ab = mid(cur.p[0], cur.p[1]), bc = mid(cur.p[1], cur.p[2]), cd = mid(cur.p[2], cur.p[3]);
        QoxCTypeRasterPoint abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
        unsigned depth = cur.depth + 1;
        stack[top++] = Piece{{m, bcd, cd, cur.p[3]}, depth};
        cur = Piece{{cur.p[0], ab, abc, m}, depth};
    }
}

QoxCStatus QoxCTypeRasterBezier_flattenQuadratic(QoxCTypeRasterPoint p0, QoxCTypeRasterPoint p1,
                                                 QoxCTypeRasterPoint p2, float tolerance,
                                                 QoxCTypeRasterPoint *out_points, uint32_t capacity,
                                                 uint32_t *out_count)
{
    QOXC_CHECK_ARG(out_points != NULL);
    QOXC_CHECK_ARG(out_count != NULL);
    QOXC_CHECK_ARG(tolerance > 0.0f);
    const float k = 0.6666667f;
    QoxCTypeRasterPoint c1 = {p0.x + k * (p1.x - p0.x), p0.y + k * (p1.y - p0.y)};
    QoxCTypeRasterPoint c2 = {p2.x + k * (p1.x - p2.x), p2.y + k * (p1.y - p2.y)};
    return QoxCTypeRasterBezier_flattenCubic(p0, c1, c2, p2, tolerance, out_points, capacity, out_count);
}

/* ---- Arcs ------------------------------------------------------------------
 * The endpoint parameterisation of SVG: from the two ends, the radii, the
 * rotation and the two flags to the centre, start angle and sweep, then one
 * cubic per quarter turn at most. Worked in double: the centre formula
 * subtracts nearly equal squares for arcs close to a half ellipse. */

namespace {

constexpr double kPi = 3.14159265358979323846;

double vectorAngle(double ux, double uy, double vx, double vy)
{
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

} // namespace

QoxCStatus QoxCTypeRasterArc_ellipticalToBezier(QoxCTypeRasterPoint start, float rx, float ry, float rotation,
                                                int large_arc, int sweep, QoxCTypeRasterPoint end,
                                                QoxCTypeRasterPoint *out_curves, uint32_t capacity,
                                                uint32_t *out_curve_count)
{
    QOXC_CHECK_ARG(out_curves != NULL);
    QOXC_CHECK_ARG(out_curve_count != NULL);
    uint32_t room = *out_curve_count < capacity ? capacity - *out_curve_count : 0;
    if (start.x == end.x && start.y == end.y)
        return QOXC_STATUS_OK;
    QoxCTypeRasterPoint *out = out_curves + static_cast<size_t>(*out_curve_count) * 3;
    if (!(rx > 0.0f) || !(ry > 0.0f)) {
        if (room < 1)
            return QOXC_STATUS_BUFFER_TOO_SMALL;
        float dx = end.x - start.x, dy = end.y - start.y;
        out[0] = QoxCTypeRasterPoint{start.x + dx / 3.0f, start.y + dy / 3.0f};
        out[1] = QoxCTypeRasterPoint{start.x + dx * 2.0f / 3.0f, start.y + dy * 2.0f / 3.0f};
        out[2] = end;
        ++*out_curve_count;
        return QOXC_STATUS_OK;
    }
    double cs = std::cos(static_cast<double>(rotation)), sn = std::sin(static_cast<double>(rotation));
    double hx = (static_cast<double>(start.x) - end.x) / 2, hy = (static_cast<double>(start.y) - end.y) / 2;
    double x1 = cs * hx + sn * hy, y1 = -sn * hx + cs * hy;
    double a = rx, b = ry;
    double lambda = (x1 * x1) / (a * a) + (y1 * y1) / (b * b);
    if (lambda > 1.0) {
        a *= std::sqrt(lambda);
        b *= std::sqrt(lambda);
    }
    double num = a * a * b * b - a * a * y1 * y1 - b * b * x1 * x1;
    double den = a * a * y1 * y1 + b * b * x1 * x1;
    double coef = den > 0.0 && num > 0.0 ? std::sqrt(num / den) : 0.0;
    if ((large_arc != 0) == (sweep != 0))
        coef = -coef;
    double cxp = coef * a * y1 / b, cyp = -coef * b * x1 / a;
    double cx = cs * cxp - sn * cyp + (static_cast<double>(start.x) + end.x) / 2;
    double cy = sn * cxp + cs * cyp + (static_cast<double>(start.y) + end.y) / 2;
    double ux = (x1 - cxp) / a, uy = (y1 - cyp) / b, vx = (-x1 - cxp) / a, vy = (-y1 - cyp) / b;
    double theta = vectorAngle(1.0, 0.0, ux, uy);
    double delta = vectorAngle(ux, uy, vx, vy);
    if (sweep && delta < 0.0)
        delta += 2 * kPi;
    else if (!sweep && delta > 0.0)
        delta -= 2 * kPi;
    // The slack keeps rounding noise on an exact half or full turn from
    // adding a sliver piece.
    double pieces = std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9);
    if (!(pieces >= 1.0))
        pieces = 1.0; // also catches a NaN sweep from non-finite input
    if (pieces > room)
        return QOXC_STATUS_BUFFER_TOO_SMALL;
    unsigned n = static_cast<unsigned>(pieces);
    double step = delta / n;
    double k = std::sin(step) * (std::sqrt(4.0 + 3.0 * std::tan(step / 2) * std::tan(step / 2)) - 1.0) / 3.0;
    // A point and its derivative on the ellipse, rotated and placed at the centre.
    auto place = [&](double ex, double ey) {
        return QoxCTypeRasterPoint{static_cast<float>(cs * ex - sn * ey + cx), static_cast<float>(sn * ex + cs * ey + cy)};
    };
    for (unsigned i = 0; i < n; ++i) {
        double t1 = theta + step * i, t2 = theta + step * (i + 1);
        double e1x = a * std::cos(t1), e1y = b * std::sin(t1), d1x = -a * std::sin(t1), d1y = b * std::cos(t1);
        double e2x = a * std::cos(t2), e2y = b * std::sin(t2), d2x = -a * std::sin(t2), d2y = b * std::cos(t2);
        out[i * 3 + 0] = place(e1x + k * d1x, e1y + k * d1y);
        out[i * 3 + 1] = place(e2x - k * d2x, e2y - k * d2y);
        out[i * 3 + 2] = i + 1 == n ? end : place(e2x, e2y);
    }
    *out_curve_count += n;
    return QOXC_STATUS_OK;
}

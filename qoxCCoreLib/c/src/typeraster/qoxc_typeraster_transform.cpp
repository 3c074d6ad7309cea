/* qoxc_typeraster_transform.cpp - affine matrices and the transform list parser. */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "typeraster/qoxc_typeraster_number.h"

QoxCTypeRasterMatrix QoxCTypeRasterTransform_identity(void)
{
    // Components a, b, c, d, e, f map a point to (a·x + c·y + e, b·x + d·y + f), as apply shows;
    // this matrix leaves every point in place.
    return QoxCTypeRasterMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
}

QoxCTypeRasterMatrix QoxCTypeRasterTransform_multiply(QoxCTypeRasterMatrix A, QoxCTypeRasterMatrix B)
{
    // The product applies B first, then A. Example: A translates by (5, 0) and B scales by 2, so
    // the point (1, 0) goes to (2, 0), then to (7, 0).
    return QoxCTypeRasterMatrix{
        A.a * B.a + A.c * B.b,       A.b * B.a + A.d * B.b,       A.a * B.c + A.c * B.d,
        A.b * B.c + A.d * B.d,       A.a * B.e + A.c * B.f + A.e, A.b * B.e + A.d * B.f + A.f,
    };
}

QoxCTypeRasterMatrix QoxCTypeRasterTransform_invert(QoxCTypeRasterMatrix m)
{
    // The determinant is formed in double so that the difference of two large float products keeps
    // its precision.
    double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
    // The test is a negated >=, so a NaN determinant also falls back to identity; a singular
    // matrix such as scale(0) inverts to identity instead of dividing by zero.
    if (!(std::fabs(det) >= 1e-12))
        return QoxCTypeRasterTransform_identity();
    double a = m.a, b = m.b, c = m.c, d = m.d, e = m.e, f = m.f;
    return QoxCTypeRasterMatrix{
        static_cast<float>(d / det),           static_cast<float>(-b / det),
        static_cast<float>(-c / det),          static_cast<float>(a / det),
        static_cast<float>((c * f - d * e) / det), static_cast<float>((b * e - a * f) / det),
    };
}

QoxCTypeRasterPoint QoxCTypeRasterTransform_apply(QoxCTypeRasterMatrix m, QoxCTypeRasterPoint p)
{
    return QoxCTypeRasterPoint{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

namespace {

// hypot(x, ±0) is fabs(x) by the floating-point annex of C, and hypot is
// symmetric: an unsheared, unrotated column needs no call.
float columnLength(float x, float y)
{
    if (y == 0.0f)
        return std::fabs(x);
    if (x == 0.0f)
        return std::fabs(y);
    return std::hypot(x, y);
}

} // namespace

float QoxCTypeRasterTransform_scaleMeasure(QoxCTypeRasterMatrix m)
{
    // Averages the lengths of the images of the unit x and y vectors: scale(2, 4) gives (2 + 4) /
    // 2 = 3, and a pure rotation gives 1.
    return (columnLength(m.a, m.b) + columnLength(m.c, m.d)) * 0.5f;
}

namespace {

constexpr float kDegree = 0.017453292f;

struct Keyword {
    const char *name;  /* as written in the text */
    unsigned min_args; /* fewest numbers accepted */
    unsigned max_args; /* most numbers accepted */
};

// Allowed argument counts; rotate takes 1 or 3, which the builder checks.
constexpr Keyword kKeywords[] = {
    {"matrix", 6, 6}, {"translate", 1, 2}, {"scale", 1, 2}, {"rotate", 1, 3}, {"skewX", 1, 1}, {"skewY", 1, 1},
};

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// kw follows kKeywords order: 0 matrix, 1 translate, 2 scale, 3 rotate, 4 skewX, 5 skewY; the
// caller has already checked n against the keyword's limits.
bool itemMatrix(unsigned kw, const float *v, unsigned n, QoxCTypeRasterMatrix *out)
{
    QoxCTypeRasterMatrix m = QoxCTypeRasterTransform_identity();
    switch (kw) {
    case 0:
        m = QoxCTypeRasterMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        break;
    case 1:
        m.e = v[0];
        m.f = n > 1 ? v[1] : 0.0f;
        break;
    case 2:
        m.a = v[0];
        // scale with one number scales both axes equally.
        m.d = n > 1 ? v[1] : v[0];
        break;
    case 3: {
        // Two numbers lie inside rotate's 1..3 limits but are not an accepted form, so they are
        // refused here.
        if (n == 2)
            return false;
        float angle = v[0] * kDegree;
        float cs = std::cos(angle), sn = std::sin(angle);
        m = QoxCTypeRasterMatrix{cs, sn, -sn, cs, 0.0f, 0.0f};
        if (n == 3) {
            QoxCTypeRasterMatrix to = {1.0f, 0.0f, 0.0f, 1.0f, v[1], v[2]};
            QoxCTypeRasterMatrix back = {1.0f, 0.0f, 0.0f, 1.0f, -v[1], -v[2]};
            // The back-shift applies first, then the rotation, then the shift, so the rotation
            // turns about (v[1], v[2]) and that point maps to itself.
            m = QoxCTypeRasterTransform_multiply(QoxCTypeRasterTransform_multiply(to, m), back);
        }
        break;
    }
    case 4:
        m.c = std::tan(v[0] * kDegree);
        break;
    default:
        m.b = std::tan(v[0] * kDegree);
        break;
    }
    *out = m;
    return true;
}

} // namespace

bool QoxCTypeRasterTransform_parse(const char *text, size_t length, QoxCTypeRasterMatrix *out_matrix)
{
    QOXC_CHECK_ARG_RET(out_matrix != NULL, false);
    QOXC_CHECK_ARG_RET(text != NULL || length == 0, false);
    QoxCTypeRasterMatrix r = QoxCTypeRasterTransform_identity();
    *out_matrix = r;
    size_t pos = 0;
    while (QoxCTypeRasterNumber_skip(text, length, &pos)) {
        size_t start = pos;
        while (pos < length && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z')))
            ++pos;
        unsigned kw = 0;
        // A keyword matches only on equal length and equal bytes, so "scal" or "scaleX" match
        // nothing and the whole parse fails.
        while (kw < sizeof kKeywords / sizeof kKeywords[0] &&
               (std::strlen(kKeywords[kw].name) != pos - start ||
                std::memcmp(kKeywords[kw].name, text + start, pos - start) != 0))
            ++kw;
        if (kw == sizeof kKeywords / sizeof kKeywords[0])
            return false;
        while (pos < length && isWhite(text[pos]))
            ++pos;
        if (pos == length || text[pos] != '(')
            return false;
        ++pos;
        float v[6];
        unsigned n = 0;
        float value;
        // At most six numbers are read; a seventh stays unread and the ')' check below then fails.
        while (n < 6 && QoxCTypeRasterNumber_scan(text, length, &pos, &value))
            v[n++] = value;
        if (!QoxCTypeRasterNumber_skip(text, length, &pos) || text[pos] != ')')
            return false;
        ++pos;
        QoxCTypeRasterMatrix m;
        if (n < kKeywords[kw].min_args || n > kKeywords[kw].max_args || !itemMatrix(kw, v, n, &m))
            return false;
        // Items compose left to right, so in "translate(10) scale(2)" the scale acts first: (1, 0)
        // becomes (2, 0), then (12, 0).
        r = QoxCTypeRasterTransform_multiply(r, m);
        *out_matrix = r;
    }
    // Text with no items returns true with identity.
    return true;
}

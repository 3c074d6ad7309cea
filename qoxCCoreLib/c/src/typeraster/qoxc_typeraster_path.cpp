/* qoxc_typeraster_path.cpp - SVG path data to flattened subpaths.
 *
 * One pass over the text: a command letter, then argument groups, each group
 * after the first repeating the command (a repeated M/m is L/l). Curves and
 * arcs are flattened into a scratch array and appended. Any failure frees
 * everything built so far and leaves the output empty.
 */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_number.h"

namespace {

constexpr uint32_t kScratchPoints = 256;
constexpr uint32_t kArcCurves = 8;
constexpr float kDegree = 0.017453292f;

// Which curve family the previous command was, for the reflected control of S and T.
enum Family { kFamilyNone, kFamilyCubic, kFamilyQuad };

// Everything the parser carries between commands.
struct Parser {
    const char *d;                  /* the text */
    size_t length;                  /* its length */
    size_t pos;                     /* next character */
    float tolerance;                /* flattening tolerance in path units */
    QoxCTypeRasterPath *out;        /* subpaths stored so far */
    uint32_t subpath_capacity;      /* entries out->subpaths can hold */
    QoxCTypeRasterPoint *points;    /* the subpath being built */
    uint32_t count;                 /* its points */
    uint32_t capacity;              /* points it can hold */
    QoxCTypeRasterPoint current;    /* current point */
    Family family;                  /* family of the previous command */
    QoxCTypeRasterPoint control;    /* last control point of that family */
    QoxCTypeRasterPoint scratch[kScratchPoints];
};

QoxCStatus appendPoint(Parser *p, QoxCTypeRasterPoint pt)
{
    if (p->count == p->capacity) {
        if (p->capacity > UINT32_MAX / 2 / sizeof(QoxCTypeRasterPoint))
            return QOXC_STATUS_NO_MEMORY;
        uint32_t cap = p->capacity ? p->capacity * 2 : 16;
        void *grown = QoxCMem_realloc(p->points, static_cast<size_t>(cap) * sizeof(QoxCTypeRasterPoint));
        if (!grown)
            return QOXC_STATUS_NO_MEMORY;
        p->points = static_cast<QoxCTypeRasterPoint *>(grown);
        p->capacity = cap;
    }
    p->points[p->count++] = pt;
    return QOXC_STATUS_OK;
}

// Moves the subpath being built, if it has points, into the output.
QoxCStatus storeSubpath(Parser *p, bool closed)
{
    if (p->count == 0)
        return QOXC_STATUS_OK;
    QoxCTypeRasterPath *out = p->out;
    if (out->count == p->subpath_capacity) {
        if (p->subpath_capacity > UINT32_MAX / 2 / sizeof(QoxCTypeRasterSubpath))
            return QOXC_STATUS_NO_MEMORY;
        uint32_t cap = p->subpath_capacity ? p->subpath_capacity * 2 : 4;
        void *grown = QoxCMem_realloc(out->subpaths, static_cast<size_t>(cap) * sizeof(QoxCTypeRasterSubpath));
        if (!grown)
            return QOXC_STATUS_NO_MEMORY;
        out->subpaths = static_cast<QoxCTypeRasterSubpath *>(grown);
        p->subpath_capacity = cap;
    }
    out->subpaths[out->count++] = QoxCTypeRasterSubpath{p->points, p->count, static_cast<uint8_t>(closed ? 1 : 0)};
    p->points = nullptr;
    p->count = 0;
    p->capacity = 0;
    return QOXC_STATUS_OK;
}

// A drawing command on an empty subpath starts one at the current point.
QoxCStatus beginDrawing(Parser *p)
{
    if (p->count > 0)
        return QOXC_STATUS_OK;
    return appendPoint(p, p->current);
}

QoxCStatus appendScratch(Parser *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        QoxCStatus st = appendPoint(p, p->scratch[i]);
        if (st != QOXC_STATUS_OK)
            return st;
    }
    return QOXC_STATUS_OK;
}

QoxCStatus cubicTo(Parser *p, QoxCTypeRasterPoint c1, QoxCTypeRasterPoint c2, QoxCTypeRasterPoint end)
{
    uint32_t n = 0;
    QoxCStatus st = QoxCTypeRasterBezier_flattenCubic(p->current, c1, c2, end, p->tolerance, p->scratch,
                                                      kScratchPoints, &n);
    if (st == QOXC_STATUS_OK)
        st = appendScratch(p, n);
    p->current = end;
    return st;
}

QoxCStatus quadTo(Parser *p, QoxCTypeRasterPoint c, QoxCTypeRasterPoint end)
{
    uint32_t n = 0;
    QoxCStatus st = QoxCTypeRasterBezier_flattenQuadratic(p->current, c, end, p->tolerance, p->scratch,
                                                          kScratchPoints, &n);
    if (st == QOXC_STATUS_OK)
        st = appendScratch(p, n);
    p->current = end;
    return st;
}

bool readFlag(Parser *p, float *out)
{
    if (!QoxCTypeRasterNumber_skip(p->d, p->length, &p->pos))
        return false;
    char c = p->d[p->pos];
    if (c != '0' && c != '1')
        return false;
    ++p->pos;
    *out = c == '1' ? 1.0f : 0.0f;
    return true;
}

// Reads the arguments of one group; argument indices in flag_mask are arc flags.
bool readArgs(Parser *p, float *v, unsigned n, unsigned flag_mask)
{
    for (unsigned i = 0; i < n; ++i) {
        bool ok = (flag_mask >> i) & 1u ? readFlag(p, &v[i]) : QoxCTypeRasterNumber_scan(p->d, p->length, &p->pos, &v[i]);
        if (!ok)
            return false;
    }
    return true;
}

unsigned argCount(char upper)
{
    switch (upper) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    default: return 0;
    }
}

QoxCStatus arcTo(Parser *p, const float *v, QoxCTypeRasterPoint end)
{
    QoxCTypeRasterPoint curves[kArcCurves * 3];
    uint32_t n = 0;
    QoxCStatus st = QoxCTypeRasterArc_ellipticalToBezier(p->current, v[0], v[1], v[2] * kDegree, v[3] != 0.0f,
                                                         v[4] != 0.0f, end, curves, kArcCurves, &n);
    for (uint32_t i = 0; i < n && st == QOXC_STATUS_OK; ++i)
        st = cubicTo(p, curves[i * 3], curves[i * 3 + 1], curves[i * 3 + 2]);
    p->current = end;
    return st;
}

// Runs one argument group of cmd; *cmd may change (M becomes L for the repeats).
QoxCStatus runGroup(Parser *p, char *cmd)
{
    char c = *cmd;
    bool rel = c >= 'a' && c <= 'z';
    char up = rel ? static_cast<char>(c - 'a' + 'A') : c;
    float v[7];
    if (!readArgs(p, v, argCount(up), up == 'A' ? (1u << 3) | (1u << 4) : 0u))
        return QOXC_STATUS_INVALID_DATA;
    float ox = rel ? p->current.x : 0.0f, oy = rel ? p->current.y : 0.0f;
    auto at = [&](unsigned i) { return QoxCTypeRasterPoint{v[i] + ox, v[i + 1] + oy}; };
    Family family = kFamilyNone;
    QoxCTypeRasterPoint control = p->current;
    QoxCStatus st = QOXC_STATUS_OK;
    if (up == 'M') {
        st = storeSubpath(p, false);
        if (st == QOXC_STATUS_OK) {
            p->current = at(0);
            st = appendPoint(p, p->current);
        }
        *cmd = rel ? 'l' : 'L';
    } else {
        st = beginDrawing(p);
        if (st != QOXC_STATUS_OK)
            return st;
        QoxCTypeRasterPoint reflected = p->current;
        switch (up) {
        case 'L':
            p->current = at(0);
            st = appendPoint(p, p->current);
            break;
        case 'H':
            p->current.x = v[0] + ox;
            st = appendPoint(p, p->current);
            break;
        case 'V':
            p->current.y = v[0] + oy;
            st = appendPoint(p, p->current);
            break;
        case 'C':
            control = at(2);
            family = kFamilyCubic;
            st = cubicTo(p, at(0), control, at(4));
            break;
        case 'S':
            if (p->family == kFamilyCubic)
                reflected = {2 * p->current.x - p->control.x, 2 * p->current.y - p->control.y};
            control = at(0);
            family = kFamilyCubic;
            st = cubicTo(p, reflected, control, at(2));
            break;
        case 'Q':
        case 'T': {
            if (up == 'Q')
                control = at(0);
            else if (p->family == kFamilyQuad)
                control = {2 * p->current.x - p->control.x, 2 * p->current.y - p->control.y};
            family = kFamilyQuad;
            st = quadTo(p, control, up == 'Q' ? at(2) : at(0));
            break;
        }
        default: // 'A'
            st = arcTo(p, v, at(5));
            break;
        }
    }
    p->family = family;
    p->control = control;
    return st;
}

bool isCommand(char c)
{
    return c != '\0' && std::strchr("MLHVCSQTAZmlhvcsqtaz", c) != nullptr;
}

bool startsNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

QoxCStatus parse(Parser *p)
{
    char cmd = 0;
    while (QoxCTypeRasterNumber_skip(p->d, p->length, &p->pos)) {
        char c = p->d[p->pos];
        if (isCommand(c)) {
            ++p->pos;
            if (c == 'Z' || c == 'z') {
                if (p->count > 0) {
                    QoxCTypeRasterPoint first = p->points[0];
                    QoxCStatus st = storeSubpath(p, true);
                    if (st != QOXC_STATUS_OK)
                        return st;
                    p->current = first;
                }
                p->family = kFamilyNone;
                cmd = 0; // numbers after Z repeat nothing
                continue;
            }
            cmd = c;
        } else if (cmd == 0 || !startsNumber(c)) {
            return QOXC_STATUS_INVALID_DATA;
        }
        QoxCStatus st = runGroup(p, &cmd);
        if (st != QOXC_STATUS_OK)
            return st;
    }
    return storeSubpath(p, false);
}

} // namespace

void QoxCTypeRasterPath_free(QoxCTypeRasterPath *path)
{
    if (!path)
        return;
    for (uint32_t i = 0; i < path->count; ++i)
        QoxCMem_free(path->subpaths[i].points);
    QoxCMem_free(path->subpaths);
    path->subpaths = nullptr;
    path->count = 0;
}

QoxCStatus QoxCTypeRasterPath_parse(const char *d, size_t length, float flatten_tolerance,
                                    QoxCTypeRasterPath *out_path)
{
    QOXC_CHECK_ARG(d != NULL);
    QOXC_CHECK_ARG(out_path != NULL);
    QOXC_CHECK_ARG(flatten_tolerance > 0.0f);
    *out_path = QoxCTypeRasterPath{nullptr, 0};
    // The parser holds a 2 KiB scratch array; keep it off the caller's stack.
    auto *p = static_cast<Parser *>(QoxCMem_alloc(sizeof(Parser)));
    if (!p)
        return QOXC_STATUS_NO_MEMORY;
    *p = Parser{};
    p->d = d;
    p->length = length;
    p->tolerance = flatten_tolerance;
    p->out = out_path;
    QoxCStatus st = parse(p);
    QoxCMem_free(p->points);
    QoxCMem_free(p);
    if (st != QOXC_STATUS_OK)
        QoxCTypeRasterPath_free(out_path);
    return st;
}

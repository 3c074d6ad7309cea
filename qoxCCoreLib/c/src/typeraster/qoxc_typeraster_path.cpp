/* qoxc_typeraster_path.cpp - SVG path data to flattened subpaths.
 *
 * The builder takes absolute commands: curves and arcs are flattened into a
 * scratch array and appended to the subpath being built. The text reader
 * is one pass over the text: a command letter, then argument groups, each
 * group after the first repeating the command (a repeated M/m is L/l),
 * handed to the builder with relative points resolved. Any failure frees
 * everything built so far and leaves the output empty.
 *
 * Sections: the builder, the text reader.
 */
#include "typeraster/qoxc_typeraster.h"

#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_build.h"
#include "typeraster/qoxc_typeraster_number.h"

/* ---- The builder ------------------------------------------------------------ */

namespace {

constexpr uint32_t kScratchPoints = QOXC_TYPERASTER_BUILD_SCRATCH;
constexpr uint32_t kArcCurves = 8;
// Degrees to radians (pi/180), applied to the arc rotation.
constexpr float kDegree = 0.017453292f;

using Build = QoxCTypeRasterBuild;

QoxCStatus appendPoint(Build *p, QoxCTypeRasterPoint pt)
{
    if (p->count == p->capacity) {
        // Refuses to double once the doubled byte size could pass UINT32_MAX, before the
        // multiplication can wrap.
        if (p->capacity > UINT32_MAX / 2 / sizeof(QoxCTypeRasterPoint))
            return QOXC_STATUS_NO_MEMORY;
        // Growth starts at 16 points and doubles each time: 16, 32, 64 and so on.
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
QoxCStatus storeSubpath(Build *p, bool closed)
{
    // An empty subpath adds nothing, for example at finish right after a Z.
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
    // The output takes ownership of the point array; the builder drops its pointer so that the
    // next appendPoint allocates a fresh array instead of growing the stored one.
    out->subpaths[out->count++] = QoxCTypeRasterSubpath{p->points, p->count, static_cast<uint8_t>(closed ? 1 : 0)};
    p->points = nullptr;
    p->count = 0;
    p->capacity = 0;
    return QOXC_STATUS_OK;
}

// A drawing command on an empty subpath starts one at the current point.
QoxCStatus beginDrawing(Build *p)
{
    if (p->count > 0)
        return QOXC_STATUS_OK;
    // The first point is the pen position: after Z it is the first point of the closed subpath,
    // and before any M it is (0,0).
    return appendPoint(p, p->current);
}

QoxCStatus appendScratch(Build *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        QoxCStatus st = appendPoint(p, p->scratch[i]);
        if (st != QOXC_STATUS_OK)
            return st;
    }
    return QOXC_STATUS_OK;
}

QoxCStatus cubicTo(Build *p, QoxCTypeRasterPoint c1, QoxCTypeRasterPoint c2, QoxCTypeRasterPoint end)
{
    uint32_t n = 0;
    QoxCStatus st = QoxCTypeRasterBezier_flattenCubic(p->current, c1, c2, end, p->tolerance, p->scratch,
                                                      kScratchPoints, &n);
    if (st == QOXC_STATUS_OK)
        st = appendScratch(p, n);
    // The pen moves to end even when flattening or appending fails; the failure status still
    // reaches finish, which discards the whole path.
    p->current = end;
    return st;
}

QoxCStatus quadTo(Build *p, QoxCTypeRasterPoint c, QoxCTypeRasterPoint end)
{
    uint32_t n = 0;
    QoxCStatus st = QoxCTypeRasterBezier_flattenQuadratic(p->current, c, end, p->tolerance, p->scratch,
                                                          kScratchPoints, &n);
    if (st == QOXC_STATUS_OK)
        st = appendScratch(p, n);
    p->current = end;
    return st;
}

// Ends a drawing command: what a following smooth curve reflects.
QoxCStatus settle(Build *p, QoxCTypeRasterBuildFamily family, QoxCTypeRasterPoint control, QoxCStatus st)
{
    // control is what reflect mirrors; family decides whether the next S or T reflects it at all,
    // so only C and S leave CUBIC, and only Q and T leave QUAD.
    p->family = family;
    p->control = control;
    return st;
}

QoxCTypeRasterPoint reflect(const Build *p)
{
    // Mirror of control through the pen: current (10,0) and control (8,2) give (12,-2).
    return QoxCTypeRasterPoint{2 * p->current.x - p->control.x, 2 * p->current.y - p->control.y};
}

} // namespace

void QoxCTypeRasterBuild_begin(QoxCTypeRasterBuild *b, float tolerance, QoxCTypeRasterPath *out)
{
    *out = QoxCTypeRasterPath{nullptr, 0};
    b->tolerance = tolerance;
    b->out = out;
    b->subpath_capacity = 0;
    b->points = nullptr;
    b->count = 0;
    b->capacity = 0;
    b->current = QoxCTypeRasterPoint{0.0f, 0.0f};
    b->family = QOXC_TYPERASTER_BUILD_NONE;
    b->control = QoxCTypeRasterPoint{0.0f, 0.0f};
}

QoxCStatus QoxCTypeRasterBuild_finish(QoxCTypeRasterBuild *b, QoxCStatus st)
{
    // On success the last open subpath is stored unclosed; on any failure the whole output is
    // freed and left empty.
    if (st == QOXC_STATUS_OK)
        st = storeSubpath(b, false);
    // Non-null only when storing failed or never ran; an array that was stored already belongs to
    // the output.
    QoxCMem_free(b->points);
    b->points = nullptr;
    b->count = 0;
    b->capacity = 0;
    if (st != QOXC_STATUS_OK)
        QoxCTypeRasterPath_free(b->out);
    return st;
}

QoxCStatus QoxCTypeRasterBuild_move(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to)
{
    QoxCTypeRasterPoint from = b->current;
    // Any open subpath is stored unclosed before the new one starts at the move point; the old pen
    // becomes control under family NONE, so it is never reflected.
    QoxCStatus st = storeSubpath(b, false);
    if (st == QOXC_STATUS_OK) {
        b->current = to;
        st = appendPoint(b, b->current);
    }
    return settle(b, QOXC_TYPERASTER_BUILD_NONE, from, st);
}

QoxCStatus QoxCTypeRasterBuild_line(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    QoxCTypeRasterPoint from = b->current;
    b->current = to;
    return settle(b, QOXC_TYPERASTER_BUILD_NONE, from, appendPoint(b, b->current));
}

QoxCStatus QoxCTypeRasterBuild_cubic(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c1, QoxCTypeRasterPoint c2,
                                     QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    return settle(b, QOXC_TYPERASTER_BUILD_CUBIC, c2, cubicTo(b, c1, c2, to));
}

QoxCStatus QoxCTypeRasterBuild_smoothCubic(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c2, QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    // Without a preceding C or S, the first control point is the pen itself.
    QoxCTypeRasterPoint c1 = b->family == QOXC_TYPERASTER_BUILD_CUBIC ? reflect(b) : b->current;
    return settle(b, QOXC_TYPERASTER_BUILD_CUBIC, c2, cubicTo(b, c1, c2, to));
}

QoxCStatus QoxCTypeRasterBuild_quad(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint c, QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    return settle(b, QOXC_TYPERASTER_BUILD_QUAD, c, quadTo(b, c, to));
}

QoxCStatus QoxCTypeRasterBuild_smoothQuad(QoxCTypeRasterBuild *b, QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    QoxCTypeRasterPoint c = b->family == QOXC_TYPERASTER_BUILD_QUAD ? reflect(b) : b->current;
    return settle(b, QOXC_TYPERASTER_BUILD_QUAD, c, quadTo(b, c, to));
}

QoxCStatus QoxCTypeRasterBuild_arc(QoxCTypeRasterBuild *b, float rx, float ry, float rotation_deg, float large,
                                   float sweep, QoxCTypeRasterPoint to)
{
    QoxCStatus st = beginDrawing(b);
    if (st != QOXC_STATUS_OK)
        return st;
    QoxCTypeRasterPoint from = b->current;
    // Each of the n curves takes three points (two controls and an end), and its start is the end
    // of the curve before it.
    QoxCTypeRasterPoint curves[kArcCurves * 3];
    uint32_t n = 0;
    // Rotation arrives in degrees; each flag counts as set when it is nonzero.
    st = QoxCTypeRasterArc_ellipticalToBezier(b->current, rx, ry, rotation_deg * kDegree, large != 0.0f,
                                              sweep != 0.0f, to, curves, kArcCurves, &n);
    for (uint32_t i = 0; i < n && st == QOXC_STATUS_OK; ++i)
        st = cubicTo(b, curves[i * 3], curves[i * 3 + 1], curves[i * 3 + 2]);
    // The pen lands exactly on to, including when n is 0.
    b->current = to;
    return settle(b, QOXC_TYPERASTER_BUILD_NONE, from, st);
}

QoxCStatus QoxCTypeRasterBuild_close(QoxCTypeRasterBuild *b)
{
    if (b->count > 0) {
        // Read before storeSubpath, which hands the array to the output and clears b->points.
        QoxCTypeRasterPoint first = b->points[0];
        QoxCStatus st = storeSubpath(b, true);
        if (st != QOXC_STATUS_OK)
            return st;
        b->current = first;
    }
    // Family is reset so that an S or T after Z does not reflect the old control.
    b->family = QOXC_TYPERASTER_BUILD_NONE;
    return QOXC_STATUS_OK;
}

/* ---- The text reader ---------------------------------------------------------- */

namespace {

// The text being read and the path it builds.
struct Parser {
    // Not required to be terminated; length bounds every read.
    const char *d;     /* the text */
    size_t length;     /* its length */
    size_t pos;        /* next character */
    Build build;       /* the path so far */
};

bool readFlag(Parser *p, float *out)
{
    if (!QoxCTypeRasterNumber_skip(p->d, p->length, &p->pos))
        return false;
    char c = p->d[p->pos];
    // A flag is one character, so flags need no separator: "A10 10 0 10 20 20" reads large 1 and
    // sweep 0, then the end point 20 20.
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
        // Bit i of flag_mask selects readFlag for argument i; for A these are the large and sweep
        // flags at indices 3 and 4.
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

// Runs one argument group of cmd; *cmd may change (M becomes L for the repeats).
QoxCStatus runGroup(Parser *p, char *cmd)
{
    char c = *cmd;
    // Lowercase commands are relative to the pen as it stands before this group.
    bool rel = c >= 'a' && c <= 'z';
    char up = rel ? static_cast<char>(c - 'a' + 'A') : c;
    float v[7];
    if (!readArgs(p, v, argCount(up), up == 'A' ? (1u << 3) | (1u << 4) : 0u))
        return QOXC_STATUS_INVALID_DATA;
    Build *b = &p->build;
    float ox = rel ? b->current.x : 0.0f, oy = rel ? b->current.y : 0.0f;
    auto at = [&](unsigned i) { return QoxCTypeRasterPoint{v[i] + ox, v[i + 1] + oy}; };
    switch (up) {
    case 'M':
        *cmd = rel ? 'l' : 'L';
        return QoxCTypeRasterBuild_move(b, at(0));
    case 'L': return QoxCTypeRasterBuild_line(b, at(0));
    // H keeps the pen's y and V keeps its x; only the given coordinate is offset.
    case 'H': return QoxCTypeRasterBuild_line(b, QoxCTypeRasterPoint{v[0] + ox, b->current.y});
    case 'V': return QoxCTypeRasterBuild_line(b, QoxCTypeRasterPoint{b->current.x, v[0] + oy});
    case 'C': return QoxCTypeRasterBuild_cubic(b, at(0), at(2), at(4));
    case 'S': return QoxCTypeRasterBuild_smoothCubic(b, at(0), at(2));
    case 'Q': return QoxCTypeRasterBuild_quad(b, at(0), at(2));
    case 'T': return QoxCTypeRasterBuild_smoothQuad(b, at(0));
    // Radii, rotation and flags are never offset; only the end point at index 5 is.
    default: return QoxCTypeRasterBuild_arc(b, v[0], v[1], v[2], v[3], v[4], at(5)); // 'A'
    }
}

bool isCommand(char c)
{
    // Without the '\0' test, strchr would match the string's own terminator.
    return c != '\0' && std::strchr("MLHVCSQTAZmlhvcsqtaz", c) != nullptr;
}

bool startsNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

QoxCStatus parse(Parser *p)
{
    char cmd = 0;
    // Reading ends when only separators remain, so empty or blank text gives an OK, empty path.
    while (QoxCTypeRasterNumber_skip(p->d, p->length, &p->pos)) {
        char c = p->d[p->pos];
        if (isCommand(c)) {
            ++p->pos;
            if (c == 'Z' || c == 'z') {
                QoxCStatus st = QoxCTypeRasterBuild_close(&p->build);
                if (st != QOXC_STATUS_OK)
                    return st;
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
    return QOXC_STATUS_OK;
}

} // namespace

void QoxCTypeRasterPath_free(QoxCTypeRasterPath *path)
{
    // Accepts null, and resets the path so that freeing it twice is harmless.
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
    // Once the arguments pass, the output is emptied before any allocation, so even a NO_MEMORY
    // return leaves it empty.
    QOXC_CHECK_ARG(d != NULL);
    QOXC_CHECK_ARG(out_path != NULL);
    QOXC_CHECK_ARG(flatten_tolerance > 0.0f);
    *out_path = QoxCTypeRasterPath{nullptr, 0};
    // The builder holds a 2 KiB scratch array; keep it off the caller's stack.
    auto *p = static_cast<Parser *>(QoxCMem_alloc(sizeof(Parser)));
    if (!p)
        return QOXC_STATUS_NO_MEMORY;
    p->d = d;
    p->length = length;
    p->pos = 0;
    QoxCTypeRasterBuild_begin(&p->build, flatten_tolerance, out_path);
    // finish runs whether parse succeeded or not: it stores the last subpath on success, or frees
    // everything on failure.
    QoxCStatus st = QoxCTypeRasterBuild_finish(&p->build, parse(p));
    QoxCMem_free(p);
    return st;
}

/* qoxc_typeraster_fill.cpp - anti-aliased polygon fill.
 *
 * Each row is sampled on four horizontal lines at quarter-pixel spacing. On
 * a sample line the crossings with every edge are sorted and turned into
 * spans, and each span adds its exact horizontal extent (a quarter per
 * line) to the row's coverage cells. The row is painted once at the end, so
 * overlapping polygons never blend twice into the same pixel.
 *
 * Strokes arrive as hundreds of small overlapping convex pieces (a circle
 * alone has 24 edges), so testing every edge on every line would dominate.
 * A polygon whose outline goes down once and up once (every convex piece)
 * crosses a line exactly twice, once on each of its two chains: each piece
 * walks its two chains down through all the lines it crosses in one go,
 * working out just those two crossings per line, and leaves the stretch
 * between them in that line's list. Rows are taken in bands, so the lists
 * stay small however many pieces there are. Any other polygon gives its
 * edges to row buckets, and the lines sweep down with a list of the edges
 * reached and not yet passed. Either way the crossings are exactly those of
 * testing every edge against every line. Where all pieces on a line wind
 * the same way, the non-zero spans are simply the union of the stretches;
 * pieces are walked from left to right, so a line's stretches come nearly
 * in order and the union is built as they come.
 *
 * Crossings at the same position are taken together, so the spans (and
 * with them the float sums in the cells) never depend on their order. A
 * solid colour is written straight into pixels where the blend provably
 * gives the same bytes.
 *
 * Sections: scratch, sorting polygons, crossings and spans, painting, the
 * fill.
 */
#include "typeraster/qoxc_typeraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/qoxc_check.h"
#include "foundation/qoxc_mem.h"
#include "typeraster/qoxc_typeraster_build.h"

namespace {

/* ---- Scratch ---------------------------------------------------------------- */

// Where a sample line crosses an edge: the position as an ordered integer in
// the high half, 1 for an edge running down (0 for one running up) in the
// low half.
using Crossing = uint64_t;

// A polygon that goes down once and up once, as its two chains of edges.
struct Piece {
    const QoxCTypeRasterPoint *p; /* its points */
    uint32_t n;                   /* their count */
    uint32_t down;                /* edge p[down] -> p[down + 1] running down, current */
    uint32_t up;                  /* edge p[up] -> p[up + 1] running up, current (walked backwards) */
    uint32_t quarter;             /* its leftmost x in quarter pixels, within [0, 4 width] (only the
                                     walking order depends on it) */
    uint32_t first, end;          /* those lines, [first, end): from the buffer's top when staged, then
                                     from the first row's first */
};

// An edge a-b as a crossing is worked out from it: its start and its end
// minus its start.
struct Leg {
    float x, y;   /* a */
    float dx, dy; /* b - a */
};

Leg legOf(QoxCTypeRasterPoint a, QoxCTypeRasterPoint b)
{
    return Leg{a.x, a.y, b.x - a.x, b.y - a.y};
}

// The x where sample line sy crosses the edge, as for any edge.
float crossX(const Leg &e, float sy)
{
    return (sy - e.y) / e.dy * e.dx + e.x;
}

// One edge of another polygon that can cross a sample line.
struct Edge {
    Leg leg;           /* the edge */
    float top, bottom; /* min and max y: the edge spans [top, bottom) */
    int32_t dir;       /* +1 when the edge runs downward */
    uint32_t bucket;   /* row of its top, from the first row */
};

// The two crossings of a piece on one sample line. Between them the winding
// is +1 when the down crossing is the left one, else -1.
struct Stretch {
    float down; /* on the chain running down */
    float up;   /* on the chain running up */
};

// How many cells after a span's first one it always adds to (see addSpan).
constexpr uint32_t kSpanReach = 8;

// Which windings stretches have (those of no width have none).
constexpr uint32_t kWindsUp = 1, kWindsDown = 2;

uint32_t windsOf(const Stretch &st)
{
    return st.down < st.up ? kWindsUp : st.down > st.up ? kWindsDown : 0;
}

// Pieces are put in order of their leftmost quarter pixels by counting in
// buffers narrower than this, and by the library sort in wider ones.
constexpr uint32_t kCountedWidth = 1024;

// Scratch of one fill, carved from two blocks: what classifying the
// polygons needs, then what the rows need once their range is known. A
// block the size of a glyph's comes from the fill's own stack.
struct Scratch {
    void *block;          /* the first block */
    Piece *staged_pieces; /* two-chain polygons in polygon order */
    Piece *pieces;        /* the same, bucketed by the band of their first line */
    uint32_t *general;    /* indices of the other polygons */
    Edge *staged;         /* their edges, in polygon order */
    Edge *edges;          /* the same, bucketed by the row of their top */
    uint32_t *active;     /* indices of edges reached and not yet passed */
    uint32_t *live;       /* indices of pieces reached and not yet passed */
    uint32_t *merged;     /* the live list being rebuilt */
    void *rows_block;     /* the second block */
    Crossing *crossings;  /* crossings of the current sample line */
    float *cells;         /* coverage of the current row, one per column and kSpanReach more */
    uint32_t *bucket;     /* rows + 1 starts into edges */
    uint32_t *band_from;  /* bands + 1 starts into pieces */
    uint32_t *quarters;   /* 4 width + 2 starts into pieces by quarter, when sorted by counting */
    uint32_t *line_from;  /* band lines + 1 starts into stretches */
    uint32_t *slot;       /* band lines: next free stretch of each line */
    Stretch *stretches;   /* the band's stretches, line by line */
};

constexpr size_t roundUp(size_t n)
{
    return (n + 15) & ~size_t{15};
}

// Hands out consecutive pieces of a block.
struct Carver {
    unsigned char *at; /* next free byte */
    template <typename T> T *take(size_t bytes)
    {
        T *p = reinterpret_cast<T *>(at);
        at += bytes;
        return p;
    }
};

// Stack room for each block of a fill the size of a glyph's.
constexpr size_t kStackStaging = 4096, kStackRows = 8192;

// A block of bytes: the stack room when it fits, else from the heap (null
// when memory runs out).
void *takeBlock(size_t bytes, unsigned char *stack, size_t stack_size)
{
    return bytes <= stack_size ? stack : QoxCMem_alloc(bytes);
}

void giveBlock(void *block, const unsigned char *stack)
{
    if (block != stack)
        QoxCMem_free(block);
}

// The block for classifying: pieces are counted generously, every polygon
// as one. False when memory runs out (the caller has bounded the sizes).
bool allocStaging(Scratch *s, uint32_t pieces, unsigned char *stack)
{
    const size_t piece_bytes = roundUp(size_t{pieces} * sizeof(Piece)),
                 indices = roundUp(size_t{pieces} * sizeof(uint32_t));
    s->block = takeBlock(2 * piece_bytes + 3 * indices, stack, kStackStaging);
    if (!s->block)
        return false;
    Carver c{static_cast<unsigned char *>(s->block)};
    s->staged_pieces = c.take<Piece>(piece_bytes);
    s->pieces = c.take<Piece>(piece_bytes);
    s->general = c.take<uint32_t>(indices);
    s->live = c.take<uint32_t>(indices);
    s->merged = c.take<uint32_t>(indices);
    return true;
}

// The row-sized block, with room for a band of band_lines lines holding
// the stretches of every piece (never more than all their stretches), for
// a line's crossings, and for the edges of the general polygons. The active
// and merged lists double as bucket write positions, so they must hold a
// row or band count too: when there are more than edges or pieces the
// merged list moves into this block.
bool allocRows(Scratch *s, uint32_t width, uint32_t rows, uint32_t bands, uint32_t band_lines, uint32_t edges,
               uint32_t pieces, uint64_t all_stretches, unsigned char *stack)
{
    const size_t cells = roundUp((size_t{width} + kSpanReach) * sizeof(float)),
                 bucket = roundUp((size_t{rows} + 1) * sizeof(uint32_t)),
                 band_from = roundUp((size_t{bands} + 1) * sizeof(uint32_t)),
                 quarters = width < kCountedWidth ? roundUp((size_t{4 * width} + 2) * sizeof(uint32_t)) : 0,
                 line_from = roundUp((size_t{band_lines} + 1) * sizeof(uint32_t)),
                 stretches = roundUp(std::min(uint64_t{pieces} * band_lines, all_stretches) * sizeof(Stretch)),
                 crossings = roundUp((size_t{edges} + 2 * size_t{pieces}) * sizeof(Crossing)),
                 edge_bytes = roundUp(size_t{edges} * sizeof(Edge)),
                 active = roundUp(std::max(size_t{edges}, size_t{rows}) * sizeof(uint32_t)),
                 merged = bands > pieces ? roundUp(size_t{bands} * sizeof(uint32_t)) : 0;
    s->rows_block = takeBlock(cells + bucket + band_from + quarters + 2 * line_from + stretches + crossings +
                                  2 * edge_bytes + active + merged,
                              stack, kStackRows);
    if (!s->rows_block)
        return false;
    Carver c{static_cast<unsigned char *>(s->rows_block)};
    s->cells = c.take<float>(cells);
    s->bucket = c.take<uint32_t>(bucket);
    s->band_from = c.take<uint32_t>(band_from);
    s->quarters = c.take<uint32_t>(quarters);
    s->line_from = c.take<uint32_t>(line_from);
    s->slot = c.take<uint32_t>(line_from);
    s->stretches = c.take<Stretch>(stretches);
    s->crossings = c.take<Crossing>(crossings);
    s->staged = c.take<Edge>(edge_bytes);
    s->edges = c.take<Edge>(edge_bytes);
    s->active = c.take<uint32_t>(active);
    if (merged)
        s->merged = c.take<uint32_t>(merged);
    return true;
}

/* ---- Sorting polygons ------------------------------------------------------------ */

// How a polygon is filled.
enum class Shape {
    level,     /* no edge that is not level: it crosses no line */
    two_chain, /* down once, up once, tame coordinates: one crossing on each chain */
    general    /* anything else */
};

// Coordinates at most this large keep every crossing of a two-chain
// polygon finite: on a line through an edge (sy - ay) / dy lies in [0, 1],
// so the crossing is at most |dx| + |ax|. Larger ones, infinities and NaN
// take the edge path, which pins and skips such crossings.
constexpr float kTame = 1e37f;

// A polygon's shape from the directions of its edges alone, and for two
// chains the edge of each chain at the top: `down` leaves the top point,
// `up` arrives at it. dir(j) is +1 for edge j running down, -1 up, 0 level;
// level edges never cross a line and are passed over.
struct Turns {
    Shape shape;
    uint32_t down, up;
};

template <typename Dir> constexpr Turns turnsOf(uint32_t n, Dir dir)
{
    int first = 0, last = 0, turns = 0;
    uint32_t first_edge = 0, last_edge = 0, down = 0, up = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const int d = dir(j);
        if (d == 0)
            continue;
        if (last == 0) {
            first = d;
            first_edge = j;
        } else if (d != last) {
            if (++turns > 2)
                return Turns{Shape::general, 0, 0};
            if (d > 0) {
                down = j;
                up = last_edge;
            }
        }
        last = d;
        last_edge = j;
    }
    if (last == 0)
        return Turns{Shape::level, 0, 0};
    if (first != last) {
        ++turns;
        if (first > 0) {
            down = first_edge;
            up = last_edge;
        }
    }
    return Turns{turns == 2 ? Shape::two_chain : Shape::general, down, up};
}

// The shapes of all four-sided polygons, by the directions of their edges
// (edge j's direction + 1 in base-3 digit j): worked out once, so the
// stroker's quads are classified without branching on their corners.
struct QuadTurns {
    Turns of[81];
    constexpr QuadTurns() : of{}
    {
        for (uint32_t code = 0; code < 81; ++code) {
            int dirs[4] = {};
            for (uint32_t j = 0, c = code; j < 4; ++j, c /= 3)
                dirs[j] = static_cast<int>(c % 3) - 1;
            of[code] = turnsOf(4, [&](uint32_t j) { return dirs[j]; });
        }
    }
};
constexpr QuadTurns kQuadTurns;

// Classifies a polygon. For two chains it also gives the edge of each chain
// at the top and the lowest y.
Shape classify(const QoxCTypeRasterPoint *p, uint32_t n, uint32_t *down, uint32_t *up, float *bottom)
{
    float lowest = p[0].y;
    for (uint32_t j = 0; j < n; ++j) {
        if (!(std::fabs(p[j].x) <= kTame) || !(std::fabs(p[j].y) <= kTame))
            return Shape::general;
        lowest = std::max(lowest, p[j].y);
    }
    Turns t;
    if (n == 4) {
        uint32_t code = 0;
        for (uint32_t j = 4; j-- > 0;) {
            const float a = p[j].y, b = p[(j + 1) & 3].y;
            code = code * 3 + static_cast<uint32_t>(1 + (a < b) - (a > b));
        }
        t = kQuadTurns.of[code];
    } else {
        t = turnsOf(n, [p, n](uint32_t j) {
            const float a = p[j].y, b = p[j + 1 == n ? 0 : j + 1].y;
            return a == b ? 0 : a < b ? 1 : -1;
        });
    }
    *down = t.down;
    *up = t.up;
    *bottom = lowest;
    return t.shape;
}

// The stroker's circle: the centre plus the radius times the corners of the
// unit circle, from angle 0 counterclockwise in steps of 15 degrees with y
// down. Its highest point is index 6 and its lowest index 18, and between
// them it never bends back (rounding only ever makes neighbours equal), so
// it is two chains without looking at the other points; its extreme points
// bound all the others, so they tell whether the coordinates are tame.
Shape classifyCircle(const QoxCTypeRasterPoint *p, uint32_t n, uint32_t *down, uint32_t *up, float *bottom)
{
    if (n != 24 || !(std::fabs(p[0].x) <= kTame) || !(std::fabs(p[12].x) <= kTame) ||
        !(std::fabs(p[6].y) <= kTame) || !(std::fabs(p[18].y) <= kTame))
        return classify(p, n, down, up, bottom);
    if (!(p[6].y < p[18].y))
        return Shape::level;
    *down = 6;
    *up = 5;
    *bottom = p[18].y;
    return Shape::two_chain;
}

// Stable counting sort of n items into `keys` buckets: place(i, position)
// puts item i, of bucket key(i), at its position. starts (keys + 1 entries)
// receives where each bucket begins, starts[keys] the total. The write
// positions run in `at` (keys entries), which may be starts itself when the
// starts are not needed afterwards.
template <typename Key, typename Place>
void countingSort(uint32_t n, uint32_t keys, uint32_t *starts, uint32_t *at, Key key, Place place)
{
    std::fill(starts, starts + keys + 1, 0u);
    for (uint32_t i = 0; i < n; ++i)
        ++starts[key(i) + 1];
    for (uint32_t k = 0; k < keys; ++k)
        starts[k + 1] += starts[k];
    if (at != starts)
        std::copy(starts, starts + keys, at);
    for (uint32_t i = 0; i < n; ++i)
        place(i, at[key(i)]++);
}

// Sample line l of the rows, counting from the first row's first line: row
// row_begin + l / 4 is sampled at (i + 0.5) / 4 for i = l % 4. Rows stay
// below 2^16, so every step here is exact in a float.
float lineAt(uint32_t row_begin, uint32_t l)
{
    return static_cast<float>(4 * row_begin + l) * 0.25f + 0.125f;
}

// The first of the rows' lines at or below y, kept within [from, lines]:
// line l lies at row_begin + l / 4 + 1/8, so it is the least l at or above
// g = 4·y − (4·row_begin + 1/2). Between from and lines g is worked out
// exactly: 4·y is exact, and the difference is positive, below 4·y and on
// the grid of 4·y's last place (a half or finer there), so the ceiling of
// g is the line itself, with no search.
uint32_t firstLineFrom(float y, uint32_t row_begin, uint32_t lines, uint32_t from)
{
    const float g = y * 4.0f - (static_cast<float>(row_begin) * 4.0f + 0.5f);
    return g <= static_cast<float>(from)    ? from
           : g >= static_cast<float>(lines) ? lines
                                            : static_cast<uint32_t>(std::ceil(g));
}

// Classifies every polygon: two-chain ones that cross any of the buffer's
// lines (there are `lines`) are staged as pieces with those lines, counted
// in *n_pieces and their stretches in *stretches; every two-chain one in
// *n_staged. The others are listed for their edges. Widens [*min_y,
// *max_y] to every y where a crossing can happen (NaN never wins).
void stagePolygons(const QoxCTypeRasterPolygon *polygons, uint32_t count, const uint8_t *circles, uint32_t width,
                   uint32_t lines, Scratch *s, uint32_t *n_staged, uint32_t *n_pieces, uint64_t *stretches,
                   uint32_t *n_general, uint32_t *general_edges, float *min_y, float *max_y)
{
    uint32_t staged = 0, pieces = 0, general = 0, edges = 0;
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const QoxCTypeRasterPolygon &poly = polygons[k];
        if (poly.count < 2 || !poly.points)
            continue;
        const QoxCTypeRasterPoint *p = poly.points;
        uint32_t down = 0, up = 0;
        float bottom = 0.0f;
        const bool circle = circles && circles[k];
        const Shape shape = circle ? classifyCircle(p, poly.count, &down, &up, &bottom)
                                   : classify(p, poly.count, &down, &up, &bottom);
        if (shape == Shape::two_chain) {
            const float top = p[down].y;
            // Every point of a two-chain polygon is tame, so left is a number.
            float left = p[0].x;
            if (circle && poly.count == 24)
                left = p[12].x;
            else
                for (uint32_t j = 1; j < poly.count; ++j)
                    left = std::min(left, p[j].x);
            *min_y = std::min(*min_y, top);
            *max_y = std::max(*max_y, bottom);
            ++staged;
            const uint32_t first = firstLineFrom(top, 0, lines, 0), end = firstLineFrom(bottom, 0, lines, first);
            if (first == end)
                continue;
            total += end - first;
            const uint32_t quarter =
                static_cast<uint32_t>(std::min(std::max(left * 4.0f, 0.0f), static_cast<float>(4 * width)));
            s->staged_pieces[pieces++] = Piece{p, poly.count, down, up, quarter, first, end};
        } else if (shape == Shape::general) {
            s->general[general++] = k;
            edges += poly.count;
            for (uint32_t j = 0; j < poly.count; ++j) {
                *min_y = std::min(*min_y, p[j].y);
                *max_y = std::max(*max_y, p[j].y);
            }
        }
    }
    *n_staged = staged;
    *n_pieces = pieces;
    *stretches = total;
    *n_general = general;
    *general_edges = edges;
}

// A float's bits turned into an unsigned integer of the same order (both
// zeros alike: -0 is made +0 first, which no span sum can tell apart).
uint64_t orderOf(float x)
{
    x += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Sorts the kept pieces by the quarter pixel of their leftmost x (finer
// keys are not worth their counting) and then, keeping that order, into the
// buckets of the bands of their first lines; their lines are counted from
// base, the first row's first line, from here on. Pieces in one quarter
// keep their staging order. Narrow buffers sort by counting, as comparing
// pieces would branch unpredictably from glyph to glyph.
void bucketPieces(Scratch *s, uint32_t kept, uint32_t width, uint32_t base, uint32_t band_lines, uint32_t bands)
{
    const Piece *staged = s->staged_pieces;
    uint64_t *order = s->crossings; /* borrowed: no line is crossed yet */
    if (width < kCountedWidth) {
        countingSort(
            kept, 4 * width + 1, s->quarters, s->quarters, [&](uint32_t i) { return staged[i].quarter; },
            [&](uint32_t i, uint32_t at) { order[at] = i; });
    } else {
        for (uint32_t i = 0; i < kept; ++i)
            order[i] = uint64_t{staged[i].quarter} << 32 | i;
        std::sort(order, order + kept);
    }
    const auto take = [&](uint32_t i) {
        Piece pc = staged[static_cast<uint32_t>(order[i])];
        pc.first -= base;
        pc.end -= base;
        return pc;
    };
    if (bands == 1) { /* every glyph: no dividing needed */
        s->band_from[0] = 0;
        s->band_from[1] = kept;
        for (uint32_t i = 0; i < kept; ++i)
            s->pieces[i] = take(i);
        return;
    }
    const auto band = [&](uint32_t i) { return (staged[static_cast<uint32_t>(order[i])].first - base) / band_lines; };
    // The merged list is borrowed as write positions.
    countingSort(kept, bands, s->band_from, s->merged, band, [&](uint32_t i, uint32_t at) { s->pieces[at] = take(i); });
}

// Sorts the edges of the listed polygons that can cross a sample line into
// the buckets of the rows of their first lines, in polygon order within
// each. A level or NaN edge never crosses a line, nor one between two lines
// (as most edges of a small circle are).
void bucketEdges(const QoxCTypeRasterPolygon *polygons, uint32_t n_general, uint32_t row_begin, uint32_t rows,
                 Scratch *s)
{
    const uint32_t lines = 4 * rows;
    uint32_t n_edges = 0;
    for (uint32_t g = 0; g < n_general; ++g) {
        const QoxCTypeRasterPolygon &poly = polygons[s->general[g]];
        const QoxCTypeRasterPoint *p = poly.points;
        for (uint32_t j = 0; j < poly.count; ++j) {
            QoxCTypeRasterPoint a = p[j], b = p[j + 1 == poly.count ? 0 : j + 1];
            float top = a.y < b.y ? a.y : b.y, bottom = a.y < b.y ? b.y : a.y;
            if (!(top < bottom))
                continue;
            const uint32_t first = firstLineFrom(top, row_begin, lines, 0);
            if (first == firstLineFrom(bottom, row_begin, lines, first))
                continue;
            const uint32_t row = first / 4;
            s->staged[n_edges++] = Edge{legOf(a, b), top, bottom, a.y < b.y ? 1 : -1, row};
        }
    }
    // The active list is borrowed as write positions.
    countingSort(
        n_edges, rows, s->bucket, s->active, [s](uint32_t i) { return s->staged[i].bucket; },
        [s](uint32_t i, uint32_t at) { s->edges[at] = s->staged[i]; });
}

/* ---- Crossings and spans ------------------------------------------------------ */

float positionOf(Crossing c)
{
    uint32_t bits = static_cast<uint32_t>(c >> 32);
    bits = (bits & 0x80000000u) ? bits & 0x7FFFFFFFu : ~bits;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// An infinite position pinned just outside the buffer.
float pinned(float x, float far_right)
{
    return std::isinf(x) ? (x < 0.0f ? -1.0f : far_right) : x;
}

// A crossing at x.
Crossing crossingAt(float x, bool down, float far_right)
{
    return orderOf(pinned(x, far_right)) << 32 | (down ? 1u : 0u);
}

// The stretches of one piece on the lines [from, to) of the band starting
// at line b0, each put in its line's list. Each chain's current edge moves
// down to the one holding the line: the line lies at or below each current
// edge's top, and above the piece's bottom, so each walk stops inside its
// own chain; a level edge (top = bottom <= line) is passed like a spent one.
// Returns the windings of the stretches.
uint32_t walkPiece(Piece *pc, uint32_t row_begin, uint32_t from, uint32_t to, uint32_t b0, Scratch *s)
{
    uint32_t winds = 0;
    const QoxCTypeRasterPoint *p = pc->p;
    Stretch *const stretches = s->stretches;
    uint32_t *const slot = s->slot;
    const uint32_t last = pc->n - 1;
    uint32_t down = pc->down, up = pc->up, next = down == last ? 0 : down + 1;
    // Each chain's current edge is kept in locals with the y where it ends
    // (for the up chain, walked backwards, where it starts), so a line on
    // the same edges as the one before reads no points.
    Leg down_leg = legOf(p[down], p[next]), up_leg = legOf(p[up], p[up == last ? 0 : up + 1]);
    float down_end = p[next].y, up_end = p[up].y;
    // Lines are a quarter apart and every line position is exact in a
    // float, so stepping by a quarter gives the very same values.
    float sy = lineAt(row_begin, from);
    for (uint32_t l = from; l < to; ++l, sy += 0.25f) {
        if (!(sy < down_end)) {
            do {
                down = next;
                next = next == last ? 0 : next + 1;
            } while (!(sy < p[next].y));
            down_leg = legOf(p[down], p[next]);
            down_end = p[next].y;
        }
        if (!(sy < up_end)) {
            do
                up = up == 0 ? last : up - 1;
            while (!(sy < p[up].y));
            up_leg = legOf(p[up], p[up == last ? 0 : up + 1]);
            up_end = p[up].y;
        }
        const float d = crossX(down_leg, sy), u = crossX(up_leg, sy);
        stretches[slot[l - b0]++] = Stretch{d, u};
        winds |= windsOf(Stretch{d, u});
    }
    pc->down = down;
    pc->up = up;
    return winds;
}

// The live list for a band: the pieces still live, merged by leftmost quarter
// with those whose first line lies in the band (pieces[from, to)). Returns
// its count.
uint32_t joinBand(Scratch *s, uint32_t n_live, uint32_t from, uint32_t to)
{
    uint32_t i = 0, j = from, n = 0;
    while (i < n_live && j < to)
        s->merged[n++] = s->pieces[j].quarter < s->pieces[s->live[i]].quarter ? j++ : s->live[i++];
    while (i < n_live)
        s->merged[n++] = s->live[i++];
    while (j < to)
        s->merged[n++] = j++;
    std::swap(s->live, s->merged);
    return n;
}

// Every stretch of the live pieces on the band's lines [b0, b1), line by
// line (line_from gives where each line's list starts). Pieces that end in
// the band leave the live list: later lines are lower still. Returns the
// live count; *band_winds gets the windings of all the stretches (when they
// are not mixed, no line's are, so lines need not keep their own).
uint32_t bandStretches(Scratch *s, uint32_t n_live, uint32_t row_begin, uint32_t b0, uint32_t b1,
                       uint32_t *band_winds)
{
    uint32_t winds = 0;
    // Each piece adds one stretch to each line it spans: count them as a
    // running sum of starts and ends (unsigned wrap-around cancels out).
    const uint32_t n_lines = b1 - b0;
    std::fill(s->line_from, s->line_from + n_lines + 1, 0u);
    for (uint32_t k = 0; k < n_live; ++k) {
        const Piece &pc = s->pieces[s->live[k]];
        ++s->line_from[std::max(pc.first, b0) - b0];
        --s->line_from[std::min(pc.end, b1) - b0];
    }
    uint32_t running = 0, at = 0;
    for (uint32_t l = 0; l <= n_lines; ++l) {
        running += s->line_from[l];
        s->line_from[l] = at;
        s->slot[l] = at;
        at += running;
    }
    uint32_t kept = 0;
    for (uint32_t k = 0; k < n_live; ++k) {
        const uint32_t index = s->live[k];
        Piece &pc = s->pieces[index];
        winds |= walkPiece(&pc, row_begin, std::max(pc.first, b0), std::min(pc.end, b1), b0, s);
        if (pc.end > b1)
            s->live[kept++] = index;
    }
    *band_winds = winds;
    return kept;
}

// The stretches as crossings (their positions are finite: see kTame).
uint32_t stretchCrossings(Scratch *s, const Stretch *st, uint32_t n_stretches)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < n_stretches; ++i) {
        s->crossings[n++] = orderOf(st[i].down) << 32 | 1u;
        s->crossings[n++] = orderOf(st[i].up) << 32;
    }
    return n;
}

// The crossings of the other polygons' edges on sample line sy, added after
// n; edges leave the active list as pieces leave theirs.
uint32_t edgeCrossings(Scratch *s, uint32_t *n_active, float sy, float far_right, uint32_t n)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < *n_active; ++i) {
        const Edge &e = s->edges[s->active[i]];
        if (!(sy < e.bottom))
            continue;
        s->active[kept++] = s->active[i];
        if (sy < e.top)
            continue;
        float x = crossX(e.leg, sy);
        if (!std::isnan(x))
            s->crossings[n++] = crossingAt(x, e.dir > 0, far_right);
    }
    *n_active = kept;
    return n;
}

// Insertion sort for the short lists, the library sort for long ones.
void sortCrossings(Crossing *c, uint32_t n)
{
    if (n > 16) {
        std::sort(c, c + n);
        return;
    }
    for (uint32_t i = 1; i < n; ++i) {
        Crossing v = c[i];
        uint32_t j = i;
        for (; j > 0 && v < c[j - 1]; --j)
            c[j] = c[j - 1];
        c[j] = v;
    }
}

// The columns a row's spans touched, to clear and paint only those.
struct Touched {
    uint32_t lo, hi; /* [lo, hi) */
};

// Adds the span [x0, x1] of one sample line to the coverage cells (which
// reach kSpanReach cells past the width).
void addSpan(float *cells, uint32_t width, float x0, float x1, Touched *t)
{
    x0 = std::max(x0, 0.0f);
    x1 = std::min(x1, static_cast<float>(width));
    if (!(x1 > x0))
        return;
    uint32_t c0 = static_cast<uint32_t>(x0), c1 = static_cast<uint32_t>(x1);
    t->lo = std::min(t->lo, c0);
    t->hi = std::max(t->hi, std::min(c1 + 1, width));
    if (c0 == c1) {
        cells[c0] += (x1 - x0) * 0.25f;
        return;
    }
    cells[c0] += (static_cast<float>(c0) + 1.0f - x0) * 0.25f;
    // The full columns: the first eight cells after c0 always get an
    // addition, zero past the span, so the common short span takes no branch
    // on its length (which changes from span to span unpredictably). Adding
    // zero leaves a cell exactly as it was; the cells run kSpanReach past the
    // width for this.
    float *full = cells + c0 + 1;
    const uint32_t n_full = c1 - c0 - 1;
    for (uint32_t k = 0; k < kSpanReach; ++k)
        full[k] += k < n_full ? 0.25f : 0.0f;
    for (uint32_t k = kSpanReach; k < n_full; ++k)
        full[k] += 0.25f;
    if (c1 < width)
        cells[c1] += (x1 - static_cast<float>(c1)) * 0.25f;
}

// Turns a line's sorted crossings into spans. Crossings at one position
// are taken together: a stroke's pieces often meet edge to edge, and the
// stretch they make together is one span, whatever their order.
void addSpans(const Crossing *c, uint32_t n, int even_odd, float *cells, uint32_t width, Touched *t)
{
    if (even_odd) {
        for (uint32_t k = 0; k + 1 < n; k += 2)
            addSpan(cells, width, positionOf(c[k]), positionOf(c[k + 1]), t);
        return;
    }
    int32_t winding = 0;
    float start = 0.0f;
    for (uint32_t k = 0; k < n;) {
        const uint32_t at = static_cast<uint32_t>(c[k] >> 32);
        const int32_t before = winding;
        for (; k < n && static_cast<uint32_t>(c[k] >> 32) == at; ++k)
            winding += (c[k] & 1u) ? 1 : -1;
        if (before == 0 && winding != 0)
            start = positionOf(c[k - 1]);
        else if (before != 0 && winding == 0)
            addSpan(cells, width, start, positionOf(c[k - 1]), t);
    }
}

// When every piece on a line winds the same way, the non-zero spans are
// the union of the pieces' stretches, merged where they overlap or touch
// (as crossings taken together at one position would). False, with nothing
// added, for a line with mixed windings, which needs the crossings. The
// stretches are overwritten.
bool addUnion(Stretch *st, uint32_t n, uint32_t windings, float *cells, uint32_t width, Touched *t)
{
    if (windings == (kWindsUp | kWindsDown))
        return false;
    // From here on down is the left end of every stretch.
    if (windings == kWindsDown)
        for (uint32_t i = 0; i < n; ++i)
            std::swap(st[i].down, st[i].up);
    if (n == 0)
        return true;
    // The union is built in place as the stretches come, with no sorting
    // first: st[0, m) holds the spans so far, in order, apart and not
    // touching. Stretches come nearly in order of their left ends, so
    // nearly all of them start beyond the last span (a new one) or inside it
    // (it grows), two tests the processor foresees well; only one starting
    // left of it searches back. A span's ends are the least left end and the
    // greatest right end of its stretches, so they are the same floats in
    // whatever order the stretches come. Pieces far from their leftmost-x
    // order (long slanted strokes crossing each other) could make the
    // searches quadratic on every line, so past a budget of moves the
    // library sort finishes the job.
    const uint64_t budget = 8 * uint64_t{n} + 64;
    uint64_t moves = 0;
    uint32_t m = 1;
    // The last span is kept in locals (st[m - 1] is only brought up to
    // date when the search below needs it or at the end): otherwise each
    // stretch would wait for the store of the one before to be read back.
    Stretch last = st[0];
    for (uint32_t i = 1; i < n; ++i) {
        const Stretch v = st[i];
        if (v.down > last.up) {
            st[m - 1] = last;
            last = v;
            ++m;
            continue;
        }
        if (v.down >= last.down) {
            last.up = std::max(last.up, v.up);
            continue;
        }
        st[m - 1] = last;
        // Spans [k, j) meet v: those before k end left of it, those from j
        // on start right of it.
        uint32_t k = m - 1;
        while (k > 0 && st[k - 1].up >= v.down)
            --k;
        uint32_t j = k;
        while (j < m && st[j].down <= v.up)
            ++j;
        if (j == k) { /* between two spans: m <= i, so st[m] is free */
            std::copy_backward(st + k, st + m, st + m + 1);
            st[k] = v;
            ++m;
        } else {
            st[k] = Stretch{std::min(v.down, st[k].down), std::max(v.up, st[j - 1].up)};
            const uint32_t gone = j - k - 1;
            for (uint32_t q = j; q < m; ++q)
                st[q - gone] = st[q];
            m -= gone;
        }
        // Spans merged away are paid for once; what is left is counted.
        moves += m - k;
        if (moves > budget) {
            // The spans so far and the stretches still to come, sorted.
            std::copy(st + i + 1, st + n, st + m);
            m += n - i - 1;
            std::sort(st, st + m, [](const Stretch &x, const Stretch &y) { return x.down < y.down; });
            uint32_t kept = 0;
            for (uint32_t q = 0; q < m;) {
                Stretch span = st[q];
                for (++q; q < m && st[q].down <= span.up; ++q)
                    span.up = std::max(span.up, st[q].up);
                st[kept++] = span;
            }
            m = kept;
            last = st[m - 1];
            break;
        }
        last = st[m - 1];
    }
    st[m - 1] = last;
    for (uint32_t q = 0; q < m; ++q)
        addSpan(cells, width, st[q].down, st[q].up, t);
    return true;
}

/* ---- Painting ------------------------------------------------------------------- */

// A solid colour: the paint data of paintSolid, which the fill recognises
// and writes without calling.
struct SolidColor {
    uint8_t c[4]; /* c0, c1, c2, alpha */
};

void paintSolid(void *data, float, float, uint8_t out_color[4])
{
    const auto *solid = static_cast<const SolidColor *>(data);
    for (int i = 0; i < 4; ++i)
        out_color[i] = solid->c[i];
}

// Blends one covered pixel. Over a fully transparent pixel the blend works
// out to the colour itself with the alpha (o = 0, r = m: each component is
// round(c·m/m) = c and the alpha round(m·255) = alpha), and an opaque
// alpha replaces the pixel, so those are written directly. cover is above
// 0, so the rounded alpha's argument lies in [0.5, 255.5] and cutting off
// its fraction is its floor.
// The alpha a paint of alpha `full` gives a cell of cover above 0
// (round-half-up of full × min(cover, 1)); 0 for none.
uint8_t coveredAlpha(uint8_t full, float cover)
{
    const int a = static_cast<int>(full * std::min(cover, 1.0f) + 0.5f);
    return a <= 0 ? 0 : static_cast<uint8_t>(std::min(a, 255));
}

void paintPixel(QoxCTypeRasterBuffer *buf, uint8_t *px, uint32_t x, uint32_t y, const uint8_t color[4], float cover)
{
    const uint8_t alpha = coveredAlpha(color[3], cover);
    if (alpha == 0)
        return;
    // One test, not two in turn: whether the cover is full changes from
    // pixel to pixel, while a fresh glyph buffer is transparent throughout.
    if ((alpha == 255) | (px[3] == 0)) {
        px[0] = color[0];
        px[1] = color[1];
        px[2] = color[2];
        px[3] = alpha;
        return;
    }
    QoxCTypeRasterBuffer_blendPixel(buf, static_cast<int32_t>(x), static_cast<int32_t>(y), color[0], color[1],
                                    color[2], alpha);
}

// Paints a row's cells [lo, hi) into a plane as opaque black, as paintPixel
// would into a buffer's alpha, and clears them.
void paintPlaneRow(uint8_t *row, float *cells, uint32_t lo, uint32_t hi)
{
    for (uint32_t x = lo; x < hi; ++x) {
        const float cover = cells[x];
        cells[x] = 0.0f;
        if (!(cover > 0.0f))
            continue;
        const uint8_t alpha = coveredAlpha(255, cover);
        if (alpha == 0)
            continue;
        // The blend's own answer there, without the call.
        row[x] = ((alpha == 255) | (row[x] == 0)) ? alpha : QoxCTypeRaster_blendAlpha(row[x], alpha);
    }
}

/* ---- The fill --------------------------------------------------------------------- */

// Where a fill paints: a raster buffer, or (for a stroke only) a plane.
struct Canvas {
    QoxCTypeRasterBuffer *buf; /* null for a plane */
    uint8_t *alpha;            /* the plane's bytes */
    uint32_t width, height;
};

Canvas canvasOf(QoxCTypeRasterBuffer *buf)
{
    return Canvas{buf, nullptr, QoxCTypeRasterBuffer_getWidth(buf), QoxCTypeRasterBuffer_getHeight(buf)};
}

// A band holds at most this many piece-lines when pieces are few: enough
// for any glyph in one band, and a bound on the scratch for large fills.
constexpr uint32_t kBandPieceRows = 8192;

QoxCStatus fill(Canvas canvas, const QoxCTypeRasterPolygon *polygons, uint32_t count, int even_odd,
                QoxCTypeRasterPaintFn paint, void *paint_data, const SolidColor *solid, const uint8_t *circles,
                QoxCTypeRasterArea *changed)
{
    QoxCTypeRasterBuffer *const buf = canvas.buf;
    uint64_t edges = 0, pieces = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (polygons[k].count >= 2 && polygons[k].points) {
            edges += polygons[k].count;
            ++pieces;
        }
    const uint32_t width = canvas.width, height = canvas.height;
    if (edges == 0 || width == 0 || height == 0)
        return QOXC_STATUS_OK;
    if (edges > UINT32_MAX / 2 ||
        edges > SIZE_MAX / 8 /
                    (3 * sizeof(Crossing) + 2 * sizeof(Edge) + 6 * sizeof(Piece) + 4 * sizeof(uint32_t) +
                     4 * sizeof(Stretch)))
        return QOXC_STATUS_NO_MEMORY;
    Scratch s = {};
    alignas(16) unsigned char staging_stack[kStackStaging], rows_stack[kStackRows];
    if (!allocStaging(&s, static_cast<uint32_t>(pieces), staging_stack))
        return QOXC_STATUS_NO_MEMORY;
    uint32_t n_staged = 0, kept = 0, n_general = 0, general_edges = 0;
    uint64_t all_stretches = 0;
    float min_y = INFINITY, max_y = -INFINITY;
    stagePolygons(polygons, count, circles, width, 4 * height, &s, &n_staged, &kept, &all_stretches, &n_general,
                  &general_edges, &min_y, &max_y);
    const float first = std::max(std::floor(min_y), 0.0f),
                last = std::min(std::ceil(max_y), static_cast<float>(height));
    if (!(min_y <= max_y) || !(first < last)) {
        giveBlock(s.block, staging_stack);
        return QOXC_STATUS_OK;
    }
    const uint32_t row_begin = static_cast<uint32_t>(first), rows = static_cast<uint32_t>(last) - row_begin,
                   band_rows = std::max(1u, std::min(rows, kBandPieceRows / std::max(n_staged, 1u))),
                   bands = (rows + band_rows - 1) / band_rows;
    if (!allocRows(&s, width, rows, bands, 4 * band_rows, general_edges, kept, all_stretches, rows_stack)) {
        giveBlock(s.block, staging_stack);
        return QOXC_STATUS_NO_MEMORY;
    }
    bucketPieces(&s, kept, width, 4 * row_begin, 4 * band_rows, bands);
    bucketEdges(polygons, n_general, row_begin, rows, &s);
    uint8_t *pixels = buf ? QoxCTypeRasterBuffer_getData(buf) : canvas.alpha;
    std::fill(s.cells, s.cells + width + kSpanReach, 0.0f);
    const float far_right = static_cast<float>(width) + 1.0f;
    uint32_t n_active = 0, n_live = 0;
    for (uint32_t band = 0; band < bands; ++band) {
        const uint32_t r0 = band * band_rows, r1 = std::min(rows, r0 + band_rows);
        n_live = joinBand(&s, n_live, s.band_from[band], s.band_from[band + 1]);
        uint32_t band_winds = 0;
        n_live = bandStretches(&s, n_live, row_begin, 4 * r0, 4 * r1, &band_winds);
        for (uint32_t r = r0; r < r1; ++r) {
            for (uint32_t e = s.bucket[r]; e < s.bucket[r + 1]; ++e)
                s.active[n_active++] = e;
            const uint32_t *from = s.line_from + 4 * (r - r0);
            if (n_active == 0 && from[0] == from[4])
                continue;
            const uint32_t y = row_begin + r;
            Touched t = {width, 0};
            for (int i = 0; i < 4; ++i) {
                Stretch *st = s.stretches + from[i];
                const uint32_t n_stretches = from[i + 1] - from[i];
                if (!even_odd && n_active == 0) {
                    // When the band's pieces wind both ways, this line's may not.
                    uint32_t winds = band_winds;
                    if (winds == (kWindsUp | kWindsDown)) {
                        winds = 0;
                        for (uint32_t q = 0; q < n_stretches; ++q)
                            winds |= windsOf(st[q]);
                    }
                    if (addUnion(st, n_stretches, winds, s.cells, width, &t))
                        continue;
                }
                uint32_t n = stretchCrossings(&s, st, n_stretches);
                n = edgeCrossings(&s, &n_active, lineAt(row_begin, 4 * r + static_cast<uint32_t>(i)), far_right, n);
                sortCrossings(s.crossings, n);
                addSpans(s.crossings, n, even_odd, s.cells, width, &t);
            }
            if (changed && t.lo < t.hi) {
                changed->x0 = std::min(changed->x0, t.lo);
                changed->x1 = std::max(changed->x1, t.hi);
                changed->y0 = std::min(changed->y0, y);
                changed->y1 = std::max(changed->y1, y + 1);
            }
            if (!buf) {
                paintPlaneRow(pixels + static_cast<size_t>(y) * width, s.cells, t.lo, t.hi);
                continue;
            }
            uint8_t *row = pixels + static_cast<size_t>(y) * width * 4;
            for (uint32_t x = t.lo; x < t.hi; ++x) {
                float cover = s.cells[x];
                s.cells[x] = 0.0f;
                if (!(cover > 0.0f))
                    continue;
                if (solid) {
                    paintPixel(buf, row + size_t{x} * 4, x, y, solid->c, cover);
                    continue;
                }
                uint8_t color[4] = {0, 0, 0, 0};
                paint(paint_data, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, color);
                paintPixel(buf, row + size_t{x} * 4, x, y, color, cover);
            }
        }
    }
    giveBlock(s.rows_block, rows_stack);
    giveBlock(s.block, staging_stack);
    return QOXC_STATUS_OK;
}

// A stroke's pieces in opaque black with the non-zero rule, onto either canvas.
QoxCStatus fillStrokeOn(Canvas canvas, const QoxCTypeRasterPolygon *polygons, uint32_t count, const uint8_t *circles,
                        QoxCTypeRasterArea *changed)
{
    if (count == 0)
        return QOXC_STATUS_OK;
    QOXC_CHECK_ARG(polygons != NULL);
    SolidColor black = {{0, 0, 0, 255}};
    return fill(canvas, polygons, count, 0, paintSolid, &black, &black, circles, changed);
}

} // namespace

QoxCStatus QoxCTypeRasterFill_fillPolygonsPaint(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                                uint32_t count, int even_odd, QoxCTypeRasterPaintFn paint,
                                                void *paint_data)
{
    QOXC_CHECK_ARG(buf != NULL);
    QOXC_CHECK_ARG(paint != NULL);
    if (count == 0)
        return QOXC_STATUS_OK;
    QOXC_CHECK_ARG(polygons != NULL);
    // The fill's own solid paint is recognised so the solid path needs no calls.
    const SolidColor *solid = paint == paintSolid ? static_cast<const SolidColor *>(paint_data) : nullptr;
    return fill(canvasOf(buf), polygons, count, even_odd, paint, paint_data, solid, nullptr, nullptr);
}

QoxCStatus QoxCTypeRasterFill_fillPolygons(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                           uint32_t count, int even_odd, uint8_t c0, uint8_t c1, uint8_t c2,
                                           uint8_t alpha)
{
    QOXC_CHECK_ARG(buf != NULL);
    if (count == 0 || alpha == 0)
        return QOXC_STATUS_OK;
    SolidColor solid = {{c0, c1, c2, alpha}};
    return QoxCTypeRasterFill_fillPolygonsPaint(buf, polygons, count, even_odd, paintSolid, &solid);
}

QoxCStatus QoxCTypeRasterFill_fillStroke(QoxCTypeRasterBuffer *buf, const QoxCTypeRasterPolygon *polygons,
                                         uint32_t count, const uint8_t *circles, QoxCTypeRasterArea *changed)
{
    QOXC_CHECK_ARG(buf != NULL);
    return fillStrokeOn(canvasOf(buf), polygons, count, circles, changed);
}

QoxCStatus QoxCTypeRasterFill_fillStrokePlane(QoxCTypeRasterPlane *plane, const QoxCTypeRasterPolygon *polygons,
                                              uint32_t count, const uint8_t *circles, QoxCTypeRasterArea *changed)
{
    QOXC_CHECK_ARG(plane != NULL);
    QOXC_CHECK_ARG(plane->alpha != NULL || plane->width == 0 || plane->height == 0);
    return fillStrokeOn(Canvas{nullptr, plane->alpha, plane->width, plane->height}, polygons, count, circles,
                        changed);
}

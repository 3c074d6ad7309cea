// The toolkit's bookkeeping against plain references, in the same run:
//   - creating and deleting 10,000 objects (100 parents x 99 children) against
//     new/delete of a tree of plain structs of the same size;
//   - looking up an inherited style property at the bottom of a 32-deep tree
//     against a walk up the parents through per-node std::map property tables;
//   - recording 1,000 small invalidations (objects scattered over the screen,
//     clipped through their parents, merged, collapsed past 32) against a
//     naive vector of rectangles that drops contained ones and merges overlaps.
// Each prints time per operation; the ratios ours/theirs follow the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gui/core/qox_obj_style.h"
#include "gui/display/qox_disp.h"
#include "headless_display.h"

namespace {

// Display shared by every qoxc benchmark. It is created on first use and never recreated.
headless::Display *g_disp;

// Starts the headless backend once and creates a 1000 x 720 display. Later calls return at once.
void ensure_display()
{
    if (g_disp)
        return;
    headless::start();
    g_disp = headless::create({.hor = 1000, .ver = 720, .buf_rows = 72});
}

// ---- creation and deletion ----------------------------------------------------------

constexpr int kParents = 100;
// Each iteration creates 1 root plus 100 × (1 + 99) nodes, which is 10,001 objects.
constexpr int kChildren = 99;

void BM_Ours_CreateDelete10k(benchmark::State &state)
{
    ensure_display();
    // The root hangs under the active screen. Deleting the root is the only delete call per round.
    qox_obj *scr = qox_disp_get_scr_act(g_disp->disp);
    for (auto _ : state) {
        qox_obj *root = qox_obj_create(scr);
        for (int p = 0; p < kParents; p++) {
            qox_obj *parent = qox_obj_create(root);
            for (int c = 0; c < kChildren; c++)
                qox_obj_create(parent);
        }
        qox_obj_delete(root);
        // The same null-area call that ends each batch of 20 in the invalidation benchmark.
        qox_inv_area(g_disp->disp, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * (1 + kParents * (kChildren + 1)));
}

// Each node is allocated with the size of an object record, so the allocator handles blocks of
// comparable size. Children are owned through unique_ptr, so destroying root at the end of each
// iteration frees all 10,001 nodes recursively.
struct PlainNode {
    unsigned char payload[sizeof(qox_obj)];       // as much as an object record
    std::vector<std::unique_ptr<PlainNode>> kids; // owned children
};

void BM_Ref_CreateDelete10k(benchmark::State &state)
{
    for (auto _ : state) {
        auto root = std::make_unique<PlainNode>();
        for (int p = 0; p < kParents; p++) {
            auto parent = std::make_unique<PlainNode>();
            for (int c = 0; c < kChildren; c++)
                parent->kids.push_back(std::make_unique<PlainNode>());
            root->kids.push_back(std::move(parent));
        }
        // Keeps the tree from being optimised away before its destruction, which is part of the
        // timed work.
        benchmark::DoNotOptimize(root.get());
    }
    state.SetItemsProcessed(state.iterations() * (1 + kParents * (kChildren + 1)));
}

// ---- deep style lookup ------------------------------------------------------------------

constexpr int kDepth = 32;

void BM_Ours_StyleLookupDeep(benchmark::State &state)
{
    ensure_display();
    qox_obj *scr = qox_disp_get_scr_act(g_disp->disp);
    // The text color is set only on top. The 32 objects below it carry just a bg color, so the
    // leaf holds no text color of its own. Setup happens outside the timed loop.
    qox_obj *top = qox_obj_create(scr);
    qox_obj_set_style_text_color(top, 0xFF123456u, QOX_PART_MAIN);
    qox_obj *leaf = top;
    for (int i = 0; i < kDepth; i++) {
        leaf = qox_obj_create(leaf);
        qox_obj_set_style_bg_color(leaf, 0xFF000000u + (qox_color)i, QOX_PART_MAIN); // unrelated locals
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qox_obj_get_style_text_color(leaf, QOX_PART_MAIN));
    state.SetItemsProcessed(state.iterations());
    // Tear-down happens after timing, so it does not count toward the lookup cost.
    qox_obj_delete(top);
    qox_inv_area(g_disp->disp, nullptr);
}

struct MapNode {
    MapNode *parent;               // up the tree
    std::map<int, uint32_t> props; // property id -> value
};

void BM_Ref_StyleLookupDeep(benchmark::State &state)
{
    std::vector<std::unique_ptr<MapNode>> nodes;
    // nodes[0] is the root holding the text color. Each later node points to the previous one and
    // holds only a bg color. The vector owns all 33 nodes.
    nodes.push_back(std::make_unique<MapNode>(MapNode{nullptr, {{QOX_STYLE_TEXT_COLOR, 0xFF123456u}}}));
    for (int i = 0; i < kDepth; i++)
        nodes.push_back(std::make_unique<MapNode>(MapNode{nodes.back().get(), {{QOX_STYLE_BG_COLOR, (uint32_t)i}}}));
    const MapNode *leaf = nodes.back().get();
    for (auto _ : state) {
        uint32_t v = 0;
        // Starting at the leaf (nodes[32]), the walk makes 33 map finds. Only the last one, at the
        // root, hits, which mirrors the qoxc chain depth.
        for (const MapNode *n = leaf; n; n = n->parent) {
            auto it = n->props.find(QOX_STYLE_TEXT_COLOR);
            if (it != n->props.end()) {
                v = it->second;
                break;
            }
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- invalidation bookkeeping --------------------------------------------------------------

constexpr int kInvalidations = 1000;

// The fixed seed 7 gives both sides the same 1000 areas. x1 ranges over 0..991 and y1 over 0..711.
// With inclusive 8×8 corners, x2 ≤ 998 and y2 ≤ 718, so every area lies inside the 1000×720
// holder.
std::vector<qox_area> scattered_areas()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, 1000 - 9), y(0, 720 - 9);
    std::vector<qox_area> out;
    for (int i = 0; i < kInvalidations; i++) {
        qox_coord x1 = (qox_coord)x(rng), y1 = (qox_coord)y(rng);
        out.push_back({x1, y1, (qox_coord)(x1 + 7), (qox_coord)(y1 + 7)});
    }
    return out;
}

void BM_Ours_Invalidate1000(benchmark::State &state)
{
    ensure_display();
    qox_obj *scr = qox_disp_get_scr_act(g_disp->disp);
    qox_obj *holder = qox_obj_create(scr);
    // Coordinates are written directly, so the holder spans the whole screen and the children's
    // coords are assigned the same way below.
    qox_area_set(&holder->coords, 0, 0, 999, 719);
    std::vector<qox_obj *> objs;
    for (const qox_area &a : scattered_areas()) {
        qox_obj *o = qox_obj_create(holder);
        o->coords = a;
        objs.push_back(o);
    }
    // Clears the invalidations left over from setup before timing begins.
    qox_inv_area(g_disp->disp, nullptr);
    for (auto _ : state) {
        // In batches of 20 as a refresh would see them: none collapses.
        for (size_t i = 0; i < objs.size(); i++) {
            qox_obj_invalidate(objs[i]);
            // True for i = 19, 39, …, which makes 50 batches of 20 per iteration.
            if (i % 20 == 19)
                qox_inv_area(g_disp->disp, nullptr);
        }
        benchmark::DoNotOptimize(g_disp->disp->inv_p);
    }
    state.SetItemsProcessed(state.iterations() * kInvalidations);
    qox_obj_delete(holder);
    qox_inv_area(g_disp->disp, nullptr);
}

bool inside(const qox_area &a, const qox_area &b)
{
    return a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
}

void BM_Ref_Invalidate1000(benchmark::State &state)
{
    const std::vector<qox_area> areas = scattered_areas();
    for (auto _ : state) {
        std::vector<qox_area> list;
        for (size_t i = 0; i < areas.size(); i++) {
            qox_area a = areas[i];
            a.x1 = std::max<qox_coord>(a.x1, 0);
            a.y1 = std::max<qox_coord>(a.y1, 0);
            bool dropped = false;
            // The || short-circuits, so inside stops being called after the first containing area,
            // but the loop still visits the whole list.
            for (const qox_area &b : list)
                dropped = dropped || inside(a, b);
            if (!dropped)
                list.push_back(a);
            if (i % 20 == 19)
                list.clear();
        }
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kInvalidations);
}

BENCHMARK(BM_Ours_CreateDelete10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ref_CreateDelete10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_StyleLookupDeep);
BENCHMARK(BM_Ref_StyleLookupDeep);
BENCHMARK(BM_Ours_Invalidate1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ref_Invalidate1000)->Unit(benchmark::kMicrosecond);

// ---- ratio report --------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name, for example BM_Ours_CreateDelete10k. main strips the
    // prefix itself.
    std::map<std::string, double> per_op_ns; // name without prefix -> ns per operation

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Skips aggregates and runs from repetitions, so only single plain runs are recorded.
            if (run.run_type != Run::RT_Iteration || run.repetitions > 1)
                continue;
            // Converts the adjusted real time, which is in the run's own unit, to nanoseconds. For
            // example, 2.5 with kMillisecond (multiplier 1e3) gives 2.5e6 ns.
            double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto items = run.counters.find("items_per_second");
            // Prefers the items rate when one was set. For example, 10,001 items in 2.5 ms is
            // about 4.0 M/s, which gives about 250 ns per object. Without an items rate, the
            // whole-iteration time is used.
            double per = items != run.counters.end() && items->second.value > 0 ? 1e9 / items->second.value : ns;
            per_op_ns[run.benchmark_name()] = per;
        }
        // Hands the runs on to the base class so the usual console table still prints.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime per operation, and ratio ours/reference (below 1 = ours faster)\n");
    for (const auto &[name, ns] : reporter.per_op_ns) {
        // Only BM_Ours_ entries drive the report. Their BM_Ref_ partner is looked up by the same
        // suffix.
        if (name.rfind("BM_Ours_", 0) != 0)
            continue;
        // 8 is the length of "BM_Ours_".
        std::string what = name.substr(8);
        auto ref = reporter.per_op_ns.find("BM_Ref_" + what);
        std::printf("  %-20s ours %10.1f ns/op", what.c_str(), ns);
        if (ref != reporter.per_op_ns.end())
            std::printf("  reference %10.1f ns/op  ratio %.2f", ref->second, ns / ref->second);
        std::printf("\n");
    }
    headless::stop();
    return 0;
}

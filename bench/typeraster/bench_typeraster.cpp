// Glyph-sized strokes: QoxCTypeRaster_strokePath (parse, flatten, stroke,
// fill) over a dozen letter skeletons, against FreeType loading and
// rendering a dozen DejaVu Sans glyphs, at 14, 22 and 48 pixels per em.
#include <benchmark/benchmark.h>

#include "../ratio_reporter.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "typeraster/qoxc_typeraster.h"

namespace {

// Centre lines in a 1000-unit em, y up, drawn for this benchmark in the
// style of the wisp letters (straight stems, elliptical bowls, dots).
const char *const kSkeletons[] = {
    "M60 44 L330 656 L600 44 M142 230 L518 230",
    "M100 44 L100 656",
    "M90 350 A210 306 0 1 0 510 350 A210 306 0 1 0 90 350",
    "M95 476 L95 125 A85 81 0 0 1 180 44 M95 640 L95 641",
    "M100 44 L100 656 M500 44 L500 656 M100 350 L500 350",
    "M300 44 A240 306 0 1 0 300 656 A240 306 0 1 0 300 44 Z",
    "M500 580 C450 650 150 680 120 520 C90 360 510 380 500 200 C490 20 160 20 90 120",
    "M90 476 L90 44 M90 380 C120 480 300 500 300 380 L300 44 M300 380 C330 480 510 500 510 380 L510 44",
    "M480 476 L480 -20 C480 -150 200 -180 130 -100 M480 260 A195 216 0 1 0 480 261",
    "M100 476 L500 44 M500 476 L100 44",
    "M100 260 L500 260 C500 420 420 476 300 476 A200 216 0 1 0 490 120",
    "M420 300 A120 120 0 1 0 420 301 M420 420 L420 250 C420 180 520 180 540 300 A240 300 0 1 0 440 90",
};
// Twelve letters for FreeType, one for each skeleton. The static_assert in main checks that the
// counts match.
const char kFreeTypeLetters[] = "AI0iHOSmgxe@";
constexpr int kSizes[] = {14, 22, 48};

// Scales 1000-unit em coordinates to size pixels. g and a add room for half the pen width plus a
// margin. At 48 px: s = 0.048, pen*s ≈ 4.22, so half = 3, g = 5, and w = ceil(28.8) + 10 + 4 = 43.
void ours(benchmark::State &state, int size)
{
    const double s = size / 1000.0, pen = 88.0;
    const int half = static_cast<int>(std::ceil(pen * s / 2));
    const int g = half + 2, a = half + static_cast<int>(std::ceil(1000 * s)) + 2;
    const uint32_t w = static_cast<uint32_t>(std::ceil(600 * s)) + 2 * g + 4;
    // The height covers the em above the baseline, plus 280 units below it for descenders, plus
    // the margin g.
    const uint32_t h = static_cast<uint32_t>(std::ceil(280 * s)) + a + g;
    char transform[96];
    // The matrix maps x to s·x + g and y to a − s·y. This flips the y-up skeletons so the baseline
    // lands on row a.
    std::snprintf(transform, sizeof transform, "matrix(%.6f 0 0 %.6f %d %d)", s, -s, g, a);
    for (auto _ : state) {
        for (const char *d : kSkeletons) {
            // Allocating and freeing the buffer inside the timed loop means that cost counts
            // toward ours for every glyph.
            QoxCTypeRasterBuffer *buf = QoxCTypeRasterBuffer_new(w, h);
            QoxCStatus st = QoxCTypeRaster_strokePath(buf, transform, d, static_cast<float>(pen),
                                                      QOXC_TYPERASTER_CAP_ROUND, QOXC_TYPERASTER_JOIN_ROUND, 1.5f);
            benchmark::DoNotOptimize(st);
            benchmark::DoNotOptimize(QoxCTypeRasterBuffer_getDataConst(buf));
            QoxCTypeRasterBuffer_free(&buf);
        }
    }
}

void freetype(benchmark::State &state, int size)
{
    // The face is opened and sized outside the timed loop, so only glyph loading and rendering is
    // measured.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
        state.SkipWithError("DejaVu Sans not found (fonts-dejavu-core)");
        // If the face failed to open, the library may still exist and is released here.
        if (lib)
            FT_Done_FreeType(lib);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    for (auto _ : state) {
        for (const char *c = kFreeTypeLetters; *c; ++c) {
            // FT_LOAD_RENDER both loads the outline and rasterises it into face->glyph. That slot
            // is overwritten by each following letter.
            FT_Error e = FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER);
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

} // namespace

int main(int argc, char **argv)
{
    // kFreeTypeLetters is 13 bytes including its terminator, so subtracting 1 gives 12, the
    // skeleton count.
    static_assert(sizeof kSkeletons / sizeof kSkeletons[0] == sizeof kFreeTypeLetters - 1, "same glyph count");
    for (int size : kSizes) {
        // Produces names such as glyphs14/qoxc and glyphs14/freetype. The reporter keys its times
        // by these names, and main rebuilds them below.
        benchmark::RegisterBenchmark(("glyphs" + std::to_string(size) + "/qoxc").c_str(), ours, size);
        benchmark::RegisterBenchmark(("glyphs" + std::to_string(size) + "/freetype").c_str(), freetype, size);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio ours/FreeType (CPU time; below 1 is faster):\n");
    for (int size : kSizes) {
        std::string name = "glyphs" + std::to_string(size);
        auto a = reporter.times.find(name + "/qoxc"), b = reporter.times.find(name + "/freetype");
        // A ratio is printed only when both sides ran and the FreeType time is positive. A missing
        // font therefore leaves that size out.
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("  %-10s %.2f\n", name.c_str(), a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

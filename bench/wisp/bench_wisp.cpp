// Wisp glyphs as the screen renders them, against FreeType:
//  - every glyph of wisp Sans Regular at 14 px, against as many DejaVu Sans
//    glyphs (the same code points where DejaVu has them, ASCII otherwise);
//  - the imager's three fonts (printable ASCII plus the warning, refresh and
//    check symbols at 14 px Regular, 18 px SemiBold, 22 px SemiBold) against
//    the same count of DejaVu Sans (Bold for SemiBold) glyphs per size.
#include <benchmark/benchmark.h>

#include "../ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "foundation/qoxc_mem.h"
#include "wisp/qoxc_wisp.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One screen font: size and weight index.
struct ScreenFont {
    int size;
    uint32_t weight;
};
constexpr ScreenFont kScreenFonts[] = {{14, 0}, {18, 1}, {22, 1}};

std::vector<uint32_t> imager_code_points()
{
    std::vector<uint32_t> cps;
    for (uint32_t c = 0x20; c <= 0x7E; c++)
        cps.push_back(c);
    cps.push_back(0xF071);
    cps.push_back(0xF021);
    cps.push_back(0xF00C);
    return cps;
}

void render_wisp(benchmark::State &state, const std::vector<uint32_t> &cps, int size, uint32_t weight)
{
    std::vector<const QoxCWispGlyph *> glyphs;
    for (uint32_t c : cps) {
        uint32_t pos = QoxCWisp_findGlyph(c);
        if (pos)
            glyphs.push_back(&QoxCWisp_glyphs[pos - 1]);
    }
    QoxCTypeRasterFontRequest req = {};
    req.weight = weight;
    for (auto _ : state) {
        for (const QoxCWispGlyph *g : glyphs) {
            QoxCTypeRasterGlyphImage img;
            bool ok = QoxCTypeRasterGlyph_render(g, static_cast<float>(size), &req, &img);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(img.coverage);
            QoxCMem_free(img.coverage);
        }
    }
    state.counters["glyphs"] = static_cast<double>(glyphs.size());
}

// FreeType renders the same number of glyphs: each code point DejaVu has,
// or else the next printable ASCII letter in turn.
void render_freetype(benchmark::State &state, const std::vector<uint32_t> &cps, int size, bool bold)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, bold ? kDejaVuBold : kDejaVu, 0, &face) != 0) {
        state.SkipWithError("DejaVu Sans not found (fonts-dejavu-core)");
        if (lib)
            FT_Done_FreeType(lib);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    std::vector<FT_UInt> indices;
    uint32_t fallback = 0x21;
    for (uint32_t c : cps) {
        if (QoxCWisp_findGlyph(c) == 0)
            continue; /* the wisp side skips it too */
        FT_UInt index = FT_Get_Char_Index(face, c);
        while (index == 0) {
            index = FT_Get_Char_Index(face, fallback);
            fallback = fallback == 0x7E ? 0x21 : fallback + 1;
        }
        indices.push_back(index);
    }
    for (auto _ : state) {
        for (FT_UInt index : indices) {
            FT_Error e = FT_Load_Glyph(face, index, FT_LOAD_RENDER);
            benchmark::DoNotOptimize(e);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.counters["glyphs"] = static_cast<double>(indices.size());
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

} // namespace

int main(int argc, char **argv)
{
    static std::vector<uint32_t> all, imager = imager_code_points();
    for (uint32_t i = 0; i < QoxCWisp_glyphCount; i++)
        all.push_back(QoxCWisp_glyphs[i].code_point);

    std::vector<std::string> names = {"sans14-all"};
    benchmark::RegisterBenchmark("sans14-all/wisp", render_wisp, all, 14, 0u);
    benchmark::RegisterBenchmark("sans14-all/freetype", render_freetype, all, 14, false);
    for (const ScreenFont &f : kScreenFonts) {
        std::string name = "imager" + std::to_string(f.size) + "-w" + std::to_string(f.weight);
        names.push_back(name);
        benchmark::RegisterBenchmark((name + "/wisp").c_str(), render_wisp, imager, f.size, f.weight);
        benchmark::RegisterBenchmark((name + "/freetype").c_str(), render_freetype, imager, f.size, f.weight != 0);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio wisp/FreeType (CPU time for the same glyph count; below 1 is faster):\n");
    for (const std::string &name : names) {
        auto a = reporter.times.find(name + "/wisp"), b = reporter.times.find(name + "/freetype");
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("  %-16s %.2f\n", name.c_str(), a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

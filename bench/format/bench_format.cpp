// QoxCString_format against snprintf, format family by family, in one run.
// After the usual table it prints, per family, ours/theirs time (below 1 means
// we are faster).
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../ratio_reporter.h"

#include "string/qoxc_format.h"

namespace {

// The two formatters under one signature.
int theirs(char *buffer, size_t size, const char *format, ...)
{
    // Forwards the variadic arguments to vsnprintf, so this side costs one extra call layer, the
    // same as ours.
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}

// Same shape as theirs, with QoxCString_formatV in place of vsnprintf. Both sides therefore pay
// the same va_start/va_end and call overhead, and the timing difference comes from the formatter
// alone.
int ours(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = QoxCString_formatV(buffer, size, format, args);
    va_end(args);
    return length;
}

using Formatter = int (*)(char *, size_t, const char *, ...);

// Six values that the double benchmarks cycle through with i % 6, so consecutive calls see
// different magnitudes and signs.
const double kDoubles[] = {3.14159265358979, -0.000123456, 1e10 / 3, 42.0, 6.02214076e23, 1.0 / 7};
// Five texts of different lengths, picked with i % 5.
const char *const kTexts[] = {"disk", "PhysicalDrive3", "", "LUMWKROOTFS", "a somewhat longer text"};

void integers(benchmark::State &state, Formatter format)
{
    char buffer[128];
    unsigned i = 0;
    for (auto _ : state) {
        i++;
        // The multiply wraps modulo 2^32 before the cast, so the first argument jumps around in
        // sign and width. For i = 1, 2654435761 becomes -1640531535. The last argument runs from 0
        // down to -1023.
        int length = format(buffer, sizeof buffer, "%d %5u %08x %lld %-6d|", static_cast<int>(i * 2654435761u),
                            i, i * 40503u, static_cast<long long>(i) * 1000003LL, -static_cast<int>(i & 1023));
        // Marking both the length and the buffer as used keeps the compiler from dropping the
        // formatting call.
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
}

void fixedDoubles(benchmark::State &state, Formatter format)
{
    char buffer[128];
    size_t i = 0;
    for (auto _ : state) {
        // The index keeps growing and % 6 wraps it, so every sixth iteration repeats a value.
        double value = kDoubles[i++ % 6];
        int length = format(buffer, sizeof buffer, "%f %.2f %10.3f", value, value * 3, value / 7);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
}

void generalDoubles(benchmark::State &state, Formatter format)
{
    char buffer[128];
    size_t i = 0;
    for (auto _ : state) {
        double value = kDoubles[i++ % 6];
        int length = format(buffer, sizeof buffer, "%g %.10g %e", value, value * 3, value / 7);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
}

void texts(benchmark::State &state, Formatter format)
{
    char buffer[256];
    size_t i = 0;
    for (auto _ : state) {
        const char *text = kTexts[i++ % 5];
        int length = format(buffer, sizeof buffer, "open %s: %-20s|%.3s| %c", text, text, text, 'x');
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
}

void mixedMessage(benchmark::State &state, Formatter format)
{
    char buffer[256];
    unsigned i = 0;
    for (auto _ : state) {
        i++;
        // %% prints a literal percent sign. i % 101 keeps the percentage between 0 and 100.
        int length = format(buffer, sizeof buffer, "%s: %u MiB of %u MiB, %.1f MiB/s (%d%%)", kTexts[i % 5],
                            i % 4096, 4096u, kDoubles[i % 6] * 10, static_cast<int>(i % 101));
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Parallel to bodies: entry i names the family whose body is bodies[i]. The loop bound of 5
    // must match both arrays.
    const char *const families[] = {"integers", "fixed_doubles", "general_doubles", "texts", "mixed_message"};
    void (*const bodies[])(benchmark::State &, Formatter) = {integers, fixedDoubles, generalDoubles, texts,
                                                             mixedMessage};
    for (int i = 0; i < 5; i++) {
        // The trailing ours/theirs argument is handed to the body as its Formatter, so one body
        // serves both sides.
        benchmark::RegisterBenchmark((std::string(families[i]) + "/qoxc").c_str(), bodies[i], ours);
        benchmark::RegisterBenchmark((std::string(families[i]) + "/snprintf").c_str(), bodies[i], theirs);
    }
    // Runs after registration, so command-line filters also apply to the families registered
    // above.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio ours/snprintf (CPU time; below 1 is faster):\n");
    for (const char *family : families) {
        auto a = reporter.times.find(std::string(family) + "/qoxc");
        auto b = reporter.times.find(std::string(family) + "/snprintf");
        // A family appears only if both sides ran without error and the reference time is
        // positive, which avoids dividing by zero.
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            printf("  %-16s %.2f\n", family, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

/* ratio_reporter.h - the console reporter the comparison benchmarks share:
 * it prints as usual and keeps each benchmark's best CPU time per
 * iteration by name, from which main prints ours / reference. With
 * --benchmark_repetitions the quietest run of each side is compared. */
#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; /* registered name -> best CPU time per iteration */
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const std::string &name = run.run_name.function_name;
                auto it = times.find(name);
                const double t = run.GetAdjustedCPUTime();
                if (it == times.end() || t < it->second)
                    times[name] = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

#endif

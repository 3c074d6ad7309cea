// Pushing and popping through QoxCSyncBufferQueue against the textbook
// std::mutex + std::condition_variable + std::deque queue, in the same run.
// Each iteration moves kItemsPerProducer items from every producer to one
// consumer; after the run the ratio ours/theirs of the times is printed for
// each pair (below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "thread/qoxc_queue.h"

namespace {

constexpr uintptr_t kItemsPerProducer = 100000;

// ---- the reference ---------------------------------------------------------------

// Unbounded (capacity 0) or bounded, waiting for room when full.
class StdQueue {
public:
    explicit StdQueue(size_t capacity) : capacity_(capacity) {}
    void push(void *item)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (capacity_ != 0)
            notFull_.wait(lock, [&] { return items_.size() < capacity_; });
        items_.push_back(item);
        lock.unlock();
        notEmpty_.notify_one();
    }
    void *pop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return !items_.empty(); });
        void *item = items_.front();
        items_.pop_front();
        lock.unlock();
        if (capacity_ != 0)
            notFull_.notify_one();
        return item;
    }

private:
    size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<void *> items_;
};

// ---- one transfer -------------------------------------------------------------------

// Runs `producers` producer threads and one consumer (this thread) until
// every item has arrived. Returns the sum of the items as a check.
template <class Push, class Pop> uintptr_t transfer(int producers, Push push, Pop pop)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&push] {
            for (uintptr_t i = 1; i <= kItemsPerProducer; ++i)
                push(reinterpret_cast<void *>(i));
        });
    }
    uintptr_t sum = 0;
    for (uintptr_t n = 0; n < kItemsPerProducer * static_cast<uintptr_t>(producers); ++n)
        sum += reinterpret_cast<uintptr_t>(pop());
    for (std::thread &t : threads)
        t.join();
    return sum;
}

void checkSum(benchmark::State &state, uintptr_t sum, int producers)
{
    const uintptr_t expected = kItemsPerProducer * (kItemsPerProducer + 1) / 2 * static_cast<uintptr_t>(producers);
    if (sum != expected)
        state.SkipWithError("items lost or duplicated");
}

void BM_Ours(benchmark::State &state)
{
    const int producers = static_cast<int>(state.range(0));
    const uint32_t capacity = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        QoxCSyncBufferQueue *q = capacity == 0 ? QoxCSyncBufferQueue_new()
                                               : QoxCSyncBufferQueue_newBounded(capacity, QOXC_QUEUE_POLICY_WAIT, nullptr, nullptr);
        const uintptr_t sum = transfer(
            producers, [q](void *item) { QoxCSyncBufferQueue_push(q, item); },
            [q] {
                void *item = nullptr;
                QoxCSyncBufferQueue_pop(q, &item);
                return item;
            });
        QoxCSyncBufferQueue_free(&q);
        checkSum(state, sum, producers);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kItemsPerProducer) * producers);
}

void BM_Std(benchmark::State &state)
{
    const int producers = static_cast<int>(state.range(0));
    const size_t capacity = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        StdQueue q(capacity);
        const uintptr_t sum = transfer(
            producers, [&q](void *item) { q.push(item); }, [&q] { return q.pop(); });
        checkSum(state, sum, producers);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kItemsPerProducer) * producers);
}

// Args: {producers, capacity (0 = unbounded)}.
void queueArgs(benchmark::internal::Benchmark *b)
{
    for (int producers : {1, 2})
        for (int capacity : {0, 1024})
            b->Args({producers, capacity});
    b->ArgNames({"producers", "capacity"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ours)->Apply(queueArgs);
BENCHMARK(BM_Std)->Apply(queueArgs);

// ---- ratio report ----------------------------------------------------------------------

// The console output as usual, plus the real time of every run by name
// (the mean when repetitions are asked for).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio ours/theirs (time; below 1 = QoxCSyncBufferQueue faster)\n");
    for (const auto &[name, ours] : reporter.times) {
        if (name.rfind("BM_Ours", 0) != 0)
            continue;
        const std::string theirsName = "BM_Std" + name.substr(7);
        const auto theirs = reporter.times.find(theirsName);
        if (theirs != reporter.times.end() && theirs->second > 0)
            std::printf("  %-45s %.2f\n", name.substr(8).c_str(), ours / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}

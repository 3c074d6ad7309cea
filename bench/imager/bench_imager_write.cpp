/* bench_imager_write.cpp - a whole write job (take the disk, write 1 GiB,
 * flush, read back and compare, give the disk back) against
 *   dd if=IMAGE of=DEVICE bs=1M oflag=direct conv=fsync
 * followed by a direct-I/O read-back compare
 *   dd if=DEVICE bs=1M iflag=direct count=1024 | cmp -n SIZE - IMAGE
 * on the same loop device over a file in tmpfs, in one run. Prints the
 * ratio of throughputs (ours / theirs, above 1 is faster) and peak memory.
 * Run as root. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imager_disk.h"
#include "imager_write.h"

namespace {

constexpr uint64_t k_size = 1ull << 30;

struct Setup {
    std::string dir, image, backing, device;
    imager_disk disk{};
    bool ok = false;
};
Setup g;
double g_ours_seconds = 0, g_theirs_seconds = 0;

std::string output_of(const std::string &command)
{
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool set_up()
{
    char tmpl[] = "/dev/shm/bench_imager_XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g.dir = tmpl;
    g.image = g.dir + "/image.img";
    g.backing = g.dir + "/disk.bin";
    /* an image of varied bytes (not zeros, which compress and compare too kindly) */
    {
        std::vector<unsigned char> chunk(1 << 20);
        uint32_t x = 7;
        FILE *f = std::fopen(g.image.c_str(), "wb");
        if (!f)
            return false;
        for (uint64_t done = 0; done < k_size; done += chunk.size()) {
            for (auto &b : chunk)
                b = (unsigned char)((x = x * 1103515245u + 12345u) >> 16);
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        }
        std::fclose(f);
    }
    if (std::system(("truncate -s 1G " + g.backing).c_str()) != 0)
        return false;
    g.device = output_of("losetup -f --show " + g.backing);
    if (g.device.rfind("/dev/loop", 0) != 0)
        return false;
    static imager_disk disks[64];
    uint32_t n = imager_list_disks(disks, 64);
    for (uint32_t i = 0; i < n; i++)
        if (g.device == disks[i].device_path)
            g.disk = disks[i], g.ok = true;
    return g.ok;
}

void tear_down()
{
    if (!g.device.empty())
        std::system(("losetup -d " + g.device).c_str());
    if (!g.dir.empty())
        std::system(("rm -rf " + g.dir).c_str());
}

void BM_Ours(benchmark::State &state)
{
    if (!g.ok) {
        state.SkipWithError("no loop device (run as root)");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        imager_write_job *job = imager_start_write(g.image.c_str(), &g.disk, true);
        imager_progress p{};
        while (job && !p.finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            imager_poll_write(job, &p);
        }
        imager_end_write(job);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (!p.succeeded) {
            state.SkipWithError(p.message);
            return;
        }
    }
    g_ours_seconds = total / (double)state.iterations();
    state.SetBytesProcessed((int64_t)(state.iterations() * k_size));
}

void BM_DdThenDirectCmp(benchmark::State &state)
{
    if (!g.ok) {
        state.SkipWithError("no loop device (run as root)");
        return;
    }
    std::string command = "dd if=" + g.image + " of=" + g.device +
                          " bs=1M oflag=direct conv=fsync status=none && dd if=" + g.device +
                          " bs=1M iflag=direct count=1024 status=none | cmp -n " + std::to_string(k_size) + " - " +
                          g.image;
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = std::system(command.c_str());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (status != 0) {
            state.SkipWithError("dd or cmp failed");
            return;
        }
    }
    g_theirs_seconds = total / (double)state.iterations();
    state.SetBytesProcessed((int64_t)(state.iterations() * k_size));
}

BENCHMARK(BM_Ours)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdThenDirectCmp)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!set_up())
        std::fprintf(stderr, "set-up failed (needs root, losetup and 2 GiB in /dev/shm)\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours_seconds > 0 && g_theirs_seconds > 0)
        std::printf("write + compare of 1 GiB: ours %.0f MiB/s, dd + direct cmp %.0f MiB/s, ratio (ours/theirs) %.2f\n",
                    1024.0 / g_ours_seconds, 1024.0 / g_theirs_seconds, g_theirs_seconds / g_ours_seconds);
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    /* A child's figure starts at this process's size when it was forked, so
     * for dd and cmp it is an upper bound. */
    std::printf("peak memory (ru_maxrss): ours (whole benchmark process) %ld KiB; dd/cmp at most %ld KiB\n",
                self.ru_maxrss, children.ru_maxrss);
    tear_down();
    return 0;
}

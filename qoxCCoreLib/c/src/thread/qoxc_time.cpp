/* qoxc_time.cpp - monotonic clock on Win32 and POSIX. */
#include "thread/qoxc_time.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#ifdef _WIN32
static int64_t counterFrequency(void)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency); /* never fails on XP and later */
    return frequency.QuadPart;
}
#endif

uint64_t QoxCTime_monotonicMicros(void)
{
#ifdef _WIN32
    static const int64_t frequency = counterFrequency(); /* read once per process */
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t freq = static_cast<uint64_t>(frequency);
    /* Whole seconds and the remainder separately: ticks * 1000000 would
     * overflow after a few weeks of uptime at a 10 MHz counter. */
    return ticks / freq * 1000000u + (ticks % freq) * 1000000u / freq;
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
#endif
}

uint64_t QoxCTime_elapsedMicros(uint64_t earlier)
{
    const uint64_t now = QoxCTime_monotonicMicros();
    return now > earlier ? now - earlier : 0;
}

/* qoxc_time.h - the monotonic microsecond clock.
 *
 * Readings only ever grow and are unaffected by changes to the wall clock;
 * their origin is arbitrary (boot or process start), so only differences
 * mean anything. Windows reads the performance counter, POSIX
 * clock_gettime(CLOCK_MONOTONIC).
 *
 *   uint64_t t0 = QoxCTime_monotonicMicros();
 *   ...
 *   uint64_t spent = QoxCTime_elapsedMicros(t0);
 */
#ifndef QOXC_TIME_H
#define QOXC_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t QoxCTime_monotonicMicros(void);
/* Microseconds since `earlier` (a monotonic reading); 0 when `earlier` lies
 * in the future. */
uint64_t QoxCTime_elapsedMicros(uint64_t earlier);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_assert.h - internal invariants.
 *
 * A failed assertion prints
 *   "Assertion '%s' failed at %s:%d, function %s()\n"
 * (or the form with " (%s)" and a message) on the diagnostic channel at
 * level 0, then asks the registered handler: 1 aborts the process, 2 makes
 * the assertion return to its caller, which carries on. Without a handler,
 * or with any other answer, the process ends: a failed assertion never
 * returns to the asserting code. Malformed outside input is never asserted;
 * it returns a status.
 */
#ifndef QOXC_ASSERT_H
#define QOXC_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

enum { QOXC_ASSERT_ABORT = 1, QOXC_ASSERT_CONTINUE = 2 };

typedef int (*QoxCAssertHandler)(const char *condition, const char *path, int line,
                                 const char *function, const char *message, void *user);

void QoxCAssert_fail(const char *condition, const char *path, int line, const char *function,
                     const char *message);
void QoxCAssert_setHandler(QoxCAssertHandler handler, void *user);

#ifdef __cplusplus
}
#endif

#define QOXC_ASSERT(cond) \
    ((cond) ? (void)0 : QoxCAssert_fail(#cond, __FILE__, __LINE__, __func__, NULL))
#define QOXC_ASSERT_MSG(cond, msg) \
    ((cond) ? (void)0 : QoxCAssert_fail(#cond, __FILE__, __LINE__, __func__, (msg)))

#endif

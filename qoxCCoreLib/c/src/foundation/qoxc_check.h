/* qoxc_check.h - argument checks of the core library.
 *
 * Every public operation checks its required arguments first. A failed check
 * reports the condition text, the component name "QOXCCORE_LIB", the line and
 * the function to the argument-check hook, then the operation returns
 * QOXC_STATUS_INVALID_ARGUMENT (accessors return 0 or null instead).
 *
 *   QOXC_CHECK_ARG(buf != NULL);                 // returns QOXC_STATUS_INVALID_ARGUMENT
 *   QOXC_CHECK_ARG_RET(obj != NULL, NULL);       // returns the given value
 *
 * The hook does nothing unless a program installs one (tests do, to see that
 * a check fired and with which text).
 */
#ifndef QOXC_CHECK_H
#define QOXC_CHECK_H

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hook signature: (condition text, component, line, function, user data). */
typedef void (*QoxCCheckHook)(const char *condition, const char *component, int line,
                              const char *function, void *user);

void QoxCCheck_setHook(QoxCCheckHook hook, void *user);
void QoxCCheck_report(const char *condition, const char *component, int line, const char *function);

#ifdef __cplusplus
}
#endif

#define QOXC_COMPONENT "QOXCCORE_LIB"

/* The condition is stringised here, at the outermost macro, so that the hook
 * sees it as written ("p != NULL", not the expansion of NULL). */
#define QOXC_CHECK_ARG_TEXT_(text, cond, ret)                               \
    do {                                                                    \
        if (!(cond)) {                                                      \
            QoxCCheck_report(text, QOXC_COMPONENT, __LINE__, __func__);     \
            return ret;                                                     \
        }                                                                   \
    } while (0)

#define QOXC_CHECK_ARG_RET(cond, ret) QOXC_CHECK_ARG_TEXT_(#cond, cond, ret)
#define QOXC_CHECK_ARG(cond) QOXC_CHECK_ARG_TEXT_(#cond, cond, QOXC_STATUS_INVALID_ARGUMENT)

#endif

/* qoxc_assert.cpp - the assertion report and its handler.
 *
 * The report goes to the diagnostic channel at error level first, so it is
 * seen even when the handler ends the process. Without a handler (or with an
 * answer other than "continue") the process aborts: an assertion guards an
 * internal invariant, and the code after it must not run on broken state.
 */
#include "foundation/qoxc_assert.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "debugger/qoxc_message.h"

namespace {

std::atomic<QoxCAssertHandler> g_handler{nullptr};
std::atomic<void *> g_handler_user{nullptr};

[[noreturn]] void endProcess()
{
    fflush(stdout);
    fflush(stderr);
    abort();
}

} // namespace

void QoxCAssert_setHandler(QoxCAssertHandler handler, void *user)
{
    g_handler_user.store(user);
    g_handler.store(handler);
}

void QoxCAssert_fail(const char *condition, const char *path, int line, const char *function,
                     const char *message)
{
    if (message)
        QoxCMessage_print(QOXC_MSG_ERROR, "Assertion '%s' failed at %s:%d, function %s() (%s)\n",
                          condition, path, line, function, message);
    else
        QoxCMessage_print(QOXC_MSG_ERROR, "Assertion '%s' failed at %s:%d, function %s()\n",
                          condition, path, line, function);

    QoxCAssertHandler handler = g_handler.load();
    if (handler) {
        int answer = handler(condition, path, line, function, message, g_handler_user.load());
        if (answer == QOXC_ASSERT_CONTINUE)
            return;
    }
    endProcess();
}

/* qoxc_check.cpp - the argument-check hook.
 *
 * The program installs no hook, so a failed check only makes the operation
 * return its status; tests install one to see which check fired.
 */
#include "foundation/qoxc_check.h"

#include <atomic>

namespace {

// Hook and user data are set during start-up (or by a test); atomics keep a
// late change from being a data race, not from pairing a new hook with an old
// user pointer, which callers avoid by setting both before use.
std::atomic<QoxCCheckHook> g_hook{nullptr};
std::atomic<void *> g_user{nullptr};

} // namespace

void QoxCCheck_setHook(QoxCCheckHook hook, void *user)
{
    g_user.store(user);
    g_hook.store(hook);
}

void QoxCCheck_report(const char *condition, const char *component, int line, const char *function)
{
    QoxCCheckHook hook = g_hook.load();
    if (hook)
        hook(condition, component, line, function, g_user.load());
}

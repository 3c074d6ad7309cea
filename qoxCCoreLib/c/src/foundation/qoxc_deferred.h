/* qoxc_deferred.h - calls to be made later on the GUI thread.
 *
 * An entry is {callback, user data, due time}. The toolkit's timer pass
 * calls QoxCDeferred_runDue with the monotonic time; every entry that is due
 * is taken off the list and called once. Deleting an object asynchronously or
 * after a delay is such an entry (see QoxCObject_deleteAsync).
 *
 *   QoxCDeferred_add(refresh_later, screen, 0);     // on the next pass
 *   QoxCDeferred_add(blink, cursor, 500);           // in half a second
 *   QoxCDeferred_remove(blink, cursor);             // changed our mind
 *
 * New entries go to the front of the list; removal takes the first entry
 * with the same callback and user data. Callbacks may add and remove entries;
 * an entry added during a pass waits for the next pass even when it is due.
 * The list belongs to one thread and does not lock.
 */
#ifndef QOXC_DEFERRED_H
#define QOXC_DEFERRED_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*QoxCDeferredCb)(void *user);

/* Queues callback(user) to run once delay_ms from now.
 * Status 8 without a callback, 2 when out of memory. */
QoxCStatus QoxCDeferred_add(QoxCDeferredCb callback, void *user, uint32_t delay_ms);

/* Removes the first entry with this callback and user data; true if found. */
bool QoxCDeferred_remove(QoxCDeferredCb callback, void *user);

/* Runs every entry due at now_ms that was queued before this pass began.
 * Returns how many ran. */
size_t QoxCDeferred_runDue(uint64_t now_ms);

/* Milliseconds from now_ms until the earliest entry is due (0 when one is
 * due already); false when the list is empty. For the main loop's sleep. */
bool QoxCDeferred_nextDueIn(uint64_t now_ms, uint64_t *out_ms);

size_t QoxCDeferred_count(void);

/* Drops every entry without calling it (shutdown). */
void QoxCDeferred_clear(void);

/* Monotonic milliseconds (steady clock); the time base of the due times. */
uint64_t QoxCDeferred_nowMs(void);

#ifdef __cplusplus
}
#endif

#endif

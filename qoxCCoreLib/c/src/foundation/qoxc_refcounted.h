/* qoxc_refcounted.h - the reference-counted header of counted library objects.
 *
 * A counted object (configuration store, subsystem, notification) begins with
 * a QoxCRefCounted, so a pointer to the object is also a pointer to its
 * header and every operation here takes the object itself:
 *
 *   struct MyThing { QoxCRefCounted ref; int payload; };
 *   QoxCRefCounted_init(thing, my_thing_destroy);   // count 1
 *   QoxCRefCounted_retain(thing);                   // count 2, returns thing
 *   QoxCRefCounted_release(thing);                  // count 1
 *   QoxCRefCounted_release(thing);                  // count 0: destroy(thing)
 *
 * Retain and release are atomic, so references may be handed between
 * threads; the destroy function runs on the thread that dropped the last
 * one. Null objects are ignored (count 0). These objects are not base
 * objects: they have no type record, parent or children.
 */
#ifndef QOXC_REFCOUNTED_H
#define QOXC_REFCOUNTED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frees a counted object once its last reference is gone; gets the object. */
typedef void (*QoxCRefCountedDestroy)(void *object);

/* Header at the start of every reference-counted object. */
typedef struct QoxCRefCounted {
    int32_t count;                 /* live references; changed only atomically */
    QoxCRefCountedDestroy destroy; /* called when the count drops from 1; may be null */
} QoxCRefCounted;

/* Sets the count to 1 and stores the destroy function (null object: nothing). */
void QoxCRefCounted_init(void *object, QoxCRefCountedDestroy destroy);

/* Adds one reference and returns the object (null stays null). */
void *QoxCRefCounted_retain(void *object);

/* Drops one reference; the one that was last calls the destroy function. */
void QoxCRefCounted_release(void *object);

/* The current count; 0 for a null object. Only a snapshot under threads. */
int32_t QoxCRefCounted_count(const void *object);

#ifdef __cplusplus
}
#endif

#endif

/* qoxc_object.h - the base object: type records, construction along the base
 * chain, the parent/children tree, events, and the default compare, hash and
 * describe operations.
 *
 * Every base object begins with a QoxCObject header. Its type record is a
 * constant table whose first member names the base type, so a type chain
 * root -> ... -> leaf is walked leaf-first through `base`:
 *
 *   static const QoxCObjectType MyType = {
 *       .base = &QoxCObject_type,         // or &SomeOtherType
 *       .name = "MyThing",
 *       .constructor = my_thing_construct,
 *       .instance_size = sizeof(MyThing),
 *   };
 *   QoxCObject *thing = QoxCObject_new(&MyType, parent);   // zero-filled, linked
 *   QoxCObject_construct(thing);                            // root ctor first
 *   ...
 *   QoxCObject_delete(thing);   // children first, destructors leaf first, free
 *
 * Tree. Children are kept in creation order in the object's base special
 * attributes, allocated on first need. Tree operations given a null object
 * print "The object is null" at error level and do nothing.
 *
 * Events. The tree tells objects about changes by sending them numbered
 * events (QOXC_OBJECT_EVENT_...). How an event is delivered is decided by a
 * process-wide sender hook that the GUI toolkit installs; without one, the
 * first event handler found along the object's type chain is called. The
 * events being dispatched form a per-thread stack; deleting an object marks
 * every stacked event that targets it as deleted, so senders stop touching it.
 *
 * Threads. The object tree belongs to one thread (the GUI thread); nothing
 * here locks.
 */
#ifndef QOXC_OBJECT_H
#define QOXC_OBJECT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "foundation/qoxc_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QoxCObject QoxCObject;
typedef struct QoxCObjectType QoxCObjectType;
typedef struct QoxCObjectEvent QoxCObjectEvent;
typedef struct QoxCIoStream QoxCIoStream; /* the streams module's stream */

/* Events the tree sends to base objects. The toolkit's event codes for the
 * same happenings are these plus 27 (DELETE 33, CHILD_CHANGED 34, ...). */
enum {
    QOXC_OBJECT_EVENT_DELETE = 6,        /* the object is being deleted */
    QOXC_OBJECT_EVENT_CHILD_CHANGED = 7, /* a child was added, removed or moved */
    QOXC_OBJECT_EVENT_CHILD_CREATED = 8, /* a child was created or moved here */
    QOXC_OBJECT_EVENT_CHILD_DELETED = 9  /* a child was deleted or moved away */
};

/* Bits of QoxCObjectEvent.flags. */
enum {
    QOXC_OBJECT_EVENT_FLAG_DELETED = 0x1,         /* the target was deleted meanwhile */
    QOXC_OBJECT_EVENT_FLAG_STOP_PROCESSING = 0x2, /* later handlers are skipped */
    QOXC_OBJECT_EVENT_FLAG_STOP_BUBBLING = 0x4    /* parents are not told */
};

/* Answers of a walk callback. */
enum {
    QOXC_OBJECT_WALK_CONTINUE = 0,      /* go on, into this object's children */
    QOXC_OBJECT_WALK_SKIP_CHILDREN = 1, /* go on, but not below this object */
    QOXC_OBJECT_WALK_STOP = 2           /* end the whole walk */
};

/* An event on its way to an object, built on the sender's stack. */
struct QoxCObjectEvent {
    QoxCObject *target;         /* the object the event was sent to */
    QoxCObject *current_target; /* the object whose handlers run now */
    uint32_t code;              /* event code */
    void *user_data;            /* user data of the callback being run */
    void *param;                /* event-specific parameter */
    uint8_t flags;              /* QOXC_OBJECT_EVENT_FLAG_... */
    QoxCObjectEvent *prev;      /* next older event being dispatched on this thread */
};

typedef void (*QoxCObjectLifeOp)(const QoxCObjectType *type, QoxCObject *object);
typedef void (*QoxCObjectEventOp)(const QoxCObjectType *type, QoxCObjectEvent *event);
typedef int (*QoxCObjectCompareOp)(const QoxCObject *object, const QoxCObject *other);
typedef QoxCObject *(*QoxCObjectCloneOp)(const QoxCObject *object);
typedef uint32_t (*QoxCObjectHashOp)(const QoxCObject *object);
typedef QoxCStatus (*QoxCObjectDescribeOp)(const QoxCObject *object, QoxCIoStream *stream);

/* A type: constant table of operations in this slot order. Null slots fall
 * back to the nearest base type that fills them, then to the defaults. */
struct QoxCObjectType {
    const QoxCObjectType *base;      /* base type; null for a root type */
    const char *name;                /* type name, e.g. "QoxCObject" */
    QoxCObjectLifeOp constructor;    /* (type, object); runs root first */
    QoxCObjectLifeOp destructor;     /* (type, object); runs leaf first */
    QoxCObjectLifeOp reserved_op_1;  /* not used by the object model */
    QoxCObjectLifeOp reserved_op_2;  /* not used by the object model */
    QoxCObjectEventOp event_handler; /* (type, event) of the default sender */
    QoxCObjectCompareOp compare;     /* -1, 0 or 1 */
    QoxCObjectCloneOp clone;         /* a copy under the same parent; absent: null */
    QoxCObjectHashOp hash;           /* 32-bit hash */
    QoxCObjectDescribeOp describe;   /* writes a short description to a stream */
    QoxCObjectLifeOp reserved_op_3;  /* not used by the object model */
    size_t instance_size;            /* bytes per instance; 0 = the base type's */
};

/* Base special attributes, allocated zero-filled on first need. */
typedef struct QoxCObjectBaseSpecAttr {
    QoxCObject **children;   /* creation order; null when there are none */
    uint32_t child_cnt;      /* children in use */
    uint32_t child_capacity; /* slots allocated */
    void *event_dsc;         /* event descriptors, owned by the event layer; freed on delete */
    uint8_t event_dsc_cnt;   /* number of event descriptors */
} QoxCObjectBaseSpecAttr;

/* Header at the start of every base object. */
struct QoxCObject {
    const QoxCObjectType *type;             /* type record; may be null */
    QoxCObject *parent;                     /* null for a root */
    QoxCObjectBaseSpecAttr *base_spec_attr; /* children and event list; null until needed */
    uint32_t flags;                         /* flag word owned by the object's classes */
    uint32_t valid : 1;                     /* 1 from creation until the destructors ran */
    uint32_t reserved_bits : 31;            /* free for the object's classes */
};

/* ---- Types and life cycle ------------------------------------------------ */

/* The root type record, named "QoxCObject", instance size of the header. */
extern const QoxCObjectType QoxCObject_type;
const QoxCObjectType *QoxCObject_typeRecord(void); /* &QoxCObject_type */

/* The first non-zero instance size along the chain (never below the header). */
size_t QoxCObject_instanceSize(const QoxCObjectType *type);

/* Allocates and zero-fills an instance, sets type and validity bit and, with
 * a parent, appends it as the parent's last child. Null when out of memory. */
QoxCObject *QoxCObject_new(const QoxCObjectType *type, QoxCObject *parent);

/* Runs the constructors root first; during each call object->type is the
 * type whose constructor runs, and it is the object's own type afterwards. */
void QoxCObject_construct(QoxCObject *object);

/* Runs the destructors leaf first (object->type set likewise) and clears the
 * validity bit. Does nothing for an object whose destructors already ran. */
void QoxCObject_destruct(QoxCObject *object);

/* Deletes the children first (each is sent QOXC_OBJECT_EVENT_DELETE and is
 * deleted unless that already deleted it), runs the destructors, leaves the
 * parent, cancels a pending deferred delete and frees the memory. The old
 * parent is then sent CHILD_CHANGED and CHILD_DELETED. */
void QoxCObject_delete(QoxCObject *object);

/* Deletes the object on the next pass of the deferred-call list (delay 0),
 * or once delay_ms have passed. Status 8 for null, 2 when out of memory. */
QoxCStatus QoxCObject_deleteAsync(QoxCObject *object);
QoxCStatus QoxCObject_deleteDelayed(QoxCObject *object, uint32_t delay_ms);

/* Drops every pending deferred delete of the object. */
void QoxCObject_cancelDelete(QoxCObject *object);

/* Allocates the base special attributes if they are missing; on failure the
 * assertion "obj->base_spec_attr != NULL" fails and null is returned. */
QoxCObjectBaseSpecAttr *qox_base_obj_allocate_spec_attr(QoxCObject *obj);

/* ---- Tree ------------------------------------------------------------------ */

/* Takes the child out of its parent's children array (the others keep their
 * order; the array shrinks or is freed as it empties) and clears the child's
 * parent. Sends no event: for tree code built on top, such as the toolkit. */
void QoxCObject_unlinkChild(QoxCObject *parent, QoxCObject *child);

/* Makes room in the parent's children array for one more child without
 * changing the tree (allocating the special attributes when needed); false
 * when out of memory or the count cannot grow. */
bool QoxCObject_reserveChildSlot(QoxCObject *parent);

/* Moves the object under a new parent as its last child. Nothing happens when
 * the new parent is the object itself, its present parent, or one of its
 * descendants. A null parent detaches it. The parents are sent CHILD_CHANGED. */
void QoxCObject_setParent(QoxCObject *object, QoxCObject *parent);
QoxCObject *QoxCObject_getParent(const QoxCObject *object);
QoxCObject *QoxCObject_getRoot(const QoxCObject *object);

uint32_t QoxCObject_childCount(const QoxCObject *object);
/* A negative index counts from the end (-1 is the last child); null outside. */
QoxCObject *QoxCObject_getChild(const QoxCObject *object, int32_t index);
/* Position among the siblings; 0 for a root, -1 when not found in the parent. */
int32_t QoxCObject_indexInParent(const QoxCObject *object);
/* Negative counts from the end (clamped at 0), too large means last. */
void QoxCObject_moveToIndex(QoxCObject *object, int32_t index);
/* Exchanges the two objects' places; refused when one contains the other. */
void QoxCObject_swap(QoxCObject *a, QoxCObject *b);

/* Callback of a walk: answers QOXC_OBJECT_WALK_CONTINUE / _SKIP_CHILDREN / _STOP. */
typedef int (*QoxCObjectWalkCb)(QoxCObject *object, void *user);
/* Visits the object, then its descendants depth first in child order.
 * Returns true when the callback stopped the walk. */
bool QoxCObject_walk(QoxCObject *object, QoxCObjectWalkCb callback, void *user);

/* ---- Events ----------------------------------------------------------------- */

/* Delivers one event; answers whether the target is still there afterwards. */
typedef bool (*QoxCObjectEventSender)(QoxCObject *object, uint32_t code, void *param);

/* Installs the process-wide sender (the toolkit's dispatcher); null restores
 * the default, which calls the first event handler along the type chain. */
void QoxCObject_setEventSender(QoxCObjectEventSender sender);

/* Sends an event through the installed sender. False when the object was
 * deleted while the event ran (or is null). */
bool QoxCObject_sendEvent(QoxCObject *object, uint32_t code, void *param);

/* The per-thread stack of events being dispatched (most recent first). */
QoxCObjectEvent *QoxCObject_eventStackTop(void);
void QoxCObject_pushEvent(QoxCObjectEvent *event); /* sets event->prev */
void QoxCObject_popEvent(QoxCObjectEvent *event);  /* must be the top */

/* Marks every stacked event whose target or current target is the object. */
void QoxCObject_markEventsDeleted(const QoxCObject *object);

/* ---- Compare, hash, clone, describe ------------------------------------------- */

/* The type's compare slot if any, else: equal pointers 0, null is less,
 * otherwise the instances bytewise over the smaller size. -1, 0 or 1. */
int QoxCObject_compare(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_equals(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_notEquals(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_less(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_greater(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_notGreater(const QoxCObject *object, const QoxCObject *other);
bool QoxCObject_notLess(const QoxCObject *object, const QoxCObject *other);

/* The type's hash slot if any, else the address with its upper 32 bits
 * folded into the lower ones. 0 for null. */
uint32_t QoxCObject_hash(const QoxCObject *object);

/* The type's clone slot if any; null otherwise. */
QoxCObject *QoxCObject_clone(const QoxCObject *object);

/* The type's describe slot if any, else "<%s @ %p>" (type name, address).
 * Lives in qoxc_object_describe.cpp with the streams module. */
QoxCStatus QoxCObject_describe(const QoxCObject *object, QoxCIoStream *stream);

/* The default description into a caller's buffer, cut and terminated.
 * Status 8 for a null object or buffer, 3 when the text was cut. */
QoxCStatus QoxCObject_describeToBuffer(const QoxCObject *object, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif

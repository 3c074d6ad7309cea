/* qoxc_object.cpp - type records, construction along the base chain, event
 * delivery, and the default compare, hash and clone operations.
 * The tree (new, delete, parents and children) is in qoxc_object_tree.cpp. */
#include "foundation/qoxc_object.h"

#include <string.h>

#include "foundation/qoxc_check.h"
#include "string/qoxc_format.h"

// With a null base this record ends every type-chain walk, and its null slots send plain objects
// to the defaults for events, compare, hash and clone.
extern "C" const QoxCObjectType QoxCObject_type = {
    .base = nullptr,
    .name = "QoxCObject",
    .constructor = nullptr,
    .destructor = nullptr,
    .reserved_op_1 = nullptr,
    .reserved_op_2 = nullptr,
    .event_handler = nullptr,
    .compare = nullptr,
    .clone = nullptr,
    .hash = nullptr,
    .describe = nullptr,
    .reserved_op_3 = nullptr,
    .instance_size = sizeof(QoxCObject),
};

namespace {

/* Events being dispatched on this thread, most recent first. */
thread_local QoxCObjectEvent *t_event_top = nullptr;

// Declared ahead so that g_sender can be initialised with it before its definition.
bool default_send(QoxCObject *object, uint32_t code, void *param);

// One sender for the whole process. QoxCObject_setEventSender maps null back to default_send, so
// sendEvent never calls through a null pointer.
QoxCObjectEventSender g_sender = default_send;

/* The first type along the chain whose slot is filled, or null. */
template <typename Op>
const QoxCObjectType *find_slot(const QoxCObjectType *type, Op QoxCObjectType::*slot)
{
    // Walks leaf to root. For example, if the leaf's hash is null and its base fills hash, the
    // base record is returned, and event handlers receive that record as their first argument.
    for (; type != nullptr; type = type->base) {
        if (type->*slot != nullptr) {
            return type;
        }
    }
    return nullptr;
}

bool default_send(QoxCObject *object, uint32_t code, void *param)
{
    QoxCObjectEvent event = {};
    event.target = object;
    event.current_target = object;
    event.code = code;
    event.param = param;
    // The event goes on the stack before the handler runs so that QoxCObject_markEventsDeleted can
    // flag it if the handler deletes the object. The result is then read from this stack-local
    // event, never from the possibly freed object.
    QoxCObject_pushEvent(&event);
    const QoxCObjectType *owner = find_slot(object->type, &QoxCObjectType::event_handler);
    if (owner != nullptr) {
        owner->event_handler(owner, &event);
    }
    QoxCObject_popEvent(&event);
    return (event.flags & QOXC_OBJECT_EVENT_FLAG_DELETED) == 0;
}

// Recurses to the root before any constructor runs, so a chain A -> B -> C runs A, B, C. Each
// constructor sees object->type set to its own level.
void construct_from_root(QoxCObject *object, const QoxCObjectType *type)
{
    if (type->base != nullptr) {
        construct_from_root(object, type->base);
    }
    object->type = type;
    if (type->constructor != nullptr) {
        type->constructor(type, object);
    }
}

int sign_of(int value)
{
    // Reduces any int to -1, 0 or 1. For example, -7 gives 0 - 1 = -1 and 42 gives 1 - 0 = 1.
    return (value > 0) - (value < 0);
}

} // namespace

/* ---- Types and life cycle -------------------------------------------------- */

extern "C" const QoxCObjectType *QoxCObject_typeRecord(void)
{
    return &QoxCObject_type;
}

extern "C" size_t QoxCObject_instanceSize(const QoxCObjectType *type)
{
    // Takes the first non-zero size, leaf first. A size of 0 whose base says 48 gives 48; a stated
    // size smaller than the header gives the header size.
    for (; type != nullptr; type = type->base) {
        if (type->instance_size != 0) {
            /* A size below the header would let the library write past the instance. */
            return type->instance_size < sizeof(QoxCObject) ? sizeof(QoxCObject) : type->instance_size;
        }
    }
    return sizeof(QoxCObject);
}

extern "C" void QoxCObject_construct(QoxCObject *object)
{
    // Without a type record there is no chain to construct, so the call is a no-op.
    if (object == nullptr || object->type == nullptr) {
        return;
    }
    const QoxCObjectType *leaf = object->type;
    construct_from_root(object, leaf);
    // Restores the leaf in case a constructor changed object->type.
    object->type = leaf;
}

extern "C" void QoxCObject_destruct(QoxCObject *object)
{
    // The valid bit makes a second destruct a no-op; it is cleared only after every destructor has
    // run.
    if (object == nullptr || !object->valid) {
        return;
    }
    const QoxCObjectType *leaf = object->type;
    for (const QoxCObjectType *type = leaf; type != nullptr; type = type->base) {
        object->type = type;
        if (type->destructor != nullptr) {
            type->destructor(type, object);
        }
    }
    object->type = leaf;
    object->valid = 0;
}

/* ---- Events ------------------------------------------------------------------ */

extern "C" void QoxCObject_setEventSender(QoxCObjectEventSender sender)
{
    g_sender = sender != nullptr ? sender : default_send;
}

extern "C" bool QoxCObject_sendEvent(QoxCObject *object, uint32_t code, void *param)
{
    if (object == nullptr) {
        return false;
    }
    return g_sender(object, code, param);
}

extern "C" QoxCObjectEvent *QoxCObject_eventStackTop(void)
{
    return t_event_top;
}

extern "C" void QoxCObject_pushEvent(QoxCObjectEvent *event)
{
    event->prev = t_event_top;
    t_event_top = event;
}

extern "C" void QoxCObject_popEvent(QoxCObjectEvent *event)
{
    // Out-of-order pops leave the stack unchanged.
    if (t_event_top == event) {
        t_event_top = event->prev;
    }
}

extern "C" void QoxCObject_markEventsDeleted(const QoxCObject *object)
{
    // The whole stack is scanned, because nested sends can hold events for this object at any
    // depth, as target or as current target.
    for (QoxCObjectEvent *event = t_event_top; event != nullptr; event = event->prev) {
        if (event->target == object || event->current_target == object) {
            event->flags |= QOXC_OBJECT_EVENT_FLAG_DELETED;
        }
    }
}

/* ---- Compare, hash, clone, describe -------------------------------------------- */

extern "C" int QoxCObject_compare(const QoxCObject *object, const QoxCObject *other)
{
    // Equal pointers, including two nulls, compare equal before the null checks are made.
    if (object == other) {
        return 0;
    }
    if (object == nullptr) {
        return -1;
    }
    if (other == nullptr) {
        return 1;
    }
    const QoxCObjectType *owner = find_slot(object->type, &QoxCObjectType::compare);
    if (owner != nullptr) {
        // A custom compare may return any int; sign_of keeps the -1, 0, 1 contract the wrappers
        // rely on.
        return sign_of(owner->compare(object, other));
    }
    // The bytewise fallback includes the header, so objects that differ in type or parent pointer
    // compare by those bytes.
    size_t size = QoxCObject_instanceSize(object->type);
    size_t other_size = QoxCObject_instanceSize(other->type);
    return sign_of(memcmp(object, other, size < other_size ? size : other_size));
}

extern "C" bool QoxCObject_equals(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) == 0;
}

extern "C" bool QoxCObject_notEquals(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) != 0;
}

extern "C" bool QoxCObject_less(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) < 0;
}

extern "C" bool QoxCObject_greater(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) > 0;
}

extern "C" bool QoxCObject_notGreater(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) <= 0;
}

extern "C" bool QoxCObject_notLess(const QoxCObject *object, const QoxCObject *other)
{
    return QoxCObject_compare(object, other) >= 0;
}

extern "C" uint32_t QoxCObject_hash(const QoxCObject *object)
{
    if (object == nullptr) {
        return 0;
    }
    const QoxCObjectType *owner = find_slot(object->type, &QoxCObjectType::hash);
    if (owner != nullptr) {
        return owner->hash(object);
    }
    // Folds the high half into the low half; for example, 0x0000000100000010 hashes to 0x10 ^ 0x1
    // = 0x11.
    uint64_t address = reinterpret_cast<uintptr_t>(object);
    return static_cast<uint32_t>(address ^ (address >> 32));
}

extern "C" QoxCObject *QoxCObject_clone(const QoxCObject *object)
{
    if (object == nullptr) {
        return nullptr;
    }
    const QoxCObjectType *owner = find_slot(object->type, &QoxCObjectType::clone);
    return owner != nullptr ? owner->clone(object) : nullptr;
}

extern "C" QoxCStatus QoxCObject_describeToBuffer(const QoxCObject *object, char *buf, size_t size)
{
    QOXC_CHECK_ARG(object != NULL);
    QOXC_CHECK_ARG(buf != NULL && size > 0);
    // A missing type or name prints as an empty name, not as null.
    const char *name = (object->type != nullptr && object->type->name != nullptr) ? object->type->name : "";
    int length = QoxCString_format(buf, size, "<%s @ %p>", name, static_cast<const void *>(object));
    if (length < 0) {
        return QOXC_STATUS_INVALID_DATA;
    }
    // The returned length counts the full text. For example, size 16 with a 23-character text
    // gives 23 ≥ 16, which is reported as cut.
    return static_cast<size_t>(length) < size ? QOXC_STATUS_OK : QOXC_STATUS_BUFFER_TOO_SMALL;
}

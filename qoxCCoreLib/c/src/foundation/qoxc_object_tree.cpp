/* qoxc_object_tree.cpp - creating and deleting base objects and keeping the
 * parent/children tree.
 *
 * Index
 *   1. Children array (capacity 4, doubling; halved when mostly empty)
 *   2. New and delete (also deferred)
 *   3. Parent, children and order
 *   4. Walk
 */
#include "foundation/qoxc_object.h"

#include <string.h>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"
#include "foundation/qoxc_check.h"
#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"

namespace {

// Capacity given to a children array on its first growth; every later growth doubles it, so the
// capacities run 4, 8, 16 and so on.
constexpr uint32_t kFirstChildCapacity = 4;

/* Tree operations given a null object say so and do nothing. */
bool is_null(const QoxCObject *object)
{
    // A null object is reported as an error message, and the caller then returns its own null,
    // zero, -1 or false.
    if (object == nullptr) {
        QoxCMessage_print(QOXC_MSG_ERROR, "The object is null");
        return true;
    }
    return false;
}

/* ---- 1. Children array ------------------------------------------------------- */

uint32_t child_count(const QoxCObject *object)
{
    // Objects without the attribute record have never had a child, so they count as zero.
    return object->base_spec_attr != nullptr ? object->base_spec_attr->child_cnt : 0;
}


bool append_child(QoxCObject *parent, QoxCObject *child)
{
    // Reserving first means a failed allocation leaves both the parent's array and the child's
    // parent link untouched.
    if (!QoxCObject_reserveChildSlot(parent)) {
        return false;
    }
    QoxCObjectBaseSpecAttr *attr = parent->base_spec_attr;
    attr->children[attr->child_cnt++] = child;
    child->parent = parent;
    return true;
}

// Linear search of the parent's children; -1 when the parent has no array or the child is not in
// it.
int32_t index_in(const QoxCObject *parent, const QoxCObject *child)
{
    const QoxCObjectBaseSpecAttr *attr = parent->base_spec_attr;
    if (attr == nullptr || attr->children == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < attr->child_cnt; ++i) {
        if (attr->children[i] == child) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}


bool is_ancestor(const QoxCObject *ancestor, const QoxCObject *object)
{
    // The search starts at the parent, so an object is never its own ancestor.
    for (const QoxCObject *p = object->parent; p != nullptr; p = p->parent) {
        if (p == ancestor) {
            return true;
        }
    }
    return false;
}

/* ---- 2. New and delete ---------------------------------------------------------- */

void deferred_delete(void *user)
{
    // Runs from the deferred queue with the object that was stored as user data when the delete
    // was scheduled.
    QoxCObject_delete(static_cast<QoxCObject *>(user));
}

/* Deletes the object and its subtree; returns the parent it had. */
QoxCObject *delete_subtree(QoxCObject *object)
{
    /* Always take the first child again: an event handler may have deleted or
     * moved any of the children meanwhile. */
    while (child_count(object) > 0) {
        // A child is deleted only when its DELETE event returns true, and then its whole subtree
        // goes before this object is destructed.
        QoxCObject *child = object->base_spec_attr->children[0];
        if (QoxCObject_sendEvent(child, QOXC_OBJECT_EVENT_DELETE, nullptr)) {
            delete_subtree(child);
        }
    }
    QoxCObject_destruct(object);
    QoxCObject_markEventsDeleted(object);
    // The parent is read before the object is freed so that the caller can still notify it.
    QoxCObject *parent = object->parent;
    if (parent != nullptr) {
        QoxCObject_unlinkChild(parent, object);
    }
    // Any still-pending deferred delete of this object is dropped; otherwise it would later run on
    // freed memory.
    QoxCObject_cancelDelete(object);
    if (object->base_spec_attr != nullptr) {
        QoxCMem_free(object->base_spec_attr->children);
        QoxCMem_free(object->base_spec_attr->event_dsc);
        QoxCMem_free(object->base_spec_attr);
    }
    QoxCMem_free(object);
    return parent;
}

} // namespace

extern "C" QoxCObjectBaseSpecAttr *qox_base_obj_allocate_spec_attr(QoxCObject *obj)
{
    if (obj == nullptr) {
        return nullptr;
    }
    if (obj->base_spec_attr == nullptr) {
        // Zeroed memory means a fresh record starts with a count and capacity of zero and a null
        // children array.
        obj->base_spec_attr = static_cast<QoxCObjectBaseSpecAttr *>(QoxCMem_calloc(1, sizeof(QoxCObjectBaseSpecAttr)));
        QOXC_ASSERT_MSG(obj->base_spec_attr != NULL, "Out of memory");
    }
    return obj->base_spec_attr;
}

extern "C" QoxCObject *QoxCObject_new(const QoxCObjectType *type, QoxCObject *parent)
{
    // The zeroed instance starts with no parent and no attribute record; only the type and the
    // valid flag are set here.
    QoxCObject *object = static_cast<QoxCObject *>(QoxCMem_calloc(1, QoxCObject_instanceSize(type)));
    if (object == nullptr) {
        return nullptr;
    }
    object->type = type;
    object->valid = 1;
    // If the parent cannot take the child, the new object is freed and never seen by the caller.
    if (parent != nullptr && !append_child(parent, object)) {
        QoxCMem_free(object);
        return nullptr;
    }
    return object;
}

extern "C" void QoxCObject_delete(QoxCObject *object)
{
    if (is_null(object)) {
        return;
    }
    QoxCObject *parent = delete_subtree(object);
    // CHILD_DELETED is sent only when the parent's CHILD_CHANGED handler returns true.
    if (parent != nullptr && QoxCObject_sendEvent(parent, QOXC_OBJECT_EVENT_CHILD_CHANGED, nullptr)) {
        QoxCObject_sendEvent(parent, QOXC_OBJECT_EVENT_CHILD_DELETED, nullptr);
    }
}

extern "C" QoxCStatus QoxCObject_deleteAsync(QoxCObject *object)
{
    // A delay of zero queues the delete for the deferred queue rather than deleting now.
    return QoxCObject_deleteDelayed(object, 0);
}

extern "C" QoxCStatus QoxCObject_deleteDelayed(QoxCObject *object, uint32_t delay_ms)
{
    if (is_null(object)) {
        return QOXC_STATUS_INVALID_ARGUMENT;
    }
    return QoxCDeferred_add(deferred_delete, object, delay_ms);
}

// Every deferred delete queued for this object is removed, however many times it was scheduled.
extern "C" void QoxCObject_cancelDelete(QoxCObject *object)
{
    if (is_null(object)) {
        return;
    }
    /* Every entry: a second async delete must not outlive the object. */
    while (QoxCDeferred_remove(deferred_delete, object)) {
    }
}

/* ---- 3. Parent, children and order ------------------------------------------------- */

extern "C" void QoxCObject_setParent(QoxCObject *object, QoxCObject *parent)
{
    // Setting the current parent again, or the object as its own parent, changes nothing and sends
    // no event.
    if (is_null(object) || parent == object || parent == object->parent) {
        return;
    }
    QoxCObject *old_parent = object->parent;
    if (parent == nullptr) {
        QoxCObject_unlinkChild(old_parent, object);
        QoxCObject_sendEvent(old_parent, QOXC_OBJECT_EVENT_CHILD_CHANGED, object);
        return;
    }
    // Both checks come before any unlinking, so a refused move leaves the object under its old
    // parent.
    if (is_ancestor(object, parent) || !QoxCObject_reserveChildSlot(parent)) {
        return; /* a cycle, or no memory: the tree stays as it was */
    }
    if (old_parent != nullptr) {
        QoxCObject_unlinkChild(old_parent, object);
    }
    // The earlier reserve of a slot is what lets this call ignore its result.
    append_child(parent, object); /* cannot fail: the slot is reserved */
    if (old_parent != nullptr) {
        QoxCObject_sendEvent(old_parent, QOXC_OBJECT_EVENT_CHILD_CHANGED, object);
    }
    QoxCObject_sendEvent(parent, QOXC_OBJECT_EVENT_CHILD_CHANGED, object);
}

extern "C" QoxCObject *QoxCObject_getParent(const QoxCObject *object)
{
    // A root object has a null parent.
    return is_null(object) ? nullptr : object->parent;
}

extern "C" QoxCObject *QoxCObject_getRoot(const QoxCObject *object)
{
    if (is_null(object)) {
        return nullptr;
    }
    // Follows parent links upward; an object with no parent is its own root.
    while (object->parent != nullptr) {
        object = object->parent;
    }
    return const_cast<QoxCObject *>(object);
}

extern "C" uint32_t QoxCObject_childCount(const QoxCObject *object)
{
    return is_null(object) ? 0 : child_count(object);
}

extern "C" QoxCObject *QoxCObject_getChild(const QoxCObject *object, int32_t index)
{
    if (is_null(object)) {
        return nullptr;
    }
    // Counts and sums are widened to 64 bits so that adding a negative index cannot overflow; with
    // 3 children, index -1 gives 2 and index -4 gives -1, which is out of range.
    int64_t count = child_count(object);
    int64_t at = index < 0 ? index + count : index;
    if (at < 0 || at >= count) {
        return nullptr;
    }
    return object->base_spec_attr->children[at];
}

extern "C" int32_t QoxCObject_indexInParent(const QoxCObject *object)
{
    if (is_null(object)) {
        return -1;
    }
    // A root object reports index 0, the same as a first child.
    return object->parent == nullptr ? 0 : index_in(object->parent, object);
}

extern "C" void QoxCObject_moveToIndex(QoxCObject *object, int32_t index)
{
    if (is_null(object) || object->parent == nullptr) {
        return;
    }
    QoxCObject *parent = object->parent;
    int32_t count = static_cast<int32_t>(child_count(parent));
    int32_t current = index_in(parent, object);
    if (current < 0) {
        return;
    }
    // Negative indexes count from the end and out-of-range targets are clamped: with 4 children,
    // -1 and 10 both give 3, and -9 gives 0.
    int32_t target = index < 0 ? index + count : index;
    if (target < 0) {
        target = 0;
    }
    if (target >= count) {
        target = count - 1;
    }
    if (target == current) {
        return;
    }
    QoxCObject **children = parent->base_spec_attr->children;
    // Moving from 3 to 1 shifts entries 1 and 2 up one place, then the object fills slot 1; moving
    // forward shifts the entries in between down instead.
    if (target < current) {
        memmove(&children[target + 1], &children[target], static_cast<size_t>(current - target) * sizeof(QoxCObject *));
    } else {
        memmove(&children[current], &children[current + 1], static_cast<size_t>(target - current) * sizeof(QoxCObject *));
    }
    children[target] = object;
    QoxCObject_sendEvent(parent, QOXC_OBJECT_EVENT_CHILD_CHANGED, object);
}

extern "C" void QoxCObject_swap(QoxCObject *a, QoxCObject *b)
{
    if (is_null(a) || is_null(b) || a == b) {
        return;
    }
    /* Swapping an object with one of its own descendants would make it its
     * own ancestor; the tree is left as it is. */
    if (is_ancestor(a, b) || is_ancestor(b, a)) {
        return;
    }
    QoxCObject *parent_a = a->parent;
    QoxCObject *parent_b = b->parent;
    int32_t index_a = parent_a != nullptr ? index_in(parent_a, a) : -1;
    int32_t index_b = parent_b != nullptr ? index_in(parent_b, b) : -1;
    // Both indexes are checked before any slot changes, so the swap is all or nothing.
    if ((parent_a != nullptr && index_a < 0) || (parent_b != nullptr && index_b < 0)) {
        return;
    }
    // When both objects share a parent, the two slot writes simply exchange their positions in one
    // array.
    if (parent_a != nullptr) {
        parent_a->base_spec_attr->children[index_a] = b;
    }
    if (parent_b != nullptr) {
        parent_b->base_spec_attr->children[index_b] = a;
    }
    a->parent = parent_b;
    b->parent = parent_a;
    if (parent_a != nullptr) {
        QoxCObject_sendEvent(parent_a, QOXC_OBJECT_EVENT_CHILD_CHANGED, b);
    }
    // With a shared parent only one CHILD_CHANGED event is sent.
    if (parent_b != nullptr && parent_b != parent_a) {
        QoxCObject_sendEvent(parent_b, QOXC_OBJECT_EVENT_CHILD_CHANGED, a);
    }
}

/* ---- 4. Walk --------------------------------------------------------------------- */

namespace {

/* The callback must not delete objects of the tree being walked. */
bool walk_node(QoxCObject *object, QoxCObjectWalkCb callback, void *user)
{
    // Depth-first, with each node visited before its children.
    int answer = callback(object, user);
    if (answer == QOXC_OBJECT_WALK_STOP) {
        return true;
    }
    if (answer == QOXC_OBJECT_WALK_SKIP_CHILDREN) {
        return false;
    }
    // The count is read again on each pass, so children added by the callback are walked too.
    for (uint32_t i = 0; i < child_count(object); ++i) {
        // A STOP from anywhere below ends the whole walk and makes every level return true.
        if (walk_node(object->base_spec_attr->children[i], callback, user)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" bool QoxCObject_walk(QoxCObject *object, QoxCObjectWalkCb callback, void *user)
{
    if (is_null(object)) {
        return false;
    }
    QOXC_CHECK_ARG_RET(callback != NULL, false);
    // True only when some callback asked to stop.
    return walk_node(object, callback, user);
}

extern "C" void QoxCObject_unlinkChild(QoxCObject *parent, QoxCObject *child)
{
    int32_t index = index_in(parent, child);
    // The child loses its parent link even when the parent's array does not list it.
    child->parent = nullptr;
    if (index < 0) {
        return;
    }
    QoxCObjectBaseSpecAttr *attr = parent->base_spec_attr;
    // The entries after the removed one close the gap; removing index 1 of 4 moves 2 entries.
    uint32_t tail = attr->child_cnt - static_cast<uint32_t>(index) - 1;
    memmove(&attr->children[index], &attr->children[index + 1], tail * sizeof(QoxCObject *));
    attr->child_cnt--;
    if (attr->child_cnt == 0) {
        // An empty array is freed, so a parent without children holds no array memory.
        QoxCMem_free(attr->children);
        attr->children = nullptr;
        attr->child_capacity = 0;
        return;
    }
    // The array is halved once capacity exceeds three times the count, with a minimum limit of 3:
    // capacity 8 with 2 children left gives limit 6, so it shrinks to 4.
    uint32_t limit = attr->child_cnt * 3 > 3 ? attr->child_cnt * 3 : 3;
    if (attr->child_capacity > limit) {
        uint32_t capacity = attr->child_capacity / 2;
        void *shrunk = QoxCMem_realloc(attr->children, static_cast<size_t>(capacity) * sizeof(QoxCObject *));
        if (shrunk != nullptr) { /* keeping the larger array is harmless */
            attr->children = static_cast<QoxCObject **>(shrunk);
            attr->child_capacity = capacity;
        }
    }
}

// Makes sure the next append has a slot, creating the attribute record if needed; growth goes 0 to
// 4, then doubles.
extern "C" bool QoxCObject_reserveChildSlot(QoxCObject *parent)
{
    QoxCObjectBaseSpecAttr *attr = qox_base_obj_allocate_spec_attr(parent);
    if (attr == nullptr) {
        return false;
    }
    if (attr->child_cnt < attr->child_capacity) {
        return true;
    }
    uint32_t capacity = attr->child_capacity == 0 ? kFirstChildCapacity : attr->child_capacity * 2;
    // Doubling a capacity of 2^31 wraps to 0, which this check turns into a failure instead of a
    // smaller array.
    if (capacity <= attr->child_capacity) {
        return false; /* the count cannot grow further */
    }
    // On failure the old array is kept, so the existing children are unaffected.
    void *grown = QoxCMem_realloc(attr->children, static_cast<size_t>(capacity) * sizeof(QoxCObject *));
    if (grown == nullptr) {
        return false;
    }
    attr->children = static_cast<QoxCObject **>(grown);
    attr->child_capacity = capacity;
    return true;
}

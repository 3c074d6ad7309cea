/* qox_obj_tree.cpp - parents, children and screens of toolkit objects.
 *
 * The children live in the base object's children array. The toolkit keeps
 * that array itself (same growth rules as the core's tree: capacity 4,
 * doubling, halved when mostly empty) because it sends its own events in its
 * own order; the core's tree operations would send theirs.
 */
#include <string.h>

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_obj.h"
#include "gui/core/qox_obj_style.h"

namespace {

qox_obj *as_obj(QoxCObject *base)
{
    return reinterpret_cast<qox_obj *>(base);
}

const qox_core_disp_ops *disp_ops()
{
    return qox_core_get_disp_ops();
}

bool reserve_child_slot(qox_obj *parent)
{
    return QoxCObject_reserveChildSlot(&parent->base);
}

int32_t index_in_parent(const qox_obj *obj)
{
    const qox_obj *parent = qox_obj_get_parent(obj);
    if (parent == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < qox_obj_child_cnt_(parent); ++i) {
        if (qox_obj_child_at_(parent, i) == obj) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void remove_from_parent(qox_obj *obj)
{
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent == nullptr) {
        obj->base.parent = nullptr;
        return;
    }
    QoxCObject_unlinkChild(&parent->base, &obj->base);
}

/* Walk callback of qox_obj_is_valid: stops at the object looked for. */
int find_obj(QoxCObject *object, void *user)
{
    return object == user ? QOXC_OBJECT_WALK_STOP : QOXC_OBJECT_WALK_CONTINUE;
}

} // namespace

/* ---- Shared with the other core files --------------------------------------------------- */

uint32_t qox_obj_child_cnt_(const qox_obj *obj)
{
    const QoxCObjectBaseSpecAttr *attr = obj->base.base_spec_attr;
    return attr != nullptr ? attr->child_cnt : 0;
}

qox_obj *qox_obj_child_at_(const qox_obj *obj, uint32_t index)
{
    return as_obj(obj->base.base_spec_attr->children[index]);
}

bool qox_obj_link_child_(qox_obj *parent, qox_obj *child)
{
    if (!reserve_child_slot(parent)) {
        return false;
    }
    QoxCObjectBaseSpecAttr *attr = parent->base.base_spec_attr;
    attr->children[attr->child_cnt++] = &child->base;
    child->base.parent = &parent->base;
    return true;
}

void qox_obj_unlink_(qox_obj *obj)
{
    if (qox_obj_get_parent(obj) != nullptr) {
        remove_from_parent(obj);
        return;
    }
    const qox_core_disp_ops *ops = disp_ops();
    if (ops == nullptr || ops->get_next == nullptr || ops->remove_screen == nullptr) {
        return;
    }
    qox_disp *disp = qox_obj_get_disp(obj);
    if (disp != nullptr) {
        ops->remove_screen(disp, obj);
    }
}

/* ---- Tree queries ---------------------------------------------------------------------- */

extern "C" qox_obj *qox_obj_get_parent(const qox_obj *obj)
{
    return obj != nullptr ? as_obj(obj->base.parent) : nullptr;
}

extern "C" qox_obj *qox_obj_get_child(const qox_obj *obj, int32_t index)
{
    if (obj == nullptr) {
        return nullptr;
    }
    int64_t count = qox_obj_child_cnt_(obj);
    int64_t at = index < 0 ? index + count : index;
    if (at < 0 || at >= count) {
        return nullptr;
    }
    return qox_obj_child_at_(obj, static_cast<uint32_t>(at));
}

extern "C" uint32_t qox_obj_get_child_cnt(const qox_obj *obj)
{
    return obj != nullptr ? qox_obj_child_cnt_(obj) : 0;
}

extern "C" uint32_t qox_obj_get_index(const qox_obj *obj)
{
    int32_t index = obj != nullptr ? index_in_parent(obj) : -1;
    return index < 0 ? 0 : static_cast<uint32_t>(index);
}

extern "C" qox_obj *qox_obj_get_screen(const qox_obj *obj)
{
    if (obj == nullptr) {
        return nullptr;
    }
    while (obj->base.parent != nullptr) {
        obj = as_obj(obj->base.parent);
    }
    return const_cast<qox_obj *>(obj);
}

extern "C" qox_disp *qox_obj_get_disp(const qox_obj *obj)
{
    const qox_core_disp_ops *ops = disp_ops();
    if (obj == nullptr || ops == nullptr || ops->get_next == nullptr || ops->get_screen_cnt == nullptr ||
        ops->get_screen == nullptr) {
        return nullptr;
    }
    qox_obj *scr = qox_obj_get_screen(obj);
    for (qox_disp *disp = ops->get_next(nullptr); disp != nullptr; disp = ops->get_next(disp)) {
        uint32_t count = ops->get_screen_cnt(disp);
        for (uint32_t i = 0; i < count; ++i) {
            if (ops->get_screen(disp, i) == scr) {
                return disp;
            }
        }
    }
    return nullptr;
}

extern "C" bool qox_obj_is_valid(const qox_obj *obj)
{
    const qox_core_disp_ops *ops = disp_ops();
    if (obj == nullptr || ops == nullptr || ops->get_next == nullptr || ops->get_screen_cnt == nullptr ||
        ops->get_screen == nullptr) {
        return false;
    }
    /* Only addresses are compared: obj may already be freed. */
    for (qox_disp *disp = ops->get_next(nullptr); disp != nullptr; disp = ops->get_next(disp)) {
        uint32_t count = ops->get_screen_cnt(disp);
        for (uint32_t i = 0; i < count; ++i) {
            qox_obj *scr = ops->get_screen(disp, i);
            if (scr != nullptr &&
                QoxCObject_walk(&scr->base, find_obj, const_cast<void *>(static_cast<const void *>(obj)))) {
                return true;
            }
        }
    }
    return false;
}

/* ---- Tree changes ------------------------------------------------------------------------ */

extern "C" void qox_obj_set_parent(qox_obj *obj, qox_obj *parent)
{
    if (obj == nullptr || parent == nullptr) {
        return;
    }
    qox_obj *old_parent = qox_obj_get_parent(obj);
    if (old_parent == nullptr || old_parent == parent || parent == obj) {
        return; /* screens stay screens; moving to the same place changes nothing */
    }
    /* An object cannot move below itself: that would cut the subtree loose. */
    for (qox_obj *p = parent; p != nullptr; p = qox_obj_get_parent(p)) {
        if (p == obj) {
            return;
        }
    }
    if (!reserve_child_slot(parent)) {
        return;
    }
    qox_obj_invalidate(obj);
    remove_from_parent(obj);
    qox_obj_link_child_(parent, obj); /* cannot fail: the slot is reserved */
    qox_style_cache_bump();
    /* Any handler below may delete the object or the old parent; once the
     * object is gone (with it the new parent, if that was deleted) its
     * deletion has told the new parent all there is to tell. */
    QoxCObjectEvent old_guard, obj_guard;
    qox_obj_guard_push_(&old_guard, old_parent);
    qox_obj_guard_push_(&obj_guard, obj);
    const qox_core_indev_ops *indev = qox_core_get_indev_ops();
    if (indev != nullptr && indev->scroll_readjust != nullptr) {
        indev->scroll_readjust(old_parent);
    }
    if (qox_obj_guard_alive_(&old_guard) && indev != nullptr && indev->scrollbar_invalidate != nullptr) {
        indev->scrollbar_invalidate(old_parent);
    }
    if (qox_obj_guard_alive_(&old_guard) && qox_obj_guard_alive_(&obj_guard)) {
        qox_obj_send_event(old_parent, QOX_EVENT_CHILD_CHANGED, obj);
    }
    if (qox_obj_guard_alive_(&old_guard)) {
        qox_obj_send_event(old_parent, QOX_EVENT_CHILD_DELETED, nullptr);
    }
    if (qox_obj_guard_alive_(&obj_guard)) {
        qox_obj_send_event(parent, QOX_EVENT_CHILD_CHANGED, obj);
    }
    if (qox_obj_guard_alive_(&obj_guard)) {
        qox_obj_send_event(parent, QOX_EVENT_CHILD_CREATED, nullptr);
    }
    if (qox_obj_guard_alive_(&obj_guard)) {
        qox_obj_invalidate(obj);
    }
    qox_obj_guard_pop_(&obj_guard);
    qox_obj_guard_pop_(&old_guard);
}

extern "C" void qox_obj_move_to_index(qox_obj *obj, int32_t index)
{
    qox_obj *parent = qox_obj_get_parent(obj);
    if (parent == nullptr) {
        return;
    }
    int32_t count = static_cast<int32_t>(qox_obj_child_cnt_(parent));
    int32_t current = index_in_parent(obj);
    if (index < 0) {
        index += count;
    }
    if (current < 0 || index < 0 || index == current || index >= count) {
        return;
    }
    QoxCObject **children = parent->base.base_spec_attr->children;
    if (index < current) {
        memmove(&children[index + 1], &children[index], static_cast<size_t>(current - index) * sizeof(QoxCObject *));
    } else {
        memmove(&children[current], &children[current + 1], static_cast<size_t>(index - current) * sizeof(QoxCObject *));
    }
    children[index] = &obj->base;
    /* The handler may delete the parent. */
    if (qox_obj_send_event(parent, QOX_EVENT_CHILD_CHANGED, nullptr)) {
        qox_obj_invalidate(parent);
    }
}

extern "C" void qox_obj_swap(qox_obj *obj1, qox_obj *obj2)
{
    qox_obj *parent1 = qox_obj_get_parent(obj1);
    qox_obj *parent2 = qox_obj_get_parent(obj2);
    if (parent1 == nullptr || parent2 == nullptr || obj1 == obj2) {
        return;
    }
    /* Swapping an object with its own descendant would make it its own ancestor. */
    for (qox_obj *p = parent2; p != nullptr; p = qox_obj_get_parent(p)) {
        if (p == obj1) {
            return;
        }
    }
    for (qox_obj *p = parent1; p != nullptr; p = qox_obj_get_parent(p)) {
        if (p == obj2) {
            return;
        }
    }
    /* Any handler below may delete either object or either parent. A
     * parent outlives its children, so while an object lives, so does the
     * parent it had when it was last checked. */
    QoxCObjectEvent guard[4];
    qox_obj *watched[4] = {parent1, parent2, obj1, obj2};
    for (uint32_t i = 0; i < 4; ++i) {
        qox_obj_guard_push_(&guard[i], watched[i]);
    }
    auto alive = [&](const qox_obj *o) {
        for (uint32_t i = 0; i < 4; ++i) {
            if (watched[i] == o) {
                return qox_obj_guard_alive_(&guard[i]);
            }
        }
        return false;
    };
    auto send = [&](qox_obj *to, uint32_t code, qox_obj *param) {
        if (alive(to) && alive(param)) {
            qox_obj_send_event(to, code, param);
        }
    };
    send(parent1, QOX_EVENT_CHILD_DELETED, obj1);
    send(parent2, QOX_EVENT_CHILD_DELETED, obj2);
    /* The handlers may have moved either object: look the places up now. */
    bool placed = alive(obj1) && alive(obj2) && qox_obj_get_parent(obj1) == parent1 &&
                  qox_obj_get_parent(obj2) == parent2;
    int32_t index1 = placed ? index_in_parent(obj1) : -1;
    int32_t index2 = placed ? index_in_parent(obj2) : -1;
    if (index1 >= 0 && index2 >= 0) {
        parent1->base.base_spec_attr->children[index1] = &obj2->base;
        parent2->base.base_spec_attr->children[index2] = &obj1->base;
        obj1->base.parent = &parent2->base;
        obj2->base.parent = &parent1->base;
        qox_style_cache_bump();
        send(parent2, QOX_EVENT_CHILD_CHANGED, obj1);
        send(parent2, QOX_EVENT_CHILD_CREATED, obj1);
        send(parent1, QOX_EVENT_CHILD_CHANGED, obj2);
        send(parent1, QOX_EVENT_CHILD_CREATED, obj2);
        if (alive(parent1)) {
            qox_obj_invalidate(parent1);
        }
        if (parent1 != parent2 && alive(parent2)) {
            qox_obj_invalidate(parent2);
        }
        const qox_core_indev_ops *indev = qox_core_get_indev_ops();
        if (alive(obj1) && alive(obj2) && indev != nullptr && indev->group_swap_obj != nullptr) {
            indev->group_swap_obj(obj1, obj2);
        }
    }
    for (uint32_t i = 4; i-- > 0;) {
        qox_obj_guard_pop_(&guard[i]);
    }
}

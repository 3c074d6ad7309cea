/* qox_group.cpp - focus groups.
 *
 * Index
 *   1. Group list and default group
 *   2. Members
 *   3. Moving the focus
 *   4. Settings and queries
 */
#include "gui/core/qox_group.h"

#include "foundation/qoxc_mem.h"
#include "gui/core/qox_core_private.h"
#include "gui/core/qox_indev_private.h"

/* ---- 1. Group list and default group ---------------------------------------------- */

namespace {

qox_group *g_groups = nullptr;
qox_group *g_default = nullptr;

int32_t index_of(const qox_group *group, const qox_obj *obj)
{
    for (uint32_t i = 0; i < group->obj_cnt; ++i) {
        if (group->objs[i] == obj) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void set_group_p(qox_obj *obj, qox_group *group)
{
    if (group == nullptr && obj->spec_attr == nullptr) {
        return;
    }
    if (qox_obj_allocate_spec_attr(obj) != nullptr) {
        obj->spec_attr->group_p = group;
    }
}

/* Sends a focus event with the group's device as parameter; true when the
 * object survived. */
bool send_focus_event(qox_group *group, qox_obj *obj, uint32_t code)
{
    return qox_event_send(obj, code, qox_indev_for_group_(group));
}

} // namespace

void qox_group_list_forget_()
{
    g_groups = nullptr;
    g_default = nullptr;
}

extern "C" qox_group *qox_group_create(void)
{
    auto *group = static_cast<qox_group *>(QoxCMem_calloc(1, sizeof(qox_group)));
    if (group == nullptr) {
        return nullptr;
    }
    group->refocus_policy = QOX_GROUP_REFOCUS_POLICY_PREV;
    group->wrap = 1;
    group->next = g_groups;
    g_groups = group;
    return group;
}

extern "C" void qox_group_delete(qox_group *group)
{
    if (group == nullptr) {
        return;
    }
    qox_group_remove_all_objs(group);
    qox_indev_group_deleted_(group);
    for (qox_group **p = &g_groups; *p != nullptr; p = &(*p)->next) {
        if (*p == group) {
            *p = group->next;
            break;
        }
    }
    if (g_default == group) {
        g_default = nullptr;
    }
    QoxCMem_free(group->objs);
    QoxCMem_free(group);
}

extern "C" void qox_group_set_default(qox_group *group)
{
    g_default = group;
}

extern "C" qox_group *qox_group_get_default(void)
{
    return g_default;
}

void qox_group_add_default_(qox_obj *obj)
{
    if (g_default != nullptr) {
        qox_group_add_obj(g_default, obj);
    }
}

/* ---- 2. Members ------------------------------------------------------------------------ */

namespace {

void refocus(qox_group *group);

} // namespace

extern "C" void qox_group_add_obj(qox_group *group, qox_obj *obj)
{
    if (group == nullptr || obj == nullptr || index_of(group, obj) >= 0) {
        return;
    }
    qox_group *old = qox_obj_get_group(obj);
    if (old != nullptr) {
        /* Leaving the other group first keeps its focus on a member. */
        qox_group_remove_obj(obj);
    }
    if (group->obj_cnt == group->obj_cap) {
        uint32_t cap = group->obj_cap == 0 ? 4 : group->obj_cap * 2;
        void *grown = QoxCMem_realloc(group->objs, cap * sizeof(qox_obj *));
        if (grown == nullptr) {
            return;
        }
        group->objs = static_cast<qox_obj **>(grown);
        group->obj_cap = cap;
    }
    set_group_p(obj, group);
    group->objs[group->obj_cnt++] = obj;
    if (group->obj_cnt == 1) {
        qox_group_focus_obj(obj);
    }
}

extern "C" void qox_group_remove_obj(qox_obj *obj)
{
    qox_group *group = qox_obj_get_group(obj);
    if (group == nullptr) {
        return;
    }
    if (group->obj_focus == obj) {
        /* A focus handler may delete obj: its deletion then takes it out of
         * the group, and nothing of it may be touched here any more. */
        QoxCObjectEvent guard;
        qox_obj_guard_push_(&guard, obj);
        group->editing = 0;
        if (group->obj_cnt == 1) {
            group->obj_focus = nullptr;
            send_focus_event(group, obj, QOX_EVENT_DEFOCUSED);
        } else {
            /* Refocusing always wraps: the removed member may be at an end. */
            uint8_t wrap = group->wrap;
            group->wrap = 1;
            refocus(group);
            group->wrap = wrap;
            /* No other member could take the focus: obj gives it up like a
             * lone member instead of leaving the group still focused. */
            if (qox_obj_guard_alive_(&guard) && group->obj_focus == obj) {
                group->obj_focus = nullptr;
                send_focus_event(group, obj, QOX_EVENT_DEFOCUSED);
            }
        }
        if (!qox_obj_guard_pop_(&guard)) {
            return;
        }
    }
    /* Handlers may have changed the array; look the member up again. */
    int32_t i = index_of(group, obj);
    if (i >= 0) {
        for (uint32_t k = static_cast<uint32_t>(i); k + 1 < group->obj_cnt; ++k) {
            group->objs[k] = group->objs[k + 1];
        }
        group->obj_cnt--;
    }
    if (group->obj_focus == obj) {
        group->obj_focus = nullptr;
    }
    if (obj->spec_attr != nullptr) {
        obj->spec_attr->group_p = nullptr;
    }
}

extern "C" void qox_group_remove_all_objs(qox_group *group)
{
    if (group == nullptr) {
        return;
    }
    if (group->obj_focus != nullptr) {
        qox_obj *focused = group->obj_focus;
        group->obj_focus = nullptr;
        send_focus_event(group, focused, QOX_EVENT_DEFOCUSED);
    }
    /* A DEFOCUSED handler may have removed members: read the array afresh. */
    for (uint32_t i = 0; i < group->obj_cnt; ++i) {
        if (group->objs[i]->spec_attr != nullptr) {
            group->objs[i]->spec_attr->group_p = nullptr;
        }
    }
    group->obj_cnt = 0;
}

extern "C" void qox_group_swap_obj(qox_obj *obj1, qox_obj *obj2)
{
    qox_group *g1 = qox_obj_get_group(obj1);
    qox_group *g2 = qox_obj_get_group(obj2);
    if (g1 == nullptr || g1 != g2 || obj1 == obj2) {
        return;
    }
    int32_t i1 = index_of(g1, obj1);
    int32_t i2 = index_of(g1, obj2);
    g1->objs[i1] = obj2;
    g1->objs[i2] = obj1;
    if (g1->obj_focus == obj1) {
        qox_group_focus_obj(obj2);
    } else if (g1->obj_focus == obj2) {
        qox_group_focus_obj(obj1);
    }
}

/* ---- 3. Moving the focus ---------------------------------------------------------------------- */

namespace {

bool has_hidden_ancestor(const qox_obj *obj)
{
    for (; obj != nullptr; obj = qox_obj_get_parent(obj)) {
        if (qox_obj_has_flag(obj, QOX_OBJ_FLAG_HIDDEN)) {
            return true;
        }
    }
    return false;
}

bool can_focus(const qox_obj *obj)
{
    return !qox_obj_has_state(obj, QOX_STATE_DISABLED) && !has_hidden_ancestor(obj);
}

/* The member a walk from `from` one way reaches (skipping those that cannot
 * take the focus), or null. */
qox_obj *pick(const qox_group *group, const qox_obj *from, bool forward)
{
    int32_t cnt = static_cast<int32_t>(group->obj_cnt);
    int32_t start = from != nullptr ? index_of(group, from) : -1;
    int32_t step = forward ? 1 : -1;
    int32_t i = start;
    bool wrapped = false;
    qox_obj *found = nullptr;
    for (int32_t visited = 0; visited < cnt;) {
        if (i < 0 && visited == 0 && start < 0) {
            i = forward ? 0 : cnt - 1; /* nothing focused: begin at an end */
        } else {
            i += step;
            if (i < 0 || i >= cnt) {
                if (!group->wrap || wrapped) {
                    break;
                }
                wrapped = true;
                i = forward ? 0 : cnt - 1;
            }
        }
        if (i == start) {
            break;
        }
        visited++;
        if (can_focus(group->objs[i])) {
            found = group->objs[i];
            break;
        }
    }
    return found;
}

/* Walks from the focused member one way; true when the focus moved. */
bool focus_walk(qox_group *group, bool forward)
{
    if (group->frozen || group->obj_cnt == 0) {
        return false;
    }
    qox_obj *old = group->obj_focus;
    qox_obj *found = pick(group, old, forward);
    if (found == nullptr) {
        return false;
    }
    if (old != nullptr) {
        if (!send_focus_event(group, old, QOX_EVENT_DEFOCUSED)) {
            /* The old member is gone; its removal already refocused. */
            return true;
        }
        qox_obj_invalidate(old);
        /* The handler may have deleted or removed the member picked: a
         * deleted one has already left the array. Pick again. */
        if (index_of(group, found) < 0) {
            found = pick(group, old, forward);
            if (found == nullptr && index_of(group, old) >= 0) {
                found = old; /* nothing else left: the focus goes back */
            }
        }
        if (found == nullptr) {
            group->obj_focus = nullptr;
            return true;
        }
    }
    group->obj_focus = found;
    if (!send_focus_event(group, found, QOX_EVENT_FOCUSED)) {
        return true;
    }
    qox_obj_invalidate(found);
    if (group->focus_cb != nullptr) {
        group->focus_cb(group);
    }
    return true;
}

void refocus(qox_group *group)
{
    bool forward = group->refocus_policy == QOX_GROUP_REFOCUS_POLICY_NEXT;
    if (!focus_walk(group, forward)) {
        focus_walk(group, !forward);
    }
}

} // namespace

extern "C" void qox_group_focus_obj(qox_obj *obj)
{
    qox_group *group = qox_obj_get_group(obj);
    if (group == nullptr || group->obj_focus == obj || index_of(group, obj) < 0) {
        return;
    }
    qox_group_set_editing(group, false);
    qox_obj *old = group->obj_focus;
    if (old != nullptr && !send_focus_event(group, old, QOX_EVENT_DEFOCUSED)) {
        return;
    }
    if (old != nullptr) {
        qox_obj_invalidate(old);
    }
    /* The handlers may have deleted or removed the object (a deleted one
     * has left the array): the old member keeps the focus. */
    if (index_of(group, obj) < 0) {
        if (old != nullptr && group->obj_focus == old && send_focus_event(group, old, QOX_EVENT_FOCUSED)) {
            qox_obj_invalidate(old);
        }
        return;
    }
    group->obj_focus = obj;
    if (group->focus_cb != nullptr) {
        group->focus_cb(group);
    }
    if (send_focus_event(group, obj, QOX_EVENT_FOCUSED)) {
        qox_obj_invalidate(obj);
    }
}

extern "C" void qox_group_focus_next(qox_group *group)
{
    if (group != nullptr) {
        focus_walk(group, true);
    }
}

extern "C" void qox_group_focus_prev(qox_group *group)
{
    if (group != nullptr) {
        focus_walk(group, false);
    }
}

extern "C" void qox_group_focus_freeze(qox_group *group, bool frozen)
{
    if (group != nullptr) {
        group->frozen = frozen ? 1 : 0;
    }
}

extern "C" bool qox_group_send_data(qox_group *group, uint32_t key)
{
    if (group == nullptr || group->obj_focus == nullptr) {
        return false;
    }
    return qox_event_send(group->obj_focus, QOX_EVENT_KEY, &key);
}

/* ---- 4. Settings and queries ------------------------------------------------------------------- */

extern "C" void qox_group_set_focus_cb(qox_group *group, qox_group_focus_cb cb)
{
    if (group != nullptr) {
        group->focus_cb = cb;
    }
}

extern "C" void qox_group_set_refocus_policy(qox_group *group, uint32_t policy)
{
    if (group != nullptr) {
        group->refocus_policy = policy == QOX_GROUP_REFOCUS_POLICY_PREV ? 1 : 0;
    }
}

extern "C" void qox_group_set_editing(qox_group *group, bool editing)
{
    if (group == nullptr || group->editing == (editing ? 1 : 0)) {
        return;
    }
    group->editing = editing ? 1 : 0;
    qox_obj *focused = group->obj_focus;
    /* FOCUSED again lets the member update its EDITED state. */
    if (focused != nullptr && send_focus_event(group, focused, QOX_EVENT_FOCUSED)) {
        qox_obj_invalidate(focused);
    }
}

extern "C" void qox_group_set_wrap(qox_group *group, bool wrap)
{
    if (group != nullptr) {
        group->wrap = wrap ? 1 : 0;
    }
}

extern "C" qox_obj *qox_group_get_focused(const qox_group *group)
{
    return group != nullptr ? group->obj_focus : nullptr;
}

extern "C" bool qox_group_get_editing(const qox_group *group)
{
    return group != nullptr && group->editing;
}

extern "C" uint32_t qox_group_get_obj_count(const qox_group *group)
{
    return group != nullptr ? group->obj_cnt : 0;
}

extern "C" qox_group *qox_obj_get_group(const qox_obj *obj)
{
    return obj != nullptr && obj->spec_attr != nullptr ? static_cast<qox_group *>(obj->spec_attr->group_p) : nullptr;
}

bool qox_group_is_editing_(qox_obj *obj)
{
    return qox_group_get_editing(qox_obj_get_group(obj));
}

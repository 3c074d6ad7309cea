/* Tests of the base object: type chains, the tree, events, deletion (also
 * deferred), compare/hash/describe, and out-of-memory paths. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/diag_capture.h"
#include "foundation/qoxc_deferred.h"
#include "foundation/qoxc_mem.h"
#include "foundation/qoxc_object.h"
#include "stream/qoxc_iostream.h"

namespace {

/* ---- A traced three-level type chain: Base <- Middle <- Leaf ----------------- */

struct Trace {
    // One of "ctor X", "dtor X" or "event N", where X is the level whose step ran.
    std::string what;           /* "ctor Middle", "dtor Leaf", "event 6" ... */
    const QoxCObject *object;   /* the object concerned */
    // Records object->type at the moment of the call. This shows that each level's step runs with
    // the object typed as that level.
    const QoxCObjectType *seen; /* object->type during the call */
    void *param;
};

// Every constructor, destructor and type event handler of the traced types appends here; SetUp
// clears it.
std::vector<Trace> g_trace;

struct Payload {
    // The header must come first, so that the Payload and QoxCObject pointers cast back and forth;
    // `value` lies just past it.
    QoxCObject header;
    int value;
};

void trace_ctor(const QoxCObjectType *type, QoxCObject *object)
{
    // `type` is the level whose constructor is running, which is the same as object->type at this
    // moment (checked at 337).
    g_trace.push_back({std::string("ctor ") + type->name, object, object->type, nullptr});
}

void trace_dtor(const QoxCObjectType *type, QoxCObject *object)
{
    g_trace.push_back({std::string("dtor ") + type->name, object, object->type, nullptr});
}

void trace_event(const QoxCObjectType *, QoxCObjectEvent *event)
{
    g_trace.push_back({"event " + std::to_string(event->code), event->target, event->target->type, event->param});
}

// Only this level has an event handler. Its instance_size of 0 sends QoxCObject_instanceSize
// further down the chain, which gives sizeof(QoxCObject).
const QoxCObjectType kBase = {
    .base = &QoxCObject_type,
    .name = "Base",
    .constructor = trace_ctor,
    .destructor = trace_dtor,
    .reserved_op_1 = nullptr,
    .reserved_op_2 = nullptr,
    .event_handler = trace_event,
    .compare = nullptr,
    .clone = nullptr,
    .hash = nullptr,
    .describe = nullptr,
    .reserved_op_3 = nullptr,
    .instance_size = 0,
};

// This is the first non-zero size in the chain, so Middle and Leaf instances are both
// Payload-sized.
const QoxCObjectType kMiddle = {
    .base = &kBase,
    .name = "Middle",
    .constructor = trace_ctor,
    .destructor = trace_dtor,
    .reserved_op_1 = nullptr,
    .reserved_op_2 = nullptr,
    .event_handler = nullptr,
    .compare = nullptr,
    .clone = nullptr,
    .hash = nullptr,
    .describe = nullptr,
    .reserved_op_3 = nullptr,
    .instance_size = sizeof(Payload),
};

const QoxCObjectType kLeaf = {
    .base = &kMiddle,
    .name = "Leaf",
    .constructor = trace_ctor,
    .destructor = trace_dtor,
    .reserved_op_1 = nullptr,
    .reserved_op_2 = nullptr,
    .event_handler = nullptr,
    .compare = nullptr,
    .clone = nullptr,
    .hash = nullptr,
    .describe = nullptr,
    .reserved_op_3 = nullptr,
    .instance_size = 0,
};

std::vector<std::string> trace_words()
{
    std::vector<std::string> words;
    for (const Trace &t : g_trace) {
        words.push_back(t.what);
    }
    return words;
}

/* Children of an object, in order. */
std::vector<QoxCObject *> children_of(const QoxCObject *object)
{
    // Collects the children by index, from 0 up to childCount, so the result shows their order in
    // the array.
    std::vector<QoxCObject *> out;
    for (uint32_t i = 0; i < QoxCObject_childCount(object); ++i) {
        // getChild takes a signed index (negative values count from the end); these indices are
        // all in range.
        out.push_back(QoxCObject_getChild(object, static_cast<int32_t>(i)));
    }
    return out;
}

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_trace.clear();
        // A null sender means the default sender, which calls the type event handlers; this
        // matters for tests that depend on g_trace seeing events.
        QoxCObject_setEventSender(nullptr);
    }
    void TearDown() override
    {
        // Drops any deferred deletes a test left queued, so they cannot fire in a later test.
        QoxCDeferred_clear();
        QoxCObject_setEventSender(nullptr);
        QoxCMem_failAfter(0);
    }
    QoxCObject *make(const QoxCObjectType *type, QoxCObject *parent)
    {
        QoxCObject *object = QoxCObject_new(type, parent);
        // EXPECT rather than ASSERT, because this helper returns a value. A failure is recorded
        // and the null pointer is passed back.
        EXPECT_NE(object, nullptr);
        return object;
    }
    DiagCapture diag;
};

/* ---- Types and life cycle ----------------------------------------------------- */

TEST_F(ObjectTest, ConstructsRootFirstAndDestructsLeafFirstWithTheTypeOfEachLevel)
{
    QoxCObject *object = make(&kLeaf, nullptr);
    // new sets the type and the valid flag but runs no constructor. The trace holds exactly three
    // constructor entries, all coming from the explicit construct.
    EXPECT_EQ(object->type, &kLeaf);
    EXPECT_EQ(object->valid, 1u);
    QoxCObject_construct(object);
    QoxCObject_destruct(object);

    std::vector<std::string> expected = {"ctor Base", "ctor Middle", "ctor Leaf",
                                         "dtor Leaf", "dtor Middle", "dtor Base"};
    EXPECT_EQ(trace_words(), expected);
    // Each step sees the object typed as its own level. Afterwards the type is back to kLeaf
    // (339).
    const QoxCObjectType *levels[] = {&kBase, &kMiddle, &kLeaf, &kLeaf, &kMiddle, &kBase};
    for (size_t i = 0; i < g_trace.size(); ++i) {
        EXPECT_EQ(g_trace[i].seen, levels[i]) << "call " << i;
    }
    EXPECT_EQ(object->type, &kLeaf);
    // valid drops to 0 after destruct. That is why the delete that follows runs no destructor
    // again.
    EXPECT_EQ(object->valid, 0u);

    /* The destructors run once even when delete follows an explicit destruct. */
    g_trace.clear();
    QoxCObject_delete(object);
    EXPECT_TRUE(g_trace.empty());

    /* A chain whose root has no base: the root's own steps run too. */
    QoxCObjectType root = kBase;
    // This chain ends at Root rather than QoxCObject_type, and Root's constructor and destructor
    // still appear in the trace.
    root.base = nullptr;
    root.name = "Root";
    QoxCObjectType child = kLeaf;
    child.base = &root;
    QoxCObject *rooted = make(&child, nullptr);
    QoxCObject_construct(rooted);
    QoxCObject_destruct(rooted);
    EXPECT_EQ(trace_words(), (std::vector<std::string>{"ctor Root", "ctor Leaf", "dtor Leaf", "dtor Root"}));
    QoxCObject_delete(rooted);
}

TEST_F(ObjectTest, InstanceSizeIsTheFirstNonZeroAlongTheChain)
{
    EXPECT_EQ(QoxCObject_instanceSize(&kLeaf), sizeof(Payload));
    // kBase declares 0 and its base QoxCObject_type supplies sizeof(QoxCObject). A null type gets
    // the same header size.
    EXPECT_EQ(QoxCObject_instanceSize(&kBase), sizeof(QoxCObject));
    EXPECT_EQ(QoxCObject_instanceSize(nullptr), sizeof(QoxCObject));
    EXPECT_STREQ(QoxCObject_typeRecord()->name, "QoxCObject");

    /* The instance is zero-filled beyond the header. */
    Payload *payload = reinterpret_cast<Payload *>(make(&kLeaf, nullptr));
    // value, parent and the special attributes all read as zero, so new clears the whole Payload,
    // not only the header.
    EXPECT_EQ(payload->value, 0);
    EXPECT_EQ(payload->header.parent, nullptr);
    EXPECT_EQ(payload->header.base_spec_attr, nullptr);
    QoxCObject_delete(&payload->header);
}

TEST_F(ObjectTest, ADeclaredSizeBelowTheHeaderStillGivesAWholeHeader)
{
    QoxCObjectType tiny = kBase;
    tiny.base = nullptr;
    tiny.instance_size = 4;
    // A declared size of 4 is raised to a whole header, so writing parent and flags stays inside
    // the allocation.
    EXPECT_EQ(QoxCObject_instanceSize(&tiny), sizeof(QoxCObject));
    QoxCObject *root = make(&QoxCObject_type, nullptr);
    QoxCObject *object = make(&tiny, root); /* writes parent and flags: must fit */
    EXPECT_EQ(QoxCObject_getParent(object), root);
    QoxCObject_delete(root);
}

/* ---- Children array ------------------------------------------------------------ */

TEST_F(ObjectTest, ChildrenKeepCreationOrderWithCapacityFourDoublingAndHalving)
{
    QoxCObject *root = make(&QoxCObject_type, nullptr);
    // A childless object has no special attributes block; it is allocated when the first child
    // arrives.
    EXPECT_EQ(root->base_spec_attr, nullptr);
    std::vector<QoxCObject *> made;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
        made.push_back(make(&QoxCObject_type, root));
        // Capacity starts at 4 with the first child and doubles to 8 when the fifth child arrives.
        capacities.push_back(root->base_spec_attr->child_capacity);
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 4, 4, 4, 8}));
    EXPECT_EQ(children_of(root), made);

    /* Removing from the middle keeps the others' order; the array halves
     * once its capacity exceeds max(3, 3 x remaining). */
    QoxCObject_delete(made[1]);
    EXPECT_EQ(root->base_spec_attr->child_capacity, 8u); /* 4 left: 8 <= 12 */
    QoxCObject_delete(made[3]);
    EXPECT_EQ(root->base_spec_attr->child_capacity, 8u); /* 3 left: 8 <= 9 */
    QoxCObject_delete(made[0]);
    EXPECT_EQ(root->base_spec_attr->child_capacity, 4u); /* 2 left: 8 > 6 */
    EXPECT_EQ(children_of(root), (std::vector<QoxCObject *>{made[2], made[4]}));
    QoxCObject_delete(made[2]);
    EXPECT_EQ(root->base_spec_attr->child_capacity, 2u); /* 1 left: 4 > 3 */
    QoxCObject_delete(made[4]);
    // After the last child is deleted, the children pointer is null and the capacity is 0, while
    // the attribute block itself is kept.
    EXPECT_EQ(root->base_spec_attr->children, nullptr); /* the last one frees the array */
    EXPECT_EQ(root->base_spec_attr->child_capacity, 0u);
    QoxCObject_delete(root);
}

TEST_F(ObjectTest, GetChildAndIndexInParent)
{
    QoxCObject *root = make(&QoxCObject_type, nullptr);
    QoxCObject *a = make(&QoxCObject_type, root);
    QoxCObject *b = make(&QoxCObject_type, root);
    QoxCObject *c = make(&QoxCObject_type, root);
    struct Case {
        int32_t index;
        QoxCObject *expected;
    } cases[] = {{0, a}, {2, c}, {-1, c}, {-3, a}, {3, nullptr}, {-4, nullptr}, {INT32_MIN, nullptr}};
    for (const Case &k : cases) {
        EXPECT_EQ(QoxCObject_getChild(root, k.index), k.expected) << "index " << k.index;
    }
    // A root, which has no parent, reports index 0.
    EXPECT_EQ(QoxCObject_indexInParent(root), 0);
    EXPECT_EQ(QoxCObject_indexInParent(b), 1);
    EXPECT_EQ(QoxCObject_indexInParent(c), 2);
    EXPECT_EQ(QoxCObject_getRoot(c), root);
    // `a` never had children, so it has no children array and the lookup gives null.
    EXPECT_EQ(QoxCObject_getChild(a, 0), nullptr); /* no children at all */
    QoxCObject_delete(root);
}

TEST_F(ObjectTest, NullObjectsAreReportedAndIgnored)
{
    EXPECT_EQ(QoxCObject_getParent(nullptr), nullptr);
    EXPECT_EQ(QoxCObject_childCount(nullptr), 0u);
    QoxCObject_setParent(nullptr, nullptr);
    QoxCObject_moveToIndex(nullptr, 0);
    QoxCObject_delete(nullptr);
    EXPECT_EQ(QoxCObject_deleteAsync(nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    // Each of the six calls above reports exactly one error message and otherwise does nothing.
    ASSERT_EQ(diag.messages.size(), 6u);
    for (const DiagCapture::Message &m : diag.messages) {
        EXPECT_EQ(m.level, QOXC_MSG_ERROR);
        EXPECT_EQ(m.text, "The object is null");
    }
}

/* ---- Tree operations and their events -------------------------------------------- */

TEST_F(ObjectTest, MoveToIndexCountsFromTheEndAndClamps)
{
    struct Case {
        int moved; /* which of a, b, c */
        int32_t index;
        const char *expected;
    } cases[] = {
        {0, -1, "bca"}, {0, 100, "bca"}, {2, 0, "cab"}, {2, -10, "cab"},
        {0, -2, "bac"}, {1, 1, "abc"}, {2, 1, "acb"},
    };
    for (const Case &k : cases) {
        // A fresh kBase parent for each case, so that its handler records any event 7 the move
        // sends.
        QoxCObject *parent = make(&kBase, nullptr);
        QoxCObject *kids[3];
        for (QoxCObject *&kid : kids) {
            kid = make(&QoxCObject_type, parent);
        }
        g_trace.clear();
        QoxCObject_moveToIndex(kids[k.moved], k.index);
        std::string order;
        for (QoxCObject *child : children_of(parent)) {
            // Turns each child back into a letter by its position in `kids`.
            order += static_cast<char>('a' + (std::find(kids, kids + 3, child) - kids));
        }
        EXPECT_EQ(order, k.expected) << "move " << k.moved << " to " << k.index;
        bool moved = order != "abc";
        // The parent receives event 7 only when the order really changes. The no-op case sends
        // nothing.
        EXPECT_EQ(trace_words(), moved ? std::vector<std::string>{"event 7"} : std::vector<std::string>{});
        QoxCObject_delete(parent);
    }
}

TEST_F(ObjectTest, SetParentMovesNotifiesBothParentsAndRefusesCycles)
{
    QoxCObject *root = make(&kBase, nullptr);
    QoxCObject *a = make(&kBase, root);
    QoxCObject *b = make(&kBase, a);
    QoxCObject *other = make(&kBase, nullptr);

    /* The object's own descendant, itself, or its present parent: no change, no event. */
    QoxCObject_setParent(root, b);
    QoxCObject_setParent(a, a);
    QoxCObject_setParent(b, a);
    EXPECT_EQ(QoxCObject_getParent(root), nullptr);
    EXPECT_EQ(QoxCObject_getParent(a), root);
    EXPECT_EQ(children_of(a), std::vector<QoxCObject *>{b});
    EXPECT_TRUE(g_trace.empty());

    // A real move sends event 7 to the old parent first and then to the new one.
    QoxCObject_setParent(b, other);
    EXPECT_EQ(QoxCObject_getParent(b), other);
    EXPECT_EQ(QoxCObject_childCount(a), 0u);
    ASSERT_EQ(g_trace.size(), 2u);
    EXPECT_EQ(g_trace[0].what, "event 7");
    EXPECT_EQ(g_trace[0].object, a);
    EXPECT_EQ(g_trace[1].what, "event 7");
    EXPECT_EQ(g_trace[1].object, other);

    /* A null parent detaches and tells the old parent. */
    g_trace.clear();
    QoxCObject_setParent(b, nullptr);
    EXPECT_EQ(QoxCObject_getParent(b), nullptr);
    EXPECT_EQ(QoxCObject_childCount(other), 0u);
    ASSERT_EQ(g_trace.size(), 1u);
    EXPECT_EQ(g_trace[0].object, other);

    // b is detached now, so it is deleted on its own; deleting root would not reach it.
    QoxCObject_delete(b);
    QoxCObject_delete(other);
    QoxCObject_delete(root);
}

TEST_F(ObjectTest, SwapWithinAndBetweenParents)
{
    QoxCObject *p1 = make(&kBase, nullptr);
    QoxCObject *a = make(&QoxCObject_type, p1);
    QoxCObject *x = make(&QoxCObject_type, p1);
    QoxCObject *c = make(&QoxCObject_type, p1);

    // Siblings swap their positions. The shared parent is told once, not twice.
    QoxCObject_swap(a, c);
    EXPECT_EQ(children_of(p1), (std::vector<QoxCObject *>{c, x, a}));
    EXPECT_EQ(trace_words(), std::vector<std::string>{"event 7"}); /* once for a shared parent */

    QoxCObject *p2 = make(&kBase, nullptr);
    QoxCObject *y = make(&QoxCObject_type, p2);
    QoxCObject *b = make(&QoxCObject_type, p2);
    g_trace.clear();
    // Each object takes the other's slot: a was at index 2 in p1 and b at index 1 in p2. p1 is
    // notified first, then p2.
    QoxCObject_swap(a, b);
    EXPECT_EQ(children_of(p1), (std::vector<QoxCObject *>{c, x, b}));
    EXPECT_EQ(children_of(p2), (std::vector<QoxCObject *>{y, a}));
    EXPECT_EQ(QoxCObject_getParent(a), p2);
    EXPECT_EQ(QoxCObject_getParent(b), p1);
    ASSERT_EQ(g_trace.size(), 2u);
    EXPECT_EQ(g_trace[0].object, p1);
    EXPECT_EQ(g_trace[1].object, p2);

    /* With its own ancestor the swap would make a cycle: refused. */
    QoxCObject *grandchild = make(&QoxCObject_type, y);
    g_trace.clear();
    // grandchild lies under y, which lies under p2. Swapping them in either argument order would
    // make a cycle, so both calls are refused silently.
    for (const auto &[first, second] : {std::pair{p2, grandchild}, std::pair{grandchild, p2}}) {
        QoxCObject_swap(first, second);
        EXPECT_EQ(QoxCObject_getParent(grandchild), y);
        EXPECT_EQ(QoxCObject_getParent(p2), nullptr);
        EXPECT_EQ(children_of(y), std::vector<QoxCObject *>{grandchild});
    }
    EXPECT_TRUE(g_trace.empty());

    QoxCObject_delete(p1);
    QoxCObject_delete(p2);
}

/* ---- Walk ------------------------------------------------------------------------- */

struct WalkLog {
    std::vector<QoxCObject *> visited;
    QoxCObject *target; /* the object that gets `answer` */
    int answer;
};

int walk_record(QoxCObject *object, void *user)
{
    WalkLog *log = static_cast<WalkLog *>(user);
    log->visited.push_back(object);
    // Only the target receives the special answer; every other object continues.
    return object == log->target ? log->answer : QOXC_OBJECT_WALK_CONTINUE;
}

TEST_F(ObjectTest, WalkIsDepthFirstAndHonoursSkipAndStop)
{
    QoxCObject *root = make(&QoxCObject_type, nullptr);
    QoxCObject *a = make(&QoxCObject_type, root);
    QoxCObject *a1 = make(&QoxCObject_type, a);
    QoxCObject *a2 = make(&QoxCObject_type, a);
    QoxCObject *b = make(&QoxCObject_type, root);
    QoxCObject *b1 = make(&QoxCObject_type, b);

    struct Case {
        QoxCObject *target;
        int answer;
        std::vector<QoxCObject *> expected;
        bool stopped;
    } cases[] = {
        {nullptr, 0, {root, a, a1, a2, b, b1}, false},
        {root, QOXC_OBJECT_WALK_SKIP_CHILDREN, {root}, false},
        {a, QOXC_OBJECT_WALK_SKIP_CHILDREN, {root, a, b, b1}, false},
        {a1, QOXC_OBJECT_WALK_STOP, {root, a, a1}, true},
    };
    for (const Case &k : cases) {
        WalkLog log = {{}, k.target, k.answer};
        // walk returns true only when a callback stopped it. The order is pre-order: root, a, a1,
        // a2, b, b1. SKIP_CHILDREN prunes one subtree, and STOP at a1 ends the whole walk.
        EXPECT_EQ(QoxCObject_walk(root, walk_record, &log), k.stopped);
        EXPECT_EQ(log.visited, k.expected);
    }
    QoxCObject_delete(root);
}

/* ---- Delete ----------------------------------------------------------------------- */

TEST_F(ObjectTest, DeleteTakesChildrenFirstAndTellsTheOldParent)
{
    QoxCObject *root = make(&kBase, nullptr);
    QoxCObject *p = make(&kBase, root);
    QoxCObject *c1 = make(&kBase, p);
    QoxCObject *g1 = make(&kBase, c1);
    QoxCObject *c2 = make(&kBase, p);
    g_trace.clear();

    // Each child gets event 6 before its own subtree is handled, and destructors run innermost
    // first. p is destructed after all its children, and root then receives event 7 and event 9.
    QoxCObject_delete(p);

    struct Expected {
        const char *what;
        const QoxCObject *object;
    } expected[] = {
        {"event 6", c1}, {"event 6", g1}, {"dtor Base", g1}, {"dtor Base", c1},
        {"event 6", c2}, {"dtor Base", c2}, {"dtor Base", p}, {"event 7", root}, {"event 9", root},
    };
    ASSERT_EQ(g_trace.size(), std::size(expected)) << ::testing::PrintToString(trace_words());
    for (size_t i = 0; i < g_trace.size(); ++i) {
        EXPECT_EQ(g_trace[i].what, expected[i].what) << "step " << i;
        EXPECT_EQ(g_trace[i].object, expected[i].object) << "step " << i;
    }
    EXPECT_EQ(QoxCObject_childCount(root), 0u);
    QoxCObject_delete(root);
}

/* A handler that deletes the child it is told about, from inside event 6. */
void delete_on_event6(const QoxCObjectType *, QoxCObjectEvent *event)
{
    // Records the code before acting, so that each event 6 is counted once.
    g_trace.push_back({"event " + std::to_string(event->code), event->target, nullptr, nullptr});
    if (event->code == QOXC_OBJECT_EVENT_DELETE) {
        // Deleting the target from inside its own delete event must not free it again. The event
        // is marked DELETED instead, as the next line checks.
        QoxCObject_delete(event->target);
        EXPECT_NE(event->flags & QOXC_OBJECT_EVENT_FLAG_DELETED, 0);
    }
}

TEST_F(ObjectTest, AChildDeletedByItsOwnDeleteEventIsFreedOnce)
{
    QoxCObjectType selfish = kBase;
    selfish.event_handler = delete_on_event6;
    QoxCObject *parent = make(&QoxCObject_type, nullptr);
    QoxCObject *kid = make(&selfish, parent);
    // Tree: parent, then kid (selfish), then grandkid (selfish), plus a plain sibling of kid. Both
    // selfish objects delete themselves from their own handler.
    make(&selfish, kid);
    make(&QoxCObject_type, parent);
    QoxCObject_delete(parent); /* AddressSanitizer reports any double free */
    size_t deletes = 0;
    for (const Trace &t : g_trace) {
        deletes += t.what == "event 6";
    }
    // One event 6 each for kid and grandkid shows that the nested deletes did not repeat the
    // event.
    EXPECT_EQ(deletes, 2u);
}

TEST_F(ObjectTest, AsyncAndDelayedDeleteGoThroughTheDeferredList)
{
    QoxCObject *root = make(&kBase, nullptr);
    QoxCObject *soon = make(&kBase, root);
    QoxCObject *later = make(&kBase, root);
    QoxCObject *kept = make(&kBase, root);
    // deleteAsync and deleteDelayed queue entries on the deferred list; the tree stays unchanged
    // until a pass runs.
    ASSERT_EQ(QoxCObject_deleteAsync(soon), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCObject_deleteDelayed(later, 60000), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCObject_deleteDelayed(kept, 60000), QOXC_STATUS_OK);
    EXPECT_EQ(QoxCObject_childCount(root), 3u); /* nothing happens before the pass */
    // Cancelling removes kept's queued delete, leaving the entries for soon and later.
    QoxCObject_cancelDelete(kept);
    EXPECT_EQ(QoxCDeferred_count(), 2u);

    uint64_t now = QoxCDeferred_nowMs();
    // At `now` only the zero-delay delete of soon is due.
    EXPECT_EQ(QoxCDeferred_runDue(now), 1u);
    EXPECT_EQ(children_of(root), (std::vector<QoxCObject *>{later, kept}));
    // By now + 120000 the 60000 ms delete of later is due too.
    EXPECT_EQ(QoxCDeferred_runDue(now + 120000), 1u);
    EXPECT_EQ(children_of(root), std::vector<QoxCObject *>{kept});
    EXPECT_EQ(QoxCDeferred_count(), 0u);

    /* Deleting directly drops every pending deferred delete of the object and
     * of its subtree, so none can run on freed memory. */
    QoxCObject *grandchild = make(&kBase, kept);
    // kept now has a grandchild. Three deletes are queued below: two for kept (a duplicate is
    // accepted) and one for grandchild.
    ASSERT_EQ(QoxCObject_deleteAsync(kept), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCObject_deleteAsync(kept), QOXC_STATUS_OK);
    ASSERT_EQ(QoxCObject_deleteDelayed(grandchild, 5), QOXC_STATUS_OK);
    // The direct delete takes all three queued entries off the list.
    QoxCObject_delete(kept);
    EXPECT_EQ(QoxCDeferred_count(), 0u);
    EXPECT_EQ(QoxCDeferred_runDue(now + 120000), 0u);
    QoxCObject_delete(root);
}

/* ---- Events ------------------------------------------------------------------------ */

struct SentEvent {
    QoxCObject *object;
    uint32_t code;
    void *param;
};
std::vector<SentEvent> g_sent;

bool recording_sender(QoxCObject *object, uint32_t code, void *param)
{
    // Returning true reports the event as handled. Because this sender replaces the default, no
    // type event handler runs.
    g_sent.push_back({object, code, param});
    return true;
}

TEST_F(ObjectTest, AnInstalledSenderReceivesTheTreeEvents)
{
    g_sent.clear();
    QoxCObject_setEventSender(recording_sender);
    QoxCObject *old_parent = make(&kBase, nullptr);
    QoxCObject *new_parent = make(&kBase, nullptr);
    QoxCObject *child = make(&kBase, old_parent);
    QoxCObject_setParent(child, new_parent);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].object, old_parent);
    EXPECT_EQ(g_sent[0].code, static_cast<uint32_t>(QOXC_OBJECT_EVENT_CHILD_CHANGED));
    // For a move, the child that changed is passed as param.
    EXPECT_EQ(g_sent[0].param, child);
    EXPECT_EQ(g_sent[1].object, new_parent);
    EXPECT_TRUE(g_trace.empty()); /* the type's handler is the default sender's business */

    QoxCObject_setEventSender(nullptr);
    QoxCObject_delete(old_parent);
    QoxCObject_delete(new_parent);
    // The sender is reset before the deletes, so their events go to the type handlers and g_sent
    // stays at 2.
    EXPECT_EQ(g_sent.size(), 2u);
    EXPECT_FALSE(g_trace.empty());
}

struct StackSeen {
    QoxCObjectEvent *top_here = nullptr;
    // Starts non-null so that a null written by the other thread can be told apart from no write
    // at all.
    QoxCObjectEvent *top_elsewhere = reinterpret_cast<QoxCObjectEvent *>(1);
    QoxCObjectEvent *event = nullptr;
};
StackSeen g_stack_seen;

void look_at_stack(const QoxCObjectType *, QoxCObjectEvent *event)
{
    g_stack_seen.event = event;
    g_stack_seen.top_here = QoxCObject_eventStackTop();
    // A new thread has an empty event stack of its own; it sees null even while this thread is
    // dispatching.
    std::thread other([] { g_stack_seen.top_elsewhere = QoxCObject_eventStackTop(); });
    other.join();
}

/* An event whose handlers run on another object than its target is marked
 * when either of the two goes. */
TEST_F(ObjectTest, DeletingTheCurrentTargetMarksTheEvent)
{
    QoxCObject *target = make(&QoxCObject_type, nullptr);
    QoxCObject *current = make(&QoxCObject_type, nullptr);
    QoxCObjectEvent event = {};
    event.target = target;
    event.current_target = current;
    // A hand-made event whose target and current_target differ, pushed just as a dispatch would
    // push it.
    QoxCObject_pushEvent(&event);
    // Deleting current_target while the event is on the stack sets the DELETED flag on the event.
    QoxCObject_delete(current);
    QoxCObject_popEvent(&event);
    EXPECT_NE(event.flags & QOXC_OBJECT_EVENT_FLAG_DELETED, 0);
    QoxCObject_delete(target);
}

TEST_F(ObjectTest, TheEventBeingDispatchedIsRememberedPerThread)
{
    QoxCObjectType looker = kBase;
    looker.event_handler = look_at_stack;
    QoxCObject *object = make(&looker, nullptr);
    int param = 0;
    // sendEvent returns true for a real object and false for null (772).
    EXPECT_TRUE(QoxCObject_sendEvent(object, 42, &param));
    ASSERT_NE(g_stack_seen.event, nullptr);
    EXPECT_EQ(g_stack_seen.top_here, g_stack_seen.event);
    EXPECT_EQ(g_stack_seen.top_elsewhere, nullptr);
    // The event is popped once dispatch returns.
    EXPECT_EQ(QoxCObject_eventStackTop(), nullptr); /* popped again */
    EXPECT_FALSE(QoxCObject_sendEvent(nullptr, 42, nullptr));
    QoxCObject_delete(object);
}

/* ---- Compare, hash, clone, describe -------------------------------------------------- */

int compare_by_value(const QoxCObject *object, const QoxCObject *other)
{
    int a = reinterpret_cast<const Payload *>(object)->value;
    int b = reinterpret_cast<const Payload *>(other)->value;
    // QoxCObject_compare turns the -1000 into -1, as the {3, 9} case expects.
    return a < b ? -1000 : a > b; /* any negative number means less */
}

uint32_t hash_by_value(const QoxCObject *object)
{
    // For value 6 this gives 42, which is checked below.
    return static_cast<uint32_t>(reinterpret_cast<const Payload *>(object)->value) * 7u;
}

TEST_F(ObjectTest, ComparePredicatesUseTheSlotOrTheBytewiseDefault)
{
    QoxCObjectType by_value = kLeaf;
    by_value.compare = compare_by_value;
    by_value.hash = hash_by_value;

    // With no compare slot, kLeaf instances are compared byte by byte and the result is reduced to
    // -1, 0 or 1. For 0x0200 against 0x0100 the first differing byte is 02 against 01 in either
    // byte order, so the result is 1.
    struct Case {
        const QoxCObjectType *type;
        int left, right;
        int expected;
    } cases[] = {
        {&kLeaf, 5, 5, 0}, {&kLeaf, 0x01, 0x02, -1}, {&kLeaf, 0x0200, 0x0100, 1},
        {&by_value, 3, 9, -1}, {&by_value, 9, 3, 1}, {&by_value, 4, 4, 0},
    };
    for (const Case &k : cases) {
        Payload *left = reinterpret_cast<Payload *>(make(k.type, nullptr));
        Payload *right = reinterpret_cast<Payload *>(make(k.type, nullptr));
        left->value = k.left;
        right->value = k.right;
        QoxCObject *l = &left->header, *r = &right->header;
        EXPECT_EQ(QoxCObject_compare(l, r), k.expected) << k.left << " vs " << k.right;
        EXPECT_EQ(QoxCObject_equals(l, r), k.expected == 0);
        EXPECT_EQ(QoxCObject_notEquals(l, r), k.expected != 0);
        EXPECT_EQ(QoxCObject_less(l, r), k.expected < 0);
        EXPECT_EQ(QoxCObject_greater(l, r), k.expected > 0);
        EXPECT_EQ(QoxCObject_notGreater(l, r), k.expected <= 0);
        EXPECT_EQ(QoxCObject_notLess(l, r), k.expected >= 0);
        QoxCObject_delete(l);
        QoxCObject_delete(r);
    }

    QoxCObject *object = make(&by_value, nullptr);
    // An object equals itself, null sorts before any object, and two nulls are equal.
    EXPECT_EQ(QoxCObject_compare(object, object), 0);
    EXPECT_EQ(QoxCObject_compare(nullptr, object), -1);
    EXPECT_EQ(QoxCObject_compare(object, nullptr), 1);
    EXPECT_EQ(QoxCObject_compare(nullptr, nullptr), 0);
    reinterpret_cast<Payload *>(object)->value = 6;
    EXPECT_EQ(QoxCObject_hash(object), 42u);
    EXPECT_EQ(QoxCObject_clone(object), nullptr); /* no clone slot anywhere */
    QoxCObject_delete(object);
}

TEST_F(ObjectTest, DefaultHashFoldsTheAddress)
{
    QoxCObject *object = make(&QoxCObject_type, nullptr);
    uint64_t address = reinterpret_cast<uintptr_t>(object);
    // The default hash XORs the high 32 bits of the address into the low 32 bits. On a 32-bit
    // address the high half is 0.
    EXPECT_EQ(QoxCObject_hash(object), static_cast<uint32_t>(address ^ (address >> 32)));
    EXPECT_EQ(QoxCObject_hash(nullptr), 0u);
    QoxCObject_delete(object);
}

TEST_F(ObjectTest, DescribeToBufferWritesTypeNameAndAddress)
{
    QoxCObject *object = make(&QoxCObject_type, nullptr);
    char text[64];
    ASSERT_EQ(QoxCObject_describeToBuffer(object, text, sizeof text), QOXC_STATUS_OK);
    const char prefix[] = "<QoxCObject @ 0x";
    // The format is "<Name @ 0xHEX>". The hex is parsed back and compared with the address.
    ASSERT_EQ(strncmp(text, prefix, sizeof prefix - 1), 0) << text;
    char *end = nullptr;
    unsigned long long shown = strtoull(text + sizeof prefix - 1, &end, 16);
    EXPECT_EQ(shown, reinterpret_cast<uintptr_t>(object));
    EXPECT_STREQ(end, ">");

    /* Cut and terminated in a small buffer. */
    char small[8];
    // The 8-byte buffer keeps the first 7 characters plus a terminator, and the call reports
    // BUFFER_TOO_SMALL.
    EXPECT_EQ(QoxCObject_describeToBuffer(object, small, sizeof small), QOXC_STATUS_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "<QoxCOb");

    /* A null type gives an empty name. */
    QoxCObject *untyped = make(nullptr, nullptr);
    // new accepts a null type, and describe then prints an empty name.
    ASSERT_EQ(QoxCObject_describeToBuffer(untyped, text, sizeof text), QOXC_STATUS_OK);
    EXPECT_EQ(strncmp(text, "< @ 0x", 6), 0) << text;

    EXPECT_EQ(QoxCObject_describeToBuffer(nullptr, text, sizeof text), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCObject_describeToBuffer(object, nullptr, 0), QOXC_STATUS_INVALID_ARGUMENT);
    QoxCObject_delete(untyped);
    QoxCObject_delete(object);
}

QoxCStatus describe_briefly(const QoxCObject *, QoxCIoStream *stream)
{
    return QoxCIoStream_writeString(stream, "brief");
}

TEST_F(ObjectTest, DescribeWritesToAStreamOrUsesTheTypeSlot)
{
    QoxCObject *object = make(&QoxCObject_type, nullptr);
    QoxCIoStream *stream = QoxCIoStream_newMemoryWriter();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(QoxCObject_describe(object, stream), QOXC_STATUS_OK);
    char expected[64];
    ASSERT_EQ(QoxCObject_describeToBuffer(object, expected, sizeof expected), QOXC_STATUS_OK);
    // Without a describe slot, the stream gets exactly the text describeToBuffer produces.
    EXPECT_EQ(std::string(QoxCIoStream_memoryData(stream), QoxCIoStream_memoryLength(stream)), expected);

    QoxCObjectType brief = kLeaf;
    brief.describe = describe_briefly;
    QoxCObjectType below_brief = kLeaf;
    below_brief.base = &brief; /* inherits the slot */
    QoxCObject *described = make(&below_brief, nullptr);
    size_t before = QoxCIoStream_memoryLength(stream);
    ASSERT_EQ(QoxCObject_describe(described, stream), QOXC_STATUS_OK);
    // Only the text written by this call is compared, starting from the length recorded before it.
    EXPECT_EQ(std::string(QoxCIoStream_memoryData(stream) + before), "brief");

    EXPECT_EQ(QoxCObject_describe(nullptr, stream), QOXC_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(QoxCObject_describe(object, nullptr), QOXC_STATUS_INVALID_ARGUMENT);
    QoxCIoStream_destroy(&stream);
    QoxCObject_delete(described);
    QoxCObject_delete(object);
}

/* ---- Out of memory ------------------------------------------------------------------- */

TEST_F(ObjectTest, NewUnderAParentSurvivesEveryAllocationFailure)
{
    /* new under a childless parent allocates the object, the parent's special
     * attributes and its children array; each failure leaves the parent as
     * it was and leaks nothing. */
    int failures = 0;
    // The bound stops the loop if allocation never succeeds. k picks which allocation fails: 1 is
    // the object, 2 the special attributes, 3 the children array. At k = 4 all succeed, giving
    // three failures.
    for (unsigned long k = 1;; ++k) {
        ASSERT_LT(k, 10u);
        QoxCObject *parent = make(&QoxCObject_type, nullptr);
        diag.assertions.clear();
        QoxCMem_failAfter(k);
        QoxCObject *child = QoxCObject_new(&QoxCObject_type, parent);
        QoxCMem_failAfter(0);
        if (child != nullptr) {
            EXPECT_EQ(QoxCObject_getChild(parent, 0), child);
            QoxCObject_delete(parent);
            break;
        }
        ++failures;
        EXPECT_EQ(QoxCObject_childCount(parent), 0u);
        // Only the special-attributes failure raises an assertion. DiagCapture answers continue,
        // so new still returns null.
        if (k == 2) { /* the special attributes */
            ASSERT_EQ(diag.assertions.size(), 1u);
            EXPECT_EQ(diag.assertions[0].condition, "obj->base_spec_attr != NULL");
            EXPECT_EQ(diag.assertions[0].function, "qox_base_obj_allocate_spec_attr");
            EXPECT_EQ(diag.assertions[0].message, "Out of memory");
        } else {
            EXPECT_TRUE(diag.assertions.empty());
        }
        QoxCObject_delete(parent);
    }
    EXPECT_EQ(failures, 3);
}

TEST_F(ObjectTest, SetParentThatCannotGrowTheNewParentChangesNothing)
{
    QoxCObject *old_parent = make(&kBase, nullptr);
    QoxCObject *new_parent = make(&kBase, nullptr);
    for (int i = 0; i < 4; ++i) {
        // Four children fill capacity 4, so adding one more needs the array to grow to 8.
        make(&QoxCObject_type, new_parent); /* full at capacity 4 */
    }
    QoxCObject *child = make(&QoxCObject_type, old_parent);
    g_trace.clear();
    // The first allocation here is the growth of new_parent's array. Its failure leaves the child
    // with old_parent and sends no events.
    QoxCMem_failAfter(1);
    QoxCObject_setParent(child, new_parent);
    QoxCMem_failAfter(0);
    EXPECT_EQ(QoxCObject_getParent(child), old_parent);
    EXPECT_EQ(QoxCObject_childCount(new_parent), 4u);
    EXPECT_TRUE(g_trace.empty());
    // With memory available again, the same move succeeds and the child becomes the last child.
    QoxCObject_setParent(child, new_parent);
    EXPECT_EQ(QoxCObject_getChild(new_parent, -1), child);
    QoxCObject_delete(old_parent);
    QoxCObject_delete(new_parent);
}

} // namespace

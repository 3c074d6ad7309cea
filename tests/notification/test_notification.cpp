// Notifications and the notification centre: matching by type and base
// type, filters, removal, changes made from inside a post, reference
// counts, out-of-memory paths and posting from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/qoxc_mem.h"
#include "notification/qoxc_notification.h"
#include "thread/qoxc_thread.h"

namespace {

// A derived type with fields of its own, and one derived from that.
struct GuiNote {
    QoxCNotification header;
    int code;
};

const QoxCObjectType kGuiNoteType = {
    .base = &QoxCNotification_type,
    .name = "TestGuiNotification",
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
    .instance_size = sizeof(GuiNote),
};

// No size of its own: a GuiNote's size applies.
const QoxCObjectType kKeyNoteType = {
    .base = &kGuiNoteType,
    .name = "TestKeyNotification",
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
    .instance_size = 0,
};

// What the observers saw, in call order.
struct Log {
    std::vector<std::string> calls;
    std::vector<int32_t> countsDuringCall;
};

struct Tagged {
    Log *log;
    const char *tag;
};

void record(QoxCNotification *n, void *user)
{
    auto *t = static_cast<Tagged *>(user);
    t->log->calls.push_back(std::string(t->tag) + ":" + QoxCNotification_typeName(n));
    t->log->countsDuringCall.push_back(QoxCNotification_count(n));
}

std::vector<std::string> postAndLog(QoxCNotificationCenter *centre, Log &log, const QoxCObjectType *type)
{
    log.calls.clear();
    QoxCNotificationCenter_post(centre, QoxCNotification_new(type));
    return log.calls;
}

using Calls = std::vector<std::string>;

TEST(Notification, NewRetainReleaseAndTypeName)
{
    EXPECT_EQ(QoxCNotification_new(nullptr), nullptr);
    EXPECT_EQ(QoxCNotification_count(nullptr), 0);
    EXPECT_STREQ(QoxCNotification_typeName(nullptr), "");
    QoxCNotification_release(nullptr);
    EXPECT_EQ(QoxCNotification_retain(nullptr), nullptr);

    QoxCNotification *root = QoxCNotification_new(&QoxCNotification_type);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(QoxCNotification_typeName(root), "QoxCNotification");
    EXPECT_EQ(QoxCNotification_count(root), 1);
    EXPECT_EQ(QoxCNotification_retain(root), root);
    EXPECT_EQ(QoxCNotification_count(root), 2);
    QoxCNotification_release(root);
    QoxCNotification_release(root); // frees; ASan reports a leak or double free

    // The derived size applies, zero-filled, also through a size-0 type.
    for (const QoxCObjectType *type : {&kGuiNoteType, &kKeyNoteType}) {
        auto *note = reinterpret_cast<GuiNote *>(QoxCNotification_new(type));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->code, 0);
        note->code = 12345; // inside the allocation, or ASan objects
        EXPECT_STREQ(QoxCNotification_typeName(&note->header), type->name);
        QoxCNotification_release(&note->header);
    }

    // A declared size below the header still gets a whole header.
    QoxCObjectType tiny = QoxCNotification_type;
    tiny.name = "TestTinyNotification";
    tiny.instance_size = 1;
    QoxCNotification *small = QoxCNotification_new(&tiny);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->type, &tiny); // inside the allocation, or ASan objects
    EXPECT_EQ(QoxCNotification_count(small), 1);
    QoxCNotification_release(small);
}

TEST(NotificationCenter, MatchesTypeBaseTypesAndAll)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    Tagged gui{&log, "gui"}, all{&log, "all"}, key{&log, "key"};
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, &kGuiNoteType, record, &gui), nullptr);
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &all), nullptr);
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, &kKeyNoteType, record, &key), nullptr);

    struct Case {
        const QoxCObjectType *posted;
        Calls expected;
    };
    const Case cases[] = {
        {&QoxCNotification_type, {"all:QoxCNotification"}},
        {&kGuiNoteType, {"gui:TestGuiNotification", "all:TestGuiNotification"}},
        {&kKeyNoteType, {"gui:TestKeyNotification", "all:TestKeyNotification", "key:TestKeyNotification"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.posted->name);
        EXPECT_EQ(postAndLog(centre, log, c.posted), c.expected);
    }
    // Each callback held one extra reference on top of the post's own.
    for (int32_t count : log.countsDuringCall)
        EXPECT_EQ(count, 2);
    QoxCNotificationCenter_free(centre);
}

struct FilterState {
    Log *log;
    int asked = 0;
    bool answer = false;
};

bool filterByAnswer(const QoxCNotification *, void *user)
{
    auto *f = static_cast<FilterState *>(user);
    f->asked++;
    return f->answer;
}

void recordFiltered(QoxCNotification *, void *user) { static_cast<FilterState *>(user)->log->calls.push_back("filtered"); }

TEST(NotificationCenter, FilterDecidesAndTheNotificationIsReleasedOnce)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    FilterState filter{&log};
    ASSERT_NE(QoxCNotificationCenter_addObserver(centre, &kGuiNoteType, filterByAnswer, recordFiltered, &filter), nullptr);

    QoxCNotification *n = QoxCNotification_new(&kGuiNoteType);
    ASSERT_NE(n, nullptr);
    QoxCNotification_retain(n); // keep it alive to look at the count
    QoxCNotificationCenter_post(centre, n);
    EXPECT_EQ(filter.asked, 1);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(QoxCNotification_count(n), 1);

    // The filter is not asked when the type does not match.
    QoxCNotificationCenter_post(centre, QoxCNotification_new(&QoxCNotification_type));
    EXPECT_EQ(filter.asked, 1);

    filter.answer = true;
    QoxCNotificationCenter_post(centre, QoxCNotification_retain(n));
    EXPECT_EQ(log.calls, Calls{"filtered"});
    EXPECT_EQ(QoxCNotification_count(n), 1);
    QoxCNotification_release(n);
    QoxCNotificationCenter_free(centre);
}

TEST(NotificationCenter, RemovalMovesTheLastIntoTheGap)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    Tagged a{&log, "a"}, b{&log, "b"}, c{&log, "c"};
    QoxCNotificationObserver *oa = QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &a);
    ASSERT_NE(oa, nullptr);
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &b), nullptr);
    QoxCNotificationObserver *oc = QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &c);
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(postAndLog(centre, log, &QoxCNotification_type),
              (Calls{"a:QoxCNotification", "b:QoxCNotification", "c:QoxCNotification"}));

    QoxCNotificationCenter_removeObserver(centre, oa);
    EXPECT_EQ(postAndLog(centre, log, &QoxCNotification_type), (Calls{"c:QoxCNotification", "b:QoxCNotification"}));

    QoxCNotificationCenter_removeObserver(centre, oc); // the last one: nothing moves
    EXPECT_EQ(postAndLog(centre, log, &QoxCNotification_type), (Calls{"b:QoxCNotification"}));

    QoxCNotificationCenter_removeObserver(nullptr, oc);
    QoxCNotificationCenter_removeObserver(centre, nullptr);
    QoxCNotificationCenter_free(centre);
}

TEST(NotificationCenter, ArrayGrowsPastItsFirstCapacity)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    std::vector<Tagged> tags(9, Tagged{&log, "x"});
    for (Tagged &t : tags)
        ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &t), nullptr);
    EXPECT_EQ(postAndLog(centre, log, &QoxCNotification_type).size(), 9u);
    QoxCNotificationCenter_free(centre); // frees the observers still registered
}

// ---- changes from inside a post ------------------------------------------------

struct SelfRemover {
    QoxCNotificationCenter *centre;
    QoxCNotificationObserver *self = nullptr;
    std::vector<QoxCNotificationObserver *> others = {}; // removed too
    int calls = 0;
};

void removeMyself(QoxCNotification *, void *user)
{
    auto *s = static_cast<SelfRemover *>(user);
    s->calls++;
    QoxCNotificationCenter_removeObserver(s->centre, s->self);
    for (QoxCNotificationObserver *o : s->others)
        QoxCNotificationCenter_removeObserver(s->centre, o);
}

TEST(NotificationCenter, ObserverRemovingItselfAndOthersDuringAPost)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    Tagged later{&log, "later"};
    FilterState filter{&log};
    filter.answer = true;
    SelfRemover remover{centre};
    remover.self = QoxCNotificationCenter_addObserverSimple(centre, nullptr, removeMyself, &remover);
    ASSERT_NE(remover.self, nullptr);
    remover.others = {QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &later),
                      QoxCNotificationCenter_addObserver(centre, nullptr, filterByAnswer, recordFiltered, &filter)};
    for (QoxCNotificationObserver *o : remover.others)
        ASSERT_NE(o, nullptr);

    // All three were copied before the first call, but the other two are
    // removed before their turn: once removal has returned, their owners may
    // free what they registered with, so this post neither asks their filter
    // nor calls them. Their records are freed when the post is done with
    // them (ASan watches the order).
    EXPECT_TRUE(postAndLog(centre, log, &QoxCNotification_type).empty());
    EXPECT_EQ(filter.asked, 0);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(postAndLog(centre, log, &QoxCNotification_type).empty());
    EXPECT_EQ(remover.calls, 1);
    QoxCNotificationCenter_free(centre);
}

struct Adder {
    QoxCNotificationCenter *centre;
    Tagged *tag;
    int adds = 0;
};

void addAnother(QoxCNotification *n, void *user)
{
    auto *a = static_cast<Adder *>(user);
    if (a->adds++ == 0) {
        QoxCNotificationCenter_addObserverSimple(a->centre, nullptr, record, a->tag);
        // A post from inside a callback works too, and reaches the new one.
        QoxCNotificationCenter_post(a->centre, QoxCNotification_new(n->type));
    }
}

TEST(NotificationCenter, ObserverAddingAndPostingDuringAPost)
{
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    Log log;
    Tagged added{&log, "added"};
    Adder adder{centre, &added};
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, nullptr, addAnother, &adder), nullptr);
    // The outer post copied only the adder; the inner post sees the new one.
    EXPECT_EQ(postAndLog(centre, log, &kGuiNoteType), Calls{"added:TestGuiNotification"});
    EXPECT_EQ(postAndLog(centre, log, &kGuiNoteType), Calls{"added:TestGuiNotification"});
    QoxCNotificationCenter_free(centre);
}

// ---- arguments, null centre, out of memory --------------------------------------

TEST(NotificationCenter, NullCentreReleasesTheNotification)
{
    Log log;
    Tagged t{&log, "t"};
    EXPECT_EQ(QoxCNotificationCenter_addObserverSimple(nullptr, nullptr, record, &t), nullptr);
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(QoxCNotificationCenter_addObserverSimple(centre, nullptr, nullptr, &t), nullptr);

    QoxCNotification *n = QoxCNotification_new(&QoxCNotification_type);
    ASSERT_NE(n, nullptr);
    QoxCNotification_retain(n);
    QoxCNotificationCenter_post(nullptr, n);
    EXPECT_EQ(QoxCNotification_count(n), 1);
    EXPECT_TRUE(log.calls.empty());
    QoxCNotificationCenter_post(nullptr, n); // the last reference: freed
    QoxCNotificationCenter_post(centre, nullptr);
    QoxCNotificationCenter_free(centre);
    QoxCNotificationCenter_free(nullptr);
}

TEST(NotificationCenter, OutOfMemoryLeavesEverythingConsistent)
{
    Log log;
    Tagged t{&log, "t"};

    QoxCMem_failAfter(1);
    EXPECT_EQ(QoxCNotification_new(&QoxCNotification_type), nullptr);

    // Every allocation of making a centre and registering, failed in turn.
    for (unsigned long k = 1; k < 20; ++k) {
        QoxCMem_failAfter(k);
        QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
        QoxCNotificationObserver *o = centre != nullptr ? QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &t) : nullptr;
        QoxCMem_failAfter(0);
        if (centre != nullptr && o == nullptr) {
            // A failed registration leaves the centre without it.
            log.calls.clear();
            QoxCNotificationCenter_post(centre, QoxCNotification_new(&QoxCNotification_type));
            EXPECT_TRUE(log.calls.empty());
        }
        QoxCNotificationCenter_free(centre);
    }

    // The copy of a post cannot be made: nobody is called, the notification
    // is still released.
    QoxCNotificationCenter *centre = QoxCNotificationCenter_new();
    ASSERT_NE(centre, nullptr);
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(centre, nullptr, record, &t), nullptr);
    QoxCNotification *n = QoxCNotification_new(&QoxCNotification_type);
    ASSERT_NE(n, nullptr);
    QoxCNotification_retain(n);
    log.calls.clear();
    QoxCMem_failAfter(1);
    QoxCNotificationCenter_post(centre, n);
    QoxCMem_failAfter(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(QoxCNotification_count(n), 1);
    QoxCNotification_release(n);
    QoxCNotificationCenter_free(centre);
}

// ---- threads ----------------------------------------------------------------------

std::atomic<QoxCNotificationCenter *> gSeenDefault[8];

void askDefault(void *arg)
{
    const auto i = reinterpret_cast<uintptr_t>(arg);
    gSeenDefault[i] = QoxCNotificationCenter_default();
}

TEST(NotificationCenter, DefaultCentreIsOneForTheProcess)
{
    QoxCThread *threads[8];
    for (uintptr_t i = 0; i < 8; ++i) {
        threads[i] = QoxCThread_createDefault(askDefault, reinterpret_cast<void *>(i));
        ASSERT_NE(threads[i], nullptr);
    }
    for (QoxCThread *t : threads)
        QoxCThread_join(t);
    QoxCNotificationCenter *centre = QoxCNotificationCenter_default();
    ASSERT_NE(centre, nullptr);
    for (auto &seen : gSeenDefault)
        EXPECT_EQ(seen.load(), centre);
}

struct Busy {
    QoxCNotificationCenter *centre;
    std::atomic<long> calls{0};
    std::atomic<bool> stop{false};
};

void countCall(QoxCNotification *n, void *user)
{
    reinterpret_cast<GuiNote *>(n)->code++; // each post has its own note: no race
    static_cast<Busy *>(user)->calls++;
}

void poster(void *arg)
{
    auto *b = static_cast<Busy *>(arg);
    for (int i = 0; i < 2000; ++i) {
        auto *note = reinterpret_cast<GuiNote *>(QoxCNotification_new(&kGuiNoteType));
        if (note != nullptr)
            QoxCNotificationCenter_post(b->centre, &note->header);
    }
}

void churner(void *arg)
{
    auto *b = static_cast<Busy *>(arg);
    while (!b->stop.load()) {
        QoxCNotificationObserver *o = QoxCNotificationCenter_addObserverSimple(b->centre, &kGuiNoteType, countCall, b);
        QoxCNotificationCenter_removeObserver(b->centre, o);
    }
}

TEST(NotificationCenter, PostsAddsAndRemovesFromManyThreads)
{
    Busy busy{QoxCNotificationCenter_new()};
    ASSERT_NE(busy.centre, nullptr);
    ASSERT_NE(QoxCNotificationCenter_addObserverSimple(busy.centre, nullptr, countCall, &busy), nullptr);
    QoxCThread *churners[2] = {QoxCThread_createDefault(churner, &busy), QoxCThread_createDefault(churner, &busy)};
    QoxCThread *posters[3] = {QoxCThread_createDefault(poster, &busy), QoxCThread_createDefault(poster, &busy),
                              QoxCThread_createDefault(poster, &busy)};
    for (QoxCThread *t : posters) {
        ASSERT_NE(t, nullptr);
        QoxCThread_join(t);
    }
    busy.stop = true;
    for (QoxCThread *t : churners) {
        ASSERT_NE(t, nullptr);
        QoxCThread_join(t);
    }
    // The permanent observer saw every post; the churning ones some more.
    EXPECT_GE(busy.calls.load(), 3 * 2000L);
    QoxCNotificationCenter_free(busy.centre);
}

} // namespace

/* GUI notifications: events published to subscribers, and notifications
 * posted from another thread delivered in order on the GUI thread. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "events_host.h"
#include "gui/core/qox_event.h"
#include "gui/core/qox_gui_notification.h"

namespace {

/* What a subscriber received. */
struct Seen {
    uint32_t kind;
    qox_obj *obj;
    uint32_t value;
};

// Used as the callback in most tests below: it checks that every delivered notification names its
// type as QoxCGuiNotification, then appends kind, object and value to the std::vector<Seen> passed
// as user data, so the vector's order is the delivery order.
void record(const QoxCGuiNotification *n, void *user)
{
    EXPECT_STREQ(QoxCNotification_typeName(&n->header), "QoxCGuiNotification");
    static_cast<std::vector<Seen> *>(user)->push_back(Seen{n->kind, n->obj, n->value});
}

// Each test gets a freshly installed event host and two objects created from its screen; TearDown
// uninstalls the host so that subscriptions and queued posts do not carry over into the next test.
class GuiNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        scr = evhost::install();
        ASSERT_NE(scr, nullptr);
        obj = qox_obj_create(scr);
        other = qox_obj_create(scr);
    }
    void TearDown() override { evhost::uninstall(); }
    qox_obj *scr = nullptr;
    qox_obj *obj = nullptr;
    qox_obj *other = nullptr;
};

TEST_F(GuiNotify, EventsArePublishedToMatchingSubscribers)
{
    std::vector<Seen> on_obj, all_keys;
    // s1 is bound to obj and takes every kind, while s2 is bound to no object (nullptr) and takes
    // only key notifications, whichever object they come from.
    qox_gui_notify_sub *s1 = qox_gui_notify_subscribe(obj, QOX_GUI_NOTIFY_ALL, record, &on_obj);
    qox_gui_notify_sub *s2 = qox_gui_notify_subscribe(nullptr, QOX_GUI_NOTIFY_KEY, record, &all_keys);
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    uint32_t key = 'x';
    // The click on obj reaches only s1, and the key on other reaches only s2 because s1 is bound
    // to obj; the draw event maps to no notification, so neither vector grows.
    qox_event_send(obj, QOX_EVENT_CLICKED, nullptr);
    qox_event_send(other, QOX_EVENT_KEY, &key);
    qox_event_send(obj, QOX_EVENT_DRAW_MAIN, nullptr); /* never published */
    ASSERT_EQ(on_obj.size(), 1u);
    EXPECT_EQ(on_obj[0].kind, static_cast<uint32_t>(QOX_GUI_NOTIFY_CLICKED));
    EXPECT_EQ(on_obj[0].obj, obj);
    ASSERT_EQ(all_keys.size(), 1u);
    EXPECT_EQ(all_keys[0].obj, other);
    // The value field carries the key code that was passed as the event parameter.
    EXPECT_EQ(all_keys[0].value, key);

    /* Refused subscriptions. */
    EXPECT_EQ(qox_gui_notify_subscribe(obj, 30, record, &on_obj), nullptr);
    // A null callback is refused with nullptr, and so is kind 30 on the previous line, which lies
    // outside 1..29.
    EXPECT_EQ(qox_gui_notify_subscribe(obj, 1, nullptr, &on_obj), nullptr);

    /* Deleting the object publishes DELETE and ends its subscriptions. */
    qox_obj_delete(obj);
    // The second entry comes from deleting obj: s1 sees DELETE after the click and is ended by it,
    // so only s2 still needs an explicit unsubscribe.
    ASSERT_EQ(on_obj.size(), 2u);
    EXPECT_EQ(on_obj[1].kind, static_cast<uint32_t>(QOX_GUI_NOTIFY_DELETE));
    qox_gui_notify_unsubscribe(s2);
}

TEST_F(GuiNotify, PostFromAnotherThreadArrivesInOrderOnTheGuiThread)
{
    /* Each delivery notes the thread it ran on. */
    struct Sink {
        std::vector<Seen> seen;
        // This records the thread running the test body, which is also the thread that drains with
        // evhost::run_async below.
        std::thread::id gui = std::this_thread::get_id();
        // The counter is atomic because a delivery could run on the worker, and this counts
        // deliveries made on any thread other than gui.
        std::atomic<int> elsewhere{0};
    } sink;
    std::vector<Seen> &seen = sink.seen;
    ASSERT_NE(qox_gui_notify_subscribe(
                  obj, QOX_GUI_NOTIFY_VALUE_CHANGED,
                  [](const QoxCGuiNotification *n, void *user) {
                      Sink *s = static_cast<Sink *>(user);
                      if (std::this_thread::get_id() != s->gui) {
                          s->elsewhere++;
                      }
                      record(n, &s->seen);
                  },
                  &sink),
              nullptr);
    constexpr uint32_t kPosts = 200;
    std::atomic<uint32_t> accepted{0};
    // The worker posts values 0..199 in order, and accepted counts the posts that returned true.
    std::thread worker([&] {
        for (uint32_t i = 0; i < kPosts; ++i) {
            if (qox_gui_notify_post(obj, QOX_GUI_NOTIFY_VALUE_CHANGED, i)) {
                accepted++;
            }
        }
    });
    /* The GUI thread keeps draining while the worker posts. */
    while (seen.size() < kPosts) {
        // Each call delivers, on this thread, whatever the worker has queued so far.
        evhost::run_async();
        std::this_thread::yield();
        // This is an escape from the loop: once all posts are accepted and a drain returns 0 while
        // records are still short, nothing more can arrive, and without it a lost record would
        // spin forever; the ASSERT below then reports the shortfall.
        if (accepted.load() == kPosts && seen.size() < kPosts && evhost::run_async() == 0) {
            break;
        }
    }
    worker.join();
    // This last drain delivers anything queued between the loop's final check and the join.
    evhost::run_async();
    EXPECT_EQ(accepted.load(), kPosts);
    EXPECT_EQ(sink.elsewhere.load(), 0) << "delivered on the posting thread";
    ASSERT_EQ(seen.size(), kPosts);
    // seen[i].value == i for every i shows first-in, first-out delivery across the thread
    // boundary.
    for (uint32_t i = 0; i < kPosts; ++i) {
        EXPECT_EQ(seen[i].value, i);
        EXPECT_EQ(seen[i].obj, obj);
    }
}

TEST_F(GuiNotify, PostedRecordsForADeletedObjectAreDropped)
{
    std::vector<Seen> seen;
    ASSERT_NE(qox_gui_notify_subscribe(nullptr, QOX_GUI_NOTIFY_READY, record, &seen), nullptr);
    std::thread worker([&] {
        // All three posts are accepted when made, including the one for obj, which is deleted
        // before any drain happens.
        EXPECT_TRUE(qox_gui_notify_post(obj, QOX_GUI_NOTIFY_READY, 1));
        EXPECT_TRUE(qox_gui_notify_post(other, QOX_GUI_NOTIFY_READY, 2));
        EXPECT_TRUE(qox_gui_notify_post(nullptr, QOX_GUI_NOTIFY_READY, 3));
        // Kind 0 and kind 30 are refused at once with false, so they never reach the queue.
        EXPECT_FALSE(qox_gui_notify_post(obj, 0, 4));  /* kinds are 1..29 */
        EXPECT_FALSE(qox_gui_notify_post(obj, 30, 5));
    });
    worker.join();
    // Because the delete comes before the drain, obj's record (value 1) is dropped, while other's
    // record and the one with no object (value 3) still reach the any-object subscriber, in
    // posting order.
    qox_obj_delete(obj);
    evhost::run_async();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].value, 2u);
    EXPECT_EQ(seen[1].value, 3u);

    /* When the GUI thread cannot be reached the post is taken back. */
    evhost::set_async_fails(true);
    // While the async hook fails, post returns false and leaves nothing queued: after it is
    // re-enabled, the next drain yields only value 7, bringing the size to 3, not 4.
    EXPECT_FALSE(qox_gui_notify_post(other, QOX_GUI_NOTIFY_READY, 6));
    evhost::set_async_fails(false);
    EXPECT_TRUE(qox_gui_notify_post(other, QOX_GUI_NOTIFY_READY, 7));
    evhost::run_async();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].value, 7u);
}

TEST_F(GuiNotify, UnsubscribingInsideTheCallbackIsSafe)
{
    struct Ctx {
        qox_gui_notify_sub *sub;
        int calls;
    };
    static Ctx ctx;
    ctx = Ctx{nullptr, 0};
    ctx.sub = qox_gui_notify_subscribe(obj, QOX_GUI_NOTIFY_CLICKED, [](const QoxCGuiNotification *, void *) {
        ctx.calls++;
        // The subscription removes itself from inside its own callback, so the second click must
        // not call it, and calls stays at 1.
        qox_gui_notify_unsubscribe(ctx.sub);
    }, nullptr);
    ASSERT_NE(ctx.sub, nullptr);
    qox_event_send(obj, QOX_EVENT_CLICKED, nullptr);
    qox_event_send(obj, QOX_EVENT_CLICKED, nullptr);
    EXPECT_EQ(ctx.calls, 1);
}

} // namespace

/* scripted_indev.cpp - devices that replay a script of timed changes. */
#include "scripted_indev.h"

namespace guitest {

namespace {

ScriptedIndev *of(qox_indev_drv *drv)
{
    // Recovers the device from the user_data that create set.
    return static_cast<ScriptedIndev *>(drv->user_data);
}

void read_script(qox_indev_drv *drv, qox_indev_data *data)
{
    ScriptedIndev *dev = of(drv);
    dev->reads++;
    // Without a clock the time is 0, so only changes scripted at tick 0 ever apply.
    uint32_t now = dev->clock != nullptr ? dev->clock() : 0;
    const ScriptEvent *cur = nullptr;
    size_t index = 0;
    // The scan assumes the script is in time order. It stops at the first change still in the
    // future and keeps the one before it. index counts the changes that have come, so it is
    // 1-based for cur.
    for (const ScriptEvent &e : dev->script) {
        if (e.at_ms > now) {
            break;
        }
        cur = &e;
        index++;
    }
    // Before the first change the device reads as released.
    if (cur == nullptr) {
        data->state = QOX_INDEV_STATE_RELEASED;
        return;
    }
    data->state = cur->state;
    data->point = cur->point;
    data->key = cur->key;
    // key_up_sent holds the 1-based index of the change whose key-up was last reported, so each
    // key-up is read once. Example: change 2 carries key_up. On the first read 0 < 2 gives 1 and
    // stores 2, and on the next read 2 < 2 gives 0.
    data->key_up = cur->key_up && dev->key_up_sent < index ? 1 : 0;
    if (data->key_up) {
        dev->key_up_sent = index;
    }
}

ScriptedIndev *create(uint32_t type, uint32_t (*clock)(void))
{
    // Value-initialisation zeroes reads, key_up_sent and the script.
    auto *dev = new ScriptedIndev{};
    qox_indev_drv_init(&dev->drv);
    dev->drv.type = type;
    dev->drv.read_cb = read_script;
    dev->drv.user_data = dev;
    dev->clock = clock;
    dev->indev = qox_indev_drv_register(&dev->drv);
    if (dev->indev == nullptr) {
        delete dev;
        return nullptr;
    }
    return dev;
}

ScriptEvent last_or_empty(const ScriptedIndev *dev)
{
    return dev->script.empty() ? ScriptEvent{} : dev->script.back();
}

} // namespace

ScriptedIndev *scripted_pointer_create(uint32_t (*clock)(void))
{
    return create(QOX_INDEV_TYPE_POINTER, clock);
}

ScriptedIndev *scripted_keypad_create(uint32_t (*clock)(void))
{
    return create(QOX_INDEV_TYPE_KEYPAD, clock);
}

void scripted_indev_delete(ScriptedIndev *dev)
{
    if (dev != nullptr) {
        // The device is taken out of the toolkit before its driver record, which lives inside dev,
        // is freed.
        qox_indev_delete(dev->indev);
        delete dev;
    }
}

void script_press(ScriptedIndev *dev, uint32_t at_ms, qox_coord x, qox_coord y)
{
    dev->script.push_back(ScriptEvent{at_ms, QOX_INDEV_STATE_PRESSED, qox_point{x, y}, 0, false});
}

void script_drag(ScriptedIndev *dev, uint32_t from_ms, uint32_t to_ms, qox_point from, qox_point to, uint32_t step_ms)
{
    // A span of 1 avoids dividing by zero when from_ms equals to_ms. The end point is scripted
    // only when step_ms divides the span.
    uint32_t span = to_ms > from_ms ? to_ms - from_ms : 1;
    for (uint32_t t = from_ms; t <= to_ms; t += step_ms) {
        int32_t done = static_cast<int32_t>(t - from_ms);
        // Example: from (50, 50) to (50, 10) over 0..100 ms. At t = 30 the y is 50 + (-40)*30/100
        // = 38.
        auto x = static_cast<qox_coord>(from.x + (to.x - from.x) * done / static_cast<int32_t>(span));
        auto y = static_cast<qox_coord>(from.y + (to.y - from.y) * done / static_cast<int32_t>(span));
        script_press(dev, t, x, y);
    }
}

void script_release(ScriptedIndev *dev, uint32_t at_ms, bool key_up)
{
    // The release keeps the last point or key. On an empty script both are zero.
    ScriptEvent e = last_or_empty(dev);
    e.at_ms = at_ms;
    e.state = QOX_INDEV_STATE_RELEASED;
    e.key_up = key_up;
    dev->script.push_back(e);
}

void script_key(ScriptedIndev *dev, uint32_t at_ms, uint32_t key, uint32_t hold_ms, bool key_up)
{
    dev->script.push_back(ScriptEvent{at_ms, QOX_INDEV_STATE_PRESSED, qox_point{}, key, false});
    // Only the release carries key_up; the press always has it false.
    dev->script.push_back(ScriptEvent{at_ms + hold_ms, QOX_INDEV_STATE_RELEASED, qox_point{}, key, key_up});
}

} // namespace guitest

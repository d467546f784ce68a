/*
 * Drains the UI queue from Qt's event loop. The queue's hook calls PumpState::Wake on whichever
 * thread posts; Wake posts at most one drain event to the Pump object, whose event() then runs
 * ProcessMessages on the GUI thread. The hook and the pump each hold the shared state, so it
 * outlives either of them.
 */
#include "platform/qt/ui_queue_pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/ui_queue.h"

namespace kv::qtp {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Shared between the wake-up hook (any thread) and the pump object (GUI
// thread), so a hook that runs while the application goes away finds no
// receiver instead of a freed one.
struct PumpState {
    // Guards receiver, and is held across postEvent so that the pump cannot be destroyed between
    // the check and the post.
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<bool> drain_waiting{false};
    std::atomic<uint32_t> waiting{0};
    std::atomic<uint64_t> drain_events{0};
    std::atomic<uint32_t> most_waiting{0};

    void Wake() {
        // Only the caller that turns the flag from false to true goes on; for the others the event
        // already on its way will do.
        if (drain_waiting.exchange(true))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (!receiver) {
            // Cleared again, or later calls would take an event to be waiting that was never
            // posted.
            drain_waiting = false;
            return;
        }
        uint32_t now = ++waiting;
        uint32_t most = most_waiting.load();
        // A failed exchange reloads most, so the loop ends once the stored maximum is at least
        // now.
        while (now > most && !most_waiting.compare_exchange_weak(most, now)) {
        }
        ++drain_events;
        QCoreApplication::postEvent(receiver, new QEvent(kDrainEvent));
    }
};

std::shared_ptr<PumpState>& State() {
    static auto state = std::make_shared<PumpState>();
    return state;
}

class Pump : public QObject {
public:
    explicit Pump(std::shared_ptr<PumpState> state)
        : QObject(QCoreApplication::instance()), state_(std::move(state)) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->receiver = this;
    }
    ~Pump() override {
        plat::UiQueue::Instance().SetWakeHook({});
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->receiver = nullptr;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != kDrainEvent)
            return QObject::event(e);
        --state_->waiting;
        // Cleared before draining: whatever is posted from now on queues a
        // new drain event, whatever was posted before is drained here.
        state_->drain_waiting = false;
        // A handler may run a modal dialog in here. The flag is already clear, so new posts queue
        // an event which that dialog's loop delivers.
        plat::UiQueue::Instance().ProcessMessages();
        return true;
    }

private:
    std::shared_ptr<PumpState> state_;
};

Pump* g_pump = nullptr;

} // namespace

void InstallUiQueuePump() {
    std::shared_ptr<PumpState> state = State();
    if (!g_pump) {
        g_pump = new Pump(state);
        // Runs on RemoveUiQueuePump and also when the application deletes its children, so g_pump
        // never dangles and a later install makes a new pump.
        QObject::connect(g_pump, &QObject::destroyed, [] { g_pump = nullptr; });
    }
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.BindToCurrentThread();
    queue.SetWakeHook([state] { state->Wake(); });
    // Messages posted before the hook was set woke nobody.
    if (queue.PendingCount() > 0)
        state->Wake();
}

void RemoveUiQueuePump() {
    delete g_pump;
}

UiQueuePumpCounters PumpCounters() {
    const PumpState& state = *State();
    return {state.drain_events.load(), state.most_waiting.load()};
}

void ResetPumpCounters() {
    PumpState& state = *State();
    state.drain_events = 0;
    state.most_waiting = state.waiting.load();
}

bool ServeEventLoopUntil(const std::function<bool()>& done, int timeout_ms) {
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    bool met = false;
    // The timer wakes the loop even when no other event comes. done() is asked before the clock,
    // so a condition met at the last moment still counts.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() >= timeout_ms)
            loop.quit();
    });
    check.start(2);
    loop.exec();
    return met;
}

} // namespace kv::qtp

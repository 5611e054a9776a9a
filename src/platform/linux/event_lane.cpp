#include "platform/linux/event_lane.h"

namespace tarvel::platform::bluez {

namespace {
thread_local bool platform_thread = false;
}  // namespace

bool OnPlatformThread() { return platform_thread; }
void MarkPlatformThread() { platform_thread = true; }

EventLane::EventLane() : state_(std::make_shared<State>()), thread_([state = state_] { Run(state); }) {}

EventLane::~EventLane() {
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the thread holds the state and ends after this task
    } else {
        thread_.join();
    }
}

bool EventLane::Post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mu);
        if (state_->stopping) return false;
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_one();
    return true;
}

void EventLane::Run(const std::shared_ptr<State>& state) {
    MarkPlatformThread();
    std::unique_lock lock(state->mu);
    for (;;) {
        state->cv.wait(lock, [&state] { return state->stopping || !state->tasks.empty(); });
        if (state->tasks.empty()) return;  // stopping, and nothing left
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes here, on this thread, before the next wait
        lock.lock();
    }
}

}  // namespace tarvel::platform::bluez

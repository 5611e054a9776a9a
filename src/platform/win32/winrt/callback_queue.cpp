#include "platform/win32/winrt/callback_queue.h"

#include <chrono>

namespace tarvel::platform::winrt {

namespace {
constexpr std::chrono::seconds kIdleWait{5};
}  // namespace

CallbackQueue::~CallbackQueue() {
    std::unique_lock lock(state_->mu);
    if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();  // it finishes its tasks and ends on its own
        return;
    }
    // Bounded: at process exit the system may have ended the thread in the
    // middle of a task, and then it never reports idle.
    if (!state_->idle.wait_for(lock, kIdleWait, [this] { return !state_->running; })) {
        if (state_->thread.joinable()) state_->thread.detach();
        return;
    }
    if (state_->thread.joinable()) state_->thread.join();
}

void CallbackQueue::Post(std::function<void()> task) {
    std::lock_guard lock(state_->mu);
    state_->tasks.push_back(std::move(task));
    if (state_->running) return;
    // The thread before has left its loop (running is false), so this join is short.
    if (state_->thread.joinable()) state_->thread.join();
    state_->running = true;
    state_->thread = std::thread([state = state_] { Run(state); });
}

void CallbackQueue::Run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mu);
    while (!state->tasks.empty()) {
        std::function<void()> task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
    state->running = false;
    state->idle.notify_all();
}

}  // namespace tarvel::platform::winrt

// A platform thread of the backend's own, for the handlers that the system
// would otherwise run inside the call that registered them (an operation
// that had already completed when its completion handler was set). The
// thread starts when a task comes and ends when none is left, so that an
// idle backend runs no thread; the destructor waits for it (a bounded time).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvel::platform::winrt {

class CallbackQueue {
public:
    CallbackQueue() = default;
    ~CallbackQueue();
    CallbackQueue(const CallbackQueue&) = delete;
    CallbackQueue& operator=(const CallbackQueue&) = delete;

    void Post(std::function<void()> task);

private:
    // Shared with the thread, which may outlive the queue when the queue's
    // last owner goes inside one of the thread's own tasks.
    struct State {
        std::mutex mu;
        std::condition_variable idle;
        std::deque<std::function<void()>> tasks;
        bool running = false;
        std::thread thread;
    };
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarvel::platform::winrt

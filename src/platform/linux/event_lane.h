// One thread of the Bluetooth LE platform that runs posted tasks in order,
// so that handlers of one kind (completions, advertisement events,
// notifications) never run on the bus's dispatch thread and may block
// without holding up the bus.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvel::platform::bluez {

// True on the platform's own threads (the bus's dispatch thread and the
// event lanes), where the platform must not be torn down in place.
bool OnPlatformThread();
// Marks the calling thread as one of the platform's.
void MarkPlatformThread();

class EventLane {
public:
    EventLane();
    // Runs what is queued, then joins the thread. A task of the lane that
    // drops the last reference to it lets the thread end on its own instead.
    ~EventLane();

    EventLane(const EventLane&) = delete;
    EventLane& operator=(const EventLane&) = delete;

    // False, with the task dropped, once the lane is stopping.
    bool Post(std::function<void()> task);

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tarvel::platform::bluez

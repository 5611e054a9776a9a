// One platform thread of the simulated Bluetooth LE stack: runs posted tasks
// in order of their due time (posting order among equal times). Tasks may
// block; later tasks of the lane then wait, as events of one source do on a
// real stack.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvel::platform::sim {

class Lane {
public:
    using Clock = std::chrono::steady_clock;

    Lane();
    ~Lane();

    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // False, with the task dropped, once the lane is stopping.
    bool Post(std::function<void()> task, std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    // Runs what is queued at once, refuses new tasks and joins the thread.
    // Not to be called from a task of this lane.
    void Stop();
    // True when nothing is queued or running within `limit`.
    bool WaitIdle(std::chrono::milliseconds limit);

private:
    void Run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    std::multimap<std::pair<Clock::time_point, uint64_t>, std::function<void()>> queue_;
    uint64_t sequence_ = 0;
    bool running_task_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarvel::platform::sim

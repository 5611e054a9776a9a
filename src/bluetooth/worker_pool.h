// A pool that runs submitted tasks on at most a fixed number of workers.
// Workers start as tasks need them; Submit waits while all are busy.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::bluetooth {

class WorkerPool {
public:
    explicit WorkerPool(size_t workers);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands `task` to a worker, waiting while every worker has one. False,
    // with the task not run, once the pool is shut down.
    bool Submit(std::function<void()> task);
    // Lets the submitted tasks finish and joins every worker.
    void Shutdown();

private:
    void Work();

    const size_t workers_;
    std::mutex mu_;
    std::condition_variable task_ready_;
    std::condition_variable slot_free_;
    std::deque<std::function<void()>> queue_;
    size_t pending_ = 0;  // queued plus running
    bool shut_down_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarvel::bluetooth

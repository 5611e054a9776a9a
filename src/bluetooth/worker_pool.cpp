/*
 * Submit, Work and Shutdown share one mutex over the queue and pending_, which counts a task from
 * submission until it has run, so a full pool blocks Submit instead of growing the queue.
 */
#include "bluetooth/worker_pool.h"

namespace tarvel::bluetooth {

WorkerPool::WorkerPool(size_t workers) : workers_(workers == 0 ? 1 : workers) {}

WorkerPool::~WorkerPool() { Shutdown(); }

bool WorkerPool::Submit(std::function<void()> task) {
    std::unique_lock lock(mu_);
    slot_free_.wait(lock, [this] { return shut_down_ || pending_ < workers_; });
    if (shut_down_) return false;
    queue_.push_back(std::move(task));
    ++pending_;
    // One worker per task in hand, so that tasks never wait for each other.
    if (threads_.size() < pending_) threads_.emplace_back([this] { Work(); });
    lock.unlock();
    task_ready_.notify_one();
    return true;
}

void WorkerPool::Shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mu_);
        shut_down_ = true;
        // Taken out under the lock, so a later call, such as the destructor's, finds nothing to
        // join; the joins run unlocked because Work needs mu_ to finish.
        threads.swap(threads_);
    }
    task_ready_.notify_all();
    slot_free_.notify_all();
    for (std::thread& t : threads) t.join();
}

void WorkerPool::Work() {
    std::unique_lock lock(mu_);
    for (;;) {
        task_ready_.wait(lock, [this] { return shut_down_ || !queue_.empty(); });
        if (queue_.empty()) return;  // shut down with nothing left
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        // Destroys the captures without mu_ held and before the slot is freed.
        task = nullptr;
        lock.lock();
        --pending_;
        slot_free_.notify_one();
    }
}

}  // namespace tarvel::bluetooth

/*
 * Runs registered tasks once, in order of registration, when the signal fires; a task registered
 * later runs at once on its caller's thread.
 */
#include "bluetooth/cancel_signal.h"

namespace tarvel::bluetooth {

void CancelSignal::Cancel() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mu_);
        if (canceled_) return;
        canceled_ = true;
        // Taken out under the lock but run after its release, so a task may call back into this
        // signal without deadlock.
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

bool CancelSignal::Canceled() const {
    std::lock_guard lock(mu_);
    return canceled_;
}

void CancelSignal::OnCancel(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        if (!canceled_) {
            tasks_.push_back(std::move(task));
            return;
        }
    }
    task();
}

}  // namespace tarvel::bluetooth

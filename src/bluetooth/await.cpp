#include "bluetooth/await.h"

#include <map>

namespace tarvel::bluetooth {

namespace {

struct Waits {
    std::mutex mu;
    uint64_t next = 1;
    std::map<uint64_t, std::function<void()>> cancels;
};

Waits& InProgress() {
    static Waits waits;
    return waits;
}

}  // namespace

void CancelWaitsInProgress() {
    Waits& w = InProgress();
    std::lock_guard lock(w.mu);
    for (auto& [id, cancel] : w.cancels) cancel();
}

namespace detail {

uint64_t EnterWait(std::function<void()> cancel) {
    Waits& w = InProgress();
    std::lock_guard lock(w.mu);
    const uint64_t id = w.next++;
    w.cancels.emplace(id, std::move(cancel));
    return id;
}

void LeaveWait(uint64_t wait) {
    Waits& w = InProgress();
    std::lock_guard lock(w.mu);
    w.cancels.erase(wait);
}

}  // namespace detail

}  // namespace tarvel::bluetooth

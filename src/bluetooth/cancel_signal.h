// The cancellation signal of one connection: fired once by Disconnect; the
// tasks waiting on it (closing the discovered services) run then.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tarvel::bluetooth {

class CancelSignal {
public:
    // Runs every waiting task on the calling thread, once; later calls do nothing.
    void Cancel();
    bool Canceled() const;
    // Runs `task` when the signal fires, or at once if it already has.
    void OnCancel(std::function<void()> task);

private:
    mutable std::mutex mu_;
    bool canceled_ = false;
    std::vector<std::function<void()>> tasks_;
};

}  // namespace tarvel::bluetooth

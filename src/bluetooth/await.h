// Waiting for an asynchronous platform operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "log/logger.h"
#include "platform/ble.h"

namespace tarvel::bluetooth {

// How long one platform operation may take before it is canceled. The stack
// answers even a failing connection within seconds; the limit only keeps a
// lost completion from blocking the caller for ever.
inline constexpr std::chrono::milliseconds kAsyncOperationLimit{60000};
// After a cancel, how long the operation has to report that it ended.
inline constexpr std::chrono::milliseconds kAsyncCancelGrace{2000};

// "async operation failed with status %d".
Error AsyncStatusError(platform::ble::AsyncStatus status);

// Cancels every platform operation being waited for at this moment; each
// wait then ends as Canceled. For a host that is asked to stop while a link
// opens (the tool on Ctrl-C during a connect); waits that begin later are not
// touched, so a host that calls it again until its open has returned ends
// the open within one cancel each.
void CancelWaitsInProgress();

namespace detail {

// The waits in progress, each with the cancel of its operation, which runs
// under the registry's lock: a wait leaves the registry only once no cancel
// of its operation runs.
uint64_t EnterWait(std::function<void()> cancel);
void LeaveWait(uint64_t wait);

// The status cell and the one-shot completion signal of one wait. Shared with
// the completion handler, which may run after the waiter has given up.
class Completion {
public:
    void Complete(platform::ble::AsyncStatus status) {
        {
            std::lock_guard lock(mu_);
            if (status_) return;
            status_ = status;
        }
        cv_.notify_all();
    }
    std::optional<platform::ble::AsyncStatus> WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, limit, [this] { return status_.has_value(); });
        return status_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<platform::ble::AsyncStatus> status_;
};

}  // namespace detail

// The record at Debug level of a failed operation: the text it is reported
// with, and the platform's cause beside its status (an HRESULT, BlueZ's error).
void LogFailure(const std::string& text, int32_t status, const Error& cause);

// Registers a completion handler, waits until it has run and succeeds when
// the operation Completed; any other status fails with its number (2
// Canceled, 3 Error), and the platform's cause goes to the log at Debug
// level. An operation still running after `limit` is canceled and reported
// as Canceled. The caller then fetches the results itself.
template <typename T>
Error awaitAsyncOperation(platform::ble::AsyncOperation<T>& op,
                          std::chrono::milliseconds limit = kAsyncOperationLimit) {
    auto completion = std::make_shared<detail::Completion>();
    if (Error err =
            op.SetCompleted([completion](platform::ble::AsyncStatus status) { completion->Complete(status); })) {
        return err;
    }
    const uint64_t wait = detail::EnterWait([&op] { op.Cancel(); });
    std::optional<platform::ble::AsyncStatus> status = completion->WaitFor(limit);
    detail::LeaveWait(wait);
    if (!status) {
        op.Cancel();
        status = completion->WaitFor(kAsyncCancelGrace);
    }
    const platform::ble::AsyncStatus ended = status.value_or(platform::ble::AsyncStatus::Canceled);
    if (ended != platform::ble::AsyncStatus::Completed) {
        Error err = AsyncStatusError(ended);
        LogFailure(err.Message(), static_cast<int32_t>(ended), op.ErrorCause());
        return err;
    }
    return {};
}

}  // namespace tarvel::bluetooth

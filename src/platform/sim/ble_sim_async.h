// The asynchronous operations of the simulated platform: started by a call,
// finished on the completion thread, their handler run there too.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ble_posted_operation.h"
#include "platform/sim/ble_sim_core.h"

namespace tarvel::platform::sim {

template <typename T>
using SimOperation = ble::PostedOperation<T>;

// An operation whose handler runs on the completion thread of `core`, inline
// once the platform is gone.
template <typename T>
std::shared_ptr<SimOperation<T>> NewSimOperation(std::weak_ptr<SimPlatform::Core> core) {
    return std::make_shared<SimOperation<T>>(
        [core = std::move(core)](std::function<void()> task) {
            auto alive = core.lock();
            return alive && alive->completions.Post(std::move(task));
        },
        "simulated");
}

// Starts an operation for `call`: a fault with an error fails the call at
// once; otherwise `work` runs on the completion thread after the completion
// delay and its result completes the operation, unless the fault names
// another ending.
template <typename T>
Result<ble::AsyncOperationPtr<T>> StartOperation(const std::shared_ptr<SimPlatform::Core>& core, SimCall call,
                                                 std::function<Result<T>(const std::optional<SimFault>&)> work) {
    std::optional<SimFault> fault = core->TakeFault(call);
    if (fault && fault->error) return fault->error;
    auto op = NewSimOperation<T>(core);
    if (fault && fault->never_completes) return ble::AsyncOperationPtr<T>(op);
    const bool posted = core->completions.Post(
        [op, fault, work = std::move(work)] {
            if (fault && fault->completion) {
                op->Finish(*fault->completion, std::nullopt);
                return;
            }
            op->Finish(ble::AsyncStatus::Completed, work(fault));
        },
        core->CompletionDelay());
    if (!posted) op->Finish(ble::AsyncStatus::Error, std::nullopt);
    return ble::AsyncOperationPtr<T>(op);
}

}  // namespace tarvel::platform::sim

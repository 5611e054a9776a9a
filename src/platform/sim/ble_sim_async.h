// The asynchronous operations of the simulated platform: started by a call,
// finished on the completion thread, their handler run there too.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/sim/ble_sim_core.h"

namespace tarvel::platform::sim {

template <typename T>
class SimOperation final : public ble::AsyncOperation<T>, public std::enable_shared_from_this<SimOperation<T>> {
public:
    explicit SimOperation(std::weak_ptr<SimPlatform::Core> core) : core_(std::move(core)) {}

    Error SetCompleted(typename ble::AsyncOperation<T>::CompletedHandler handler) override {
        std::unique_lock lock(mu_);
        if (handler_set_) return Error::New("simulated: a completion handler is already set");
        handler_set_ = true;
        if (!status_) {
            handler_ = std::move(handler);
            return {};
        }
        const ble::AsyncStatus status = *status_;
        lock.unlock();
        Deliver(std::move(handler), status);
        return {};
    }

    void Cancel() override { Finish(ble::AsyncStatus::Canceled, std::nullopt); }

    Result<T> GetResults() override {
        std::lock_guard lock(mu_);
        if (status_ != ble::AsyncStatus::Completed || !result_) {
            return Error::New("simulated: the operation has not completed");
        }
        return *result_;
    }

    // The first call decides the outcome; later ones are ignored.
    void Finish(ble::AsyncStatus status, std::optional<Result<T>> result) {
        typename ble::AsyncOperation<T>::CompletedHandler handler;
        {
            std::lock_guard lock(mu_);
            if (status_) return;
            status_ = status;
            result_ = std::move(result);
            handler = std::move(handler_);
            handler_ = nullptr;
        }
        if (handler) Deliver(std::move(handler), status);
    }

private:
    // Handlers run on the completion thread; inline only once the platform is gone.
    void Deliver(typename ble::AsyncOperation<T>::CompletedHandler handler, ble::AsyncStatus status) {
        auto shared = std::make_shared<typename ble::AsyncOperation<T>::CompletedHandler>(std::move(handler));
        if (auto core = core_.lock()) {
            if (core->completions.Post([shared, status] { (*shared)(status); })) return;
        }
        (*shared)(status);
    }

    std::weak_ptr<SimPlatform::Core> core_;
    std::mutex mu_;
    bool handler_set_ = false;
    typename ble::AsyncOperation<T>::CompletedHandler handler_;
    std::optional<ble::AsyncStatus> status_;
    std::optional<Result<T>> result_;
};

// Starts an operation for `call`: a fault with an error fails the call at
// once; otherwise `work` runs on the completion thread after the completion
// delay and its result completes the operation, unless the fault names
// another ending.
template <typename T>
Result<ble::AsyncOperationPtr<T>> StartOperation(const std::shared_ptr<SimPlatform::Core>& core, SimCall call,
                                                 std::function<Result<T>(const std::optional<SimFault>&)> work) {
    std::optional<SimFault> fault = core->TakeFault(call);
    if (fault && fault->error) return fault->error;
    auto op = std::make_shared<SimOperation<T>>(core);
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

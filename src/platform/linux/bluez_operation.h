// The asynchronous operations of the BlueZ backend: started by a D-Bus call
// on the dispatch thread, finished by its reply, their completion handler run
// on the completion lane (never on the dispatch thread).
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/ble.h"
#include "platform/linux/event_lane.h"

namespace tarvel::platform::bluez {

template <typename T>
class BluezOperation final : public ble::AsyncOperation<T> {
public:
    explicit BluezOperation(std::shared_ptr<EventLane> lane) : lane_(std::move(lane)) {}

    Error SetCompleted(typename ble::AsyncOperation<T>::CompletedHandler handler) override {
        std::unique_lock lock(mu_);
        if (handler_set_) return Error::New("bluetooth: a completion handler is already set");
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

    // The reply that comes later is ignored.
    void Cancel() override { Finish(ble::AsyncStatus::Canceled, std::nullopt); }

    Result<T> GetResults() override {
        std::lock_guard lock(mu_);
        if (status_ != ble::AsyncStatus::Completed || !result_) {
            return Error::New("bluetooth: the operation has not completed");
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
    void Complete(Result<T> result) { Finish(ble::AsyncStatus::Completed, std::move(result)); }

private:
    void Deliver(typename ble::AsyncOperation<T>::CompletedHandler handler, ble::AsyncStatus status) {
        auto shared = std::make_shared<typename ble::AsyncOperation<T>::CompletedHandler>(std::move(handler));
        if (lane_->Post([shared, status] { (*shared)(status); })) return;
        (*shared)(status);  // the platform is going: inline
    }

    std::shared_ptr<EventLane> lane_;
    std::mutex mu_;
    bool handler_set_ = false;
    typename ble::AsyncOperation<T>::CompletedHandler handler_;
    std::optional<ble::AsyncStatus> status_;
    std::optional<Result<T>> result_;
};

}  // namespace tarvel::platform::bluez

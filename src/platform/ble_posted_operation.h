// An asynchronous operation of a Bluetooth LE backend whose completion
// handler runs on a thread of the backend, never inside SetCompleted or the
// call that finishes it: the handler is posted there, and runs inline only
// when the backend is going and takes no more work. The BlueZ backend and the
// simulated stack both complete their operations this way.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ble.h"

namespace tarvel::platform::ble {

template <typename T>
class PostedOperation final : public AsyncOperation<T> {
public:
    // Hands a task to the backend's completion thread; false when it takes no more.
    using Post = std::function<bool(std::function<void()>)>;

    // `who` starts the texts of the operation's own errors ("bluetooth", "simulated").
    PostedOperation(Post post, std::string who) : post_(std::move(post)), who_(std::move(who)) {}

    Error SetCompleted(typename AsyncOperation<T>::CompletedHandler handler) override {
        std::unique_lock lock(mu_);
        if (handler_set_) return Error::New(who_ + ": a completion handler is already set");
        handler_set_ = true;
        if (!status_) {
            handler_ = std::move(handler);
            return {};
        }
        const AsyncStatus status = *status_;
        lock.unlock();
        Deliver(std::move(handler), status);
        return {};
    }

    // A result that comes later is ignored; the cancel hook, if any, runs
    // when the operation was still running.
    void Cancel() override {
        std::function<void()> on_cancel;
        if (Finish(AsyncStatus::Canceled, std::nullopt, &on_cancel) && on_cancel) on_cancel();
    }

    Error ErrorCause() override {
        std::lock_guard lock(mu_);
        return cause_;
    }

    // What the backend does to end the work of an operation canceled while it runs.
    void OnCancel(std::function<void()> on_cancel) {
        std::lock_guard lock(mu_);
        if (!status_) on_cancel_ = std::move(on_cancel);
    }

    Result<T> GetResults() override {
        std::lock_guard lock(mu_);
        if (status_ != AsyncStatus::Completed || !result_) {
            return Error::New(who_ + ": the operation has not completed");
        }
        return *result_;
    }

    // The first call decides the outcome (and says so); later ones are
    // ignored. `on_cancel` takes the cancel hook of the call that decides.
    bool Finish(AsyncStatus status, std::optional<Result<T>> result, std::function<void()>* on_cancel = nullptr) {
        typename AsyncOperation<T>::CompletedHandler handler;
        {
            std::lock_guard lock(mu_);
            if (status_) return false;
            status_ = status;
            result_ = std::move(result);
            handler = std::move(handler_);
            handler_ = nullptr;
            if (on_cancel) *on_cancel = std::move(on_cancel_);
            on_cancel_ = nullptr;
        }
        if (handler) Deliver(std::move(handler), status);
        return true;
    }
    void Complete(Result<T> result) { Finish(AsyncStatus::Completed, std::move(result)); }
    // Completes with a result that says the work failed (a failure status), and why.
    void CompleteWithCause(Result<T> result, Error cause) {
        {
            std::lock_guard lock(mu_);
            if (status_) return;
            cause_ = std::move(cause);
        }
        Complete(std::move(result));
    }

private:
    void Deliver(typename AsyncOperation<T>::CompletedHandler handler, AsyncStatus status) {
        auto shared = std::make_shared<typename AsyncOperation<T>::CompletedHandler>(std::move(handler));
        if (post_([shared, status] { (*shared)(status); })) return;
        (*shared)(status);  // the backend is going: inline
    }

    const Post post_;
    const std::string who_;
    std::mutex mu_;
    bool handler_set_ = false;
    typename AsyncOperation<T>::CompletedHandler handler_;
    std::optional<AsyncStatus> status_;
    std::optional<Result<T>> result_;
    Error cause_;
    std::function<void()> on_cancel_;
};

}  // namespace tarvel::platform::ble

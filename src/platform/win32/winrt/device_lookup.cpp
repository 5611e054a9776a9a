#include "platform/win32/winrt/device_lookup.h"

#include "log/logger.h"

namespace tarvel::platform::winrt {

Error DeviceLookup::SetCompleted(CompletedHandler handler) {
    Step first;
    {
        std::lock_guard lock(mu_);
        if (handler_set_) return Error::New("bluetooth: a completion handler is already set");
        handler_set_ = true;
        handler_ = std::move(handler);
        first = step_;
    }
    return Follow(first);
}

void DeviceLookup::Cancel() {
    Step step;
    {
        std::lock_guard lock(mu_);
        if (status_) return;
        canceled_ = true;
        step = step_;
    }
    if (step) step->Cancel();
}

Result<DeviceLookup::Device> DeviceLookup::GetResults() {
    std::lock_guard lock(mu_);
    if (status_ != ble::AsyncStatus::Completed || !result_) {
        return Error::New("bluetooth: the operation has not completed");
    }
    return *result_;
}

Error DeviceLookup::ErrorCause() {
    std::lock_guard lock(mu_);
    return cause_;
}

Error DeviceLookup::Follow(const Step& step) {
    std::weak_ptr<DeviceLookup> self = weak_from_this();
    std::weak_ptr<ble::AsyncOperation<Device>> weak_step = step;
    return step->SetCompleted([self, weak_step](ble::AsyncStatus status) {
        std::shared_ptr<DeviceLookup> lookup = self.lock();
        Step done = weak_step.lock();
        if (lookup && done) lookup->StepDone(*done, status);
    });
}

void DeviceLookup::StepDone(ble::AsyncOperation<Device>& step, ble::AsyncStatus status) {
    if (status != ble::AsyncStatus::Completed) return Finish(status, std::nullopt, step.ErrorCause());
    Result<Device> device = step.GetResults();
    NextStep next;
    bool canceled = false;
    {
        std::lock_guard lock(mu_);
        canceled = canceled_;
        if (!canceled) next = std::move(next_);
        next_ = nullptr;
    }
    // Canceled between the steps: no second one.
    if (canceled && device && !*device) return Finish(ble::AsyncStatus::Canceled, std::nullopt, {});
    if (!device || *device || !next) return Finish(ble::AsyncStatus::Completed, std::move(device), {});
    Result<Step> again = next();
    if (!again) {
        // Not there (a system before it, a refused call): the device stays not found.
        log::Debug("bluetooth: the lookup with the address type did not start", {{"err", again.error()}});
        return Finish(ble::AsyncStatus::Completed, Device(), {});
    }
    {
        std::lock_guard lock(mu_);
        step_ = *again;
        canceled = canceled_;
    }
    if (Error err = Follow(*again)) {
        log::Debug("bluetooth: the lookup with the address type did not start", {{"err", err}});
        return Finish(ble::AsyncStatus::Completed, Device(), {});
    }
    if (canceled) (*again)->Cancel();  // a cancel that came meanwhile reaches the new step
}

void DeviceLookup::Finish(ble::AsyncStatus status, std::optional<Result<Device>> result, Error cause) {
    CompletedHandler handler;
    Step done;
    {
        std::lock_guard lock(mu_);
        if (status_) return;
        status_ = status;
        result_ = std::move(result);
        cause_ = std::move(cause);
        handler = std::move(handler_);
        handler_ = nullptr;
        done = std::move(step_);
        step_ = nullptr;
    }
    // On the platform thread of the step's completion, never inside the caller's call.
    if (handler) handler(status);
}

}  // namespace tarvel::platform::winrt

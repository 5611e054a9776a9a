// The lookup of a device by its address: BluetoothLEDevice.FromBluetoothAddressAsync
// and, when that finds no device, one more step (the lookup with the address
// type, without which a device with a random address is not found). One
// operation to its caller: its completion, its cancel and its result are the
// last step's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ble.h"
#include "platform/win32/winrt/callback_queue.h"

namespace tarvel::platform::winrt {

class DeviceLookup final : public ble::AsyncOperation<std::shared_ptr<ble::BluetoothLEDevice>>,
                           public std::enable_shared_from_this<DeviceLookup> {
public:
    using Device = std::shared_ptr<ble::BluetoothLEDevice>;
    using Step = ble::AsyncOperationPtr<Device>;
    // Starts the next step; called at most once, on a platform thread.
    using NextStep = std::function<Result<Step>()>;

    DeviceLookup(Step first, NextStep next) : step_(std::move(first)), next_(std::move(next)) {}

    Error SetCompleted(CompletedHandler handler) override;
    void Cancel() override;
    Result<Device> GetResults() override;
    Error ErrorCause() override;

private:
    // Registers on `step`; its error is the caller's of SetCompleted for the first step.
    Error Follow(const Step& step);
    void StepDone(ble::AsyncOperation<Device>& step, ble::AsyncStatus status);
    void Finish(ble::AsyncStatus status, std::optional<Result<Device>> result, Error cause);

    std::mutex mu_;
    Step step_;  // the step under way, for a cancel to reach; released once the lookup is done
    NextStep next_;
    bool handler_set_ = false;
    bool canceled_ = false;
    CompletedHandler handler_;
    std::optional<ble::AsyncStatus> status_;
    std::optional<Result<Device>> result_;
    Error cause_;
};

}  // namespace tarvel::platform::winrt

// The asynchronous operations of the BlueZ backend: started by a D-Bus call
// on the dispatch thread, finished by its reply, their completion handler run
// on the completion lane (never on the dispatch thread).
#pragma once

#include <memory>

#include "platform/ble_posted_operation.h"
#include "platform/linux/event_lane.h"

namespace tarvel::platform::bluez {

template <typename T>
using BluezOperation = ble::PostedOperation<T>;

// An operation whose handler runs on `lane`.
template <typename T>
std::shared_ptr<BluezOperation<T>> NewBluezOperation(std::shared_ptr<EventLane> lane) {
    return std::make_shared<BluezOperation<T>>(
        [lane = std::move(lane)](std::function<void()> task) { return lane->Post(std::move(task)); }, "bluetooth");
}

}  // namespace tarvel::platform::bluez

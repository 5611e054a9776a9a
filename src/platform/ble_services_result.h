// The outcome of a service discovery as a backend hands it over: its
// communication status and the services it found. The BlueZ backend and the
// simulated stack both report their discoveries with it; each decides what a
// failed discovery carries.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/ble.h"

namespace tarvel::platform::ble {

class ServicesResult final : public GattDeviceServicesResult {
public:
    ServicesResult(CommunicationStatus status, std::vector<std::shared_ptr<GattDeviceService>> list)
        : status_(status), list_(std::move(list)) {}
    Result<CommunicationStatus> Status() override { return status_; }
    Result<std::vector<std::shared_ptr<GattDeviceService>>> Services() override { return list_; }

private:
    CommunicationStatus status_;
    std::vector<std::shared_ptr<GattDeviceService>> list_;
};

}  // namespace tarvel::platform::ble

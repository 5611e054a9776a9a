// Peripherals for the tests of the Bluetooth LE access layer.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/sim/ble_sim.h"

namespace tarvel::bluetooth::testing {

namespace ble = platform::ble;

inline constexpr uint64_t kDriveAddress = 0x0123456789AB;  // 01:23:45:67:89:AB
inline constexpr ble::Guid kDriveService = ble::Guid16(0xabf0);
inline constexpr ble::Guid kRequests = ble::Guid16(0xabf2);
inline constexpr ble::Guid kAnswers = ble::Guid16(0xabf1);
inline constexpr ble::Guid kVendorService{0x1234abcd, 0x5555, 0x6666, {0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}};

// The drive's service first among three others, as a drive shows it.
inline platform::sim::PeripheralDescription DriveLikeDescription(uint64_t address = kDriveAddress) {
    platform::sim::PeripheralDescription desc;
    desc.address = address;
    desc.local_name = "drive";
    desc.service_uuids = {kDriveService};
    desc.services = {
        {ble::Guid16(0x1800), {{ble::Guid16(0x2a00), ble::kPropertyRead, {'d', 'r', 'i', 'v', 'e'}}}},
        {kDriveService,
         {{kAnswers, ble::kPropertyNotify, {}},
          {kRequests, ble::kPropertyWriteWithoutResponse | ble::kPropertyWrite, {}}}},
        {ble::Guid16(0x180f), {{ble::Guid16(0x2a19), ble::kPropertyRead | ble::kPropertyNotify, {99}}}},
        {kVendorService, {}},
    };
    return desc;
}

// Polls `done` until it holds or `limit` passes.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tarvel::bluetooth::testing

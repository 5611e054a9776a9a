// The simulated drive as a Bluetooth LE peripheral on the simulated stack of
// the test variant: service 0000abf0-..., requests written without response to
// 0000abf2-..., answers notified on 0000abf1-..., each in the 10-byte framing
// of the serial link (node byte and checksum). The drive's faults apply as on
// the serial link; a split answer is notified in several pieces, one
// notification per piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ble/answer_sender.h"
#include "ble/gatt_layout.h"
#include "drive.h"
#include "platform/sim/ble_sim.h"

namespace tarvel::sim::ble {

struct PeripheralOptions {
    uint64_t address = 0x0123456789AB;  // 01:23:45:67:89:AB
    uint16_t max_pdu_size = 23;
    std::string local_name = "tarvel drive";
    // Property bits of the two characteristics, for tests that take them away.
    uint32_t request_properties = platform::ble::kPropertyWriteWithoutResponse;
    uint32_t answer_properties = platform::ble::kPropertyNotify;
    bool with_answer_characteristic = true;
};

// The desc a DrivePeripheral registers, for tests that vary it.
platform::sim::PeripheralDescription DrivePeripheralDescription(const PeripheralOptions& options);

class DrivePeripheral {
public:
    // Registers the peripheral; `drive` must outlive this object.
    DrivePeripheral(Drive& drive, platform::sim::SimPlatform& platform, PeripheralOptions options = {});
    // Unregisters it and stops its sender thread.
    ~DrivePeripheral();

    DrivePeripheral(const DrivePeripheral&) = delete;
    DrivePeripheral& operator=(const DrivePeripheral&) = delete;

    platform::sim::Peripheral& Peripheral() { return *peripheral_; }

private:
    platform::sim::SimPlatform& platform_;
    const uint64_t address_;
    std::shared_ptr<platform::sim::Peripheral> peripheral_;
    std::shared_ptr<AnswerSender> sender_;
};

}  // namespace tarvel::sim::ble

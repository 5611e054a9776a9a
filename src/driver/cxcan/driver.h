// The cxcan link driver: one 8-byte command frame per CAN data frame on
// channel CAN1 or CAN2 of the adapter, the request with identifier
// 0x600 + node, the answer with 0x580 + node.
//
// As on PCAN the exchange runs inside Write, which clears the channel's
// receive buffer, sends, polls the adapter (each read waits up to 10 ms) and
// leaves the answer for Receive.
#pragma once

#include <atomic>
#include <memory>

#include "base/result.h"
#include "driver/can/answer_slot.h"
#include "driver/cxcan/lib.h"
#include "driver/cxcan/types.h"
#include "driver/driver.h"

namespace tarvel::driver::cxcan {

class Driver final : public DriverProto {
public:
    Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config);

    // Gives up this driver's use of the adapter (once); the last user closes it.
    Error Close() override;
    Error Drain() override { return {}; }
    DriverRule GetRule() const override { return DriverRule{false, false}; }
    // Waits up to 300 ms for the answer Write left; the node number plays no part.
    ReceiveResult Receive(int64_t no) override;
    // Receive has a fixed wait: accepted and ignored.
    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }
    WriteResult Write(int64_t no, std::span<const uint8_t> frame) override;

private:
    const std::shared_ptr<Lib> lib;
    const std::shared_ptr<const Config> config;
    can::AnswerSlot receivedData;
    std::atomic<bool> closed{false};
};

// Binds the process-wide cxcan library and brings the adapter up if needed.
Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config);

}  // namespace tarvel::driver::cxcan

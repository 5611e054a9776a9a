// The PCAN link driver: one 8-byte command frame per CAN data frame, the
// request with identifier 0x600 + node, the answer with 0x580 + node.
//
// The exchange runs inside Write: it empties the channel's queues, sends the
// request and polls the adapter until the answer arrives or the deadline
// passes, then leaves the answer for Receive. There is no background receiver.
#pragma once

#include <memory>

#include "base/result.h"
#include "driver/can/answer_slot.h"
#include "driver/driver.h"
#include "driver/pcan/lib.h"
#include "driver/pcan/types.h"

namespace tarvel::driver::pcan {

class Driver final : public DriverProto {
public:
    Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config);

    Error Close() override;
    // Empties the channel's queues; a failure is only logged.
    Error Drain() override;
    DriverRule GetRule() const override { return DriverRule{false, false}; }
    // Waits up to 1 s for the answer Write left; the node number plays no part.
    ReceiveResult Receive(int64_t no) override;
    // Receive has a fixed wait: accepted and ignored.
    Error SetReadTimeout(std::chrono::nanoseconds) override { return {}; }
    WriteResult Write(int64_t no, std::span<const uint8_t> frame) override;

private:
    const std::shared_ptr<Lib> lib;
    const std::shared_ptr<const Config> config;
    can::AnswerSlot receivedData;
};

// Binds the process-wide PCAN library and initialises config.Channel.
Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config);

}  // namespace tarvel::driver::pcan

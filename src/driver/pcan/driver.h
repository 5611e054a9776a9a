// The PCAN link driver: the CAN frame driver over one channel of a PCAN-USB
// adapter (Config.Channel), reached through the PCAN binding.
//
// PCAN-Basic's read never waits, so a Write polls the channel back to back
// while it waits for the answer; Drain resets the channel's queues and Close
// uninitialises the channel.
#pragma once

#include <memory>

#include "base/result.h"
#include "driver/can/frame_driver.h"
#include "driver/pcan/lib.h"
#include "driver/pcan/types.h"

namespace tarvel::driver::pcan {

class Driver final : public can::FrameDriver {
public:
    Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config);
};

// Binds the process-wide PCAN library and initialises config.Channel.
Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config);

}  // namespace tarvel::driver::pcan

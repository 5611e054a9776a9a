// The PCAN link driver: the CAN frame driver over one channel of a PCAN-USB
// adapter (Config.Channel), reached through the PCAN binding.
//
// PCAN-Basic's read never waits: while no frame is there, a Write waits for
// the channel's receive event (PCAN_RECEIVE_EVENT), or, from a library that
// offers none, polls as can::PollPacer paces it. Drain resets the channel's
// queues and Close uninitialises the channel.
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

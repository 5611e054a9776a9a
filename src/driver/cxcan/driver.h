// The cxcan link driver: the CAN frame driver over channel CAN1 or CAN2 of
// the two-channel adapter, reached through the cxcan binding.
//
// A Write waits for its answer inside the VCI receive call, for the time
// the answer has left; a library that ignores the receive wait is polled as
// can::PollPacer paces it. Drain does nothing, and Close gives up this
// link's use of the adapter (the last user closes it).
#pragma once

#include <memory>

#include "base/result.h"
#include "driver/can/frame_driver.h"
#include "driver/cxcan/lib.h"
#include "driver/cxcan/types.h"

namespace tarvel::driver::cxcan {

class Driver final : public can::FrameDriver {
public:
    Driver(std::shared_ptr<Lib> lib, std::shared_ptr<const Config> config);
};

// Binds the process-wide cxcan library and brings the adapter up if needed.
Result<std::unique_ptr<DriverProto>> NewDriver(const Config& config);

}  // namespace tarvel::driver::cxcan

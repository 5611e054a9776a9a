// What the cxcan driver needs of its adapter binding.
#pragma once

#include <optional>

#include "base/result.h"
#include "driver/cxcan/types.h"

namespace tarvel::driver::cxcan {

// At most one received frame, or the library's error return as an error.
struct ReceiveFrame {
    std::optional<VCI_CAN_OBJ> frame;
    Error error;
};

class Lib {
public:
    virtual ~Lib() = default;

    virtual Error ClearBuffer(uint32_t type, uint32_t index, uint32_t channel) = 0;
    // Gives up one driver's use of the adapter; the adapter closes when the
    // last driver that uses it does.
    virtual Error CloseDevice(uint32_t type, uint32_t index) = 0;
    virtual Result<uint32_t> GetReceiveNum(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual Error InitCAN(uint32_t type, uint32_t index, uint32_t channel, const VCI_INIT_CONFIG& config) = 0;
    // True when the current Config's Timeout exceeds 20 ms.
    virtual bool NeedRetryOnBusError() = 0;
    virtual Error OpenDevice(uint32_t type, uint32_t index) = 0;
    // Waits up to wait_ms for a frame.
    virtual ReceiveFrame Receive(uint32_t type, uint32_t index, uint32_t channel, int32_t wait_ms) = 0;
    virtual Error ResetCAN(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual Error StartCAN(uint32_t type, uint32_t index, uint32_t channel) = 0;
    virtual Error Transmit(uint32_t type, uint32_t index, uint32_t channel, const VCI_CAN_OBJ& frame) = 0;
};

}  // namespace tarvel::driver::cxcan

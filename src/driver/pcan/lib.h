// What the PCAN driver needs of its adapter binding.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "driver/pcan/types.h"
#include "platform/library_signal.h"

namespace tarvel::driver::pcan {

// At most one received frame. No frame and no error: nothing was waiting,
// or a bus error was recovered from (`recovered`), which reset the channel.
struct ReadResult {
    std::optional<TPCANMsg> message;
    std::optional<TPCANTimestamp> timestamp;
    Error error;
    bool recovered = false;
};

class Lib {
public:
    virtual ~Lib() = default;

    virtual std::string ErrorText(TPCANStatus status) = 0;
    // The channel's bus status as the library reports it.
    virtual TPCANStatus GetStatus(TPCANHandle channel) = 0;
    // True when the current Config's Timeout exceeds 20 ms.
    virtual bool NeedRetryOnBusError() = 0;
    // Returns at once.
    virtual ReadResult Read(TPCANHandle channel) = 0;
    // The channel's receive event (PCAN_RECEIVE_EVENT), signalled when a
    // frame arrives; an error when the library offers none.
    virtual Result<std::unique_ptr<platform::LibrarySignal>> ReceiveEvent(TPCANHandle channel) = 0;
    // Empties the channel's receive and transmit queues.
    virtual Error Reset(TPCANHandle channel) = 0;
    virtual Error Uninitialize(TPCANHandle channel) = 0;
    virtual Error Write(TPCANHandle channel, const TPCANMsg& message) = 0;
};

}  // namespace tarvel::driver::pcan

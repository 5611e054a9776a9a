// The shared error values of the link library. The drivers raise them and
// the protocol handler and link client above them too. Each is created once,
// on first use of any of them, in declaration order; callers test for them
// with Is(), which also sees through wrapping and joining.
#pragma once

#include "base/error.h"

namespace tarvel::driver {

struct SharedErrors {
    Error NoAcknowledge;         // "no acknowledge from device"
    Error OperationTimeout;      // "operation timeout"
    Error InvalidChecksum;       // "invalid checksum"
    Error InvalidDataLength;     // "invalid data length"
    Error InvalidDataType;       // "invalid data type"
    Error InvalidAddress;        // "invalid address"
    Error InvalidFunctionCode;   // "invalid function code"
    Error InvalidSubIndex;       // "invalid sub index"
    Error InvalidStatus;         // "invalid status"
    Error InvalidId;             // "invalid id"
    Error UnknownBaudRate;       // "unknown baud rate"
    Error NotInitialized;        // "not initialized"
    Error FailedToLoadLibrary;   // "failed to load library"
    Error FailedToOpenDevice;    // "failed to open device"
    Error FailedToCloseDevice;   // "failed to close device"
    Error FailedToInitChannel;   // "failed to initialize channel"
    Error FailedToStartChannel;  // "failed to start channel"
    Error FailedToTransmit;      // "failed to transmit data"
    Error CtxDone;               // "NG_CTX_DONE"
    Error InvalidDriverType;     // "invalid driver type"
};

const SharedErrors& Errors();

}  // namespace tarvel::driver

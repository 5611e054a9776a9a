// The shared error values of the link library. The drivers raise them and
// the protocol handler and link client above them too. Each is created once,
// on first use of any of them, in declaration order; callers test for them
// with Is(), which also sees through wrapping and joining.
#pragma once

#include "base/error.h"
#include "base/error_registry.h"

namespace tarvel::driver {

struct SharedErrors : ErrorRegistry<SharedErrors> {
    using ErrorRegistry::ErrorRegistry;
    Error NoAcknowledge = Error::New("no acknowledge from device");
    Error OperationTimeout = Error::New("operation timeout");
    Error InvalidChecksum = Error::New("invalid checksum");
    Error InvalidDataLength = Error::New("invalid data length");
    Error InvalidDataType = Error::New("invalid data type");
    Error InvalidAddress = Error::New("invalid address");
    Error InvalidFunctionCode = Error::New("invalid function code");
    Error InvalidSubIndex = Error::New("invalid sub index");
    Error InvalidStatus = Error::New("invalid status");
    Error InvalidId = Error::New("invalid id");
    Error UnknownBaudRate = Error::New("unknown baud rate");
    Error NotInitialized = Error::New("not initialized");
    Error FailedToLoadLibrary = Error::New("failed to load library");
    Error FailedToOpenDevice = Error::New("failed to open device");
    Error FailedToCloseDevice = Error::New("failed to close device");
    Error FailedToInitChannel = Error::New("failed to initialize channel");
    Error FailedToStartChannel = Error::New("failed to start channel");
    Error FailedToTransmit = Error::New("failed to transmit data");
    Error CtxDone = Error::New("NG_CTX_DONE");
    Error InvalidDriverType = Error::New("invalid driver type");
    // A text read whose segments brought more bytes than the drive announced,
    // or ended (last-segment flag) before all of them.
    Error InvalidTextLength = Error::New("invalid text length");
};

const SharedErrors& Errors();

}  // namespace tarvel::driver

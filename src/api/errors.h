// The fixed failures of the host API's own checks. Each is created once, on
// first use of any of them, so a caller can test for it with Is(); the texts
// are what the host reads.
#pragma once

#include "base/error.h"
#include "base/error_registry.h"

namespace tarvel::api {

struct ApiErrors : ErrorRegistry<ApiErrors> {
    using ErrorRegistry::ErrorRegistry;
    Error NoSession = Error::New("no session, create port first");
    Error QMaxOutOfRange = Error::New("q_max out of range, min 0, max 2048");
    Error ProfileSpeedNegative = Error::New("profile speed must not be negative");
    Error ProfileAccelerationNegative = Error::New("profile acceleration must not be negative");
    Error ProfileDecelerationNegative = Error::New("profile deceleration must not be negative");
    Error CanNodeOutOfRange = Error::New("node out of range, min 1, max 127");
    Error NodeByteOutOfRange = Error::New("node out of range, min 0, max 255");
    Error IndexOutOfRange = Error::New("index out of range, min 0x000000, max 0xFFFFFF");
};

const ApiErrors& Errors();

}  // namespace tarvel::api

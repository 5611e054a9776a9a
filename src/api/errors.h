// The fixed failures of the host API's own checks. Each is created once, on
// first use of any of them, so a caller can test for it with Is(); the texts
// are what the host reads.
#pragma once

#include "base/error.h"

namespace tarvel::api {

struct ApiErrors {
    Error NoSession;                    // "no session, create port first"
    Error QMaxOutOfRange;               // "q_max out of range, min 0, max 2048"
    Error ProfileSpeedNegative;         // "profile speed must not be negative"
    Error ProfileAccelerationNegative;  // "profile acceleration must not be negative"
    Error ProfileDecelerationNegative;  // "profile deceleration must not be negative"
    Error CanNodeOutOfRange;            // "node out of range, min 1, max 127"
    Error NodeByteOutOfRange;           // "node out of range, min 0, max 255"
    Error IndexOutOfRange;              // "index out of range, min 0x000000, max 0xFFFFFF"
};

const ApiErrors& Errors();

}  // namespace tarvel::api

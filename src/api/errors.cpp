/*
 * Builds the fixed check failures in a function-local static and hands out a reference to that one
 * set.
 */
#include "api/errors.h"

namespace tarvel::api {

const ApiErrors& Errors() {
    // The entries fill ApiErrors by position, so their order must match the order of its fields.
    static const ApiErrors errors{
        Error::New("no session, create port first"),
        Error::New("q_max out of range, min 0, max 2048"),
        Error::New("profile speed must not be negative"),
        Error::New("profile acceleration must not be negative"),
        Error::New("profile deceleration must not be negative"),
        Error::New("node out of range, min 1, max 127"),
        Error::New("node out of range, min 0, max 255"),
        Error::New("index out of range, min 0x000000, max 0xFFFFFF"),
    };
    return errors;
}

}  // namespace tarvel::api

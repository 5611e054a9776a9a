// The round trip of one request and its answer without the library, over the
// same path the library takes: 10 bytes each way on the drive's pty, or one
// frame each way through the hub as a participant of the bus.
#pragma once

#include <memory>
#include <string>

#include "links/fresh_link.h"

namespace tarvel::bench {

class RawPath {
public:
    virtual ~RawPath() = default;
    // One read request of 0x2110:06 from node 1 and its answer; false with `error`.
    virtual bool RoundTrip(std::string& error) = 0;
    // Drops what arrived while others used the path (the library's frames on the bus).
    virtual void Drain() = 0;
};

std::unique_ptr<RawPath> OpenRawPath(LinkKind kind, const std::string& address, std::string& error);

}  // namespace tarvel::bench

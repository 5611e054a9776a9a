// The links a soak runs over, each with its simulated drive (node 1) in this
// process: a serial link over two pseudo-terminals, PCAN and cxcan over the
// simulated vendor libraries on a virtual CAN bus that also carries other
// traffic, and the simulated Bluetooth LE stack. Every link becomes the C
// API's session; Replace opens a second link to the same drive, as a host
// that re-creates its session does.
#pragma once

#include <memory>
#include <string>

#include "drive.h"

namespace tarvel::soak {

class SoakLink {
public:
    virtual ~SoakLink() = default;
    virtual std::string Name() const = 0;
    // The drive behind the link, for checking values and injecting faults.
    virtual sim::Drive& Drive() = 0;
    // Makes a link to the drive the session. Empty, or the create's failure text.
    virtual std::string Open() = 0;
    // Makes another link to the same drive the session (the old one closes).
    virtual std::string Replace() = 0;
    // True for links that carry the serial framing's bytes (noise, extra bytes
    // and streams apply); false for CAN.
    virtual bool ByteStream() const = 0;
};

// "serial", "pcan", "cxcan" or "ble"; null with `error` when it cannot be set up.
std::unique_ptr<SoakLink> MakeLink(const std::string& kind, std::string& error);

}  // namespace tarvel::soak

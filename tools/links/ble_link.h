// Bluetooth LE links of the tool: --ble and --sim=ble. No export of the
// library opens such a link, so the tool reaches the link client of the
// library's code it is built on (ble-scan is commands/ble_scan.h).
#pragma once

#include <memory>
#include <string>

#include "envelope.h"

namespace tarvel::tool {

// Opens the link to the drive at `address` (01:23:45:67:89:AB) and makes it
// the session, as a create call does; the envelope says how it went.
// `sighting_wait_s` > 0: how long a drive the system has not seen yet is
// looked for (the library's default is 10 s).
Envelope OpenBleLink(const std::string& address, int sighting_wait_s);

// --sim=ble (tarvel-demo only): a simulated drive as a peripheral on the
// simulated Bluetooth LE stack of this process, held by the result; `address`
// is where it is. Null with `error` where there is no simulated stack.
std::shared_ptr<void> StartSimBle(int node, std::string& address, std::string& error);

}  // namespace tarvel::tool

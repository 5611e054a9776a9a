// ble-scan: the drives that advertise over Bluetooth LE. No export of the
// library scans, so this reaches the Bluetooth LE adapter of the library's
// code the tool is built on.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

// Lists the drives that advertise the drive's service, for ctx.seconds (default 5).
bool RunBleScan(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool

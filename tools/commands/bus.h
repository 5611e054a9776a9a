// The CAN bus itself: NMT commands and a live view of every frame. No
// export of the library sends an NMT frame or hands out the bus's frames,
// so both go through the bus tap of the link's internals
// (driver/can/bus_tap.h): a frame of the tool's own, and listening to the
// bus between exchanges.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

// nmt start|stop|pre-op|reset|reset-comm NODE|all
bool RunNmt(Context& ctx, const std::vector<std::string>& args);
std::string CheckNmt(const std::vector<std::string>& args);

// monitor: every frame on the bus in words, for --seconds S or until Ctrl-C.
bool RunMonitor(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool

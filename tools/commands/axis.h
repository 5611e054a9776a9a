// Bringing the axis to rest: halt (controlword bit 8, the drive brakes with
// its profile deceleration and holds), and quick stop when the drive does not
// come to rest within a bounded time. Used on a stop request and when a move
// times out, and by the commands halt and quick-stop.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

// Halts, falls back to quick stop, and prints on standard error where the
// axis stopped ("halt: the axis is at rest at 39 deg, statusword 0x1637
// (operation enabled)"). `why` opens the report ("interrupted", ...).
// True when the axis came to rest.
bool StopAxis(Context& ctx, const std::string& why);
// The same for the axes of several nodes: every halt written first, then
// each waited for (and quick-stopped) in turn. ctx.node is left on the last.
bool StopAxes(Context& ctx, const std::vector<int>& nodes, const std::string& why);

bool RunHalt(Context& ctx, const std::vector<std::string>& args);
bool RunQuickStop(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool

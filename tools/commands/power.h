// The power state machine of the drive: status, enable, disable,
// fault-reset, controlword and reboot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunStatus(Context& ctx, const std::vector<std::string>& args);
bool RunEnable(Context& ctx, const std::vector<std::string>& args);
bool RunDisable(Context& ctx, const std::vector<std::string>& args);
bool RunFaultReset(Context& ctx, const std::vector<std::string>& args);
bool RunControlword(Context& ctx, const std::vector<std::string>& args);
bool RunReboot(Context& ctx, const std::vector<std::string>& args);

// Reads the statusword quietly (a poll: printed only when it fails).
bool ReadStatus(const Context& ctx, uint16_t& sw);

}  // namespace tarvel::tool

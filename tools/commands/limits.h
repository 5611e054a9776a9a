// The values the named drive calls convert before they write them (degrees
// into increments, deg/s into the drive's velocity unit, Nm into a current
// limit), checked against the object they become before anything is
// written, so that no value reaches the drive wrapped. The arithmetic is the
// library's own (api/motion_conversions.h, inside the library: no export
// offers it); what the conversion needs (the encoder resolution, the torque
// coefficient and the maximum current) is read from the drive first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

enum class Converted { TargetPosition, ProfileSpeed, ProfileAcceleration, ProfileDeceleration, MaxTorque };

// Reads what the conversion of `value` needs from ctx.node and checks the
// result against its object; false once it has printed why not (nothing is
// written either way).
bool CheckConverted(const Context& ctx, Converted what, int64_t value);

// The preflight of a set command whose first argument is converted: the same
// check, once the link is open and before any command runs.
template <Converted What>
bool PreflightConverted(Context& ctx, const std::vector<std::string>& args) {
    return args.empty() || CheckConverted(ctx, What, ParseWhole(args[0]));
}

}  // namespace tarvel::tool

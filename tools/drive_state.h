// The drive's power state and mode in the tool's words, after the CiA 402
// description the simulator runs too (profile/cia402.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "profile/cia402.h"

namespace tarvel::tool {

using PowerState = cia402::State;
using cia402::Command;

// The state a statusword shows; none for a pattern that is no state.
inline std::optional<PowerState> StateOf(uint16_t statusword) { return cia402::StateOf(statusword); }
// Its name; "unknown state" for none.
const char* StateName(std::optional<PowerState> state);

// The target position has been reached (statusword bit 10).
inline bool TargetReached(uint16_t statusword) { return (statusword & cia402::kTargetReached) != 0; }

// The controlword that gives a command of the power state machine.
using cia402::Word;

// "0x0237".
std::string Hex16(uint16_t value);
// "0x0237 (operation enabled)".
std::string StatusText(uint16_t statusword);

// Modes of operation; the name of one, or null.
const char* ModeName(int64_t mode);

}  // namespace tarvel::tool

// The power states of a CiA 402 drive as its statusword shows them.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::tool {

enum class PowerState {
    NotReadyToSwitchOn,
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    FaultReactionActive,
    Fault,
    Unknown,
};

PowerState StateOf(uint16_t statusword);
const char* StateName(PowerState state);

// Bit 10 of the statusword: the target position has been reached.
inline bool TargetReached(uint16_t statusword) { return (statusword & 0x0400) != 0; }

// "0x0237".
std::string Hex16(uint16_t value);

// The controlword commands of the power state machine.
inline constexpr int kShutdown = 0x06;
inline constexpr int kSwitchOn = 0x07;
inline constexpr int kEnableOperation = 0x0F;
inline constexpr int kFaultReset = 0x80;

// Modes of operation; the name of one, or null.
const char* ModeName(int64_t mode);

}  // namespace tarvel::tool

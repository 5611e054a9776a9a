/*
 * Turns the raw numbers of a CiA 402 drive, its statusword and mode of operation, into states and
 * printable words by fixed lookups that keep no state and make no call to the drive.
 */
#include "drive_state.h"

#include <cstdio>

namespace tarvel::tool {

// Bits outside the masks are ignored: 0x0237 and 0x0637 both leave 0x27 under 0x6F,
// OperationEnabled. Bit 5 alone parts that from the 0x07 of QuickStopActive. No word matches two
// rows, so their order is free; one that matches none, such as 0x0001, is Unknown.
PowerState StateOf(uint16_t sw) {
    // The masks of the CiA 402 state table: bits 0-3 and 5-6.
    if ((sw & 0x4F) == 0x00) return PowerState::NotReadyToSwitchOn;
    if ((sw & 0x4F) == 0x40) return PowerState::SwitchOnDisabled;
    if ((sw & 0x6F) == 0x21) return PowerState::ReadyToSwitchOn;
    if ((sw & 0x6F) == 0x23) return PowerState::SwitchedOn;
    if ((sw & 0x6F) == 0x27) return PowerState::OperationEnabled;
    if ((sw & 0x6F) == 0x07) return PowerState::QuickStopActive;
    if ((sw & 0x4F) == 0x0F) return PowerState::FaultReactionActive;
    if ((sw & 0x4F) == 0x08) return PowerState::Fault;
    return PowerState::Unknown;
}

const char* StateName(PowerState state) {
    switch (state) {
        case PowerState::NotReadyToSwitchOn: return "not ready to switch on";
        case PowerState::SwitchOnDisabled: return "switch on disabled";
        case PowerState::ReadyToSwitchOn: return "ready to switch on";
        case PowerState::SwitchedOn: return "switched on";
        case PowerState::OperationEnabled: return "operation enabled";
        case PowerState::QuickStopActive: return "quick stop active";
        case PowerState::FaultReactionActive: return "fault reaction active";
        case PowerState::Fault: return "fault";
        case PowerState::Unknown: break;
    }
    return "unknown state";
}

std::string Hex16(uint16_t value) {
    // Six characters and the terminator fit for every 16-bit value.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return buf;
}

// Gaps such as 2 and 5, and negative modes, give null, so a caller must test the result before
// printing it.
const char* ModeName(int64_t mode) {
    switch (mode) {
        case 0: return "no mode";
        case 1: return "profile position";
        case 3: return "profile velocity";
        case 4: return "profile torque";
        case 6: return "homing";
        case 7: return "interpolated position";
        case 8: return "cyclic synchronous position";
        case 9: return "cyclic synchronous velocity";
        case 10: return "cyclic synchronous torque";
        default: return nullptr;
    }
}

}  // namespace tarvel::tool

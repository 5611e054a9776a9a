#include "drive_state.h"

#include <cstdio>

namespace tarvel::tool {

const char* StateName(std::optional<PowerState> state) { return state ? cia402::Name(*state) : "unknown state"; }

std::string Hex16(uint16_t value) {
    // Six characters and the terminator fit for every 16-bit value.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return buf;
}

std::string StatusText(uint16_t statusword) {
    return Hex16(statusword) + " (" + StateName(StateOf(statusword)) + ")";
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

/*
 * Turns a controlword into the next power state, and a power state into statusword bits, without
 * storing anything. NextPowerState has Decode reduce the controlword to one command and looks that
 * up under the present state; a command not listed there leaves the state as it is. The caller
 * keeps the state and the previous controlword.
 */
#include "cia402.h"

namespace tarvel::sim {

const char* Name(PowerState state) {
    switch (state) {
        case PowerState::SwitchOnDisabled: return "Switch on disabled";
        case PowerState::ReadyToSwitchOn: return "Ready to switch on";
        case PowerState::SwitchedOn: return "Switched on";
        case PowerState::OperationEnabled: return "Operation enabled";
        case PowerState::QuickStopActive: return "Quick stop active";
        case PowerState::FaultReactionActive: return "Fault reaction active";
        case PowerState::Fault: return "Fault";
    }
    return "?";
}

namespace {

enum class Command { None, DisableVoltage, QuickStop, Shutdown, SwitchOn, EnableOperation, FaultReset };

// The order of the tests matters, as each relies on those before it having failed. 0x06 has bit 1
// set and bits 2..1 = 11, so it reaches Shutdown; 0x02 stops at QuickStop. Bits above 7 are
// ignored: 0x010F is EnableOperation like 0x0F.
Command Decode(uint16_t cw, uint16_t previous) {
    // 0x80 after 0x00 is a FaultReset; 0x80 written again is None.
    if (cw & 0x80) return (previous & 0x80) ? Command::None : Command::FaultReset;
    if ((cw & 0x02) == 0) return Command::DisableVoltage;
    if ((cw & 0x06) == 0x02) return Command::QuickStop;
    if ((cw & 0x07) == 0x06) return Command::Shutdown;
    if ((cw & 0x0F) == 0x07) return Command::SwitchOn;  // also "disable operation"
    return Command::EnableOperation;                    // 0x0F
}

}  // namespace

PowerState NextPowerState(PowerState state, uint16_t controlword, uint16_t previous) {
    using S = PowerState;
    const Command c = Decode(controlword, previous);
    switch (state) {
        case S::SwitchOnDisabled: return c == Command::Shutdown ? S::ReadyToSwitchOn : state;
        case S::ReadyToSwitchOn:
            if (c == Command::SwitchOn) return S::SwitchedOn;
            if (c == Command::EnableOperation) return S::OperationEnabled;
            if (c == Command::DisableVoltage || c == Command::QuickStop) return S::SwitchOnDisabled;
            return state;
        case S::SwitchedOn:
            if (c == Command::EnableOperation) return S::OperationEnabled;
            if (c == Command::Shutdown) return S::ReadyToSwitchOn;
            if (c == Command::DisableVoltage || c == Command::QuickStop) return S::SwitchOnDisabled;
            return state;
        case S::OperationEnabled:
            if (c == Command::SwitchOn) return S::SwitchedOn;
            if (c == Command::Shutdown) return S::ReadyToSwitchOn;
            if (c == Command::DisableVoltage) return S::SwitchOnDisabled;
            if (c == Command::QuickStop) return S::QuickStopActive;
            return state;
        case S::QuickStopActive:
            if (c == Command::EnableOperation) return S::OperationEnabled;
            if (c == Command::DisableVoltage) return S::SwitchOnDisabled;
            return state;
        // Even a fault reset is ignored here, and its edge is used up: the host must clear bit 7
        // and set it again once the drive is in Fault.
        case S::FaultReactionActive: return state;
        case S::Fault: return c == Command::FaultReset ? S::SwitchOnDisabled : state;
    }
    return state;
}

uint16_t StatusBits(PowerState state) {
    constexpr uint16_t kRemote = 1u << 9;
    switch (state) {
        case PowerState::SwitchOnDisabled: return kRemote | 0x0040;
        case PowerState::ReadyToSwitchOn: return kRemote | 0x0031;
        case PowerState::SwitchedOn: return kRemote | 0x0033;
        case PowerState::OperationEnabled: return kRemote | 0x0037;
        // Differs from Operation enabled only in bit 5, which is clear during a quick stop: 0x0217
        // against 0x0237 with the remote bit.
        case PowerState::QuickStopActive: return kRemote | 0x0017;
        case PowerState::FaultReactionActive: return kRemote | 0x001F;
        case PowerState::Fault: return kRemote | 0x0008;
    }
    return kRemote;
}

}  // namespace tarvel::sim

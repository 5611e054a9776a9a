#include "cia402.h"

namespace tarvel::sim {

PowerState NextPowerState(PowerState state, uint16_t controlword, uint16_t previous) {
    const auto command = cia402::CommandOf(controlword, previous);
    return command ? cia402::Next(state, *command) : state;
}

uint16_t StatusBits(PowerState state) {
    // The drive has voltage in every state from Ready to switch on up, and
    // in the fault reaction; it is always under remote control.
    const bool voltage = state != PowerState::NotReadyToSwitchOn && state != PowerState::SwitchOnDisabled &&
                         state != PowerState::Fault;
    return cia402::StateBits(state) | (voltage ? cia402::kVoltageEnabled : 0) | cia402::kRemote;
}

}  // namespace tarvel::sim

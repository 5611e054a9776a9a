// The CiA 402 power state machine of the simulated drive: the controlword
// (0x6040) moves it, the statusword (0x6041) shows it. Its states, commands
// and transitions are those of profile/cia402.h.
//
//   Switch on disabled --shutdown 0x06--> Ready to switch on --switch on 0x07-->
//   Switched on --enable operation 0x0F--> Operation enabled
//
// Also: 0x0F from Ready to switch on enables at once; disable voltage (bit 1
// clear) returns to Switch on disabled from every powered state; quick stop
// (bits 2..1 = 01) stops Operation enabled into Quick stop active, where the
// drive stays at standstill until enable operation (back to Operation enabled)
// or disable voltage; shutdown and disable operation (0x07) step back down.
// Fault reaction active passes into Fault by itself (the drive's doing); a
// rising edge of bit 7 (fault reset) leads from Fault to Switch on disabled.
// While bit 7 is set no other command is taken.
#pragma once

#include <cstdint>

#include "profile/cia402.h"

namespace tarvel::sim {

using PowerState = cia402::State;

using cia402::Name;

// The state after writing `controlword` when `previous` was the last one written.
PowerState NextPowerState(PowerState state, uint16_t controlword, uint16_t previous);

// Statusword bits of a state: bits 0-3 and 5-6 after CiA 402, bit 4 (voltage
// enabled) in the powered states, bit 9 (remote) always. Target reached (bit 10)
// is the motion's and added by the drive.
uint16_t StatusBits(PowerState state);

namespace status_bit {
inline constexpr uint16_t kTargetReached = cia402::kTargetReached;
}

}  // namespace tarvel::sim
